/*
 * Checks how LASreaderASC turns a text grid into points. Grids are written into a scratch folder,
 * read back point by point, and compared either with the cells gdal_cells gives for a grid or with
 * counts, flags and message texts held in tables. A case passes through open, then read_point
 * until it returns false, and only then are the point count and has_error compared, since damage
 * can show up as late as the last value. The cases of a test overwrite one file name, so a grid
 * must be written before its reader opens it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "io/formats/LASreaderASC.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Reads a grid to its end and hands back the error flag through the pointer, so that the call can
// stand inside a comparison while the flag is checked in the statement after it. The flag is taken
// after the last read because a read can still set it.
std::vector<Cell> our_cells(const std::string& grid, bool comma_not_point, bool* error)
{
  LASreaderASC reader;
  std::vector<Cell> cells;
  EXPECT_TRUE(reader.open(grid.c_str(), comma_not_point));
  while (reader.read_point()) cells.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
  // point_total has to count only cells that carry a value: the grid "corner" has 4 x 3 = 12
  // cells, of which two are no data, so 10 points are expected both here and from the loop.
  EXPECT_EQ(static_cast<I64>(cells.size()), reader.point_total);
  *error = reader.has_error();
  return cells;
}

TEST(AscReader, GivesTheCellsGdalGives)
{
  struct Case
  {
    const char* name;
    const char* grid;
  };
  // The headers vary in key case, corner or centre origin and cell size keys. The wrapped rows
  // show that line breaks do not end a row: ten values over four lines still fill 5 columns by 2
  // rows.
  const Case cases[] = {
      {"corner",
       "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 10\nNoData_Value -9999\n"
       "1.5 2.25 -9999 4\n5 6 7 8\n9 10.75 -9999 -12.5\n"},
      {"centre upper case",
       "NCOLS 3\nNROWS 2\nXLLCENTER 630000.5\nYLLCENTER 4830000.5\nCELLSIZE 0.5\nNODATA_VALUE -1\n"
       "10 -1 30\n40 50 60\n"},
      {"wrapped rows", "ncols 5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4 5 6\n7\n8 9 10\n"},
      {"one column on one line", "ncols 1\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 2\n1 2 3\n"},
      {"square cells as dx and dy", "ncols 2\nnrows 2\nxllcorner 10\nyllcorner 20\ndx 2.5\ndy 2.5\n1 2\n3 4\n"},
  };
  ScratchDirectory dir("asc_gdal_");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string grid = dir.file("grid.asc");
    write_text(grid, c.grid);
    // Starts as true so that the check below fails unless our_cells really stores the reader's
    // flag.
    bool error = true;
    const std::vector<Cell> ours = our_cells(grid, false, &error);
    EXPECT_FALSE(error);
    // The no data value handed to gdal_cells is found by searching the grid text: -9999 if it
    // appears anywhere, else -1 for the upper case grid, else -9999 again for grids that name
    // none. A new case with another no data value needs a branch here.
    const double no_data = std::string(c.grid).find("-9999") != std::string::npos
                               ? -9999
                               : (std::string(c.grid).find("NODATA_VALUE -1") != std::string::npos ? -1 : -9999);
    expect_same_cells(ours, gdal_cells(dir, grid, no_data));
  }
}

TEST(AscReader, DecimalCommasReadAsTheirPointGrid)
{
  ScratchDirectory dir("asc_comma_");
  const std::string point_grid = dir.file("point.asc");
  const std::string comma_grid = dir.file("comma.asc");
  write_text(point_grid, "ncols 2\nnrows 2\nxllcorner 0.5\nyllcorner 1.5\ncellsize 0.25\n1.5 2.5\n-3.25 4\n");
  write_text(comma_grid, "ncols 2\nnrows 2\nxllcorner 0,5\nyllcorner 1,5\ncellsize 0,25\n1,5 2,5\n-3,25 4\n");
  bool error = true;
  // The reference is the point grid, not the comma grid, so both files must hold the same numbers.
  // The flag is set during this statement and may be read only after it.
  expect_same_cells(our_cells(comma_grid, true, &error), gdal_cells(dir, point_grid, -9999));
  EXPECT_FALSE(error);
}

TEST(AscReader, DamagedGridsEndWithAnErrorNeverACrash)
{
  struct Case
  {
    const char* name;
    const char* grid;
    bool opens;
    I64 points;
    bool error;
  };
  // Cells read before the data runs out still count: two rows by four needs 8 values, the file has
  // 4, so 4 points come and then the error. A text that is no number gives no point but also no
  // error, as in "1 x nan" with its single point.
  const Case cases[] = {
      {"two rows short", "ncols 2\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n", true, 4, true},
      {"huge ncols", "ncols 2000000000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 0.001\n1 2 3\n", true, 3,
       true},
      {"zero ncols", "ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n", false, 0, false},
      {"negative nrows", "ncols 2\nnrows -2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n", false, 0, false},
      {"no cell size", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\n1 2\n", false, 0, false},
      {"empty", "", false, 0, false},
      {"not numbers", "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 x nan\n", true, 1, false},
      {"only no data", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n-9999 -9999\n", true, 0, false},
  };
  ScratchDirectory dir("asc_damage_");
  const std::string grid = dir.file("damaged.asc");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    write_text(grid, c.grid);
    LASreaderASC reader;
    ASSERT_EQ(reader.open(grid.c_str()), c.opens);
    // A refused grid ends its case here, so the points and error columns matter only for grids
    // that open.
    if (!c.opens) continue;
    I64 count = 0;
    while (reader.read_point()) count++;
    EXPECT_EQ(count, c.points);
    EXPECT_EQ(reader.has_error(), c.error);
  }
}

// A header whose cells have no size, or are not square, is refused with its cause; values after the
// grid the header announces are said, and the grid is read.
TEST(AscReader, CellSizesAndValuesBeyondTheGridAreSaid)
{
  // The four header lines the cases share. Each case adds its own cell size keys and values, which
  // is why the grid is a std::string here and not a literal.
  const std::string corner = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n";
  struct Case
  {
    const char* name;
    std::string grid;
    bool opens;
    I64 points;
    // Used as a printf format below: %s stands for the path of the grid, which is known only at
    // run time, and a literal percent sign would have to be doubled.
    std::string message;
  };
  // The expected text repeats the key as the grid spells it, CELLSIZE or cellsize. In the last
  // case six values follow a header of 2 x 2 = 4 cells, so 4 points are read and 2 values are
  // reported.
  const Case cases[] = {
      {"cell size 0", corner + "cellsize 0\n1 2\n3 4\n", false, 0, "ERROR: cellsize 0 is not a positive cell size\n"},
      {"negative cell size", corner + "CELLSIZE -2\n1 2\n3 4\n", false, 0,
       "ERROR: CELLSIZE -2 is not a positive cell size\n"},
      {"dx 0", corner + "dx 0\ndy 1\n1 2\n3 4\n", false, 0, "ERROR: dx 0 is not a positive cell size\n"},
      {"cells not square", corner + "dx 2\ndy 3\n1 2\n3 4\n", false, 0,
       "ERROR: cells of dx 2 and dy 3 are not square. only grids of one cellsize are read\n"},
      {"square cells", corner + "dx 2\ndy 2\n1 2\n3 4\n", true, 4, ""},
      {"an extra row", corner + "cellsize 1\n1 2\n3 4\n5 6\n", true, 4,
       "WARNING: ASC file '%s' holds 2 value(s) after its 2 cols and 2 rows. they are not read\n"},
  };
  ScratchDirectory dir("asc_sizes_");
  const std::string grid = dir.file("sized.asc");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderASC reader;
    const DamagedRead read = read_damaged(reader, grid, c.grid);
    char expected[512];
    std::snprintf(expected, sizeof(expected), c.message.c_str(), grid.c_str());
    EXPECT_EQ(read.messages, expected);
    ASSERT_EQ(read.opened, c.opens);
    EXPECT_EQ(read.count, c.points);
    // A refusal is told by open's result and its message, not by has_error, and surplus values are
    // only a warning, so the flag stays false throughout.
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(AscReader, FirstValueOfTheFileIsTheNorthWestCell)
{
  ScratchDirectory dir("asc_corner_");
  const std::string grid = dir.file("g.asc");
  write_text(grid, "ncols 2\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 10\n1 2\n3 4\n5 6\n");
  LASreaderASC reader;
  ASSERT_TRUE(reader.open(grid.c_str()));
  EXPECT_EQ(reader.get_format(), 8);
  ASSERT_TRUE(reader.read_point());
  EXPECT_DOUBLE_EQ(reader.point.get_x(), 105);
  // The rows run from north to south: the top row's centre lies at 200 + 3 * 10 - 5 = 225, and the
  // first column's at 100 + 5 = 105.
  EXPECT_DOUBLE_EQ(reader.point.get_y(), 225);
  // Only the point of value 1 has been read so far, yet the maximum is already 6: the z range must
  // be complete before the points are delivered.
  EXPECT_DOUBLE_EQ(reader.header.min_z, 1);
  EXPECT_DOUBLE_EQ(reader.header.max_z, 6);
  // Reopening has to start again at the first cell. Had the reader merely gone on, the next z
  // would be 2.
  ASSERT_TRUE(reader.reopen(grid.c_str()));
  ASSERT_TRUE(reader.read_point());
  EXPECT_DOUBLE_EQ(reader.point.get_z(), 1);
}

}  // namespace
