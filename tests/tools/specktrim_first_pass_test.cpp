// The first pass of specktrim over a whole file: counting the points on a worker thread beside the
// reader marks exactly what counting them on the reading thread marks, and fails the same way.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/coder_threads.hpp"
#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/support/coder_threads_scope.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tools/specktrim/isolated_search.hpp"
#include "tools/specktrim/point_batch_worker.hpp"

namespace {

// what a search made of a file
struct Outcome
{
  bool gridded = false;
  bool found = false;
  bool over_budget = false;  // the voxels passed the memory budget
  U64 slice_span = 0;
  U32 marked = 0;
  I64 ignored = 0;
  I64 points_read = 0;  // by the first pass
  std::vector<bool> noise;
  std::string messages;
};

Outcome search_file(const std::string& name, const IsolatedSearchSettings& settings, unsigned threads)
{
  CoderThreads chosen(threads);
  Outcome outcome;
  LASreadOpener opener;
  opener.set_file_name(name.c_str());
  std::unique_ptr<LASreader> reader(opener.open());
  EXPECT_TRUE(reader);
  if (!reader) return outcome;
  IsolatedCellSearch search(settings);
  testing::internal::CaptureStderr();
  outcome.gridded = search.grid_points(reader.get());
  outcome.points_read = reader->points_read;
  outcome.found = outcome.gridded && search.find_isolated_cells();
  outcome.messages = testing::internal::GetCapturedStderr();
  outcome.over_budget = search.over_memory_budget();
  outcome.slice_span = search.get_slice_span();
  outcome.marked = search.get_marked_count();
  outcome.ignored = search.get_ignored_count();
  if (!outcome.found) return outcome;
  reader.reset(opener.open(name.c_str()));
  EXPECT_TRUE(reader);
  while (reader && reader->read_point()) outcome.noise.push_back(search.is_noise(&reader->point));
  return outcome;
}

void expect_same(const Outcome& here, const Outcome& beside)
{
  EXPECT_EQ(here.gridded, beside.gridded);
  EXPECT_EQ(here.found, beside.found);
  EXPECT_EQ(here.slice_span, beside.slice_span);
  EXPECT_EQ(here.marked, beside.marked);
  EXPECT_EQ(here.ignored, beside.ignored);
  EXPECT_EQ(here.points_read, beside.points_read);
  EXPECT_EQ(here.noise, beside.noise);
  EXPECT_EQ(here.messages, beside.messages);
}

// a generated cloud with planted noise, written as LAS
std::string write_cloud(const ScratchDirectory& scratch, const std::vector<GeneratedPoint>& points, const char* file)
{
  GeneratorOptions options;
  options.point_count = static_cast<U32>(points.size());
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  const std::string name = scratch.file(file);
  write_las_points(name, header, points);
  return name;
}

std::vector<GeneratedPoint> cloud(U32 count)
{
  GeneratorOptions options;
  options.point_count = count;
  options.seed = 5;
  return generate_point_cloud(options);
}

}  // namespace

// more points than the batches of the workers hold, so that the reader runs ahead of the counting
const U32 CLOUD_POINTS = 5 * PointBatchWorker::BATCH_POINTS + 123;

TEST(SpecktrimFirstPass, CountingBesideTheReaderMarksWhatCountingInLineMarks)
{
  ScratchDirectory scratch("specktrim_first_pass_");
  const std::string name = write_cloud(scratch, cloud(CLOUD_POINTS), "cloud.las");
  struct Case
  {
    const char* what;
    U32 ignore_mask;
    I32 isolated;
    F32 step_xy;
  };
  const Case cases[] = {
      {"defaults", 0, 5, 4.0f},
      {"ground ignored", 1u << 2, 5, 4.0f},
      {"2-bit counters, small cells", 0, 1, 1.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IsolatedSearchSettings settings;
    settings.step_xy = c.step_xy;
    settings.ignore_mask = c.ignore_mask;
    settings.isolated = c.isolated;
    const Outcome here = search_file(name, settings, 0);
    ASSERT_TRUE(here.found);
    EXPECT_GT(here.marked, 0u);
    EXPECT_EQ(CLOUD_POINTS, here.noise.size());
    EXPECT_EQ(c.ignore_mask != 0, here.ignored > 0);
    // one worker finds and counts the voxels, two share the work, further ones are not used
    for (unsigned threads : {1u, 2u, 7u})
    {
      SCOPED_TRACE(threads);
      expect_same(here, search_file(name, settings, threads));
    }
  }
}

TEST(SpecktrimFirstPass, APointOutOfRangeStopsBothWaysAtThatPoint)
{
  ScratchDirectory scratch("specktrim_first_pass_");
  std::vector<GeneratedPoint> points = cloud(12000);
  // slices of a millionth: z 3000 lies beyond the 32-bit slice range, the others within it
  for (GeneratedPoint& p : points) p.z = 100.0 + (&p - points.data()) % 7;
  points[9000].z = 3000.0;
  const std::string name = write_cloud(scratch, points, "far.las");
  IsolatedSearchSettings settings;
  settings.step_z = 1e-6f;
  const Outcome here = search_file(name, settings, 0);
  EXPECT_FALSE(here.gridded);
  EXPECT_EQ(9001, here.points_read);
  EXPECT_EQ("ERROR: slice of point with z 3000 lies outside the range for step_z 1e-06\n", here.messages);
  for (unsigned threads : {1u, 2u})
  {
    SCOPED_TRACE(threads);
    expect_same(here, search_file(name, settings, threads));
  }
}

TEST(SpecktrimFirstPass, VoxelsBeyondTheBudgetFailBothWaysAlike)
{
  ScratchDirectory scratch("specktrim_first_pass_");
  GeneratorOptions options;
  options.point_count = 20000;
  options.extent = 8000.0;  // thousands of voxels
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  const std::string name = write_cloud(scratch, points, "wide.las");
  IsolatedSearchSettings settings;
  settings.memory_budget = 65536;  // tables of at most 1536 voxels
  const Outcome here = search_file(name, settings, 0);
  EXPECT_FALSE(here.gridded);
  EXPECT_TRUE(here.over_budget);
  EXPECT_EQ("", here.messages);
  EXPECT_GT(static_cast<I64>(points.size()), here.points_read);
  for (unsigned threads : {1u, 2u})
  {
    SCOPED_TRACE(threads);
    const Outcome beside = search_file(name, settings, threads);
    EXPECT_FALSE(beside.gridded);
    EXPECT_TRUE(beside.over_budget);
    EXPECT_EQ(here.messages, beside.messages);
    EXPECT_EQ(here.found, beside.found);
  }
}
