#include "index/LASquadtree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/full_disk.hpp"

namespace {
std::vector<I32> delivered_cells(LASquadtree& tree)
{
  std::vector<I32> cells;
  if (!tree.get_intersected_cells()) return cells;
  while (tree.has_more_cells()) cells.push_back(tree.query_cell);
  return cells;
}

std::vector<I32> all_cells(LASquadtree& tree)
{
  std::vector<I32> cells;
  if (!tree.get_all_cells()) return cells;
  while (tree.has_more_cells()) cells.push_back(tree.query_cell);
  return cells;
}

std::vector<U8> record_of(const LASquadtree& tree)
{
  ByteStreamOutArrayLE out;
  EXPECT_TRUE(tree.write(&out));
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// quadtree of `levels` levels over 0..4 x 0..4 with the cells 5, 6, 7, 8 (children of cell 1) and
// 2, 3, 4 registered: cell 1 is subdivided, the other level-1 cells are leaves
void register_first_quadrant_split(LASquadtree* tree)
{
  tree->tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, 2);
  for (U32 cell : {5u, 6u, 7u, 8u, 2u, 3u, 4u}) EXPECT_TRUE(tree->manage_cell(cell));
}

bool only_cell_2(I32 cell_index) { return cell_index == 2; }
bool every_cell(I32) { return true; }
bool no_cell(I32) { return false; }
}  // namespace

TEST(LASquadtree, NumbersCellsLevelByLevel)
{
  LASquadtree tree;
  EXPECT_EQ(tree.get_cell_index(0u, 0u), 0u);
  for (U32 i = 0; i < 4; i++) EXPECT_EQ(tree.get_cell_index(i, 1u), 1u + i);
  for (U32 i = 0; i < 16; i++) EXPECT_EQ(tree.get_cell_index(i, 2u), 5u + i);
  EXPECT_EQ(tree.get_cell_index(0u, 15u), 357913941u);

  struct Case
  {
    U32 cell_index;
    U32 level;
    U32 level_index;
  };
  const Case cases[] = {{0, 0, 0},   {1, 1, 0},   {4, 1, 3},
                        {5, 2, 0},   {20, 2, 15}, {21, 3, 0},
                        {84, 3, 63}, {85, 4, 0},  {1431655764, 15, 1073741823}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(tree.get_level(c.cell_index), c.level) << c.cell_index;
    EXPECT_EQ(tree.get_level_index(c.cell_index, c.level), c.level_index) << c.cell_index;
  }
  // beyond level 15 the numbering ends
  EXPECT_EQ(tree.get_level(1431655765u), 16u);

  EXPECT_EQ(tree.get_max_cell_index(2), 20u);
  EXPECT_EQ(tree.get_max_level_index(2), 16u);
  EXPECT_EQ(tree.get_max_cell_index(15), 1431655764u);
}

TEST(LASquadtree, PointDescendsToTheGreaterHalfOnAMidpoint)
{
  LASquadtree tree;
  tree.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 1);
  struct Case
  {
    F64 x, y;
    U32 level_index;
  };
  const Case cases[] = {{4.0, 4.0, 3}, {3.99, 4.0, 2}, {4.0, 3.99, 1}, {-1.0, -1.0, 0}, {100.0, 100.0, 3}};
  for (const Case& c : cases) EXPECT_EQ(tree.get_level_index(c.x, c.y), c.level_index) << c.x << " " << c.y;
  EXPECT_EQ(tree.get_level_index(5.0, 5.0, 0u), 0u);

  // two levels: (5, 1) lies in the greater-x lower-y quarter, then in its lower-x lower-y quarter
  tree.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 2);
  F32 min[2], max[2];
  EXPECT_EQ(tree.get_level_index(5.0, 1.0, min, max), 4u);
  EXPECT_EQ(tree.get_cell_index(5.0, 1.0), 9u);
  EXPECT_EQ(min[0], 4.0f);
  EXPECT_EQ(min[1], 0.0f);
  EXPECT_EQ(max[0], 6.0f);
  EXPECT_EQ(max[1], 2.0f);

  // the box of the cell, from its level index and from its cell index, in both precisions
  F32 box_min[2], box_max[2];
  tree.get_cell_bounding_box(4u, box_min, box_max);
  EXPECT_EQ(std::vector<F32>({box_min[0], box_min[1], box_max[0], box_max[1]}), std::vector<F32>({4, 0, 6, 2}));
  F64 wide_min[2], wide_max[2];
  tree.get_cell_bounding_box(4u, wide_min, wide_max);
  EXPECT_EQ(std::vector<F64>({wide_min[0], wide_min[1], wide_max[0], wide_max[1]}), std::vector<F64>({4, 0, 6, 2}));
  F32 cell_min[2], cell_max[2];
  tree.get_cell_bounding_box(I32(9), cell_min, cell_max);
  EXPECT_EQ(std::vector<F32>({cell_min[0], cell_min[1], cell_max[0], cell_max[1]}), std::vector<F32>({4, 0, 6, 2}));
  F32 only_max[2];
  tree.get_cell_bounding_box(7.5, 7.5, nullptr, only_max);
  EXPECT_EQ(only_max[0], 8.0f);
  EXPECT_EQ(only_max[1], 8.0f);
}

