// The raster grid of the noise tool: the cell operations against hand-computed values, the addressing
// of cells by coordinates, and the swapping of tiles to temporary files under a memory budget.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tools/specktrim/LASrasterGrid.hpp"

namespace {

// the fields of a point that the cell operations read; `times` copies of it are added in a row
struct CellPoint
{
  I32 Z = 0;
  U16 intensity = 0;
  U8 return_number = 1;
  U8 number_of_returns = 1;
  U8 classification = 1;
  I8 scan_angle = 0;
  U8 user_data = 0;
  U16 point_source = 0;
  U16 rgb[3] = {0, 0, 0};
  I32 value = 0;  // the grid's current value while the point is added
  U32 times = 1;
  I32 X = 0;
  I32 Y = 0;
};

CellPoint z(I32 Z)
{
  CellPoint p;
  p.Z = Z;
  return p;
}
CellPoint intensity(U16 i)
{
  CellPoint p;
  p.intensity = i;
  return p;
}
CellPoint returns(U8 r, U8 n, U32 times = 1)
{
  CellPoint p;
  p.return_number = r;
  p.number_of_returns = n;
  p.times = times;
  return p;
}
CellPoint angle(I8 a)
{
  CellPoint p;
  p.scan_angle = a;
  return p;
}
CellPoint user(U8 u)
{
  CellPoint p;
  p.user_data = u;
  return p;
}
CellPoint source(U16 s)
{
  CellPoint p;
  p.point_source = s;
  return p;
}
CellPoint cls(U8 c)
{
  CellPoint p;
  p.classification = c;
  return p;
}
CellPoint times(U32 n)
{
  CellPoint p;
  p.times = n;
  return p;
}
CellPoint z_value(I32 Z, I32 value)
{
  CellPoint p;
  p.Z = Z;
  p.value = value;
  return p;
}
CellPoint z_returns(I32 Z, U8 r, U8 n)
{
  CellPoint p = returns(r, n);
  p.Z = Z;
  return p;
}
CellPoint colour(U16 r, U16 g, U16 b)
{
  CellPoint p;
  p.rgb[0] = r;
  p.rgb[1] = g;
  p.rgb[2] = b;
  return p;
}
CellPoint xyz(I32 X, I32 Y, I32 Z)
{
  CellPoint p;
  p.X = X;
  p.Y = Y;
  p.Z = Z;
  return p;
}

class PointMaker
{
public:
  PointMaker() { point.init(&quantizer, 3, 34); }
  const LASpoint* make(const CellPoint& c)
  {
    point.X = c.X;
    point.Y = c.Y;
    point.Z = c.Z;
    point.intensity = c.intensity;
    point.return_number = c.return_number;
    point.number_of_returns = c.number_of_returns;
    point.classification = c.classification;
    point.scan_angle_rank = c.scan_angle;
    point.user_data = c.user_data;
    point.point_source_ID = c.point_source;
    for (int i = 0; i < 3; i++) point.rgb[i] = c.rgb[i];
    return &point;
  }
  LASquantizer quantizer;
  LASpoint point;
};

}  // namespace

