// The shapefile overlay reader: parts and their flags, z and measures, skipped records, reopening,
// the attribute table beside the shapefile, and a table of hostile files that must end in one error without large
// allocations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/LASoverlaySHP.hpp"
#include "gui/overlay_cache.hpp"
#include "tests/support/dbf_table.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Builds file images in memory. The format mixes byte orders: the file code and the record headers
// are big-endian, while the version, the types and the record contents are little-endian.
struct Bytes
{
  std::vector<unsigned char> data;
  void be32(int32_t v)
  {
    // The cast to unsigned keeps the shift of negative values well defined; 9994 becomes 00 00 27
    // 0A.
    for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> s));
  }
  void le32(int32_t v)
  {
    for (int s = 0; s < 32; s += 8) data.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> s));
  }
  void f64(double v)
  {
    uint64_t bits;
    // Copying the bits and shifting them out gives little-endian output whatever the byte order of
    // the host.
    std::memcpy(&bits, &v, 8);
    for (int s = 0; s < 64; s += 8) data.push_back(static_cast<unsigned char>(bits >> s));
  }
};

// The header takes 100 bytes: seven big-endian integers, two little-endian ones and eight doubles.
// The file length is among the integers left at 0, so these files can only be read by a reader
// that does not rely on it.
Bytes file_header(int32_t type, int32_t code = 9994, int32_t version = 1000)
{
  Bytes b;
  b.be32(code);
  for (int i = 0; i < 6; i++) b.be32(0);
  b.le32(version);
  b.le32(type);
  // The bounds run min x, min y, max x, max y, then the z and measure ranges; the first test
  // checks min_x as 1 and max_y as 40.
  for (double v : {1.0, 2.0, 30.0, 40.0, 5.0, 6.0, 0.0, 0.0}) b.f64(v);
  return b;
}

// the content of a poly record: parts given by their starts, points as x, y (and z for z types)
Bytes poly_content(int32_t type, const std::vector<int32_t>& starts, const std::vector<std::vector<double>>& pts,
                   bool with_measures = false)
{
  Bytes c;
  c.le32(type);
  for (int i = 0; i < 4; i++) c.f64(0.0);
  c.le32(static_cast<int32_t>(starts.size()));
  c.le32(static_cast<int32_t>(pts.size()));
  for (int32_t s : starts) c.le32(s);
  for (const auto& p : pts)
  {
    c.f64(p[0]);
    c.f64(p[1]);
  }
  // Only the z types store a z range and one z per point. For 23 and 25 a third coordinate in the
  // points is dropped, which is why those cases expect z to be 0.
  if (type == 13 || type == 15)
  {
    c.f64(0.0);
    c.f64(0.0);
    for (const auto& p : pts) c.f64(p[2]);
  }
  if (with_measures)
  {
    c.f64(0.0);
    c.f64(0.0);
    // A value that occurs in no coordinate, so a measure mistaken for a z would show up.
    for (size_t i = 0; i < pts.size(); i++) c.f64(99.0);
  }
  return c;
}

// the content length in words is the content's own unless given
const int32_t OWN_LENGTH = INT32_MIN;

// An explicit length changes only the record header and leaves the content as it is, which lets a
// test declare more or less than it writes. The default is INT32_MIN rather than -1 or 0 so that
// small negative lengths can be passed on as real values.
void add_record(Bytes* file, int32_t number, const Bytes& content, int32_t words = OWN_LENGTH)
{
  file->be32(number);
  // Lengths count 16-bit words: a line with one part and two points has 4 + 32 + 8 + 4 + 32 = 80
  // bytes, so 40 words.
  file->be32(words != OWN_LENGTH ? words : static_cast<int32_t>(content.data.size() / 2));
  file->data.insert(file->data.end(), content.data.begin(), content.data.end());
}

struct Vertex
{
  double x, y, z;
  bool first, last;
  bool operator==(const Vertex& o) const
  {
    // Exact comparison is right here, because the coordinates are stored and read back as the same
    // doubles without arithmetic.
    return x == o.x && y == o.y && z == o.z && first == o.first && last == o.last;
  }
};

// Drains the overlay until read_point returns false. That happens at the end of the file as well
// as on an error, so callers that care about the difference capture stderr. Reading again needs a
// reopen first.
std::vector<Vertex> read_all(LASoverlaySHP* overlay)
{
  std::vector<Vertex> vertices;
  while (overlay->read_point())
    vertices.push_back({overlay->x, overlay->y, overlay->z, overlay->first_of_part, overlay->last_of_part});
  return vertices;
}

