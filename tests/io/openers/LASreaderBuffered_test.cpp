// The buffered reader: a main file followed by the points of its neighbours inside the buffer, the
// header's counts and bounds with and without the buffer, the area, filter and transform on every
// pass, a buffer that no longer fits the main file's integer grid, refused or damaged inputs, and
// neighbours each held against the main file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASreaderBuffered.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

struct Seen
{
  F64 x, y, z;
  U16 intensity;
  U8 classification;
  U8 user_data;
  bool operator==(const Seen& o) const
  {
    return x == o.x && y == o.y && z == o.z && intensity == o.intensity && classification == o.classification &&
           user_data == o.user_data;
  }
};

Seen seen(const LASpoint& p) { return {p.get_x(), p.get_y(), p.get_z(), p.intensity, p.classification, p.user_data}; }

struct Bounds
{
  F64 min_x, min_y, min_z, max_x, max_y, max_z;
};

struct Written
{
  std::vector<Seen> points;
  Bounds bounds;
};

// Writes the points as a LAS file of the point type with the scale factor and offsets; the header's
// bounds are those of the stored coordinates. A legacy point type in a LAS 1.4 file (as_las14) has
// both the legacy and the extended counts.
Written write_las(const std::string& name, const std::vector<GeneratedPoint>& points, U8 point_type, F64 scale,
                  F64 x_offset, F64 y_offset, bool as_las14 = false)
{
  GeneratorOptions options;
  options.point_type = point_type;
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  if (as_las14 && header.version_minor < 4)
  {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
    header.extended_number_of_point_records = header.number_of_point_records;
    for (int r = 0; r < 5; r++) header.extended_number_of_points_by_return[r] = header.number_of_points_by_return[r];
  }
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
  header.x_offset = x_offset;
  header.y_offset = y_offset;
  Written written;
  write_las_points(name, header, points, [&](const LASpoint& point) { written.points.push_back(seen(point)); });
  written.bounds = {header.min_x, header.min_y, header.min_z, header.max_x, header.max_y, header.max_z};
  return written;
}

std::vector<GeneratedPoint> cloud(U32 count, U32 seed, F64 min_x, F64 min_y, U8 point_type)
{
  GeneratorOptions options;
  options.point_count = count;
  options.seed = seed;
  options.point_type = point_type;
  options.extent = 30.0;
  options.min_x = min_x;
  options.min_y = min_y;
  options.noise_points = 0;
  return generate_point_cloud(options);
}

std::vector<Seen> read_all(LASreader* reader)
{
  std::vector<Seen> points;
  while (reader->read_point()) points.push_back(seen(reader->point));
  return points;
}