TEST(RasterGrid, CellOperationsGiveHandComputedValues)
{
  struct Case
  {
    const char* word;
    std::vector<CellPoint> points;
    I32 selector;
    I32 value;
    bool has_data;
  };
  const std::vector<Case> cases = {
      // counters of every width saturate at their maximum
      {"counter_2bit", {times(5)}, 0, 3, true},
      {"counter_4bit", {times(20)}, 0, 15, true},
      {"counter", {times(300)}, 0, 255, true},
      {"counter_16bit", {times(70000)}, 0, 65535, true},
      {"counter_32bit", {times(3)}, 0, 3, true},
      {"counter_4bit", {times(7)}, 0, 7, true},
      // singles per first returns: 3 singles of 4 firsts
      {"counter_quotient", {returns(1, 1, 3), returns(1, 2), returns(2, 2, 5)}, 0, 191, true},
      {"counter_quotient_16bit", {returns(1, 1, 3), returns(1, 2)}, 0, 49151, true},
      {"counter_quotient", {returns(2, 2, 4)}, 0, 0, false},
      // 300 single first returns read 255 and keep their counts at 172:172, so 43 more first
      // returns of two give 172 * 255 / 215
      {"counter_quotient", {returns(1, 1, 300)}, 0, 255, true},
      {"counter_quotient", {returns(1, 1, 300), returns(1, 2, 43)}, 0, 204, true},
      // elevations are the stored integer Z
      {"elevation", {z(500), z(300), z(400)}, 0, 300, true},
      {"elevation_lowest", {z(-5), z(-7)}, 0, -7, true},
      {"elevation_highest", {z(500), z(300), z(400)}, 0, 500, true},
      {"elevation_max", {z(-500), z(-300)}, 0, -300, true},
      {"elevation_average", {z(1), z(2), z(4)}, 0, 2, true},
      {"elevation_mean", {z(1), z(2)}, 0, 2, true},
      {"elevation_avg", {z(-1), z(-2)}, 0, -2, true},
      {"elevation_range", {z(500), z(300), z(400)}, 0, 200, true},
      {"elevation_index", {z_value(500, 1), z_value(300, 2), z_value(400, 3)}, 0, 300, true},
      {"elevation_index", {z_value(500, 1), z_value(300, 2), z_value(400, 3)}, 1, 2, true},
      // 2 4 4 4 5 5 7 9: mean 5, squared deviations 32, sample variance 32 / 7
      {"elevation_stddev", {z(2), z(4), z(4), z(4), z(5), z(5), z(7), z(9)}, 0, 2, true},
      {"elevation_stddev", {z(2), z(4), z(4), z(4), z(5), z(5), z(7), z(9)}, 1, 5, true},
      {"elevation_stddev", {z(2), z(4), z(4), z(4), z(5), z(5), z(7), z(9)}, 2, 5, true},
      {"elevation_stddev", {z(2), z(4), z(4), z(4), z(5), z(5), z(7), z(9)}, 3, 8, true},
      {"elevation_std", {z(9)}, 0, 0, true},
      {"intensity", {intensity(10), intensity(30), intensity(20)}, 0, 30, true},
      {"intensity_min", {intensity(10), intensity(30), intensity(20)}, 0, 10, true},
      {"intensity_range", {intensity(10), intensity(30), intensity(20)}, 0, 20, true},
      {"intensity_average", {intensity(10), intensity(20)}, 0, 15, true},
      {"intensity_stddev", {intensity(10), intensity(20)}, 0, 7, true},
      {"intensity_stddev", {intensity(10), intensity(20)}, 1, 50, true},
      {"scan_angle", {angle(-5), angle(10), angle(3)}, 0, -5, true},
      {"scan_angle_max", {angle(-5), angle(10), angle(3)}, 0, 10, true},
      {"scan_angle_abs", {angle(-5), angle(10), angle(3)}, 0, 3, true},
      {"scan_angle_abs_max", {angle(-5), angle(10), angle(-12)}, 0, 12, true},
      {"scan_angle_highest_abs", {angle(-128)}, 0, 128, true},
      {"scan_angle_range", {angle(-5), angle(10)}, 0, 15, true},
      {"scan_angle_avg_abs", {angle(-5), angle(10)}, 0, 8, true},
      {"user_data", {user(3), user(9), user(4)}, 0, 9, true},
      {"user_data_lowest", {user(3), user(9), user(4)}, 0, 3, true},
      {"user_data_range", {user(3), user(9), user(4)}, 0, 6, true},
      {"point_source", {source(5), source(2)}, 0, 5, true},
      {"point_source_min", {source(5), source(2)}, 0, 2, true},
      {"point_source_range", {source(5), source(2)}, 0, 3, true},
      {"number_returns_lowest", {returns(1, 3), returns(1, 1)}, 0, 1, true},
      {"number_returns_max", {returns(1, 3), returns(1, 1)}, 0, 3, true},
      {"number_returns", {returns(1, 1), returns(1, 2)}, 0, 2, true},
      // ten times the number of returns: 10 and 30, sample variance 200
      {"number_returns_std", {returns(1, 1), returns(1, 3)}, 0, 14, true},
      // return types: 3 single, 1 first, 2 last, 0 intermediate
      {"return_type", {z_returns(100, 1, 2), z_returns(200, 2, 2)}, 0, 2, true},
      {"return_type_max", {z_returns(300, 1, 1), z_returns(200, 2, 2)}, 0, 3, true},
      {"return_type_lowest", {z_returns(100, 1, 2), z_returns(200, 2, 2)}, 0, 1, true},
      {"return_type_min", {z_returns(100, 2, 3), z_returns(200, 1, 1)}, 0, 0, true},
      {"rgb", {colour(0x1234, 0x0056, 0x789A), colour(0xFFFF, 0xFFFF, 0xFFFF)}, 0, 0x34569A, true},
      {"occupancy", {times(2)}, 0, 1, true},
      {"classification_variety", {cls(2), cls(2), cls(5), cls(31)}, 0, 3, true},
      {"classification_quotient_2_", {cls(2), cls(2), cls(2), cls(5)}, 0, 191, true},
      {"classification_quotient_16bit_2_", {cls(2), cls(2), cls(2), cls(5)}, 0, 49151, true},
      {"classification_quotient_2_", {cls(2)}, 0, 255, true},
      {"classification_quotient_2_", {cls(6)}, 0, 0, true},
      {"classification_majority", {times(3)}, 0, 3, true},
      {"classification_majority_16bit", {times(300)}, 0, 300, true},
      {"value", {z_value(0, 42), z_value(0, 17)}, 0, 17, true},
      {"xyz_random", {xyz(1, 2, 3), xyz(4, 5, 6)}, 0, 1, true},
      {"xyz_random", {xyz(1, 2, 3), xyz(4, 5, 6)}, 2, 3, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.word);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation(c.word));
    PointMaker maker;
    for (const CellPoint& p : c.points)
    {
      grid.set_current_value(p.value);
      for (U32 i = 0; i < p.times; i++) ASSERT_TRUE(grid.add(7, 3, maker.make(p)));
    }
    I32 value = -99;
    EXPECT_EQ(c.has_data, grid.get(7, 3, &value, c.selector));
    EXPECT_EQ(c.value, value);
  }
}