TEST(LASquadtree, SetupSnapsToTheGridAndSquaresTheArea)
{
  struct Case
  {
    F64 min_x, max_x, min_y, max_y;
    bool offset;
    F32 x0, x1, y0, y1;
    U32 cells_x, cells_y, levels;
  };
  const Case cases[] = {
      {0.5, 9.5, 0.5, 3.5, false, -3, 13, -6, 10, 10, 4, 4},
      // maxima on grid lines snap one cell up
      {0.0, 10.0, 0.0, 4.0, false, -3, 13, -6, 10, 11, 5, 4},
      // a negative minimum on a grid line snaps one cell down, a negative maximum stays
      {-10.0, -2.0, 0.0, 1.0, false, -15, 1, -7, 9, 9, 2, 4},
      {3.0, 3.0, 3.0, 3.0, false, 3, 4, 3, 4, 1, 1, 0},
      // the grid shifted by a quarter cell
      {0.5, 9.5, 0.5, 3.5, true, -2.75f, 13.25f, -5.75f, 10.25f, 10, 4, 4},
  };
  for (const Case& c : cases)
  {
    LASquadtree tree;
    const bool ok = c.offset ? tree.setup(c.min_x, c.max_x, c.min_y, c.max_y, 1.0f, 0.25f, 0.25f)
                             : tree.setup(c.min_x, c.max_x, c.min_y, c.max_y, 1.0f);
    ASSERT_TRUE(ok) << c.min_x;
    EXPECT_EQ(std::vector<F32>({tree.min_x, tree.max_x, tree.min_y, tree.max_y}),
              std::vector<F32>({c.x0, c.x1, c.y0, c.y1}))
        << c.min_x;
    EXPECT_EQ(tree.cells_x, c.cells_x) << c.min_x;
    EXPECT_EQ(tree.cells_y, c.cells_y) << c.min_x;
    EXPECT_EQ(tree.levels, c.levels) << c.min_x;
    EXPECT_EQ(tree.cell_side, 1.0f);
  }
}

TEST(LASquadtree, SetupRefusesAreasWithoutCellsOrWithTooManyLevels)
{
  struct Case
  {
    F64 min_x, max_x;
    F32 cell_side;
    const char* message;
  };
  const Case cases[] = {
      {5.0, 1.0, 1.0f, "ERROR: cells_x 0 cells_y 2\n"},
      {0.0, 1.0, 0.0f, "ERROR: cells_x 0 cells_y 0\n"},
      {0.0, 40000.0, 1.0f, "ERROR (LASquadtree): 40001 cells per side need more than 15 levels\n"},
  };
  for (const Case& c : cases)
  {
    LASquadtree tree;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tree.setup(c.min_x, c.max_x, 0.0, 1.0, c.cell_side));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(tree.levels, 0u);
  }
}

