// The merged reader: one header for several files (counts summed, bounds united, one quantization
// that fits all), the points of every file on that quantization, the warnings about differing point
// types and enlarged bounds, files that are refused, empty, outside the area or gone, and a second
// pass through the read opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASreaderMerged.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// a point as a program sees it: real coordinates and the fields the tests follow
struct Seen
{
  F64 x, y, z;
  U16 intensity;
  U8 classification;
  U16 point_source_ID;
};

Seen seen(const LASpoint& p)
{
  return {p.get_x(), p.get_y(), p.get_z(), p.intensity, p.classification, p.point_source_ID};
}

// the scale factor and offsets a test file is written with
struct Quantization
{
  F64 scale;
  F64 x_offset, y_offset, z_offset;
};

// Writes the points as a LAS file of the point type with the given quantization; the header's
// bounds are those of the stored coordinates. Returns the points as stored.
std::vector<Seen> write_las(const std::string& name, const std::vector<GeneratedPoint>& points, U8 point_type,
                            const Quantization& q)
{
  GeneratorOptions options;
  options.point_type = point_type;
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = q.scale;
  header.x_offset = q.x_offset;
  header.y_offset = q.y_offset;
  header.z_offset = q.z_offset;
  std::vector<Seen> stored;
  write_las_points(name, header, points, [&](const LASpoint& point) { stored.push_back(seen(point)); });
  return stored;
}

std::vector<GeneratedPoint> cloud(U32 count, U32 seed, F64 min_x, U8 point_type = 1)
{
  GeneratorOptions options;
  options.point_count = count;
  options.seed = seed;
  options.point_type = point_type;
  options.extent = 30.0;
  options.min_x = min_x;
  options.noise_points = 0;
  return generate_point_cloud(options);
}

std::vector<Seen> read_all(LASreader* reader)
{
  std::vector<Seen> points;
  while (reader->read_point()) points.push_back(seen(reader->point));
  return points;
}

// every point at the same place within the tolerance, with the same fields
void expect_same_points(const std::vector<Seen>& actual, const std::vector<Seen>& expected, F64 tolerance)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); i++)
  {
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << i;
    EXPECT_NEAR(actual[i].z, expected[i].z, tolerance) << i;
    EXPECT_EQ(actual[i].intensity, expected[i].intensity) << i;
    EXPECT_EQ(actual[i].classification, expected[i].classification) << i;
  }
}

std::vector<Seen> concat(std::vector<Seen> a, const std::vector<Seen>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Opens the next input of an opener that parsed the given words.
std::unique_ptr<LASreader> open_with(LASreadOpener& opener, std::vector<std::string> words)
{
  words.insert(words.begin(), "program");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  EXPECT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
  return std::unique_ptr<LASreader>(opener.open());
}

const Quantization survey_cm = {0.01, 630000.0, 4830000.0, 0.0};
const Quantization survey_mm = {0.001, 630000.0, 4830000.0, 0.0};

}  // namespace

