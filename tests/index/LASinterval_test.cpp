/*
 * Exercises the interval index that maps each cell to a chain of inclusive point ranges, with
 * indexes built either point by point or from hand-made byte records. The helpers share one
 * pattern: a cell is selected, its counts are read from public fields, and its chain is walked
 * once. Since selecting, merging and walking all change that one selection, the order of calls
 * inside a test matters. The tests cover joining on add, merging cells, closing gaps to meet a
 * budget, and the byte record, including its exact diagnostics on stderr.
 */
#include "index/LASinterval.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/full_disk.hpp"

namespace {
// Both ends are inclusive, so {20, 20} is a stretch of one point.
typedef std::vector<std::pair<U32, U32>> Chain;

// Nothing ties the point count to the intervals, and nothing checks that a start precedes its end.
// Tests use this to write records that adding points could not produce.
struct CellRecord
{
  I32 index;
  U32 points;
  Chain intervals;
};

void put_u32(std::vector<U8>& bytes, U32 value)
{
  // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01, matching
  // the little-endian stream in read_record.
  for (int i = 0; i < 4; i++) bytes.push_back(static_cast<U8>(value >> (8 * i)));
}

// the interval record of the given cells, in the given order
std::vector<U8> record_bytes(const std::vector<CellRecord>& cells)
{
  // The header takes 12 bytes, each cell 12 more and each interval 8. The tests that cut or patch
  // a record depend on these offsets.
  std::vector<U8> bytes = {'L', 'A', 'S', 'V'};
  put_u32(bytes, 0);
  put_u32(bytes, static_cast<U32>(cells.size()));
  for (const CellRecord& cell : cells)
  {
    // The cast keeps the bit pattern, so a negative cell index such as -3 is stored as 0xFFFFFFFD.
    put_u32(bytes, static_cast<U32>(cell.index));
    put_u32(bytes, static_cast<U32>(cell.intervals.size()));
    put_u32(bytes, cell.points);
    for (const auto& interval : cell.intervals)
    {
      put_u32(bytes, interval.first);
      put_u32(bytes, interval.second);
    }
  }
  return bytes;
}

bool read_record(LASinterval* intervals, const std::vector<U8>& bytes)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  return intervals->read(&in);
}

// the stretches of the selected cell
Chain chain_of_selection(LASinterval& intervals)
{
  // has_intervals both tests and advances: each true result loads the next start and end. The walk
  // uses up the selection, so a second walk needs the cell selected again.
  Chain chain;
  while (intervals.has_intervals()) chain.emplace_back(intervals.start, intervals.end);
  return chain;
}

Chain chain_of(LASinterval& intervals, I32 cell)
{
  // A missing cell gives an empty chain. A found cell stays selected, which is why tests may read
  // cell_points and covered_points right after this call.
  if (!intervals.get_cell(cell)) return {};
  return chain_of_selection(intervals);
}

struct CellState
{
  U32 points;
  // Counts the positions inside the stretches, including gaps that were joined over: points 10 and
  // 15 in one stretch are 2 points but cover 6.
  U32 covered;
  Chain chain;
  // Lets whole std::map objects of cells be compared with ==.
  bool operator==(const CellState& other) const
  {
    return points == other.points && covered == other.covered && chain == other.chain;
  }
};

// every cell with its counts and stretches, by cell index
std::map<I32, CellState> all_cells(LASinterval& intervals)
{
  std::map<I32, CellState> cells;
  intervals.get_cells();
  while (intervals.has_cells())
  {
    // The counts are copied before the chain is walked, so the state does not depend on what the
    // walk does to the public fields. The walk runs inside the cell iteration, which must
    // therefore survive it.
    const I32 index = intervals.index;
    const U32 points = intervals.cell_points;
    const U32 covered = intervals.covered_points;
    cells[index] = CellState{points, covered, chain_of_selection(intervals)};
  }
  return cells;
}

// cell 7 with 0..9, 20..29 and 100..109, cell 8 with 50..59, added in file order
void add_two_cells(LASinterval* intervals)
{
  // With a gap limit of 1 this gives four stretches, three in cell 7 and one in cell 8. The points
  // of cell 8 fall inside a gap of cell 7, so the two cells' ranges interleave.
  for (U32 p = 0; p < 10; p++) intervals->add(p, 7);
  for (U32 p = 20; p < 30; p++) intervals->add(p, 7);
  for (U32 p = 50; p < 60; p++) intervals->add(p, 8);
  for (U32 p = 100; p < 110; p++) intervals->add(p, 7);
}
}  // namespace

