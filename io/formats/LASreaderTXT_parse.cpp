#include "io/formats/LASreaderTXT.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/formats/parse_string.hpp"
#include "pointlib/error_line.hpp"

// The parse string of the text reader: its check, and the parsing of one line's columns into the
// point by the letters of the parse string.

namespace {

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
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

// the help printed for an unknown letter in the parse string: one line per valid letter
const char* const PARSE_HELP[] = {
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

// an angle in degrees as whole units of 0.006 degrees (the extended scan angle), halves away from 0
F64 scan_angle_units(F64 degrees)
{
  const F64 units = degrees / 0.006;
  return units >= 0 ? std::floor(units + 0.5) : std::ceil(units - 0.5);
}

bool within_short(F64 value) { return value >= -32768.0 && value <= 32767.0; }

}  // namespace

bool LASreaderTXT::check_parse_string(const char* parse_string)
{
  static const ParseLetters letters = {"BEGHIRacdeghiklnoprstuxyz", "was not described.", PARSE_HELP,
                                       sizeof(PARSE_HELP) / sizeof(PARSE_HELP[0])};
  return check_parse_letters(parse_string, letters, header, attribute_starts);
}

bool LASreaderTXT::parse(const std::string& line, const std::string& with)
{
  // a line that does not parse needs nothing, whatever its columns before the one that failed held
  const bool needed_before = needs_extended;
  if (parse_columns(line, with)) return true;
  needs_extended = needed_before;
  return false;
}

bool LASreaderTXT::parse_columns(const std::string& line, const std::string& with)
{
  TextColumns columns(line);
  std::string token;
  const bool extended = extended_fields;
  for (const char letter : with)
  {
    const bool quoted = letter == 'H' || letter == 'I';
    if (!columns.next(token, quoted)) return false;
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
      clamp_value(integer, 0, 65535, "WARNING: color channel %lld is out of range of unsigned short\n");
      point.rgb[letter == 'R' ? 0 : (letter == 'G' ? 1 : 2)] = static_cast<U16>(integer);
      break;
    }
    case 'H': {
      U32 hex;
      if (!parse_hex6(token, &hex)) return false;
      point.rgb[0] = static_cast<U16>((hex >> 16) & 255);
      point.rgb[1] = static_cast<U16>((hex >> 8) & 255);
      point.rgb[2] = static_cast<U16>(hex & 255);
      break;
    }
    case 'I': {
      U32 hex;
      if (!parse_hex6(token, &hex)) return false;
      const F64 v = hex / 16777215.0 * 255.0;
      point.intensity = static_cast<U16>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
      break;
    }
    case 'i':
      if (!parse_intensity(token)) return false;
      break;
    case 'a':
      if (!parse_scan_angle(token, extended)) return false;
      break;
    case 'n':
    case 'r':
      if (!parse_return_count(letter, token, extended)) return false;
      break;
    case 'h':
    case 'k':
    case 'g':
    case 'o':
    case 'e':
    case 'd':
      if (!parse_flag(letter, token)) return false;
      break;
    case 'l': {
      if (!parse_integer(token, &integer)) return false;
      clamp_value(integer, 0, 3, "WARNING: scanner channel %lld is out of range of two bits\n");
      point.extended_scanner_channel = static_cast<U8>(integer);
      break;
    }
    case 'E':
      if (!parse_echo_encoding(token)) return false;
      break;
    case 'c':
      if (!parse_classification(token, extended)) return false;
      break;
    case 'u': {
      if (!parse_integer(token, &integer)) return false;
      clamp_value(integer, 0, 255, "WARNING: user data %lld is out of range of unsigned char\n");
      point.user_data = static_cast<U8>(integer);
      break;
    }
    case 'p': {
      if (!parse_integer(token, &integer)) return false;
      clamp_value(integer, 0, 65535, "WARNING: point source ID %lld is out of range of unsigned short\n");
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
        print_error("ERROR: unknown symbol '%c' in parse string\n", letter);
      }
      break;
    }
  }
  return true;
}