std::unique_ptr<LASreader> open_with(LASreadOpener& opener, std::vector<std::string> words)
{
  words.insert(words.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  EXPECT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
  return std::unique_ptr<LASreader>(opener.open());
}

// a main tile with a neighbour to the east and one to the north, 30 units wide each
struct Tiles
{
  std::string main, east, north;
  Written main_points, east_points, north_points;
};

Tiles write_tiles(const ScratchDirectory& dir, U8 point_type, bool as_las14 = false)
{
  Tiles tiles;
  tiles.main = dir.file("main.las");
  tiles.east = dir.file("east.las");
  tiles.north = dir.file("north.las");
  tiles.main_points = write_las(tiles.main, cloud(600, 1, 630000.0, 4830000.0, point_type), point_type, 0.01, 630000.0,
                                4830000.0, as_las14);
  tiles.east_points = write_las(tiles.east, cloud(600, 2, 630030.0, 4830000.0, point_type), point_type, 0.01, 630000.0,
                                4830000.0, as_las14);
  tiles.north_points = write_las(tiles.north, cloud(600, 3, 630000.0, 4830030.0, point_type), point_type, 0.01,
                                 630000.0, 4830000.0, as_las14);
  return tiles;
}

// the neighbour points inside the buffer of width b around the main tile's bounds
std::vector<Seen> inside_buffer(const Tiles& tiles, F64 b)
{
  const Bounds& m = tiles.main_points.bounds;
  std::vector<Seen> buffer;
  for (const Written* neighbor : {&tiles.east_points, &tiles.north_points})
  {
    for (const Seen& p : neighbor->points)
    {
      if (m.min_x - b <= p.x && p.x < m.max_x + b && m.min_y - b <= p.y && p.y < m.max_y + b) buffer.push_back(p);
    }
  }
  return buffer;
}

std::vector<Seen> concat(std::vector<Seen> a, const std::vector<Seen>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(LASreaderBuffered, NeighbourPointsInsideTheBufferFollowTheMainPointsUntilRemoved)
{
  struct Case
  {
    U8 point_type;
    bool as_las14;
    bool legacy_count, extended_count;  // the header counts its points there
  };
  // LAS 1.2, LAS 1.4 with a new point type (extended count only), LAS 1.4 with a legacy point type
  const Case cases[] = {{1, false, true, false}, {6, false, false, true}, {1, true, true, true}};
  for (const Case& c : cases)
  {
    ScratchDirectory dir("buffered-");
    const Tiles tiles = write_tiles(dir, c.point_type, c.as_las14);
    const std::vector<Seen> buffer = inside_buffer(tiles, 5.0);
    ASSERT_FALSE(buffer.empty());
    ASSERT_LT(buffer.size(), tiles.east_points.points.size() + tiles.north_points.points.size());
    LASreaderLAS main_file;
    ASSERT_TRUE(main_file.open(tiles.main.c_str()));
    const LASheader original = main_file.header;

    LASreaderBuffered reader;
    reader.set_buffer_size(5.0f);
    ASSERT_TRUE(reader.set_file_name(tiles.main.c_str()));
    ASSERT_TRUE(reader.add_neighbor_file_name(tiles.east.c_str()));
    ASSERT_TRUE(reader.add_neighbor_file_name(tiles.north.c_str()));
    EXPECT_TRUE(reader.add_neighbor_file_name(tiles.main.c_str()));  // never its own neighbour: not taken
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LASreaderBuffered: adding " + std::to_string(buffer.size()) + " buffer points.\n");

    // counts and bounds with the buffer
    const I64 total = 600 + static_cast<I64>(buffer.size());
    EXPECT_EQ(reader.point_total, total);
    EXPECT_EQ(reader.header.number_of_point_records, c.legacy_count ? static_cast<U32>(total) : 0u);
    EXPECT_EQ(reader.header.extended_number_of_point_records, c.extended_count ? static_cast<U64>(total) : 0u);
    Bounds enlarged = tiles.main_points.bounds;
    for (const Seen& p : buffer)
    {
      enlarged.min_x = std::min(enlarged.min_x, p.x), enlarged.max_x = std::max(enlarged.max_x, p.x);
      enlarged.min_y = std::min(enlarged.min_y, p.y), enlarged.max_y = std::max(enlarged.max_y, p.y);
      enlarged.min_z = std::min(enlarged.min_z, p.z), enlarged.max_z = std::max(enlarged.max_z, p.z);
    }
    EXPECT_EQ(reader.header.max_x, enlarged.max_x);
    EXPECT_EQ(reader.header.max_y, enlarged.max_y);
    EXPECT_EQ(reader.header.min_z, enlarged.min_z);
    EXPECT_EQ(reader.header.max_z, enlarged.max_z);
    EXPECT_EQ(reader.header.min_x, tiles.main_points.bounds.min_x);

    // main points first, then the buffer points, on both passes
    const std::vector<Seen> expected = concat(tiles.main_points.points, buffer);
    EXPECT_EQ(read_all(&reader), expected);
    EXPECT_FALSE(reader.read_point());
    EXPECT_EQ(reader.point.X, 0);
    EXPECT_EQ(reader.point.return_number, 1);
    ASSERT_TRUE(reader.reopen());
    EXPECT_EQ(read_all(&reader), expected);

    // without the buffer: the main file's own counts (legacy and extended) and bounds
    reader.remove_buffer();
    EXPECT_EQ(reader.point_total, 600);
    EXPECT_EQ(reader.header.number_of_point_records, original.number_of_point_records);
    EXPECT_EQ(reader.header.extended_number_of_point_records, original.extended_number_of_point_records);
    for (int r = 0; r < 5; r++)
      EXPECT_EQ(reader.header.number_of_points_by_return[r], original.number_of_points_by_return[r]);
    for (int r = 0; r < 15; r++)
      EXPECT_EQ(reader.header.extended_number_of_points_by_return[r], original.extended_number_of_points_by_return[r]);
    EXPECT_EQ(reader.header.max_x, original.max_x);
    EXPECT_EQ(reader.header.max_y, original.max_y);
    EXPECT_EQ(reader.header.min_z, original.min_z);
    EXPECT_EQ(reader.header.vlr_lasoriginal, nullptr);
    ASSERT_TRUE(reader.reopen());
    EXPECT_EQ(read_all(&reader), tiles.main_points.points);
  }
}

TEST(LASreaderBuffered, AreaFilterAndTransformHoldForMainAndBufferPointsOnEveryPass)
{
  ScratchDirectory dir("buffered-");
  const Tiles tiles = write_tiles(dir, 1);
  // a rectangle across the main tile's eastern edge, into the buffer
  const F64 min_x = 630020.0, min_y = 4830005.0, max_x = 630034.0, max_y = 4830025.0;
  auto kept = [&](const Seen& p) {
    return p.classification == 2 && min_x <= p.x && p.x < max_x && min_y <= p.y && p.y < max_y;
  };
  std::vector<Seen> main_kept, buffer_kept;
  for (Seen p : tiles.main_points.points)
    if (kept(p)) main_kept.push_back((p.user_data = 9, p));
  for (Seen p : inside_buffer(tiles, 5.0))
    if (kept(p)) buffer_kept.push_back((p.user_data = 9, p));
  ASSERT_FALSE(main_kept.empty());
  ASSERT_FALSE(buffer_kept.empty());

  LASreadOpener opener;
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader =
      open_with(opener, {"-i", tiles.main, tiles.east, tiles.north, "-buffered", "5", "-keep_class", "2",
                         "-set_user_data", "9", "-inside", "630020", "4830005", "630034", "4830025"});
  testing::internal::GetCapturedStderr();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_area_kind(), 3u);
  EXPECT_EQ(reader->header.max_x, max_x);
  EXPECT_EQ(opener.get_file_name(), tiles.main);

  const std::vector<Seen> expected = concat(main_kept, buffer_kept);
  EXPECT_EQ(read_all(reader.get()), expected);
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_EQ(read_all(reader.get()), expected);
  // a last pass without the buffer
  ASSERT_TRUE(opener.reopen(reader.get(), false));
  EXPECT_EQ(read_all(reader.get()), main_kept);
  EXPECT_EQ(reader->point_total, 600);
  EXPECT_EQ(reader->header.max_x, max_x);
}

TEST(LASreaderBuffered, BufferPointsSpanSeveralBlocksInTheirOrder)
{
  ScratchDirectory dir("buffered-");
  const std::string main = dir.file("main.las"), overlap = dir.file("overlap.las");
  const Written main_points = write_las(main, cloud(100, 1, 630000.0, 4830000.0, 3), 3, 0.01, 630000.0, 4830000.0);
  // a neighbour over the same ground: all of its points lie inside the buffer, three blocks of them
  const Written overlap_points =
      write_las(overlap, cloud(25000, 2, 630000.0, 4830000.0, 3), 3, 0.01, 630000.0, 4830000.0);

  LASreaderBuffered reader;
  reader.set_buffer_size(1.0f);
  ASSERT_TRUE(reader.set_file_name(main.c_str()));
  ASSERT_TRUE(reader.add_neighbor_file_name(overlap.c_str()));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LASreaderBuffered: adding 25000 buffer points.\n");
  const std::vector<Seen> expected = concat(main_points.points, overlap_points.points);
  EXPECT_EQ(read_all(&reader), expected);
  ASSERT_TRUE(reader.reopen());
  EXPECT_EQ(read_all(&reader), expected);
}

TEST(LASreaderBuffered, WithoutOtherNeighboursNothingIsBuffered)
{
  ScratchDirectory dir("buffered-");
  const Tiles tiles = write_tiles(dir, 1);
  struct Case
  {
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"-i", tiles.main, "-buffered", "5", "-neighbors", tiles.main}},
      // a neighbour that lies wholly outside the buffer
      {{"-i", tiles.main, "-buffered", "5", "-neighbors", dir.file("far.las")}},
  };
  write_las(dir.file("far.las"), cloud(50, 4, 631000.0, 4830000.0, 1), 1, 0.01, 630000.0, 4830000.0);
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader = open_with(opener, c.words);
    const std::string message = testing::internal::GetCapturedStderr();
    ASSERT_NE(reader, nullptr) << message;
    EXPECT_EQ(reader->point_total, 600);
    EXPECT_EQ(reader->header.max_x, tiles.main_points.bounds.max_x);
    EXPECT_EQ(read_all(reader.get()), tiles.main_points.points);
  }
}