TEST(LASinterval, AddJoinsPointsWithinTheGapLimit)
{
  LASinterval runs(1);
  // add returns true when the point starts a new stretch and false when it extends the last one.
  // With a limit of 1, 11 - 10 = 1 still joins, while 20 - 12 = 8 does not.
  EXPECT_TRUE(runs.add(10, 7));
  EXPECT_FALSE(runs.add(11, 7));
  EXPECT_FALSE(runs.add(12, 7));
  ASSERT_TRUE(runs.get_cell(7));
  EXPECT_EQ(runs.cell_points, 3u);
  EXPECT_EQ(runs.covered_points, 3u);
  EXPECT_TRUE(runs.add(20, 7));
  EXPECT_EQ(chain_of(runs, 7), Chain({{10, 12}, {20, 20}}));
  EXPECT_EQ(runs.cell_points, 4u);
  EXPECT_EQ(runs.covered_points, 4u);
  EXPECT_EQ(runs.get_number_intervals(), 2u);

  LASinterval singles(0);
  // With a limit of 0 even the direct successor is too far away, so every point becomes its own
  // stretch.
  for (U32 p : {10u, 11u, 12u}) EXPECT_TRUE(singles.add(p, 7));
  EXPECT_EQ(chain_of(singles, 7), Chain({{10, 10}, {11, 11}, {12, 12}}));
  EXPECT_EQ(singles.get_number_intervals(), 3u);

  // a gap within the limit is covered by the stretch
  LASinterval wide(5);
  wide.add(10, 7);
  EXPECT_FALSE(wide.add(15, 7));
  EXPECT_EQ(chain_of(wide, 7), Chain({{10, 15}}));
  EXPECT_EQ(wide.cell_points, 2u);
  EXPECT_EQ(wide.covered_points, 6u);

  // a point below the end starts a stretch of its own after the last one
  LASinterval backwards(1000);
  // The limit of 1000 is wide enough that distance alone would not separate 10 and 5; the backward
  // step does. The chain keeps the order of arrival and is not sorted.
  backwards.add(10, 7);
  EXPECT_TRUE(backwards.add(5, 7));
  EXPECT_EQ(chain_of(backwards, 7), Chain({{10, 10}, {5, 5}}));
}

TEST(LASinterval, AddAlternatingBetweenCellsKeepsBothChains)
{
  LASinterval intervals(1);
  // Even points go to cell -4 and odd ones to cell 3, so neighbours within a cell are 2 apart and
  // exceed the limit of 1. Points 6 and 7 then extend the stretch at 5 in cell 3.
  for (U32 p = 0; p < 6; p++) intervals.add(p, p % 2 ? 3 : -4);
  intervals.add(6, 3);
  intervals.add(7, 3);
  EXPECT_EQ(intervals.get_number_cells(), 2u);
  EXPECT_EQ(chain_of(intervals, -4), Chain({{0, 0}, {2, 2}, {4, 4}}));
  EXPECT_EQ(chain_of(intervals, 3), Chain({{1, 1}, {3, 3}, {5, 7}}));
  EXPECT_EQ(intervals.cell_points, 5u);
  // A failed lookup also clears the selection, so the chain of cell 3 cannot be walked by mistake
  // afterwards.
  EXPECT_FALSE(intervals.get_cell(5));
  EXPECT_FALSE(intervals.has_intervals());
}

