#ifndef POINTLIB_LASINTERVAL_HPP
#define POINTLIB_LASINTERVAL_HPP

#include <set>
#include <unordered_map>

#include "pointlib/types.hpp"

class ByteStreamIn;
class ByteStreamOut;

// One stretch of point indices (positions of points in the file, counted from 0), both ends
// included, and the stretch after it in the same chain.
class LASintervalCell
{
public:
  U32 start = 0;
  U32 end = 0;
  LASintervalCell* next = nullptr;

  LASintervalCell() = default;
  explicit LASintervalCell(U32 p_index) : start(p_index), end(p_index) {}
  explicit LASintervalCell(const LASintervalCell* cell) : start(cell->start), end(cell->end) {}
};

// The first stretch of a cell's chain, with the cell's point counts.
class LASintervalStartCell : public LASintervalCell
{
public:
  U32 cell_points = 0;              // points of the cell
  U32 covered_points = 0;           // point indices that the cell's stretches cover
  LASintervalCell* last = nullptr;  // last stretch while the cell is built; null while it is this one

  LASintervalStartCell() = default;
  explicit LASintervalStartCell(U32 p_index) : LASintervalCell(p_index), cell_points(1), covered_points(1) {}

  // adds a point: extends the last stretch when the point lies at most gap_limit beyond its end,
  // else appends a new stretch (true)
  bool add(U32 p_index, U32 gap_limit);
};

// For every cell of the spatial index, the chain of stretches of point indices of its points.
//
// Built: add every point in file order, optionally merge_cells, then merge_intervals to a maximum
// number of stretches, then write. Used: read, walk the cells once (get_cells, has_cells), and per
// area query put the cells the quadtree delivers into the merge set, merge them into one ascending
// chain and hand the stretches out with has_intervals.
class LASinterval
{
public:
  I32 index = 0;  // cell selected by has_cells or get_cell
  U32 start = 0;  // stretch delivered last by has_intervals
  U32 end = 0;
  U32 cell_points = 0;  // counts of the selected or merged cell
  U32 covered_points = 0;

  explicit LASinterval(U32 gap_limit = 1000);
  ~LASinterval();
  LASinterval(const LASinterval&) = delete;
  LASinterval& operator=(const LASinterval&) = delete;

  // adds point p_index to cell c_index; true when it started a new stretch
  bool add(U32 p_index, I32 c_index);
  U32 get_number_cells() const { return static_cast<U32>(cells.size()); }
  U32 get_number_intervals() const { return interval_count; }

  // replaces the listed cells by one cell under new_index; false when none of them exists
  bool merge_cells(U32 num_indices, const I32* indices, I32 new_index);
  // closes the smallest gaps until the cells hold at most maximum_intervals stretches in all
  // (at least one per cell)
  void merge_intervals(U32 maximum_intervals, bool verbose);

  // walks all cells, selecting each in turn; the map must not change during the walk
  void get_cells();
  bool has_cells();
  // selects the cell; false when there is none of that index
  bool get_cell(I32 c_index);

  bool add_current_cell_to_merge_cell_set();
  bool add_cell_to_merge_cell_set(I32 c_index, bool erase = false);
  void clear_merge_cell_set();
  // merges the stretches of the cells in the merge set into one ascending chain and selects it;
  // false when the set is empty
  bool merge(bool erase = false);
  bool get_merged_cell();

  // the next stretch of the selected cell into start and end
  bool has_intervals();

  // the interval record
  bool read(ByteStreamIn* stream);
  bool write(ByteStreamOut* stream) const;

private:
  typedef std::unordered_map<I32, LASintervalStartCell*> CellMap;

  CellMap cells;
  std::set<LASintervalStartCell*> merge_set;
  U32 gap_limit;
  U32 interval_count = 0;
  I32 recent_index;
  LASintervalStartCell* recent_cell = nullptr;
  LASintervalCell* cursor_cell = nullptr;
  LASintervalStartCell* merge_result = nullptr;
  bool merge_result_owned = false;

  void select(LASintervalStartCell* cell);
  void release_merge_result();
};

#endif
