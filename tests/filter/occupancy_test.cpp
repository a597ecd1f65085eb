// The occupancy grid: cells of points marked once, the ESRI ASCII grid it writes, and the sparse bit
// grid beneath it (shared with the grid thinner) for cells far from the origins and beyond its cap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "filter/LASoccupancyGrid.hpp"
#include "filter/sparse_bit_grid.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// the whole file, or "missing" when there is none
std::string contents(const std::string& file_name)
{
  // The missing result differs from the empty string an empty file gives, so a test can tell that
  // no file was created at all.
  FILE* file = fopen(file_name.c_str(), "r");
  if (file == nullptr) return "missing";
  std::string text;
  // The character is held in an int so that EOF stays distinct from every byte value.
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  fclose(file);
  return text;
}

}  // namespace

TEST(Occupancy, WritesTheAsciiGridNorthernmostRowFirst)
{
  struct Case
  {
    const char* what;
    F32 spacing;
    // Column first, then row, in the order they are added; the first one sets the grid's origins.
    std::vector<std::pair<I32, I32>> cells;
    const char* expected;
  };
  // The corner is the lowest cell times the cell size. In the last case columns 3 to 5 and rows -2
  // to 0 at size 0.5 give 1.5 and -1.0, and the unused row -1 is still written, as zeros. 16777217
  // is the first whole number a float cannot hold, so a corner worked out in F32 would print
  // 16777216.
  const Case cases[] = {
      {"two cells",
       10.0f,
       {{0, 0}, {2, 1}},
       "ncols 3\nnrows 2\nxllcorner 0.000000\nyllcorner 0.000000\ncellsize 10.000000\nNODATA_value 0\n\n"
       "0 0 1 \n"
       "1 0 0 \n"},
      {"a negative cell size is its magnitude",
       -10.0f,
       {{0, 0}, {2, 1}},
       "ncols 3\nnrows 2\nxllcorner 0.000000\nyllcorner 0.000000\ncellsize 10.000000\nNODATA_value 0\n\n"
       "0 0 1 \n"
       "1 0 0 \n"},
      {"corners in double precision",
       1.0f,
       {{16777217, -3}},
       "ncols 1\nnrows 1\nxllcorner 16777217.000000\nyllcorner -3.000000\ncellsize 1.000000\nNODATA_value 0\n\n"
       "1 \n"},
      {"rows below and cells left of the origins",
       0.5f,
       {{5, 0}, {3, 0}, {4, -2}, {3, -2}},
       "ncols 3\nnrows 3\nxllcorner 1.500000\nyllcorner -1.000000\ncellsize 0.500000\nNODATA_value 0\n\n"
       "1 0 1 \n"
       "0 0 0 \n"
       "1 1 0 \n"},
  };
  ScratchDirectory scratch("occupancy_");
  ASSERT_FALSE(scratch.name().empty());
  int n = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASoccupancyGrid grid(c.spacing);
    for (const auto& cell : c.cells) grid.add(cell.first, cell.second);
    const std::string name = scratch.file(std::to_string(n++));
    ASSERT_TRUE(grid.write_asc_grid(name.c_str()));
    // The file is read back while the grid still exists, so write_asc_grid must have closed or
    // flushed it before returning.
    EXPECT_EQ(contents(name), c.expected);
  }
}