TEST(LASinterval, MergeJoinsTheCellsIntoOneAscendingChain)
{
  struct Case
  {
    const char* what;
    U32 gap_limit;
    std::vector<CellRecord> cells;
    Chain merged;
    U32 points;
    U32 covered;
  };
  // Point counts are summed, while coverage is taken from the merged chain. In the nested case
  // 1001 + 101 = 1102 points cover only 0..1000, which is 1001 positions. In the last case the
  // distance 3000000000 - 9 would be negative as a signed 32-bit value and pass for a small gap.
  const Case cases[] = {
      {"near stretches join",
       1000,
       {{1, 200, {{0, 99}, {5000, 5099}}}, {2, 100, {{100, 199}}}},
       {{0, 199}, {5000, 5099}},
       300,
       300},
      {"without a gap limit only overlaps join",
       0,
       {{1, 200, {{0, 99}, {5000, 5099}}}, {2, 100, {{100, 199}}}},
       {{0, 99}, {100, 199}, {5000, 5099}},
       300,
       300},
      {"a nested stretch is swallowed",
       1000,
       {{1, 1001, {{0, 1000}}}, {2, 101, {{500, 600}}}},
       {{0, 1000}},
       1102,
       1001},
      {"overlapping stretches join",
       0,
       {{1, 10, {{0, 9}}}, {2, 10, {{5, 14}}}, {3, 1, {{30, 30}}}},
       {{0, 14}, {30, 30}},
       21,
       16},
      {"stretches beyond 2^31 stay apart",
       1000,
       {{1, 10, {{3000000000u, 3000000009u}}}, {2, 10, {{0, 9}}}},
       {{0, 9}, {3000000000u, 3000000009u}},
       20,
       20},
  };
  for (const Case& c : cases)
  {
    LASinterval intervals(c.gap_limit);
    ASSERT_TRUE(read_record(&intervals, record_bytes(c.cells))) << c.what;
    for (const CellRecord& cell : c.cells)
    {
      // The cell has to be selected first, because add_current_cell_to_merge_cell_set takes no
      // index and uses the selection.
      ASSERT_TRUE(intervals.get_cell(cell.index)) << c.what;
      EXPECT_TRUE(intervals.add_current_cell_to_merge_cell_set()) << c.what;
    }
    // A successful merge leaves the merged chain selected, so its counts and stretches can be read
    // without another lookup.
    ASSERT_TRUE(intervals.merge(false)) << c.what;
    EXPECT_EQ(intervals.cell_points, c.points) << c.what;
    EXPECT_EQ(intervals.covered_points, c.covered) << c.what;
    EXPECT_EQ(chain_of_selection(intervals), c.merged) << c.what;
    // a second pass over the merged chain
    ASSERT_TRUE(intervals.get_merged_cell());
    EXPECT_EQ(chain_of_selection(intervals), c.merged) << c.what;
    // merging copies: the cells keep their own chains
    for (const CellRecord& cell : c.cells) EXPECT_EQ(chain_of(intervals, cell.index), cell.intervals) << c.what;
  }
}

TEST(LASinterval, MergeOfOneCellSelectsTheCellItself)
{
  LASinterval intervals(1000);
  ASSERT_TRUE(read_record(&intervals, record_bytes({{4, 20, {{0, 9}, {5000, 5009}}}, {5, 1, {{20, 20}}}})));
  EXPECT_TRUE(intervals.add_cell_to_merge_cell_set(4));
  // The refused index leaves the set with cell 4 alone, which is the single-cell situation tested
  // here. Cell 5 was never added, so its point must not show up in the count of 20.
  EXPECT_FALSE(intervals.add_cell_to_merge_cell_set(6));
  ASSERT_TRUE(intervals.merge(true));
  EXPECT_EQ(intervals.cell_points, 20u);
  EXPECT_EQ(chain_of_selection(intervals), Chain({{0, 9}, {5000, 5009}}));
  // nothing was deleted: the cell is still whole
  EXPECT_EQ(chain_of(intervals, 4), Chain({{0, 9}, {5000, 5009}}));
}

TEST(LASinterval, MergeOfAnEmptySetSelectsNothing)
{
  LASinterval intervals(1000);
  EXPECT_FALSE(intervals.merge(false));
  EXPECT_FALSE(intervals.get_merged_cell());
  // No cell has been selected yet, so there is no current cell to add.
  EXPECT_FALSE(intervals.add_current_cell_to_merge_cell_set());

  // an earlier merged chain is dropped, and its selection with it
  ASSERT_TRUE(read_record(&intervals, record_bytes({{1, 1, {{0, 0}}}, {2, 1, {{5000, 5000}}}})));
  intervals.add_cell_to_merge_cell_set(1);
  intervals.add_cell_to_merge_cell_set(2);
  ASSERT_TRUE(intervals.merge(false));
  intervals.clear_merge_cell_set();
  EXPECT_FALSE(intervals.merge(false));
  EXPECT_FALSE(intervals.has_intervals());
  EXPECT_FALSE(intervals.get_merged_cell());
}

