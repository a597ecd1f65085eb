#ifndef TOOLS_SPECKTRIM_ISOLATED_SEARCH_HPP
#define TOOLS_SPECKTRIM_ISOLATED_SEARCH_HPP

#include <cstdint>

#include "pointlib/LASpoint.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/types.hpp"
#include "tools/specktrim/coordinate_cells.hpp"
#include "tools/specktrim/marked_voxel_filter.hpp"
#include "tools/specktrim/occupied_voxels.hpp"
#include "tools/specktrim/point_batch_worker.hpp"
#include "tools/specktrim/point_tally.hpp"

class LASreader;
class LASreaderLAS;
class VoxelBatchGathering;
union BatchPoint;

// What the search of one input file needs to know.
struct IsolatedSearchSettings
{
  F64 step_xy = 4.0;                // cell size in x and y
  F64 step_z = 4.0;                 // slice height
  U32 memory_budget = 1048576000u;  // bytes the voxel tables of the search may take together
  I32 isolated = 5;                 // a cell is isolated when its block holds at most isolated + 1 points
  U32 ignore_mask = 0;              // bit c: points of classification c are neither counted nor changed
};

// Whether the class a point holds is one of the mask's (bit c for class c): a LAS 1.4 point's class
// above 31 holds a legacy class of 0 and is none of them.
inline bool ignored_class(U32 ignore_mask, const LASpoint* point)
{
  const U32 c = point_class(point);
  return c < 32 && ((ignore_mask >> c) & 1u);
}

// Finds the isolated points of one file. The points are sorted into voxels: cells of step_xy in x and
// y, slices of step_z in z. The first pass counts the points of every occupied voxel in a table of
// the occupied voxels. The search then marks every occupied voxel whose 3 x 3 x 3 block (the voxel and
// its 26 neighbours) holds at most isolated + 1 points, and the second pass asks whether a point lies
// in a marked voxel.
//
// Only voxels that points fell into are ever kept or visited: time and memory follow the points,
// never the voxels of their extent, however fine the step or however far apart the points lie. The
// memory budget bounds the tables of the counts and of the marks together; a search whose voxels need
// more fails, and over_memory_budget tells so.
class IsolatedCellSearch
{
public:
  explicit IsolatedCellSearch(const IsolatedSearchSettings& settings);
  ~IsolatedCellSearch();
  IsolatedCellSearch(const IsolatedCellSearch&) = delete;
  IsolatedCellSearch& operator=(const IsolatedCellSearch&) = delete;

  // first pass: every point the reader delivers; false after an error line. Where worker threads are
  // allowed (coder_threads), the points are counted on a worker while the reader reads on. The points
  // read, ignored ones too, are tallied (get_first_pass_tally).
  bool grid_points(LASreader* reader);
  // counts one point into its voxel (a point of an ignored class is only counted as ignored);
  // false after an error line when the point's voxel does not fit 32 bits, and without one when the
  // memory budget leaves no room for the voxel (over_memory_budget)
  bool add_point(const LASpoint* point);
  // marks the isolated voxels; the counts are gone afterwards. False when the search failed before
  // or the marks pass the memory budget.
  bool find_isolated_cells();
  // whether the point lies in a marked voxel
  bool is_noise(const LASpoint* point)
  {
    // most points lie in no marked voxel, which the filter tells from their stored coordinates (the
    // quantizer of a reader stays as it is while the reader reads)
    if (!may_be_noise(point->quantizer, point->X, point->Y, point->Z)) return false;
    // the cells are those of the filter's quantizer, which is the point's
    I32 col, row, slice;
    if (!cells.x.index(point->X, &col) || !cells.y.index(point->Y, &row) || !cells.z.index(point->Z, &slice))
      return false;
    return marks.count(col, row, slice) != 0;
  }
  // false only when a point with these stored coordinates (of the quantizer) surely lies in no marked
  // voxel, which is_noise then answers for it
  bool may_be_noise(const LASquantizer* quantizer, I32 X, I32 Y, I32 Z)
  {
    if (quantizer != filter_quantizer) prepare_filter(quantizer);
    return filter.may_hold(X, Y, Z);
  }
  // the first of `count` records of `size` bytes (each begins with its stored coordinates of the
  // quantizer) for which may_be_noise answers true; `count` when it answers false for all
  U32 first_that_may_be_noise(const LASquantizer* quantizer, const U8* records, size_t size, U32 count)
  {
    if (quantizer != filter_quantizer) prepare_filter(quantizer);
    return filter.first_that_may_hold(records, size, count);
  }
  // whether may_be_noise can answer false for points of the quantizer; where it cannot (too many
  // marks), every point is asked for with is_noise
  bool may_pass_points(const LASquantizer* quantizer)
  {
    if (quantizer != filter_quantizer) prepare_filter(quantizer);
    return filter.is_active();
  }
  // whether any voxel is marked: without one, is_noise answers false for every point
  bool has_marks() const { return !marks.empty(); }
  // whether a point is of an ignored class (a LAS 1.4 class above 31 is none of them, not class 0)
  bool is_ignored(const LASpoint* point) const
  {
    return settings.ignore_mask && ignored_class(settings.ignore_mask, point);
  }