TEST(RasterGrid, UntouchedCellsOfATileHoldNoData)
{
  const char* words[] = {"counter",   "counter_2bit", "counter_4bit", "elevation",   "elevation_average",
                         "intensity", "occupancy",    "rgb",          "return_type", "classification_variety",
                         "value"};
  for (const char* word : words)
  {
    SCOPED_TRACE(word);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation(word));
    PointMaker maker;
    ASSERT_TRUE(grid.add(10, 10, maker.make(z(5))));
    I32 value;
    // the neighbours within the packed bytes of 2-bit and 4-bit cells, and a far cell of the tile
    EXPECT_FALSE(grid.get(11, 10, &value, 0));
    EXPECT_FALSE(grid.get(9, 10, &value, 0));
    EXPECT_FALSE(grid.get(99, 99, &value, 0));
    EXPECT_TRUE(grid.get(10, 10, &value, 0));
  }
}

TEST(RasterGrid, RefusesUnknownWordsAndKeepsTheOperation)
{
  const char* refused[] = {"", "nothing", "classification", "return_type_foo", "classify", "Counter"};
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_operation("counter_2bit"));
  for (const char* word : refused)
  {
    SCOPED_TRACE(word);
    EXPECT_FALSE(grid.set_operation(word));
  }
  PointMaker maker;
  for (int i = 0; i < 5; i++) ASSERT_TRUE(grid.add(0, 0, maker.make(times(1))));
  I32 value;
  ASSERT_TRUE(grid.get(0, 0, &value));
  EXPECT_EQ(3, value);
  // once tiles exist the layout is fixed
  EXPECT_FALSE(grid.set_operation("counter_32bit"));
}

TEST(RasterGrid, EmptyGridAnswersFalseAndCreatesNoFiles)
{
  ScratchDirectory folder("raster_grid_test_");
  LASrasterGrid grid;
  grid.set_temp_file_prefix((folder.name() + "/").c_str());
  I32 value = 0;
  EXPECT_FALSE(grid.get(0, 0, &value));
  EXPECT_FALSE(grid.get(-5, 12345, &value));
  EXPECT_EQ(0u, grid.get_tile_count());
  EXPECT_TRUE(grid.tile_first_cells().empty());
  EXPECT_TRUE(folder.entries().empty());
}

TEST(RasterGrid, NegativeAndFarCellsReadBackLikeNearOnes)
{
  struct Cell
  {
    I32 col, row;
    U32 count;
  };
  const std::vector<Cell> cells = {{0, 0, 1},
                                   {-1, 0, 2},
                                   {0, -1, 3},
                                   {-1, -1, 4},
                                   {-150, 250, 5},
                                   {99, 99, 6},
                                   {100, 100, 7},
                                   {-100, -101, 8},
                                   {2147483647, -2147483647 - 1, 9},
                                   {-2147483647 - 1, 2147483647, 10},
                                   {40000000, 3, 11}};
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_operation("counter"));
  PointMaker maker;
  for (const Cell& c : cells)
  {
    for (U32 i = 0; i < c.count; i++) ASSERT_TRUE(grid.add(c.col, c.row, maker.make(times(1))));
  }
  for (const Cell& c : cells)
  {
    SCOPED_TRACE(std::to_string(c.col) + "/" + std::to_string(c.row));
    I32 value = 0;
    ASSERT_TRUE(grid.get(c.col, c.row, &value));
    EXPECT_EQ(static_cast<I32>(c.count), value);
  }
  I32 value;
  EXPECT_FALSE(grid.get(1, 0, &value));
  EXPECT_FALSE(grid.get(-2, -1, &value));
  EXPECT_EQ(-2147483647 - 1, grid.get_min_col());
  EXPECT_EQ(2147483647, grid.get_max_col());
  EXPECT_EQ(-2147483647 - 1, grid.get_min_row());
  EXPECT_EQ(2147483647, grid.get_max_row());
}