TEST(LASquadtree, RecordRoundTripsBitForBit)
{
  LASquadtree tree;
  tree.tiling_setup(630000.125f, 631024.125f, -4830000.5f, 1.0e-7f, 10);
  const std::vector<U8> bytes = record_of(tree);
  const U8 head[28] = {'L', 'A', 'S', 'S', 0, 0, 0, 0, 'L', 'A', 'S', 'Q', 0, 0,
                       0,   0,   10,  0,   0, 0, 0, 0, 0,   0,   0,   0,   0, 0};
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);

  LASquadtree copy;
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ASSERT_TRUE(copy.read(&in));
  EXPECT_EQ(in.tell(), 44);
  EXPECT_EQ(copy.levels, 10u);
  EXPECT_EQ(std::memcmp(&copy.min_x, &tree.min_x, 4), 0);
  EXPECT_EQ(std::memcmp(&copy.max_x, &tree.max_x, 4), 0);
  EXPECT_EQ(std::memcmp(&copy.min_y, &tree.min_y, 4), 0);
  EXPECT_EQ(std::memcmp(&copy.max_y, &tree.max_y, 4), 0);

  // the older record has neither "LASQ" nor a version
  std::vector<U8> older(bytes.begin(), bytes.begin() + 8);
  older.insert(older.end(), bytes.begin() + 16, bytes.end());
  LASquadtree old_copy;
  in.setBuffer(older.data(), static_cast<I64>(older.size()));
  ASSERT_TRUE(old_copy.read(&in));
  EXPECT_EQ(in.tell(), 36);
  EXPECT_EQ(old_copy.levels, 10u);
  EXPECT_EQ(std::vector<F32>({old_copy.min_x, old_copy.max_x, old_copy.min_y, old_copy.max_y}),
            std::vector<F32>({tree.min_x, tree.max_x, tree.min_y, tree.max_y}));
}

TEST(LASquadtree, DamagedRecordIsRefusedWithItsField)
{
  LASquadtree tree;
  tree.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 3);
  const std::vector<U8> bytes = record_of(tree);

  // cut at every field boundary
  const char* cut_messages[] = {
      "WARNING (LASquadtree): reading LASspatial signature\n",
      "WARNING (LASquadtree): reading LASspatial type\n",
      "WARNING (LASquadtree): reading signature\n",
      "WARNING (LASquadtree): reading version\n",
      "WARNING (LASquadtree): reading levels\n",
      "WARNING (LASquadtree): reading level_index\n",
      "WARNING (LASquadtree): reading implicit_levels\n",
      "WARNING (LASquadtree): reading min_x\n",
      "WARNING (LASquadtree): reading max_x\n",
      "WARNING (LASquadtree): reading min_y\n",
      "WARNING (LASquadtree): reading max_y\n",
  };
  for (U32 field = 0; field < 11; field++)
  {
    for (U32 extra = 0; extra < 4; extra++)
    {
      const U32 cut = 4 * field + extra;
      LASquadtree copy;
      ByteStreamInArrayLE in;
      in.setBuffer(bytes.data(), cut);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(copy.read(&in)) << cut;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), cut_messages[field]) << cut;
    }
  }

  struct Case
  {
    U32 offset;
    U32 value;
    const char* message;
  };
  const Case cases[] = {
      {0, 0x5A534C41u, "WARNING (LASquadtree): wrong LASspatial signature 'ALSZ' instead of 'LASS'\n"},
      {4, 1, "WARNING (LASquadtree): unknown LASspatial type 1\n"},
      {16, 99, "WARNING (LASquadtree): levels 99 is more than 15\n"},
      {16, 16, "WARNING (LASquadtree): levels 16 is more than 15\n"},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> damaged = bytes;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    LASquadtree copy;
    ByteStreamInArrayLE in;
    in.setBuffer(damaged.data(), static_cast<I64>(damaged.size()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(copy.read(&in));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(LASquadtree, FailedWriteNamesTheField)
{
  LASquadtree tree;
  tree.tiling_setup(1.5f, 2.5f, 3.5f, 4.5f, 7);
  const char* messages[] = {
      "ERROR (LASquadtree): writing LASspatial signature\n",
      "ERROR (LASquadtree): writing LASspatial type 0\n",
      "ERROR (LASquadtree): writing signature\n",
      "ERROR (LASquadtree): writing version\n",
      "ERROR (LASquadtree): writing levels 7\n",
      "ERROR (LASquadtree): writing level_index 0\n",
      "ERROR (LASquadtree): writing implicit_levels 0\n",
      "ERROR (LASquadtree): writing min_x 1.5\n",
      "ERROR (LASquadtree): writing max_x 2.5\n",
      "ERROR (LASquadtree): writing min_y 3.5\n",
      "ERROR (LASquadtree): writing max_y 4.5\n",
  };
  for (U32 field = 0; field < 11; field++)
  {
    FullDisk out(4 * field);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tree.write(&out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), messages[field]);
  }
}

TEST(LASquadtree, RegisteredCellsMakeTheTreeAdaptive)
{
  // registering a cell subdivides its ancestors; registering a finer cell below a leaf subdivides it
  LASquadtree tree;
  tree.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 3);
  EXPECT_TRUE(tree.manage_cell(5));
  EXPECT_EQ(all_cells(tree), std::vector<I32>({5, 6, 7, 8, 2, 3, 4}));
  EXPECT_TRUE(tree.manage_cell(21));
  EXPECT_EQ(all_cells(tree), std::vector<I32>({21, 22, 23, 24, 6, 7, 8, 2, 3, 4}));
  // a cell that is registered itself is a leaf again, even with finer cells registered before
  EXPECT_TRUE(tree.manage_cell(5));
  EXPECT_EQ(all_cells(tree), std::vector<I32>({5, 6, 7, 8, 2, 3, 4}));
  // beyond the numbered levels nothing is registered
  EXPECT_FALSE(tree.manage_cell(1431655765u));

  // the deepest cell of 15 levels: its ancestors are subdivided, their other children are leaves
  LASquadtree deep;
  deep.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 15);
  EXPECT_TRUE(deep.manage_cell(1431655764u));
  const std::vector<I32> deep_cells = all_cells(deep);
  ASSERT_EQ(deep_cells.size(), 46u);
  EXPECT_EQ(deep_cells.front(), 1);
  EXPECT_EQ(deep_cells.back(), 1431655764);

  // only the root registered: the root is the one leaf
  LASquadtree root_only;
  root_only.tiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 3);
  EXPECT_TRUE(root_only.manage_cell(0));
  EXPECT_EQ(all_cells(root_only), std::vector<I32>({0}));
}

