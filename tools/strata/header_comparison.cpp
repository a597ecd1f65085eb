/*
 * Compares two LAS headers, an original and a modified one, prints each difference it finds to
 * stderr, and works out which layer modification bits describe the changes. Most fixed header
 * fields are rows in tables that say where the value lies, how it prints and which bit records it,
 * so one compare-and-print path serves them all. A single object holds both headers and gathers
 * counts, flags and the bit mask while it goes through fields, user data, VLRs and EVLRs in turn.
 * Bits are first set for every differing field and afterwards cleared where a layer could not
 * carry the change, so the clearing steps must stay behind the comparisons. A different file
 * signature ends the comparison before any field is counted.
 */
#include "tools/strata/header_comparison.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "layers/Stratum.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_header_fields.hpp"
#include "pointlib/printable_bytes.hpp"
#include "tools/strata/strata_options.hpp"

namespace {

// the modification bit that collects the fields no layer records (the project GUID, the start of
// the waveform data); it selects nothing
const U32 NOT_RECORDED = 0x4;

// text fields compare as text of at most their width: a zero byte ends the text
bool same_text(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

// Compares the descriptors as raw bytes, in order, so the same attributes listed in another order
// count as different.
bool same_attributes(const LASheader& a, const LASheader& b)
{
  // Equal counts make each index below valid in both arrays; with a count of zero neither array is
  // touched.
  if (a.attribute_count != b.attribute_count) return false;
  for (I32 i = 0; i < a.attribute_count; i++)
  {
    if (std::memcmp(&a.attributes[i], &b.attributes[i], sizeof(LASattribute)) != 0) return false;
  }
  return true;
}

// whether any field from the file signature through the extended counts, a scale factor, an offset
// or the extra-bytes attributes differ; a header with attributes always counts as different
bool headers_differ(const LASheader& a, const LASheader& b)
{
  // Attributes are compared only in compare_fields(), so a header that has them must take that
  // path even when all the fixed fields are equal. If nothing turns out to differ there, no
  // difference is counted.
  return a.attribute_count || b.attribute_count || !las_header_fields::equal(a, b);
}

// a point format change that a layer records: legacy points without colour that gain colour
bool recordable_format_change(U8 original, U8 modified) { return original <= 1 && (modified == 2 || modified == 3); }

// One field compared: how it is shown when the two headers differ in it, and the modification bit
// of the layer that records it.
struct FieldCheck
{
  enum Shown
  {
    NUMBER,          // one integer as %d
    LONG_NUMBER,     // one 64-bit count as %llu
    TEXT,            // text of at most `width` bytes
    PAIR,            // two integers as %d.%d (the version, the creation day and year)
    COUNTS,          // the five legacy counts by return
    EXTENDED_COUNTS  // the fifteen extended counts by return
  };
  // Selects both the printing in show_difference() and the way field_differs() compares.
  Shown shown;
  // The printf format for both headers' values; its conversions must match `shown`. For
  // EXTENDED_COUNTS it is only the leading text, and the counts are appended to it.
  const char* format;
  // Is OR-ed into the change mask when the field differs, and may be taken out again later.
  U32 bit;
  // where the value (or the first of a pair) lies, its bytes, and where the second of a pair lies
  const void* (*locate)(const LASheader& header);
  // For an array member this is the size of the whole array, so one memcmp covers all its counts.
  // For a pair it is the size of each of the two values.
  U32 size;
  // Null in all rows but PAIR ones, so test `shown` before calling it.
  const void* (*locate_second)(const LASheader& header);
};

// Turns a member pointer into a plain function, one per member, so that fields of different types
// can share one table with a single function pointer type.
template <auto member>
const void* member_of(const LASheader& header)
{
  return &(header.*member);
}

// Builds a row for one member. The size comes from the member's declared type, so it follows the
// header struct if a field's type changes.
template <auto member>
FieldCheck check(FieldCheck::Shown shown, const char* format, U32 bit)
{
  return {shown, format, bit, &member_of<member>, sizeof(std::declval<const LASheader&>().*member), nullptr};
}

// Builds a row for two members reported on one line under one bit. Only the first member's size is
// kept, so both must have the same size.
template <auto first, auto second>
FieldCheck check_pair(const char* format, U32 bit)
{
  return {FieldCheck::PAIR,  format, bit, &member_of<first>, sizeof(std::declval<const LASheader&>().*first),
          &member_of<second>};
}

// an unsigned integer of 1, 2, 4 or 8 bytes
U64 unsigned_at(const void* value, U32 size)
{
  // Starting from zero leaves the bytes that a shorter value does not fill at zero. The copy goes
  // to the lowest addresses, which are the low-order bytes on a little-endian machine: a 2-byte
  // 0x0102 then reads as 258.
  U64 result = 0;
  std::memcpy(&result, value, size);
  return result;
}

// the integer fields print as 32-bit signed numbers, as they always have
I32 shown_number(const void* value, U32 size) { return static_cast<I32>(unsigned_at(value, size)); }

// the fields from the file source ID through the legacy counts by return, in the order they are
// reported: those before the project GUID, the GUID, which no layer records, and those after it
const FieldCheck FIRST_FIELDS[] = {
    check<&LASheader::file_source_ID>(FieldCheck::NUMBER, "  different file_source_ID: %d %d\n",
                                      stratum_modification::FILE_SOURCE_ID),
    check<&LASheader::global_encoding>(FieldCheck::NUMBER, "  different reserved (global_encoding): %d %d\n",
                                       stratum_modification::GLOBAL_ENCODING),
};

// Kept apart from the other tables so that compare_fields() can give one warning for the whole
// GUID, however many of its parts differ.
const FieldCheck GUID_FIELDS[] = {
    check<&LASheader::project_ID_GUID_data_1>(FieldCheck::NUMBER, "  different project_ID_GUID_data_1: %d %d\n",
                                              NOT_RECORDED),
    check<&LASheader::project_ID_GUID_data_2>(FieldCheck::NUMBER, "  different project_ID_GUID_data_2: %d %d\n",
                                              NOT_RECORDED),
    check<&LASheader::project_ID_GUID_data_3>(FieldCheck::NUMBER, "  different project_ID_GUID_data_3: %d %d\n",
                                              NOT_RECORDED),
    check<&LASheader::project_ID_GUID_data_4>(FieldCheck::TEXT, "  different project_ID_GUID_data_4: '%.8s' '%.8s'\n",
                                              NOT_RECORDED),
};

// Each row becomes one reported difference, so a version or creation date that differs in both
// halves still counts once.
const FieldCheck INTEGER_FIELDS[] = {
    check_pair<&LASheader::version_major, &LASheader::version_minor>("  different version: %d.%d %d.%d\n",
                                                                     stratum_modification::VERSION),
    check<&LASheader::system_identifier>(FieldCheck::TEXT, "  different system_identifier: '%.32s' '%.32s'\n",
                                         stratum_modification::SYSTEM_IDENTIFIER),
    check<&LASheader::generating_software>(FieldCheck::TEXT, "  different generating_software: '%.32s' '%.32s'\n",
                                           stratum_modification::GENERATING_SOFTWARE),
    check_pair<&LASheader::file_creation_day, &LASheader::file_creation_year>(
        "  different file_creation day.year: %d.%d %d.%d\n", stratum_modification::FILE_CREATION_DATE),
    check<&LASheader::header_size>(FieldCheck::NUMBER, "  different header_size: %d %d\n",
                                   stratum_modification::HEADER_SIZE),
    check<&LASheader::offset_to_point_data>(FieldCheck::NUMBER, "  different offset_to_point_data: %d %d\n",
                                            stratum_modification::OFFSET_TO_POINT_DATA),
    check<&LASheader::number_of_variable_length_records>(FieldCheck::NUMBER,
                                                         "  different number_of_variable_length_records: %d %d\n",
                                                         stratum_modification::NUMBER_OF_VLRS),
    check<&LASheader::point_data_format>(FieldCheck::NUMBER, "  different point_data_format: %d %d\n",
                                         stratum_modification::POINT_DATA_FORMAT),
    check<&LASheader::point_data_record_length>(FieldCheck::NUMBER, "  different point_data_record_length: %d %d\n",
                                                stratum_modification::POINT_DATA_RECORD_LENGTH),
    check<&LASheader::number_of_point_records>(FieldCheck::NUMBER, "  different number_of_point_records: %d %d\n",
                                               stratum_modification::NUMBER_OF_POINT_RECORDS),
    check<&LASheader::number_of_points_by_return>(FieldCheck::COUNTS,
                                                  "  different number_of_points_by_return: "
                                                  "(%d,%d,%d,%d,%d) (%d,%d,%d,%d,%d)\n",
                                                  stratum_modification::NUMBER_OF_POINTS_BY_RETURN),
};

// the fields after the coordinates' scale factors, offsets and bounds
const FieldCheck LATER_FIELDS[] = {
    check<&LASheader::start_of_waveform_data_packet_record>(
        FieldCheck::NUMBER, "  different start_of_waveform_data_packet_record: %d %d\n", NOT_RECORDED),
    check<&LASheader::extended_number_of_point_records>(FieldCheck::LONG_NUMBER,
                                                        "  different extended_number_of_point_records: %llu %llu\n",
                                                        stratum_modification::EXTENDED_NUMBER_OF_POINT_RECORDS),
    check<&LASheader::extended_number_of_points_by_return>(
        FieldCheck::EXTENDED_COUNTS,
        "  different extended_number_of_points_by_return: ", stratum_modification::EXTENDED_NUMBER_OF_POINTS_BY_RETURN),
};

// Prints the two values of a field that differs in the way its row shows it.
void show_difference(const FieldCheck& field, const LASheader& a, const LASheader& b)
{
  // For a pair these point to the first values; the second ones are fetched in the PAIR case.
  const void* x = field.locate(a);
  const void* y = field.locate(b);
  switch (field.shown)
  {
  case FieldCheck::NUMBER:
    // The cast to a signed 32-bit number suits %d; a 4-byte 4294967295 is therefore printed as -1.
    fprintf(stderr, field.format, shown_number(x, field.size), shown_number(y, field.size));
    break;
  case FieldCheck::LONG_NUMBER:
    // The cast gives printf exactly the type that %llu expects, whatever type U64 is defined as.
    fprintf(stderr, field.format, static_cast<unsigned long long>(unsigned_at(x, field.size)),
            static_cast<unsigned long long>(unsigned_at(y, field.size)));
    break;
  // The text may fill its whole width without a closing zero byte, so the precision in the format,
  // such as %.32s, is what stops printf from reading on.
  case FieldCheck::TEXT: fprintf(stderr, field.format, static_cast<const char*>(x), static_cast<const char*>(y)); break;
  case FieldCheck::PAIR:
    fprintf(stderr, field.format, shown_number(x, field.size), shown_number(field.locate_second(a), field.size),
            shown_number(y, field.size), shown_number(field.locate_second(b), field.size));
    break;
  case FieldCheck::COUNTS: {
    const U32* r = static_cast<const U32*>(x);
    const U32* s = static_cast<const U32*>(y);
    fprintf(stderr, field.format, static_cast<I32>(r[0]), static_cast<I32>(r[1]), static_cast<I32>(r[2]),
            static_cast<I32>(r[3]), static_cast<I32>(r[4]), static_cast<I32>(s[0]), static_cast<I32>(s[1]),
            static_cast<I32>(s[2]), static_cast<I32>(s[3]), static_cast<I32>(s[4]));
    break;
  }
  case FieldCheck::EXTENDED_COUNTS: {
    std::string text = field.format;
    // Builds the line piece by piece instead of using a format with thirty conversions. Two
    // headers with 5 and 7 first returns and nothing else give "(5,0,...) (7,0,...)".
    for (const void* counts : {x, y})
    {
      text += counts == x ? "(" : " (";
      for (int i = 0; i < 15; i++)
      {
        text += (i ? "," : "") + std::to_string(static_cast<const U64*>(counts)[i]);
      }
      text += ")";
    }
    fprintf(stderr, "%s\n", text.c_str());
    break;
  }
  }
}

// whether a field differs: texts compare up to their first zero byte, the rest byte for byte
bool field_differs(const FieldCheck& field, const LASheader& a, const LASheader& b)
{
  if (field.shown == FieldCheck::TEXT)
  {
    // Bytes behind the zero that ends a text are ignored, so leftovers in the unused part of a
    // field do not count as a change.
    return !same_text(static_cast<const char*>(field.locate(a)), static_cast<const char*>(field.locate(b)), field.size);
  }
  // Tests the second half of a pair; the first half falls through to the general comparison below,
  // so a change in either one is enough.
  if (field.shown == FieldCheck::PAIR && std::memcmp(field.locate_second(a), field.locate_second(b), field.size))
    return true;
  return std::memcmp(field.locate(a), field.locate(b), field.size) != 0;
}

// Holds the state of one comparison. It keeps references, so both headers must outlive it, and the
// result is never reset, so each object is good for a single run().
class Comparison
{
public:
  Comparison(const LASheader& original, const LASheader& modified) : a(original), b(modified) {}

  HeaderComparison run();

private:
  const LASheader& a;
  const LASheader& b;
  HeaderComparison result;

  // Counts a difference that has a modification bit. Differences in records and user data have no
  // bit and raise the count directly.
  void differ(U32 bit)
  {
    result.differences++;
    result.header_change_mask |= bit;
  }
  // reports a field of the table that differs; false when it does not
  bool compare_checked(const FieldCheck& field);
  void compare_fields();
  void compare_reals(F64 original, F64 modified, const char* format, U32 bit, bool scales);
  void compare_user_data();
  void compare_vlrs();
  void compare_evlrs();
  void warn_unrecorded(const char* what);
};

// Counts a kind of change that a layer cannot carry. This is separate from the number of
// differences, so a caller of this must count the difference itself where it should be counted.
void Comparison::warn_unrecorded(const char* what)
{
  result.unrecorded++;
  fprintf(stderr, "WARNING: layers cannot record the different %s\n", what);
}

// Compares one floating-point field. `scales` is true for scale factors and offsets, which decide
// how stored integer coordinates turn into real ones, and false for the bounds.
void Comparison::compare_reals(F64 original, F64 modified, const char* format, U32 bit, bool scales)
{
  // The test is exact, without a tolerance: the smallest change counts, 0.0 equals -0.0, and a NaN
  // differs even from another NaN.
  if (original == modified) return;
  // Both values arrive as one string, which is why the formats have a single %s.
  fprintf(stderr, format, format_two_doubles(original, modified).c_str());
  differ(bit);
  if (scales) result.scaled = true;
}

// Prints before counting and tells the caller whether the field differed; only the GUID loop uses
// that answer.
bool Comparison::compare_checked(const FieldCheck& field)
{
  if (!field_differs(field, a, b)) return false;
  show_difference(field, a, b);
  differ(field.bit);
  return true;
}

void Comparison::compare_fields()
{
  for (const FieldCheck& field : FIRST_FIELDS) compare_checked(field);
  bool guid_differs = false;
  // The call must stand left of the ||. The other way round, the first differing part would
  // short-circuit the rest, and they would be neither printed nor counted. Two differing parts
  // give two differences but one warning.
  for (const FieldCheck& field : GUID_FIELDS) guid_differs = compare_checked(field) || guid_differs;
  if (guid_differs) warn_unrecorded("project_ID_GUID");
  for (const FieldCheck& field : INTEGER_FIELDS) compare_checked(field);
  // Is needed further down to tell a format change from a mere change of record length.
  result.formats_differ = a.point_data_format != b.point_data_format;
  const char* scale_formats[3] = {"  WARNING: different x_scale_factor: %s\n",
                                  "  WARNING: different y_scale_factor: %s\n",
                                  "  WARNING: different z_scale_factor: %s\n"};
  const F64 scales[2][3] = {{a.x_scale_factor, a.y_scale_factor, a.z_scale_factor},
                            {b.x_scale_factor, b.y_scale_factor, b.z_scale_factor}};
  for (int i = 0; i < 3; i++)
  {
    // The shift relies on the x, y and z bits being neighbours in that order: i = 0 gives the x
    // bit, i = 2 the one two places higher.
    compare_reals(scales[0][i], scales[1][i], scale_formats[i], stratum_modification::X_SCALE_FACTOR << i, true);
  }
  const char* offset_formats[3] = {"  WARNING: different x_offset: %s\n", "  WARNING: different y_offset: %s\n",
                                   "  WARNING: different z_offset: %s\n"};
  const F64 offsets[2][3] = {{a.x_offset, a.y_offset, a.z_offset}, {b.x_offset, b.y_offset, b.z_offset}};
  for (int i = 0; i < 3; i++)
  {
    // The offsets use the same neighbouring-bit scheme, and they too set the `scaled` flag.
    compare_reals(offsets[0][i], offsets[1][i], offset_formats[i], stratum_modification::X_OFFSET << i, true);
  }
  // The maximum and minimum of an axis share one bit, so if both change that makes two differences
  // but sets a single bit.
  compare_reals(a.max_x, b.max_x, "  different max_x: %s\n", stratum_modification::BOUNDS_X, false);
  compare_reals(a.min_x, b.min_x, "  different min_x: %s\n", stratum_modification::BOUNDS_X, false);
  compare_reals(a.max_y, b.max_y, "  different max_y: %s\n", stratum_modification::BOUNDS_Y, false);
  compare_reals(a.min_y, b.min_y, "  different min_y: %s\n", stratum_modification::BOUNDS_Y, false);
  compare_reals(a.max_z, b.max_z, "  different max_z: %s\n", stratum_modification::BOUNDS_Z, false);
  compare_reals(a.min_z, b.min_z, "  different min_z: %s\n", stratum_modification::BOUNDS_Z, false);
  for (const FieldCheck& field : LATER_FIELDS) compare_checked(field);
  // Has to follow the table loops, because it takes back bits they have set. A change from format
  // 1 to 3 keeps its bits; one from 3 to 1, or from 1 to 6, is warned about and loses both the
  // format and the record length bit. The differences already counted remain.
  if (result.formats_differ && !recordable_format_change(a.point_data_format, b.point_data_format))
  {
    warn_unrecorded("point_data_format");
    result.header_change_mask &=
        ~(stratum_modification::POINT_DATA_FORMAT | stratum_modification::POINT_DATA_RECORD_LENGTH);
  }
  else if (!result.formats_differ && a.point_data_record_length != b.point_data_record_length)
  {
    // With the format unchanged, a new record length is not something a layer can record, so only
    // the length bit goes.
    warn_unrecorded("point_data_record_length");
    result.header_change_mask &= ~stratum_modification::POINT_DATA_RECORD_LENGTH;
  }
  if (!same_attributes(a, b)) warn_unrecorded("extra bytes attributes");
}

// Compares the user bytes inside the header. Since no layer holds them, a difference sets
// `records_differ` instead of a bit.
void Comparison::compare_user_data()
{
  if (a.user_data_in_header_size != b.user_data_in_header_size)
  {
    result.differences++;
    result.records_differ = true;
    fprintf(stderr, "skipping check of user-defined data in header due to length difference (%d != %d)\n",
            static_cast<I32>(a.user_data_in_header_size), static_cast<I32>(b.user_data_in_header_size));
  }
  else
  {
    for (U32 i = 0; i < a.user_data_in_header_size; i++)
    {
      if (a.user_data_in_header[i] != b.user_data_in_header[i])
      {
        result.differences++;
        result.records_differ = true;
        fprintf(stderr, "user-defined data in header is different at byte %d of %d\n", static_cast<I32>(i),
                static_cast<I32>(a.user_data_in_header_size));
        // Stops at the first differing byte, so the whole block adds at most one difference.
        break;
      }
    }
  }
}

// Pairs the records by position, so the same records in another order are reported as different.
void Comparison::compare_vlrs()
{
  if (a.number_of_variable_length_records != b.number_of_variable_length_records)
  {
    // The differing number has its own row in INTEGER_FIELDS, so it is not counted again here. The
    // flag makes run() clear that row's bit.
    result.records_differ = true;
    fprintf(stderr, "skipping check of variable length records due to different number (%d != %d)\n",
            static_cast<I32>(a.number_of_variable_length_records),
            static_cast<I32>(b.number_of_variable_length_records));
    // Without equal numbers the index would run past the end of the shorter list.
    return;
  }
  for (U32 i = 0; i < a.number_of_variable_length_records; i++)
  {
    const LASvlr& r = a.vlrs[i];
    const LASvlr& s = b.vlrs[i];
    const I32 index = static_cast<I32>(i);
    // the record fields print their line; each difference counts, since no layer carries it
    bool fields_differ = false;
    if (r.reserved != s.reserved)
    {
      fprintf(stderr, "variable length record %d reserved field is different: %d %d\n", index, r.reserved, s.reserved);
      fields_differ = true;
    }
    // All 16 bytes count here, including those after a zero byte, unlike the text fields of the
    // header. Two records can thus differ although the printed texts look the same.
    if (std::memcmp(r.user_id, s.user_id, 16))
    {
      fprintf(stderr, "variable length record %d user_id field is different: '%.16s' '%.16s'\n", index, r.user_id,
              s.user_id);
      fields_differ = true;
    }
    if (r.record_id != s.record_id)
    {
      fprintf(stderr, "variable length record %d record_id field is different: %d %d\n", index, r.record_id,
              s.record_id);
      fields_differ = true;
    }
    if (r.record_length_after_header != s.record_length_after_header)
    {
      fprintf(stderr, "variable length record %d record_length_after_header field is different: %d %d\n", index,
              r.record_length_after_header, s.record_length_after_header);
      fields_differ = true;
    }
    if (std::memcmp(r.description, s.description, 32))
    {
      fprintf(stderr, "variable length record %d description field is different: '%.32s' '%.32s'\n", index,
              r.description, s.description);
      fields_differ = true;
    }
    if (fields_differ)
    {
      // Adds one per record, however many of its fields differ. A record whose id changed and
      // whose length went from 10 to 6, with the first 6 bytes equal, adds one here and one more
      // below at byte 6.
      result.differences++;
      result.records_differ = true;
    }
    // the data compare over the original's length; a shorter modified record differs where it ends
    for (U32 k = 0; k < r.record_length_after_header; k++)
    {
      const bool beyond = k >= s.record_length_after_header;
      // `beyond` is tested first so that the modified record's data is never read past its end.
      // When the modified record is the longer one, its extra bytes are not looked at, but the
      // length field above has already differed.
      if (beyond || r.data[k] != s.data[k])
      {
        result.differences++;
        result.records_differ = true;
        // A byte missing from the modified record is shown as 0.
        fprintf(stderr, "variable length record %d data field is different at byte %d: %d %d\n", index,
                static_cast<I32>(k), r.data[k], beyond ? 0 : s.data[k]);
        break;
      }
    }
  }
}

// Treats the EVLRs as a whole: no line for a single record, and one difference in total, however
// many of them differ.
void Comparison::compare_evlrs()
{
  // EVLRs announced but not read cannot be told equal to any
  bool differ_evlrs = a.number_of_extended_variable_length_records != b.number_of_extended_variable_length_records ||
                      a.evlrs_unread() || b.evlrs_unread();
  // Runs only when both headers announce the same number and neither has unread records, so the
  // index taken from the original also fits the modified list. It ends at the first record that
  // differs.
  for (U32 i = 0; !differ_evlrs && i < a.evlrs_held(); i++)
  {
    const LASevlr& r = a.evlrs[i];
    const LASevlr& s = b.evlrs[i];
    // The order matters: the data is compared only once the lengths are known to be equal, so one
    // length serves both blocks. An empty record skips that memcmp and its data pointers are not
    // used.
    differ_evlrs = r.record_id != s.record_id || r.record_length_after_header != s.record_length_after_header ||
                   std::memcmp(r.user_id, s.user_id, 16) || std::memcmp(r.description, s.description, 32) ||
                   (r.record_length_after_header && std::memcmp(r.data, s.data, r.record_length_after_header));
  }
  if (differ_evlrs)
  {
    result.differences++;
    result.records_differ = true;
    // Setting `records_differ` also brings the general warning in run(), so differing EVLRs raise
    // `unrecorded` by two in all.
    warn_unrecorded("extended variable length records");
  }
}

// Runs the steps in order and then settles the mask. Records and user data are compared even when
// the fixed fields are equal, since their contents may differ on their own.
HeaderComparison Comparison::run()
{
  if (headers_differ(a, b))
  {
    fprintf(stderr, "headers are different\n");
    if (!same_text(a.file_signature, b.file_signature, 4))
    {
      // The signature is four bytes with no room for a closing zero, so its length is passed
      // along.
      fprintf(stderr, "  different file_signature: '%s' '%s'\n", printable_bytes(a.file_signature, 4).c_str(),
              printable_bytes(b.file_signature, 4).c_str());
      print_error("ERROR: fatal difference. skipping ...\n");
      // Leaves at once, so the caller should test `fatal` first: the difference count and mask say
      // nothing about the remaining fields.
      result.fatal = true;
      return result;
    }
    compare_fields();
  }
  compare_user_data();
  compare_vlrs();
  // Different sizes are counted without a message of their own; the general warning further down
  // covers them.
  if (a.user_data_after_header_size != b.user_data_after_header_size)
  {
    result.differences++;
    result.records_differ = true;
  }
  else
  {
    for (U32 i = 0; i < a.user_data_after_header_size; i++)
    {
      if (a.user_data_after_header[i] != b.user_data_after_header[i])
      {
        result.differences++;
        result.records_differ = true;
        fprintf(stderr, "user-defined data after header is different at byte %d of %d\n", static_cast<I32>(i),
                static_cast<I32>(a.user_data_after_header_size));
        // As with the data inside the header, only the first differing byte is reported and
        // counted.
        break;
      }
    }
  }
  compare_evlrs();
  // no layer records the fields collected under this bit
  result.header_change_mask &= ~NOT_RECORDED;
  // the records cannot be carried by a layer, and neither can the counts and offsets that follow them
  if (result.records_differ)
  {
    warn_unrecorded("variable length records or user-defined data");
    // An added VLR changes the record count and usually the offset to the points, so
    // compare_fields() has set both bits. They are dropped here, as a layer with the new numbers
    // but without the record would describe a header that does not match its contents.
    result.header_change_mask &= ~(stratum_modification::NUMBER_OF_VLRS | stratum_modification::OFFSET_TO_POINT_DATA);
  }
  // Includes differences whose bits were cleared, so this can be above zero while the mask is
  // empty.
  if (result.differences)
  {
    fprintf(stderr, "headers have %d differences.\n", static_cast<I32>(result.differences));
  }
  else
  {
    fprintf(stderr, "headers are identical.\n");
  }
  return result;
}

}  // namespace

// Makes a new Comparison for each call, so no counts or bits carry over from an earlier pair of
// headers.
HeaderComparison compare_headers(const LASheader& original, const LASheader& modified)
{
  Comparison comparison(original, modified);
  return comparison.run();
}