TEST(RasterGrid, TilesListTheirCellsWithData)
{
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_operation("counter"));
  PointMaker maker;
  const std::pair<I32, I32> added[] = {{5, 5}, {-1, -1}, {250, -30}, {-2147483647 - 1, 0}, {-1, -1}};
  for (const auto& cell : added) ASSERT_TRUE(grid.add(cell.first, cell.second, maker.make(times(1))));
  const std::vector<std::pair<I32, I32>> firsts = grid.tile_first_cells();
  // tiles split cells as unsigned numbers: -1 and -30 lie in the short last tile that starts at -96,
  // and the tile of the lowest column starts at the highest ones
  const std::vector<std::pair<I32, I32>> expected = {{-96, -96}, {200, -96}, {0, 0}, {2147483600, 0}};
  EXPECT_EQ(expected, firsts);

  ASSERT_TRUE(grid.add(-96, -1, maker.make(times(1))));
  ASSERT_TRUE(grid.add(-2, -50, maker.make(times(1))));
  std::vector<LASrasterGrid::CellValue> cells;
  ASSERT_TRUE(grid.cells_of_tile(-50, -50, &cells));
  // rows from the lowest up, columns from the lowest up within a row
  const std::vector<std::vector<I32>> expected_cells = {{-2, -50, 1}, {-96, -1, 1}, {-1, -1, 2}};
  ASSERT_EQ(expected_cells.size(), cells.size());
  for (size_t i = 0; i < cells.size(); i++)
  {
    EXPECT_EQ(expected_cells[i], (std::vector<I32>{cells[i].col, cells[i].row, cells[i].value})) << i;
  }
  ASSERT_TRUE(grid.cells_of_tile(2147483647, 0, &cells));
  ASSERT_EQ(1u, cells.size());
  EXPECT_EQ(-2147483647 - 1, cells[0].col);
  EXPECT_FALSE(grid.cells_of_tile(1000, 1000, &cells));
  EXPECT_TRUE(cells.empty());
}

// The cells a tile lists are exactly those that get finds holding data, for the operations whose
// empty words of cells are passed at once and for one whose are not: cells at the tile's ends, on
// both sides of word borders and alone in a word.
TEST(RasterGrid, TilesListEveryCellWithDataOfEveryCellWidth)
{
  const char* operations[] = {"counter_2bit",  "counter_4bit", "counter",          "counter_16bit",
                              "counter_32bit", "occupancy",    "elevation_highest"};
  const U32 cells[] = {0, 1, 7, 8, 15, 16, 31, 32, 33, 63, 64, 95, 96, 4000, 4031, 9968, 9998, 9999};
  PointMaker maker;
  for (const char* operation : operations)
  {
    SCOPED_TRACE(operation);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation(operation));
    for (U32 k : cells)
    {
      ASSERT_TRUE(grid.add(static_cast<I32>(k % 100), static_cast<I32>(k / 100), maker.make(times(1))));
    }
    std::vector<std::vector<I32>> expected;
    for (I32 row = 0; row < 100; row++)
    {
      for (I32 col = 0; col < 100; col++)
      {
        I32 value;
        if (grid.get(col, row, &value)) expected.push_back({col, row, value});
      }
    }
    ASSERT_EQ(sizeof(cells) / sizeof(cells[0]), expected.size());
    std::vector<LASrasterGrid::CellValue> listed;
    ASSERT_TRUE(grid.cells_of_tile(0, 0, &listed));
    std::vector<std::vector<I32>> found;
    for (const LASrasterGrid::CellValue& cell : listed) found.push_back({cell.col, cell.row, cell.value});
    EXPECT_EQ(expected, found);
  }
}

TEST(RasterGrid, PointsFallIntoCellsByCoordinatesAndStep)
{
  PointMaker maker;
  maker.quantizer.x_scale_factor = 0.01;
  maker.quantizer.y_scale_factor = 0.001;
  maker.quantizer.x_offset = 1000.0;
  maker.quantizer.y_offset = -20.0;
  struct Case
  {
    I32 X, Y;
    I32 col, row;
  };
  // x = X * 0.01 + 1000, y = Y * 0.001 - 20, cells of 2.5 units, rounded down
  const Case cases[] = {
      {240, 20000, 400, 0},     // 1002.4 / 2.5 = 400.96; 0.0
      {250, 19999, 401, -1},    // 1002.5 exactly on a cell border; -0.001
      {-100010, 22500, -1, 1},  // -0.1; 2.5
      {-100000, 0, 0, -8},      // 0.0; -20
  };
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_step(2.5f));
  ASSERT_TRUE(grid.set_operation("counter"));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.X) + " " + std::to_string(c.Y));
    const LASpoint* point = maker.make(xyz(c.X, c.Y, 0));
    I32 col = 0, row = 0;
    ASSERT_TRUE(grid.cell_of(point, &col, &row));
    EXPECT_EQ(c.col, col);
    EXPECT_EQ(c.row, row);
    ASSERT_TRUE(grid.add(point));
    I32 value = 0;
    EXPECT_TRUE(grid.get(col, row, &value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(grid.get(point, &value));
  }
}

