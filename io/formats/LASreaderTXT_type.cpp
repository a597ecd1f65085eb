#include <cinttypes>
#include <cmath>
#include <string_view>

#include "io/formats/LASreaderTXT.hpp"
#include "io/formats/LASreaderTXT_lines.hpp"
#include "pointlib/error_line.hpp"

// The point type and the header of the text reader: the type the letters choose, the first pass that
// fills the header (and widens the type to one with extended fields when the values need it), and the
// check whether the header of a file's first point holds every value of the file.

using text_reader::has_any;

namespace {

// record length of the point types the text reader produces
U16 record_length_of(U8 type)
{
  switch (type)
  {
  case 0: return 20;
  case 1: return 28;
  case 2: return 26;
  case 3: return 34;
  case 6: return 30;
  case 7: return 36;
  case 8: return 38;
  default: return 0;
  }
}

}  // namespace

bool LASreaderTXT::choose_point_type(U8 point_type)
{
  U8 type = point_type;
  if (type == 0)
  {
    const std::string& s = letters;
    const bool colour = has_any(s, "RGBH");
    if (has_any(s, "olI"))
      type = s.find('I') != std::string::npos ? 8 : (colour ? 7 : 6);
    else if (s.find('t') != std::string::npos)
      type = colour ? 3 : 1;
    else
      type = colour ? 2 : 0;
  }
  const U16 length = record_length_of(type);
  if (length == 0)
  {
    print_error("ERROR: point type %d is not supported for text input\n", point_type);
    return false;
  }
  header.point_data_format = type;
  header.point_data_record_length = length;
  if (type >= 6) use_las14_header();
  extended_fields = type >= 6;
  return true;
}

void LASreaderTXT::use_las14_header()
{
  header.version_minor = 4;
  if (header.header_size < 375)
  {
    header.offset_to_point_data += 375 - header.header_size;
    header.header_size = 375;
  }
}

bool LASreaderTXT::widen_point_type(U8 type)
{
  header.point_data_format = type;
  header.point_data_record_length = static_cast<U16>(record_length_of(type) + header.get_attributes_size());
  use_las14_header();
  extended_fields = true;
  return point.init(&header, type, header.point_data_record_length, &header);
}

bool LASreaderTXT::open_populated(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines)
{
  const std::string name(file_name);
  const std::string letters_given(parse_string ? parse_string : "");
  return open(name.c_str(), point_type, parse_string ? letters_given.c_str() : nullptr, skip_lines, true);
}

LASreaderTXT::FirstPointHeader LASreaderTXT::check_first_point_header(const char* file_name)
{
  // the scale factors of an archive's text come from its first point, as those of text read once
  const bool automatic_xy =
      !piped && (!requested_scale || (*requested_scale)[0] == 0.0 || (*requested_scale)[1] == 0.0);
  if (!types_from_values && !automatic_xy) return FirstPointHeader::HOLDS;
  const LASheader plain(header);
  // the first point, as reading it will find it; what the lines hold is said by the reading that follows
  checking = true;
  start_silent_pass();
  bool holds = true;
  if (read_header_lines(false) && next_point_line(letters))
  {
    // a first point that looks like degrees gets scale factors of 1e-7, whose grid holds only 214 degrees
    // around it; coarser ones hold every coordinate a text of points has
    const bool scale_check = automatic_xy && std::fabs(x) < 360.0 && std::fabs(y) < 360.0;
    if (types_from_values && needs_extended)
    {
      holds = false;
    }
    else if (types_from_values || scale_check)
    {
      header.min_x = header.max_x = x;
      header.min_y = header.max_y = y;
      header.min_z = header.max_z = z;
      populate_scale_and_offset();
      const LASquantizer first_point_grid(header);
      header = plain;
      holds = later_lines_hold(scale_check ? &first_point_grid : nullptr);
    }
  }
  checking = false;
  header = plain;
  needs_extended = false;
  announced_missed = false;
  failed = false;
  // an input that cannot be read whole is not read again (an archive's decompressor would fail again)
  if (lines.has_read_error())
  {
    print_error("ERROR: reading '%s' failed after %" PRId64 " lines\n", file_name, lines.line_number());
    return FirstPointHeader::UNREADABLE;
  }
  if (!rewind_file(file_name)) return FirstPointHeader::UNREADABLE;
  return holds ? FirstPointHeader::HOLDS : FirstPointHeader::DOES_NOT_HOLD;
}