void LASreaderTXT::warn_value(const char* format, long long value)
{
  if (value_warnings.admit()) std::fprintf(stderr, format, value);
}

void LASreaderTXT::clamp_value(I64& value, I64 low, I64 high, const char* format)
{
  if (value >= low && value <= high) return;
  warn_value(format, value);
  value = value < low ? low : high;
}

// the intensity, translated and scaled as asked, rounded into an unsigned short
bool LASreaderTXT::parse_intensity(const std::string& token)
{
  F64 real = 0.0;
  if (!parse_real(token, &real)) return false;
  if (translate_intensity != 0.0f) real += translate_intensity;
  if (scale_intensity != 1.0f) real *= scale_intensity;
  if (real < 0.0 || real >= 65535.5)
  {
    if (value_warnings.admit()) std::fprintf(stderr, "WARNING: intensity %g is out of range of unsigned short\n", real);
    real = real < 0.0 ? 0.0 : 65535.0;
  }
  point.intensity = static_cast<U16>(real + 0.5);
  return true;
}

// the scan angle in degrees, translated and scaled as asked, into the legacy rank and the extended angle
bool LASreaderTXT::parse_scan_angle(const std::string& token, bool extended)
{
  F64 real = 0.0;
  if (!parse_real(token, &real)) return false;
  if (translate_scan_angle != 0.0f) real += translate_scan_angle;
  if (scale_scan_angle != 1.0f) real *= scale_scan_angle;
  // The legacy rank holds whole degrees from -90 to 90 in a char; the extended scan angle, which is
  // what the point types with extended fields store, holds units of 0.006 degrees in a short. Any
  // other angle the extended one holds needs it.
  const bool whole_rank = real == std::trunc(real) && real >= -90.0 && real <= 90.0;
  if (!whole_rank && within_short(scan_angle_units(real))) needs_extended = true;
  if (!extended && (real < -128.0 || real > 127.0))
  {
    if (value_warnings.admit()) std::fprintf(stderr, "WARNING: scan angle %g is out of range of char\n", real);
    real = real < -128.0 ? -128.0 : 127.0;
  }
  else if (!extended && real != std::trunc(real))
  {
    if (value_warnings.admit())
      std::fprintf(stderr, "WARNING: scan angle %g is truncated to %d. the scan angle rank holds whole degrees\n", real,
                   static_cast<int>(real));
  }
  F64 rounded = scan_angle_units(real);
  if (!within_short(rounded))
  {
    if (value_warnings.admit())
      std::fprintf(stderr, "WARNING: scan angle %g is out of range of the extended scan angle\n", real);
    rounded = rounded < 0.0 ? -32768.0 : 32767.0;
  }
  point.extended_scan_angle = static_cast<I16>(rounded);
  point.scan_angle_rank = static_cast<I8>(real < -128.0 ? -128.0 : (real > 127.0 ? 127.0 : real));
  return true;
}

// the number of returns ('n') or the return number ('r'), in three bits or with extended fields four
bool LASreaderTXT::parse_return_count(char letter, const std::string& token, bool extended)
{
  I64 integer = 0;
  if (!parse_integer(token, &integer)) return false;
  const I64 high = extended ? 15 : 7;
  if (integer > 7 && integer <= 15) needs_extended = true;
  if (letter == 'n')
    clamp_value(integer, 0, high,
                extended ? "WARNING: number of returns of given pulse %lld is out of range of four bits\n"
                         : "WARNING: number of returns of given pulse %lld is out of range of three bits\n");
  else
    clamp_value(integer, 0, high,
                extended ? "WARNING: return number %lld is out of range of four bits\n"
                         : "WARNING: return number %lld is out of range of three bits\n");
  const U8 v = static_cast<U8>(integer);
  if (letter == 'n')
  {
    point.extended_number_of_returns = v;
    point.number_of_returns = v > 7 ? 7 : v;
  }
  else
  {
    point.extended_return_number = v;
    point.return_number = v > 7 ? 7 : v;
  }
  return true;
}