// A step is the decimal typed, not the 32-bit float nearest to it: at scale 0.01 and step 0.2 every
// coordinate on a multiple of 0.2 starts its cell (a float step of 0.2 puts 1.0 into cell 4), and at
// a northing of 4 100 000 a step of 0.3 keeps its borders on multiples of 0.3 (a float step moves
// them by 0.163, more than half a cell).
TEST(RasterGrid, CellBordersLieOnMultiplesOfTheDecimalStep)
{
  struct Case
  {
    F64 step;
    F64 scale;
    F64 offset;
    I32 first_cell;  // the cell of stored value 0, the offset itself
    I32 per_cell;    // stored values per cell
  };
  const Case cases[] = {
      {0.2, 0.01, 0.0, 0, 20},
      {0.3, 0.01, 4100000.1, 13666667, 30},
      {0.01, 0.001, 4100000.0, 410000000, 10},
      {0.7, 0.01, -2000.0, -2858, 70},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.step) + " from " + std::to_string(c.offset));
    PointMaker maker;
    maker.quantizer.x_scale_factor = c.scale;
    maker.quantizer.y_scale_factor = c.scale;
    maker.quantizer.y_offset = c.offset;
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_step(c.step));
    // the offset lies on a border in every case but the last: cell -2858 begins at -2000.6
    const I32 skew = c.offset == -2000.0 ? 60 : 0;
    for (I32 k = 1; k < 2000; k++)
    {
      const I32 border = k * c.per_cell - skew;
      I32 col = 0, row = 0;
      ASSERT_TRUE(grid.cell_of(maker.make(xyz(border, border, 0)), &col, &row));
      EXPECT_EQ(c.first_cell + k, row) << "on the border at stored " << border;
      ASSERT_TRUE(grid.cell_of(maker.make(xyz(border - 1, border - 1, 0)), &col, &row));
      EXPECT_EQ(c.first_cell + k - 1, row) << "below the border at stored " << border;
    }
  }
}

TEST(RasterGrid, RefusesStepsThatAreNotPositive)
{
  PointMaker maker;
  maker.quantizer.x_scale_factor = 1.0;
  maker.quantizer.y_scale_factor = 1.0;
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_step(2.0f));
  const F32 refused[] = {0.0f, -1.0f, -0.5f};
  for (const F32 step : refused) EXPECT_FALSE(grid.set_step(step));
  I32 col = 0, row = 0;
  ASSERT_TRUE(grid.cell_of(maker.make(xyz(9, -9, 0)), &col, &row));
  EXPECT_EQ(4, col);
  EXPECT_EQ(-5, row);
}

TEST(RasterGrid, RefusesPointsWhoseCellDoesNotFit32Bits)
{
  PointMaker maker;
  maker.quantizer.x_scale_factor = 1.0;
  maker.quantizer.y_scale_factor = 1.0;
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_step(0.0001f));
  ASSERT_TRUE(grid.set_operation("counter"));
  const LASpoint* point = maker.make(xyz(2000000, 5, 0));
  I32 col, row;
  EXPECT_FALSE(grid.cell_of(point, &col, &row));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(grid.add(point));
  EXPECT_EQ("ERROR: cell of point (2000000 5) lies outside the grid's range for step 0.0001\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(0u, grid.get_tile_count());
}

// counts that alternate between two tiles of two grids in one pool land in the right cells, each add
// finding a tile that another grid's add just made the most recently used
TEST(RasterGrid, CountsAlternatingBetweenTilesAndGridsLandInTheirCells)
{
  RasterTilePool pool(1u << 24);
  LASrasterGrid first, second;
  for (LASrasterGrid* grid : {&first, &second})
  {
    ASSERT_TRUE(grid->set_operation("counter_4bit"));
    ASSERT_TRUE(grid->set_tile_pool(&pool));
  }
  // cells on both sides of a tile border, negative ones included
  const I32 cells[][2] = {{99, 0}, {100, 0}, {-1, -1}, {0, -100}, {-101, 99}};
  for (int round = 0; round < 3; round++)
  {
    for (const auto& cell : cells)
    {
      ASSERT_TRUE(first.add(cell[0], cell[1], nullptr));
      ASSERT_TRUE(second.add(cell[1], cell[0], nullptr));
      ASSERT_TRUE(second.add(cell[1], cell[0], nullptr));
    }
  }
  for (const auto& cell : cells)
  {
    I32 value = 0;
    ASSERT_TRUE(first.get(cell[0], cell[1], &value));
    EXPECT_EQ(3, value) << cell[0] << " " << cell[1];
    ASSERT_TRUE(second.get(cell[1], cell[0], &value));
    EXPECT_EQ(6, value) << cell[1] << " " << cell[0];
    EXPECT_FALSE(first.get(cell[0] + 1, cell[1] + 1, &value)) << cell[0] << " " << cell[1];
  }
  EXPECT_EQ(-101, first.get_min_col());
  EXPECT_EQ(100, first.get_max_col());
  EXPECT_EQ(-100, first.get_min_row());
  EXPECT_EQ(99, first.get_max_row());
  EXPECT_EQ(5u, first.get_tile_count());
}

