#include "tools/specktrim/isolated_search.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/coder_threads.hpp"
#include "io/LASreader.hpp"
#include "io/LASreaderLAS.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/processor_copies.hpp"
#include "tools/specktrim/LASrasterGrid.hpp"
#include "tools/specktrim/occupied_voxels.hpp"
#include "tools/specktrim/point_batch_worker.hpp"

namespace {

// the eight neighbours of a cell within its slice, in the order they are added up
const I32 NEIGHBOUR_COLS[8] = {1, -1, 0, 0, 1, 1, -1, -1};
const I32 NEIGHBOUR_ROWS[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// points gathered on the reading thread before they move into a batch of the counting worker
const size_t STAGED_POINTS = 256;
static_assert(PointBatchWorker::BATCH_POINTS % STAGED_POINTS == 0, "a batch takes whole runs of gathered points");

// adds the count of voxel (col, row, slice), when the voxel lies in the 32-bit range
void add_count(const OccupiedVoxels& counts, I64 col, I64 row, I64 slice, I64* sum)
{
  if (col < INT_MIN || col > INT_MAX || row < INT_MIN || row > INT_MAX || slice < INT_MIN || slice > INT_MAX) return;
  *sum += counts.count(static_cast<I32>(col), static_cast<I32>(row), static_cast<I32>(slice));
}

// The voxels of `count` points whose stored coordinates surely fit, into `voxels`. Most of them are
// found from their guesses, in a loop without branches that runs on several points at once where the
// processor can (the copy for processors with AVX2 takes four); the few near a voxel's border are
// found again one by one, exactly.
AVX2_AND_PLAIN_COPIES void voxels_of_fitting(const BatchPoint* points, size_t count, const VoxelCells& cells,
                                             BatchPoint* voxels)
{
  const CellGuess guess_x = cells.x.guesses(), guess_y = cells.y.guesses(), guess_z = cells.z.guesses();
  U8 near_border[STAGED_POINTS];
  for (size_t i = 0; i < count; i++)
  {
    const StoredCoordinates& stored = points[i].stored;
    I32 col, row, slice;
    const bool clear = guess_x.clear_index(stored.X, &col) & guess_y.clear_index(stored.Y, &row) &
                       guess_z.clear_index(stored.Z, &slice);
    voxels[i].voxel = {col, row, slice};
    near_border[i] = !clear;
  }
  // (a flag for any point near a border, set in the loop above, would keep it from running on
  // several points at once)
  for (size_t i = 0; i < count; i++)
  {
    if (!near_border[i]) continue;
    const StoredCoordinates& stored = points[i].stored;
    voxels[i].voxel = {cells.x.index_of_fitting(stored.X), cells.y.index_of_fitting(stored.Y),
                       cells.z.index_of_fitting(stored.Z)};
  }
}

// notes where each run of points in one voxel ends: the index after its last point, in the order
// of the runs; the last end is `count`
void ends_of_voxel_runs(const BatchPoint* points, size_t count, U32* ends)
{
  if (count == 0) return;
  // an end is written at every point and kept only where the voxel changes: no branch per point;
  // the voxel before stays in registers
  I32 col = points[0].voxel.col, row = points[0].voxel.row, slice = points[0].voxel.slice;
  size_t runs = 0;
  for (size_t i = 1; i < count; i++)
  {
    const PointVoxel voxel = points[i].voxel;
    ends[runs] = static_cast<U32>(i);
    runs += ((col ^ voxel.col) | (row ^ voxel.row) | (slice ^ voxel.slice)) != 0;
    col = voxel.col;
    row = voxel.row;
    slice = voxel.slice;
  }
  ends[runs] = static_cast<U32>(count);
}

}  // namespace

// Counts stop one above the threshold: a voxel with more points is never marked, and its count alone
// pushes the block of any neighbour over its allowance.
IsolatedCellSearch::IsolatedCellSearch(const IsolatedSearchSettings& settings)
    : settings(settings), threshold(static_cast<I64>(settings.isolated) + 1), cells(settings.step_xy, settings.step_z),
      memory(settings.memory_budget),
      counts(static_cast<U32>(std::min<I64>(threshold + 1, UINT32_MAX)), &memory, 0xD6E8FEB86659FD93ull),
      marks(1, &memory, 0xA0761D6478BD642Full), lowest_slice(INT_MAX), highest_slice(INT_MIN)
{}

IsolatedCellSearch::~IsolatedCellSearch() = default;

U64 IsolatedCellSearch::get_slice_span() const
{
  if (highest_slice < lowest_slice) return 0;
  return static_cast<U64>(static_cast<I64>(highest_slice) - lowest_slice + 1);
}

void IsolatedCellSearch::print_over_memory_budget(const char* shown_input, U32 memory_budget)
{
  print_error(
      "ERROR: the voxels of %s need more than the %u MB of '-mem'. raise '-mem' (at most 2000) or the step. "
      "no output written\n",
      shown_input, memory_budget / 1048576u);
}

bool IsolatedCellSearch::fail()
{
  has_failed = true;
  return false;
}

inline bool IsolatedCellSearch::count_point(const LASpoint* point)
{
  I32 slice;
  if (!slice_of(point, &slice))
  {
    print_error("ERROR: slice of point with z %.10g lies outside the range for step_z %g\n",
                point->quantizer->get_z(point->Z), settings.step_z);
    return fail();
  }
  I32 col, row;
  if (!cell_of(point, &col, &row))
  {
    LASrasterGrid::refuse_cell_of(point, settings.step_xy);
    return fail();
  }
  return count_in_voxel(col, row, slice, 1);
}

inline bool IsolatedCellSearch::count_voxel(const PointVoxel& voxel, U32 points)
{
  return count_in_voxel(voxel.col, voxel.row, voxel.slice, points);
}

bool IsolatedCellSearch::add_point(const LASpoint* point)
{
  if (is_ignored(point))
  {
    ignored_points++;
    return true;
  }
  return count_point(point);
}

bool IsolatedCellSearch::grid_points(LASreader* reader)
{
  if (coder_threads() > 0) return grid_points_beside(reader);
  const LASpoint* point = &reader->point;
  PointTally tally;
  bool counted = true;
  if (!settings.ignore_mask)
  {
    while (counted && reader->read_point())
    {
      tally.add(point->X, point->Y, point->Z);
      counted = count_point(point);
    }
  }
  else
  {
    while (counted && reader->read_point())
    {
      tally.add(point->X, point->Y, point->Z);
      counted = add_point(point);
    }
  }
  first_pass_tally = tally;
  return counted;
}

// Gathers the points of the first pass into batches for the voxel workers. The points whose stored
// coordinates surely fit go into a batch; the others are counted on the reading thread in their turn,
// once the batches before them are counted.
class VoxelBatchGathering
{
public:
  VoxelBatchGathering(PointBatchWorker& worker, const VoxelCells& cells)
      : worker(worker), cells(cells), batch(worker.next_batch())
  {}

