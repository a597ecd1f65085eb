// The isolated-cell search of specktrim on hand-placed points: the threshold with every counter width,
// neighbours across slices and at the edges of the cell range, and points that cannot be gridded.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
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

TEST(SpecktrimSearch, CountsBeyondAnyCounterStillBlockTheirNeighbours)
{
  // a voxel of 70000 points and a lone point beside it: both blocks hold 70001 points, which are
  // marked only where the threshold reaches them
  struct Case
  {
    I32 isolated;
    U32 crowd;    // points in the crowded voxel
    bool marked;  // whether the crowded voxel is marked
  };
  const Case cases[] = {{1, 70000, false}, {69999, 70000, false}, {70000, 70000, true}, {2147483646, 70000, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.isolated);
    IsolatedCellSearch search(settings_with(c.isolated));
    Points points;
    for (U32 i = 0; i < c.crowd; i++) ASSERT_TRUE(search.add_point(points.at(1, 1, 1)));
    ASSERT_TRUE(search.add_point(points.at(5, 1, 1)));
    ASSERT_TRUE(search.find_isolated_cells());
    EXPECT_EQ(c.marked, search.is_noise(points.at(1, 1, 1)));
    EXPECT_EQ(c.marked, search.is_noise(points.at(5, 1, 1)));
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

namespace {

// The marks that the rule gives, found the plain way: a voxel is marked when it and its 26
// neighbours (within the 32-bit range) hold at most isolated + 1 points.
std::vector<bool> expected_noise(const std::vector<Placed>& placed, I32 isolated, I32 step)
{
  typedef std::tuple<I64, I64, I64> Key;
  auto key_of = [step](const Placed& p) {
    auto cell = [step](I32 v) { return static_cast<I64>(std::floor(static_cast<F64>(v) / step)); };
    return Key(cell(p.X), cell(p.Y), cell(p.Z));
  };
  std::map<Key, U64> counts;
  for (const Placed& p : placed) counts[key_of(p)] += p.count;
  std::vector<bool> noise;
  for (const Placed& p : placed)
  {
    const Key key = key_of(p);
    U64 sum = 0;
    for (I64 dx = -1; dx <= 1; dx++)
      for (I64 dy = -1; dy <= 1; dy++)
        for (I64 dz = -1; dz <= 1; dz++)
        {
          const auto found = counts.find(Key(std::get<0>(key) + dx, std::get<1>(key) + dy, std::get<2>(key) + dz));
          if (found != counts.end()) sum += found->second;
        }
    noise.push_back(sum <= static_cast<U64>(isolated) + 1);
  }
  return noise;
}

// points at random over the whole 32-bit range, a few of them in pairs one voxel apart
std::vector<Placed> scattered(U32 count, U32 seed)
{
  std::vector<Placed> placed;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<I32>(seed);
  };
  for (U32 i = 0; i < count; i++)
  {
    const Placed p = {next(), next(), next(), 1 + i % 3};
    placed.push_back(p);
    if (i % 5 == 0 && p.X < INT_MAX) placed.push_back({p.X + 1, p.Y, p.Z, 1});
  }
  return placed;
}

}  // namespace

TEST(SpecktrimSearch, MarksWhatTheRuleGivesWhereverThePointsLie)
{
  // cells of 1 unit: the stored values are the cells
  struct Case
  {
    const char* what;
    std::vector<Placed> points;
  };
  std::vector<Placed> crowd_and_lone;
  // a dense block of 30 x 30 voxels in 3 slices with 20 points each, and lone points beside it,
  // touching it at a corner, two voxels off, and far away
  for (I32 x = 0; x < 30; x++)
    for (I32 y = 0; y < 30; y++)
      for (I32 z = 0; z < 3; z++) crowd_and_lone.push_back({x, y, z, 20});
  for (const Placed& p : std::vector<Placed>{{-1, -1, -1, 1},
                                             {31, 15, 1, 1},
                                             {-2, 5, 1, 2},
                                             {1000, 1000, 7, 1},
                                             {30, 30, 3, 1},
                                             {15, 15, 5, 3},
                                             {15, 16, 6, 4}})
    crowd_and_lone.push_back(p);
  std::vector<Placed> row_ends;
  // the last voxel of a row and the first of the next lie side by side in the order of the voxels
  // but are no neighbours; nor are the last and the first slice, column or row of the range
  for (const I32 row : {INT_MIN, -1, 0, INT_MAX - 1, INT_MAX})
  {
    row_ends.push_back({INT_MAX, row, 0, 2});
    row_ends.push_back({INT_MIN, row, 0, 1});
    row_ends.push_back({5, row, INT_MAX, 1});
    row_ends.push_back({5, row, INT_MIN, 2});
  }
  const Case cases[] = {
      {"nearly every point alone", scattered(3000, 11)},
      {"all points in one voxel, as many as the threshold", {{7, 7, 7, 3}}},
      {"all points in one voxel, one more", {{7, 7, 7, 4}}},
      {"a dense block with lone points around", crowd_and_lone},
      {"the ends of rows, columns and slices", row_ends},
      {"alone and in pairs, over a few slices", scattered(5000, 3)},
  };
  for (const Case& c : cases)
  {
    for (const I32 isolated : {2, 5})
    {
      SCOPED_TRACE(std::string(c.what) + ", -isolated " + std::to_string(isolated));
      IsolatedSearchSettings settings = settings_with(isolated);
      settings.step_xy = settings.step_z = 1.0;
      IsolatedCellSearch search(settings);
      Points points;
      for (const Placed& p : c.points)
      {
        for (U32 i = 0; i < p.count; i++) ASSERT_TRUE(search.add_point(points.at(p.X, p.Y, p.Z)));
      }
      ASSERT_TRUE(search.find_isolated_cells());
      const std::vector<bool> expected = expected_noise(c.points, isolated, 1);
      for (size_t i = 0; i < c.points.size(); i++)
      {
        const Placed& p = c.points[i];
        ASSERT_EQ(expected[i], search.is_noise(points.at(p.X, p.Y, p.Z))) << p.X << " " << p.Y << " " << p.Z;
      }
      EXPECT_FALSE(search.failed());
      EXPECT_FALSE(search.over_memory_budget());
      EXPECT_EQ(0u, search.get_occupied_count());
    }
  }
}

TEST(SpecktrimSearch, VoxelsBeyondTheBudgetFailTheSearchWithoutAWord)
{
  // A table starts with 1024 places of 16 bytes and doubles when half full; where doubling would pass
  // the budget it fills up to three quarters. The marks take a table of their own from the same budget.
  struct Case
  {
    const char* what;
    U32 voxels;  // lone voxels, one point each
    U32 budget;
    bool counted;
    bool found;
  };
  const Case cases[] = {
      {"the counts fill their first table", 768, 16384, true, false},
      {"a voxel more than three quarters", 769, 16384, false, false},
      {"room for the counts and the marks", 768, 32768, true, true},
      {"the counts grow twice, the marks reuse their tables", 1500, 3 * 32768 + 16384, true, true},
      {"no room at all", 1, 0, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    IsolatedSearchSettings settings = settings_with(5);
    settings.memory_budget = c.budget;
    IsolatedCellSearch search(settings);
    Points points;
    testing::internal::CaptureStderr();
    bool counted = true;
    for (U32 i = 0; i < c.voxels && counted; i++) counted = search.add_point(points.at(static_cast<I32>(i) * 8, 0, 0));
    const bool found = counted && search.find_isolated_cells();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.counted, counted);
    EXPECT_EQ(c.found, found);
    EXPECT_EQ(!c.found, search.over_memory_budget());
    EXPECT_EQ(!c.found, search.failed());
    EXPECT_GE(c.budget, search.get_peak_memory());
    if (found)
    {
      EXPECT_EQ(c.voxels, search.get_marked_count());
    }
  }
}

TEST(SpecktrimSearch, AnInputOverTheBudgetEndsWithOneLine)
{
  testing::internal::CaptureStderr();
  IsolatedCellSearch::print_over_memory_budget("'in.las'", 1000u * 1048576u);
  EXPECT_EQ(
      "ERROR: the voxels of 'in.las' need more than the 1000 MB of '-mem'. raise '-mem' (at most 2000) or the "
      "step. no output written\n",
      testing::internal::GetCapturedStderr());
}
