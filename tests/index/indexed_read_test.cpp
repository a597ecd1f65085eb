// Reading the points of an area through a spatial index: the index is built here the way an
// indexer builds it (a quadtree over the file's area, the point stretches of each cell, sparse
// cells joined, the stretches reduced), written beside the point file or inside a compressed one,
// and the reader must deliver exactly the points of a full scan while reading fewer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "index/LASindex.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/index_file.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {
typedef std::tuple<I32, I32, I32, U16, F64> PointKey;

// A LAS reader that counts the raw points it reads.
class CountingReader : public LASreaderLAS
{
public:
  U64 raw_reads = 0;
  bool read_point_default() override
  {
    raw_reads++;
    return LASreaderLAS::read_point_default();
  }
};

enum AreaKind
{
  RECTANGLE,
  TILE,
  CIRCLE
};

struct Area
{
  const char* what;
  AreaKind kind;
  F64 a, b, c, d;  // rectangle: min x, min y, max x, max y; tile: ll x, ll y, size; circle: x, y, radius
};

void apply_area(LASreader* reader, const Area& area)
{
  switch (area.kind)
  {
  case RECTANGLE: reader->inside_rectangle(area.a, area.b, area.c, area.d); break;
  case TILE: reader->inside_tile(static_cast<F32>(area.a), static_cast<F32>(area.b), static_cast<F32>(area.c)); break;
  case CIRCLE: reader->inside_circle(area.a, area.b, area.c); break;
  }
}

std::vector<PointKey> read_all(LASreader* reader)
{
  std::vector<PointKey> keys;
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    keys.emplace_back(p.X, p.Y, p.Z, p.intensity, p.gps_time);
  }
  return keys;
}

// gives the file the modification time of `other` moved by `seconds`
bool set_modified_after(const std::string& name, const std::string& other, time_t seconds)
{
  struct stat info;
  if (stat(other.c_str(), &info) != 0) return false;
  timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec += seconds;
  return utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

// The points in a shuffled order: blocks of 500 consecutive returns change places, so that the
// file is neither in acquisition order nor sorted in space.
std::vector<GeneratedPoint> shuffled(std::vector<GeneratedPoint> points, U32 seed)
{
  const size_t block = 500;
  const size_t blocks = (points.size() + block - 1) / block;
  std::vector<size_t> order(blocks);
  for (size_t i = 0; i < blocks; i++) order[i] = i;
  GeneratorRandom random(seed);
  for (size_t i = blocks; i > 1; i--) std::swap(order[i - 1], order[random.below(static_cast<U32>(i))]);
  std::vector<GeneratedPoint> result;
  result.reserve(points.size());
  for (size_t b : order)
    for (size_t i = b * block; i < points.size() && i < (b + 1) * block; i++) result.push_back(points[i]);
  return result;
}

// one generated cloud in three files: raw LAS and compressed with the index beside them, and
// compressed with the index inside
struct IndexedFiles
{
  ScratchDirectory scratch{"indexed_read_"};
  std::string directory;
  std::string las, pcz, inner_pcz;
  U64 point_count = 0;
  F64 min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::vector<U8> index;

  bool make(U32 count, F32 cell_side, U32 sparse_points, U32 maximum_intervals)
  {
    directory = scratch.name();
    if (directory.empty()) return false;
    las = directory + "/cloud.las";
    pcz = directory + "/cloud.pcz";
    inner_pcz = directory + "/inner.pcz";

    FixtureCloud cloud = make_fixture_cloud(1, count, 0, 11);
    const std::vector<GeneratedPoint> points = shuffled(cloud.points, 5);
    point_count = points.size();
    min_x = cloud.header->min_x;
    min_y = cloud.header->min_y;
    max_x = cloud.header->max_x;
    max_y = cloud.header->max_y;
    for (U32 compressor : {0u, 2u})
    {
      LASpoint point;
      if (!init_point(&point, cloud.header.get())) return false;
      LASwriterLAS writer;
      if (!writer.open((compressor ? pcz : las).c_str(), cloud.header.get(), compressor)) return false;
      for (const GeneratedPoint& p : points)
      {
        fill_point(&point, p);
        if (!writer.write_point(&point)) return false;
      }
      if (writer.close() <= 0) return false;
    }
    index = build_index(las, cell_side, sparse_points, maximum_intervals);
    if (index.empty()) return false;
    if (!write_bytes(directory + "/cloud.lax", index) || !write_bytes(directory + "/cloud.pcx", index)) return false;
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 5000);
    const LasFixture inner =
        write_las_file(*cloud.header, points, corvex.get(), {FixtureRecord{"Vantrell", 30, index}});
    return !inner.bytes.empty() && write_bytes(inner_pcz, inner.bytes);
  }

  // areas inside the cloud, as fractions of its extent
  std::vector<Area> areas() const
  {
    const F64 w = max_x - min_x;
    const F64 h = max_y - min_y;
    return {
        {"rectangle", RECTANGLE, min_x + 0.2 * w, min_y + 0.3 * h, min_x + 0.45 * w, min_y + 0.5 * h},
        {"tile", TILE, min_x + 0.6 * w, min_y + 0.1 * h, 0.2 * w, 0},
        {"circle", CIRCLE, min_x + 0.5 * w, min_y + 0.7 * h, 0.15 * w, 0},
        {"rectangle over the corner", RECTANGLE, min_x - w, min_y - h, min_x + 0.1 * w, min_y + 0.1 * h},
    };
  }
};