TEST(Occupancy, RefusesToWriteEmptyOrHugeGridsAndUnopenableFiles)
{
  ScratchDirectory scratch("occupancy_");
  ASSERT_FALSE(scratch.name().empty());

  LASoccupancyGrid empty(10.0f);
  const std::string never = scratch.file("empty.asc");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(empty.write_asc_grid(never.c_str()));
  // An empty grid is refused without a message, unlike one that is too large. Fetching the text
  // also ends the capture, which has to happen before the next one starts.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(contents(never), "missing");

  // two cells far apart would ask for 70001 x 70001 cells of text
  LASoccupancyGrid stretched(1.0f);
  // The size comes from the bounds and not from the number of marked cells: 70000 - 0 + 1 is 70001
  // each way, about 4.9 billion cells, more than 32 bits can count.
  stretched.add(0, 0);
  stretched.add(70000, 70000);
  const std::string huge = scratch.file("huge.asc");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(stretched.write_asc_grid(huge.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: occupancy grid of 70001 columns and 70001 rows is too large to write\n");
  // The size must be checked before the file is opened, or an empty file would be left behind.
  EXPECT_EQ(contents(huge), "missing");

  LASoccupancyGrid small(1.0f);
  small.add(0, 0);
  EXPECT_FALSE(small.write_asc_grid((scratch.name() + "/no/such/folder.asc").c_str()));
}

TEST(Occupancy, MarksTheCellOfEveryPointOnce)
{
  LASquantizer quantizer;
  // Steps of 0.5 hold the coordinates used below exactly, so rounding cannot move a point across a
  // cell border.
  quantizer.x_scale_factor = quantizer.y_scale_factor = 0.5;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 0, 20));
  // One point is moved about and handed back, so a query and an add can each take it in a single
  // expression.
  auto place = [&point](F64 x, F64 y) {
    point.set_x(x);
    point.set_y(y);
    return &point;
  };

  LASoccupancyGrid grid(2.0f);
  EXPECT_FALSE(grid.active());
  EXPECT_FALSE(grid.occupied(0, 0));
  EXPECT_FALSE(grid.occupied(place(1.0, 1.0)));

  // cells of size 2: x = 2.0 is cell 1, x = -0.5 cell -1
  EXPECT_TRUE(grid.add(place(2.0, 0.0)));
  EXPECT_TRUE(grid.active());
  // 3.5 / 2 is 1.75 and 1.5 / 2 is 0.75, which round down to cell (1, 0), already marked, so
  // nothing is added.
  EXPECT_FALSE(grid.add(place(3.5, 1.5)));
  EXPECT_TRUE(grid.add(place(-0.5, 0.0)));
  EXPECT_EQ(grid.occupied_count, 2u);
  EXPECT_TRUE(grid.occupied(1, 0));
  EXPECT_TRUE(grid.occupied(-1, 0));
  EXPECT_FALSE(grid.occupied(0, 0));
  // A cell owns its lower border and not its upper one: -2.0 still belongs to cell -1, while 0.0
  // in the next line starts cell 0. Rounding toward zero would merge the two cells around the
  // origin.
  EXPECT_TRUE(grid.occupied(place(-2.0, 1.0)));
  EXPECT_FALSE(grid.occupied(place(0.0, 1.0)));
  EXPECT_FALSE(grid.occupied(1, 5));  // a row never used
  // The bounds are cell numbers, not coordinates.
  EXPECT_EQ(grid.min_x, -1);
  EXPECT_EQ(grid.max_x, 1);
  EXPECT_EQ(grid.min_y, 0);
  EXPECT_EQ(grid.max_y, 0);

  // after a reset the grid is empty and the next cell sets new origins
  grid.reset();
  EXPECT_FALSE(grid.active());
  EXPECT_FALSE(grid.occupied(1, 0));
  EXPECT_EQ(grid.occupied_count, 0u);
  EXPECT_TRUE(grid.add(-7, 40));
  EXPECT_FALSE(grid.add(-7, 40));
  // This cell was marked before the reset, so a true result shows that the old mark is gone.
  EXPECT_TRUE(grid.add(1, 0));
  EXPECT_EQ(grid.occupied_count, 2u);
  EXPECT_EQ(grid.min_x, -7);
  EXPECT_EQ(grid.max_y, 40);
}

TEST(Occupancy, PointsWithoutACellNumberAreNotAdded)
{
  struct Case
  {
    const char* what;
    F32 spacing;
    F64 x_offset;
  };
  // Each case makes the quotient of coordinate and cell size something no I32 can hold. Converting
  // such a value to an integer is undefined in C++, so it has to be caught before the conversion.
  const Case cases[] = {
      {"coordinate not a number", 1.0f, std::nan("")},
      {"cell beyond 32 bits", 1.0f, 1e12},
      {"cell size 0", 0.0f, 0.0},
      {"cell size not a number", std::nanf(""), 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASquantizer quantizer;
    quantizer.x_offset = c.x_offset;
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, 0, 20));
    LASoccupancyGrid grid(c.spacing);
    EXPECT_FALSE(grid.add(&point));
    // A refused point must not set the origins either, so the grid stays inactive, and asking
    // about the same point gives false.
    EXPECT_FALSE(grid.active());
    EXPECT_FALSE(grid.occupied(&point));
  }
}