TEST(LASreaderMerged, DifferentScalesMergeToTheGridThatHoldsBothWithSummedCountsAndUnitedBounds)
{
  ScratchDirectory dir("merged-");
  const std::string a = dir.file("a.las"), b = dir.file("b.las"), out = dir.file("merged.las");
  const std::vector<Seen> first = write_las(a, cloud(300, 1, 630000.0), 1, survey_cm);
  const std::vector<Seen> second = write_las(b, cloud(200, 2, 630020.0), 1, survey_mm);
  LASreaderLAS file_a, file_b;
  ASSERT_TRUE(file_a.open(a.c_str()));
  ASSERT_TRUE(file_b.open(b.c_str()));

  LASreaderMerged merged;
  ASSERT_TRUE(merged.add_file_name(a.c_str()));
  ASSERT_TRUE(merged.add_file_name(b.c_str()));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(merged.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // the millimetre grid holds the centimetre one: in either order, no point moves
  const LASheader& h = merged.header;
  EXPECT_EQ(h.x_scale_factor, 0.001);
  EXPECT_EQ(h.z_scale_factor, 0.001);
  EXPECT_EQ(h.number_of_point_records, 500u);
  EXPECT_EQ(merged.point_total, 500);
  for (int r = 0; r < 5; r++)
    EXPECT_EQ(h.number_of_points_by_return[r],
              file_a.header.number_of_points_by_return[r] + file_b.header.number_of_points_by_return[r]);
  EXPECT_EQ(h.min_x, std::min(file_a.header.min_x, file_b.header.min_x));
  EXPECT_EQ(h.max_x, std::max(file_a.header.max_x, file_b.header.max_x));
  EXPECT_EQ(h.min_y, std::min(file_a.header.min_y, file_b.header.min_y));
  EXPECT_EQ(h.max_y, std::max(file_a.header.max_y, file_b.header.max_y));
  EXPECT_EQ(h.min_z, std::min(file_a.header.min_z, file_b.header.min_z));
  EXPECT_EQ(h.max_z, std::max(file_a.header.max_z, file_b.header.max_z));

  // one output: the points of both files as they are
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(out.c_str(), &merged.header));
  std::vector<Seen> delivered;
  while (merged.read_point())
  {
    ASSERT_TRUE(writer.write_point(&merged.point));
    delivered.push_back(seen(merged.point));
  }
  ASSERT_GT(writer.close(), 0);
  EXPECT_FALSE(merged.has_error());
  expect_same_points(delivered, concat(first, second), 1e-9);

  LASreaderLAS back;
  ASSERT_TRUE(back.open(out.c_str()));
  EXPECT_EQ(back.header.number_of_point_records, 500u);
  EXPECT_EQ(back.header.x_scale_factor, 0.001);
  EXPECT_EQ(back.header.max_x, h.max_x);
  EXPECT_EQ(back.header.min_y, h.min_y);
  std::vector<Seen> read_back = read_all(&back);
  ASSERT_EQ(read_back.size(), delivered.size());
  for (size_t i = 0; i < delivered.size(); i++)
  {
    EXPECT_EQ(read_back[i].x, delivered[i].x);
    EXPECT_EQ(read_back[i].y, delivered[i].y);
    EXPECT_EQ(read_back[i].z, delivered[i].z);
  }
}

