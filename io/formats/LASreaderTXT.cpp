#include "io/formats/LASreaderTXT.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "io/fopen_compressed.hpp"
#include "io/formats/LASreaderTXT_lines.hpp"
#include "io/formats/piped_input.hpp"
#include "io/input_read_twice.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"

// The text reader: opening (with the first pass or the check of the first point's header when they are
// needed), the reading of points, seeking by reading again, and the warnings said once per input and run.
// The first pass and the point type are in LASreaderTXT_type.cpp, the header lines and the search for
// the next point line in LASreaderTXT_lines.cpp, the columns of one line in LASreaderTXT_parse.cpp.

using text_reader::has_any;

namespace {

// the stdio buffer of text inputs
const int TEXT_BUFFER_SIZE = 2621440;
// the no-data value that stands for "none declared"
const F64 NO_DATA_UNSET = 2e307;
// The bytes read without a line that parses after which a text input is given up. A text file of
// points has at most a few header or comment lines before its first point (a PTX scan has ten short
// ones) and no long run of lines that do not parse between two points; 64 MiB lie far beyond both
// and beyond the longest line read (1 MiB). An input that reaches it is no text of points (a device
// such as /dev/zero, binary data) and would otherwise be read for ever.
const I64 MAX_BYTES_WITHOUT_POINT = I64(64) << 20;
// the kinds of warnings said once per input and run (io/input_warnings.hpp): about lines, up to the
// furthest line said; about the points a PTS or PTX header announced; about coordinates rounded (those
// about further PTX scans are said by the search for the next line)
const char* const LINE_WARNINGS = "text lines";
const char* const MISSING_POINTS_WARNING = "text points announced";
const char* const DIGITS_WARNING = "text digits below scale";

// a regular file, which can be read twice (a pipe or device cannot)
bool regular_file(const char* file_name)
{
  struct stat status;
  return stat(file_name, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

LASreaderTXT::LASreaderTXT()
{
  for (I32& start : attribute_starts) start = -1;
  lines.bound_unparsed(MAX_BYTES_WITHOUT_POINT);
}

LASreaderTXT::~LASreaderTXT() { clean(); }

void LASreaderTXT::set_pts(bool pts)
{
  this->pts = pts;
  translate_intensity = 2048.0f;
  scale_intensity = 1.0f;
}

void LASreaderTXT::set_ptx(bool ptx)
{
  this->ptx = ptx;
  translate_intensity = 0.0f;
  scale_intensity = 4095.0f;
}

void LASreaderTXT::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                 F64 pre_scale, F64 pre_offset, F64 no_data)
{
  add_attribute(text_attribute(data_type, name, description, scale, offset, pre_scale, pre_offset, no_data));
}

void LASreaderTXT::add_attribute(const TextAttribute& attribute)
{
  declared.push_back(attribute);
  if (!attribute.name)
  {
    char generated[32];
    std::snprintf(generated, sizeof(generated), "attribute %d", static_cast<int>(declared.size() - 1));
    declared.back().name = generated;
  }
}

void LASreaderTXT::clean()
{
  end_pass();
  if (file && own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  piped = false;
  lines.attach(nullptr);
  letters.clear();
  skip_lines = 0;
  populated = false;
  line_pending = false;
}

bool LASreaderTXT::open_file(const char* file_name, const char* failure)
{
  const ErrorMark mark;
  FILE* opened = fopen_compressed(file_name, "r", &piped);
  if (opened == nullptr)
  {
    // an archive that cannot be read has said why
    if (!mark.cause_printed()) print_message(failure, file_name);
    return false;
  }
  if (setvbuf(opened, nullptr, _IOFBF, TEXT_BUFFER_SIZE) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", TEXT_BUFFER_SIZE);
  file = opened;
  own_file = true;
  lines.attach(file);
  return true;
}

bool LASreaderTXT::open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                        bool populate_header)
{
  if (!file_name_given(file_name)) return false;
  clean();
  if (!open_file(file_name, "ERROR: cannot open file '%s'\n")) return false;
  if (open(file, file_name, point_type, parse_string, skip_lines, populate_header)) return true;
  clean();
  return false;
}

bool LASreaderTXT::declare_attributes()
{
  for (const TextAttribute& a : declared)
  {
    const I32 type = a.data_type;
    bool ok = type >= 1 && type <= 30;
    if (ok)
    {
      try
      {
        LASattribute attribute(static_cast<U32>((type - 1) % 10), a.name->c_str(),
                               a.description ? a.description->c_str() : nullptr, static_cast<U32>((type - 1) / 10 + 1));
        for (I32 dim = 0; dim < attribute.get_dim(); dim++)
        {
          if (a.scale != 1.0 || a.offset != 0.0) attribute.set_scale(a.scale, dim);
          if (a.offset != 0.0) attribute.set_offset(a.offset, dim);
          if (a.no_data != NO_DATA_UNSET) attribute.set_no_data(a.no_data, dim);
        }
        ok = header.add_attribute(attribute) >= 0;
      }
      catch (const std::invalid_argument&)
      {
        ok = false;
      }
    }
    if (!ok)
    {
      print_error("ERROR: initializing attribute %s\n", a.name->c_str());
      return false;
    }
  }
  return true;
}

bool LASreaderTXT::open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                        bool populate_header)
{
  if (file == nullptr)
  {
    print_error("ERROR: file pointer is zero\n");
    return false;
  }
  end_pass();
  if (this->file != file)
  {
    // a stream of the caller's: the reader never closes it
    clean();
    this->file = file;
    own_file = false;
  }
  lines.attach(file);
  this->file_name = file_name ? file_name : "";
  this->skip_lines = 0;
  populated = false;
  failed = false;
  announced = 0;
  announced_missed = false;
  scan_points = scan_points_left = 0;
  more_scans_warned = false;
  line_pending = false;
  header.clean();
  for (I32& start : attribute_starts) start = -1;

  if (!declare_attributes()) return false;
  letters = parse_string ? parse_string : "xyz";
  if (!check_parse_string(letters.c_str())) return false;
  stamp_identity("LASreaderTXT", file_name);
  if (!choose_point_type(point_type)) return false;
  if (header.attribute_count > 0)
  {
    header.update_extra_bytes_vlr(false);
    header.point_data_record_length = static_cast<U16>(header.point_data_record_length + header.get_attributes_size());
  }
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return false;
  point_total = 0;
  points_read = 0;
  this->skip_lines = skip_lines;

  // a point type chosen by the letters may not hold what the columns of 'c', 'r', 'n' and 'a' hold
  types_from_values = point_type == 0 && header.point_data_format < 6 && has_any(letters, "crna");
  needs_extended = false;
  if (file_name && populate_header)
  {
    // the lines are read twice: once for the header, once as points, which says what the lines hold
    if (!input_readable_twice(file_name)) return false;
    start_silent_pass();
    if (!first_pass(file_name)) return false;
  }
  else if (file_name && own_file && regular_file(file_name) && (!piped || types_from_values))
  {
    // an archive of a regular file is decompressed once more for the point type its values need
    const FirstPointHeader check = check_first_point_header(file_name);
    if (check == FirstPointHeader::UNREADABLE) return false;
    if (check == FirstPointHeader::DOES_NOT_HOLD)
      return open_populated(file_name, point_type, parse_string, skip_lines);
  }
  start_speaking_pass();
  if (!read_header_lines(true)) return false;
  bool no_point = false;
  if (!first_point_line(letters, &no_point)) return false;
  if (!populated)
  {
    if (no_point) x = y = z = 0.0;
    header.min_x = header.max_x = x;
    header.min_y = header.max_y = y;
    header.min_z = header.max_z = z;
    if (!no_point) widen_attributes(true);
    populate_scale_and_offset();
  }
  prepare_digit_check();
  line_pending = !no_point;
  points_read = 0;
  return true;
}

void LASreaderTXT::report_error(const char* format, ...) const
{
  if (checking) return;
  va_list arguments;
  va_start(arguments, format);
  vprint_error(format, arguments);
  va_end(arguments);
}

bool LASreaderTXT::rewind_file(const char* file_name)
{
  if (file && own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  return open_file(file_name, "ERROR: cannot reopen file '%s'\n");
}

void LASreaderTXT::widen_attributes(bool first)
{
  for (I32 index = 0; index < header.attribute_count && index < 10; index++)
  {
    if (attribute_starts[index] < 0) continue;
    LASattribute& a = header.attributes[index];
    const U8* at = point.extra_bytes + attribute_starts[index];
    // the 64-bit integer types keep no range here
    const I32 type = a.get_type();
    if (type < 0 || type == LASattribute::U64_TYPE || type == LASattribute::I64_TYPE) continue;
    const F64 value = a.get_stored_value(at);
    const bool real = type >= LASattribute::F32_TYPE;
    const bool is_signed =
        type == LASattribute::I8_TYPE || type == LASattribute::I16_TYPE || type == LASattribute::I32_TYPE;
    auto stored = [&](const LASattributeValue& v) {
      return real ? v.f64 : (is_signed ? static_cast<F64>(v.i64) : static_cast<F64>(v.u64));
    };
    if (first || value < stored(a.min[0])) a.set_min(value);
    if (first || value > stored(a.max[0])) a.set_max(value);
  }
}

void LASreaderTXT::count_point()
{
  if (header.point_data_format < 6)
  {
    if (point.return_number >= 1 && point.return_number <= 5)
      header.number_of_points_by_return[point.return_number - 1]++;
  }
  else if (point.extended_return_number >= 1)
  {
    header.extended_number_of_points_by_return[point.extended_return_number - 1]++;
  }
  widen_to_point();
}

void LASreaderTXT::widen_to_point()
{
  header.grow_bounds(x, y, z);
  widen_attributes(false);
}

void LASreaderTXT::end_of_data()
{
  parse_warnings.summary("lines that could not be parsed");
  value_warnings.summary("warnings about values out of range");
  if (lines.has_read_error())
  {
    print_error("ERROR: reading '%s' failed after %" PRId64 " points\n",
                file_name.empty() ? "stdin" : file_name.c_str(), points_read);
    fail();
  }
  if (lines.gave_up()) fail();
  // a populated header counts the points of the first pass; a PTS or PTX header the lines that follow it
  const bool count_missed =
      populated ? point_total != 0 && point_total != points_read : !announced_lines_read(points_read);
  if (count_missed)
  {
    warn_points_missing(points_read, populated ? point_total : announced);
    fail();
  }
  // the first pass found fewer points than the file announced
  if (announced_missed) fail();
  if (!populated)
  {
    point_total = points_read;
    store_counts(points_read);
    populate_bounding_box();
  }
  end_pass();
}

bool LASreaderTXT::announced_lines_read(I64 points) const
{
  return announced == 0 || (points <= announced && points + lines_refused >= announced);
}

void LASreaderTXT::warn_points_missing(I64 read, I64 expected) const
{
  if (first_warning_for_input(file_name.c_str(), MISSING_POINTS_WARNING))
    std::fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", read, expected);
}

void LASreaderTXT::leave_out_warnings_through(I64 line)
{
  lines.quiet_through(line);
  parse_warnings.leave_out_through(&lines, line);
  value_warnings.leave_out_through(&lines, line);
}

void LASreaderTXT::start_speaking_pass()
{
  end_pass();
  leave_out_warnings_through(static_cast<I64>(input_warnings_said(file_name.c_str(), LINE_WARNINGS)));
  speaking = true;
  // only the scale factors chosen automatically are checked, until the rounding was said
  checks_digits = false;
  for (int axis = 0; axis < 3; axis++)
  {
    automatic_axis[axis] = !requested_scale || (*requested_scale)[axis] == 0.0;
    checks_digits = checks_digits || automatic_axis[axis];
  }
  if (input_warnings_said(file_name.c_str(), DIGITS_WARNING) > 0) checks_digits = false;
}

void LASreaderTXT::start_silent_pass()
{
  end_pass();
  leave_out_warnings_through(INT64_MAX);
}

void LASreaderTXT::end_pass()
{
  if (speaking) note_input_warnings_said(file_name.c_str(), LINE_WARNINGS, static_cast<U64>(lines.line_number()));
  speaking = false;
}

void LASreaderTXT::prepare_digit_check()
{
  const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  for (int axis = 0; axis < 3; axis++)
  {
    grid_steps[axis] = automatic_axis[axis] ? 1.0 / scales[axis] : 0.0;
    checked_axis[axis] = automatic_axis[axis] ? 1.0 : 0.0;
  }
}

void LASreaderTXT::say_rounded_digits()
{
  checks_digits = false;
  if (!first_warning_for_input(file_name.c_str(), DIGITS_WARNING)) return;
  const F64 values[3] = {x, y, z};
  const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  const I32 stored_steps[3] = {point.X, point.Y, point.Z};
  const F64 stored[3] = {header.get_x(point.X), header.get_y(point.Y), header.get_z(point.Z)};
  // the first axis checked whose coordinate lost digits
  int axis = 0;
  while (axis < 2 && !(grid_steps[axis] != 0.0 && std::fabs((values[axis] - offsets[axis]) * grid_steps[axis] -
                                                            stored_steps[axis]) > DIGIT_TOLERANCE))
    axis++;
  std::fprintf(stderr,
               "WARNING: coordinates of '%s' have digits below the scale factors %g %g %g and are rounded to them "
               "(%.15g is stored as %.15g). to keep them, read with finer ones: '-rescale' (or '-rescale_xy', "
               "'-rescale_z')\n",
               file_name.empty() ? "stdin" : file_name.c_str(), header.x_scale_factor, header.y_scale_factor,
               header.z_scale_factor, values[axis], stored[axis]);
}

bool LASreaderTXT::read_point_default()
{
  if (failed || file == nullptr) return false;
  if (line_pending)
  {
    line_pending = false;
  }
  else if (!next_point_line(letters))
  {
    end_of_data();
    return false;
  }
  if (!quantize_point(x, y, z)) return false;
  if (checks_digits && drops_digits()) say_rounded_digits();
  points_read++;
  if (!populated) count_point();
  return true;
}

bool LASreaderTXT::reopen(const char* file_name)
{
  if (!file_name_given(file_name)) return false;
  end_pass();
  if (file && own_file) std::fclose(file);
  file = nullptr;
  if (!open_file(file_name, "ERROR: cannot reopen file '%s'\n")) return false;
  this->file_name = file_name;
  start_speaking_pass();
  scan_points = scan_points_left = 0;
  const bool was_populated = populated;
  populated = true;  // the header lines are skipped without storing anything
  const bool read = read_header_lines(false);
  populated = was_populated;
  if (!read) return false;
  bool no_point = false;
  if (!first_point_line(letters, &no_point))
  {
    std::fclose(file);
    file = nullptr;
    return false;
  }
  prepare_digit_check();
  line_pending = !no_point;
  points_read = 0;
  failed = false;
  return true;
}

bool LASreaderTXT::seek(const I64 p_index)
{
  if (p_index < 0) return false;
  if (p_index < points_read)
  {
    if (piped || file_name.empty() || !own_file) return false;
    if (!reopen(file_name.c_str())) return false;
  }
  while (points_read < p_index)
  {
    if (!read_point_default()) return false;
  }
  return true;
}

void LASreaderTXT::close(bool)
{
  end_pass();
  if (file == nullptr) return;
  if (piped) drain_pipe(file);
  if (own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  lines.attach(nullptr);
}