TEST(LASinterval, MergeCellsReplacesTheCellsByOne)
{
  // Cell 7 holds 0..1 and 10, cell 8 holds 2 and 11. Each stretch of one continues a stretch of
  // the other, so merging them under the limit of 1 leaves just two stretches.
  LASinterval intervals(1);
  intervals.add(0, 7);
  intervals.add(1, 7);
  intervals.add(2, 8);
  intervals.add(10, 7);
  intervals.add(11, 8);

  // moving a cell to a free index
  EXPECT_TRUE(intervals.merge_cells(1, std::vector<I32>{7}.data(), 9));
  EXPECT_FALSE(intervals.get_cell(7));
  EXPECT_EQ(chain_of(intervals, 9), Chain({{0, 1}, {10, 10}}));
  // to its own index: nothing changes
  EXPECT_TRUE(intervals.merge_cells(1, std::vector<I32>{9}.data(), 9));
  EXPECT_EQ(chain_of(intervals, 9), Chain({{0, 1}, {10, 10}}));
  // missing cells, or a new index that would hide another cell, are refused
  EXPECT_FALSE(intervals.merge_cells(1, std::vector<I32>{7}.data(), 12));
  EXPECT_FALSE(intervals.merge_cells(2, std::vector<I32>{5, 6}.data(), 12));
  // Cell 8 exists and is not among the cells being merged, so taking its index would make its
  // points unreachable. The count of 2 below shows that the refused calls removed nothing.
  EXPECT_FALSE(intervals.merge_cells(1, std::vector<I32>{9}.data(), 8));
  EXPECT_EQ(intervals.get_number_cells(), 2u);

  // two cells become one under the index of one of them
  EXPECT_TRUE(intervals.merge_cells(2, std::vector<I32>{9, 8}.data(), 8));
  EXPECT_EQ(intervals.get_number_cells(), 1u);
  EXPECT_FALSE(intervals.get_cell(9));
  EXPECT_EQ(chain_of(intervals, 8), Chain({{0, 2}, {10, 11}}));
  EXPECT_EQ(intervals.cell_points, 5u);
  EXPECT_EQ(intervals.covered_points, 5u);
  // adding goes on at the end of the merged chain
  EXPECT_FALSE(intervals.add(12, 8));
  EXPECT_EQ(chain_of(intervals, 8), Chain({{0, 2}, {10, 12}}));
}

TEST(LASinterval, MergeIntervalsClosesTheSmallestGapsFirst)
{
  LASinterval intervals(1);
  add_two_cells(&intervals);
  EXPECT_EQ(intervals.get_number_intervals(), 4u);

  // two gaps may remain: nothing changes
  testing::internal::CaptureStderr();
  // The budget covers all cells together, and each cell needs at least one stretch: 4 intervals
  // minus 2 cells leaves room for 2 gaps. A gap counts the points strictly between stretches, so 9
  // to 20 is 10 and 29 to 100 is 70.
  intervals.merge_intervals(4, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "maximum_intervals: 2 number of interval gaps: 2 next largest interval gap 10\n");
  EXPECT_EQ(chain_of(intervals, 7), Chain({{0, 9}, {20, 29}, {100, 109}}));

  // one may remain: the gap of 10 closes, the gap of 70 stays
  testing::internal::CaptureStderr();
  intervals.merge_intervals(3, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "largest interval gap increased to 10\n");
  EXPECT_EQ(chain_of(intervals, 7), Chain({{0, 29}, {100, 109}}));
  EXPECT_EQ(intervals.cell_points, 30u);
  // Closing the gap adds its 10 positions to the coverage, 30 + 10 = 40, but the number of points
  // stays 30.
  EXPECT_EQ(intervals.covered_points, 40u);
  EXPECT_EQ(chain_of(intervals, 8), Chain({{50, 59}}));
  EXPECT_EQ(intervals.get_number_intervals(), 3u);

  // fewer than one per cell: every gap closes
  testing::internal::CaptureStderr();
  intervals.merge_intervals(1, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "largest interval gap increased to 70\n");
  EXPECT_EQ(chain_of(intervals, 7), Chain({{0, 109}}));
  EXPECT_EQ(intervals.covered_points, 110u);
  EXPECT_EQ(intervals.get_number_intervals(), 2u);

  testing::internal::CaptureStderr();
  // The budget is now 5 - 2 = 3 with no gap left, so the message has no next gap to name and ends
  // after the space.
  intervals.merge_intervals(5, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "maximum_intervals: 3 number of interval gaps: 0 \n");
}