TEST(LASreaderMerged, EnlargedBoundsCoarsenTheScaleAndMoveTheOffsetWithWarnings)
{
  ScratchDirectory dir("merged-");
  const std::string a = dir.file("near.las"), b = dir.file("far.las");
  const std::vector<Seen> first =
      write_las(a, {point_at(0.0, 0.0, 0.0), point_at(10.004, 10.0, 10.003)}, 1, {0.001, 0.0, 0.0, 0.0});
  const std::vector<Seen> second =
      write_las(b, {point_at(30000000.0, 5.0, 5000000.0), point_at(30000010.002, 10.0, 5000010.005)}, 1,
                {0.001, 30000000.0, 0.0, 5000000.0});

  LASreaderMerged merged;
  ASSERT_TRUE(merged.add_file_name(a.c_str()));
  ASSERT_TRUE(merged.add_file_name(b.c_str()));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(merged.open());
  // x spans 30000010 units: ten times coarser, and the offset moves to the centre; z spans
  // 5000010: ten times coarser is enough; y fits as it is
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: i changed x_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n"
            "WARNING: i changed x_offset from 0 to 1.5e+07 to accommodate enlarged bounding box\n"
            "WARNING: i changed  z_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n");
  EXPECT_EQ(merged.header.x_scale_factor, 0.01);
  EXPECT_EQ(merged.header.x_offset, 15000005.0);
  EXPECT_EQ(merged.header.y_scale_factor, 0.001);
  EXPECT_EQ(merged.header.z_scale_factor, 0.01);
  EXPECT_EQ(merged.header.z_offset, 0.0);

  // once a file's points are read, the largest move they made onto the coarser grid: 10.004 to 10,
  // 10.003 to 10, 30000010.002 to 30000010 and 5000010.005, half a step, to either neighbour
  testing::internal::CaptureStderr();
  const std::vector<Seen> delivered = read_all(&merged);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: x coordinates of '" + a +
                "' moved onto the merged grid of scale factor 0.01, the largest move 0.004\n"
                "WARNING: z coordinates of '" +
                a +
                "' moved onto the merged grid of scale factor 0.01, the largest move 0.003\n"
                "WARNING: x coordinates of '" +
                b +
                "' moved onto the merged grid of scale factor 0.01, the largest move 0.002\n"
                "WARNING: z coordinates of '" +
                b + "' moved onto the merged grid of scale factor 0.01, the largest move 0.005\n");
  EXPECT_FALSE(merged.has_error());
  expect_same_points(delivered, concat(first, second), 0.005 + 1e-9);

  // a second pass moves the points alike and says nothing again
  ASSERT_TRUE(merged.reopen());
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(&merged).size(), delivered.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LASreaderMerged, DifferentPointTypesAndSizesWarnOnce)
{
  ScratchDirectory dir("merged-");
  std::vector<std::string> names;
  std::vector<Seen> expected;
  // the first file's type 3 holds every field of type 1
  const U8 types[] = {3, 1, 1, 3, 1};
  for (U32 i = 0; i < 5; i++)
  {
    names.push_back(dir.file("tile" + std::to_string(i) + ".las"));
    const std::vector<GeneratedPoint> points = cloud(40, 10 + i, 630000.0 + 30 * i, types[i]);
    expected = concat(expected, write_las(names.back(), points, types[i], survey_cm));
  }
  LASreaderMerged merged;
  for (const std::string& name : names) ASSERT_TRUE(merged.add_file_name(name.c_str()));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(merged.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: files have different point types: 3 vs 1\nWARNING: files have different point sizes: 34 vs 28\n");
  EXPECT_EQ(merged.header.point_data_format, 3);
  EXPECT_EQ(merged.point_total, 200);
  const std::vector<Seen> delivered = read_all(&merged);
  expect_same_points(delivered, expected, 0.0);
}

TEST(LASreaderMerged, PointTypesWhoseFieldsTheFirstTypeDoesNotHoldAreRefused)
{
  struct Case
  {
    U8 first, second;
    bool refused;
  };
  // the later file's colours, GPS times, extended fields or wave packets have no place in the first type
  const Case cases[] = {{1, 3, true},  {1, 6, true},  {3, 6, true},  {6, 3, true},  {0, 1, true},
                        {1, 4, true},  {6, 8, true},  {3, 1, false}, {6, 1, false}, {7, 3, false},
                        {8, 6, false}, {5, 1, false}, {2, 0, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    ScratchDirectory dir("merged-types-");
    const std::string a = dir.file("a.las"), b = dir.file("b.las");
    write_las(a, cloud(20, 1, 630000.0, c.first), c.first, survey_cm);
    write_las(b, cloud(20, 2, 630050.0, c.second), c.second, survey_cm);
    LASreaderMerged merged;
    ASSERT_TRUE(merged.add_file_name(a.c_str()));
    ASSERT_TRUE(merged.add_file_name(b.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(merged.open(), !c.refused);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused)
    {
      EXPECT_EQ(err, "ERROR: point type " + std::to_string(c.second) + " of '" + b + "' has fields that point type " +
                         std::to_string(c.first) + " of '" + a + "' does not hold. the files are not merged\n");
    }
    else
    {
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
      EXPECT_EQ(read_all(&merged).size(), 40u);
    }
  }
}

TEST(LASreaderMerged, RefusedNamesAreSkippedWithTheirMessages)
{
  ScratchDirectory dir("merged-");
  const std::string a = dir.file("a.las"), b = dir.file("b.pcz");
  const std::string bin = dir.file("terra.bin"), txt = dir.file("points.txt");
  const std::vector<Seen> first = write_las(a, cloud(30, 3, 630000.0), 1, survey_cm);
  {
    // the same points compressed: LAS and pcz files are one kind
    LASreaderLAS in;
    ASSERT_TRUE(in.open(a.c_str()));
    LASwriterLAS out;
    ASSERT_TRUE(out.open(b.c_str(), &in.header, 2));
    while (in.read_point()) ASSERT_TRUE(out.write_point(&in.point));
    ASSERT_GT(out.close(), 0);
  }
  std::ofstream(bin) << "not read";
  std::ofstream(txt) << "1 2 3\n";
  const std::string missing = dir.file("missing.las");
  // a named pipe gives its bytes once, and the merged reader opens each file more than once
  const std::string pipe = dir.file("pipe.las");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

  struct Case
  {
    const char* name;
    bool added;
    std::string message;
  };
  const Case cases[] = {
      {nullptr, false, "ERROR: file name pointer is NULL\n"},
      {missing.c_str(), false, "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n"},
      {a.c_str(), true, ""},
      {bin.c_str(), false, "ERROR: cannot mix LAS with BIN. skipping '" + bin + "' ...\n"},
      {txt.c_str(), false, "ERROR: cannot mix LAS with TXT. skipping '" + txt + "' ...\n"},
      {pipe.c_str(), false, "ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n"},
      {b.c_str(), true, ""},
  };
  LASreaderMerged merged;
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(merged.add_file_name(c.name), c.added);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  ASSERT_TRUE(merged.open());
  EXPECT_EQ(merged.point_total, 60);
  expect_same_points(read_all(&merged), concat(first, first), 0.0);

  // a first file that is no file of its kind, and no names at all
  const std::string shp = dir.file("esri.shp");
  {
    std::ofstream(shp) << "no shapefile";
  }
  LASreaderMerged other;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(other.add_file_name(shp.c_str()));
  EXPECT_FALSE(other.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: could not open lasreadershp for file '" + shp + "'\n");
  LASreaderMerged empty;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(empty.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no valid file names\n");

  // the read opener gives no merged reader without every file: the points of a refused one would be
  // missing from the run
  const Case refused[] = {
      {missing.c_str(), false, "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n"},
      {bin.c_str(), false, "ERROR: cannot mix LAS with BIN. skipping '" + bin + "' ...\n"},
  };
  for (const Case& c : refused)
  {
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader = open_with(opener, {"-i", a, c.name, b, "-merged"});
    // the line of the file that is refused is the one line: the merged reader adds none
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(reader, nullptr);
    EXPECT_FALSE(opener.active());
  }
}

TEST(LASreaderMerged, AnEmptyFirstFileGivesWayToTheFirstFileWithPoints)
{
  ScratchDirectory dir("merged-");
  const std::string empty = dir.file("empty.las"), full = dir.file("full.las");
  write_las(empty, {}, 1, {0.001, 1.0, 2.0, 3.0});
  const std::vector<Seen> points = write_las(full, cloud(50, 4, 630000.0), 1, survey_cm);
  LASreaderLAS file;
  ASSERT_TRUE(file.open(full.c_str()));

  LASreaderMerged merged;
  ASSERT_TRUE(merged.add_file_name(empty.c_str()));
  ASSERT_TRUE(merged.add_file_name(full.c_str()));
  ASSERT_TRUE(merged.open());
  const LASheader& h = merged.header;
  EXPECT_EQ(h.number_of_point_records, 50u);
  EXPECT_EQ(merged.point_total, 50);
  for (int r = 0; r < 5; r++) EXPECT_EQ(h.number_of_points_by_return[r], file.header.number_of_points_by_return[r]);
  EXPECT_EQ(h.x_scale_factor, 0.01);
  EXPECT_EQ(h.x_offset, 630000.0);
  EXPECT_EQ(h.z_offset, 0.0);
  EXPECT_EQ(h.min_x, file.header.min_x);
  EXPECT_EQ(h.max_y, file.header.max_y);
  EXPECT_EQ(h.min_z, file.header.min_z);
  expect_same_points(read_all(&merged), points, 0.0);
}

TEST(LASreaderMerged, AreaFilterTransformAndFileNumbersHoldForEveryPass)
{
  ScratchDirectory dir("merged-");
  const std::string a = dir.file("a.las"), b = dir.file("b.las"), far = dir.file("far.las");
  const std::vector<Seen> first = write_las(a, cloud(400, 5, 630000.0), 1, survey_cm);
  const std::vector<Seen> second = write_las(b, cloud(400, 6, 630030.0), 1, survey_cm);
  write_las(far, cloud(100, 7, 631000.0), 1, survey_cm);

  // the rectangle covers the east of a and the west of b, not far
  const F64 min_x = 630020.0, min_y = 4830005.0, max_x = 630040.0, max_y = 4830025.0;
  std::vector<Seen> expected;
  for (const auto& file : {std::make_pair(&first, 1), std::make_pair(&second, 2)})
  {
    for (Seen p : *file.first)
    {
      if (p.classification != 2 || p.x < min_x || p.x >= max_x || p.y < min_y || p.y >= max_y) continue;
      p.point_source_ID = static_cast<U16>(file.second);
      expected.push_back(p);
    }
  }
  ASSERT_FALSE(expected.empty());

  LASreadOpener opener;
  std::unique_ptr<LASreader> reader = open_with(opener, {"-i", a, b, far, "-merged", "-faf", "-keep_class", "2",
                                                         "-inside", "630020", "4830005", "630040", "4830025"});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->header.file_source_ID, 0);
  EXPECT_EQ(reader->header.min_x, min_x);
  EXPECT_EQ(reader->header.max_y, max_y);
  // a file outside the area is never opened: damaging it after the header pass changes nothing
  std::ofstream(far, std::ios::trunc) << "damaged";

  for (int pass = 0; pass < 2; pass++)
  {
    testing::internal::CaptureStderr();
    const std::vector<Seen> delivered = read_all(reader.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << pass;
    expect_same_points(delivered, expected, 0.0);
    for (size_t i = 0; i < delivered.size() && i < expected.size(); i++)
      EXPECT_EQ(delivered[i].point_source_ID, expected[i].point_source_ID) << i;
    ASSERT_TRUE(opener.reopen(reader.get()));
    EXPECT_EQ(reader->get_area_kind(), 3u);
  }
}

TEST(LASreaderMerged, DamagedOrVanishedFilesAreErrorsTheProgramSees)
{
  ScratchDirectory dir("merged-");
  const std::string a = dir.file("a.las"), b = dir.file("b.las"), cut = dir.file("cut.las");
  const std::vector<Seen> first = write_las(a, cloud(60, 8, 630000.0), 1, survey_cm);
  write_las(b, cloud(60, 9, 630030.0), 1, survey_cm);
  {
    std::ifstream in(a, std::ios::binary);
    std::vector<char> bytes(100);
    in.read(bytes.data(), 100);
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 100);
  }

  // a file cut inside its header fails the header pass: the cause does not name the file, the merged
  // reader's line that does continues it
  LASreadOpener opener;
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader = open_with(opener, {"-i", a, cut, "-merged"});
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: reading header.number_of_variable_length_records\n"
            "         could not open lasreaderlas for file '" +
                cut + "'\n");

  // a damaged LAS 1.4 header whose count, added to the files before it, no count can hold
  const std::string a14 = dir.file("a14.las"), huge = dir.file("huge.las");
  write_las(a14, cloud(60, 10, 630000.0, 6), 6, survey_cm);
  write_las(huge, cloud(60, 11, 630060.0, 6), 6, survey_cm);
  {
    std::fstream patch(huge, std::ios::binary | std::ios::in | std::ios::out);
    const U64 count = 0x7ffffffffffffff0ull;
    patch.seekp(247);  // extended_number_of_point_records
    patch.write(reinterpret_cast<const char*>(&count), sizeof(count));
  }
  LASreadOpener overflow_opener;
  testing::internal::CaptureStderr();
  reader = open_with(overflow_opener, {"-i", a14, huge, "-merged"});
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: the 9223372036854775792 points of '" + huge +
                "' overflow the count of the merged files. the files are not merged\n");

  // a file that vanishes after the header pass stops the points with an error, whose line names it
  LASreaderMerged merged;
  ASSERT_TRUE(merged.add_file_name(a.c_str()));
  ASSERT_TRUE(merged.add_file_name(b.c_str()));
  ASSERT_TRUE(merged.open());
  std::filesystem::remove(b);
  testing::internal::CaptureStderr();
  const std::vector<Seen> delivered = read_all(&merged);
  EXPECT_FALSE(merged.read_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot open file '" + b + "'\n");
  EXPECT_TRUE(merged.has_error());
  expect_same_points(delivered, first, 0.0);
  EXPECT_LT(merged.points_read, merged.point_total);
}

// Waveform files keep the wave packet descriptors their points use: the merged header holds every
// descriptor of any file, and a file whose descriptor of an index differs from the one the files
// before it gave is named (its points are read with the first one). A later file's samples beside it
// are not hidden by a first file whose samples lie nowhere.
TEST(LASreaderMerged, WavePacketDescriptorsOfEveryFileAreKeptWhereTheyAgree)
{
  ScratchDirectory dir("merged-");
  struct File
  {
    U32 samples_of_1;          // samples of descriptor 1
    std::vector<U16> indices;  // the descriptors the file adds to descriptor 1
  };
  const File files[] = {{256, {}}, {256, {128}}, {64, {255, 128}}};
  std::vector<std::string> names;
  for (U32 i = 0; i < 3; i++)
  {
    names.push_back(dir.file("wave" + std::to_string(i) + ".las"));
    const std::vector<GeneratedPoint> points = cloud(30, 20 + i, 630000.0 + 30 * i, 4);
    GeneratorOptions options;
    options.point_type = 4;
    LASheader header;
    ASSERT_TRUE(fill_header(&header, options, points));
    ASSERT_TRUE(header.vlr_wave_packet_descr && header.vlr_wave_packet_descr[1]);
    header.vlr_wave_packet_descr[1]->number_of_samples = files[i].samples_of_1;
    if (i == 1) header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
    for (U16 index : files[i].indices)
    {
      LASvlr_wave_packet_descr descr = *header.vlr_wave_packet_descr[1];
      descr.number_of_samples = index;  // tells the descriptors apart
      U8* payload = static_cast<U8*>(std::malloc(sizeof(descr)));
      std::memcpy(payload, &descr, sizeof(descr));
      header.add_vlr("LASF_Spec", static_cast<U16>(99 + index), sizeof(descr), payload);
    }
    write_las_points(names.back(), header, points);
  }
  LASreaderMerged merged;
  for (const std::string& name : names) ASSERT_TRUE(merged.add_file_name(name.c_str()));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(merged.open());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: wave packet descriptor 1 of '" + names[2] +
                "' differs from the one of the files before it. its points are read with the first one\n");
  EXPECT_EQ(merged.header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL,
            las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL);
  ASSERT_TRUE(merged.header.vlr_wave_packet_descr);
  U32 descriptors = 0;
  for (U32 d = 0; d < 256; d++) descriptors += merged.header.vlr_wave_packet_descr[d] != nullptr;
  EXPECT_EQ(descriptors, 3u);
  for (U16 index : {1, 128, 255})
  {
    ASSERT_TRUE(merged.header.vlr_wave_packet_descr[index]) << index;
    const U32 samples = merged.header.vlr_wave_packet_descr[index]->number_of_samples;
    EXPECT_EQ(samples, index == 1 ? 256u : index);
  }
  EXPECT_EQ(merged.point_total, 90);
  EXPECT_EQ(read_all(&merged).size(), 90u);
}