class OverlayFile : public testing::Test
{
protected:
  ScratchDirectory directory{"overlay_shp_"};
  std::string write(const Bytes& bytes)
  {
    const std::string name = directory.file("overlay.shp");
    // Each call replaces the previous file of the same test, and "wb" truncates it, so a shorter
    // image leaves no old bytes at its end.
    FILE* f = fopen(name.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data.data(), 1, bytes.data.size(), f);
    fclose(f);
    return name;
  }
};

TEST_F(OverlayFile, PolygonRingsAreSeparateParts)
{
  Bytes file = file_header(5);
  // The starts 0 and 3 split five points into a ring of points 0 to 2 and a ring of points 3 and
  // 4.
  add_record(&file, 1, poly_content(5, {0, 3}, {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}}));
  Bytes empty;
  empty.le32(5);
  for (int i = 0; i < 4; i++) empty.f64(0.0);
  empty.le32(0);
  empty.le32(0);
  add_record(&file, 2, empty);
  // A null shape has only its type, 0, and is accepted in a file of any other type. Unlike the
  // empty record before it, it is counted without a warning.
  Bytes null_shape;
  null_shape.le32(0);
  add_record(&file, 3, null_shape);
  add_record(&file, 4, poly_content(5, {0}, {{7, 7}, {8, 8}}));
  LASoverlaySHP overlay;
  ASSERT_TRUE(overlay.open(write(file).c_str()));
  EXPECT_EQ(overlay.min_x, 1.0);
  EXPECT_EQ(overlay.max_y, 40.0);
  testing::internal::CaptureStderr();
  const std::vector<Vertex> expected = {{0, 0, 0, true, false}, {1, 0, 0, false, false}, {0, 1, 0, false, true},
                                        {5, 5, 0, true, false}, {6, 5, 0, false, true},  {7, 7, 0, true, false},
                                        {8, 8, 0, false, true}};
  EXPECT_EQ(read_all(&overlay), expected);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: found record of shape type 5 with number_of_parts 0 and number_of_points 0. skipping ...\n");
  EXPECT_EQ(overlay.empty_records_skipped, 1);
  EXPECT_EQ(overlay.null_shapes_skipped, 1);
  ASSERT_TRUE(overlay.reopen());
  // The second pass warns about the empty record again; the text is captured only to keep it out
  // of the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(&overlay), expected);
  testing::internal::GetCapturedStderr();
}

TEST_F(OverlayFile, ZAndMeasures)
{
  struct Case
  {
    int32_t type;
    bool measures;
    double z;
  };
  // Measures are optional in type 13, so it appears with and without them and must give the same
  // z.
  for (const Case& c : std::vector<Case>{{13, false, 7.5}, {13, true, 7.5}, {23, true, 0.0}, {25, false, 0.0}})
  {
    Bytes file = file_header(c.type);
    add_record(&file, 1, poly_content(c.type, {0}, {{1, 2, 7.5}, {3, 4, 7.5}}, c.measures));
    LASoverlaySHP overlay;
    ASSERT_TRUE(overlay.open(write(file).c_str())) << c.type;
    const std::vector<Vertex> expected = {{1, 2, c.z, true, false}, {3, 4, c.z, false, true}};
    EXPECT_EQ(read_all(&overlay), expected) << c.type << " " << c.measures;
  }
}