  // false once the workers failed
  bool open() const { return batch != nullptr; }

  // the quantizer of the points from now on: the batch so far goes, and the next is of this one
  void use_quantizer(const LASquantizer* quantizer)
  {
    if (quantizer == batch_quantizer) return;
    hand_over_gathered();
    take_quantizer(quantizer);
    batch = worker.next_batch();
  }

  bool surely_fits(I32 X, I32 Y, I32 Z) const
  {
    return !count_all_here && static_cast<U32>(X) - low[0] <= span[0] && static_cast<U32>(Y) - low[1] <= span[1] &&
           static_cast<U32>(Z) - low[2] <= span[2];
  }

  void stage(I32 X, I32 Y, I32 Z)
  {
    staged[staged_count++].stored = {X, Y, Z};
    if (staged_count == STAGED_POINTS) flush_staged();
  }

  // Stages the records from `record` on that surely fit, in one run up to the gathering array's end
  // or the first record that does not surely fit; the number staged. `far_point` tells whether the
  // run ended at a record that does not fit.
  U32 stage_fitting_records(const U8* record, U32 available, size_t record_size, bool* far_point)
  {
    const U32 room = static_cast<U32>(std::min<size_t>(available, STAGED_POINTS - staged_count));
    // the ranges that surely fit, in registers over the records
    const U32 low_x = low[0], low_y = low[1], low_z = low[2];
    const U32 span_x = span[0], span_y = span[1], span_z = span[2];
    BatchPoint* slot = staged + staged_count;
    U32 run = 0;
    for (; !count_all_here && run < room; run++, record += record_size)
    {
      I32 stored[3];
      std::memcpy(stored, record, sizeof(stored));
      if (static_cast<U32>(stored[0]) - low_x > span_x || static_cast<U32>(stored[1]) - low_y > span_y ||
          static_cast<U32>(stored[2]) - low_z > span_z)
        break;
      slot[run].stored = {stored[0], stored[1], stored[2]};
    }
    staged_count += run;
    *far_point = run < room;
    if (staged_count == STAGED_POINTS) flush_staged();
    return run;
  }

