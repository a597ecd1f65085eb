#include "tools/strata/header_comparison.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "layers/Stratum.hpp"
#include "pointlib/LASheader.hpp"
#include "tools/strata/strata_options.hpp"

namespace {

// the modification bit that collects the fields no layer records (the project GUID, the start of
// the waveform data); it selects nothing
const U32 NOT_RECORDED = 0x4;

// text fields compare as text of at most their width: a zero byte ends the text
bool same_text(const char* a, const char* b, size_t width) { return std::strncmp(a, b, width) == 0; }

bool same_attributes(const LASheader& a, const LASheader& b)
{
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
  if (a.attribute_count || b.attribute_count) return true;
  if (a.x_scale_factor != b.x_scale_factor || a.y_scale_factor != b.y_scale_factor ||
      a.z_scale_factor != b.z_scale_factor || a.x_offset != b.x_offset || a.y_offset != b.y_offset ||
      a.z_offset != b.z_offset)
  {
    return true;
  }
  if (std::memcmp(a.file_signature, b.file_signature, 4) || a.file_source_ID != b.file_source_ID ||
      a.global_encoding != b.global_encoding || a.project_ID_GUID_data_1 != b.project_ID_GUID_data_1 ||
      a.project_ID_GUID_data_2 != b.project_ID_GUID_data_2 || a.project_ID_GUID_data_3 != b.project_ID_GUID_data_3 ||
      std::memcmp(a.project_ID_GUID_data_4, b.project_ID_GUID_data_4, 8) || a.version_major != b.version_major ||
      a.version_minor != b.version_minor || std::memcmp(a.system_identifier, b.system_identifier, 32) ||
      std::memcmp(a.generating_software, b.generating_software, 32) || a.file_creation_day != b.file_creation_day ||
      a.file_creation_year != b.file_creation_year || a.header_size != b.header_size ||
      a.offset_to_point_data != b.offset_to_point_data ||
      a.number_of_variable_length_records != b.number_of_variable_length_records ||
      a.point_data_format != b.point_data_format || a.point_data_record_length != b.point_data_record_length ||
      a.number_of_point_records != b.number_of_point_records ||
      std::memcmp(a.number_of_points_by_return, b.number_of_points_by_return, sizeof(a.number_of_points_by_return)) ||
      a.max_x != b.max_x || a.min_x != b.min_x || a.max_y != b.max_y || a.min_y != b.min_y || a.max_z != b.max_z ||
      a.min_z != b.min_z || a.start_of_waveform_data_packet_record != b.start_of_waveform_data_packet_record ||
      a.start_of_first_extended_variable_length_record != b.start_of_first_extended_variable_length_record ||
      a.number_of_extended_variable_length_records != b.number_of_extended_variable_length_records ||
      a.extended_number_of_point_records != b.extended_number_of_point_records ||
      std::memcmp(a.extended_number_of_points_by_return, b.extended_number_of_points_by_return,
                  sizeof(a.extended_number_of_points_by_return)))
  {
    return true;
  }
  return false;
}

// a point format change that a layer records: legacy points without colour that gain colour
bool recordable_format_change(U8 original, U8 modified) { return original <= 1 && (modified == 2 || modified == 3); }

class Comparison
{
public:
  Comparison(const LASheader& original, const LASheader& modified) : a(original), b(modified) {}

  HeaderComparison run();

private:
  const LASheader& a;
  const LASheader& b;
  HeaderComparison result;

