#include "io/formats/LASreaderTXT.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "io/fopen_compressed.hpp"
#include "io/formats/piped_input.hpp"
#include "io/input_read_twice.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the stdio buffer of text inputs
const int TEXT_BUFFER_SIZE = 2621440;
// the user id and record ids of the PTS and PTX records kept in the header
const char* const OWN_USER_ID = "Vantrell";
const U16 PTS_RECORD_ID = 2000;
const U16 PTX_RECORD_ID = 2001;
const U16 PTS_RECORD_SIZE = 32;
const U16 PTX_RECORD_SIZE = 272;
// the parse string stored in those records: at most 15 characters from byte 16
const size_t RECORD_PARSE_STRING_START = 16;
const size_t RECORD_PARSE_STRING_SIZE = 16;
// the no-data value that stands for "none declared"
const F64 NO_DATA_UNSET = 2e307;
// The bytes read without a line that parses after which a text input is given up. A text file of
// points has at most a few header or comment lines before its first point (a PTX scan has ten short
// ones) and no long run of lines that do not parse between two points; 64 MiB lie far beyond both
// and beyond the longest line read (1 MiB). An input that reaches it is no text of points (a device
// such as /dev/zero, binary data) and would otherwise be read for ever.
const I64 MAX_BYTES_WITHOUT_POINT = I64(64) << 20;
// the kinds of warnings said once per input and run (io/input_warnings.hpp): about lines, up to the
// furthest line said; about the points a PTS or PTX header announced; about further PTX scans; about
// coordinates rounded
const char* const LINE_WARNINGS = "text lines";
const char* const SCANS_WARNING = "text several scans";
const char* const MISSING_POINTS_WARNING = "text points announced";
const char* const DIGITS_WARNING = "text digits below scale";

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

// a regular file, which can be read twice (a pipe or device cannot)
bool regular_file(const char* file_name)
{
  struct stat status;
  return stat(file_name, &status) == 0 && S_ISREG(status.st_mode);
}

bool has_any(const std::string& s, const char* letters) { return s.find_first_of(letters) != std::string::npos; }