TEST(LASquadtree, CoarsenGivesTheParentAndTheSiblings)
{
  LASquadtree tree;
  struct Case
  {
    I32 cell;
    I32 parent;
    std::vector<I32> siblings;
  };
  const Case cases[] = {
      {7, 1, {5, 6, 7, 8}}, {2, 0, {1, 2, 3, 4}}, {21, 5, {21, 22, 23, 24}}, {84, 20, {81, 82, 83, 84}}};
  for (const Case& c : cases)
  {
    I32 parent = -1;
    U32 count = 0;
    I32* cells = nullptr;
    ASSERT_TRUE(tree.coarsen(c.cell, &parent, &count, &cells)) << c.cell;
    EXPECT_EQ(parent, c.parent);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::vector<I32>(cells, cells + 4), c.siblings);
  }
  I32 parent = 99;
  EXPECT_FALSE(tree.coarsen(0, &parent, nullptr, nullptr));
  EXPECT_FALSE(tree.coarsen(-1, &parent, nullptr, nullptr));
  EXPECT_EQ(parent, 99);
}

TEST(LASquadtree, InsideIncludesTheMinimumAndExcludesTheMaximum)
{
  LASquadtree tree;
  tree.tiling_setup(0.0f, 4.0f, 10.0f, 14.0f, 2);
  EXPECT_TRUE(tree.inside(0.0, 10.0));
  EXPECT_TRUE(tree.inside(3.999, 13.999));
  EXPECT_FALSE(tree.inside(4.0, 12.0));
  EXPECT_FALSE(tree.inside(2.0, 14.0));
  EXPECT_FALSE(tree.inside(-0.001, 12.0));
}

TEST(LASquadtree, SubtreeTakesTheBoxOfItsRootCell)
{
  LASquadtree tree;
  // cell (level 2, level index 6): greater-x half, then greater-y lower-x quarter
  EXPECT_TRUE(tree.subtiling_setup(0.0f, 8.0f, 0.0f, 8.0f, 2, 6, 3));
  EXPECT_EQ(std::vector<F32>({tree.min_x, tree.max_x, tree.min_y, tree.max_y}), std::vector<F32>({4, 6, 2, 4}));
  EXPECT_EQ(tree.levels, 3u);
  // its cells carry the enclosing tree's indices: level 0 of the sub-tree is cell 5 + 6 = 11
  EXPECT_EQ(tree.get_cell_index(0u, 0u), 11u);
  EXPECT_EQ(tree.get_cell_index(0u, 1u), 21u + 24u);
}