namespace {

// A glance at a column: a plain decimal (an optional sign, digits, an optional point and digits)
// whose value lies from `low` to `high`. Its whole part with the next whole number must lie there,
// so that no digit after the point needs reading.
bool plain_decimal_within(std::string_view column, F64 low, F64 high)
{
  size_t at = 0;
  const bool negative = !column.empty() && column[0] == '-';
  if (!column.empty() && (column[0] == '-' || column[0] == '+')) at++;
  const size_t first_digit = at;
  U64 whole = 0;
  while (at < column.size() && column[at] >= '0' && column[at] <= '9')
  {
    if (at - first_digit == 15) return false;
    whole = whole * 10 + static_cast<U64>(column[at] - '0');
    at++;
  }
  if (at == first_digit) return false;
  if (at < column.size() && column[at] == '.') at++;
  while (at < column.size() && column[at] >= '0' && column[at] <= '9') at++;
  if (at != column.size()) return false;
  const F64 near = static_cast<F64>(whole);
  const F64 far = near + 1.0;
  return negative ? (-far >= low && -near <= high) : (near >= low && far <= high);
}

// A glance at a column: digits alone (at most three, a sign after a minus) whose value is at most
// `high`
bool small_whole_within(std::string_view column, bool minus, U32 high)
{
  size_t at = minus && !column.empty() && column[0] == '-' ? 1 : 0;
  if (column.size() <= at || column.size() - at > 3) return false;
  U32 value = 0;
  for (; at < column.size(); at++)
  {
    if (column[at] < '0' || column[at] > '9') return false;
    value = value * 10 + static_cast<U32>(column[at] - '0');
  }
  return value <= high;
}

// the whole units of a grid around its offset that a glance takes for held: far inside its 32 bits
const F64 GLANCE_GRID_UNITS = 2147483648.0 - 1048576.0;

}  // namespace

bool LASreaderTXT::later_lines_hold(const LASquantizer* grid)
{
  // what to look at, column by column, up to the last column that decides
  glance.assign(letters.size(), Glance::SKIP);
  size_t columns = 0;
  const bool plain_angles = translate_scan_angle == 0.0f && scale_scan_angle == 1.0f;
  for (size_t i = 0; i < letters.size(); i++)
  {
    Glance& g = glance[i];
    const char letter = letters[i];
    if (grid && (letter == 'x' || letter == 'y' || letter == 'z'))
      g = letter == 'x' ? Glance::X : (letter == 'y' ? Glance::Y : Glance::Z);
    else if (types_from_values && letter == 'c')
      g = Glance::CLASS;
    else if (types_from_values && (letter == 'r' || letter == 'n'))
      g = Glance::RETURNS;
    else if (types_from_values && letter == 'a')
      g = plain_angles ? Glance::ANGLE : Glance::PARSE;
    if (g != Glance::SKIP) columns = i + 1;
  }
  glance.resize(columns);
  if (grid)
  {
    const F64 scales[3] = {grid->x_scale_factor, grid->y_scale_factor, grid->z_scale_factor};
    const F64 offsets[3] = {grid->x_offset, grid->y_offset, grid->z_offset};
    for (int axis = 0; axis < 3; axis++)
    {
      glance_low[axis] = offsets[axis] - scales[axis] * GLANCE_GRID_UNITS;
      glance_high[axis] = offsets[axis] + scales[axis] * GLANCE_GRID_UNITS;
    }
  }
  bool holds = true;
  // a line the glance cannot vouch for is parsed: a line that does not parse is not read as a point
  const auto take = [&](const std::string& line) {
    if (line_holds_at_a_glance(line)) return true;
    if (!parse(line, letters)) return false;
    holds = !(types_from_values && needs_extended) && (grid == nullptr || quantizer_holds(*grid, x, y, z));
    return true;
  };
  while (holds && next_taken_line(letters, take))
  {}
  return holds;
}

