#include "pointlib/las_header_fields.hpp"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/read_field.hpp"

namespace las_header_fields {

namespace {

// one row: a member of the header as it lies in the file
struct Field
{
  const char* name;                    // the member's name, as the messages give it
  U32 size;                            // bytes of one value
  U32 count;                           // values in a row (the by-return counts), 1 otherwise
  U8 first_minor;                      // the LAS 1.x minor version that brought the field: 0, 3 or 4
  bool real;                           // the values are floating-point numbers and compare as such
  void* (*locate)(LASheader& header);  // where the member lies in a header
  const void* initial;                 // the value of a new header; null for zero
  // the message of a failed read or write; null for "ERROR: reading header.<name>\n" and
  // "ERROR: writing header-><name>\n", and given for rows of several values (formatted with the index)
  const char* read_message;
  const char* write_message;
};

// the messages of rows that give none of their own
const char* const READ_MESSAGE = "ERROR: reading header.%s\n";
const char* const WRITE_MESSAGE = "ERROR: writing header->%s\n";

template <auto member>
void* locate(LASheader& header)
{
  return &(header.*member);
}

template <auto member>
using MemberType = std::remove_reference_t<decltype(std::declval<LASheader&>().*member)>;

// a row of `count` values of `size` bytes each, which must fill the member exactly; `initial` is the
// value of a new header where it is not zero
template <auto member, U32 size, U32 count = 1>
Field row(const char* name, U8 first_minor, const MemberType<member>* initial = nullptr,
          const char* read_message = nullptr, const char* write_message = nullptr)
{
  static_assert(sizeof(MemberType<member>) == size * count, "row does not fill its member");
  const bool real = std::is_floating_point_v<std::remove_all_extents_t<MemberType<member>>>;
  return {name, size, count, first_minor, real, &locate<member>, initial, read_message, write_message};
}

// the values of a new header that are not zero: a LAS 1.2 header of point type 0 in centimetres
const char SIGNATURE[4] = {'L', 'A', 'S', 'F'};
const U8 VERSION_MAJOR = 1;
const U8 VERSION_MINOR = 2;
const U16 HEADER_SIZE = las_layout::HEADER_SIZE_10;
const U32 OFFSET_TO_POINT_DATA = las_layout::HEADER_SIZE_10;
const U16 POINT_DATA_RECORD_LENGTH = 20;
const F64 SCALE_FACTOR = 0.01;

// the rows in file order
const Field FIELDS[] = {
    row<&LASheader::file_signature, 4>("file_signature", 0, &SIGNATURE),
    row<&LASheader::file_source_ID, 2>("file_source_ID", 0),
    row<&LASheader::global_encoding, 2>("global_encoding", 0),
    row<&LASheader::project_ID_GUID_data_1, 4>("project_ID_GUID_data_1", 0),
    row<&LASheader::project_ID_GUID_data_2, 2>("project_ID_GUID_data_2", 0),
    row<&LASheader::project_ID_GUID_data_3, 2>("project_ID_GUID_data_3", 0),
    row<&LASheader::project_ID_GUID_data_4, 8>("project_ID_GUID_data_4", 0),
    row<&LASheader::version_major, 1>("version_major", 0, &VERSION_MAJOR),
    row<&LASheader::version_minor, 1>("version_minor", 0, &VERSION_MINOR),
    row<&LASheader::system_identifier, 32>("system_identifier", 0),
    row<&LASheader::generating_software, 32>("generating_software", 0),
    row<&LASheader::file_creation_day, 2>("file_creation_day", 0),
    row<&LASheader::file_creation_year, 2>("file_creation_year", 0),
    row<&LASheader::header_size, 2>("header_size", 0, &HEADER_SIZE),
    row<&LASheader::offset_to_point_data, 4>("offset_to_point_data", 0, &OFFSET_TO_POINT_DATA),
    row<&LASheader::number_of_variable_length_records, 4>("number_of_variable_length_records", 0),
    row<&LASheader::point_data_format, 1>("point_data_format", 0),
    row<&LASheader::point_data_record_length, 2>("point_data_record_length", 0, &POINT_DATA_RECORD_LENGTH),
    row<&LASheader::number_of_point_records, 4>("number_of_point_records", 0),
    row<&LASheader::number_of_points_by_return, 4, 5>("number_of_points_by_return", 0, nullptr,
                                                      "ERROR: reading header.number_of_points_by_return %d\n",
                                                      "ERROR: writing header->number_of_points_by_return[%d]\n"),
    row<&LASheader::x_scale_factor, 8>("x_scale_factor", 0, &SCALE_FACTOR),
    row<&LASheader::y_scale_factor, 8>("y_scale_factor", 0, &SCALE_FACTOR),
    row<&LASheader::z_scale_factor, 8>("z_scale_factor", 0, &SCALE_FACTOR),
    row<&LASheader::x_offset, 8>("x_offset", 0),
    row<&LASheader::y_offset, 8>("y_offset", 0),
    row<&LASheader::z_offset, 8>("z_offset", 0),
    row<&LASheader::max_x, 8>("max_x", 0),
    row<&LASheader::min_x, 8>("min_x", 0),
    row<&LASheader::max_y, 8>("max_y", 0),
    row<&LASheader::min_y, 8>("min_y", 0),
    row<&LASheader::max_z, 8>("max_z", 0),
    row<&LASheader::min_z, 8>("min_z", 0),
    row<&LASheader::start_of_waveform_data_packet_record, 8>("start_of_waveform_data_packet_record", 3, nullptr,
                                                             nullptr,
                                                             "ERROR: writing start_of_waveform_data_packet_record\n"),
    row<&LASheader::start_of_first_extended_variable_length_record, 8>("start_of_first_extended_variable_length_record",
                                                                       4),
    row<&LASheader::number_of_extended_variable_length_records, 4>("number_of_extended_variable_length_records", 4),
    row<&LASheader::extended_number_of_point_records, 8>("extended_number_of_point_records", 4),
    row<&LASheader::extended_number_of_points_by_return, 8, 15>(
        "extended_number_of_points_by_return", 4, nullptr,
        "ERROR: reading header.extended_number_of_points_by_return[%d]\n",
        "ERROR: writing header->extended_number_of_points_by_return[%d]\n"),
};

// where a field lies in a header the caller only reads
const U8* field_of(const LASheader& header, const Field& field)
{
  return static_cast<const U8*>(field.locate(const_cast<LASheader&>(header)));
}

}  // namespace

bool read(ByteStreamIn* stream, LASheader& header, U8 minor)
{
  for (const Field& field : FIELDS)
  {
    if (field.first_minor != minor) continue;
    U8* target = static_cast<U8*>(field.locate(header));
    if (field.count == 1)
    {
      if (!read_field(stream, target, field.size, READ_MESSAGE, field.name)) return false;
      continue;
    }
    for (U32 i = 0; i < field.count; i++)
    {
      const int index = static_cast<int>(i);
      if (!read_field(stream, target + i * field.size, field.size, field.read_message, index)) return false;
    }
  }
  return true;
}

bool write(ByteStreamOut* stream, const LASheader& header, U8 minor)
{
  for (const Field& field : FIELDS)
  {
    if (field.first_minor != minor) continue;
    const U8* source = field_of(header, field);
    for (U32 i = 0; i < field.count; i++)
    {
      if (stream->putBytes(source + i * field.size, field.size)) continue;
      if (field.count > 1)
        print_message(field.write_message, static_cast<int>(i));
      else if (field.write_message)
        put_message(field.write_message);
      else
        print_error(WRITE_MESSAGE, field.name);
      return false;
    }
  }
  return true;
}

void set_initial(LASheader& header)
{
  for (const Field& field : FIELDS)
  {
    const size_t bytes = static_cast<size_t>(field.size) * field.count;
    if (field.initial)
      std::memcpy(field.locate(header), field.initial, bytes);
    else
      std::memset(field.locate(header), 0, bytes);
  }
}

bool equal(const LASheader& a, const LASheader& b)
{
  for (const Field& field : FIELDS)
  {
    const U8* first = field_of(a, field);
    const U8* second = field_of(b, field);
    for (U32 i = 0; i < field.count; i++, first += field.size, second += field.size)
    {
      if (!field.real)
      {
        if (std::memcmp(first, second, field.size) != 0) return false;
        continue;
      }
      F64 x, y;
      std::memcpy(&x, first, sizeof(x));
      std::memcpy(&y, second, sizeof(y));
      if (x != y) return false;
    }
  }
  return true;
}

void copy(LASheader& to, const LASheader& from)
{
  for (const Field& field : FIELDS)
  {
    std::memcpy(field.locate(to), field_of(from, field), static_cast<size_t>(field.size) * field.count);
  }
}

}  // namespace las_header_fields