  void differ(U32 bit)
  {
    result.differences++;
    result.header_change_mask |= bit;
  }
  void compare_fields();
  void compare_reals(F64 original, F64 modified, const char* format, U32 bit, bool scales);
  void compare_user_data();
  void compare_vlrs();
  void compare_evlrs();
  void warn_unrecorded(const char* what) const;
};

void Comparison::warn_unrecorded(const char* what) const
{
  fprintf(stderr, "WARNING: layers cannot record the different %s\n", what);
}

void Comparison::compare_reals(F64 original, F64 modified, const char* format, U32 bit, bool scales)
{
  if (original == modified) return;
  fprintf(stderr, format, format_two_doubles(original, modified).c_str());
  differ(bit);
  if (scales) result.scaled = true;
}

void Comparison::compare_fields()
{
  if (a.file_source_ID != b.file_source_ID)
  {
    fprintf(stderr, "  different file_source_ID: %d %d\n", a.file_source_ID, b.file_source_ID);
    differ(stratum_modification::FILE_SOURCE_ID);
  }
  if (a.global_encoding != b.global_encoding)
  {
    fprintf(stderr, "  different reserved (global_encoding): %d %d\n", a.global_encoding, b.global_encoding);
    differ(stratum_modification::GLOBAL_ENCODING);
  }
  bool guid_differs = false;
  if (a.project_ID_GUID_data_1 != b.project_ID_GUID_data_1)
  {
    fprintf(stderr, "  different project_ID_GUID_data_1: %d %d\n", static_cast<I32>(a.project_ID_GUID_data_1),
            static_cast<I32>(b.project_ID_GUID_data_1));
    differ(NOT_RECORDED);
    guid_differs = true;
  }
  if (a.project_ID_GUID_data_2 != b.project_ID_GUID_data_2)
  {
    fprintf(stderr, "  different project_ID_GUID_data_2: %d %d\n", a.project_ID_GUID_data_2, b.project_ID_GUID_data_2);
    differ(NOT_RECORDED);
    guid_differs = true;
  }
  if (a.project_ID_GUID_data_3 != b.project_ID_GUID_data_3)
  {
    fprintf(stderr, "  different project_ID_GUID_data_3: %d %d\n", a.project_ID_GUID_data_3, b.project_ID_GUID_data_3);
    differ(NOT_RECORDED);
    guid_differs = true;
  }
  if (!same_text(reinterpret_cast<const char*>(a.project_ID_GUID_data_4),
                 reinterpret_cast<const char*>(b.project_ID_GUID_data_4), 8))
  {
    fprintf(stderr, "  different project_ID_GUID_data_4: '%.8s' '%.8s'\n",
            reinterpret_cast<const char*>(a.project_ID_GUID_data_4),
            reinterpret_cast<const char*>(b.project_ID_GUID_data_4));
    differ(NOT_RECORDED);
    guid_differs = true;
  }
  if (guid_differs) warn_unrecorded("project_ID_GUID");
  if (a.version_major != b.version_major || a.version_minor != b.version_minor)
  {
    fprintf(stderr, "  different version: %d.%d %d.%d\n", a.version_major, a.version_minor, b.version_major,
            b.version_minor);
    differ(stratum_modification::VERSION);
  }
  if (!same_text(a.system_identifier, b.system_identifier, 32))
  {
    fprintf(stderr, "  different system_identifier: '%.32s' '%.32s'\n", a.system_identifier, b.system_identifier);
    differ(stratum_modification::SYSTEM_IDENTIFIER);
  }
  if (!same_text(a.generating_software, b.generating_software, 32))
  {
    fprintf(stderr, "  different generating_software: '%.32s' '%.32s'\n", a.generating_software, b.generating_software);
    differ(stratum_modification::GENERATING_SOFTWARE);
  }
  if (a.file_creation_day != b.file_creation_day || a.file_creation_year != b.file_creation_year)
  {
    fprintf(stderr, "  different file_creation day.year: %d.%d %d.%d\n", a.file_creation_day, a.file_creation_year,
            b.file_creation_day, b.file_creation_year);
    differ(stratum_modification::FILE_CREATION_DATE);
  }
  if (a.header_size != b.header_size)
  {
    fprintf(stderr, "  different header_size: %d %d\n", a.header_size, b.header_size);
    differ(stratum_modification::HEADER_SIZE);
  }
  if (a.offset_to_point_data != b.offset_to_point_data)
  {
    fprintf(stderr, "  different offset_to_point_data: %d %d\n", static_cast<I32>(a.offset_to_point_data),
            static_cast<I32>(b.offset_to_point_data));
    differ(stratum_modification::OFFSET_TO_POINT_DATA);
  }
  if (a.number_of_variable_length_records != b.number_of_variable_length_records)
  {
    fprintf(stderr, "  different number_of_variable_length_records: %d %d\n",
            static_cast<I32>(a.number_of_variable_length_records),
            static_cast<I32>(b.number_of_variable_length_records));
    differ(stratum_modification::NUMBER_OF_VLRS);
  }
  if (a.point_data_format != b.point_data_format)
  {
    fprintf(stderr, "  different point_data_format: %d %d\n", a.point_data_format, b.point_data_format);
    differ(stratum_modification::POINT_DATA_FORMAT);
    result.formats_differ = true;
  }
  if (a.point_data_record_length != b.point_data_record_length)
  {
    fprintf(stderr, "  different point_data_record_length: %d %d\n", a.point_data_record_length,
            b.point_data_record_length);
    differ(stratum_modification::POINT_DATA_RECORD_LENGTH);
  }
  if (a.number_of_point_records != b.number_of_point_records)
  {
    fprintf(stderr, "  different number_of_point_records: %d %d\n", static_cast<I32>(a.number_of_point_records),
            static_cast<I32>(b.number_of_point_records));
    differ(stratum_modification::NUMBER_OF_POINT_RECORDS);
  }
  if (std::memcmp(a.number_of_points_by_return, b.number_of_points_by_return, sizeof(a.number_of_points_by_return)))
  {
    const U32* r = a.number_of_points_by_return;
    const U32* s = b.number_of_points_by_return;
    fprintf(stderr, "  different number_of_points_by_return: (%d,%d,%d,%d,%d) (%d,%d,%d,%d,%d)\n",
            static_cast<I32>(r[0]), static_cast<I32>(r[1]), static_cast<I32>(r[2]), static_cast<I32>(r[3]),
            static_cast<I32>(r[4]), static_cast<I32>(s[0]), static_cast<I32>(s[1]), static_cast<I32>(s[2]),
            static_cast<I32>(s[3]), static_cast<I32>(s[4]));
    differ(stratum_modification::NUMBER_OF_POINTS_BY_RETURN);
  }
  const char* scale_formats[3] = {"  WARNING: different x_scale_factor: %s\n",
                                  "  WARNING: different y_scale_factor: %s\n",
                                  "  WARNING: different z_scale_factor: %s\n"};
  const F64 scales[2][3] = {{a.x_scale_factor, a.y_scale_factor, a.z_scale_factor},
                            {b.x_scale_factor, b.y_scale_factor, b.z_scale_factor}};
  for (int i = 0; i < 3; i++)
  {
    compare_reals(scales[0][i], scales[1][i], scale_formats[i], stratum_modification::X_SCALE_FACTOR << i, true);
  }
  const char* offset_formats[3] = {"  WARNING: different x_offset: %s\n", "  WARNING: different y_offset: %s\n",
                                   "  WARNING: different z_offset: %s\n"};
  const F64 offsets[2][3] = {{a.x_offset, a.y_offset, a.z_offset}, {b.x_offset, b.y_offset, b.z_offset}};
  for (int i = 0; i < 3; i++)
  {
    compare_reals(offsets[0][i], offsets[1][i], offset_formats[i], stratum_modification::X_OFFSET << i, true);
  }
  compare_reals(a.max_x, b.max_x, "  different max_x: %s\n", stratum_modification::BOUNDS_X, false);
  compare_reals(a.min_x, b.min_x, "  different min_x: %s\n", stratum_modification::BOUNDS_X, false);
  compare_reals(a.max_y, b.max_y, "  different max_y: %s\n", stratum_modification::BOUNDS_Y, false);
  compare_reals(a.min_y, b.min_y, "  different min_y: %s\n", stratum_modification::BOUNDS_Y, false);
  compare_reals(a.max_z, b.max_z, "  different max_z: %s\n", stratum_modification::BOUNDS_Z, false);
  compare_reals(a.min_z, b.min_z, "  different min_z: %s\n", stratum_modification::BOUNDS_Z, false);
  if (a.start_of_waveform_data_packet_record != b.start_of_waveform_data_packet_record)
  {
    fprintf(stderr, "  different start_of_waveform_data_packet_record: %d %d\n",
            static_cast<I32>(a.start_of_waveform_data_packet_record),
            static_cast<I32>(b.start_of_waveform_data_packet_record));
    differ(NOT_RECORDED);
  }
  if (a.extended_number_of_point_records != b.extended_number_of_point_records)
  {
    fprintf(stderr, "  different extended_number_of_point_records: %llu %llu\n",
            static_cast<unsigned long long>(a.extended_number_of_point_records),
            static_cast<unsigned long long>(b.extended_number_of_point_records));
    differ(stratum_modification::EXTENDED_NUMBER_OF_POINT_RECORDS);
  }
  if (std::memcmp(a.extended_number_of_points_by_return, b.extended_number_of_points_by_return,
                  sizeof(a.extended_number_of_points_by_return)))
  {
    std::string text = "  different extended_number_of_points_by_return: ";
    for (const LASheader* h : {&a, &b})
    {
      text += h == &a ? "(" : " (";
      for (int i = 0; i < 15; i++)
      {
        text += (i ? "," : "") + std::to_string(h->extended_number_of_points_by_return[i]);
      }
      text += ")";
    }
    fprintf(stderr, "%s\n", text.c_str());
    differ(stratum_modification::EXTENDED_NUMBER_OF_POINTS_BY_RETURN);
  }
  if (result.formats_differ && !recordable_format_change(a.point_data_format, b.point_data_format))
  {
    warn_unrecorded("point_data_format");
    result.header_change_mask &=
        ~(stratum_modification::POINT_DATA_FORMAT | stratum_modification::POINT_DATA_RECORD_LENGTH);
  }
  else if (!result.formats_differ && a.point_data_record_length != b.point_data_record_length)
  {
    warn_unrecorded("point_data_record_length");
    result.header_change_mask &= ~stratum_modification::POINT_DATA_RECORD_LENGTH;
  }
  if (!same_attributes(a, b)) warn_unrecorded("extra bytes attributes");
}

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
        break;
      }
    }
  }
}