  // hands everything gathered over and waits until the workers have counted it, before a point is
  // counted on this thread; false when the work failed
  bool drain()
  {
    hand_over_gathered();
    return worker.wait_until_done();
  }

  // after a drain: gathering goes on in a new batch
  void resume() { batch = worker.next_batch(); }

  // the last points go to the workers; false when the work failed
  bool finish()
  {
    if (batch) hand_over_gathered();
    return worker.wait_until_done();
  }

private:
  // the stored values whose coordinates surely fit with the quantizer; the others are counted here
  void take_quantizer(const LASquantizer* quantizer)
  {
    batch_quantizer = quantizer;
    count_all_here = false;
    cells.use(*quantizer);
    const CoordinateCells* axes[3] = {&cells.x, &cells.y, &cells.z};
    for (int axis = 0; axis < 3; axis++)
    {
      I32 from, to;
      if (axes[axis]->surely_fitting_stored(&from, &to))
      {
        low[axis] = static_cast<U32>(from);
        span[axis] = static_cast<U32>(to) - static_cast<U32>(from);
      }
      else
      {
        // no stored value surely fits: every point is counted here
        count_all_here = true;
      }
    }
  }

  // The points gather first in a small array of this thread's own and move into the batch in one
  // copy each time it is full. Stored one by one into the batch, whose cache lines a worker had
  // last, every few points would wait for a line to come back from the worker.
  void move_staged()
  {
    std::memcpy(static_cast<void*>(batch + filled), staged, staged_count * sizeof(BatchPoint));
    filled += staged_count;
    staged_count = 0;
  }

  // the gathering array is full: its points go into the batch, and a full batch to the worker
  void flush_staged()
  {
    move_staged();
    if (filled == PointBatchWorker::BATCH_POINTS)
    {
      worker.hand_over(filled, batch_quantizer);
      filled = 0;
      batch = worker.next_batch();
    }
  }

  // the points gathered so far go to the worker as one batch
  void hand_over_gathered()
  {
    move_staged();
    worker.hand_over(filled, batch_quantizer);
    filled = 0;
  }