// the points of an area by a full scan, without any index
std::vector<PointKey> scan(const std::string& file, const Area& area)
{
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(file.c_str()));
  EXPECT_EQ(reader.get_index(), nullptr);
  apply_area(&reader, area);
  return read_all(&reader);
}

IndexedFiles& large_files()
{
  static IndexedFiles files;
  static const bool made = files.make(100000, 10.0f, 600, 5000);
  EXPECT_TRUE(made);
  return files;
}

void set_opener_area(LASreadOpener* opener, const Area& area)
{
  switch (area.kind)
  {
  case RECTANGLE: opener->set_inside_rectangle(area.a, area.b, area.c, area.d); break;
  case TILE:
    opener->set_inside_tile(static_cast<F32>(area.a), static_cast<F32>(area.b), static_cast<F32>(area.c));
    break;
  case CIRCLE: opener->set_inside_circle(area.a, area.b, area.c); break;
  }
}

std::string read_opener_errors(const std::string& file, const Area& area, std::vector<PointKey>* keys, bool* indexed)
{
  LASreadOpener opener;
  opener.set_file_name(file.c_str());
  set_opener_area(&opener, area);
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader(opener.open());
  if (reader)
  {
    *indexed = reader->get_index() != nullptr;
    *keys = read_all(reader.get());
  }
  return testing::internal::GetCapturedStderr();
}
}  // namespace

TEST(IndexedRead, AreasDeliverTheFullScanPointsAndReadFewer)
{
  IndexedFiles& files = large_files();
  ASSERT_FALSE(files.index.empty());
  for (const Area& area : files.areas())
  {
    const std::vector<PointKey> expected = scan(files.las, area);
    ASSERT_FALSE(expected.empty()) << area.what;
    struct Source
    {
      const std::string* file;
      bool index_beside;
    };
    const Source sources[] = {{&files.las, true}, {&files.pcz, true}, {&files.inner_pcz, false}};
    for (const Source& source : sources)
    {
      CountingReader reader;
      ASSERT_TRUE(reader.open(source.file->c_str())) << *source.file;
      if (source.index_beside)
      {
        std::unique_ptr<LASindex> index(new LASindex());
        ASSERT_TRUE(index->read(source.file->c_str())) << *source.file;
        reader.set_index(index.release());
      }
      ASSERT_NE(reader.get_index(), nullptr) << *source.file;
      apply_area(&reader, area);
      EXPECT_EQ(read_all(&reader), expected) << area.what << " " << *source.file;
      EXPECT_LT(reader.raw_reads, files.point_count / 2) << area.what << " " << *source.file;
      EXPECT_GE(reader.raw_reads, expected.size()) << area.what << " " << *source.file;
    }
  }
}

TEST(IndexedRead, ReadOpenerAttachesTheIndexBesideTheFile)
{
  IndexedFiles& files = large_files();
  for (const Area& area : files.areas())
  {
    for (const std::string* file : {&files.las, &files.pcz})
    {
      std::vector<PointKey> keys;
      bool indexed = false;
      EXPECT_EQ(read_opener_errors(*file, area, &keys, &indexed), "") << *file;
      EXPECT_TRUE(indexed) << *file;
      EXPECT_EQ(keys, scan(*file, area)) << area.what << " " << *file;
    }
  }
}

