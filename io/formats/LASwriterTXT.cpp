#include "io/formats/LASwriterTXT.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/formats/output_file.hpp"
#include "io/formats/parse_string.hpp"
#include "pointlib/ByteStreamFile.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/real_text.hpp"

namespace {

// the attribute types whose values a column holds: the 64-bit integers and untyped bytes have none
bool writes_attribute_type(I32 type)
{
  return type >= LASattribute::U8_TYPE && type != LASattribute::U64_TYPE && type != LASattribute::I64_TYPE;
}

// the records the text reader keeps the PTS and PTX first lines in
const char* const OWN_USER_ID = "Vantrell";
const U16 PTS_RECORD_ID = 2000;
const U16 PTX_RECORD_ID = 2001;
const U32 PTX_RECORD_SIZE = 272;
const size_t RECORD_PARSE_STRING_START = 16;
const size_t RECORD_PARSE_STRING_SIZE = 16;
// the blanks after the count of a PTS count line
const char* const COUNT_PADDING = "       ";

// printf into a string of the needed size (no fixed buffer: "%.15f" of 1e308 has 325 characters)
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), pattern, args...);
  text.resize(static_cast<size_t>(length));
  return text;
}

// a "%.Nf" text without trailing zeros, and without the point when no decimal remains
std::string trimmed(std::string text)
{
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// An extended scan angle (units of 0.006 degrees) in degrees: three decimals hold every multiple of
// 0.006 exactly, so reading the text back gives the stored integer again
std::string scan_angle_text(I16 extended_scan_angle) { return trimmed(format("%.3f", extended_scan_angle * 0.006)); }

const LASvlr* find_record(const LASheader* header, U16 record_id)
{
  const I32 index = header->find_vlr(OWN_USER_ID, record_id);
  return index < 0 ? nullptr : &header->vlrs[index];
}

// the parse string stored in a PTS or PTX record, read within its 16 bytes
std::string record_parse_string(const LASvlr* record)
{
  const char* at = reinterpret_cast<const char*>(record->data) + RECORD_PARSE_STRING_START;
  return std::string(at, strnlen(at, RECORD_PARSE_STRING_SIZE));
}

F64 get_f64(const U8* at)
{
  F64 value;
  std::memcpy(&value, at, 8);
  return value;
}

// one line of a PTX pose or matrix: `count` values of the record, each as its shortest text
std::string pose_line(const U8* at, int count)
{
  std::string text;
  for (int k = 0; k < count; k++)
  {
    text += shortest_double_text(get_f64(at + 8 * k));
    text.push_back(k + 1 < count ? ' ' : '\n');
  }
  return text;
}

I64 get_i64(const U8* at)
{
  I64 value;
  std::memcpy(&value, at, 8);
  return value;
}

// the help printed for an unknown letter in the parse string: one line per valid letter
const char* const PARSE_HELP[] = {
    "       'x' : the x coordinate\n",
    "       'y' : the y coordinate\n",
    "       'z' : the z coordinate\n",
    "       't' : the gps time\n",
    "       'R' : the red channel of the RGB field\n",
    "       'G' : the green channel of the RGB field\n",
    "       'B' : the blue channel of the RGB field\n",
    "       'i' : the intensity\n",
    "       'a' : the scan angle\n",
    "       'n' : the number of returns of that given pulse\n",
    "       'r' : the number of the return\n",
    "       'c' : the classification\n",
    "       'u' : the user data\n",
    "       'p' : the point source ID\n",
    "       'e' : the edge of flight line flag\n",
    "       'd' : the direction of scan flag\n",
    "       'h' : the withheld flag\n",
    "       'k' : the keypoint flag\n",
    "       'g' : the synthetic flag\n",
    "       'o' : the overlap flag\n",
    "       'l' : the scanner channel\n",
    "       'M' : the index of the point\n",
    "       'w' : the wavepacket descriptor index\n",
    "       'W' : all wavepacket attributes\n",
    "       'X' : the unscaled and unoffset integer x coordinate\n",
    "       'Y' : the unscaled and unoffset integer y coordinate\n",
    "       'Z' : the unscaled and unoffset integer z coordinate\n",
};

}  // namespace

LASwriterTXT::~LASwriterTXT()
{
  if (file) close();
}

std::string LASwriterTXT::coordinate_text(F64 value, F64 precision)
{
  static const F64 precisions[] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001, 0.000000001};
  static const char* const patterns[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f", "%.7f", "%.8f", "%.9f"};
  for (int i = 0; i < 9; i++)
  {
    if (precision == precisions[i]) return format(patterns[i], value);
  }
  return trimmed(format("%.15f", value));
}

