/*
 * Builds small DTM files byte by byte, opens them with LASreaderDTM and compares points, geo keys
 * and messages with values worked out by hand. dtm_header() turns a DtmHeader into the header
 * bytes and dtm_values() supplies six cells, so a test changes a field, joins the two strings,
 * writes them to a scratch file and opens it. Fields are written in host byte order without
 * padding, so the order of the put() calls is the file layout. Standard error is captured around
 * open() where the messages are part of the check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "io/formats/LASreaderDTM.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Appends the value as it lies in memory, so T must be exactly the type the field has in the file.
// Callers name it, as in put<I16>, because an int deduced from a plain number would add four bytes
// and shift the fields behind it.
template <typename T>
void put(std::string& bytes, T value)
{
  bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The defaults describe a grid that fits the six cells of dtm_values(). The type also sets the
// bytes per value, so it has to agree with the argument given to dtm_values().
struct DtmHeader
{
  I32 columns = 2;
  I32 rows = 3;
  double spacing_x = 10;
  double spacing_y = 10;
  I16 type = 0;
  I16 system = 2, zone = 17, horizontal_datum = 2, vertical_datum = 2;
  I16 horizontal_units = 1, vertical_units = 1;
};

std::string dtm_header(const DtmHeader& h)
{
  // The literal has 20 characters; the length 21 takes its closing NUL along as the last signature
  // byte.
  std::string bytes("PLANS-PC BINARY .DTM", 21);
  bytes += std::string(61, ' ');
  put<float>(bytes, 3.1f);
  put<double>(bytes, 0.0);  // lower-left corner
  put<double>(bytes, 0.0);
  put<double>(bytes, 0.0);  // elevation range, not used
  put<double>(bytes, 0.0);
  put<double>(bytes, 0.0);  // rotation
  put<double>(bytes, h.spacing_x);
  put<double>(bytes, h.spacing_y);
  // This is byte 142: 21 + 61 for the text, 4 for the float and 7 * 8 for the doubles. Columns and
  // rows end at byte 150, which is where the "cut header" case cuts, so horizontal_units is the
  // first field it lacks.
  put<I32>(bytes, h.columns);
  put<I32>(bytes, h.rows);
  put<I16>(bytes, h.horizontal_units);
  put<I16>(bytes, h.vertical_units);
  put<I16>(bytes, h.type);
  put<I16>(bytes, h.system);
  put<I16>(bytes, h.zone);
  put<I16>(bytes, h.horizontal_datum);
  put<I16>(bytes, h.vertical_datum);
  // The seven I16 fields end at byte 164, and these zeros fill the header up to byte 200, where
  // the values begin.
  bytes += std::string(36, '\0');
  return bytes;
}

// the values 1, -9999, 3, 4, 5, 6 in the data type
std::string dtm_values(I16 type)
{
  std::string bytes;
  // The cells run up one column after the other: 1, -9999, 3 belong to the first column and 4, 5,
  // 6 to the second. -9999 marks a cell that gives no point.
  for (int v : {1, -9999, 3, 4, 5, 6})
  {
    switch (type)
    {
    case 0: put<I16>(bytes, static_cast<I16>(v)); break;
    case 1: put<I32>(bytes, v); break;
    case 2: put<float>(bytes, static_cast<float>(v)); break;
    default: put<double>(bytes, v); break;
    }
  }
  return bytes;
}

TEST(DtmReader, EveryDataTypeReadsToTheExpectedPoints)
{
  ScratchDirectory dir("dtm_types_");
  const std::string name = dir.file("r.dtm");
  // The same six numbers take 2, 4, 4 and 8 bytes each, and the points must not depend on that.
  for (I16 type : {0, 1, 2, 3})
  {
    SCOPED_TRACE(type);
    DtmHeader h;
    h.type = type;
    write_text(name, dtm_header(h) + dtm_values(type));
    LASreaderDTM reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(reader.get_format(), 9);
    // Six cells less the void one. A minimum of 1 below shows that -9999 is kept out of the
    // elevation range too.
    EXPECT_EQ(reader.point_total, 5);
    EXPECT_DOUBLE_EQ(reader.header.min_z, 1);
    EXPECT_DOUBLE_EQ(reader.header.max_z, 6);
    const std::vector<ReadPoint> points = read_all(&reader);
    ASSERT_EQ(points.size(), 5u);
    // Points lie at cell centres: column 1 and row 2 with a spacing of 10 give x = 1.5 * 10 = 15
    // and y = 2.5 * 10 = 25. The void cell would have been (5, 15).
    const double expected[5][3] = {{5, 5, 1}, {5, 25, 3}, {15, 5, 4}, {15, 15, 5}, {15, 25, 6}};
    for (size_t i = 0; i < 5; i++)
    {
      EXPECT_DOUBLE_EQ(points[i].x, expected[i][0]);
      EXPECT_DOUBLE_EQ(points[i].y, expected[i][1]);
      EXPECT_DOUBLE_EQ(points[i].z, expected[i][2]);
    }
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(DtmReader, CoordinateSystemsBecomeGeoKeys)
{
  struct Case
  {
    I16 system, zone, datum;
    U16 code;  // 0: no projection keys
    const char* message;
  };
  // The UTM codes here are a base plus the zone: 26900 + 17, 26700 + 1, 32600 + 17. The state
  // plane codes follow no such sum: zone 1602 gives 26980 but 1601 gives 2205.
  const Case cases[] = {
      {2, 17, 2, 26917, ""},
      // a zone no NAD83 system has (25832 is ETRS89's) gives no keys
      {2, 32, 2, 0, "UTM zone 32 for NAD83 out-of-range\n"},
      {2, 25, 2, 0, "UTM zone 25 for NAD83 out-of-range\n"},
      {2, 1, 1, 26701, ""},
      {2, 23, 1, 0, "UTM zone 23 for NAD27 out-of-range\n"},
      {2, 17, 3, 32617, ""},
      {2, 61, 3, 0, "UTM zone 61 for WGS 84 out-of-range\n"},
      {3, 1602, 2, 26980, ""},
      // Kentucky North under the code that replaced the deprecated 26979, as "-sp83 KY_N" writes it
      {3, 1601, 2, 2205, ""},
      {3, 4400, 2, 32145, ""},
      {3, 9999, 2, 0, "state plane NAD83 zone 9999 not implemented\n"},
  };
  ScratchDirectory dir("dtm_keys_");
  const std::string name = dir.file("k.dtm");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.zone);
    DtmHeader h;
    h.system = c.system;
    h.zone = c.zone;
    h.horizontal_datum = c.datum;
    write_text(name, dtm_header(h) + dtm_values(0));
    LASreaderDTM reader;
    // Rows with an empty message check that a known zone is accepted without a word.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    ASSERT_NE(reader.header.vlr_geo_keys, nullptr);
    const U16 count = reader.header.vlr_geo_keys->number_of_keys;
    std::vector<std::pair<U16, U16>> keys;
    for (U16 k = 0; k < count; k++)
      keys.emplace_back(reader.header.vlr_geo_key_entries[k].key_id, reader.header.vlr_geo_key_entries[k].value_offset);
    std::vector<std::pair<U16, U16>> expected;
    // Code 0 leaves out both of these entries, not just the second, so three keys remain instead
    // of five. Comparing vectors also fixes the order of the keys.
    if (c.code) expected = {{1024, 1}, {3072, c.code}};
    expected.insert(expected.end(), {{3076, 9001}, {4099, 9001}, {4096, 5103}});
    EXPECT_EQ(keys, expected);
  }
  // a zone's code is the one its name gives on the command line
  GeoConverter sp83;
  // argv holds plain char pointers, so the words are writable arrays and not string literals.
  char program[] = "test", option[] = "-sp83", zone[] = "KY_N";
  char* argv[] = {program, option, zone};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(sp83.parse(3, argv));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sp83.get_ProjectedCSTypeGeoKey(true), LASreaderDTM::state_plane_code(1601));
}

// The cell centres of a 1/3 arc-second grid stored at 1e-7 degrees: each cell's x is its exact centre
// rounded to the grid, which a position computed in single precision misses by a unit in about one
// cell of ten.
TEST(DtmReader, CellCentresOfAFineGridAreRoundedExactly)
{
  ScratchDirectory dir("dtm_fine_");
  const I64 per_degree = 10800;
  DtmHeader h;
  h.columns = 10812;
  h.rows = 1;
  h.spacing_x = h.spacing_y = 1.0 / static_cast<double>(per_degree);
  std::string bytes = dtm_header(h);
  // No cell is void, so read_point() delivers one point per column and the loop below can take its
  // index c as the column.
  for (I32 c = 0; c < h.columns; c++) put<I16>(bytes, 1);
  const std::string name = dir.file("fine.dtm");
  write_text(name, bytes);
  LASreaderDTMrescalereoffset reader(1e-7, 1e-7, 0.01, 0.0, 0.0, 0.0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  testing::internal::GetCapturedStderr();
  // Misses are counted rather than reported one by one, so a failure shows how many of the 10812
  // cells are off.
  I64 off = 0;
  for (I64 c = 0; c < h.columns; c++)
  {
    ASSERT_TRUE(reader.read_point());
    // x = (c + 0.5) / 10800 from the corner 0, in units of 1e-7: (2c + 1) * 10^7 / 21600, rounded (no
    // centre lies halfway)
    const I64 numerator = (2 * c + 1) * 10000000;
    const I64 denominator = 2 * per_degree;
    // Integer rounding, free of floating point error: column 0 gives 10000000 / 21600 = 462 with
    // remainder 20800, and twice the remainder reaches 21600, so 463 is expected.
    const I64 expected = numerator / denominator + (2 * (numerator % denominator) >= denominator ? 1 : 0);
    if (reader.point.X != expected) off++;
  }
  EXPECT_EQ(off, 0);
}

TEST(DtmReader, DamagedFilesEndWithAnErrorLine)
{
  DtmHeader negative;
  negative.columns = -2;
  DtmHeader huge;
  // 4 * 10^18 cells of 2 bytes make 8 * 10^18 bytes. That still fits a signed 64-bit number, while
  // 32-bit arithmetic would overflow and could let the grid pass.
  huge.columns = 2000000000;
  huge.rows = 2000000000;
  huge.spacing_x = huge.spacing_y = 0.02;
  DtmHeader no_rows;
  no_rows.columns = 1000000000;
  no_rows.rows = 0;
  DtmHeader no_columns;
  no_columns.columns = 0;
  DtmHeader one_profile_too_many;
  // 3 columns * 3 rows * 8 bytes need 72 bytes, and dtm_values(3) holds 48: exactly one column of
  // three doubles is missing.
  one_profile_too_many.columns = 3;
  one_profile_too_many.type = 3;
  DtmHeader nan_spacing;
  nan_spacing.spacing_x = std::nan("");
  DtmHeader bad_type;
  bad_type.type = 7;
  DtmHeader flat;
  flat.spacing_y = 0;
  std::string wrong = dtm_header(DtmHeader()) + dtm_values(0);
  wrong[0] = 'X';
  struct Case
  {
    const char* name;
    std::string bytes;
    bool opens;
    I64 points;
    bool error;
    // A printf pattern in which %s stands for the file name, since the scratch path is not known
    // when the table is built.
    std::string message;
  };
  const Case cases[] = {
      {"20 bytes", dtm_header(DtmHeader()).substr(0, 20), false, 0, false,
       "ERROR: reading 21 byte signature for '%s'\n"},
      {"cut header", dtm_header(DtmHeader()).substr(0, 150), false, 0, false,
       "ERROR: reading 2 byte horizontal_units for '%s'\n"},
      {"wrong signature", wrong, false, 0, false,
       "ERROR: cannot open DTM file '%s', wrong signature 'XLANS-PC BINARY .DTM\\x00'\n"},
      {"negative columns", dtm_header(negative), false, 0, false, "ERROR: DTM file '%s' has -2 columns and 3 rows\n"},
      {"NaN spacing", dtm_header(nan_spacing), false, 0, false,
       "ERROR: DTM file '%s' has no valid origin or spacing\n"},
      {"unknown data type", dtm_header(bad_type), false, 0, false, "ERROR: unknown data type 7\n"},
      {"no rows", dtm_header(no_rows) + dtm_values(0), false, 0, false,
       "ERROR: DTM file '%s' has 1000000000 columns and 0 rows\n"},
      {"no columns", dtm_header(no_columns) + dtm_values(0), false, 0, false,
       "ERROR: DTM file '%s' has 0 columns and 3 rows\n"},
      {"huge grid", dtm_header(huge) + dtm_values(0), false, 0, false,
       "ERROR: DTM file '%s' has 2000000000 columns and 2000000000 rows of 2 bytes but 12 bytes of values\n"},
      {"two values short", dtm_header(DtmHeader()) + dtm_values(0).substr(0, 8), false, 0, false,
       "ERROR: DTM file '%s' has 2 columns and 3 rows of 2 bytes but 8 bytes of values\n"},
      {"one profile more than the values", dtm_header(one_profile_too_many) + dtm_values(3), false, 0, false,
       "ERROR: DTM file '%s' has 3 columns and 3 rows of 8 bytes but 48 bytes of values\n"},
      // values the header does not count are said, not read
      {"one value more than the grid", dtm_header(DtmHeader()) + dtm_values(0) + "xy", true, 5, false,
       "WARNING: DTM file '%s' holds 1 value(s) after its 2 columns and 3 rows. they are not read\n"},
      {"a grid of 2 columns over 4 of the values", dtm_header(DtmHeader()) + dtm_values(0) + dtm_values(0), true, 5,
       false, "WARNING: DTM file '%s' holds 6 value(s) after its 2 columns and 3 rows. they are not read\n"},
      {"cell height 0", dtm_header(flat) + dtm_values(0), true, 5, false, "WARNING: ydim was 0. setting to 1.0\n"},
  };
  ScratchDirectory dir("dtm_damage_");
  const std::string name = dir.file("damaged.dtm");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    write_text(name, c.bytes);
    LASreaderDTM reader;
    testing::internal::CaptureStderr();
    const bool opened = reader.open(name.c_str());
    const std::string open_messages = testing::internal::GetCapturedStderr();
    char expected[512];
    // Patterns without %s simply ignore the extra argument.
    std::snprintf(expected, sizeof(expected), c.message.c_str(), name.c_str());
    // Compared before the ASSERT below, so a wrong result of open() still shows what the reader
    // said.
    EXPECT_EQ(open_messages, expected);
    ASSERT_EQ(opened, c.opens);
    if (!opened) continue;
    testing::internal::CaptureStderr();
    I64 count = 0;
    while (reader.read_point()) count++;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, c.points);
    EXPECT_EQ(reader.has_error(), c.error);
  }
}

}  // namespace