TEST(LASquadtreeQuery, RegularTreeCollectsTheCellsTheAreaReaches)
{
  LASquadtree tree;
  tree.tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, 2);
  // rectangles: edges on cell borders do not reach into the cells beyond them
  EXPECT_EQ(tree.intersect_rectangle(1.0, 1.0, 3.0, 3.0), 4u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({8, 11, 14, 17}));
  // a minimum on the root's maximum is not rejected: it reaches the rightmost column
  EXPECT_EQ(tree.intersect_rectangle(4.0, 0.0, 5.0, 1.0), 1u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({10}));
  // a maximum on the root's minimum is
  EXPECT_EQ(tree.intersect_rectangle(-2.0, 0.0, 0.0, 1.0), 0u);
  EXPECT_FALSE(tree.get_intersected_cells());
  EXPECT_FALSE(tree.has_more_cells());
  // a rectangle over everything after a small one: the count is the new query's alone
  EXPECT_EQ(tree.intersect_rectangle(0.5, 0.5, 0.6, 0.6), 1u);
  EXPECT_EQ(tree.intersect_rectangle(-1.0, -1.0, 5.0, 5.0), 16u);

  // circles test the leaf cells themselves: a radius of 1.2 around the centre misses the corners
  EXPECT_EQ(tree.intersect_circle(2.0, 2.0, 1.2), 12u);
  const std::vector<I32> cells = delivered_cells(tree);
  for (I32 corner : {5, 10, 15, 20}) EXPECT_EQ(std::count(cells.begin(), cells.end(), corner), 0) << corner;
  EXPECT_EQ(tree.intersect_circle(2.0, 2.0, 1.5), 16u);
  EXPECT_EQ(tree.intersect_circle(-3.0, 2.0, 1.0), 0u);

  // tiles compare in single precision; an upper edge on a midpoint stays below it
  EXPECT_EQ(tree.intersect_tile(3.0f, 3.0f, 1.0f), 1u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({20}));
  LASquadtree one_level;
  one_level.tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, 1);
  EXPECT_EQ(one_level.intersect_tile(0.0f, 0.0f, 2.0f), 1u);
  EXPECT_EQ(delivered_cells(one_level), std::vector<I32>({1}));
  EXPECT_EQ(all_cells(one_level), std::vector<I32>({1, 2, 3, 4}));
  // a query at a coarser level than the tree's
  EXPECT_EQ(tree.intersect_rectangle(0.5, 0.5, 1.5, 1.5, 1), 1u);
  ASSERT_TRUE(tree.get_intersected_cells());
  ASSERT_TRUE(tree.has_more_cells());
  EXPECT_FALSE(tree.has_more_cells());
}

TEST(LASquadtreeQuery, AdaptiveTreeStopsAtItsLeaves)
{
  LASquadtree tree;
  register_first_quadrant_split(&tree);
  EXPECT_EQ(all_cells(tree), std::vector<I32>({5, 6, 7, 8, 2, 3, 4}));
  // a rectangle in the undivided greater-x half gets the level-1 leaves, no finer cell
  EXPECT_EQ(tree.intersect_rectangle(2.5, 0.5, 3.5, 3.5), 2u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({2, 4}));
  EXPECT_EQ(tree.intersect_tile(0.5f, 0.5f, 1.0f), 4u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({5, 6, 7, 8}));
  // the circle's box ends on the midpoints: only cell 5 is visited
  EXPECT_EQ(tree.intersect_circle(0.5, 0.5, 0.5), 1u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({5}));
  EXPECT_EQ(tree.intersect_circle(1.0, 1.0, 0.1), 4u);
  EXPECT_EQ(delivered_cells(tree), std::vector<I32>({5, 6, 7, 8}));
}

