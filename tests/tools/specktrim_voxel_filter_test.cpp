// The quick test of specktrim's second pass: from stored coordinates alone, the filter may answer
// "no marked voxel here" only where the exact voxel of the point (its decimal coordinate over the step) is not
// marked, and it must answer so for most points away from the marks, or it does not help.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include "pointlib/LASquantizer.hpp"
#include "pointlib/suite_random.hpp"
#include "tools/specktrim/coordinate_cells.hpp"
#include "tools/specktrim/marked_voxel_filter.hpp"

namespace {

typedef std::tuple<I32, I32, I32> Voxel;

struct Case
{
  const char* name;
  F64 scale[3];
  F64 offset[3];
  F64 step_xy;
  F64 step_z;
};

const Case CASES[] = {
    {"centimetres in UTM", {0.01, 0.01, 0.01}, {500000.0, 4000000.0, 0.0}, 4.0, 4.0},
    {"millimetres, odd offsets",
     {0.001, 0.001, 0.001},
     {123456.789, -9876.5, 0.25},
     static_cast<F32>(0.3f),
     static_cast<F32>(12.7f)},
    {"negative scales", {-0.01, 0.02, -0.005}, {1000.0, -1000.0, 50.0}, 4.0, 2.5},
    {"steps of odd stored widths", {0.013, 0.0071, 0.1}, {0.0, 0.0, -3.0}, 3.7, 0.9},
    {"degrees", {1e-7, 1e-7, 0.01}, {-120.0, 35.0, 0.0}, 1e-5, 1.0},
    {"a voxel wider than the stored range", {0.01, 0.01, 0.01}, {0.0, 0.0, 0.0}, 1e8, 4.0},
};

LASquantizer quantizer_of(const Case& c)
{
  LASquantizer quantizer;
  quantizer.x_scale_factor = c.scale[0];
  quantizer.y_scale_factor = c.scale[1];
  quantizer.z_scale_factor = c.scale[2];
  quantizer.x_offset = c.offset[0];
  quantizer.y_offset = c.offset[1];
  quantizer.z_offset = c.offset[2];
  return quantizer;
}

// the voxels of the search for the points of a case
VoxelCells voxel_cells(const Case& c)
{
  VoxelCells cells(c.step_xy, c.step_z);
  cells.use(quantizer_of(c));
  return cells;
}

// the voxel of a point, as the search numbers it; false when it does not fit 32 bits
bool exact_voxel(const VoxelCells& cells, I32 X, I32 Y, I32 Z, Voxel* voxel)
{
  I32 col, row, slice;
  if (!cells.x.exact_index(X, &col) || !cells.y.exact_index(Y, &row) || !cells.z.exact_index(Z, &slice)) return false;
  *voxel = Voxel(col, row, slice);
  return true;
}

I32 random_stored(U32* state)
{
  return static_cast<I32>((next_random15(state) << 17) ^ (next_random15(state) << 2) ^ next_random15(state));
}

I32 offset_by(I32 stored, I64 by)
{
  const I64 moved = static_cast<I64>(stored) + by;
  if (moved < std::numeric_limits<I32>::min()) return std::numeric_limits<I32>::min();
  if (moved > std::numeric_limits<I32>::max()) return std::numeric_limits<I32>::max();
  return static_cast<I32>(moved);
}

}  // namespace

TEST(SpecktrimVoxelFilter, NoPointOfAMarkedVoxelIsMissedAndMostOthersArePassed)
{
  // 200 marks in the least table, and 40000 in a table grown for them (where few points are marked)
  const size_t mark_counts[] = {200, 40000};
  for (const Case& c : CASES)
    for (const size_t mark_count : mark_counts)
    {
      // voxels wider than the stored range are too few for the larger count
      if (mark_count > 200 && c.step_xy > 1e6) continue;
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(mark_count);
      const LASquantizer quantizer = quantizer_of(c);
      const VoxelCells cells = voxel_cells(c);
      U32 state = 17;
      // marks at the voxels of random points, the first 200 of them with a cluster of points around
      // each, so that points on every side of the marked voxels' borders are asked for
      std::set<Voxel> marked;
      std::vector<std::tuple<I32, I32, I32>> centres;
      while (marked.size() < mark_count)
      {
        const I32 X = random_stored(&state), Y = random_stored(&state), Z = random_stored(&state) / 4096;
        Voxel voxel;
        if (!exact_voxel(cells, X, Y, Z, &voxel)) continue;
        marked.insert(voxel);
        if (centres.size() < 200) centres.emplace_back(X, Y, Z);
      }
      MarkedVoxelFilter filter;
      ASSERT_TRUE(filter.setup(quantizer, c.step_xy, c.step_z, marked.size(), mark_count > 200));
      for (const Voxel& voxel : marked) filter.mark(std::get<0>(voxel), std::get<1>(voxel), std::get<2>(voxel));
      ASSERT_TRUE(filter.is_active());

      U64 asked = 0, in_marked = 0;
      for (const auto& centre : centres)
      {
        // the stored widths of a voxel, to walk across its borders
        const I64 width_x = static_cast<I64>(std::min(1e9, c.step_xy / std::fabs(c.scale[0])));
        const I64 width_z = static_cast<I64>(std::min(1e9, c.step_z / std::fabs(c.scale[2])));
        for (I64 dx = -width_x - 3; dx <= width_x + 3; dx += std::max<I64>(1, width_x / 7))
        {
          for (I64 dz = -width_z - 3; dz <= width_z + 3; dz += std::max<I64>(1, width_z / 5))
          {
            for (I64 fine = -2; fine <= 2; fine++)
            {
              const I32 X = offset_by(std::get<0>(centre), dx + fine);
              const I32 Y = offset_by(std::get<1>(centre), fine);
              const I32 Z = offset_by(std::get<2>(centre), dz - fine);
              Voxel voxel;
              if (!exact_voxel(cells, X, Y, Z, &voxel)) continue;
              asked++;
              if (!marked.count(voxel)) continue;
              in_marked++;
              ASSERT_TRUE(filter.may_hold(X, Y, Z)) << X << " " << Y << " " << Z;
            }
          }
        }
      }
      EXPECT_GT(in_marked, 1000u);
      EXPECT_GT(asked, in_marked);

      // points anywhere: those in marked voxels are held, and most others are passed
      U64 passed = 0, others = 0;
      for (int i = 0; i < 100000; i++)
      {
        const I32 X = random_stored(&state), Y = random_stored(&state), Z = random_stored(&state) / 4096;
        Voxel voxel;
        if (!exact_voxel(cells, X, Y, Z, &voxel)) continue;
        if (marked.count(voxel))
        {
          ASSERT_TRUE(filter.may_hold(X, Y, Z));
          continue;
        }
        others++;
        if (!filter.may_hold(X, Y, Z)) passed++;
      }
      EXPECT_GT(passed, others / 2);
    }
}

