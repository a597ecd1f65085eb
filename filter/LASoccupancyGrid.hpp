#ifndef FILTER_LASOCCUPANCYGRID_HPP
#define FILTER_LASOCCUPANCYGRID_HPP

#include "filter/sparse_bit_grid.hpp"
#include "pointlib/types.hpp"

class LASpoint;

// Records which cells of a square horizontal grid hold at least one point, without knowing the
// extent of the data in advance, and writes the result as an ESRI ASCII grid of 1 (occupied) and
// 0 (empty) cells. The cell of a coordinate c is floor(c / grid_spacing); one bit is kept per cell.
class LASoccupancyGrid
{
public:
  // bounding box of the cells added, in cell numbers; meaningful once the grid is active
  I32 min_x = 0;
  I32 min_y = 0;
  I32 max_x = 0;
  I32 max_y = 0;
  U64 occupied_count = 0;  // distinct cells set

  // the cell size is taken as its magnitude
  explicit LASoccupancyGrid(F32 grid_spacing);

  // marks the point's cell; true when it was not occupied before. A point whose cell cannot be
  // numbered in 32 bits (a coordinate that is not a number or too far out for the cell size) is
  // not added and gives false.
  bool add(const LASpoint* point);
  bool add(I32 cell_x, I32 cell_y);
  bool occupied(const LASpoint* point) const;
  bool occupied(I32 cell_x, I32 cell_y) const;
  // true once a cell has been added since construction or `reset`
  bool active() const { return cells.count() != 0; }
  // empties the grid and keeps the cell size
  void reset();
  // writes the grid as an ESRI ASCII grid, the northernmost row first. False when the grid is empty
  // (nothing is written), when the file cannot be opened or written, or when the grid has more
  // than MAX_WRITTEN_CELLS cells (after an error line).
  bool write_asc_grid(const char* file_name) const;

  // a grid stretched this far by outliers would make a file of many gigabytes
  static constexpr U64 MAX_WRITTEN_CELLS = U64(1) << 32;

private:
  bool cell_of(const LASpoint* point, I32& cell_x, I32& cell_y) const;

  F32 grid_spacing;
  SparseBitGrid cells;
};

#endif
