// The fixed fields of the public header block of every LAS version: the writer puts each one at its
// offset, the reader brings each one back, and a file that ends inside a field names that field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/las_header_fields.hpp"

namespace {

// one field as the LAS layout places it: its offset in the file, its bytes, the minor version that
// brought it, the reader's message for a file that ends inside it, and where the header holds it
struct FieldAt
{
  // Shown in the trace of a failing check.
  const char* name;
  U32 offset;
  U32 size;
  // Files with a lower minor version do not contain the field, and the comparison skips it for
  // them.
  U8 first_minor;
  // The whole text expected on stderr, including the line break.
  const char* cut_message;
  // Returns the address of the field inside the given header, so one table entry serves both the
  // written header and the one read back.
  const void* (*member)(const LASheader& header);
};

// Builds one table row from a member name, which is turned into text for the label and the message
// and used as code in the lambda. The lambda captures nothing and so converts to a plain function
// pointer. Members whose message differs from this pattern are written out in full.
#define AT(member_name, offset, size, minor)                                       \
  {                                                                                \
#member_name, offset, size, minor, "ERROR: reading header." #member_name "\n", \
        [](const LASheader& h) -> const void* { return &h.member_name; }           \
  }

// The fields follow each other without gaps, so each offset is the one before plus its size. The
// last row ends at 255 + 120 = 375, the header size of LAS 1.4.
const FieldAt FIELDS[] = {
    AT(file_signature, 0, 4, 0),
    AT(file_source_ID, 4, 2, 0),
    AT(global_encoding, 6, 2, 0),
    AT(project_ID_GUID_data_1, 8, 4, 0),
    AT(project_ID_GUID_data_2, 12, 2, 0),
    AT(project_ID_GUID_data_3, 14, 2, 0),
    AT(project_ID_GUID_data_4, 16, 8, 0),
    AT(version_major, 24, 1, 0),
    AT(version_minor, 25, 1, 0),
    AT(system_identifier, 26, 32, 0),
    AT(generating_software, 58, 32, 0),
    AT(file_creation_day, 90, 2, 0),
    AT(file_creation_year, 92, 2, 0),
    AT(header_size, 94, 2, 0),
    AT(offset_to_point_data, 96, 4, 0),
    AT(number_of_variable_length_records, 100, 4, 0),
    AT(point_data_format, 104, 1, 0),
    AT(point_data_record_length, 105, 2, 0),
    AT(number_of_point_records, 107, 4, 0),
    {"number_of_points_by_return", 111, 20, 0, "ERROR: reading header.number_of_points_by_return 4\n",
     [](const LASheader& h) -> const void* { return h.number_of_points_by_return; }},
    AT(x_scale_factor, 131, 8, 0),
    AT(y_scale_factor, 139, 8, 0),
    AT(z_scale_factor, 147, 8, 0),
    AT(x_offset, 155, 8, 0),
    AT(y_offset, 163, 8, 0),
    AT(z_offset, 171, 8, 0),
    AT(max_x, 179, 8, 0),
    AT(min_x, 187, 8, 0),
    AT(max_y, 195, 8, 0),
    AT(min_y, 203, 8, 0),
    AT(max_z, 211, 8, 0),
    AT(min_z, 219, 8, 0),
    AT(start_of_waveform_data_packet_record, 227, 8, 3),
    AT(start_of_first_extended_variable_length_record, 235, 8, 4),
    AT(number_of_extended_variable_length_records, 243, 4, 4),
    AT(extended_number_of_point_records, 247, 8, 4),
    {"extended_number_of_points_by_return", 255, 120, 4,
     "ERROR: reading header.extended_number_of_points_by_return[14]\n",
     [](const LASheader& h) -> const void* { return h.extended_number_of_points_by_return; }},
};

#undef AT

// Equals 1 + 2 + 3 + 4 + 5, the sum of the first five counts by return set below.
const U32 POINTS = 15;

// Version 1.3 appends 8 bytes to the 227 of the older versions, and 1.4 another 140.
U16 fixed_header_size(U8 minor) { return minor >= 4 ? 375 : (minor == 3 ? 235 : 227); }

// a header of LAS 1.minor, point type 1, in which every field that the writer takes over holds a
// value of its own
void fill_every_field(LASheader& h, U8 minor)
{
  h.file_source_ID = 0x1234;
  h.global_encoding = 0x0101;
  h.project_ID_GUID_data_1 = 0x11223344;
  h.project_ID_GUID_data_2 = 0x5566;
  h.project_ID_GUID_data_3 = 0x7788;
  // Gives the bytes A1 to A8, so a shifted or swapped byte would show.
  for (int i = 0; i < 8; i++) h.project_ID_GUID_data_4[i] = static_cast<U8>(0xA1 + i);
  h.version_minor = minor;
  // strncpy fills the rest of the 32 bytes with zeros, which makes the later comparison of the
  // full field well defined.
  std::strncpy(h.system_identifier, "every field of its own", 32);
  std::strncpy(h.generating_software, "header field table test", 32);
  h.file_creation_day = 123;
  h.file_creation_year = 2024;
  h.header_size = fixed_header_size(minor);
  // The header carries no records or user data, so the points follow directly.
  h.offset_to_point_data = h.header_size;
  h.point_data_format = 1;
  h.point_data_record_length = 28;
  h.number_of_point_records = POINTS;
  for (U32 i = 0; i < 5; i++) h.number_of_points_by_return[i] = i + 1;
  h.x_scale_factor = 0.001;
  h.y_scale_factor = 0.002;
  h.z_scale_factor = 0.004;
  h.x_offset = 100.5;
  h.y_offset = 200.25;
  h.z_offset = -3.125;
  h.max_x = 110.5;
  h.min_x = 101.5;
  h.max_y = 220.75;
  h.min_y = 201.75;
  h.max_z = 30.5;
  h.min_z = -2.5;
  h.extended_number_of_point_records = POINTS;
  // The first five entries repeat the older 32-bit counts. The others get 1005 to 1014, chosen to
  // be distinct and not to add up to the number of points.
  for (U32 i = 0; i < 15; i++) h.extended_number_of_points_by_return[i] = i < 5 ? i + 1 : 1000 + i;
}

// the file the writer makes of the header with POINTS points; empty when the writer refused
std::string write_las(const LASheader& header)
{
  std::ostringstream out;
  LASwriterLAS writer;
  if (!writer.open(out, &header)) return {};
  LASpoint point;
  // The header supplies the scale factors and offsets, and its record length of 28 leaves no extra
  // bytes beside point type 1.
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) return {};
  for (U32 i = 0; i < POINTS; i++)
  {
    point.X = static_cast<I32>(i);
    if (!writer.write_point(&point)) return {};
  }
  // A close that does not report a positive size counts as a refusal too.
  return writer.close() > 0 ? out.str() : std::string();
}

}  // namespace

