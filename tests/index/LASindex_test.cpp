/*
 * Builds small spatial indexes in memory, reads them back through LASindex and checks which point
 * numbers a query leads to. The bytes pass from index_bytes to read_index, an intersect call then
 * selects the stretches for an area, and walk alternates seek_next with one read until no stretch
 * is left. A counting reader records the seeks and the delivered numbers, so no point file is
 * needed. Further tests damage the bytes or set the index against a file's size and bounds, and
 * compare the warnings on stderr.
 */
#include "index/LASindex.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "index/LASinterval.hpp"
#include "index/LASquadtree.hpp"
#include "io/LASreader.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {
// A point source that only counts: it records every seek and every point number it delivers.
class CountingSource : public LASreader
{
public:
  // point_total and points_read come from LASreader. step is how far one read moves points_read: 1
  // as usual, more to act as a reader that skips points.
  explicit CountingSource(I64 total, I64 step = 1) : step(step) { point_total = total; }

  std::vector<I64> seeks;
  std::vector<I64> delivered;
  std::set<I64> unseekable;

  I32 get_format() const override { return 0; }
  // The request is recorded before it is checked, so refused seeks show up in seeks as well. A
  // refused seek leaves the position as it was.
  bool seek(const I64 p_index) override
  {
    seeks.push_back(p_index);
    if (p_index < 0 || p_index >= point_total || unseekable.count(p_index)) return false;
    points_read = p_index;
    return true;
  }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(bool) override {}
  bool read_point_default() override
  {
    if (points_read >= point_total) return false;
    delivered.push_back(points_read);
    points_read += step;
    return true;
  }

private:
  I64 step;
};

struct IndexedCell
{
  I32 cell;
  std::vector<U32> points;
};

// The index container over 0..4 x 0..4 with two levels: "LASX", version, quadtree and intervals,
// the intervals built from the points of each cell as an index builder adds them.
std::vector<U8> index_bytes(const std::vector<IndexedCell>& cells, U32 levels = 2)
{
  LASquadtree tree;
  tree.tiling_setup(0.0f, 4.0f, 0.0f, 4.0f, levels);
  LASinterval intervals(1);
  for (const IndexedCell& cell : cells)
    for (U32 p : cell.points) intervals.add(p, cell.cell);
  ByteStreamOutArrayLE out;
  // Four signature bytes and a 32-bit version of 0. The head, the quadtree and the intervals have
  // to follow in this order, and the damage tests count their byte offsets from it.
  const U8 head[8] = {'L', 'A', 'S', 'X', 0, 0, 0, 0};
  out.putBytes(head, 8);
  EXPECT_TRUE(tree.write(&out));
  EXPECT_TRUE(intervals.write(&out));
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

std::vector<U32> run(U32 first, U32 last)
{
  std::vector<U32> points;
  for (U32 p = first; p <= last; p++) points.push_back(p);
  return points;
}

// cell 5 (0..1 x 0..1), its neighbour 6, cell 10 (3..4 x 0..1), the undivided level-1 cell 3
// (0..2 x 2..4) and cell 20 (3..4 x 3..4) with a single point
std::vector<IndexedCell> sample_cells()
{
  // Twelve points in all. Of the gaps between the cells' points just the one from 2 to 10 is under
  // 1000, so the whole area has four stretches: 0..11, 5000..5001, 7000..7003 and 9000.
  return {{5, run(0, 2)}, {6, run(10, 11)}, {10, run(5000, 5001)}, {3, run(7000, 7003)}, {20, {9000}}};
}

bool read_index(LASindex* index, const std::vector<U8>& bytes)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  return index->read(&in);
}

// Takes one read per successful seek_next, which decides before each point whether to stay in the
// stretch or to jump to the next. The result is all that the source has delivered so far, so a
// separate walk needs a fresh source.
std::vector<I64> walk(LASindex* index, CountingSource* source)
{
  while (index->seek_next(source)) source->read_point_default();
  return source->delivered;
}

std::vector<I64> run64(I64 first, I64 last)
{
  std::vector<I64> points;
  for (I64 p = first; p <= last; p++) points.push_back(p);
  return points;
}