// Points counted at once land as the same points added one by one: in their cell and its range,
// and stopping at the counter's maximum, also when the counter was partly full before.
TEST(RasterGrid, PointsCountedAtOnceGiveTheCountsOfSingleAdds)
{
  struct Case
  {
    const char* word;
    U32 before;  // points added one by one first
    U32 points;  // then counted at once
    U32 again;   // and counted at once once more
    I32 value;
  };
  const Case cases[] = {
      {"counter_2bit", 0, 2, 0, 2},
      {"counter_2bit", 1, 2, 0, 3},
      {"counter_2bit", 2, 9, 0, 3},
      {"counter_4bit", 0, 14, 0, 14},
      {"counter_4bit", 3, 12, 0, 15},
      {"counter_4bit", 15, 1, 0, 15},
      {"counter_4bit", 0, 4000000000u, 0, 15},
      {"counter", 100, 154, 0, 254},
      {"counter", 200, 100, 0, 255},
      {"counter_16bit", 65000, 535, 0, 65535},
      {"counter_16bit", 1, 65535, 0, 65535},
      {"counter_32bit", 3, 2000000000u, 0, 2000000003},
      // a full 32-bit counter reads as the largest value; one that wrapped around would read 4
      {"counter_32bit", 0, 4294967290u, 10, 2147483647},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.word << " " << c.before << " + " << c.points << " + " << c.again);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation(c.word));
    // the odd and the even cell of a shared byte, on either side of a tile border
    const I32 cols[] = {-1, 0, 99, 100};
    for (const I32 col : cols)
    {
      for (U32 i = 0; i < c.before; i++) ASSERT_TRUE(grid.add(col, 7, nullptr));
      ASSERT_TRUE(grid.count(col, 7, c.points));
      if (c.again)
      {
        ASSERT_TRUE(grid.count(col, 7, c.again));
      }
    }
    for (const I32 col : cols)
    {
      I32 value = 0;
      ASSERT_TRUE(grid.get(col, 7, &value)) << col;
      EXPECT_EQ(c.value, value) << col;
      EXPECT_FALSE(grid.get(col, 8, &value)) << col;
    }
    EXPECT_EQ(-1, grid.get_min_col());
    EXPECT_EQ(100, grid.get_max_col());
    EXPECT_EQ(7, grid.get_max_row());
  }
}

TEST(RasterGrid, TilesBeyondTheBudgetComeBackFromTemporaryFiles)
{
  ScratchDirectory folder("raster_grid_test_");
  {
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation("counter"));  // 8-bit cells: 10000 bytes per tile
    grid.set_memory_budget(20000);               // exactly two tiles
    grid.set_temp_file_prefix(folder.name().c_str());
    PointMaker maker;
    // three tiles; each cell gets a count of its own
    // (cells -196 to -97 form one tile, as tiles split cells as unsigned numbers)
    const I32 tile_cols[] = {0, 100, -196};
    for (int t = 0; t < 3; t++)
    {
      for (int k = 0; k < 20; k++)
      {
        for (int n = 0; n <= (t * 20 + k) % 7; n++)
          ASSERT_TRUE(grid.add(tile_cols[t] + k, k * 5, maker.make(times(1))));
      }
    }
    EXPECT_EQ(3u, grid.get_tile_count());
    EXPECT_EQ(2u, grid.get_buffer_count());
    EXPECT_EQ(1u, grid.get_swap_out_count());
    // the first tile went out when the third came in; reading it brings it back
    for (int pass = 0; pass < 2; pass++)
    {
      for (int t = 0; t < 3; t++)
      {
        for (int k = 0; k < 20; k++)
        {
          I32 value = 0;
          ASSERT_TRUE(grid.get(tile_cols[t] + k, k * 5, &value));
          EXPECT_EQ((t * 20 + k) % 7 + 1, value);
          EXPECT_FALSE(grid.get(tile_cols[t] + k, k * 5 + 1, &value));
        }
      }
    }
    // every read of the round swaps the least recently used tile out and the wanted one in; tiles
    // read back and left unchanged are not written again
    EXPECT_EQ(6u, grid.get_swap_in_count());
    EXPECT_EQ(3u, grid.get_swap_out_count());
    EXPECT_EQ(1u, grid.get_temp_file_count());
    EXPECT_FALSE(grid.failed());
  }
  // nothing of the grid's temporary files is left
  EXPECT_TRUE(folder.entries().empty());
}

