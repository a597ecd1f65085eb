#ifndef POINTLIB_FORMATS_LASREADERTXT_HPP
#define POINTLIB_FORMATS_LASREADERTXT_HPP

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "io/formats/LASreaderSide.hpp"
#include "io/formats/text_attribute.hpp"
#include "io/formats/text_lines.hpp"
#include "pointlib/types.hpp"

// Reads points from ASCII text, one point per line, the columns named by a parse string (one letter
// per column: coordinates, GPS time, intensity, flags, colours, extra attributes, columns to skip).
// Also reads the PTS and PTX scanner exports, whose first lines carry a point count or a grid size and
// a pose; both are kept in the header as records of our own so that the text writer can write the same
// first lines back.
//
// With `populate_header` the reader counts the points and returns and finds the exact bounding box in
// a first pass before it delivers the first point, and so refuses a named file that is a pipe or
// device (input_readable_twice); without it the header starts with the first point and grows while
// the points are read. The first pass takes the lines the reading takes: those that parse with the
// whole parse string.
//
// A point type chosen by the letters becomes one with extended fields when a value needs them: a
// class above 31, returns above 7, a scan angle that is no whole degree from -90 to 90. For a named
// regular file (an archive of one too) the reader finds that out before the first point, and whether
// a first point that looks like degrees gives scale factors whose grid holds every coordinate: a
// quick pass looks at the columns that decide, and a file whose header would not hold every value is
// read with a first pass. Text read once (the standard input, a pipe) keeps the type of its letters,
// and a value beyond it is said.
//
// Lines of any length are read (lines over 1 MiB are skipped with a warning, blank lines are passed
// over without one); columns are whole tokens separated by blanks, tabs, commas or semicolons. A line
// that does not parse is skipped with a warning, a value beyond its field is clamped to it with a
// warning (the first ten of either are printed, then a count). These warnings are said once per input
// and run: a further pass over the same input (a program's second pass, a reopen, a reader made anew)
// leaves out what an earlier pass said, and the first pass of a populated header leaves all of them to
// the reading that follows it.
// Coordinates with digits below the header's automatic scale factors are rounded to them, and said
// once per input and run. Reading that stops short of an announced count (a line after a PTS or PTX
// header that does not parse is one of the points it counts) or on a read error answers has_error(),
// and so does an input that gives 64 MiB without a line that parses (an endless device or binary data
// is not read for ever); before the first point, open fails.
class LASreaderTXT : public LASreaderSide
{
public:
  LASreaderTXT();
  ~LASreaderTXT() override;

  // PTS input: intensities -2048..2047 become 0..4095; PTX input: intensities 0..1 become 0..4095.
  // Call before the four value mappings, so that those win.
  void set_pts(bool pts);
  void set_ptx(bool ptx);
  void set_translate_intensity(F32 value) { translate_intensity = value; }
  void set_scale_intensity(F32 value) { scale_intensity = value; }
  void set_translate_scan_angle(F32 value) { translate_scan_angle = value; }
  void set_scale_scan_angle(F32 value) { scale_scan_angle = value; }
  // declares the next extra attribute (digits 0-9 of the parse string address the first ten); a null
  // name becomes "attribute <index>". Declare before open. A column holds the attribute's value as the
  // text writer prints it; after the pre-scale and pre-offset every type stores (value - offset) / scale,
  // integers rounded to the nearest.
  void add_attribute(I32 data_type, const char* name, const char* description = nullptr, F64 scale = 1.0,
                     F64 offset = 0.0, F64 pre_scale = 1.0, F64 pre_offset = 0.0, F64 no_data = 2e307);
  void add_attribute(const TextAttribute& attribute);

  // point_type 0 chooses the type from the parse string; a null parse string reads "xyz"
  virtual bool open(const char* file_name, U8 point_type = 0, const char* parse_string = nullptr, I32 skip_lines = 0,
                    bool populate_header = false);
  // reads from an open stream (not closed by the reader); file_name may be null (standard input),
  // a first pass needs a name
  virtual bool open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                    bool populate_header);
  // the same file again at its first point, for a further pass; the header is not read again
  bool reopen(const char* file_name);

  I32 get_format() const override { return 6; }
  bool seek(const I64 p_index) override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  // closes the file and forgets the parse string
  void clean();