// A buffer beyond the main file's grid changes the header's grid: a moved offset keeps every
// coordinate; a coarser scale factor moves the points of the main file and of the neighbour, and each
// file says the largest move once its points have been delivered, and only once.
TEST(LASreaderBuffered, ABufferBeyondTheMainGridChangesItAndPointsThatMoveSaySoOnce)
{
  struct File
  {
    std::vector<GeneratedPoint> points;
    F64 x_offset;
  };
  struct Case
  {
    const char* what;
    File main, neighbor;
    F32 buffer;
    std::string opened;  // the messages of opening after the count of buffer points
    F64 x_scale, x_offset;
    std::string read;  // the messages of the first pass ('M' the main file, 'N' the neighbour)
  };
  const Case cases[] = {
      // the main file's x reaches 2100010000 millimetres, close to the 32-bit limit
      {"the offset moves",
       {{point_at(2100000.0, 1.0, 2.0), point_at(2100010.0, 9.0, 3.0)}, 0.0},
       {{point_at(2150000.0, 2.0, 4.0), point_at(2150020.0, 8.0, 5.0)}, 2150000.0},
       100000.0f,
       "WARNING: i changed x_offset from 0 to 2.12501e+06 to accommodate enlarged bounding box\n",
       0.001,
       2125010.0,
       ""},
      {"the scale factor coarsens",
       {{point_at(0.0, 1.0, 2.0), point_at(10.004, 9.0, 3.0)}, 0.0},
       {{point_at(30000000.0, 2.0, 4.0), point_at(30000010.002, 8.0, 5.0)}, 30000000.0},
       40000000.0f,
       "WARNING: i changed x_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n"
       "WARNING: i changed x_offset from 0 to 1.5e+07 to accommodate enlarged bounding box\n",
       0.01,
       15000005.0,
       "WARNING: x coordinates of 'M' moved onto the merged grid of scale factor 0.01, the largest move 0.004\n"
       "WARNING: x coordinates of 'N' moved onto the merged grid of scale factor 0.01, the largest move 0.002\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir("buffered-");
    const std::string main = dir.file("main.las"), neighbor = dir.file("neighbor.las");
    const Written main_points = write_las(main, c.main.points, 1, 0.001, c.main.x_offset, 0.0);
    const Written neighbor_points = write_las(neighbor, c.neighbor.points, 1, 0.001, c.neighbor.x_offset, 0.0);

    LASreaderBuffered reader;
    reader.set_buffer_size(c.buffer);
    ASSERT_TRUE(reader.set_file_name(main.c_str()));
    ASSERT_TRUE(reader.add_neighbor_file_name(neighbor.c_str()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LASreaderBuffered: adding 2 buffer points.\n" + c.opened);
    EXPECT_EQ(reader.header.x_offset, c.x_offset);
    EXPECT_EQ(reader.header.x_scale_factor, c.x_scale);

    std::string read = c.read;
    for (size_t at = read.find("'M'"); at != std::string::npos; at = read.find("'M'"))
      read.replace(at, 3, "'" + main + "'");
    for (size_t at = read.find("'N'"); at != std::string::npos; at = read.find("'N'"))
      read.replace(at, 3, "'" + neighbor + "'");
    const std::vector<Seen> expected = concat(main_points.points, neighbor_points.points);
    for (int pass = 0; pass < 2; pass++)
    {
      testing::internal::CaptureStderr();
      const std::vector<Seen> delivered = read_all(&reader);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), pass == 0 ? read : std::string());
      ASSERT_EQ(delivered.size(), expected.size());
      for (size_t i = 0; i < expected.size(); i++)
      {
        EXPECT_NEAR(delivered[i].x, expected[i].x, read.empty() ? 1e-6 : 0.004 + 1e-9) << i;
        EXPECT_EQ(delivered[i].y, expected[i].y) << i;
      }
      EXPECT_FALSE(reader.has_error());
      ASSERT_TRUE(reader.reopen());
    }
  }
}

TEST(LASreaderBuffered, RefusedNamesAndDamagedFilesFailWithTheirMessages)
{
  ScratchDirectory dir("buffered-");
  const Tiles tiles = write_tiles(dir, 1);
  const std::string cut = dir.file("cut.las"), missing = dir.file("missing.las");
  {
    std::ifstream in(tiles.main, std::ios::binary);
    std::vector<char> bytes(150);
    in.read(bytes.data(), 150);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 150);
  }

  LASreaderBuffered reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.set_file_name(nullptr));
  EXPECT_FALSE(reader.set_file_name(missing.c_str()));
  EXPECT_FALSE(reader.add_neighbor_file_name(missing.c_str()));
  EXPECT_FALSE(reader.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is NULL\nERROR: file '" + missing +
                "' cannot be opened: No such file or directory\nERROR: file '" + missing +
                "' cannot be opened: No such file or directory\nERROR: no input name\n");

  struct Case
  {
    std::vector<std::string> words;
    std::string message;
  };
  // a neighbour that cannot be opened fails the reader: its buffer points would be missing
  const std::string not_opened = "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n";
  const Case cases[] = {
      {{"-i", tiles.main, "-neighbors", missing, "-buffered", "5"}, not_opened},
      {{"-i", tiles.main, missing, "-buffered", "5"}, not_opened},
      {{"-i", cut, tiles.east, "-buffered", "5"},
       "ERROR: reading header.z_scale_factor\n         opening '" + cut + "'\n"},
      {{"-i", tiles.main, cut, "-buffered", "5"},
       "ERROR: reading header.z_scale_factor\n         opening neighbor '" + cut + "'\n"},
      // of several neighbours, the one that cannot be opened
      {{"-i", tiles.main, tiles.east, cut, "-buffered", "5"},
       "ERROR: reading header.z_scale_factor\n         opening neighbor '" + cut + "'\n"},
  };
  for (const Case& c : cases)
  {
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_with(opener, c.words), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(LASreaderBuffered, NeighboursWhosePointTypeTheMainTypeDoesNotHoldAreRefused)
{
  // main points of type 1 hold neither the colours of type 3 nor the extended fields of type 6; main points
  // of type 6 hold every field of type 1
  struct Case
  {
    U8 main_type, neighbor_type;
    bool refused;
  };
  const Case cases[] = {{1, 3, true}, {1, 6, true}, {6, 1, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.main_type) + " beside " + std::to_string(c.neighbor_type));
    ScratchDirectory dir("buffered-types-");
    const std::string main = dir.file("main.las"), east = dir.file("east.las");
    write_las(main, cloud(100, 1, 630000.0, 4830000.0, c.main_type), c.main_type, 0.01, 630000.0, 4830000.0);
    write_las(east, cloud(100, 2, 630030.0, 4830000.0, c.neighbor_type), c.neighbor_type, 0.01, 630000.0, 4830000.0);
    LASreaderBuffered reader;
    reader.set_buffer_size(5.0f);
    ASSERT_TRUE(reader.set_file_name(main.c_str()));
    ASSERT_TRUE(reader.add_neighbor_file_name(east.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.open(), !c.refused);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused)
      EXPECT_EQ(err, "ERROR: point type " + std::to_string(c.neighbor_type) + " of '" + east +
                         "' has fields that point type " + std::to_string(c.main_type) + " of '" + main +
                         "' does not hold. the files are not merged\n");
    else
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  }
}