TEST(LASheaderFields, EveryFieldOfEveryVersionLiesAtItsOffsetAndComesBack)
{
  for (U8 minor = 0; minor <= 4; minor++)
  {
    SCOPED_TRACE(testing::Message() << "LAS 1." << int(minor));
    LASheader written;
    fill_every_field(written, minor);
    const std::string bytes = write_las(written);
    // For LAS 1.4 this is 375 + 15 * 28 = 795 bytes. The check also guards the comparisons below
    // against reading past the end of the string.
    ASSERT_EQ(bytes.size(), fixed_header_size(minor) + POINTS * 28u);

    std::istringstream in(bytes);
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(in));
    for (const FieldAt& field : FIELDS)
    {
      SCOPED_TRACE(field.name);
      if (field.first_minor > minor) continue;
      const U8* expected = static_cast<const U8*>(field.member(written));
      // The bytes in the file and the header read back are checked separately; otherwise a wrong
      // offset shared by writer and reader would go unnoticed. Comparing memory with file bytes
      // relies on a host that stores numbers lowest byte first, as the format does.
      EXPECT_EQ(std::memcmp(bytes.data() + field.offset, expected, field.size), 0);
      EXPECT_EQ(std::memcmp(field.member(reader.header), expected, field.size), 0);
    }
    EXPECT_EQ(reader.point_total, static_cast<I64>(POINTS));
    U32 points = 0;
    while (reader.read_point()) points++;
    EXPECT_EQ(points, POINTS);
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(LASheaderFields, AFileThatEndsInsideAFieldNamesIt)
{
  LASheader written;
  // Version 1.4 is the one that contains all the fields in the table.
  fill_every_field(written, 4);
  const std::string bytes = write_las(written);
  ASSERT_FALSE(bytes.empty());
  for (const FieldAt& field : FIELDS)
  {
    SCOPED_TRACE(field.name);
    // the field's last byte is missing
    std::istringstream in(bytes.substr(0, field.offset + field.size - 1));
    LASreaderLAS reader;
    // Capturing starts before the open, since the message is printed while the header is read.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(in));
    // The comparison covers all the output, so the reader must stop at the first incomplete field.
    // For the counts by return 130 bytes remain: counts 0 to 3 are whole and the message names
    // count 4.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), field.cut_message);
  }
}

TEST(LASheaderFields, ANewHeaderIsLas12InCentimetresAndEqualityComparesNumbersAsNumbers)
{
  LASheader header;
  // These two values are set first to show that set_initial overwrites what a used header holds.
  header.max_z = 7.0;
  header.number_of_points_by_return[3] = 9;
  las_header_fields::set_initial(header);
  EXPECT_EQ(0, std::memcmp(header.file_signature, "LASF", 4));
  EXPECT_EQ(1, header.version_major);
  EXPECT_EQ(2, header.version_minor);
  EXPECT_EQ(227, header.header_size);
  EXPECT_EQ(227u, header.offset_to_point_data);
  EXPECT_EQ(20, header.point_data_record_length);
  EXPECT_EQ(0.01, header.z_scale_factor);
  EXPECT_EQ(0.0, header.max_z);
  EXPECT_EQ(0u, header.number_of_points_by_return[3]);

  struct Case
  {
    const char* what;
    void (*change)(LASheader& header);
    bool equal;
  };
  // Numbers are compared by value, not by bytes: -0.0 equals 0.0 although its sign bit differs,
  // and a bound that is not a number differs from any other. The array and text rows change the
  // last element, which a comparison that stops early would miss.
  const Case cases[] = {
      {"nothing", [](LASheader&) {}, true},
      {"a negative zero bound", [](LASheader& h) { h.min_x = -0.0; }, true},
      {"a bound that is not a number", [](LASheader& h) { h.min_x = std::nan(""); }, false},
      {"one count by return", [](LASheader& h) { h.extended_number_of_points_by_return[14] = 1; }, false},
      {"the last byte of a text", [](LASheader& h) { h.generating_software[31] = 'x'; }, false},
      {"a scale factor", [](LASheader& h) { h.y_scale_factor = 0.001; }, false},
  };
  for (const Case& c : cases)
  {
    LASheader changed;
    c.change(changed);
    EXPECT_EQ(c.equal, las_header_fields::equal(LASheader(), changed)) << c.what;
  }
}