TEST(Occupancy, CellsFarFromTheOriginsCostNoHugeArrays)
{
  const std::pair<I32, I32> cells[] = {
      {0, 0},
      {8200, 0},                      // grows the row's right array to 512 words
      {-3, 0},                        // left of the row's first cell
      {0, -1500},                     // grows the lower row table to 2048 rows
      {2000000000, 0},                // far right in a row in use
      {-2147483647 - 1, 2147483647},  // both corners of the cell numbers
      {2147483647, -2147483647 - 1},
      {5, 2000000000},  // a row far above
  };
  LASoccupancyGrid grid(1.0f);
  // The order matters: (0, 0) comes first and sets the origins, which is what puts the later cells
  // left, below or far away.
  for (const auto& c : cells) EXPECT_TRUE(grid.add(c.first, c.second)) << c.first << "," << c.second;
  for (const auto& c : cells)
  {
    EXPECT_TRUE(grid.occupied(c.first, c.second)) << c.first << "," << c.second;
    // The neighbour checked lies toward zero, or at -1 for column 0, so the step cannot overflow
    // at either end of I32. None of these neighbours is in the list.
    EXPECT_FALSE(grid.occupied(c.first + (c.first < 0 ? 1 : -1), c.second)) << c.first << "," << c.second;
    EXPECT_FALSE(grid.add(c.first, c.second));
  }
  EXPECT_EQ(grid.occupied_count, 8u);

  SparseBitGrid bits;
  for (const auto& c : cells) bits.set(c.first, c.second);
  EXPECT_EQ(bits.count(), 8u);
  // A plain bit row from one end of I32 to the other would take 512 MiB; the bound here is 1 MiB
  // for all eight cells.
  EXPECT_LT(bits.bytes_allocated(), size_t(1) << 20);
}

TEST(Occupancy, SparseGridKeepsCellsExactOnceItsArraysAreFull)
{
  // a cap that holds the first row table and a few rows of 256 words
  SparseBitGrid bits(1024 * 64 + 4 * 1024 * 3);
  std::vector<std::pair<I64, I64>> cells;
  for (I64 row = 0; row < 40; row++)
  {
    // Each row gets a cell near the origin, one far to the right and one to the left: row 0 has
    // columns 0, 9000 and -1. The 120 cells are all distinct, so each first set must return true.
    for (I64 column : {row, row + 9000, -row - 1}) cells.emplace_back(column, row);
  }
  for (const auto& c : cells) EXPECT_TRUE(bits.set(c.first, c.second)) << c.first << "," << c.second;
  // The cap is 77824 bytes, of which 12288 remain after the row table. Forty rows with even one
  // 1024-byte array each would need 40960, so some cells have to be kept outside the arrays.
  EXPECT_LE(bits.bytes_allocated(), size_t(1024 * 64 + 4 * 1024 * 3));
  for (const auto& c : cells)
  {
    EXPECT_TRUE(bits.is_set(c.first, c.second)) << c.first << "," << c.second;
    EXPECT_FALSE(bits.set(c.first, c.second));
    // Rows 100 to 139 were never used. The check after the loop covers an unset column in a used
    // row.
    EXPECT_FALSE(bits.is_set(c.first + 1, c.second + 100));
  }
  EXPECT_FALSE(bits.is_set(1, 0));
  EXPECT_EQ(bits.count(), cells.size());

  bits.clear();
  EXPECT_EQ(bits.count(), 0u);
  // Clearing gives the memory back as well as the marks.
  EXPECT_EQ(bits.bytes_allocated(), 0u);
  EXPECT_FALSE(bits.is_set(0, 0));
}