TEST(LASreaderBuffered, EachNeighbourIsHeldAgainstTheMainFileNotAgainstTheFirstNeighbour)
{
  // main points of type 7 hold every field of types 1 and 6, in either order of the neighbours; main
  // points of type 1 hold those of a type 1 neighbour but not those of a type 6 one after it
  struct Case
  {
    U8 main_type;
    std::vector<U8> neighbor_types;
    bool refused;
  };
  const Case cases[] = {{7, {1, 6}, false}, {7, {6, 1}, false}, {1, {1, 6}, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.main_type) + " beside " + std::to_string(c.neighbor_types[0]) + " and " +
                 std::to_string(c.neighbor_types[1]));
    ScratchDirectory dir("buffered-neighbours-");
    const std::string main = dir.file("main.las");
    write_las(main, cloud(100, 1, 630000.0, 4830000.0, c.main_type), c.main_type, 0.01, 630000.0, 4830000.0);
    std::vector<std::string> words = {"-i", main, "-neighbors"};
    for (size_t i = 0; i < c.neighbor_types.size(); i++)
    {
      const U8 type = c.neighbor_types[i];
      words.push_back(dir.file("n" + std::to_string(i) + ".las"));
      write_las(words.back(),
                cloud(100, 2 + static_cast<U32>(i), 630030.0, 4830000.0 + 30.0 * static_cast<F64>(i), type), type, 0.01,
                630000.0, 4830000.0);
    }
    words.insert(words.end(), {"-buffered", "1000"});
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader = open_with(opener, words);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(reader == nullptr, c.refused) << err;
    if (c.refused)
    {
      EXPECT_EQ(err, "ERROR: point type 6 of '" + words[4] + "' has fields that point type 1 of '" + main +
                         "' does not hold. the files are not merged\n");
      continue;
    }
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    EXPECT_EQ(read_all(reader.get()).size(), 300u);
  }
}