TEST(IndexedRead, DamagedIndexFallsBackToAFullScan)
{
  IndexedFiles small;
  ASSERT_TRUE(small.make(3000, 5.0f, 100, 60));
  const std::string index_name = small.directory + "/cloud.lax";
  const Area area = small.areas()[0];
  const std::vector<PointKey> expected = scan(small.las, area);
  ASSERT_FALSE(expected.empty());

  // the first cell record: container 8 bytes, quadtree 44, interval head 12
  const U32 first_cell = 8 + 44 + 12;
  struct Case
  {
    const char* what;
    U32 offset;
    U32 value;
    std::string message;
  };
  const std::string cannot_read = "WARNING (LASindex): cannot read '" + index_name + "'\n";
  const Case cases[] = {
      {"wrong signature", 0, 0x5A53414C,
       "WARNING (LASindex): wrong signature 'LASZ' instead of 'LASX'\n" + cannot_read},
      {"levels 99", 8 + 16, 99,
       "WARNING (LASquadtree): levels 99 is more than 15\nWARNING (LASindex): cannot read LASspatial (LASquadtree)\n" +
           cannot_read},
      {"a huge cell index", first_cell, 0x7FFFFFF0,
       "WARNING (LASindex): cell index 2147483632 outside the quadtree of " + std::to_string(small.index[24]) +
           " levels\n" + cannot_read},
      // the first stretch of the first cell becomes 3000..3000 in a file of 3000 points; which cell
      // that is depends on the record's order, so only the start of the message is compared
      {"an interval past the end", first_cell + 16, 3000, ""},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> damaged = small.index;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    if (c.offset == first_cell + 16) std::memcpy(damaged.data() + c.offset - 4, &c.value, 4);
    ASSERT_TRUE(write_bytes(index_name, damaged));
    std::vector<PointKey> keys;
    bool indexed = true;
    const std::string errors = read_opener_errors(small.las, area, &keys, &indexed);
    if (c.message.empty())
      EXPECT_EQ(errors.rfind("WARNING (LASindex): interval 3000..3000 of cell ", 0), 0u) << c.what << errors;
    else
      EXPECT_EQ(errors, c.message) << c.what;
    EXPECT_FALSE(indexed) << c.what;
    EXPECT_EQ(keys, expected) << c.what;
  }

  // cut at every 4-byte boundary
  for (size_t cut = 0; cut < small.index.size(); cut += 4)
  {
    ASSERT_TRUE(write_bytes(index_name, std::vector<U8>(small.index.begin(), small.index.begin() + cut)));
    std::vector<PointKey> keys;
    bool indexed = true;
    const std::string errors = read_opener_errors(small.las, area, &keys, &indexed);
    EXPECT_TRUE(errors.size() >= cannot_read.size() &&
                errors.compare(errors.size() - cannot_read.size(), cannot_read.size(), cannot_read) == 0)
        << cut << errors;
    EXPECT_FALSE(indexed) << cut;
    EXPECT_EQ(keys, expected) << cut;
  }
}

TEST(IndexedRead, WrongSignatureReadsTheWholeFile)
{
  IndexedFiles small;
  ASSERT_TRUE(small.make(2000, 5.0f, 100, 60));
  const std::string index_name = small.directory + "/cloud.pcx";
  std::vector<U8> damaged = small.index;
  damaged[3] = 'Q';
  ASSERT_TRUE(write_bytes(index_name, damaged));

  LASreadOpener opener;
  opener.set_file_name(small.pcz.c_str());
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader(opener.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING (LASindex): wrong signature 'LASQ' instead of 'LASX'\nWARNING (LASindex): cannot read '" +
                index_name + "'\n");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_index(), nullptr);
  EXPECT_EQ(read_all(reader.get()).size(), 2000u);
}