  PointBatchWorker& worker;
  VoxelCells cells;  // the gathering's own, for the ranges of stored values that surely fit
  BatchPoint* batch;
  size_t filled = 0;
  BatchPoint staged[STAGED_POINTS];
  size_t staged_count = 0;
  // the quantizer of the batch and the stored values whose coordinates surely fit with it
  const LASquantizer* batch_quantizer = nullptr;
  U32 low[3] = {0, 0, 0}, span[3] = {0, 0, 0};
  bool count_all_here = false;
};

// The first stage turns the stored coordinates of the points, which surely fit, into voxels: a run
// at a time into an array of its own, copied back over the run at once (see the gathering above).
// Points that follow one another along a scan line mostly share their voxel: the stage also notes
// where each run of points in one voxel ends, the last end being the count, so that the second
// stage counts each run at once and does not look for where it ends itself.
static void find_voxels(BatchPoint* points, U32* run_ends, size_t count, const VoxelCells& cells)
{
  BatchPoint voxels[STAGED_POINTS];
  for (size_t first = 0; first < count; first += STAGED_POINTS)
  {
    const size_t run = std::min(count - first, STAGED_POINTS);
    voxels_of_fitting(points + first, run, cells, voxels);
    std::memcpy(static_cast<void*>(points + first), voxels, run * sizeof(BatchPoint));
  }
  ends_of_voxel_runs(points, count, run_ends);
}

bool IsolatedCellSearch::count_voxel_runs(const BatchPoint* points, const U32* run_ends, size_t count)
{
  for (size_t first = 0, end = 0; first < count; first = end)
  {
    end = *run_ends++;
    if (!count_voxel(points[first].voxel, static_cast<U32>(end - first))) return false;
  }
  return true;
}

// A point far out is counted here once the points before it are, so that a voxel that does not fit
// fails with its message where it always does; false when the counting failed.
bool IsolatedCellSearch::count_beside_batches(VoxelBatchGathering& gathering, const LASpoint* point)
{
  if (!gathering.drain() || !count_point(point)) return false;
  gathering.resume();
  return true;
}

// The records a LAS reader has waiting, `count` of them from `records` on; false when the counting
// failed. The records after a failure stay unread, as the points read one by one would.
bool IsolatedCellSearch::gather_records(LASreaderLAS* las_reader, const U8* records, U32 count,
                                        VoxelBatchGathering& gathering)
{
  const LASpoint* point = &las_reader->point;
  gathering.use_quantizer(point->quantizer);
  const size_t record_size = point->record_size;
  bool counted = true;
  U32 used = 0;
  while (used < count && gathering.open() && counted)
  {
    bool far_point;
    const U8* record = records + used * record_size;
    const U32 run = gathering.stage_fitting_records(record, count - used, record_size, &far_point);
    used += run;
    if (!far_point || !gathering.open()) continue;
    las_reader->record_to_point(record + run * record_size);
    used++;
    counted = count_beside_batches(gathering, point);
  }
  if (used < count) las_reader->unread_records(count - used);
  return counted;
}

bool IsolatedCellSearch::grid_points_beside(LASreader* reader)
{
  // the voxels are the first stage's own copy, prepared for the quantizer of each batch
  auto find_stage = [voxels = VoxelCells(settings.step_xy, settings.step_z)](
                        BatchPoint* points, U32* run_ends, size_t count, const LASquantizer* quantizer) mutable {
    voxels.use(*quantizer);
    find_voxels(points, run_ends, count, voxels);
    return true;
  };
  auto count_stage = [this](BatchPoint* points, U32* run_ends, size_t count, const LASquantizer*) {
    return count_voxel_runs(points, run_ends, count);
  };
  auto both_stages = [find_stage, count_stage](BatchPoint* points, U32* run_ends, size_t count,
                                               const LASquantizer* quantizer) mutable {
    return find_stage(points, run_ends, count, quantizer) && count_stage(points, run_ends, count, quantizer);
  };
  // with two workers one finds the voxels and the other counts them
  std::unique_ptr<PointBatchWorker> worker(coder_threads() >= 2 ? new PointBatchWorker(find_stage, count_stage)
                                                                : new PointBatchWorker(both_stages));
  VoxelBatchGathering gathering(*worker, cells);
  const LASpoint* point = &reader->point;
  // what the loop reads of the search is kept apart from the workers' writes to it, which would
  // otherwise take the cache lines away on every point
  const U32 ignore_mask = settings.ignore_mask;
  I64 ignored = 0;
  PointTally tally;
  // Where no class is ignored, a LAS reader hands out the raw records it has waiting: the stored
  // coordinates that begin each record are all that this pass needs of most points.
  LASreaderLAS* las_reader = ignore_mask ? nullptr : dynamic_cast<LASreaderLAS*>(reader);
  if (las_reader && !las_reader->hand_out_records()) las_reader = nullptr;
  bool counted = true;
  while (gathering.open() && counted)
  {
    const U8* records = nullptr;
    const U32 count = las_reader ? las_reader->read_records(&records) : 0;
    if (count > 0)
    {
      tally.add_records(records, las_reader->point.record_size, count);
      counted = gather_records(las_reader, records, count, gathering);
      continue;
    }
    if (!reader->read_point()) break;
    tally.add(point->X, point->Y, point->Z);
    if (ignored_class(ignore_mask, point))
    {
      ignored++;
      continue;
    }
    gathering.use_quantizer(point->quantizer);
    if (!gathering.open()) break;
    if (gathering.surely_fits(point->X, point->Y, point->Z))
      gathering.stage(point->X, point->Y, point->Z);
    else
      counted = count_beside_batches(gathering, point);
  }
  ignored_points += ignored;
  first_pass_tally = tally;
  if (!counted) return false;
  return gathering.finish();
}

bool IsolatedCellSearch::is_isolated_cell(I32 col, I32 row, I32 slice, I64 allowance) const
{
  I64 sum = 0;
  for (int n = 0; n < 8; n++)
  {
    add_count(counts, static_cast<I64>(col) + NEIGHBOUR_COLS[n], static_cast<I64>(row) + NEIGHBOUR_ROWS[n], slice,
              &sum);
    if (sum > allowance) return false;
  }
  // the slice above, then the slice below
  for (const I64 layer : {static_cast<I64>(slice) + 1, static_cast<I64>(slice) - 1})
  {
    add_count(counts, col, row, layer, &sum);
    if (sum > allowance) return false;
    for (int n = 0; n < 8; n++)
    {
      add_count(counts, static_cast<I64>(col) + NEIGHBOUR_COLS[n], static_cast<I64>(row) + NEIGHBOUR_ROWS[n], layer,
                &sum);
      if (sum > allowance) return false;
    }
  }
  return true;
}

bool IsolatedCellSearch::mark(const OccupiedVoxels::Voxel& voxel)
{
  if (!marks.add(voxel.col, voxel.row, voxel.slice, 1)) return fail();
  marked_cells++;
  marked_points += voxel.count;
  return true;
}

bool IsolatedCellSearch::mark_by_lookups()
{
  bool marked = true;
  counts.for_each([&](const OccupiedVoxels::Voxel& voxel) {
    if (marked && voxel.count <= threshold &&
        is_isolated_cell(voxel.col, voxel.row, voxel.slice, threshold - voxel.count))
      marked = mark(voxel);
  });
  return marked;
}

// The voxels in the order of slice, row and column: the voxels of the block of a voxel lie in nine
// rows (three slices of three rows each), and the place in each such row where the block's three
// columns begin only moves on from one voxel to the next, so one cursor per row finds it.
bool IsolatedCellSearch::mark_sweeping()
{
  const U64 count = counts.size();
  const OccupiedVoxels::Voxel* voxels = counts.sort_in_place();
  // the key of a voxel as one ordered triple; the neighbours' keys may lie beyond 32 bits
  struct Key
  {
    I64 slice, row, col;
    bool operator<(const Key& other) const
    {
      if (slice != other.slice) return slice < other.slice;
      if (row != other.row) return row < other.row;
      return col < other.col;
    }
  };
  auto key_of = [](const OccupiedVoxels::Voxel& v) { return Key{v.slice, v.row, v.col}; };
  U64 cursor[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (U64 i = 0; i < count; i++)
  {
    const OccupiedVoxels::Voxel& voxel = voxels[i];
    if (voxel.count > threshold) continue;
    // the points of the whole block, the voxel's own included, against the threshold
    I64 sum = 0;
    for (int k = 0; k < 9 && sum <= threshold; k++)
    {
      const Key first = {static_cast<I64>(voxel.slice) + k / 3 - 1, static_cast<I64>(voxel.row) + k % 3 - 1,
                         static_cast<I64>(voxel.col) - 1};
      const Key last = {first.slice, first.row, first.col + 2};
      U64& at = cursor[k];
      while (at < count && key_of(voxels[at]) < first) at++;
      for (U64 j = at; j < count && !(last < key_of(voxels[j])); j++) sum += voxels[j].count;
    }
    if (sum <= threshold && !mark(voxel)) return false;
  }
  return true;
}

bool IsolatedCellSearch::find_isolated_cells()
{
  if (has_failed) return false;
  // The marks are a set: the order in which the voxels are visited does not change them. Where few
  // voxels hold few enough points to be marked (dense points), their neighbours are looked up in the
  // table; where many do (points mostly alone in their voxels), the lookups would each reach a place
  // far off in memory, and one sweep over the voxels in order finds the blocks instead.
  U64 candidates = 0;
  counts.for_each([&](const OccupiedVoxels::Voxel& voxel) { candidates += voxel.count <= threshold; });
  const bool found = candidates * 16 > counts.size() ? mark_sweeping() : mark_by_lookups();
  counts.clear();
  // the filter is set up anew for the marks
  filter_quantizer = nullptr;
  return found;
}

void IsolatedCellSearch::prepare_filter(const LASquantizer* quantizer)
{
  filter_quantizer = quantizer;
  cells.use(*quantizer);
  // "few": at most one point in sixteen of those the first pass counted
  const U64 ignored = static_cast<U64>(ignored_points);
  const U64 counted = first_pass_tally.points > ignored ? first_pass_tally.points - ignored : 0;
  if (!filter.setup(*quantizer, settings.step_xy, settings.step_z, marked_cells, marked_points * 16 <= counted)) return;
  marks.for_each([this](const OccupiedVoxels::Voxel& voxel) { filter.mark(voxel.col, voxel.row, voxel.slice); });
}