private:
  bool declare_attributes();
  bool check_parse_string(const char* parse_string);
  bool choose_point_type(U8 point_type);
  // the point type with extended fields the values of a first pass need, in place of the letters' one
  bool widen_point_type(U8 type);
  // version 1.4 and its header size (the point data moves behind it)
  void use_las14_header();
  bool first_pass(const char* file_name);
  // For a named regular file read without a first pass: whether the header its first point chooses
  // holds every value of the file. A first point that looks like degrees (scale factors of 1e-7), or
  // letters whose values may need extended fields ('c', 'r', 'n', 'a' with a point type chosen by the
  // letters), are checked by a silent pass that looks at the columns that decide (later_lines_hold);
  // the file is opened again at its start. A read error ends the check after its error line.
  enum class FirstPointHeader
  {
    HOLDS,
    DOES_NOT_HOLD,
    UNREADABLE
  };
  FirstPointHeader check_first_point_header(const char* file_name);
  // Whether the lines after the first point hold in the header: no value needs extended fields (with
  // a type chosen by the letters), every coordinate fits `grid` (when given). Stops at the first line
  // that does not hold.
  bool later_lines_hold(const LASquantizer* grid);
  // whether the columns that decide are plain numbers the header holds, without parsing the line
  bool line_holds_at_a_glance(const std::string& line) const;
  // the file opened again with a first pass, which fills a header that holds every value: a point type
  // with extended fields when the values need one, the scale factors and offsets of all coordinates
  bool open_populated(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines);
  // the named file again from its start
  bool rewind_file(const char* file_name);
  // an ERROR line of reading the lines, left out while a check pass reads them
  void report_error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // opens the file (compressed ones too) and reads its lines; false after the failure line (a format
  // with the name)
  bool open_file(const char* file_name, const char* failure);
  // skips the header lines (skip_lines, else the PTS count line or the PTX header); false after an
  // error line
  bool read_header_lines(bool store);
  // the ten header lines of a PTX scan; `first_line` is its first line when already read. At the start
  // of the file (no `first_line`), a count line followed by a point line sets `pts_lines`: the file
  // starts as a PTS file, and its first point line is read next.
  bool read_ptx_header(bool store, I64* points, bool* pts_lines, const std::string* first_line = nullptr);
  // the next line that parses with `letters`; false at the end of the data
  bool next_point_line(const std::string& letters);
  // the next line that `take` takes (a line of points), as next_point_line
  template <class Take>
  bool next_taken_line(const std::string& letters, Take take);
  // the first line that parses with `letters`, or `no_point` when the text ends before it without a
  // line that does not parse; false after "ERROR: could not parse any lines with ..."
  bool first_point_line(const std::string& letters, bool* no_point);
  // one line's columns into the point, one column per letter; false when a column is missing or
  // does not parse (the steps below each take one column)
  bool parse(const std::string& line, const std::string& letters);
  bool parse_columns(const std::string& line, const std::string& letters);
  bool parse_intensity(const std::string& token);
  bool parse_scan_angle(const std::string& token, bool extended);
  bool parse_return_count(char letter, const std::string& token, bool extended);
  bool parse_flag(char letter, const std::string& token);
  bool parse_echo_encoding(const std::string& token);
  bool parse_classification(const std::string& token, bool extended);
  bool parse_attribute(const char* token, I32 index);
  // prints a warning about a value out of range, the first ten of them
  void warn_value(const char* format, long long value);
  // holds the value to [low, high]; beyond them the warning names the value given
  void clamp_value(I64& value, I64 low, I64 high, const char* format);
  // the point into the header of a reading without a first pass: its return, bounds and attributes
  void count_point();
  void widen_to_point();
  void widen_attributes(bool first);
  // the end of the data in reading: announces the count and ends the header's bounds
  void end_of_data();
  // a pass over the lines that says its warnings, leaving out those of the lines an earlier pass over
  // the input said; a pass that says none; the end of a pass, which records how far it said them
  void start_speaking_pass();
  void start_silent_pass();
  void end_pass();
  void leave_out_warnings_through(I64 line);
  // Whether the coordinates of the current point lost digits to the automatic scale factors: how
  // far a coordinate lies from its stored one, in steps of the grid, beyond the rounding noise of
  // doubles (below a millionth of a step for any coordinate the 32-bit grid holds). Axes with a
  // requested scale factor count 0 steps.
  bool drops_digits() const
  {
    const F64 dx = std::fabs((x - header.x_offset) * grid_steps[0] - point.X * checked_axis[0]);
    const F64 dy = std::fabs((y - header.y_offset) * grid_steps[1] - point.Y * checked_axis[1]);
    const F64 dz = std::fabs((z - header.z_offset) * grid_steps[2] - point.Z * checked_axis[2]);
    return std::max(dx, std::max(dy, dz)) > DIGIT_TOLERANCE;
  }
  static constexpr F64 DIGIT_TOLERANCE = 1e-5;
  // the steps per unit of the axes checked (0 for the others), once the scale factors are chosen
  void prepare_digit_check();
  // says once per input and run that digits were rounded away, with the first coordinate that lost some
  void say_rounded_digits();
  // Whether `points` read are the points a PTS or PTX header announced (true without one): each line
  // after the header that did not parse was one of them, skipped with its warning, so the points with
  // those lines reach the count, and the points alone do not pass it.
  bool announced_lines_read(I64 points) const;
  // "WARNING: end-of-file after <read> of <announced> points", once per input and run
  void warn_points_missing(I64 read, I64 expected) const;
  void store_counts(I64 count);
  void add_pts_record();
  void add_ptx_record(I64 columns, I64 rows, const F64 pose[28]);

  FILE* file = nullptr;
  bool own_file = false;
  bool piped = false;
  std::string file_name;
  TextLines lines;
  std::string letters;  // the parse string in use
  I32 skip_lines = 0;
  bool populated = false;
  bool pts = false;
  bool ptx = false;
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  F32 translate_scan_angle = 0.0f;
  F32 scale_scan_angle = 1.0f;
  F64 x = 0.0, y = 0.0, z = 0.0;
  std::vector<TextAttribute> declared;
  I32 attribute_starts[10];
  I64 announced = 0;         // points announced by a PTS or PTX header, 0 without
  I64 scan_points = 0;       // points of the current PTX scan, 0 without
  I64 scan_points_left = 0;  // points of the current PTX scan not read yet
  bool more_scans_warned = false;
  bool announced_missed = false;   // the first pass found fewer points than announced
  bool line_pending = false;       // the first point's line is parsed and waits for its delivery
  bool types_from_values = false;  // the point type is chosen by the letters and its values may need more
  bool needs_extended = false;     // a value was read that only a point type with extended fields holds
  bool extended_fields = false;    // the values are read into the extended fields (and clamped to them)
  bool checking = false;           // a check pass reads the lines: it reports no error
  I64 lines_refused = 0;           // lines that did not parse since the search for the first point began
  std::string current_line;        // the line read last
  // what a glance at a line looks at, column by column up to the last one that decides, and the
  // coordinates it takes for held without parsing them
  enum class Glance : char
  {
    SKIP,
    PARSE,  // the glance cannot tell
    X,
    Y,
    Z,
    CLASS,
    RETURNS,
    ANGLE
  };
  std::vector<Glance> glance;
  F64 glance_low[3] = {};
  F64 glance_high[3] = {};
  WarningLimit parse_warnings;
  WarningLimit value_warnings;
  bool speaking = false;        // this pass says its warnings and records how far it got
  bool checks_digits = false;   // coordinates are checked for digits the scale factors drop
  bool automatic_axis[3] = {};  // the axes whose scale factor was chosen automatically
  F64 grid_steps[3] = {};       // their steps per unit, 0 for the others
  F64 checked_axis[3] = {};     // 1 for the axes checked, 0 for the others
};

#endif
