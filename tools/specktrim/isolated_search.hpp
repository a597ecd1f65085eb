#ifndef TOOLS_SPECKTRIM_ISOLATED_SEARCH_HPP
#define TOOLS_SPECKTRIM_ISOLATED_SEARCH_HPP

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "pointlib/LASpoint.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/types.hpp"
#include "tools/specktrim/coordinate_cells.hpp"
#include "tools/specktrim/marked_voxel_filter.hpp"
#include "tools/specktrim/point_batch_worker.hpp"
#include "tools/specktrim/point_tally.hpp"
#include "tools/specktrim/raster_tile_pool.hpp"

class LASrasterGrid;
class LASreader;
class LASreaderLAS;
class VoxelBatchGathering;
union BatchPoint;

// What the search of one input file needs to know.
struct IsolatedSearchSettings
{
  F64 step_xy = 4.0;                       // cell size in x and y
  F64 step_z = 4.0;                        // slice height
  U32 memory_budget = 1048576000u;         // bytes the tiles of all grids of the search may take together
  const char* temp_file_prefix = nullptr;  // where the grids put their temporary files, or null
  I32 isolated = 5;                        // a cell is isolated when its block holds at most isolated + 1 points
  U32 ignore_mask = 0;                     // bit c: points of classification c are neither counted nor changed
};

// Whether the class a point holds is one of the mask's (bit c for class c): a LAS 1.4 point's class
// above 31 holds a legacy class of 0 and is none of them.
inline bool ignored_class(U32 ignore_mask, const LASpoint* point)
{
  const U32 c = point_class(point);
  return c < 32 && ((ignore_mask >> c) & 1u);
}

// Finds the isolated points of one file. The points are sorted into voxels: cells of step_xy in x and
// y, slices of step_z in z. Each slice counts its points in a raster grid (first pass). The search
// then marks every occupied voxel whose 3 x 3 x 3 block (the voxel and its 26 neighbours) holds at
// most isolated + 1 points, and the second pass asks whether a point lies in a marked voxel.
//
// Voxels are only ever visited where points are: one far-off point costs one tile, never a sweep
// over the empty range between it and the rest. All grids of the search share one tile pool, so the
// memory budget bounds their tiles together however many slices the points spread over.
class IsolatedCellSearch
{
public:
  explicit IsolatedCellSearch(const IsolatedSearchSettings& settings);
  ~IsolatedCellSearch();
  IsolatedCellSearch(const IsolatedCellSearch&) = delete;
  IsolatedCellSearch& operator=(const IsolatedCellSearch&) = delete;

  // whether the budget of the settings holds the tiles one neighbour test needs at once; false after
  // the line "ERROR: -mem %u MB is too small; at least %u MB are needed"
  static bool check_memory_budget(const IsolatedSearchSettings& settings);
  // bytes of the tiles one neighbour test needs at once: the 3 x 3 cells around a cell lie in at most
  // 2 x 2 tiles of each of three slices, and the cell's mark in one buffer more
  static U64 working_set_bytes(I32 isolated);

  // first pass: every point the reader delivers; false after an error line. Where worker threads are
  // allowed (coder_threads), the points are counted on a worker while the reader reads on. The points
  // read, ignored ones too, are tallied (get_first_pass_tally).
  bool grid_points(LASreader* reader);
  // counts one point into its voxel (a point of an ignored class is only counted as ignored);
  // false after an error line when the point's voxel cannot be had
  bool add_point(const LASpoint* point);
  // marks the isolated voxels; the counting grids are gone afterwards. False after an error line.
  bool find_isolated_cells();
  // whether the point lies in a marked voxel; a failure to read the marks leaves the search failed
  bool is_noise(const LASpoint* point)
  {
    // most points lie in no marked voxel, which the filter tells from their stored coordinates (the
    // quantizer of a reader stays as it is while the reader reads)
    if (!may_be_noise(point->quantizer, point->X, point->Y, point->Z)) return false;
    // most of the others lie in slices without marks, which the recent slices answer here; the
    // cells are those of the filter's quantizer, which is the point's
    I32 slice;
    if (!cells.z.index(point->Z, &slice)) return false;
    const RecentSlice* entry = recent_slice(slice);
    if (entry->slice == slice && !entry->grid) return false;
    return is_marked(point, slice);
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

  // a grid could not keep or give back its cells: the marks cannot be trusted
  bool failed() const { return has_failed; }
  I64 get_ignored_count() const { return ignored_points; }
  // the points that grid_points read; the second pass must read the same
  const PointTally& get_first_pass_tally() const { return first_pass_tally; }
  U32 get_marked_count() const { return marked_cells; }
  // slices between the lowest and the highest one seen in the first pass (0 without points)
  U64 get_slice_span() const;
  // the pool of the tiles of all grids
  const RasterTilePool& get_tile_pool() const { return pool; }

  // the narrowest counting operation whose cells count beyond the threshold
  static const char* counting_word(I64 threshold);
  // Adds the counts of the 26 neighbours of (col, row) in the current slice and the slices above and
  // below (either may be null) and answers false as soon as the sum exceeds the allowance.
  static bool is_isolated_cell(I32 col, I32 row, I64 allowance, LASrasterGrid* current, LASrasterGrid* above,
                               LASrasterGrid* below);

private:
  typedef std::unordered_map<I32, std::unique_ptr<LASrasterGrid>> SliceGrids;

  IsolatedSearchSettings settings;
  I64 threshold;
  // the voxel of a point: floor(x / step_xy), floor(y / step_xy), floor(z / step_z), for the
  // quantizer of the points at hand
  VoxelCells cells;
  RasterTilePool pool;  // before the grids, which give their tiles back to it when they go
  SliceGrids slices;    // counting grid of every slice with points
  SliceGrids marks;     // occupancy grid of the marked cells of every slice that has any
  // The grids of recent slices, at the low bits of the slice: the counting grids while points are
  // counted, the marks (or none) while points are asked for. Points of one stretch of a survey spread
  // over a few slices, and a slice's grid is found here without a map lookup.
  struct RecentSlice
  {
    I64 slice = INT64_MIN;  // no slice
    LASrasterGrid* grid = nullptr;
  };
  static const U32 RECENT_SLICES = 64;
  RecentSlice recent[RECENT_SLICES];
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
  // the counting grid of a slice, made when the slice has none yet
  LASrasterGrid* counting_grid(I32 slice);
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
  // is_noise for a point of the slice (of the filter's quantizer) when the recent slices do not know
  // that it has no marks
  bool is_marked(const LASpoint* point, I32 slice);
  // the entry of a slice among the recent ones; the entry's grid is that slice's when it is known
  RecentSlice* recent_slice(I32 slice) { return &recent[static_cast<U32>(slice) % RECENT_SLICES]; }
  void forget_recent_slices();
  // a grid in the search's pool, entered into the map at its slice
  LASrasterGrid* new_grid(SliceGrids* grids, I32 slice, const char* operation);
  // removes the entry of a slice from the map and gives its charge back
  void drop_grid(SliceGrids* grids, SliceGrids::iterator entry);
  // marks the isolated cells of one slice
  bool search_slice(LASrasterGrid* current, LASrasterGrid* above, LASrasterGrid* below, I32 slice);
  bool fail();
};

#endif