void Comparison::compare_vlrs()
{
  if (a.number_of_variable_length_records != b.number_of_variable_length_records)
  {
    result.records_differ = true;
    fprintf(stderr, "skipping check of variable length records due to different number (%d != %d)\n",
            static_cast<I32>(a.number_of_variable_length_records),
            static_cast<I32>(b.number_of_variable_length_records));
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
      result.differences++;
      result.records_differ = true;
    }
    // the data compare over the original's length; a shorter modified record differs where it ends
    for (U32 k = 0; k < r.record_length_after_header; k++)
    {
      const bool beyond = k >= s.record_length_after_header;
      if (beyond || r.data[k] != s.data[k])
      {
        result.differences++;
        result.records_differ = true;
        fprintf(stderr, "variable length record %d data field is different at byte %d: %d %d\n", index,
                static_cast<I32>(k), r.data[k], beyond ? 0 : s.data[k]);
        break;
      }
    }
  }
}

void Comparison::compare_evlrs()
{
  bool differ_evlrs = a.number_of_extended_variable_length_records != b.number_of_extended_variable_length_records;
  for (U32 i = 0; !differ_evlrs && i < a.number_of_extended_variable_length_records; i++)
  {
    const LASevlr& r = a.evlrs[i];
    const LASevlr& s = b.evlrs[i];
    differ_evlrs = r.record_id != s.record_id || r.record_length_after_header != s.record_length_after_header ||
                   std::memcmp(r.user_id, s.user_id, 16) || std::memcmp(r.description, s.description, 32) ||
                   (r.record_length_after_header && std::memcmp(r.data, s.data, r.record_length_after_header));
  }
  if (differ_evlrs)
  {
    result.differences++;
    result.records_differ = true;
    warn_unrecorded("extended variable length records");
  }
}

HeaderComparison Comparison::run()
{
  if (headers_differ(a, b))
  {
    fprintf(stderr, "headers are different\n");
    if (!same_text(a.file_signature, b.file_signature, 4))
    {
      fprintf(stderr, "  different file_signature: '%.4s' '%.4s'\n", a.file_signature, b.file_signature);
      fprintf(stderr, "ERROR: fatal difference. skipping ...\n");
      result.fatal = true;
      return result;
    }
    compare_fields();
  }
  compare_user_data();
  compare_vlrs();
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
    result.header_change_mask &= ~(stratum_modification::NUMBER_OF_VLRS | stratum_modification::OFFSET_TO_POINT_DATA);
  }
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

HeaderComparison compare_headers(const LASheader& original, const LASheader& modified)
{
  Comparison comparison(original, modified);
  return comparison.run();
}