std::vector<I64> joined(std::vector<std::vector<I64>> parts)
{
  std::vector<I64> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bool ends_with(const std::string& text, const std::string& end)
{
  // The size check comes first, because the subtraction would wrap around for a text shorter than
  // end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

U32 count_lines(const std::string& text)
{
  U32 lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}
}  // namespace

TEST(LASindex, IndexFileLiesBesideThePointFile)
{
  struct Case
  {
    const char* point_file;
    const char* index_file;
  };
  // In these rows a path with .las in it, even in a folder's name, gets just its last character
  // replaced, so points.txt under dir.las becomes points.txx. tile.txt has no .las and gets the
  // whole lax. Upper case stays upper case.
  const Case cases[] = {
      {"tile.las", "tile.lax"}, {"TILE.LAS", "TILE.LAX"},         {"tile.pcz", "tile.pcx"},
      {"tile.txt", "tile.lax"}, {"data.las.bak", "data.las.bax"}, {"dir.las/points.txt", "dir.las/points.txx"},
  };
  for (const Case& c : cases) EXPECT_EQ(LASindex::get_index_file_name(c.point_file), c.index_file) << c.point_file;
}

TEST(LASindex, MissingIndexFileIsNoError)
{
  LASindex index;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(index.read("/nonexistent-directory/tile.las"));
  // The cast picks the overload for names; a bare nullptr would fit the one for streams equally
  // well. Neither call may print, as a point file without an index is ordinary.
  EXPECT_FALSE(index.read(static_cast<const char*>(nullptr)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LASindex, ReadsTheIndexFileBesideThePointFile)
{
  ScratchDirectory directory("lasindex_test_");
  const std::string index_name = directory.file("tile.lax");
  const std::vector<U8> bytes = index_bytes(sample_cells());
  FILE* file = std::fopen(index_name.c_str(), "wbx");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  LASindex index;
  // The point file's name is passed, though tile.las itself does not exist: the name is enough to
  // find the index.
  EXPECT_TRUE(index.read(directory.file("tile.las").c_str()));
  ASSERT_NE(index.get_interval(), nullptr);
  EXPECT_EQ(index.get_interval()->get_number_cells(), 5u);
}

TEST(LASindex, UnreadableIndexFileNamesTheFile)
{
  ScratchDirectory directory("lasindex_test_");
  const std::string index_name = directory.file("tile.lax");
  FILE* file = std::fopen(index_name.c_str(), "wbx");
  ASSERT_NE(file, nullptr);
  // Four bytes and no version, which shows that the signature is judged before the version is
  // missed. The second warning adds the file name, which the first one lacks.
  std::fputs("NOPE", file);
  std::fclose(file);

  LASindex index;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(index.read(directory.file("tile.las").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING (LASindex): wrong signature 'NOPE' instead of 'LASX'\nWARNING (LASindex): cannot read '" +
                index_name + "'\n");
  EXPECT_EQ(index.get_spatial(), nullptr);
  EXPECT_EQ(index.get_interval(), nullptr);
}

TEST(LASindex, ReadRegistersEveryCellWithTheQuadtree)
{
  LASindex index;
  ASSERT_TRUE(read_index(&index, index_bytes(sample_cells())));
  LASquadtree* tree = index.get_spatial();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->levels, 2u);
  EXPECT_EQ(tree->max_x, 4.0f);
  // the queries follow the registered cells: cell 3 stays undivided
  std::vector<I32> leaves;
  ASSERT_TRUE(tree->get_all_cells());
  while (tree->has_more_cells()) leaves.push_back(tree->query_cell);
  // Cell n has the children 4n + 1 to 4n + 4. Cell 3 holds points itself and takes the place of 13
  // to 16, while 1, 2 and 4 are divided. Empty cells such as 7 are listed too.
  EXPECT_EQ(leaves, std::vector<I32>({5, 6, 7, 8, 9, 10, 11, 12, 3, 17, 18, 19, 20}));
}

TEST(LASindex, SeekNextWalksTheStretchesOfTheArea)
{
  struct Case
  {
    const char* what;
    int kind;  // 0 rectangle, 1 tile, 2 circle
    // Rectangle: smallest x and y, then largest x and y. Tile: lower left corner and size. Circle:
    // centre and radius. Unused places are 0.
    F64 a, b, c, d;
    std::vector<I64> seeks;
    std::vector<I64> delivered;
  };
  // In the last row the gap from 7003 to 9000 is 1997, over the limit of 1000, so the walk takes
  // two seeks.
  const Case cases[] = {
      {"everything",
       0,
       -1,
       -1,
       5,
       5,
       {0, 5000, 7000, 9000},
       joined({run64(0, 11), run64(5000, 5001), run64(7000, 7003), {9000}})},
      // stretches at most 1000 points apart are read as one, the points between included
      {"cells 5 and 6", 0, 0.1, 0.1, 1.9, 0.9, {0}, run64(0, 11)},
      {"cell 5 alone", 0, 0.1, 0.1, 0.9, 0.9, {0}, run64(0, 2)},
      {"tile over cell 10", 1, 3, 0, 1, 0, {5000}, {5000, 5001}},
      {"one point", 2, 3.5, 3.5, 0.4, 0, {9000}, {9000}},
      {"two cells far apart", 0, 0.1, 3.1, 3.9, 3.9, {7000, 9000}, joined({run64(7000, 7003), {9000}})},
  };
  for (const Case& c : cases)
  {
    LASindex index;
    ASSERT_TRUE(read_index(&index, index_bytes(sample_cells())));
    bool selected = false;
    if (c.kind == 0) selected = index.intersect_rectangle(c.a, c.b, c.c, c.d);
    if (c.kind == 1)
      selected = index.intersect_tile(static_cast<F32>(c.a), static_cast<F32>(c.b), static_cast<F32>(c.c));
    if (c.kind == 2) selected = index.intersect_circle(c.a, c.b, c.c);
    ASSERT_TRUE(selected) << c.what;
    CountingSource source(10000);
    EXPECT_EQ(walk(&index, &source), c.delivered) << c.what;
    EXPECT_EQ(source.seeks, c.seeks) << c.what;
    // the walk is over for good
    EXPECT_FALSE(index.seek_next(&source)) << c.what;
  }
}

TEST(LASindex, AreaWithoutIndexedCellsSelectsNothing)
{
  // no index read at all
  LASindex empty;
  EXPECT_FALSE(empty.intersect_rectangle(0.0, 0.0, 10.0, 10.0));
  EXPECT_FALSE(empty.intersect_tile(0.0f, 0.0f, 10.0f));
  EXPECT_FALSE(empty.intersect_circle(5.0, 5.0, 1.0));
  CountingSource source(100);
  EXPECT_FALSE(empty.seek_next(&source));

  // an index whose record holds no cell
  LASindex no_cells;
  ASSERT_TRUE(read_index(&no_cells, index_bytes({})));
  EXPECT_FALSE(no_cells.intersect_rectangle(0.0, 0.0, 4.0, 4.0));
  EXPECT_FALSE(no_cells.seek_next(&source));

  // a walk half done, then an area over an empty cell or outside the quadtree: nothing more is read
  LASindex index;
  ASSERT_TRUE(read_index(&index, index_bytes(sample_cells())));
  ASSERT_TRUE(index.intersect_rectangle(-1.0, -1.0, 5.0, 5.0));
  ASSERT_TRUE(index.seek_next(&source));
  // This is cell 7, which has no points. The failed selection also has to discard the stretches
  // left from the query before, or the next seek_next would go on with them.
  EXPECT_FALSE(index.intersect_rectangle(0.1, 1.1, 0.9, 1.9));
  EXPECT_FALSE(index.seek_next(&source));
  EXPECT_FALSE(index.intersect_circle(10.0, 10.0, 1.0));
  EXPECT_FALSE(index.seek_next(&source));
  // One source served all the calls above; the single entry comes from the one seek_next that
  // succeeded.
  EXPECT_EQ(source.seeks, std::vector<I64>({0}));
}

TEST(LASindex, StretchesTheReaderCannotReachAreSkipped)
{
  LASindex index;
  ASSERT_TRUE(read_index(&index, index_bytes(sample_cells())));
  ASSERT_TRUE(index.intersect_rectangle(-1.0, -1.0, 5.0, 5.0));
  CountingSource source(10000);
  // Both seeks fail and are still recorded, and the walk goes on to 9000.
  source.unseekable = {5000, 7000};
  EXPECT_EQ(walk(&index, &source), joined({run64(0, 11), {9000}}));
  EXPECT_EQ(source.seeks, std::vector<I64>({0, 5000, 7000, 9000}));

  // a reader that moves on faster than one point per read ends each stretch when it passes its end
  LASindex again;
  ASSERT_TRUE(read_index(&again, index_bytes(sample_cells())));
  ASSERT_TRUE(again.intersect_rectangle(-1.0, -1.0, 5.0, 5.0));
  // From 9 the reader moves to 12, past the stretch's end at 11; from 5000 it moves to 5003 and
  // misses 5001. The end is therefore told by position, not by counting reads.
  CountingSource skipping(10000, 3);
  EXPECT_EQ(walk(&again, &skipping), std::vector<I64>({0, 3, 6, 9, 5000, 7000, 7003, 9000}));
}

TEST(LASindex, DamagedContainerIsReported)
{
  struct Case
  {
    std::vector<U8> bytes;
    const char* message;
  };
  // Three bytes are an incomplete signature, not a wrong one. The signature is not searched for,
  // so a leading space is an error. Backslash and zero bytes are printed as hex, which keeps a
  // real backslash distinct from an escape.
  const Case cases[] = {
      {{}, "WARNING (LASindex): reading signature\n"},
      {{'L', 'A', 'S'}, "WARNING (LASindex): reading signature\n"},
      {{'L', 'A', 'S', 'Q', 0, 0, 0, 0}, "WARNING (LASindex): wrong signature 'LASQ' instead of 'LASX'\n"},
      {{' ', 'L', 'A', 'S', 0, 0, 0, 0}, "WARNING (LASindex): wrong signature ' LAS' instead of 'LASX'\n"},
      {{'L', 'A', 0x5C, 0x00, 0, 0, 0, 0}, "WARNING (LASindex): wrong signature 'LA\\x5C\\x00' instead of 'LASX'\n"},
      {{'L', 'A', 'S', 'X', 1, 0}, "WARNING (LASindex): reading version\n"},
  };
  for (const Case& c : cases)
  {
    ByteStreamInArrayLE stream;
    stream.setBuffer(c.bytes.data(), static_cast<I64>(c.bytes.size()));
    LASindex index;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(index.read(&stream));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(LASindex, DamagedIndexIsRefusedWithOneReport)
{
  const std::vector<U8> good = index_bytes(sample_cells());
  // the quadtree's levels lie at 8 + 16, the first cell's index at 8 + 44 + 12
  struct Case
  {
    const char* what;
    U32 offset;
    U32 value;
    const char* message;
  };
  // Two levels number the cells from 0 to 1 + 4 + 16 - 1 = 20, so 21 is the first one refused.
  // 0xFFFFFFFF is read as a signed -1.
  const Case cases[] = {
      {"levels 99", 24, 99,
       "WARNING (LASquadtree): levels 99 is more than 15\nWARNING (LASindex): cannot read LASspatial (LASquadtree)\n"},
      {"a cell below the finest level", 64, 21, "WARNING (LASindex): cell index 21 outside the quadtree of 2 levels\n"},
      {"a huge cell index", 64, 0x7FFFFFFF,
       "WARNING (LASindex): cell index 2147483647 outside the quadtree of 2 levels\n"},
      {"a negative cell index", 64, 0xFFFFFFFF, "WARNING (LASindex): cell index -1 outside the quadtree of 2 levels\n"},
      {"an interval that ends before it starts", 76, 0xFFFFFFF0, nullptr},
  };
  for (const Case& c : cases)
  {
    std::vector<U8> damaged = good;
    std::memcpy(damaged.data() + c.offset, &c.value, 4);
    LASindex index;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_index(&index, damaged)) << c.what;
    const std::string output = testing::internal::GetCapturedStderr();
    if (c.message)
      EXPECT_EQ(output, c.message) << c.what;
    else
      EXPECT_TRUE(ends_with(output, "\nWARNING (LASindex): reading LASinterval\n") && count_lines(output) == 2)
          << c.what << output;
    // an index that failed selects nothing
    EXPECT_FALSE(index.intersect_rectangle(-1.0, -1.0, 5.0, 5.0)) << c.what;
  }

  // cut at every 4-byte boundary: one report from the part that ran out, one from the container
  for (size_t cut = 0; cut < good.size(); cut += 4)
  {
    LASindex index;
    std::vector<U8> part(good.begin(), good.begin() + cut);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_index(&index, part)) << cut;
    const std::string output = testing::internal::GetCapturedStderr();
    // Below 8 the container itself runs out and reports alone: at 0 in the signature, at 4 in the
    // version. From 8 to 51 the quadtree is cut short, from 52 on the intervals, and the
    // container's line follows theirs.
    EXPECT_EQ(count_lines(output), cut < 8 ? 1u : 2u) << cut << output;
    const char* last_line = cut < 8    ? "WARNING (LASindex): reading "
                            : cut < 52 ? "WARNING (LASindex): cannot read LASspatial (LASquadtree)\n"
                                       : "WARNING (LASindex): reading LASinterval\n";
    if (cut < 8)
      EXPECT_EQ(output.rfind(last_line, 0), 0u) << cut << output;
    else
      EXPECT_TRUE(ends_with(output, last_line)) << cut << output;
    EXPECT_FALSE(index.intersect_rectangle(-1.0, -1.0, 5.0, 5.0)) << cut;
  }
}

TEST(LASindex, IndexOfMorePointsThanTheFileIsRefused)
{
  // the cells' order in the record is the map's own: only one cell reaches beyond 9000 points
  LASindex index;
  ASSERT_TRUE(read_index(&index, index_bytes(sample_cells())));
  // Numbers start at 0, so point 9000 needs a file of at least 9001 points.
  EXPECT_TRUE(index.check_point_count(9001));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(index.check_point_count(9000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING (LASindex): interval 9000..9000 of cell 20 lies beyond the 9000 points of the file\n");
  LASindex nothing_read;
  EXPECT_TRUE(nothing_read.check_point_count(0));
}

// An index is used only when its stretches hold every point of the file and its quadtree encloses
// the file's bounds; otherwise one WARNING and the file is read without it.
TEST(LASindex, IndexThatLosesPointsOrBoundsIsRefused)
{
  // The three cells together hold 0 to 9 without a gap, in line with a file of 10 points.
  const std::vector<IndexedCell> whole = {{5, run(0, 2)}, {6, run(3, 4)}, {10, run(5, 9)}};
  const struct
  {
    const char* label;
    std::vector<IndexedCell> cells;
    I64 point_count;
    F64 bounds[4];        // min x, min y, max x, max y of the file
    // In the row with a lost stretch the cells still hold 8 points, but 3 are reported: the count
    // ends at the first gap, after 0..2. Bounds on the quadtree's edge at 4.0 pass, 4.5 does not.
    const char* warning;  // null: accepted
  } cases[] = {
      {"whole", whole, 10, {0.5, 0.5, 3.5, 3.5}, nullptr},
      {"bounds on the quadtree's edge", whole, 10, {0.0, 0.0, 4.0, 4.0}, nullptr},
      {"no cells", {}, 10, {0.5, 0.5, 3.5, 3.5}, "WARNING: spatial index holds 0 of 10 points. reading without it\n"},
      {"a stretch lost",
       {{5, run(0, 2)}, {10, run(5, 9)}},
       10,
       {0.5, 0.5, 3.5, 3.5},
       "WARNING: spatial index holds 3 of 10 points. reading without it\n"},
      {"file grew",
       whole,
       12,
       {0.5, 0.5, 3.5, 3.5},
       "WARNING: spatial index holds 10 of 12 points. reading without it\n"},
      {"bounds moved",
       whole,
       10,
       {0.5, 0.5, 4.5, 3.5},
       "WARNING: spatial index does not enclose the bounding box of the points. reading without it\n"},
  };
  for (const auto& c : cases)
  {
    LASindex index;
    // Reading has to succeed in each case, even with no cells; the comparison with the file's size
    // and bounds alone decides.
    ASSERT_TRUE(read_index(&index, index_bytes(c.cells))) << c.label;
    testing::internal::CaptureStderr();
    const bool accepted = index.check_coverage(c.point_count, c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]);
    EXPECT_EQ(c.warning == nullptr, accepted) << c.label;
    EXPECT_EQ(c.warning ? c.warning : "", testing::internal::GetCapturedStderr()) << c.label;
  }
}