TEST(RasterGrid, ChangedTilesAreWrittenAgainWhenSwappedOut)
{
  ScratchDirectory folder("raster_grid_test_");
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_operation("counter_16bit"));
  grid.set_memory_budget(1);  // below two tiles: two are kept anyway
  grid.set_temp_file_prefix((folder.name() + "/tiles_").c_str());
  PointMaker maker;
  // round robin over four tiles, so that every add swaps a tile in and another out
  for (int round = 0; round < 10; round++)
  {
    for (int t = 0; t < 4; t++) ASSERT_TRUE(grid.add(t * 100, 0, maker.make(times(1))));
  }
  for (int t = 0; t < 4; t++)
  {
    I32 value = 0;
    ASSERT_TRUE(grid.get(t * 100, 0, &value));
    EXPECT_EQ(10, value);
  }
  EXPECT_EQ(2u, grid.get_buffer_count());
  EXPECT_FALSE(grid.failed());
}

TEST(RasterGrid, TwoGridsShareOneTemporaryFolder)
{
  ScratchDirectory folder("raster_grid_test_");
  LASrasterGrid first, second;
  LASrasterGrid* grids[] = {&first, &second};
  for (LASrasterGrid* grid : grids)
  {
    ASSERT_TRUE(grid->set_operation("counter"));
    grid->set_memory_budget(20000);
    grid->set_temp_file_prefix(folder.name().c_str());
  }
  PointMaker maker;
  for (int t = 0; t < 6; t++)
  {
    for (int g = 0; g < 2; g++)
    {
      for (int n = 0; n <= t + 3 * g; n++) ASSERT_TRUE(grids[g]->add(t * 100, t, maker.make(times(1))));
    }
  }
  for (int g = 0; g < 2; g++)
  {
    for (int t = 0; t < 6; t++)
    {
      I32 value = 0;
      ASSERT_TRUE(grids[g]->get(t * 100, t, &value));
      EXPECT_EQ(t + 3 * g + 1, value);
    }
    EXPECT_EQ(1u, grids[g]->get_temp_file_count());
  }
}

TEST(RasterGrid, TileThatCannotBeSwappedOutFailsTheGrid)
{
  LASrasterGrid grid;
  ASSERT_TRUE(grid.set_operation("counter"));
  grid.set_memory_budget(20000);
  grid.set_temp_file_prefix("/nonexistent-folder-of-the-grid-test/tile");
  PointMaker maker;
  ASSERT_TRUE(grid.add(0, 0, maker.make(times(1))));
  ASSERT_TRUE(grid.add(100, 0, maker.make(times(1))));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(grid.add(200, 0, maker.make(times(1))));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(grid.failed());
  const std::string expected_start = "ERROR: cannot create temporary file '/nonexistent-folder-of-the-grid-test/tile";
  EXPECT_EQ(expected_start, message.substr(0, expected_start.size()));
  const std::string expected_end = "_XXXXXX.tmp'\nERROR: cannot get tile (200/0)\n";
  ASSERT_GE(message.size(), expected_end.size());
  EXPECT_EQ(expected_end, message.substr(message.size() - expected_end.size()));
  // the tiles in memory keep their cells
  I32 value = 0;
  EXPECT_TRUE(grid.get(0, 0, &value));
  EXPECT_EQ(1, value);
}