bool LASreaderTXT::line_holds_at_a_glance(const std::string& line) const
{
  TextColumns columns(line);
  std::string_view column;
  for (size_t i = 0; i < glance.size(); i++)
  {
    const char letter = letters[i];
    if (!columns.next(&column, letter == 'H' || letter == 'I')) return false;
    switch (glance[i])
    {
    case Glance::SKIP: break;
    case Glance::PARSE: return false;
    case Glance::X:
    case Glance::Y:
    case Glance::Z: {
      const int axis = glance[i] == Glance::X ? 0 : (glance[i] == Glance::Y ? 1 : 2);
      if (!plain_decimal_within(column, glance_low[axis], glance_high[axis])) return false;
      break;
    }
    case Glance::CLASS:
      if (!small_whole_within(column, false, 31)) return false;
      break;
    case Glance::RETURNS:
      if (!small_whole_within(column, false, 7)) return false;
      break;
    case Glance::ANGLE:
      if (!small_whole_within(column, true, 90)) return false;
      break;
    }
  }
  return true;
}

bool LASreaderTXT::first_pass(const char* file_name)
{
  if (!read_header_lines(false)) return false;
  const I64 announced_first = announced;
  // A type chosen by the letters is decided by the values: they are read as the extended fields hold
  // them, and the returns counted for both kinds of fields, so that this one pass fills the header of
  // either type
  if (types_from_values) extended_fields = true;
  bool no_point = false;
  if (!first_point_line(letters, &no_point)) return false;
  if (no_point) x = y = z = 0.0;
  header.min_x = header.max_x = x;
  header.min_y = header.max_y = y;
  header.min_z = header.max_z = z;
  if (!no_point) widen_attributes(true);
  I64 count = 0;
  U32 by_return[5] = {};
  U64 by_extended_return[15] = {};
  while (!no_point)
  {
    count++;
    if (point.return_number >= 1 && point.return_number <= 5) by_return[point.return_number - 1]++;
    if (point.extended_return_number >= 1 && point.extended_return_number <= 15)
      by_extended_return[point.extended_return_number - 1]++;
    widen_to_point();
    if (!next_point_line(letters)) break;
  }
  parse_warnings.summary("lines that could not be parsed");
  value_warnings.summary("warnings about values out of range");
  // an input that stopped being text of points is not counted on
  if (lines.gave_up()) return false;
  if (lines.has_read_error())
  {
    report_error("ERROR: reading '%s' failed after %" PRId64 " points\n", file_name, count);
    return false;
  }
  if (announced_first > 0 && !announced_lines_read(count))
  {
    warn_points_missing(count, announced);
    announced_missed = true;
  }
  if (types_from_values && needs_extended && !widen_point_type(has_any(letters, "RGBH") ? 7 : 6)) return false;
  extended_fields = header.point_data_format >= 6;
  if (extended_fields)
    std::copy(by_extended_return, by_extended_return + 15, header.extended_number_of_points_by_return);
  else
    std::copy(by_return, by_return + 5, header.number_of_points_by_return);
  store_counts(count);
  point_total = count;
  if (header.version_minor >= 4)
  {
    for (int r = 0; r < 5; r++)
    {
      if (header.point_data_format < 6)
        header.extended_number_of_points_by_return[r] = header.number_of_points_by_return[r];
      header.number_of_points_by_return[r] = 0;
    }
  }
  if (own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  populate_scale_and_offset();
  populate_bounding_box();
  populated = true;
  if (!open_file(file_name, "ERROR: could not open '%s' for second pass\n")) return false;
  // the caller passed a stream it keeps; from here the reader reads its own second stream
  return true;
}