  // the points could not be counted or their voxels not searched: the marks cannot be trusted
  bool failed() const { return has_failed; }
  // the one line that ends an input whose voxels need more than the memory budget (over_memory_budget)
  static void print_over_memory_budget(const char* shown_input, U32 memory_budget);
  // the search failed because its voxels need more than the memory budget
  bool over_memory_budget() const { return counts.over_limit() || marks.over_limit(); }
  I64 get_ignored_count() const { return ignored_points; }
  // the points that grid_points read; the second pass must read the same
  const PointTally& get_first_pass_tally() const { return first_pass_tally; }
  U32 get_marked_count() const { return marked_cells; }
  // slices between the lowest and the highest one seen in the first pass (0 without points)
  U64 get_slice_span() const;
  // the occupied voxels counted so far (none once the search is over)
  U64 get_occupied_count() const { return counts.size(); }
  // the most bytes the voxel tables took at once
  U64 get_peak_memory() const { return memory.get_peak(); }

  // Adds the counts of the 26 neighbours of voxel (col, row, slice), first those of its slice, then
  // those of the slice above and of the slice below, and answers false as soon as the sum exceeds the
  // allowance.
  bool is_isolated_cell(I32 col, I32 row, I32 slice, I64 allowance) const;

private:
  IsolatedSearchSettings settings;
  I64 threshold;
  // the voxel of a point: floor(x / step_xy), floor(y / step_xy), floor(z / step_z), for the
  // quantizer of the points at hand
  VoxelCells cells;
  VoxelMemory memory;     // before the tables, which give their bytes back to it when they go
  OccupiedVoxels counts;  // the points of every occupied voxel, up to the threshold and one more
  OccupiedVoxels marks;   // the marked voxels
  // the quick test of the second pass, set up for the quantizer of its points
  MarkedVoxelFilter filter;
  const LASquantizer* filter_quantizer = nullptr;
  I32 lowest_slice;
  I32 highest_slice;
  I64 ignored_points = 0;
  PointTally first_pass_tally;
  U32 marked_cells = 0;
  U64 marked_points = 0;  // the points counted in the marked cells
  bool has_failed = false;

  // the slice of a point; false when it does not fit 32 bits
  bool slice_of(const LASpoint* point, I32* slice)
  {
    cells.use(*point->quantizer);
    return cells.z.index(point->Z, slice);
  }
  // the cell of a point in every grid; false when it does not fit 32 bits
  bool cell_of(const LASpoint* point, I32* col, I32* row)
  {
    cells.use(*point->quantizer);
    return cells.x.index(point->X, col) && cells.y.index(point->Y, row);
  }
  // counts `points` points into a voxel; false when the memory budget leaves no room for it
  bool count_in_voxel(I32 col, I32 row, I32 slice, U32 points)
  {
    if (slice < lowest_slice) lowest_slice = slice;
    if (slice > highest_slice) highest_slice = slice;
    return counts.add(col, row, slice, points) || fail();
  }
  // counts a point that is not ignored
  bool count_point(const LASpoint* point);
  // the same on the worker, for points that follow one another in one voxel, which fits
  bool count_voxel(const PointVoxel& voxel, U32 points);
  // the first pass with the counting on a worker
  bool grid_points_beside(LASreader* reader);
  // its steps: the raw records a LAS reader has waiting, a point that does not surely fit counted on
  // the reading thread, and the second stage of the workers
  bool gather_records(LASreaderLAS* las_reader, const U8* records, U32 count, VoxelBatchGathering& gathering);
  bool count_beside_batches(VoxelBatchGathering& gathering, const LASpoint* point);
  bool count_voxel_runs(const BatchPoint* points, const U32* run_ends, size_t count);
  // Sets the filter up for points of the quantizer and enters every marked voxel; the cells are
  // prepared for the quantizer too. The second pass asks for points of one quantizer after another,
  // and its cells are set up here once per quantizer, not once per point.
  void prepare_filter(const LASquantizer* quantizer);
  // the search's two ways to the same marks (find_isolated_cells chooses) and the marking of a voxel;
  // false when the marks pass the memory budget
  bool mark_by_lookups();
  bool mark_sweeping();
  bool mark(const OccupiedVoxels::Voxel& voxel);
  bool fail();
};

#endif