TEST(RasterGrid, GridsOfOnePoolShareItsBudgetAndItsTemporaryFiles)
{
  ScratchDirectory folder("raster_grid_test_");
  {
    // room for five 8-bit tiles (10000 bytes each) among twenty grids of three tiles, and occupancy
    // grids of another tile size beside them
    RasterTilePool pool(50000);
    pool.set_temp_file_prefix(folder.name().c_str());
    std::vector<std::unique_ptr<LASrasterGrid>> grids;
    for (int g = 0; g < 20; g++)
    {
      grids.emplace_back(new LASrasterGrid());
      ASSERT_TRUE(grids.back()->set_operation(g % 4 == 3 ? "occupancy" : "counter"));
      ASSERT_TRUE(grids.back()->set_tile_pool(&pool));
    }
    EXPECT_LT(0u, pool.get_charged());
    PointMaker maker;
    // round robin over the grids, so that each add of one grid swaps out another grid's tile
    for (int round = 0; round < 4; round++)
    {
      for (int t = 0; t < 3; t++)
      {
        for (int g = 0; g < 20; g++)
        {
          for (int n = 0; n <= g % 3; n++) ASSERT_TRUE(grids[g]->add(t * 100 + g, round, maker.make(times(1))));
        }
      }
    }
    for (int g = 0; g < 20; g++)
    {
      for (int t = 0; t < 3; t++)
      {
        for (int round = 0; round < 4; round++)
        {
          I32 value = 0;
          ASSERT_TRUE(grids[g]->get(t * 100 + g, round, &value));
          EXPECT_EQ(g % 4 == 3 ? 1 : g % 3 + 1, value) << "grid " << g << " tile " << t;
        }
      }
      EXPECT_EQ(3u, grids[g]->get_tile_count());
    }
    // the budget held for all grids together, minus what the grids themselves cost
    EXPECT_GE(50000u - pool.get_charged(), pool.get_peak_buffer_bytes());
    U32 held = 0;
    for (const auto& grid : grids) held += grid->get_buffer_count();
    EXPECT_EQ(pool.get_buffer_count(), held);
    EXPECT_LT(0u, pool.get_swap_out_count());
    EXPECT_LT(0u, pool.get_swap_in_count());
    EXPECT_EQ(1u, pool.get_temp_file_count());
    EXPECT_FALSE(pool.failed());
    // grids that go give their buffers and their charges back, but for the places in the temporary
    // files that wait for new tiles; the buffers are kept for new tiles
    const U64 bytes = pool.get_buffer_bytes();
    grids.clear();
    EXPECT_EQ(0u, pool.get_buffer_count());
    EXPECT_EQ(bytes, pool.get_buffer_bytes());
    EXPECT_GE(60u * 16, pool.get_charged());
    LASrasterGrid late;
    ASSERT_TRUE(late.set_operation("counter"));
    ASSERT_TRUE(late.set_tile_pool(&pool));
    ASSERT_TRUE(late.add(0, 0, maker.make(times(1))));
    EXPECT_EQ(bytes, pool.get_buffer_bytes());
    EXPECT_EQ(bytes, pool.get_peak_buffer_bytes());
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST(RasterGrid, ChargesNarrowTheBuffersDownToTheMinimum)
{
  struct Case
  {
    U64 budget;
    I64 charge;
    U64 minimum;
    U32 buffers;  // 8-bit tiles of 10000 bytes kept after filling six
  };
  const Case cases[] = {
      {61000, 0, 0, 6},          // the grid charges its own size
      {61000, 20000, 0, 2},      // the charge and as much again for the heap
      {60000, 60000, 20000, 2},  // charges beyond the budget leave the minimum
      {1, 0, 30000, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.charge);
    RasterTilePool pool(c.budget);
    pool.charge(c.charge);
    pool.set_minimum(c.minimum);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation("counter"));
    ASSERT_TRUE(grid.set_tile_pool(&pool));
    PointMaker maker;
    for (int t = 0; t < 6; t++)
    {
      for (int n = 0; n <= t; n++) ASSERT_TRUE(grid.add(t * 100, 0, maker.make(times(1))));
    }
    EXPECT_EQ(c.buffers, grid.get_buffer_count());
    for (int t = 0; t < 6; t++)
    {
      I32 value = 0;
      ASSERT_TRUE(grid.get(t * 100, 0, &value));
      EXPECT_EQ(t + 1, value);
    }
  }
}

TEST(RasterGrid, PoolIsTakenOnlyBeforeTheFirstTile)
{
  RasterTilePool first(1 << 20), second(1 << 20);
  LASrasterGrid grid;
  EXPECT_FALSE(grid.set_tile_pool(nullptr));
  ASSERT_TRUE(grid.set_tile_pool(&first));
  ASSERT_TRUE(grid.set_tile_pool(&second));  // moves its charge along
  EXPECT_EQ(0u, first.get_charged());
  PointMaker maker;
  ASSERT_TRUE(grid.add(0, 0, maker.make(times(1))));
  EXPECT_FALSE(grid.set_tile_pool(&first));
  EXPECT_EQ(1u, second.get_buffer_count());
  EXPECT_EQ(0u, first.get_buffer_count());
}

TEST(RasterGrid, CellsEitherSideOfZeroLieInTheirOwnTiles)
{
  // columns and rows are split into tiles as unsigned numbers: -1 lies in the last, short tile of the
  // unsigned range (cells 4294967200 to 4294967295) and 0 in the first, so cells -1 and 0 never
  // share a tile, whichever of them was looked up last
  const I32 cells[][2] = {{-1, 5}, {0, 5}, {3, 5}, {5, -1}, {5, 0}, {5, 3}, {-1, -1}, {0, 0}};
  for (const char* operation : {"counter", "counter_4bit", "occupancy"})
  {
    SCOPED_TRACE(operation);
    LASrasterGrid grid;
    ASSERT_TRUE(grid.set_operation(operation));
    for (const auto& cell : cells) ASSERT_TRUE(grid.add(cell[0], cell[1], nullptr));
    // four tiles: the first one's, and the last one's in columns, in rows and in both
    EXPECT_EQ(4u, grid.get_tile_count());
    for (const auto& first : cells)
    {
      for (const auto& cell : cells)
      {
        I32 value = 0;
        EXPECT_TRUE(grid.get(first[0], first[1], &value));
        EXPECT_TRUE(grid.get(cell[0], cell[1], &value)) << cell[0] << " " << cell[1];
        EXPECT_EQ(1, value) << cell[0] << " " << cell[1];
      }
    }
    I32 value = 0;
    EXPECT_FALSE(grid.get(1, 5, &value));
    EXPECT_FALSE(grid.get(-2, 5, &value));
  }
}