TEST(LASquadtreeQuery, PointFindsTheLeafThatHoldsIt)
{
  LASquadtree adaptive;
  register_first_quadrant_split(&adaptive);
  LASquadtree regular;
  regular.tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, 2);
  struct Case
  {
    const LASquadtree* tree;
    F64 x, y;
    U32 cell;
    F32 box[4];  // min x, min y, max x, max y
  };
  const Case cases[] = {
      {&adaptive, 0.5, 0.5, 5, {0, 0, 1, 1}},
      {&adaptive, 1.0, 0.5, 6, {1, 0, 2, 1}},  // on a midpoint: the greater half
      {&adaptive, 1.5, 1.999, 8, {1, 1, 2, 2}},
      {&adaptive, 3.0, 1.0, 2, {2, 0, 4, 2}},  // an undivided level-1 leaf
      {&adaptive, 2.0, 2.0, 4, {2, 2, 4, 4}},
      {&adaptive, 0.5, 3.9, 3, {0, 2, 2, 4}},
      {&regular, 0.5, 0.5, 5, {0, 0, 1, 1}},  // a regular tree: the finest level
      {&regular, 3.5, 3.5, 20, {3, 3, 4, 4}},
  };
  for (const Case& c : cases)
  {
    F32 min[2];
    F32 max[2];
    EXPECT_EQ(c.tree->get_leaf_cell_index(c.x, c.y, min, max), c.cell) << c.x << " " << c.y;
    EXPECT_EQ(std::vector<F32>({min[0], min[1], max[0], max[1]}), std::vector<F32>(c.box, c.box + 4))
        << c.x << " " << c.y;
  }
}

TEST(LASquadtreeQuery, CircleOverlapsARectangleOnlyStrictly)
{
  LASquadtree tree;
  struct Case
  {
    F64 center_x, center_y, radius;
    F32 min_x, max_x, min_y, max_y;
    bool overlaps;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 2, 0, 1, false},                                         // touches the left edge
      {0, 0, 1.0001, 1, 2, 0, 1, true},    {3, 0.5, 1, 1, 2, 0, 1, false},  // touches the right edge
      {1.5, 3, 1, 1, 2, 0, 1, false},                                       // touches the top edge
      {1.5, -1, 1.0001, 1, 2, 0, 1, true},                                  // reaches over the bottom edge
      {0, 0, 1.4142, 1, 2, 1, 2, false},                                    // corner at distance sqrt(2)
      {0, 0, 1.4143, 1, 2, 1, 2, true},    {3, 3, 1.4143, 1, 2, 1, 2, true},
      {1.5, 0.5, 0, 1, 2, 0, 1, true},  // centre inside, radius 0
      {1, 1, 0, 1, 2, 0, 1, true},      // centre on a corner
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        tree.intersect_circle_with_rectangle(c.center_x, c.center_y, c.radius, c.min_x, c.max_x, c.min_y, c.max_y),
        c.overlaps)
        << c.center_x << " " << c.center_y << " " << c.radius;
}

TEST(LASquadtreeQuery, RasterMarksTheSquaresOfExistingCells)
{
  LASquadtree tree;
  register_first_quadrant_split(&tree);
  EXPECT_EQ(tree.raster_occupancy(only_cell_2, 2), std::vector<U32>({0xCC}));
  EXPECT_EQ(tree.raster_occupancy(every_cell, 2), std::vector<U32>({0xFFFF}));
  EXPECT_EQ(tree.raster_occupancy(every_cell, 0), std::vector<U32>({1}));
  // level 3: the level-1 leaf cell 4 covers the upper right 4 x 4 squares (rows 4..7, columns 4..7)
  const std::vector<U32> raster = tree.raster_occupancy(every_cell, 3);
  ASSERT_EQ(raster.size(), 2u);
  EXPECT_EQ(raster[0], 0xFFFFFFFFu);
  EXPECT_EQ(raster[1], 0xFFFFFFFFu);
  EXPECT_TRUE(tree.raster_occupancy(every_cell, 16).empty());

  // without registered cells the root decides the whole raster
  LASquadtree regular;
  regular.tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, 2);
  EXPECT_EQ(regular.raster_occupancy(no_cell), std::vector<U32>({0}));
  EXPECT_EQ(regular.raster_occupancy(every_cell), std::vector<U32>({0xFFFF}));
}