TEST(IndexedRead, TruncatedPointDataEndsTheIndexedRead)
{
  IndexedFiles small;
  ASSERT_TRUE(small.make(3000, 5.0f, 100, 60));
  // the file loses its last half: the index still names points that are gone
  std::vector<U8> bytes = file_bytes(small.las);
  ASSERT_FALSE(bytes.empty());
  U32 offset_to_point_data;
  std::memcpy(&offset_to_point_data, bytes.data() + las_fixture_offsets::OFFSET_TO_POINT_DATA, 4);
  const U16 record_length = 28;
  bytes.resize(offset_to_point_data + 1500 * record_length);
  ASSERT_TRUE(write_bytes(small.las, bytes));
  ASSERT_TRUE(set_modified_after(small.directory + "/cloud.lax", small.las, 0));

  const Area everything = {"everything", RECTANGLE, small.min_x - 1, small.min_y - 1, small.max_x + 1, small.max_y + 1};
  CountingReader reader;
  ASSERT_TRUE(reader.open(small.las.c_str()));
  std::unique_ptr<LASindex> index(new LASindex());
  ASSERT_TRUE(index->read(small.las.c_str()));
  reader.set_index(index.release());
  apply_area(&reader, everything);
  testing::internal::CaptureStderr();
  const std::vector<PointKey> keys = read_all(&reader);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_EQ(errors.rfind("WARNING: end-of-file after ", 0), 0u) << errors;
  // the area holds every point, so the stretches join into one: the points that are left, then
  // the one read that failed
  EXPECT_EQ(keys.size(), 1500u);
  EXPECT_EQ(reader.raw_reads, 1501u);
}

TEST(IndexedRead, DamagedIndexInsideACompressedFileIsIgnored)
{
  IndexedFiles small;
  ASSERT_TRUE(small.make(2000, 5.0f, 100, 60));
  const Area area = small.areas()[2];
  const std::vector<PointKey> expected = scan(small.pcz, area);
  ASSERT_FALSE(expected.empty());

  FixtureCloud cloud = make_fixture_cloud(1, 2000, 0, 11);
  const std::vector<GeneratedPoint> points = shuffled(cloud.points, 5);
  std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 5000);
  struct Case
  {
    const char* what;
    U32 offset;
    U32 value;
    const char* message;
  };
  const Case cases[] = {
      {"levels 99", 8 + 16, 99,
       "WARNING (LASquadtree): levels 99 is more than 15\nWARNING (LASindex): cannot read LASspatial (LASquadtree)\n"},
      {"an interval past the end", 8 + 44 + 12 + 16, 2000, nullptr},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> damaged = small.index;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    if (!c.message) std::memcpy(damaged.data() + c.offset - 4, &c.value, 4);
    const LasFixture file =
        write_las_file(*cloud.header, points, corvex.get(), {FixtureRecord{"Vantrell", 30, damaged}});
    ASSERT_TRUE(write_bytes(small.inner_pcz, file.bytes));
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(small.inner_pcz.c_str())) << c.what;
    const std::string errors = testing::internal::GetCapturedStderr();
    if (c.message)
      EXPECT_EQ(errors, c.message) << c.what;
    else
      EXPECT_EQ(errors.rfind("WARNING (LASindex): interval 2000..2000 of cell ", 0), 0u) << c.what << errors;
    EXPECT_EQ(reader.get_index(), nullptr) << c.what;
    apply_area(&reader, area);
    EXPECT_EQ(read_all(&reader), expected) << c.what;
  }
}

TEST(IndexedRead, ReopenedReaderUsesItsIndexAgain)
{
  IndexedFiles small;
  ASSERT_TRUE(small.make(2000, 5.0f, 100, 60));
  const Area area = small.areas()[1];
  const std::vector<PointKey> expected = scan(small.las, area);
  ASSERT_FALSE(expected.empty());

  LASreadOpener opener;
  opener.set_file_name(small.las.c_str());
  opener.set_inside_tile(static_cast<F32>(area.a), static_cast<F32>(area.b), static_cast<F32>(area.c));
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader->get_index(), nullptr);
  EXPECT_EQ(read_all(reader.get()), expected);
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_NE(reader->get_index(), nullptr);
  EXPECT_EQ(read_all(reader.get()), expected);
}

namespace {

// Rewrites the points of a LAS file after `change` rearranged them; the header stays as it was.
bool rewrite_points(const std::string& name, const std::function<void(std::vector<LASpoint>& points)>& change)
{
  LASheader header;
  std::vector<LASpoint> points;
  {
    LASreaderLAS reader;
    if (!reader.open(name.c_str())) return false;
    header = reader.header;
    while (reader.read_point()) points.push_back(reader.point);
  }
  change(points);
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header, 0)) return false;
  for (const LASpoint& point : points)
  {
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

// the records in reverse order: same points, same count and bounds, every stretch now elsewhere
void reverse_records(std::vector<LASpoint>& points) { std::reverse(points.begin(), points.end()); }

// the x coordinates handed round in reverse: other points with the same count and bounds
void reverse_x(std::vector<LASpoint>& points)
{
  for (size_t i = 0, j = points.size() - 1; i < j; i++, j--) std::swap(points[i].X, points[j].X);
}

}  // namespace

