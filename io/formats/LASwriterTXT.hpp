#ifndef POINTLIB_FORMATS_LASWRITERTXT_HPP
#define POINTLIB_FORMATS_LASWRITERTXT_HPP

#include <cstdio>
#include <string>

#include "io/formats/LASwriterSide.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASpoint;

// Writes points as ASCII text, one line per point, the columns chosen by a parse string (the writer's
// own letters) and separated by a character chosen by name. With PTS or PTX output the first lines
// of those scanner exports are written too, the count from the header and the PTX pose from the
// record the text reader kept in the header. When fewer or more points arrive than the PTS count line
// announced, `close` rewrites that line on an output that can go back to it (a regular file at its
// first byte, not appended to) and warns on any other. The lines of a PTX
// scan are written only for as many points as the scan holds: `open` refuses a header of another count
// and `close` fails an output that got another.
class LASwriterTXT : public LASwriterSide
{
public:
  LASwriterTXT() = default;
  ~LASwriterTXT() override;

  void set_pts(bool pts) { this->pts = pts; }
  void set_ptx(bool ptx) { this->ptx = ptx; }
  void set_scale_rgb(F32 scale_rgb) { this->scale_rgb = scale_rgb; }

  // creates the file; false after an error line
  bool open(const char* file_name, const LASheader* header, const char* parse_string = nullptr,
            const char* separator = nullptr);
  // writes to a stream the caller keeps open (standard output)
  bool open(FILE* file, const LASheader* header, const char* parse_string = nullptr, const char* separator = nullptr);

  bool write_point_default(const LASpoint* point) override;
  // the bytes written; an empty output is no failure (has_error tells)
  I64 close(bool patch_point_count = true) override;

  // the text of a coordinate with the decimals its scale factor asks for
  static std::string coordinate_text(F64 value, F64 precision);

private:
  bool check_parse_string(const char* parse_string);
  bool write_pts_or_ptx_lines();
  void write_count_line();
  // the count of the header's points (the 64-bit one for LAS 1.4)
  I64 header_point_count() const;
  bool put(const std::string& text);
  void unparse_attribute(const LASpoint* point, I32 index);
  // names the attributes of the parse string that a column holds in part (the first of several
  // values) or not at all (64-bit integers, untyped bytes), one warning each
  void warn_of_attributes_not_written_whole() const;

  const LASheader* header = nullptr;
  std::string letters;
  char separator = ' ';
  std::string separator_name = "space";
  bool pts = false;
  bool ptx = false;
  F32 scale_rgb = 1.0f;
  I32 attribute_starts[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::string line;
  I64 bytes = 0;
  I64 announced = -1;         // the count the PTS line announces, -1 without one
  I64 count_line_start = -1;  // where that line starts in the output
  bool seeks_back = false;    // whether the output can go back to that line (file_output_seeks_back)
  size_t count_line_width = 0;
  I64 scan_points = -1;  // the points of the PTX scan the lines announce, -1 without one
};

#endif