TEST(LASinterval, MergeIntervalsFollowsAGapThatMovesToTheJoinedStretch)
{
  // gaps of 2, 2 and 70: closing the first moves the second to the joined stretch, which then
  // closes too; the stretch absorbed on the way is not counted as a closed gap
  LASinterval intervals(1);
  for (U32 p = 0; p < 10; p++) intervals.add(p, 1);
  for (U32 p = 12; p < 20; p++) intervals.add(p, 1);
  for (U32 p = 22; p < 30; p++) intervals.add(p, 1);
  for (U32 p = 100; p < 110; p++) intervals.add(p, 1);
  testing::internal::CaptureStderr();
  // With one cell, a budget of 2 intervals leaves room for one gap, so two of the three must
  // close. The coverage becomes 30 + 10 = 40 for 10 + 8 + 8 + 10 = 36 points.
  intervals.merge_intervals(2, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "largest interval gap increased to 2\n");
  EXPECT_EQ(chain_of(intervals, 1), Chain({{0, 29}, {100, 109}}));
  EXPECT_EQ(intervals.covered_points, 40u);
  EXPECT_EQ(intervals.cell_points, 36u);
  EXPECT_EQ(intervals.get_number_intervals(), 2u);
  // the cell's end is found again: adding continues the last stretch
  EXPECT_FALSE(intervals.add(110, 1));
  EXPECT_EQ(chain_of(intervals, 1), Chain({{0, 29}, {100, 110}}));
}

TEST(LASinterval, RecordRoundTripsEveryCell)
{
  LASinterval built(1);
  add_two_cells(&built);
  for (U32 p = 200; p < 205; p++) built.add(p, -3);
  // A point above 2^31 checks that starts and ends survive as unsigned values, next to the
  // negative cell index added just before.
  built.add(4000000000u, 1431655764);
  ByteStreamOutArrayLE out;
  ASSERT_TRUE(built.write(&out));
  // Header, then 4 cells, then 6 intervals: three in cell 7 and one in each of the others, 108
  // bytes in total.
  EXPECT_EQ(out.getLength(), 12 + 4 * 12 + 6 * 8);

  // The limit differs from the builder's on purpose: 9 and 20 lie within 1000 of each other, so
  // the comparison would fail if reading joined stretches again.
  LASinterval copy(1000);
  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  ASSERT_TRUE(copy.read(&in));
  EXPECT_EQ(in.tell(), out.getLength());
  const std::map<I32, CellState> expected = {
      {7, {30, 30, {{0, 9}, {20, 29}, {100, 109}}}},
      {8, {10, 10, {{50, 59}}}},
      {-3, {5, 5, {{200, 204}}}},
      {1431655764, {1, 1, {{4000000000u, 4000000000u}}}},
  };
  EXPECT_TRUE(all_cells(copy) == expected);
  EXPECT_TRUE(all_cells(built) == expected);
}

TEST(LASinterval, ReadKeepsTheFirstRecordOfACellAndEmptyCells)
{
  LASinterval empty(1000);
  ASSERT_TRUE(read_record(&empty, record_bytes({})));
  EXPECT_EQ(empty.get_number_cells(), 0u);
  empty.get_cells();
  EXPECT_FALSE(empty.has_cells());

  LASinterval intervals(1000);
  ASSERT_TRUE(
      read_record(&intervals, record_bytes({{5, 3, {{0, 2}}}, {6, 0, {}}, {5, 9, {{100, 108}}}, {7, 1, {{50, 50}}}})));
  // The second record of cell 5 is dropped, yet its interval still has to be consumed, or cell 7
  // would be read from the wrong offset.
  EXPECT_EQ(intervals.get_number_cells(), 3u);
  // A cell stored without intervals comes back with one stretch 0..0, so only its zero counts
  // distinguish it from a cell that holds point 0.
  const std::map<I32, CellState> expected = {
      {5, {3, 3, {{0, 2}}}},
      {6, {0, 0, {{0, 0}}}},
      {7, {1, 1, {{50, 50}}}},
  };
  EXPECT_TRUE(all_cells(intervals) == expected);
}