// An index left beside a file whose records were reordered, or beside another file with the same
// count and bounds, passes the checks before reading; reading through it then finds points where
// the index has none, and the read fails instead of leaving points out.
TEST(IndexedRead, AnIndexOfOtherPointsFailsTheRead)
{
  struct Case
  {
    const char* what;
    void (*change)(std::vector<LASpoint>& points);  // null: the file the index was built from
  };
  const Case cases[] = {{"own points", nullptr}, {"records reordered", reverse_records}, {"x swapped", reverse_x}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IndexedFiles files;
    ASSERT_TRUE(files.make(20000, 5.0f, 100, 2000));
    if (c.change)
    {
      // edited in place, with an index that seems as new as the file
      ASSERT_TRUE(rewrite_points(files.las, c.change));
      ASSERT_TRUE(set_modified_after(files.directory + "/cloud.lax", files.las, 0));
    }
    for (const Area& area : files.areas())
    {
      SCOPED_TRACE(area.what);
      const std::vector<PointKey> expected = scan(files.las, area);
      LASreadOpener opener;
      opener.set_file_name(files.las.c_str());
      set_opener_area(&opener, area);
      testing::internal::CaptureStderr();
      std::unique_ptr<LASreader> reader(opener.open());
      ASSERT_NE(reader, nullptr);
      ASSERT_NE(reader->get_index(), nullptr) << "the index passes the checks before reading";
      const std::vector<PointKey> keys = read_all(reader.get());
      const std::string errors = testing::internal::GetCapturedStderr();
      if (c.change == nullptr)
      {
        EXPECT_EQ(errors, "");
        EXPECT_FALSE(reader->has_error());
        EXPECT_EQ(keys, expected);
        continue;
      }
      EXPECT_TRUE(reader->has_error());
      EXPECT_LE(keys.size(), expected.size());
      // one line with the points found in the selected cells and the points the index gives them
      unsigned long long found = 0;
      unsigned held = 0;
      ASSERT_EQ(std::sscanf(errors.c_str(),
                            "ERROR: spatial index does not match the points: %llu points were read in cells that "
                            "hold %u\n",
                            &found, &held),
                2)
          << errors;
      EXPECT_NE(found, held);
      EXPECT_EQ(errors, "ERROR: spatial index does not match the points: " + std::to_string(found) +
                            " points were read in cells that hold " + std::to_string(held) + "\n");
    }
  }
}

// Points moved in place from cells far away into an area, every point still inside the header's
// bounds: the index made before the edit lists them in their old cells, and reading the area through
// it would leave them out. An index older than its point file is not used.
TEST(IndexedRead, AnIndexOlderThanItsPointFileIsNotUsed)
{
  IndexedFiles files;
  ASSERT_TRUE(files.make(20000, 5.0f, 100, 2000));
  const Area area = files.areas()[0];
  const std::vector<PointKey> inside = scan(files.las, area);
  ASSERT_FALSE(inside.empty());
  ASSERT_TRUE(rewrite_points(files.las, [&](std::vector<LASpoint>& points) {
    // five points from outside the area go to where its first point lies
    U32 moved = 0;
    for (size_t i = points.size(); i-- > 0 && moved < 5;)
    {
      LASpoint& p = points[i];
      const PointKey key(p.X, p.Y, p.Z, p.intensity, p.gps_time);
      if (std::find(inside.begin(), inside.end(), key) != inside.end()) continue;
      p.X = std::get<0>(inside[0]);
      p.Y = std::get<1>(inside[0]);
      moved++;
    }
  }));
  ASSERT_EQ(scan(files.las, area).size(), inside.size() + 5);
  const std::string index_name = files.directory + "/cloud.lax";
  struct Case
  {
    time_t index_age;  // seconds the index was made before the point file was changed
    bool used;
  };
  const Case cases[] = {{0, true}, {1, false}, {100000, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.index_age);
    ASSERT_TRUE(set_modified_after(index_name, files.las, -c.index_age));
    std::vector<PointKey> keys;
    bool indexed = false;
    const std::string errors = read_opener_errors(files.las, area, &keys, &indexed);
    EXPECT_EQ(indexed, c.used);
    if (c.used) continue;
    EXPECT_EQ(errors,
              "WARNING: spatial index '" + index_name + "' is older than '" + files.las + "'. reading without it\n");
    EXPECT_EQ(keys, scan(files.las, area));
  }
}