bool LASwriterTXT::open(const char* file_name, const LASheader* header, const char* parse_string, const char* separator)
{
  FILE* created = create_output_file(file_name, "w");
  if (created == nullptr) return false;
  if (!open(created, header, parse_string, separator))
  {
    std::fclose(created);
    file = nullptr;
    return false;
  }
  own_file = true;
  return true;
}

bool LASwriterTXT::open(FILE* file, const LASheader* header, const char* parse_string, const char* separator)
{
  if (!check_output_stream(file) || header == nullptr) return false;
  start_output(file);
  // the count line is rewritten in place only where the output's positions are its own (not behind
  // other bytes, not appended to)
  seeks_back = file_output_seeks_back(file);
  this->header = header;
  quantizer = *header;
  bytes = 0;
  announced = -1;
  count_line_start = -1;
  scan_points = -1;
  letters = parse_string ? parse_string : "";

  if (separator)
  {
    static const struct
    {
      const char* name;
      char character;
    } separators[] = {{"comma", ','},     {"tab", '\t'},   {"dot", '.'},   {"period", '.'}, {"colon", ':'},
                      {"semicolon", ';'}, {"hyphen", '-'}, {"minus", '-'}, {"space", ' '}};
    bool known = false;
    for (const auto& s : separators)
    {
      if (std::strcmp(separator, s.name) == 0)
      {
        this->separator = s.character;
        separator_name = separator;
        known = true;
      }
    }
    if (!known)
    {
      print_error("ERROR: unknown seperator '%s'\n", separator);
      return false;
    }
  }

  // a parse string given is refused before the first line is written
  if (!letters.empty() && !check_parse_string(letters.c_str())) return false;
  if ((pts || ptx) && !write_pts_or_ptx_lines()) return false;

  if (letters.empty())
  {
    switch (header->point_data_format)
    {
    case 2: letters = "xyzRGB"; break;
    case 3:
    case 5: letters = "xyztRGB"; break;
    case 1:
    case 4: letters = "xyzt"; break;
    default: letters = "xyz"; break;
    }
  }
  if (!check_parse_string(letters.c_str())) return false;
  warn_of_attributes_not_written_whole();
  return true;
}

void LASwriterTXT::warn_of_attributes_not_written_whole() const
{
  static const char* const type_names[] = {"U8", "I8", "U16", "I16", "U32", "I32", "U64", "I64", "F32", "F64"};
  bool named[10] = {};
  for (const char letter : letters)
  {
    if (letter < '0' || letter > '9') continue;
    const I32 index = letter - '0';
    if (named[index] || index >= header->attribute_count) continue;
    named[index] = true;
    const LASattribute& a = header->attributes[index];
    const I32 type = a.get_type();
    if (!writes_attribute_type(type))
    {
      std::fprintf(stderr, "WARNING: attribute %d '%.32s' of type %s is not written. its column stays empty\n", index,
                   a.name, type < 0 ? "untyped" : type_names[type]);
    }
    else if (a.get_dim() > 1)
    {
      std::fprintf(stderr, "WARNING: attribute %d '%.32s' holds %d values. only the first is written\n", index, a.name,
                   static_cast<int>(a.get_dim()));
    }
  }
}

I64 LASwriterTXT::header_point_count() const
{
  return header->version_minor > 3 ? static_cast<I64>(header->extended_number_of_point_records)
                                   : static_cast<I64>(header->number_of_point_records);
}

void LASwriterTXT::write_count_line()
{
  const I64 count = header_point_count();
  const std::string text = format("%" PRId64 "%s\n", count, COUNT_PADDING);
  count_line_start = bytes;
  count_line_width = text.size() - 1;
  announced = count;
  put(text);
}