// one of the single-bit flags: withheld, keypoint, synthetic, overlap, edge of flight line, scan direction
bool LASreaderTXT::parse_flag(char letter, const std::string& token)
{
  I64 integer = 0;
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
    const size_t which = static_cast<size_t>(std::strchr(flag_letters, letter) - flag_letters);
    if (value_warnings.admit())
    {
      std::fputs("WARNING: ", stderr);
      std::fprintf(stderr, names[which], static_cast<long long>(integer));
      std::fputc('\n', stderr);
    }
  }
  const U8 bit = integer != 0;
  switch (letter)
  {
  case 'h':
    point.withheld_flag = bit;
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
    point.extended_classification_flags = static_cast<U8>((point.extended_classification_flags & ~8) | (bit << 3));
    break;
  case 'e': point.edge_of_flight_line = bit; break;
  default: point.scan_direction_flag = bit; break;
  }
  return true;
}

// the echo encoding 0 to 3 as return number and number of returns
bool LASreaderTXT::parse_echo_encoding(const std::string& token)
{
  I64 integer = 0;
  if (!parse_integer(token, &integer)) return false;
  if (integer < 0 || integer > 3)
    warn_value("WARNING: terrasolid echo encoding %lld is out of range of 0 to 3\n", integer);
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
  return true;
}

// the classification, in five bits or with extended fields a whole byte
bool LASreaderTXT::parse_classification(const std::string& token, bool extended)
{
  I64 integer = 0;
  if (!parse_integer(token, &integer)) return false;
  if (integer > 31 && integer <= 255) needs_extended = true;
  clamp_value(integer, 0, extended ? 255 : 31,
              extended ? "WARNING: classification %lld is out of range of unsigned char\n"
                       : "WARNING: classification %lld is out of range of five bits\n");
  point.extended_classification = static_cast<U8>(integer);
  point.classification = static_cast<U8>(integer < 32 ? integer : 0);
  return true;
}

bool LASreaderTXT::parse_attribute(const char* token, I32 index)
{
  if (index >= header.attribute_count || attribute_starts[index] < 0) return false;
  F64 value;
  if (!parse_real(token, &value)) return false;
  const TextAttribute& declaration = declared[static_cast<size_t>(index)];
  const LASattribute& a = header.attributes[index];
  if (declaration.pre_scale != 1.0) value *= declaration.pre_scale;
  if (declaration.pre_offset != 0.0) value -= declaration.pre_offset;
  U8* at = point.extra_bytes + attribute_starts[index];
  const I32 type = a.get_dim() == 1 ? a.get_type() : -1;
  // the text holds what the text writer prints: the stored number times the scale plus the offset, each
  // under its option bit. Every type stores the number that stands for the value, so that a LAS file
  // written to text and read back keeps its stored numbers.
  value = a.unscaled(value);
  if (type == LASattribute::F32_TYPE)
  {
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
  static const Range ranges[] = {{"U8", 0, 255, 1},           {"I8", -128, 127, 1},
                                 {"U16", 0, 65535, 2},        {"I16", -32768, 32767, 2},
                                 {"U32", 0, 4294967295.0, 4}, {"I32", -2147483648.0, 2147483647.0, 4}};
  if (type < 0 || type > LASattribute::I32_TYPE)
  {
    if (value_warnings.admit()) std::fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", index);
    return false;
  }
  // a scale or offset given through the library's interface can make the value "nan" (0 times an
  // infinite pre-scale): that is no number and refuses the line, as a text that holds none does; a
  // value beyond the type's range (infinities too) is clamped
  if (std::isnan(value)) return false;
  F64 rounded = value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
  const Range& range = ranges[type];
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
