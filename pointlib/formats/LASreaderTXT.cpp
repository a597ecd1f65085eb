/*
 * Reads points from lines of text whose columns are named by the letters of a parse string, and
 * fills an LAS header to go with them. Opening builds the header from the declared attributes, the
 * letters and the point type. Then either a first pass over the file finds counts and extents
 * before a second stream is opened, or these are gathered while points are read and settled at the
 * end of the data; `populated` tells which. Both ways draw their lines from next_point_line.
 * Opening already parses the first point, and line_pending holds it for the first read.
 */
#include "pointlib/formats/LASreaderTXT.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pointlib/fopen_compressed.hpp"
#include "pointlib/formats/piped_input.hpp"

namespace {

// the stdio buffer of text inputs
const int TEXT_BUFFER_SIZE = 2621440;
// the user id and record ids of the PTS and PTX records kept in the header
const char* const OWN_USER_ID = "Vantrell";
const U16 PTS_RECORD_ID = 2000;
const U16 PTX_RECORD_ID = 2001;
// Two floats, eight bytes left zero, and the 16 bytes of the parse string.
const U16 PTS_RECORD_SIZE = 32;
// The parse string ends at byte 32, two 8-byte counts follow, then 28 doubles from byte 48: 48 +
// 224 = 272.
const U16 PTX_RECORD_SIZE = 272;
// the parse string stored in those records: at most 15 characters from byte 16
const size_t RECORD_PARSE_STRING_START = 16;
const size_t RECORD_PARSE_STRING_SIZE = 16;
// the no-data value that stands for "none declared"
const F64 NO_DATA_UNSET = 2e307;

// record length of the point types the text reader produces
U16 record_length_of(U8 type)
{
  // A length of 0 means that the type is not supported, which choose_point_type turns into an
  // error.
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

bool has_any(const std::string& s, const char* letters) { return s.find_first_of(letters) != std::string::npos; }

// a value clamped to [low, high]; true when it had to be
template <typename T>
bool clamp(T& value, T low, T high)
{
  if (value < low)
  {
    value = low;
    return true;
  }
  if (value > high)
  {
    value = high;
    return true;
  }
  return false;
}

// six hexadecimal digits, nothing else
bool parse_hex6(const std::string& token, U32* value)
{
  if (token.size() != 6) return false;
  U32 v = 0;
  for (char c : token)
  {
    U32 digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<U32>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<U32>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<U32>(c - 'A' + 10);
    else
      return false;
    // Each digit moves the earlier ones up four bits, so "FF8000" becomes 0xFF8000; six digits
    // take 24 bits and cannot overflow.
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

void put_f32(U8* at, F32 value) { std::memcpy(at, &value, 4); }
void put_f64(U8* at, F64 value) { std::memcpy(at, &value, 8); }
void put_i64(U8* at, I64 value) { std::memcpy(at, &value, 8); }

}  // namespace

LASreaderTXT::LASreaderTXT()
{
  // -1 marks an attribute that the parse string does not name; such an attribute is neither parsed
  // nor given a minimum and maximum.
  for (I32& start : attribute_starts) start = -1;
}

LASreaderTXT::~LASreaderTXT() { clean(); }

void LASreaderTXT::set_pts(bool pts)
{
  this->pts = pts;
  // The 'i' column is translated first and scaled after, so -2048 becomes 0 and 2047 becomes 4095.
  // The PTS record stores both values as well.
  translate_intensity = 2048.0f;
  scale_intensity = 1.0f;
}

void LASreaderTXT::set_ptx(bool ptx)
{
  this->ptx = ptx;
  // Intensities from 0 to 1 are spread over 0 to 4095: 0.5 becomes 2047.5 and is stored as 2048
  // after rounding.
  translate_intensity = 0.0f;
  scale_intensity = 4095.0f;
}

// Declarations are only collected here; each open builds the header's attributes from them. Their
// order counts, as the digit in the parse string is the position in this list.
void LASreaderTXT::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                 F64 pre_scale, F64 pre_offset, F64 no_data)
{
  Attribute attribute;
  attribute.data_type = data_type;
  if (name)
  {
    attribute.name = name;
  }
  else
  {
    char generated[32];
    // The number is the attribute's own digit in the parse string, so a first attribute without a
    // name is called "attribute 0".
    std::snprintf(generated, sizeof(generated), "attribute %d", static_cast<int>(declared.size()));
    attribute.name = generated;
  }
  if (description) attribute.description = std::string(description);
  attribute.scale = scale;
  attribute.offset = offset;
  attribute.pre_scale = pre_scale;
  attribute.pre_offset = pre_offset;
  attribute.no_data = no_data;
  declared.push_back(attribute);
}

void LASreaderTXT::clean()
{
  // A stream of the caller's is let go without being closed. The declared attributes, the PTS and
  // PTX settings and the intensity values stay, so the reader can be opened again.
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

bool LASreaderTXT::open_file(const char* file_name, bool second_pass)
{
  FILE* opened = fopen_compressed(file_name, "r", &piped);
  if (opened == nullptr)
  {
    if (second_pass)
      std::fprintf(stderr, "ERROR: could not open '%s' for second pass\n", file_name);
    else
      std::fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return false;
  }
  // The buffer has to be set before the first read of the stream. A failure costs only speed, so
  // it is no more than a warning.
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
  if (file_name == nullptr)
  {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  clean();
  if (!open_file(file_name, false)) return false;
  // The stream passed on is the reader's own `file`, by which the other open knows that it must
  // neither clean nor give up ownership.
  if (open(file, file_name, point_type, parse_string, skip_lines, populate_header)) return true;
  clean();
  return false;
}

bool LASreaderTXT::declare_attributes()
{
  for (const Attribute& a : declared)
  {
    const I32 type = a.data_type;
    bool ok = type >= 1 && type <= 30;
    if (ok)
    {
      try
      {
        // The type number holds both the base type and the count of values: 1 to 10 are single
        // values, 11 to 20 pairs, 21 to 30 triples. Type 14 gives base 13 % 10 = 3 and 13 / 10 + 1
        // = 2 values.
        LASattribute attribute(static_cast<U32>((type - 1) % 10), a.name.c_str(),
                               a.description ? a.description->c_str() : nullptr, static_cast<U32>((type - 1) / 10 + 1));
        for (I32 dim = 0; dim < attribute.get_dim(); dim++)
        {
          // An offset alone also sets the scale, then 1, so that the attribute has both.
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
      std::fprintf(stderr, "ERROR: initializing attribute %s\n", a.name.c_str());
      return false;
    }
  }
  return true;
}

bool LASreaderTXT::check_parse_string(const char* parse_string)
{
  static const char* const valid = "BEGHIRacdeghiklnoprstuxyz";
  for (const char* p = parse_string; *p; p++)
  {
    if (*p >= '0' && *p <= '9')
    {
      const I32 index = *p - '0';
      // The header must hold the declared attributes by now, so declare_attributes runs before
      // this check.
      if (index >= header.attribute_count)
      {
        std::fprintf(stderr, "ERROR: extra bytes attribute '%d' was not described.\n", index);
        return false;
      }
      // Only attributes that the string names get their place in the extra bytes; the others keep
      // -1.
      attribute_starts[index] = header.get_attribute_start(index);
      continue;
    }
    if (std::strchr(valid, *p)) continue;
    std::fprintf(stderr, "ERROR: unknown symbol '%c' in parse string. valid are\n", *p);
    static const char* const help[] = {
        "       'x' : the <x> coordinate\n",
        "       'y' : the <y> coordinate\n",
        "       'z' : the <z> coordinate\n",
        "       't' : the gps <t>ime\n",
        "       'R' : the <R>ed channel of the RGB field\n",
        "       'G' : the <G>reen channel of the RGB field\n",
        "       'B' : the <B>lue channel of the RGB field\n",
        "       's' : <s>kip a string or a number that we don't care about\n",
        "       'i' : the <i>ntensity\n",
        "       'a' : the scan <a>ngle\n",
        "       'n' : the <n>umber of returns of that given pulse\n",
        "       'r' : the number of the <r>eturn\n",
        "       'h' : the with<h>eld flag\n",
        "       'k' : the <k>eypoint flag\n",
        "       'g' : the synthetic fla<g>\n",
        "       'o' : the <o>verlap flag\n",
        "       'l' : the scanner channe<l>\n",
        "       'E' : terrasolid <E>hco Encoding\n",
        "       'c' : the <c>lassification\n",
        "       'u' : the <u>ser data\n",
        "       'p' : the <p>oint source ID\n",
        "       'e' : the <e>dge of flight line flag\n",
        "       'd' : the <d>irection of scan flag\n",
        "   '0'-'9' : additional point attributes described as extra bytes\n",
        "       'H' : a hexadecimal string encoding the RGB color\n",
        "       'I' : a hexadecimal string encoding the intensity\n",
    };
    for (const char* line : help) std::fputs(line, stderr);
    return false;
  }
  return true;
}

bool LASreaderTXT::choose_point_type(U8 point_type)
{
  U8 type = point_type;
  // Type 0 asks for a choice by the letters, so "xyz" gives 0, "xyzt" 1, "xyzRGB" 2 and "xyztRGB"
  // 3.
  if (type == 0)
  {
    const std::string& s = letters;
    const bool colour = has_any(s, "RGBH");
    // Overlap flag and scanner channel have fields only in the types from 6 on, so 'o' or 'l'
    // leads to 6, or to 7 with colour; 'I' leads to 8.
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
    std::fprintf(stderr, "ERROR: point type %d is not supported for text input\n", point_type);
    return false;
  }
  header.point_data_format = type;
  header.point_data_record_length = length;
  // These types came with LAS 1.4, whose header takes 375 bytes; with no records added yet, the
  // points start right behind it.
  if (type >= 6)
  {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
  }
  return true;
}

bool LASreaderTXT::open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                        bool populate_header)
{
  if (file == nullptr)
  {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  // Equal streams mean that the call comes from the open by name, which has cleaned up already and
  // owns the stream; cleaning here would close it before the first line.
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

  // The order of these steps matters: attributes first, because the check of the letters looks up
  // their places, then the letters, because the point type is chosen from them.
  if (!declare_attributes()) return false;
  letters = parse_string ? parse_string : "xyz";
  if (!check_parse_string(letters.c_str())) return false;
  stamp_identity("LASreaderTXT", file_name);
  if (!choose_point_type(point_type)) return false;
  if (header.attribute_count > 0)
  {
    // The extra bytes lengthen each record, and point.init needs the final length to lay out the
    // point.
    header.update_extra_bytes_vlr(false);
    header.point_data_record_length = static_cast<U16>(header.point_data_record_length + header.get_attributes_size());
  }
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return false;
  point_total = 0;
  points_read = 0;
  this->skip_lines = skip_lines;

  // The first pass uses up the stream and then opens the file again, so it needs a name to open.
  if (file_name && populate_header)
  {
    if (!first_pass(file_name)) return false;
  }
  // After a first pass this reads the header lines a second time, now from the new stream and with
  // the PTS or PTX record stored.
  if (!read_header_lines(true)) return false;
  // Parsing one point now lets open itself fail when the parse string fits no line.
  if (!next_point_line(letters))
  {
    std::fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", letters.c_str());
    return false;
  }
  // Without a first pass the box holds just the first point, and scale factors and offsets that
  // were not requested are chosen from that alone. The box widens as points are read.
  if (!populated)
  {
    header.min_x = header.max_x = x;
    header.min_y = header.max_y = y;
    header.min_z = header.max_z = z;
    widen_attributes(true);
    populate_scale_and_offset();
  }
  // The point stays in x, y, z and `point`; read_point_default hands it out first instead of
  // fetching a line.
  line_pending = true;
  points_read = 0;
  return true;
}

bool LASreaderTXT::read_ptx_header(bool store, I64* points, const std::string* first_line)
{
  static const char* const names[] = {"translation",          "rotation row 0",       "rotation row 1",
                                      "rotation row 2",       "transformation row 0", "transformation row 1",
                                      "transformation row 2", "transformation row 3"};
  std::string line;
  I64 counts[2];
  static const char* const count_names[] = {"number of cols", "number of rows"};
  for (int i = 0; i < 2; i++)
  {
    // At the start of a further scan next_point_line has already taken the first header line, and
    // passes it in.
    if (i == 0 && first_line)
    {
      line = *first_line;
    }
    else if (!lines.next(line))
    {
      std::fprintf(stderr, "ERROR: reading line with %s\n", count_names[i]);
      return false;
    }
    TextColumns columns(line);
    std::string token;
    F64 value;
    if (!columns.next(token) || !parse_real(token, &value) || value < 0 || value > 4294967295.0 ||
        value != std::floor(value))
    {
      std::fprintf(stderr, "ERROR: parsing %s\n", count_names[i]);
      return false;
    }
    counts[i] = static_cast<I64>(value);
  }
  F64 pose[28];
  int at = 0;
  for (int row = 0; row < 8; row++)
  {
    // Four rows of three values and four rows of four fill the 28 places: 12 + 16. The first row
    // of four starts at index 12.
    const int values = row < 4 ? 3 : 4;
    if (!lines.next(line))
    {
      std::fprintf(stderr, "ERROR: reading line with %s\n", names[row]);
      return false;
    }
    TextColumns columns(line);
    std::string token;
    for (int v = 0; v < values; v++)
    {
      if (!columns.next(token) || !parse_real(token, &pose[at + v]))
      {
        std::fprintf(stderr, "ERROR: parsing %s\n", names[row]);
        return false;
      }
    }
    at += values;
  }
  *points = counts[0] * counts[1];
  // The record is added only when storing is asked for, so neither the first pass nor a further
  // scan adds one.
  if (store) add_ptx_record(counts[0], counts[1], pose);
  return true;
}

bool LASreaderTXT::read_header_lines(bool store)
{
  std::string line;
  // An explicit number of lines replaces the reading of a PTS or PTX header: nothing is announced,
  // no record is stored and scans are not told apart.
  if (skip_lines > 0)
  {
    // Running out of lines is not reported here; the search for the first point then finds none
    // and fails.
    for (I32 i = 0; i < skip_lines; i++) lines.next(line);
    return true;
  }
  if (pts)
  {
    if (!lines.next(line))
    {
      std::fprintf(stderr, "ERROR: reading line with number of points\n");
      return false;
    }
    TextColumns columns(line);
    std::string token;
    F64 count;
    // The upper limit keeps the cast to a signed 64-bit number within range.
    if (!columns.next(token) || !parse_real(token, &count) || count < 0 || count > 9.2e18 || count != std::floor(count))
    {
      std::fprintf(stderr, "ERROR: parsing number of points\n");
      return false;
    }
    announced = static_cast<I64>(count);
    if (store)
    {
      // After a first pass the header already holds the number of points really found, which the
      // announced one must not replace. The record is added either way.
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
    if (!read_ptx_header(store, &points)) return false;
    announced = points;
    // next_point_line counts this down to know where the header of the next scan begins.
    scan_points = scan_points_left = points;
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
  // The older counter has 32 bits, and the types from 6 on do not use it; both cases go to the
  // 64-bit counter of LAS 1.4.
  if (count > 4294967295LL || header.point_data_format >= 6)
  {
    header.extended_number_of_point_records = static_cast<U64>(count);
    header.version_minor = 4;
    if (header.header_size < 375)
    {
      // The points move by just the growth of the header, which keeps the room for records added
      // before: a header of 227 bytes moves them by 148. A second call finds 375 and moves
      // nothing.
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
  // At most 15 characters are copied into zeroed memory, so the text always ends with a zero byte;
  // longer parse strings are cut.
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
  // The last value lies at bytes 264 to 271 and ends the record exactly.
  for (int i = 0; i < 28; i++) put_f64(payload + 48 + 8 * i, pose[i]);
  header.add_vlr(OWN_USER_ID, PTX_RECORD_ID, PTX_RECORD_SIZE, payload);
}

bool LASreaderTXT::next_point_line(const std::string& with)
{
  std::string line;
  while (true)
  {
    if (ptx && scan_points > 0 && scan_points_left == 0)
    {
      // a further scan of a PTX file starts with its own ten header lines
      if (!lines.next(line)) return false;
      I64 points = 0;
      if (!read_ptx_header(false, &points, &line))
      {
        fail();
        return false;
      }
      if (!more_scans_warned)
      {
        std::fprintf(stderr, "WARNING: PTX file holds several scans. only the pose of the first is kept\n");
        more_scans_warned = true;
      }
      scan_points = scan_points_left = points;
      // The announced number grows with each scan, so that the check at the end compares with the
      // sum: scans of 100 and 50 points announce 150.
      announced += points;
      continue;
    }
    // False stands for the end of the file and for a read error alike; the callers ask
    // lines.has_read_error() to tell them apart.
    if (!lines.next(line)) return false;
    if (parse(line, with))
    {
      if (scan_points_left > 0) scan_points_left--;
      return true;
    }
    if (parse_warnings.admit())
      std::fprintf(stderr, "WARNING: cannot parse '%s' with '%s'. skipping ...\n", line.c_str(), with.c_str());
    // A line that cannot be parsed still takes one of the scan's places. Without this the next
    // header would be taken for points.
    if (ptx && scan_points_left > 0) scan_points_left--;
  }
}

bool LASreaderTXT::first_pass(const char* file_name)
{
  // only the coordinates, the return number and the attributes matter for the header
  std::string reduced = letters;
  for (char& c : reduced)
  {
    // Other letters become 's' rather than vanish, so that the later columns keep their places;
    // skips at the end are then dropped. "xyzirc" becomes "xyzsrs" and then "xyzsr".
    if (!(c == 'x' || c == 'y' || c == 'z' || c == 'r' || (c >= '0' && c <= '9'))) c = 's';
  }
  while (!reduced.empty() && reduced.back() == 's') reduced.pop_back();

  if (!read_header_lines(false)) return false;
  // Kept apart because `announced` may grow with further scans. Zero means that the file named no
  // number and there is nothing to compare.
  const I64 announced_first = announced;
  if (!next_point_line(reduced))
  {
    std::fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", reduced.c_str());
    return false;
  }
  // The box must start at a real point, as count_point only ever widens it.
  header.min_x = header.max_x = x;
  header.min_y = header.max_y = y;
  header.min_z = header.max_z = z;
  widen_attributes(true);
  I64 count = 0;
  // The first line is parsed already, so each round counts before it fetches the next line.
  do
  {
    count++;
    count_point();
  } while (next_point_line(reduced));
  parse_warnings.summary("lines that could not be parsed");
  value_warnings.summary("warnings about values out of range");
  if (lines.has_read_error())
  {
    std::fprintf(stderr, "ERROR: reading '%s' failed after %" PRId64 " points\n", file_name, count);
    return false;
  }
  if (announced_first > 0 && count != announced)
  {
    std::fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", count, announced);
    announced_missed = true;
  }
  store_counts(count);
  point_total = count;
  if (header.version_minor >= 4)
  {
    // An LAS 1.4 header keeps its counts by return in the extended fields. Types below 6 were
    // counted in the older ones, so those are moved over and zeroed; types from 6 on were counted
    // in the extended ones from the start.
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
  // Scale factors and offsets come first, as the box is then snapped to the grid they make.
  populate_scale_and_offset();
  populate_bounding_box();
  // Set before the header lines are read again, so that the counts found here stand.
  populated = true;
  if (!open_file(file_name, true)) return false;
  // the caller passed a stream it keeps; from here the reader reads its own second stream
  return true;
}

void LASreaderTXT::widen_attributes(bool first)
{
  for (I32 index = 0; index < header.attribute_count && index < 10; index++)
  {
    if (attribute_starts[index] < 0) continue;
    LASattribute& a = header.attributes[index];
    // These are the bytes as stored, before the attribute's scale and offset; the extra bytes have
    // no alignment, hence the memcpy in the cases below.
    const U8* at = point.extra_bytes + attribute_starts[index];
    F64 value;
    switch (a.get_type())
    {
    case LASattribute::U8_TYPE: value = *at; break;
    case LASattribute::I8_TYPE: value = static_cast<I8>(*at); break;
    case LASattribute::U16_TYPE: {
      U16 v;
      std::memcpy(&v, at, 2);
      value = v;
      break;
    }
    case LASattribute::I16_TYPE: {
      I16 v;
      std::memcpy(&v, at, 2);
      value = v;
      break;
    }
    case LASattribute::U32_TYPE: {
      U32 v;
      std::memcpy(&v, at, 4);
      value = v;
      break;
    }
    case LASattribute::I32_TYPE: {
      I32 v;
      std::memcpy(&v, at, 4);
      value = v;
      break;
    }
    case LASattribute::F32_TYPE: {
      F32 v;
      std::memcpy(&v, at, 4);
      value = v;
      break;
    }
    case LASattribute::F64_TYPE: {
      F64 v;
      std::memcpy(&v, at, 8);
      value = v;
      break;
    }
    default: continue;
    }
    // This relies on the two real types being numbered after the integer types.
    const bool real = a.get_type() >= LASattribute::F32_TYPE;
    const bool is_signed = a.get_type() == LASattribute::I8_TYPE || a.get_type() == LASattribute::I16_TYPE ||
                           a.get_type() == LASattribute::I32_TYPE;
    // Minimum and maximum lie in a value with one member per kind of number, so the member read
    // has to fit the type.
    auto stored = [&](const LASattributeValue& v) {
      return real ? v.f64 : (is_signed ? static_cast<F64>(v.i64) : static_cast<F64>(v.u64));
    };
    // For the first point both are set without comparing, because there is no earlier value to
    // widen.
    if (first || value < stored(a.min[0])) a.set_min(value);
    if (first || value > stored(a.max[0])) a.set_max(value);
  }
}

bool LASreaderTXT::parse_attribute(const char* token, I32 index)
{
  if (index >= header.attribute_count || attribute_starts[index] < 0) return false;
  F64 value;
  if (!parse_real(token, &value)) return false;
  // The declaration and the header's attribute share one index, because declare_attributes adds
  // them in order to an emptied header.
  const Attribute& declaration = declared[static_cast<size_t>(index)];
  const LASattribute& a = header.attributes[index];
  // The factor applies first and the offset is subtracted: 30 with factor 0.5 and offset 10
  // becomes 5.
  if (declaration.pre_scale != 1.0) value *= declaration.pre_scale;
  if (declaration.pre_offset != 0.0) value -= declaration.pre_offset;
  U8* at = point.extra_bytes + attribute_starts[index];
  // Attributes of two or three values get -1, which leads to the warning below; the false that
  // follows makes parse reject the whole line.
  const I32 type = a.get_dim() == 1 ? a.get_type() : -1;
  if (type == LASattribute::F32_TYPE)
  {
    // Written as a negated comparison so that NaN is refused too, along with values beyond the
    // largest float.
    if (!(std::fabs(value) <= 3.4028234663852886e38)) return false;
    const F32 v = static_cast<F32>(value);
    std::memcpy(at, &v, 4);
    return true;
  }
  if (type == LASattribute::F64_TYPE)
  {
    std::memcpy(at, &value, 8);
    return true;
  }
  struct Range
  {
    const char* name;
    F64 low, high;
    int size;
  };
  // The rows are looked up by type number, so their order has to follow that of the types.
  static const Range ranges[] = {{"U8", 0, 255, 1},           {"I8", -128, 127, 1},
                                 {"U16", 0, 65535, 2},        {"I16", -32768, 32767, 2},
                                 {"U32", 0, 4294967295.0, 4}, {"I32", -2147483648.0, 2147483647.0, 4}};
  if (type < 0 || type > LASattribute::I32_TYPE)
  {
    std::fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", index);
    return false;
  }
  value = a.unscaled(value);
  // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  F64 rounded = value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
  const Range& range = ranges[type];
  // A value out of range is clamped and the line is kept, so 300 for a U8 is stored as 255. The
  // cast below needs a value that fits its type.
  if (rounded < range.low || rounded > range.high)
  {
    if (value_warnings.admit())
    {
      std::fprintf(stderr, "WARNING: attribute %d of type %s is %.0f. clamped to [%.0f %.0f] range.\n", index,
                   range.name, rounded, range.low, range.high);
    }
    rounded = rounded < range.low ? range.low : range.high;
  }
  switch (type)
  {
  case LASattribute::U8_TYPE: {
    U8 v = static_cast<U8>(rounded);
    std::memcpy(at, &v, 1);
    break;
  }
  case LASattribute::I8_TYPE: {
    I8 v = static_cast<I8>(rounded);
    std::memcpy(at, &v, 1);
    break;
  }
  case LASattribute::U16_TYPE: {
    U16 v = static_cast<U16>(rounded);
    std::memcpy(at, &v, 2);
    break;
  }
  case LASattribute::I16_TYPE: {
    I16 v = static_cast<I16>(rounded);
    std::memcpy(at, &v, 2);
    break;
  }
  case LASattribute::U32_TYPE: {
    U32 v = static_cast<U32>(rounded);
    std::memcpy(at, &v, 4);
    break;
  }
  default: {
    I32 v = static_cast<I32>(rounded);
    std::memcpy(at, &v, 4);
    break;
  }
  }
  return true;
}

bool LASreaderTXT::parse(const std::string& line, const std::string& with)
{
  TextColumns columns(line);
  std::string token;
  const bool extended = header.point_data_format >= 6;
  auto warn = [this](const char* format, long long value) {
    if (value_warnings.admit()) std::fprintf(stderr, format, value);
  };
  // Each letter takes one column, and columns past the last letter are ignored. A rejected line
  // may leave some fields changed, but the next good line writes all of the named ones again.
  for (const char letter : with)
  {
    const bool quoted = letter == 'H' || letter == 'I';
    if (!columns.next(token, quoted)) return false;
    F64 real = 0.0;
    I64 integer = 0;
    switch (letter)
    {
    case 'x':
      if (!parse_real(token, &x)) return false;
      break;
    case 'y':
      if (!parse_real(token, &y)) return false;
      break;
    case 'z':
      if (!parse_real(token, &z)) return false;
      break;
    case 't':
      if (!parse_real(token, &point.gps_time)) return false;
      break;
    case 's': break;
    case 'R':
    case 'G':
    case 'B': {
      if (!parse_integer(token, &integer)) return false;
      if (clamp<I64>(integer, 0, 65535))
        warn("WARNING: color channel %lld is out of range of unsigned short\n", integer);
      point.rgb[letter == 'R' ? 0 : (letter == 'G' ? 1 : 2)] = static_cast<U16>(integer);
      break;
    }
    case 'H': {
      U32 hex;
      if (!parse_hex6(token, &hex)) return false;
      // The channels keep their 0 to 255 and are not stretched to 16 bits: FF8000 gives 255, 128
      // and 0.
      point.rgb[0] = static_cast<U16>((hex >> 16) & 255);
      point.rgb[1] = static_cast<U16>((hex >> 8) & 255);
      point.rgb[2] = static_cast<U16>(hex & 255);
      break;
    }
    case 'I': {
      U32 hex;
      if (!parse_hex6(token, &hex)) return false;
      // The six digits are read as one number, brought to 0 to 255 and cut to a whole: 800000
      // gives 127.
      const F64 v = hex / 16777215.0 * 255.0;
      point.intensity = static_cast<U16>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
      break;
    }
    case 'i': {
      if (!parse_real(token, &real)) return false;
      if (translate_intensity != 0.0f) real += translate_intensity;
      if (scale_intensity != 1.0f) real *= scale_intensity;
      // The limit is 65535.5 because 0.5 is added before the cast: 65535.4 still ends as 65535,
      // while 65535.5 would reach 65536 and not fit.
      if (real < 0.0 || real >= 65535.5)
      {
        if (value_warnings.admit())
          std::fprintf(stderr, "WARNING: intensity %g is out of range of unsigned short\n", real);
        real = real < 0.0 ? 0.0 : 65535.0;
      }
      point.intensity = static_cast<U16>(real + 0.5);
      break;
    }
    case 'a': {
      if (!parse_real(token, &real)) return false;
      if (translate_scan_angle != 0.0f) real += translate_scan_angle;
      if (scale_scan_angle != 1.0f) real *= scale_scan_angle;
      // the legacy rank holds whole degrees in a char; the extended scan angle, which is what the
      // point types with extended fields store, holds units of 0.006 degrees in a short
      if (!extended && (real < -128.0 || real > 127.0))
      {
        if (value_warnings.admit()) std::fprintf(stderr, "WARNING: scan angle %g is out of range of char\n", real);
        real = real < -128.0 ? -128.0 : 127.0;
      }
      // Whole units of 0.006 degrees, rounded to the nearest: 30 degrees are 5000 units, -12.5
      // degrees are -2083.
      const F64 units = real / 0.006;
      F64 rounded = units >= 0 ? std::floor(units + 0.5) : std::ceil(units - 0.5);
      if (rounded < -32768.0 || rounded > 32767.0)
      {
        if (value_warnings.admit())
          std::fprintf(stderr, "WARNING: scan angle %g is out of range of the extended scan angle\n", real);
        rounded = rounded < 0.0 ? -32768.0 : 32767.0;
      }
      point.extended_scan_angle = static_cast<I16>(rounded);
      // The older field drops the fraction, so -12.5 becomes -12, and it is clamped here because
      // the extended types allow wider angles.
      point.scan_angle_rank = static_cast<I8>(real < -128.0 ? -128.0 : (real > 127.0 ? 127.0 : real));
      break;
    }
    case 'n':
    case 'r': {
      if (!parse_integer(token, &integer)) return false;
      const I64 high = extended ? 15 : 7;
      if (clamp<I64>(integer, 0, high))
      {
        if (letter == 'n')
          warn(extended ? "WARNING: number of returns of given pulse %lld is out of range of four bits\n"
                        : "WARNING: number of returns of given pulse %lld is out of range of three bits\n",
               integer);
        else
          warn(extended ? "WARNING: return number %lld is out of range of four bits\n"
                        : "WARNING: return number %lld is out of range of three bits\n",
               integer);
      }
      const U8 v = static_cast<U8>(integer);
      if (letter == 'n')
      {
        point.extended_number_of_returns = v;
        // The older fields have three bits. A pulse of 12 returns is kept as 12 in the extended
        // field and as 7 here.
        point.number_of_returns = v > 7 ? 7 : v;
      }
      else
      {
        point.extended_return_number = v;
        point.return_number = v > 7 ? 7 : v;
      }
      break;
    }
    case 'h':
    case 'k':
    case 'g':
    case 'o':
    case 'e':
    case 'd': {
      if (!parse_integer(token, &integer)) return false;
      if (integer != 0 && integer != 1)
      {
        static const char* const names[] = {"withheld flag %lld is out of range of single bit",
                                            "keypoint flag %lld is out of range of single bit",
                                            "synthetic flag %lld is out of range of single bit",
                                            "overlap flag %lld is out of range of single bit",
                                            "edge of flight line flag %lld is out of range of boolean flag",
                                            "direction of scan flag %lld is out of range of boolean flag"};
        static const char* const flag_letters = "hkgoed";
        // The position of the letter picks the message, so the two lists have to keep the same
        // order.
        const size_t which = static_cast<size_t>(std::strchr(flag_letters, letter) - flag_letters);
        if (value_warnings.admit())
        {
          std::fputs("WARNING: ", stderr);
          std::fprintf(stderr, names[which], static_cast<long long>(integer));
          std::fputc('\n', stderr);
        }
      }
      // A number other than 0 sets the flag, also one that was warned about: 5 counts as 1.
      const U8 bit = integer != 0;
      switch (letter)
      {
      case 'h':
        point.withheld_flag = bit;
        // Flags are kept twice, as fields of their own and as bits of the extended flags:
        // synthetic 1, keypoint 2, withheld 4. Both have to change together.
        point.extended_classification_flags = static_cast<U8>((point.extended_classification_flags & ~4) | (bit << 2));
        break;
      case 'k':
        point.keypoint_flag = bit;
        point.extended_classification_flags = static_cast<U8>((point.extended_classification_flags & ~2) | (bit << 1));
        break;
      case 'g':
        point.synthetic_flag = bit;
        point.extended_classification_flags = static_cast<U8>((point.extended_classification_flags & ~1) | bit);
        break;
      case 'o':
        // The overlap flag exists only among the extended flags, as bit 8.
        point.extended_classification_flags = static_cast<U8>((point.extended_classification_flags & ~8) | (bit << 3));
        break;
      case 'e': point.edge_of_flight_line = bit; break;
      default: point.scan_direction_flag = bit; break;
      }
      break;
    }
    case 'l': {
      if (!parse_integer(token, &integer)) return false;
      if (clamp<I64>(integer, 0, 3)) warn("WARNING: scanner channel %lld is out of range of two bits\n", integer);
      point.extended_scanner_channel = static_cast<U8>(integer);
      break;
    }
    case 'E': {
      if (!parse_integer(token, &integer)) return false;
      if (integer < 0 || integer > 3)
        warn("WARNING: terrasolid echo encoding %lld is out of range of 0 to 3\n", integer);
      // The code becomes a return number and a number of returns: 0 is 1 of 1, 1 is 1 of 2, 2 is 2
      // of 3 and 3 is 2 of 2. Codes out of range are kept as 2 of 3.
      U8 r = 2, n = 3;
      if (integer == 0)
        r = 1, n = 1;
      else if (integer == 1)
        r = 1, n = 2;
      else if (integer == 3)
        r = 2, n = 2;
      point.return_number = r;
      point.number_of_returns = n;
      point.extended_return_number = r;
      point.extended_number_of_returns = n;
      break;
    }
    case 'c': {
      if (!parse_integer(token, &integer)) return false;
      if (clamp<I64>(integer, 0, extended ? 255 : 31))
        warn(extended ? "WARNING: classification %lld is out of range of unsigned char\n"
                      : "WARNING: classification %lld is out of range of five bits\n",
             integer);
      point.extended_classification = static_cast<U8>(integer);
      // The older field has five bits, so classes from 32 on become 0 there: 40 is kept as 40 in
      // the extended field alone.
      point.classification = static_cast<U8>(integer < 32 ? integer : 0);
      break;
    }
    case 'u': {
      if (!parse_integer(token, &integer)) return false;
      if (clamp<I64>(integer, 0, 255)) warn("WARNING: user data %lld is out of range of unsigned char\n", integer);
      point.user_data = static_cast<U8>(integer);
      break;
    }
    case 'p': {
      if (!parse_integer(token, &integer)) return false;
      if (clamp<I64>(integer, 0, 65535))
        warn("WARNING: point source ID %lld is out of range of unsigned short\n", integer);
      point.point_source_ID = static_cast<U16>(integer);
      break;
    }
    default:
      if (letter >= '0' && letter <= '9')
      {
        if (!parse_attribute(token.c_str(), letter - '0')) return false;
      }
      else
      {
        std::fprintf(stderr, "ERROR: unknown symbol '%c' in parse string\n", letter);
      }
      break;
    }
  }
  return true;
}

void LASreaderTXT::count_point()
{
  if (header.point_data_format < 6)
  {
    // The older header has five counters; points with return number 0, 6 or 7 are in none of them.
    if (point.return_number >= 1 && point.return_number <= 5)
      header.number_of_points_by_return[point.return_number - 1]++;
  }
  else if (point.extended_return_number >= 1)
  {
    // parse clamps the return number to 15, so the index is at most 14.
    header.extended_number_of_points_by_return[point.extended_return_number - 1]++;
  }
  if (x < header.min_x)
    header.min_x = x;
  else if (x > header.max_x)
    header.max_x = x;
  if (y < header.min_y)
    header.min_y = y;
  else if (y > header.max_y)
    header.max_y = y;
  if (z < header.min_z)
    header.min_z = z;
  else if (z > header.max_z)
    header.max_z = z;
  widen_attributes(false);
}

void LASreaderTXT::end_of_data()
{
  parse_warnings.summary("lines that could not be parsed");
  value_warnings.summary("warnings about values out of range");
  if (lines.has_read_error())
  {
    std::fprintf(stderr, "ERROR: reading '%s' failed after %" PRId64 " points\n",
                 file_name.empty() ? "stdin" : file_name.c_str(), points_read);
    fail();
  }
  // After a first pass its own count is expected, otherwise the number the file announced. 0 means
  // nothing to compare, as for plain text.
  const I64 expected = populated ? point_total : announced;
  if (expected != 0 && expected != points_read)
  {
    std::fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", points_read, expected);
    fail();
  }
  // the first pass found fewer points than the file announced
  if (announced_missed) fail();
  // Without a first pass the number of points and the snapped box are known only now, so the
  // header is complete only after the last point has been read.
  if (!populated)
  {
    point_total = points_read;
    store_counts(points_read);
    populate_bounding_box();
  }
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
  // A coordinate that does not fit ends the reading, and its point is not counted in points_read.
  if (!quantize_point(x, y, z)) return false;
  points_read++;
  if (!populated) count_point();
  return true;
}

bool LASreaderTXT::reopen(const char* file_name)
{
  if (file_name == nullptr)
  {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return false;
  }
  if (file && own_file) std::fclose(file);
  file = nullptr;
  FILE* opened = fopen_compressed(file_name, "r", &piped);
  if (opened == nullptr)
  {
    std::fprintf(stderr, "ERROR: cannot reopen file '%s'\n", file_name);
    return false;
  }
  if (setvbuf(opened, nullptr, _IOFBF, TEXT_BUFFER_SIZE) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", TEXT_BUFFER_SIZE);
  file = opened;
  own_file = true;
  lines.attach(file);
  this->file_name = file_name;
  // The header lines read below set these anew; a count left over from an earlier scan would make
  // next_point_line look for a scan header at the wrong line.
  scan_points = scan_points_left = 0;
  const bool was_populated = populated;
  populated = true;  // the header lines are skipped without storing anything
  const bool read = read_header_lines(false);
  populated = was_populated;
  if (!read) return false;
  if (!next_point_line(letters))
  {
    std::fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", letters.c_str());
    std::fclose(file);
    file = nullptr;
    return false;
  }
  // As in open, the first point is parsed already and waits for the next read.
  line_pending = true;
  points_read = 0;
  failed = false;
  return true;
}

bool LASreaderTXT::seek(const I64 p_index)
{
  if (p_index < 0) return false;
  if (p_index < points_read)
  {
    // Going back means opening the file again, which needs a name and a stream of the reader's
    // own, and a pipe cannot be read twice.
    if (piped || file_name.empty() || !own_file) return false;
    if (!reopen(file_name.c_str())) return false;
  }
  // Text lines have no fixed length, so points are read and dropped up to the wanted one. From
  // point 100 back to 40, the file is reopened and 40 points are read; the next read then gives
  // index 40.
  while (points_read < p_index)
  {
    if (!read_point_default()) return false;
  }
  return true;
}

// The argument has no effect: ownership alone decides whether the stream is closed.
void LASreaderTXT::close(bool)
{
  if (file == nullptr) return;
  // A pipe is drained before it is closed, so that the program writing into it can finish rather
  // than fail on a broken pipe.
  if (piped) drain_pipe(file);
  if (own_file) std::fclose(file);
  file = nullptr;
  own_file = false;
  lines.attach(nullptr);
}