bool LASwriterTXT::write_pts_or_ptx_lines()
{
  const bool original = letters.empty() || letters == "original";
  const char* kind = pts ? "PTS" : "PTX";
  if (pts)
  {
    const LASvlr* record = find_record(header, PTS_RECORD_ID);
    U16 id = PTS_RECORD_ID;
    if (record == nullptr)
    {
      record = find_record(header, PTX_RECORD_ID);
      id = PTX_RECORD_ID;
    }
    if (record)
    {
      if (record->record_length_after_header >= 32 && record->data)
      {
        if (original) letters = record_parse_string(record);
      }
      else
      {
        std::fprintf(stderr, "WARNING: found VLR for %s with wrong payload size of %d.\n",
                     id == PTS_RECORD_ID ? "PTS" : "PTX", record->record_length_after_header);
        if (original) letters.clear();
      }
    }
    else
    {
      std::fprintf(stderr, "WARNING: found no VLR with PTS or PTX info.\n");
      if (original) letters.clear();
    }
    write_count_line();
  }
  else
  {
    const LASvlr* record = find_record(header, PTX_RECORD_ID);
    if (record && record->record_length_after_header == PTX_RECORD_SIZE && record->data)
    {
      if (original) letters = record_parse_string(record);
      const U8* p = record->data;
      const I64 columns = get_i64(p + 32);
      const I64 rows = get_i64(p + 40);
      // the lines of one scan announce its columns times rows points: points of several scans, or of a
      // scan a filter thinned, would not read back as the scan the lines describe
      const bool countable = columns >= 0 && rows >= 0 && (rows == 0 || columns <= INT64_MAX / rows);
      if (!countable || columns * rows != header_point_count())
      {
        print_error("ERROR: %" PRId64 " points are no PTX scan of %" PRId64 " cols and %" PRId64
                    " rows. write them with '-opts'\n",
                    header_point_count(), columns, rows);
        return false;
      }
      scan_points = columns * rows;
      put(format("%" PRId64 "     \n", columns));
      put(format("%" PRId64 "     \n", rows));
      // the pose and the matrix in the fewest digits that read back as the values kept
      for (int row = 0; row < 4; row++) put(pose_line(p + 48 + 24 * row, 3));
      for (int row = 0; row < 4; row++) put(pose_line(p + 144 + 32 * row, 4));
    }
    else
    {
      if (record)
        std::fprintf(stderr, "WARNING: found VLR for PTX with wrong payload size of %d.\n",
                     record->record_length_after_header);
      else
        std::fprintf(stderr, "WARNING: found no VLR with PTX info.\n");
      std::fprintf(stderr, "         outputting PTS instead ...\n");
      if (original) letters.clear();
      write_count_line();
    }
  }
  if (!letters.empty() && letters != "xyz" && letters != "xyzi" && letters != "xyziRGB" && letters != "xyzRGB")
    std::fprintf(stderr, "WARNING: the parse string for %s should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n", kind);
  if (separator != ' ')
    std::fprintf(stderr, "WARNING: the separator for %s should be 'space' not '%s'\n", kind, separator_name.c_str());
  return !failed;
}

bool LASwriterTXT::check_parse_string(const char* parse_string)
{
  // a reader takes a run of separators for one: an empty column would shift the columns after it
  if (std::strchr(parse_string, 's'))
  {
    print_error(
        "ERROR: 's' in an output parse string writes an empty column, which does not read back. leave it "
        "out\n");
    return false;
  }
  static const ParseLetters letters = {"BGMRWXYZacdeghiklmnoprtuwxyz", "does not exist.", PARSE_HELP,
                                       sizeof(PARSE_HELP) / sizeof(PARSE_HELP[0])};
  return check_parse_letters(parse_string, letters, *header, attribute_starts);
}

bool LASwriterTXT::put(const std::string& text)
{
  if (text.empty()) return true;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return fail("ERROR: writing text output failed\n");
  bytes += static_cast<I64>(text.size());
  return true;
}

void LASwriterTXT::unparse_attribute(const LASpoint* point, I32 index)
{
  if (index >= header->attribute_count || attribute_starts[index] < 0 || point->extra_bytes == nullptr) return;
  const LASattribute& a = header->attributes[index];
  if (attribute_starts[index] + a.get_size() > point->extra_byte_count) return;
  const I32 type = a.get_type();
  // the column stays empty on every line, as open said
  if (!writes_attribute_type(type)) return;
  // the value as the reader and the filters see it: each of scale and offset applies only when
  // its option bit is set
  const F64 value = a.get_value_as_float(point->extra_bytes + attribute_starts[index]);
  if (a.has_scale() || a.has_offset() || type == LASattribute::F32_TYPE || type == LASattribute::F64_TYPE)
    line += format("%g", value);
  else
    line += format("%" PRId64, static_cast<I64>(value));
}