TEST(LASinterval, DamagedRecordIsRefusedWithItsField)
{
  const std::vector<U8> bytes = record_bytes({{5, 3, {{0, 2}, {7, 7}}}});
  // signature, version, number of cells, then the cell: index, intervals, points, start, end, start, end
  const char* cut_messages[] = {
      "WARNING (LASinterval): reading signature\n",
      "WARNING (LASinterval): reading version\n",
      "WARNING (LASinterval): reading number of cells\n",
      "WARNING (LASinterval): reading cell index\n",
      "WARNING (LASinterval): reading number of intervals in cell\n",
      "WARNING (LASinterval): reading number of points in cell\n",
      "WARNING (LASinterval): reading start 0 of interval\n",
      "WARNING (LASinterval): reading end 0 of interval\n",
      "WARNING (LASinterval): reading start 0 of interval\n",
      "WARNING (LASinterval): reading end 0 of interval\n",
  };
  // Ten fields of 4 bytes: 3 in the header, 3 for the cell and 2 for each of its two intervals.
  ASSERT_EQ(bytes.size(), 40u);
  for (U32 cut = 0; cut < 40; cut++)
  {
    LASinterval intervals(1000);
    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), cut);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(intervals.read(&in)) << cut;
    // The division picks the first field that is not complete: a cut at 13 bytes leaves 12 for the
    // header and one byte of the cell index, message 3.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cut_messages[cut / 4]) << cut;
  }

  struct Case
  {
    std::vector<U8> bytes;
    const char* message;
  };
  std::vector<U8> wrong_signature = bytes;
  wrong_signature[3] = 'X';
  const Case cases[] = {
      {wrong_signature, "WARNING (LASinterval): wrong signature 'LASX' instead of 'LASV'\n"},
      {record_bytes({{5, 3, {{0, 2}}}, {6, 3, {{9, 4}}}}),
       "WARNING (LASinterval): start 9 of interval after its end 4 in cell 6\n"},
      // a count of cells far beyond the record ends at the record's end
      {record_bytes({{5, 3, {{0, 2}}}}), "WARNING (LASinterval): reading cell index\n"},
  };
  std::vector<U8> many_cells = cases[2].bytes;
  // Bytes 8 to 11 hold the number of cells, lowest byte first, so the count of 1 becomes
  // 0x7F0000FF. The one real cell is read, and the next cell index then meets the end of the data.
  many_cells[8] = 0xFF;
  many_cells[11] = 0x7F;
  // The third table entry is intact as it stands and serves only as the source of the patched
  // bytes and the message, so it is replaced here.
  for (const Case& c : {cases[0], cases[1], Case{many_cells, cases[2].message}})
  {
    LASinterval intervals(1000);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_record(&intervals, c.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(LASinterval, FailedWriteNamesTheField)
{
  LASinterval intervals(1);
  // Points 3 and 9 are too far apart for the limit of 1, so the record has two intervals and every
  // kind of field is written.
  intervals.add(3, 6);
  intervals.add(9, 6);
  const char* messages[] = {
      "ERROR (LASinterval): writing signature\n",
      "ERROR (LASinterval): writing version\n",
      "ERROR (LASinterval): writing number of cells 1\n",
      "ERROR (LASinterval): writing cell index 6\n",
      "ERROR (LASinterval): writing number of intervals 2 in cell\n",
      "ERROR (LASinterval): writing number of points 2 in cell\n",
      "ERROR (LASinterval): writing start 3 of interval\n",
      "ERROR (LASinterval): writing end 3 of interval\n",
      "ERROR (LASinterval): writing start 9 of interval\n",
      "ERROR (LASinterval): writing end 9 of interval\n",
  };
  for (U32 field = 0; field < 10; field++)
  {
    // The room ends exactly on a field boundary: with 16 bytes the signature, version, cell count
    // and cell index fit, and the number of intervals is the first to fail.
    FullDisk out(4 * field);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(intervals.write(&out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), messages[field]);
  }
  // The whole record is 12 + 12 + 2 * 8 = 40 bytes, so an exact fit must succeed.
  FullDisk enough(40);
  EXPECT_TRUE(intervals.write(&enough));
}