TEST_F(OverlayFile, HostileFilesEndInOneError)
{
  const Bytes good = poly_content(3, {0}, {{1, 2}, {3, 4}});
  // Writes room for exactly one part and one point, 4 + 32 + 8 + 4 + 16 = 64 bytes, whatever
  // counts are declared. With true counts only the part start can be wrong.
  auto with_counts = [](int32_t parts, int32_t points, int32_t first_start) {
    Bytes c;
    c.le32(3);
    for (int i = 0; i < 4; i++) c.f64(0.0);
    c.le32(parts);
    c.le32(points);
    c.le32(first_start);
    c.f64(1.0);
    c.f64(2.0);
    return c;
  };
  struct Case
  {
    const char* what;
    Bytes file;
    std::string message;
    size_t delivered = 0;  // vertices delivered before the error
  };
  std::vector<Case> cases;
  cases.push_back({"point shapes", file_header(1), "ERROR: unsupported shape shape_type 1\n"});
  cases.push_back({"wrong file code", file_header(3, 9995), "ERROR: wrong file code 9995 != 9994\n"});
  cases.push_back({"wrong version", file_header(3, 9994, 999), "ERROR: wrong version 999 != 1000\n"});
  {
    Bytes f = file_header(3);
    add_record(&f, 0, good);
    cases.push_back({"records numbered from 0", f, "ERROR: wrong record number 0 != 1\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, poly_content(5, {0}, {{1, 2}}));
    cases.push_back({"another shape type", f, "ERROR: wrong shape_type 5 != 3\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, good);
    // The header still promises 40 words, but only 75 of the 80 bytes follow. No vertex is
    // expected, so the record has to be found short before its first point is handed out.
    f.data.resize(f.data.size() - 5);
    cases.push_back({"cut in the middle of a record", f, "ERROR: truncated record 1\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, good);
    // Five of the eight header bytes of record 2 are present. The first record is complete, so its
    // two vertices arrive before the error.
    f.be32(2);
    f.data.push_back(0);
    cases.push_back({"cut in a record header", f, "ERROR: truncated record 2\n", 2});
  }
  {
    Bytes f = file_header(3);
    // Twice this many bytes is 4294967294, which does not fit a signed 32-bit integer.
    add_record(&f, 1, good, 0x7FFFFFFF);
    cases.push_back({"a huge content length", f, "ERROR: truncated record 1\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, good, -4);
    cases.push_back({"a negative content length", f, "ERROR: record 1 has content_length -4\n"});
  }
  {
    Bytes f = file_header(3);
    // At 16 bytes a point this would ask for about 34 GB, so the count has to be checked against
    // the record's 64 bytes before anything is allocated.
    add_record(&f, 1, with_counts(1, 0x7FFFFFFF, 0));
    cases.push_back(
        {"a huge point count", f, "ERROR: record 1 of 64 bytes cannot hold 1 parts and 2147483647 points\n"});
  }
  {
    Bytes f = file_header(3);
    // A check of the total size alone would let this through: 44 - 3 * 4 + 16 = 48 bytes, less
    // than the 64 present. The same holds for -1 points below, with 44 + 4 - 16 = 32.
    add_record(&f, 1, with_counts(-3, 1, 0));
    cases.push_back({"a negative part count", f, "ERROR: record 1 of 64 bytes cannot hold -3 parts and 1 points\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, with_counts(1, -1, 0));
    cases.push_back({"a negative point count", f, "ERROR: record 1 of 64 bytes cannot hold 1 parts and -1 points\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, with_counts(1, 1, 5));
    cases.push_back({"a part start beyond the points", f, "ERROR: part 0 of record 1 starts at point 5 of 1\n"});
  }
  {
    Bytes f = file_header(3);
    add_record(&f, 1, with_counts(1, 1, -2));
    cases.push_back({"a negative part start", f, "ERROR: part 0 of record 1 starts at point -2 of 1\n"});
  }
  {
    Bytes f = file_header(3);
    Bytes c = good;
    // Four extra bytes are included in the declared length, so the record is consistent with the
    // file and 2 words remain after its points.
    c.le32(0);
    add_record(&f, 1, c);
    cases.push_back({"content left over", f, "ERROR: remaining content_length 2 after reading record\n"});
  }
  {
    Bytes f = file_header(3);
    Bytes c;
    c.le32(3);
    for (int i = 0; i < 4; i++) c.f64(0.0);
    c.le32(0);
    c.le32(0);
    c.le32(0);
    add_record(&f, 1, c);
    cases.push_back({"an empty record with content", f,
                     "WARNING: found record of shape type 3 with number_of_parts 0 and number_of_points 0.\n"
                     "ERROR:   remaining content_length 2 after reading empty record of shape type 3\n"});
  }
  for (const Case& c : cases)
  {
    LASoverlaySHP overlay;
    testing::internal::CaptureStderr();
    const bool opened = overlay.open(write(c.file).c_str());
    // Some files are refused by open itself and others only while reading. Capturing starts before
    // open, so both kinds are compared in the same way, and the exact match rules out a second
    // message.
    if (opened)
    {
      EXPECT_EQ(read_all(&overlay).size(), c.delivered) << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
  }
}

TEST_F(OverlayFile, MissingFileAndShortHeader)
{
  LASoverlaySHP overlay;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(overlay.open(directory.file("none.shp").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot open SHP file '" + directory.file("none.shp") + "'\n");
  Bytes header = file_header(3);
  // A header cut to 60 of its 100 bytes makes open fail without a message.
  header.data.resize(60);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(overlay.open(write(header).c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Either step may fail after the unsuccessful open, but no point may come out.
  EXPECT_FALSE(overlay.reopen() && overlay.read_point());
}

TEST_F(OverlayFile, CacheReadsAFileOnceAndReportsAnUnreadableOneOnce)
{
  Bytes file = file_header(3);
  add_record(&file, 1, poly_content(3, {0, 1}, {{1, 2}, {3, 4}, {5, 6}}));
  const std::string name = write(file);
  OverlayCache cache;
  testing::internal::CaptureStderr();
  const std::vector<OverlayCache::Strip>* strips = cache.get(name);
  ASSERT_NE(strips, nullptr);
  // A strip is a flat list of x and y without z. The first part has a single point and is still
  // kept as a strip of its own.
  EXPECT_EQ(*strips, (std::vector<OverlayCache::Strip>{{1, 2}, {3, 4, 5, 6}}));
  EXPECT_EQ(cache.get(name), strips) << "the same entry, not read again";
  EXPECT_EQ(cache.get(directory.file("notes.txt")), nullptr);
  // a changed file is read again
  add_record(&file, 2, poly_content(3, {0}, {{7, 8}, {9, 10}}));
  write(file);
  ASSERT_NE(cache.get(name), nullptr);
  EXPECT_EQ(cache.get(name)->size(), 3u);
  const std::string missing = directory.file("missing.shp");
  EXPECT_EQ(cache.get(missing), nullptr);
  EXPECT_EQ(cache.get(missing), nullptr);
  // The single line also shows that the second request for the missing file and the request for
  // notes.txt were silent.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot open '" + missing + "'\n");
}

TEST_F(OverlayFile, AttributeTableBesideTheShapefile)
{
  Bytes file = file_header(3);
  add_record(&file, 1, poly_content(3, {0}, {{1, 2}, {3, 4}}));
  const std::vector<Vertex> expected = {{1, 2, 0, true, false}, {3, 4, 0, false, true}};
  struct Case
  {
    const char* what;
    bool table_written;
    bool with_attributes;
    bool table_expected;
    const char* message;  // "%s" stands for the shapefile's name
  };
  const Case cases[] = {
      {"table read", true, true, true, ""},
      {"table missing", false, true, false, "WARNING: could not open DBF file for '%s' for read\n"},
      {"table not asked for", true, false, false, ""},
  };
  for (const Case& c : cases)
  {
    // A folder of its own for each case, otherwise the case with the missing table would find the
    // one written before it.
    ScratchDirectory folder("overlay_dbf_");
    const std::string name = folder.file("roads.shp");
    FILE* shp = fopen(name.c_str(), "wb");
    ASSERT_NE(shp, nullptr);
    fwrite(file.data.data(), 1, file.data.size(), shp);
    fclose(shp);
    if (c.table_written)
    {
      const std::string table = dbf_table({{"NAME", 'C', 20}, {"LANES", 'N', 2}});
      FILE* dbf = fopen(folder.file("roads.dbf").c_str(), "wb");
      ASSERT_NE(dbf, nullptr);
      fwrite(table.data(), 1, table.size(), dbf);
      fclose(dbf);
    }
    LASoverlaySHP overlay;
    testing::internal::CaptureStderr();
    // A missing table is only a warning: open succeeds and the shapes stay readable.
    ASSERT_TRUE(overlay.open(name.c_str(), c.with_attributes)) << c.what;
    std::string message = c.message;
    // The path is known only at run time, so the placeholder is filled in here.
    if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << c.what;
    ASSERT_EQ(overlay.attribute_table() != nullptr, c.table_expected) << c.what;
    if (c.table_expected)
    {
      const std::vector<DBFreader::Field>& fields = overlay.attribute_table()->fields();
      ASSERT_EQ(fields.size(), 2u);
      EXPECT_EQ(fields[0].name, "NAME");
      EXPECT_EQ(fields[0].type, 'C');
      EXPECT_EQ(fields[0].length, 20);
      EXPECT_EQ(fields[1].name, "LANES");
      EXPECT_EQ(fields[1].type, 'N');
      EXPECT_EQ(fields[1].length, 2);
    }
    // the shapes are read with or without their table
    EXPECT_EQ(read_all(&overlay), expected) << c.what;
    overlay.close();
    // Closing gives up the table, so references to its fields must not be used after this point.
    EXPECT_EQ(overlay.attribute_table(), nullptr) << c.what;
  }

  // the standard input has no table beside it
  LASoverlaySHP overlay;
  testing::internal::CaptureStderr();
  // A null name stands for the standard input. Asking for attributes there makes open fail instead
  // of continuing without a table.
  EXPECT_FALSE(overlay.open(nullptr, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot open DBF for input from stdin\n");
  EXPECT_FALSE(overlay.read_point());
}

}  // namespace