TEST(SpecktrimVoxelFilter, HoldsEveryPointWhereItCannotHelp)
{
  const F64 nan = std::numeric_limits<F64>::quiet_NaN();
  const F64 inf = std::numeric_limits<F64>::infinity();
  struct Setting
  {
    const char* name;
    F64 scale;
    F64 offset;
    F64 step;
    U64 marks;
    bool few_points_marked;
  };
  const Setting settings[] = {
      {"scale 0", 0.0, 0.0, 4.0, 1, true},
      {"scale not a number", nan, 0.0, 4.0, 1, true},
      {"offset infinite", 0.01, inf, 4.0, 1, true},
      {"step 0", 0.01, 0.0, 0.0, 1, true},
      {"step infinite", 0.01, 0.0, inf, 1, true},
      // a quarter of the largest table's bits hold 2^19 marks of 8 bits
      {"too many marks", 0.01, 0.0, 4.0, (1u << 19) + 1, true},
      // and of the least table's 2^15; it stays at that size when many points are marked
      {"too many marks for the least table", 0.01, 0.0, 4.0, (1u << 15) + 1, false},
  };
  for (const Setting& setting : settings)
  {
    SCOPED_TRACE(setting.name);
    LASquantizer quantizer;
    quantizer.x_scale_factor = setting.scale;
    quantizer.x_offset = setting.offset;
    MarkedVoxelFilter filter;
    EXPECT_FALSE(filter.setup(quantizer, setting.step, 4.0, setting.marks, setting.few_points_marked));
    filter.mark(0, 0, 0);
    EXPECT_TRUE(filter.may_hold(0, 0, 0));
    EXPECT_TRUE(filter.may_hold(123456, -7, 99));
  }
  // before setup, every point is held
  MarkedVoxelFilter untouched;
  EXPECT_TRUE(untouched.may_hold(1, 2, 3));
}

TEST(SpecktrimVoxelFilter, ScansRecordsAsItAnswersForEachPoint)
{
  const Case& c = CASES[0];
  const LASquantizer quantizer = quantizer_of(c);
  const VoxelCells cells = voxel_cells(c);
  U32 state = 5;
  // marks near the origin of the stored range, so that some of the points below are held
  MarkedVoxelFilter filter;
  ASSERT_TRUE(filter.setup(quantizer, c.step_xy, c.step_z, 64, false));
  std::vector<std::tuple<I32, I32, I32>> points;
  for (int i = 0; i < 64; i++)
  {
    const I32 X = random_stored(&state) / 8192, Y = random_stored(&state) / 8192, Z = random_stored(&state) / 65536;
    Voxel voxel;
    ASSERT_TRUE(exact_voxel(cells, X, Y, Z, &voxel));
    filter.mark(std::get<0>(voxel), std::get<1>(voxel), std::get<2>(voxel));
    points.emplace_back(X, Y, Z);
  }
  for (int i = 0; i < 2000; i++)
  {
    points.emplace_back(random_stored(&state) / 4096, random_stored(&state) / 4096, random_stored(&state) / 65536);
  }
  std::vector<U32> order(points.size());
  for (U32 i = 0; i < order.size(); i++) order[i] = (i * 7919u) % order.size();

  // records of the smallest and the longest layouts: the coordinates first, then bytes of their own
  for (const size_t size : {size_t{20}, size_t{67}})
  {
    SCOPED_TRACE(size);
    std::vector<U8> records(order.size() * size, 0xA5);
    std::vector<bool> held(order.size());
    U32 held_count = 0;
    for (size_t i = 0; i < order.size(); i++)
    {
      const auto& point = points[order[i]];
      const I32 stored[3] = {std::get<0>(point), std::get<1>(point), std::get<2>(point)};
      std::memcpy(&records[i * size], stored, sizeof(stored));
      held[i] = filter.may_hold(stored[0], stored[1], stored[2]);
      held_count += held[i];
    }
    ASSERT_GE(held_count, 64u);
    ASSERT_LT(held_count, order.size() / 2);
    // from every start, the scan stops at the next held record, or answers the count after the last
    for (U32 start = 0; start <= order.size(); start++)
    {
      U32 expected = start;
      while (expected < order.size() && !held[expected]) expected++;
      const U32 count = static_cast<U32>(order.size()) - start;
      ASSERT_EQ(start + filter.first_that_may_hold(records.data() + start * size, size, count), expected) << start;
    }
  }
  // where the filter cannot help, the first record is held
  MarkedVoxelFilter untouched;
  U8 record[20] = {};
  EXPECT_EQ(untouched.first_that_may_hold(record, sizeof(record), 1), 0u);
}