void put_f32(U8* at, F32 value) { std::memcpy(at, &value, 4); }
void put_f64(U8* at, F64 value) { std::memcpy(at, &value, 8); }
void put_i64(U8* at, I64 value) { std::memcpy(at, &value, 8); }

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
  FILE* opened = fopen_compressed(file_name, "r", &piped);
  if (opened == nullptr)
  {
    print_message(failure, file_name);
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

bool LASreaderTXT::rewind_file(const char* file_name)
{
  if (file && own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  return open_file(file_name, "ERROR: cannot reopen file '%s'\n");
}

bool LASreaderTXT::first_point_line(const std::string& with, bool* no_point)
{
  lines_refused = 0;
  *no_point = false;
  if (next_point_line(with)) return true;
  // text that ends before its first point without a line that does not parse (no line at all, or only
  // a PTS count line or a PTX header) holds no point: a tile that kept none is ordinary
  if (lines_refused == 0 && !failed && !lines.has_read_error() && !lines.gave_up())
  {
    *no_point = true;
    return true;
  }
  report_error("ERROR: could not parse any lines with '%s'\n", with.c_str());
  return false;
}

bool LASreaderTXT::read_ptx_header(bool store, I64* points, bool* pts_lines, const std::string* first_line)
{
  static const char* const names[] = {"translation",          "rotation row 0",       "rotation row 1",
                                      "rotation row 2",       "transformation row 0", "transformation row 1",
                                      "transformation row 2", "transformation row 3"};
  std::string line;
  I64 counts[2];
  static const char* const count_names[] = {"number of cols", "number of rows"};
  for (int i = 0; i < 2; i++)
  {
    if (i == 0 && first_line)
    {
      line = *first_line;
    }
    else if (!lines.next(line))
    {
      if (i == 1 && first_line == nullptr && counts[0] == 0 && !lines.has_read_error())
      {
        // a count line of no point and nothing after it: a PTX output of no point without the pose of
        // a scan is written so
        *points = 0;
        *pts_lines = true;
        if (store) add_pts_record();
        return true;
      }
      report_error("ERROR: reading line with %s\n", count_names[i]);
      return false;
    }
    std::string token;
    TextColumns ahead(line);
    if (i == 1 && first_line == nullptr && ahead.next(token) && ahead.next(token))
    {
      // a point line after the first count: the file starts as a PTS file does (a PTX output without
      // the pose of a scan is written so), its count line followed by the points
      lines.give_back(line);
      *points = counts[0];
      *pts_lines = true;
      if (store) add_pts_record();
      return true;
    }
    TextColumns columns(line);
    F64 value;
    if (!columns.next(token) || !parse_real(token, &value) || value < 0 || value > 4294967295.0 ||
        value != std::floor(value))
    {
      report_error("ERROR: parsing %s\n", count_names[i]);
      return false;
    }
    counts[i] = static_cast<I64>(value);
  }
  // the points of every scan so far must stay countable
  const I64 before = first_line ? announced : 0;
  if (counts[1] != 0 && counts[0] > (INT64_MAX - before) / counts[1])
  {
    report_error("ERROR: a PTX scan of %" PRId64 " cols and %" PRId64
                 " rows announces more points than can be counted\n",
                 counts[0], counts[1]);
    return false;
  }
  F64 pose[28];
  int at = 0;
  for (int row = 0; row < 8; row++)
  {
    const int values = row < 4 ? 3 : 4;
    if (!lines.next(line))
    {
      report_error("ERROR: reading line with %s\n", names[row]);
      return false;
    }
    TextColumns columns(line);
    std::string token;
    for (int v = 0; v < values; v++)
    {
      if (!columns.next(token) || !parse_real(token, &pose[at + v]))
      {
        report_error("ERROR: parsing %s\n", names[row]);
        return false;
      }
    }
    at += values;
  }
  *points = counts[0] * counts[1];
  if (store) add_ptx_record(counts[0], counts[1], pose);
  return true;
}

bool LASreaderTXT::read_header_lines(bool store)
{
  std::string line;
  if (skip_lines > 0)
  {
    for (I32 i = 0; i < skip_lines; i++) lines.next(line);
    return true;
  }
  if (pts)
  {
    if (!lines.next(line))
    {
      report_error("ERROR: reading line with number of points\n");
      return false;
    }
    TextColumns columns(line);
    std::string token;
    F64 count;
    if (!columns.next(token) || !parse_real(token, &count) || count < 0 || count > 9.2e18 || count != std::floor(count))
    {
      report_error("ERROR: parsing number of points\n");
      return false;
    }
    announced = static_cast<I64>(count);
    if (store)
    {
      if (!populated)
      {
        store_counts(announced);
        point_total = announced;
      }
      add_pts_record();
    }
    return true;
  }
  if (ptx)
  {
    I64 points = 0;
    bool pts_lines = false;
    if (!read_ptx_header(store, &points, &pts_lines)) return false;
    announced = points;
    // the points of a file that starts as a PTS file are those of one count line, not of scans
    scan_points = scan_points_left = pts_lines ? 0 : points;
    if (store && !populated)
    {
      store_counts(points);
      point_total = points;
    }
  }
  return true;
}

void LASreaderTXT::store_counts(I64 count)
{
  if (count > 4294967295LL || header.point_data_format >= 6)
  {
    header.extended_number_of_point_records = static_cast<U64>(count);
    header.version_minor = 4;
    if (header.header_size < 375)
    {
      header.offset_to_point_data += 375 - header.header_size;
      header.header_size = 375;
    }
    header.number_of_point_records = 0;
  }
  else
  {
    header.number_of_point_records = static_cast<U32>(count);
  }
}

void LASreaderTXT::add_pts_record()
{
  U8* payload = static_cast<U8*>(std::calloc(PTS_RECORD_SIZE, 1));
  if (payload == nullptr) return;
  put_f32(payload + 0, translate_intensity);
  put_f32(payload + 4, scale_intensity);
  std::strncpy(reinterpret_cast<char*>(payload + RECORD_PARSE_STRING_START), letters.c_str(),
               RECORD_PARSE_STRING_SIZE - 1);
  header.add_vlr(OWN_USER_ID, PTS_RECORD_ID, PTS_RECORD_SIZE, payload);
}

void LASreaderTXT::add_ptx_record(I64 columns, I64 rows, const F64 pose[28])
{
  U8* payload = static_cast<U8*>(std::calloc(PTX_RECORD_SIZE, 1));
  if (payload == nullptr) return;
  put_f32(payload + 0, translate_intensity);
  put_f32(payload + 4, scale_intensity);
  std::strncpy(reinterpret_cast<char*>(payload + RECORD_PARSE_STRING_START), letters.c_str(),
               RECORD_PARSE_STRING_SIZE - 1);
  put_i64(payload + 32, columns);
  put_i64(payload + 40, rows);
  for (int i = 0; i < 28; i++) put_f64(payload + 48 + 8 * i, pose[i]);
  header.add_vlr(OWN_USER_ID, PTX_RECORD_ID, PTX_RECORD_SIZE, payload);
}

bool LASreaderTXT::next_point_line(const std::string& with)
{
  return next_taken_line(with, [&](const std::string& line) { return parse(line, with); });
}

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
      if (!more_scans_warned && first_warning_for_input(file_name.c_str(), SCANS_WARNING))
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
  if (announced_first > 0 && count != announced)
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
  const I64 expected = populated ? point_total : announced;
  if (expected != 0 && expected != points_read)
  {
    warn_points_missing(points_read, expected);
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
