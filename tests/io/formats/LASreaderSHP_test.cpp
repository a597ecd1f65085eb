/*
 * Compares the points LASreaderSHP gives with those of ogr2ogr and checks how it treats damaged,
 * null and mixed records. shapefile() builds a whole file of one shape type in memory: a 100-byte
 * main header and then the records. Tests use that fixed header size to cut off the header with
 * substr(100) and join the records of several files. The comparison tests run ogr2ogr as a
 * separate program and fail if it cannot be run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "io/formats/LASreaderSHP.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Shapefiles mix byte orders: record numbers and lengths are big-endian, while shape types and
// coordinates are little-endian and go through put(). Shifting an unsigned copy gives the high
// byte first on any host.
void put_big(std::string& bytes, I32 value)
{
  const U32 v = static_cast<U32>(value);
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  bytes.append(b, 4);
}

template <typename T>
void put(std::string& bytes, T value)
{
  bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

struct Vertex
{
  double x, y, z;
};

// a shapefile of one shape type: each entry of `records` is one record's vertices
const I32 COUNT_OF_VERTICES = -2147483647 - 1;

// declared_count replaces the vertex count in multipoint records while the record length still
// follows the real vertices, so the two can be made to disagree. For single points it has no
// effect, and each record must then have at least one vertex, of which the first is used.
std::string shapefile(I32 type, const std::vector<std::vector<Vertex>>& records, I32 declared_count = COUNT_OF_VERTICES)
{
  // Types 1, 11 and 21 are single points and 8, 18 and 28 multipoints. The Z types 11 and 18 carry
  // measures as well, so they set both flags.
  const bool z = type == 11 || type == 18;
  const bool m = type == 11 || type == 21 || type == 18 || type == 28;
  const bool multi = type == 8 || type == 18 || type == 28;
  std::string body;
  I32 number = 1;
  for (const std::vector<Vertex>& vertices : records)
  {
    std::string content;
    put<I32>(content, type);
    if (multi)
    {
      // The box of the record, and the Z and measure ranges further down, are left at 0 although
      // the vertices lie elsewhere. The tests expect the vertices all the same.
      for (int i = 0; i < 4; i++) put<double>(content, 0.0);
      put<I32>(content, declared_count != COUNT_OF_VERTICES ? declared_count : static_cast<I32>(vertices.size()));
      for (const Vertex& v : vertices)
      {
        put<double>(content, v.x);
        put<double>(content, v.y);
      }
      if (z)
      {
        put<double>(content, 0.0);
        put<double>(content, 0.0);
        for (const Vertex& v : vertices) put<double>(content, v.z);
      }
      if (m)
      {
        put<double>(content, 0.0);
        put<double>(content, 0.0);
        for (size_t i = 0; i < vertices.size(); i++) put<double>(content, 0.0);
      }
    }
    else
    {
      put<double>(content, vertices[0].x);
      put<double>(content, vertices[0].y);
      if (z) put<double>(content, vertices[0].z);
      if (m) put<double>(content, 0.0);
    }
    put_big(body, number++);
    // Lengths count 16-bit words and leave out the 8 bytes of the record header: a plain point has
    // 4 + 16 = 20 bytes, so 10 is written.
    put_big(body, static_cast<I32>(content.size() / 2));
    body += content;
  }
  std::string bytes;
  put_big(bytes, 9994);
  for (int i = 0; i < 5; i++) put_big(bytes, 0);
  // This length includes the main header: one plain point gives (100 + 8 + 20) / 2 = 64.
  put_big(bytes, static_cast<I32>((100 + body.size()) / 2));
  put<I32>(bytes, 1000);
  put<I32>(bytes, type);
  // A fixed box in the order x and y minimum, x and y maximum, then the Z and measure ranges. It
  // is not computed from the records, so vertices added to a test should stay inside it.
  for (double v : {630000.0, 4830000.0, 630100.0, 4830100.0, -10.0, 100.0, 0.0, 0.0}) put<double>(bytes, v);
  return bytes + body;
}

std::vector<Vertex> ours(const std::string& name)
{
  LASreaderSHP reader;
  std::vector<Vertex> points;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(reader.open(name.c_str()));
  while (reader.read_point()) points.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
  EXPECT_FALSE(reader.has_error());
  return points;
}

TEST(ShpReader, GivesTheVerticesOgrGives)
{
  ScratchDirectory dir("shp_ogr_");
  const std::vector<std::vector<Vertex>> singles = {{{630000.25, 4830000.5, 12.75}}, {{630050, 4830099.99, -3}}};
  const std::vector<std::vector<Vertex>> multis = {{{630001, 4830002, 3}, {630004, 4830005, 6}, {630007.5, 4830008, 9}},
                                                   {{630010, 4830011, 12}}};
  struct Case
  {
    I32 type;
    const std::vector<std::vector<Vertex>>* records;
  };
  const Case cases[] = {{1, &singles}, {11, &singles}, {21, &singles}, {8, &multis}, {18, &multis}, {28, &multis}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.type);
    const std::string name = dir.file("s" + std::to_string(c.type) + ".shp");
    write_text(name, shapefile(c.type, *c.records));
    const std::vector<Vertex> points = ours(name);
    size_t vertices = 0;
    for (const std::vector<Vertex>& record : *c.records) vertices += record.size();
    // Checked against the input first, so a reader that loses points is caught before ogr2ogr
    // comes into play.
    ASSERT_EQ(points.size(), vertices);
    const std::string csv = dir.file("s" + std::to_string(c.type) + ".csv");
    // SHAPE_RESTORE_SHX is needed because the test writes no .shx index beside the .shp file.
    // -explodecollections gives each vertex of a multipoint its own row, so rows and points can be
    // compared by index.
    const int code = run_oracle({"ogr2ogr", "--config", "SHAPE_RESTORE_SHX", "YES", "-f", "CSV", "-lco",
                                 "GEOMETRY=AS_XYZ", "-explodecollections", csv, name},
                                dir.file("ogr.out"), dir.file("ogr.err"));
    ASSERT_EQ(code, 0) << "ogr2ogr (Debian package gdal-bin) is needed: " << read_text(dir.file("ogr.err"));
    std::istringstream lines(read_text(csv));
    std::string line;
    std::getline(lines, line);  // the column names
    std::vector<Vertex> ogr;
    while (std::getline(lines, line))
    {
      // With blanks for commas, the stream operators below can read the leading coordinate
      // columns.
      for (char& ch : line)
        if (ch == ',') ch = ' ';
      std::istringstream values(line);
      Vertex v{0, 0, 0};
      values >> v.x >> v.y;
      // For the other types z stays 0, which is then also required of the reader.
      if (c.type == 11 || c.type == 18) values >> v.z;
      ogr.push_back(v);
    }
    ASSERT_EQ(points.size(), ogr.size());
    for (size_t i = 0; i < points.size(); i++)
    {
      // Rounding to a grid of 0.01 moves a coordinate by up to 0.005; the rest is room for
      // floating point error.
      EXPECT_NEAR(points[i].x, ogr[i].x, 0.0051);
      EXPECT_NEAR(points[i].y, ogr[i].y, 0.0051);
      EXPECT_NEAR(points[i].z, ogr[i].z, 0.0051);
    }
  }
}

TEST(ShpReader, DamagedFilesEndWithAnErrorLine)
{
  const std::vector<std::vector<Vertex>> one = {{{630000, 4830000, 0}}};
  const std::vector<std::vector<Vertex>> three = {{{630001, 4830002, 3}, {630004, 4830005, 6}, {630007, 4830008, 9}}};
  std::string with_null = shapefile(1, one);
  {
    // a null record between two points
    std::string null_record;
    // Record number 2 with a length of 2 words, which is just the 4 bytes of shape type 0.
    put_big(null_record, 2);
    put_big(null_record, 2);
    put<I32>(null_record, 0);
    // The appended record is numbered 1 again, and the main header still gives the length of the
    // first file. The test expects both points, so neither may end the reading early.
    with_null += null_record + shapefile(1, one).substr(100);
  }
  struct Case
  {
    const char* name;
    std::string bytes;
    bool opens;
    I64 points;
    bool error;
  };
  std::string polygon = shapefile(1, one);
  // Byte 32 is the low byte of the shape type in the main header: seven big-endian words and the
  // version come before it.
  polygon[32] = 5;
  // The multipoint cases open, because the main header is intact, and fail at the first record.
  // Byte 150 cuts two bytes into the first x: 100 for the main header, 8 for the record header and
  // 40 for type, box and count come before the vertices. A file without records is no error.
  const Case cases[] = {
      {"short main header", shapefile(1, one).substr(0, 60), false, 0, false},
      {"polygons", polygon, false, 0, false},
      {"null record", with_null, true, 2, false},
      {"huge multipoint count", shapefile(8, three, 2000000000), true, 0, true},
      {"negative multipoint count", shapefile(8, three, -5), true, 0, true},
      {"cut record", shapefile(8, three).substr(0, 150), true, 0, true},
      {"no records", shapefile(1, {}), true, 0, false},
  };
  ScratchDirectory dir("shp_damage_");
  const std::string name = dir.file("damaged.shp");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderSHP reader;
    const DamagedRead read = read_damaged(reader, name, c.bytes);
    ASSERT_EQ(read.opened, c.opens);
    EXPECT_EQ(read.count, c.points);
    EXPECT_EQ(reader.has_error(), c.error);
  }
}

}  // namespace

namespace {

// Null shapes, which ogr2ogr writes for rows without a geometry, hold no point and are skipped without a
// word; a record of another shape type is said once per input, however often it is read.
TEST(ShpReader, NullShapesAreSkippedWithoutAWordAndOtherTypesSaidOnce)
{
  ScratchDirectory dir("shp_null_");
  const std::string csv = dir.file("rows.csv");
  // Rows 2 and 4 have no geometry, so one null shape lies between the points and one at the very
  // end.
  write_text(csv, "WKT,id\n\"POINT (630000.5 4830000.25)\",1\n,2\n\"POINT (630010 4830020)\",3\n,4\n");
  const std::string written = dir.file("rows.shp");
  const int code = run_oracle({"ogr2ogr", "-f", "ESRI Shapefile", "-nlt", "POINT", written, csv}, dir.file("ogr.out"),
                              dir.file("ogr.err"));
  ASSERT_EQ(code, 0) << "ogr2ogr (Debian package gdal-bin) is needed: " << read_text(dir.file("ogr.err"));
  std::string mixed = shapefile(1, {{{630000, 4830000, 0}}});
  {
    // a multipoint record among the points
    const std::string multipoint = shapefile(8, {{{630001, 4830002, 0}}}).substr(100);
    // The multipoint has 56 bytes of content where a point has 20, so the last point is found only
    // if the skip goes by the length of the record itself.
    mixed += multipoint + shapefile(1, {{{630003, 4830004, 0}}}).substr(100);
  }
  const std::string made = dir.file("mixed.shp");
  write_text(made, mixed);
  struct Case
  {
    std::string name;
    I64 points;
    std::string message;
  };
  const Case cases[] = {
      {written, 2, ""},
      {made, 2, "WARNING: wrong shape type 8 != 1 in record\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderSHP reader;
    // One capture spans open(), both passes and the reopen() after each, so a warning repeated in
    // the second pass would make the text differ.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(c.name.c_str()));
    for (int pass = 0; pass < 2; pass++)
    {
      I64 count = 0;
      while (reader.read_point()) count++;
      EXPECT_EQ(count, c.points);
      EXPECT_FALSE(reader.has_error());
      // Goes back to the start for the next pass with the same reader object, which is what has to
      // remember that the warning was given.
      ASSERT_TRUE(reader.reopen(c.name.c_str()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
