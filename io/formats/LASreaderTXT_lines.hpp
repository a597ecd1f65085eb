#ifndef POINTLIB_FORMATS_LASREADERTXT_LINES_HPP
#define POINTLIB_FORMATS_LASREADERTXT_LINES_HPP

#include <cinttypes>
#include <cstdio>
#include <string>

#include "io/formats/LASreaderTXT.hpp"
#include "io/input_warnings.hpp"

// Inside the text reader (its .cpp files only): the search for the next line of points, which the
// reading and the quick pass over a file's later lines share, each with its own way of taking a line.

namespace text_reader {

// the kind of warning about further PTX scans, said once per input and run (io/input_warnings.hpp)
inline const char* const SCANS_WARNING = "text several scans";

inline bool has_any(const std::string& s, const char* letters) { return s.find_first_of(letters) != std::string::npos; }

}  // namespace text_reader

template <class Take>
bool LASreaderTXT::next_taken_line(const std::string& with, Take take)
{
  std::string& line = current_line;
  while (true)
  {
    if (ptx && scan_points > 0 && scan_points_left == 0)
    {
      // a further scan of a PTX file starts with its own ten header lines
      if (!lines.next(line)) return false;
      I64 points = 0;
      bool pts_lines = false;
      if (!read_ptx_header(false, &points, &pts_lines, &line))
      {
        fail();
        return false;
      }
      if (!more_scans_warned && first_warning_for_input(file_name.c_str(), text_reader::SCANS_WARNING))
      {
        std::fprintf(stderr, "WARNING: PTX file holds several scans. only the pose of the first is kept\n");
        more_scans_warned = true;
      }
      scan_points = scan_points_left = points;
      announced += points;
      continue;
    }
    if (!lines.next(line))
    {
      if (lines.gave_up())
      {
        report_error("ERROR: no line of '%s' parses with '%s' in %" PRId64 " bytes. it is not read further\n",
                     file_name.empty() ? "stdin" : file_name.c_str(), with.c_str(), lines.unparsed_bytes());
      }
      return false;
    }
    // a blank line holds no point and is no line that fails to parse: it is passed over without a word
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (take(line))
    {
      lines.parsed();
      if (scan_points_left > 0) scan_points_left--;
      return true;
    }
    lines_refused++;
    if (parse_warnings.admit())
      std::fprintf(stderr, "WARNING: cannot parse '%s' with '%s'. skipping ...\n", line.c_str(), with.c_str());
    if (ptx && scan_points_left > 0) scan_points_left--;
  }
}

#endif
