// The isolated-cell search of specktrim on hand-placed points: the threshold with every counter width,
// neighbours across slices and at the edges of the cell range, and points that cannot be gridded.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "tools/specktrim/isolated_search.hpp"

namespace {

// points at whole coordinates: scale factors 1 and offsets 0, so cells of 4 units hold x 0 to 3
struct Placed
{
  I32 X, Y, Z;
  U32 count;  // copies of the point
};

class Points
{
public:
  Points()
  {
    quantizer.x_scale_factor = quantizer.y_scale_factor = quantizer.z_scale_factor = 1.0;
    point.init(&quantizer, 1, 28);
  }
  const LASpoint* at(I32 X, I32 Y, I32 Z)
  {
    point.X = X;
    point.Y = Y;
    point.Z = Z;
    return &point;
  }
  LASquantizer quantizer;
  LASpoint point;
};

IsolatedSearchSettings settings_with(I32 isolated)
{
  IsolatedSearchSettings settings;
  settings.step_xy = 4.0f;
  settings.step_z = 4.0f;
  settings.memory_budget = 1u << 24;
  settings.isolated = isolated;
  return settings;
}

}  // namespace

TEST(SpecktrimSearch, MarksTheCellsWhoseBlockHoldsAtMostTheThreshold)
{
  struct Case
  {
    const char* what;
    I32 isolated;
    F32 step_xy;
    std::vector<Placed> points;
    std::vector<bool> noise;  // per placed point
  };
  const Case cases[] = {
      {"-isolated 5: a lone cell of 6 points", 5, 4.0f, {{1, 1, 1, 6}}, {true}},
      {"-isolated 5: a lone cell of 7 points", 5, 4.0f, {{1, 1, 1, 7}}, {false}},
      {"-isolated 2: a lone cell of 3 points", 2, 4.0f, {{1, 1, 1, 3}}, {true}},
      {"-isolated 2: a lone cell of 4 points", 2, 4.0f, {{1, 1, 1, 4}}, {false}},
      {"-isolated 2: a lone cell of 5 points", 2, 4.0f, {{1, 1, 1, 5}}, {false}},
      {"-isolated 1: 2-bit counters, a lone cell of 2 points", 1, 4.0f, {{1, 1, 1, 2}}, {true}},
      {"-isolated 1: 2-bit counters, a lone cell of 3 points", 1, 4.0f, {{1, 1, 1, 3}}, {false}},
      {"-isolated 300: 16-bit counters, a lone cell of 301 points", 300, 4.0f, {{1, 1, 1, 301}}, {true}},
      {"-isolated 300: 16-bit counters, a lone cell of 302 points", 300, 4.0f, {{1, 1, 1, 302}}, {false}},
      // cells that touch only at a corner, one slice apart, are neighbours: 1 + 4 points exceed 4
      {"corner neighbours in adjacent slices", 3, 4.0f, {{1, 1, 1, 1}, {5, 5, 5, 4}}, {false, false}},
      // the same with 1 + 3 points: both blocks hold 4 points
      {"corner neighbours within the threshold", 3, 4.0f, {{1, 1, 1, 1}, {5, 5, 5, 3}}, {true, true}},
      // two columns apart, or two slices apart, are no neighbours
      {"two columns apart", 3, 4.0f, {{1, 1, 1, 1}, {9, 1, 1, 4}}, {true, true}},
      {"two slices apart", 3, 4.0f, {{1, 1, 1, 1}, {1, 1, 9, 4}}, {true, true}},
      // one point with six neighbours holds 7 points in its block; each neighbour at most 5
      {"a point among many",
       5,
       4.0f,
       {{1, 1, 1, 1}, {5, 1, 1, 1}, {-3, 1, 1, 1}, {1, 5, 1, 1}, {1, -3, 1, 1}, {5, 5, 1, 1}, {-3, -3, 1, 1}},
       {false, true, true, true, true, true, true}},
      // the cells at both ends of the 32-bit column range are no neighbours (else 1 + 3 points would
      // exceed the threshold of 3)
      {"edges of the cell range", 2, 1.0f, {{2147483647, 1, 1, 1}, {-2147483647 - 1, 1, 1, 3}}, {true, true}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IsolatedSearchSettings settings = settings_with(c.isolated);
    settings.step_xy = c.step_xy;
    IsolatedCellSearch search(settings);
    Points points;
    for (const Placed& p : c.points)
    {
      for (U32 i = 0; i < p.count; i++) ASSERT_TRUE(search.add_point(points.at(p.X, p.Y, p.Z)));
    }
    ASSERT_TRUE(search.find_isolated_cells());
    for (size_t i = 0; i < c.points.size(); i++)
    {
      EXPECT_EQ(c.noise[i], search.is_noise(points.at(c.points[i].X, c.points[i].Y, c.points[i].Z))) << "point " << i;
    }
    EXPECT_FALSE(search.failed());
  }
}

TEST(SpecktrimSearch, CountersAreTheNarrowestThatCountBeyondTheThreshold)
{
  struct Case
  {
    I64 threshold;
    const char* word;
  };
  const Case cases[] = {{2, "counter_2bit"},      {3, "counter_4bit"},      {14, "counter_4bit"},
                        {15, "counter"},          {254, "counter"},         {255, "counter_16bit"},
                        {65534, "counter_16bit"}, {65535, "counter_32bit"}, {2147483647, "counter_32bit"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.threshold);
    EXPECT_STREQ(c.word, IsolatedCellSearch::counting_word(c.threshold));
  }
}

TEST(SpecktrimSearch, OtherCellsOfAMarkedSliceAreNoNoise)
{
  IsolatedCellSearch search(settings_with(5));
  Points points;
  ASSERT_TRUE(search.add_point(points.at(1, 1, 1)));
  ASSERT_TRUE(search.add_point(points.at(-401, 1, 1)));
  ASSERT_TRUE(search.find_isolated_cells());
  EXPECT_EQ(2u, search.get_marked_count());
  EXPECT_EQ(1u, search.get_slice_span());
  EXPECT_TRUE(search.is_noise(points.at(3, 0, 3)));    // the same voxel
  EXPECT_FALSE(search.is_noise(points.at(4, 0, 3)));   // the next cell
  EXPECT_FALSE(search.is_noise(points.at(1, 1, 4)));   // the slice above, which has no marks
  EXPECT_FALSE(search.is_noise(points.at(1, 1, -9)));  // a slice outside the searched range
}

TEST(SpecktrimSearch, PointsJumpingBetweenSlicesLandInTheirOwnSlice)
{
  // stored Z values that go up and down across slice borders, with a rising and a falling scale:
  // each point sits alone in its column, so exactly its own voxel is marked
  struct Case
  {
    const char* what;
    F64 z_scale;
    F64 z_offset;
    std::vector<I32> Zs;
  };
  const Case cases[] = {
      {"rising", 1.0, 0.0, {0, 3, 1, 4, 8, 11, 7, 2, -1, -4, -5, 5}},
      {"falling", -0.5, 10.0, {0, 3, 4, 12, 11, 13, 28, 2, 27, 20, 21, 19}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IsolatedCellSearch search(settings_with(0));
    Points points;
    points.quantizer.z_scale_factor = c.z_scale;
    points.quantizer.z_offset = c.z_offset;
    for (size_t i = 0; i < c.Zs.size(); i++)
      ASSERT_TRUE(search.add_point(points.at(static_cast<I32>(i) * 100, 0, c.Zs[i])));
    ASSERT_TRUE(search.find_isolated_cells());
    EXPECT_EQ(c.Zs.size(), search.get_marked_count());
    for (size_t i = 0; i < c.Zs.size(); i++)
    {
      const I32 X = static_cast<I32>(i) * 100;
      const F64 z = c.z_scale * c.Zs[i] + c.z_offset;
      EXPECT_TRUE(search.is_noise(points.at(X, 0, c.Zs[i]))) << "point " << i;
      // the stored Z values just beyond the slice's borders, above and below
      for (const F64 beyond : {std::floor(z / 4.0) * 4.0 - 1.0, std::floor(z / 4.0) * 4.0 + 4.0})
      {
        const I32 Z = static_cast<I32>((beyond - c.z_offset) / c.z_scale);
        EXPECT_FALSE(search.is_noise(points.at(X, 0, Z))) << "point " << i << " beyond at " << beyond;
      }
    }
  }
}

TEST(SpecktrimSearch, NoPointsGiveNoSlicesAndNoMarks)
{
  IsolatedCellSearch search(settings_with(5));
  EXPECT_TRUE(search.find_isolated_cells());
  EXPECT_EQ(0u, search.get_slice_span());
  EXPECT_EQ(0u, search.get_marked_count());
  Points points;
  EXPECT_FALSE(search.is_noise(points.at(0, 0, 0)));
}

TEST(SpecktrimSearch, IgnoredClassesAreCountedAsIgnoredOnly)
{
  IsolatedSearchSettings settings = settings_with(2);
  settings.ignore_mask = (1u << 2) | (1u << 9);
  IsolatedCellSearch search(settings);
  Points points;
  const U8 classes[] = {2, 9, 2, 1, 5};
  for (const U8 c : classes)
  {
    points.point.classification = c;
    ASSERT_TRUE(search.add_point(points.at(1, 1, 1)));
  }
  EXPECT_EQ(3, search.get_ignored_count());
  ASSERT_TRUE(search.find_isolated_cells());
  // two counted points in the cell: isolated
  points.point.classification = 1;
  EXPECT_FALSE(search.is_ignored(points.at(1, 1, 1)));
  EXPECT_TRUE(search.is_noise(points.at(1, 1, 1)));
  points.point.classification = 9;
  EXPECT_TRUE(search.is_ignored(points.at(1, 1, 1)));
}

TEST(SpecktrimSearch, RefusesPointsWhoseSliceDoesNotFit32Bits)
{
  IsolatedSearchSettings settings = settings_with(5);
  settings.step_z = 0.0001f;
  IsolatedCellSearch search(settings);
  Points points;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(search.add_point(points.at(0, 0, 2000000)));
  EXPECT_EQ("ERROR: slice of point with z 2000000 lies outside the range for step_z 0.0001\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(search.failed());
  EXPECT_FALSE(search.find_isolated_cells());
}

TEST(SpecktrimSearch, SmallestBudgetSwapsAcrossSlicesAndMarksTheSameCells)
{
  // clusters and scattered points over 120 slices and 4 x 4 tiles of cells: the slices' grids and
  // marks hold many more tiles than the smallest budget, so tiles of every slice go out and come back
  std::vector<Placed> placed;
  U32 seed = 7;
  auto next = [&seed](U32 range) {
    seed = seed * 214013u + 2531011u;
    return static_cast<I32>((seed >> 16) % range);
  };
  for (int i = 0; i < 4000; i++)
  {
    const bool clustered = (i % 3 != 0);
    const I32 X = clustered ? 400 * next(4) + next(8) : next(1600);
    const I32 Y = clustered ? 400 * next(4) + next(8) : next(1600);
    const I32 Z = clustered ? 80 * next(6) + next(8) : next(480);
    placed.push_back({X, Y, Z, 1});
  }
  for (const I32 isolated : {1, 5, 20})
  {
    SCOPED_TRACE(isolated);
    IsolatedSearchSettings roomy = settings_with(isolated);
    roomy.memory_budget = 1u << 30;
    IsolatedSearchSettings tight = settings_with(isolated);
    tight.memory_budget = static_cast<U32>(IsolatedCellSearch::working_set_bytes(isolated));
    IsolatedCellSearch free_search(roomy);
    IsolatedCellSearch tight_search(tight);
    Points points;
    for (const Placed& p : placed)
    {
      ASSERT_TRUE(free_search.add_point(points.at(p.X, p.Y, p.Z)));
      ASSERT_TRUE(tight_search.add_point(points.at(p.X, p.Y, p.Z)));
    }
    ASSERT_TRUE(free_search.find_isolated_cells());
    ASSERT_TRUE(tight_search.find_isolated_cells());
    EXPECT_EQ(free_search.get_marked_count(), tight_search.get_marked_count());
    U32 noise = 0;
    for (const Placed& p : placed)
    {
      const bool expected = free_search.is_noise(points.at(p.X, p.Y, p.Z));
      ASSERT_EQ(expected, tight_search.is_noise(points.at(p.X, p.Y, p.Z))) << p.X << " " << p.Y << " " << p.Z;
      noise += expected ? 1 : 0;
    }
    // both kinds of cells occur
    EXPECT_LT(0u, noise);
    EXPECT_GT(placed.size(), noise);
    EXPECT_FALSE(tight_search.failed());
    EXPECT_EQ(0u, free_search.get_tile_pool().get_swap_out_count());
    EXPECT_LT(0u, tight_search.get_tile_pool().get_swap_out_count());
    // the buffers of all grids together never took more than the budget
    EXPECT_GE(tight.memory_budget, tight_search.get_tile_pool().get_peak_buffer_bytes());
    EXPECT_LT(tight.memory_budget / 2, tight_search.get_tile_pool().get_peak_buffer_bytes());
  }
}

TEST(SpecktrimSearch, BudgetBelowOneNeighbourTestIsRefused)
{
  struct Case
  {
    I32 isolated;
    U32 budget;
    const char* message;  // empty when the budget suffices
  };
  // one neighbour test needs 12 counting tiles and a buffer for the mark
  const Case cases[] = {
      {1, 13 * 2500, ""},
      {1, 13 * 2500 - 1, "ERROR: -mem 0 MB is too small; at least 1 MB are needed\n"},
      {5, 13 * 5000, ""},
      {5, 0, "ERROR: -mem 0 MB is too small; at least 1 MB are needed\n"},
      {70000, 13 * 40000 - 1, "ERROR: -mem 0 MB is too small; at least 1 MB are needed\n"},
      {70000, 524288000, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.budget);
    IsolatedSearchSettings settings = settings_with(c.isolated);
    settings.memory_budget = c.budget;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.message[0] == '\0', IsolatedCellSearch::check_memory_budget(settings));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
  }
}

TEST(SpecktrimSearch, PointsThatAlternateBetweenFarSlicesKeepToTheirOwnVoxels)
{
  // slices 0, 64, -64 and 128 lie far apart but may share a place among the recently used ones;
  // their points arrive interleaved, as the returns of one pulse do
  struct Slice
  {
    I32 Z;
    U32 count;
    bool noise;
  };
  const Slice slices[] = {{1, 1, true}, {257, 10, false}, {-255, 6, true}, {513, 7, false}};
  IsolatedCellSearch search(settings_with(5));
  Points points;
  for (U32 round = 0; round < 10; round++)
  {
    for (const Slice& s : slices)
    {
      if (round < s.count)
      {
        ASSERT_TRUE(search.add_point(points.at(1, 1, s.Z)));
      }
    }
  }
  ASSERT_TRUE(search.find_isolated_cells());
  EXPECT_EQ(2u, search.get_marked_count());
  for (U32 round = 0; round < 3; round++)
  {
    for (const Slice& s : slices)
    {
      EXPECT_EQ(s.noise, search.is_noise(points.at(2, 2, s.Z))) << "Z " << s.Z;
      // the same cell one slice up has no marks
      EXPECT_FALSE(search.is_noise(points.at(2, 2, s.Z + 4))) << "Z " << s.Z;
    }
  }
}

TEST(SpecktrimSearch, CellsBetweenMarkedOnesAreNoNoise)
{
  IsolatedCellSearch search(settings_with(5));
  Points points;
  const I32 marked_X[] = {1, -401, 1201};
  for (const I32 X : marked_X) ASSERT_TRUE(search.add_point(points.at(X, 1, 1)));
  ASSERT_TRUE(search.find_isolated_cells());
  EXPECT_EQ(3u, search.get_marked_count());
  for (const I32 X : marked_X) EXPECT_TRUE(search.is_noise(points.at(X, 2, 2))) << X;
  // within the range of the marked cells, and beyond it on either side
  const I32 unmarked_X[] = {-200, 5, 600, 1205, -405};
  for (const I32 X : unmarked_X) EXPECT_FALSE(search.is_noise(points.at(X, 2, 2))) << X;
  EXPECT_FALSE(search.is_noise(points.at(1, 5, 2)));
  EXPECT_FALSE(search.is_noise(points.at(1, -3, 2)));
}