// The main file, or a neighbour named before, under another name (another spelling of its path, a
// link) is not read again: its points would count twice.
TEST(LASreaderBuffered, AFileNamedAgainUnderAnotherNameIsReadOnce)
{
  ScratchDirectory dir("buffered-names-");
  const Tiles tiles = write_tiles(dir, 1);
  const std::vector<Seen> east_only = [&] {
    Tiles east = tiles;
    east.north_points.points.clear();
    return inside_buffer(east, 5.0);
  }();
  ASSERT_FALSE(east_only.empty());
  const std::string spelled = dir.file("./main.las"), linked = dir.file("linked.las");
  ASSERT_EQ(symlink(tiles.main.c_str(), linked.c_str()), 0);
  const std::string folder = dir.name().substr(dir.name().rfind('/') + 1);
  const std::string east_again = dir.file("../" + folder + "/east.las");
  struct Case
  {
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"-i", spelled, "-neighbors", tiles.main, tiles.east}},
      {{"-i", tiles.main, "-neighbors", linked, tiles.east}},
      {{"-i", tiles.main, "-neighbors", tiles.east, east_again}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words[1] + " " + c.words[3] + " " + c.words[4]);
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-buffered", "5"});
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader = open_with(opener, words);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LASreaderBuffered: adding " + std::to_string(east_only.size()) + " buffer points.\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(read_all(reader.get()), concat(tiles.main_points.points, east_only));
  }
}