bool LASwriterTXT::write_point_default(const LASpoint* point)
{
  if (file == nullptr || failed) return false;
  points_written++;
  line.clear();
  for (size_t i = 0; i < letters.size(); i++)
  {
    const char letter = letters[i];
    switch (letter)
    {
    case 'x': line += coordinate_text(quantizer.get_x(point->X), quantizer.x_scale_factor); break;
    case 'y': line += coordinate_text(quantizer.get_y(point->Y), quantizer.y_scale_factor); break;
    case 'z': line += coordinate_text(quantizer.get_z(point->Z), quantizer.z_scale_factor); break;
    case 'X': line += format("%d", point->X); break;
    case 'Y': line += format("%d", point->Y); break;
    case 'Z': line += format("%d", point->Z); break;
    case 't': line += format("%.6f", point->gps_time); break;
    case 'i':
      if (pts)
        line += format("%d", point->intensity - 2048);
      else if (ptx)
        line += trimmed(format("%.3f", static_cast<F64>(static_cast<F32>(point->intensity) * (1.0f / 4095.0f))));
      else
        line += format("%d", point->intensity);
      break;
    // a point with extended fields writes those: the legacy ones hold at most return 7 of 7, class 31
    // and whole degrees. Its class is the one a LAS file stores: the extended class above 31, else
    // the legacy one
    case 'a':
      line +=
          point->extended_layout ? scan_angle_text(point->extended_scan_angle) : format("%d", point->scan_angle_rank);
      break;
    case 'r':
      line += format("%d", point->extended_layout ? point->extended_return_number : point->return_number);
      break;
    case 'n':
      line += format("%d", point->extended_layout ? point->extended_number_of_returns : point->number_of_returns);
      break;
    case 'c':
      line +=
          format("%d", point->extended_layout && point->extended_classification > 31 ? point->extended_classification
                                                                                     : point->classification);
      break;
    case 'u': line += format("%d", point->user_data); break;
    case 'p': line += format("%d", point->point_source_ID); break;
    case 'e': line += format("%d", point->edge_of_flight_line); break;
    case 'd': line += format("%d", point->scan_direction_flag); break;
    case 'h': line += format("%d", point->withheld_flag); break;
    case 'k': line += format("%d", point->keypoint_flag); break;
    case 'g': line += format("%d", point->synthetic_flag); break;
    case 'o': line += format("%d", (point->extended_classification_flags >> 3) & 1); break;
    case 'l': line += format("%d", point->extended_scanner_channel); break;
    case 'R':
    case 'G':
    case 'B': {
      const U16 channel = point->rgb[letter == 'R' ? 0 : (letter == 'G' ? 1 : 2)];
      if (scale_rgb != 1.0f)
        line += format("%.2f", static_cast<F64>(channel * scale_rgb));
      else
        line += format("%d", channel);
      break;
    }
    case 'M': line += format("%" PRId64, points_written); break;
    case 'm': line += format("%" PRId64, points_written - 1); break;
    case 'w': line += format("%d", point->wavepacket.index); break;
    case 'W':
      line += format(
          "%d%c%" PRIu64 "%c%u%c%g%c%.15g%c%.15g%c%.15g", point->wavepacket.index, separator,
          static_cast<U64>(point->wavepacket.offset), separator, static_cast<unsigned>(point->wavepacket.size),
          separator, static_cast<F64>(point->wavepacket.location), separator, static_cast<F64>(point->wavepacket.xt),
          separator, static_cast<F64>(point->wavepacket.yt), separator, static_cast<F64>(point->wavepacket.zt));
      break;
    default: unparse_attribute(point, letter - '0'); break;
    }
    line.push_back(i + 1 < letters.size() ? separator : '\n');
  }
  return put(line);
}

I64 LASwriterTXT::close(bool)
{
  if (file == nullptr) return 0;
  if (announced >= 0 && announced != points_written)
  {
    // the count line holds the count and its padding; a count that fits there replaces it
    const std::string count = format("%" PRId64, points_written);
    bool rewritten = false;
    if (seeks_back && count.size() <= count_line_width && std::fflush(file) == 0 &&
        std::fseek(file, count_line_start, SEEK_SET) == 0)
    {
      const std::string field = count + std::string(count_line_width - count.size(), ' ');
      rewritten =
          std::fwrite(field.data(), 1, field.size(), file) == field.size() && std::fseek(file, 0, SEEK_END) == 0;
      if (!rewritten) failed = true;
    }
    if (!rewritten)
      std::fprintf(stderr, "WARNING: the PTS count line announces %" PRId64 " points but %" PRId64 " were written\n",
                   announced, points_written);
  }
  const bool write_failed = failed;
  if (scan_points >= 0 && scan_points != points_written)
  {
    fail(format("ERROR: %" PRId64 " points are no PTX scan of %" PRId64
                " points. the output does not read back. write them with '-opts'\n",
                points_written, scan_points)
             .c_str());
  }
  const I64 written = finish_output(bytes);
  if (write_failed) print_error("ERROR: writing text output failed\n");
  return written;
}
