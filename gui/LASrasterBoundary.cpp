/*
 * Turns a raster of occupied cells into closed outline polygons. One init takes the cells from a
 * spatial index, the other takes a finished bitmap. collect_edges then records each empty cell
 * beside an occupied one with the sides on which it is occupied, and trace follows these records
 * around one outline per call until none is left; trace_all does both steps. The walks share the
 * edges map, where outlines already followed are marked, and the vertices buffer that
 * remove_collinear fills.
 */
#include "gui/LASrasterBoundary.hpp"

#include "index/LASindex.hpp"
#include "index/LASinterval.hpp"
#include "index/LASquadtree.hpp"
#include "pointlib/error_line.hpp"

#include <climits>
#include <cstdio>

namespace {

// the interval whose cells the occupancy callback asks for (the quadtree takes a plain function)
LASinterval* occupancy_interval = nullptr;

bool does_cell_exist(I32 cell_index) { return occupancy_interval->get_cell(cell_index); }

}  // namespace

// The interval is reachable by the callback only while raster_occupancy runs, through a file-wide
// pointer, so two calls must not overlap. At level 3 the raster has 8 by 8 cells, and an x extent
// of 1000 gives a cell size of 125; the y extent is not used.
bool LASrasterBoundary::init(LASindex* index)
{
  if (index == nullptr || index->get_interval() == nullptr || index->get_spatial() == nullptr) return false;
  const LASquadtree* quadtree = index->get_spatial();
  const U32 level = quadtree->levels < MAX_RASTER_LEVEL ? quadtree->levels : MAX_RASTER_LEVEL;
  occupancy_interval = index->get_interval();
  std::vector<U32> raster = quadtree->raster_occupancy(does_cell_exist, level);
  occupancy_interval = nullptr;
  if (raster.empty()) return false;
  const I32 side = I32(1) << level;
  return init(quadtree->min_x, quadtree->min_y, (quadtree->max_x - quadtree->min_x) / side, side, side,
              std::move(raster));
}

bool LASrasterBoundary::init(F64 bitmap_min_x, F64 bitmap_min_y, F32 bitmap_cell_size, I32 bitmap_width,
                             I32 bitmap_height, std::vector<U32> bits)
{
  if (bitmap_width <= 0 || bitmap_height <= 0) return false;
  // The bits are packed 32 to a word and rounded up: 3 by 11 cells need two words. A refused call
  // leaves the earlier raster in place.
  if (bits.size() < (U64(bitmap_width) * U64(bitmap_height) + 31) / 32) return false;
  min_x = bitmap_min_x;
  min_y = bitmap_min_y;
  cell_size = bitmap_cell_size;
  width = bitmap_width;
  height = bitmap_height;
  bitmap = std::move(bits);
  return true;
}

bool LASrasterBoundary::is_set(I32 x, I32 y) const
{
  // Outside counts as empty, so occupied cells at the raster's rim get boundary records at -1 or
  // at width and height, and their outlines close.
  if (x < 0 || x >= width || y < 0 || y >= height) return false;
  // Cells are numbered row by row: with width 20, cell (3, 2) is bit 43, which is bit 11 of word
  // 1.
  const U64 bit = U64(x) + U64(width) * U64(y);
  return (bitmap[bit >> 5] >> (bit & 31)) & 1u;
}

U8* LASrasterBoundary::find(I32 x, I32 y)
{
  auto it = edges.find(key(x, y));
  return it == edges.end() ? nullptr : &it->second;
}

void LASrasterBoundary::flag(I32 x, I32 y, U8 bits) { edges[key(x, y)] |= bits; }

// Has to run before trace. A cell with several occupied neighbours gathers their flags in one
// record, and clearing the map also drops the marks of earlier walks. False means that no cell is
// occupied.
bool LASrasterBoundary::collect_edges()
{
  edges.clear();
  for (I32 y = 0; y < height; y++)
  {
    for (I32 x = 0; x < width; x++)
    {
      if (!is_set(x, y)) continue;
      if (!is_set(x - 1, y)) flag(x - 1, y, RIGHT);
      if (!is_set(x + 1, y)) flag(x + 1, y, LEFT);
      if (!is_set(x, y - 1)) flag(x, y - 1, ABOVE);
      if (!is_set(x, y + 1)) flag(x, y + 1, BELOW);
    }
  }
  return !edges.empty();
}

// Moves from one boundary record to the next, with the occupied cells on the right hand. The cell
// straight ahead is tried first, then the diagonal one around the corner; ok is false if neither
// carries the expected flag.
LASrasterBoundary::Step LASrasterBoundary::step(I32 x, I32 y, U8 arrival, I32* turns, bool mark, bool corners)
{
  U8* record = find(x, y);
  // A cell between two occupied ones lies on two stretches of boundary and is passed twice;
  // arrival tells which of them this visit follows.
  U8 d = *record & 0xF0;
  // occupied on two opposite sides: the side the walk arrived along is done
  if (d == (BELOW | ABOVE) || d == (RIGHT | LEFT)) d &= ~arrival;
  // Marks each record that trace could start from, so that the same outline is not found again.
  if (mark && d == BELOW && (*record & 0xD0) == BELOW) *record |= PASSED;

  // per direction: the three cases with their turn decrements, the straight and the diagonal move
  struct Direction
  {
    U8 cases[3];
    I32 straight_x, straight_y;
    U8 straight_flag, straight_arrival;
    I32 diagonal_x, diagonal_y;
    U8 diagonal_flag, diagonal_arrival;
  };
  static const Direction directions[4] = {
      {{0x20, 0x60, 0x70}, -1, 0, ABOVE, BELOW, -1, 1, RIGHT, LEFT},
      {{0x10, 0x90, 0xB0}, 1, 0, BELOW, ABOVE, 1, -1, LEFT, RIGHT},
      {{0x40, 0x50, 0xD0}, 0, 1, RIGHT, LEFT, 1, 1, BELOW, ABOVE},
      {{0x80, 0xA0, 0xE0}, 0, -1, LEFT, RIGHT, -1, -1, ABOVE, BELOW},
  };
  // the ends of the boundary edges each case hands to the corner filter, in walk order
  struct Corners
  {
    U8 d;
    I32 count;
    I32 points[3][2];
  };
  static const Corners corner_table[12] = {
      {0x70, 3, {{1, 0}, {1, 1}, {0, 1}}}, {0x60, 2, {{1, 1}, {0, 1}}}, {0x20, 1, {{0, 1}}},
      {0xB0, 3, {{0, 1}, {0, 0}, {1, 0}}}, {0x90, 2, {{0, 0}, {1, 0}}}, {0x10, 1, {{1, 0}}},
      {0xD0, 3, {{0, 0}, {1, 0}, {1, 1}}}, {0x50, 2, {{1, 0}, {1, 1}}}, {0x40, 1, {{1, 1}}},
      {0xE0, 3, {{1, 1}, {0, 1}, {0, 0}}}, {0xA0, 2, {{0, 1}, {0, 0}}}, {0x80, 1, {{0, 0}}},
  };

  for (const Direction& direction : directions)
  {
    for (I32 c = 0; c < 3; c++)
    {
      // Case c has c + 1 side bits set. Each side beyond the first is an inner corner that turns
      // the walk back, hence the subtraction of c; going around an outer corner diagonally adds
      // one.
      if (d != direction.cases[c]) continue;
      if (corners)
      {
        for (const Corners& entry : corner_table)
        {
          if (entry.d != d) continue;
          for (I32 p = 0; p < entry.count; p++)
          {
            remove_collinear(x + entry.points[p][0], y + entry.points[p][1], handed++ == 0 ? 0 : 1);
          }
        }
      }
      *turns -= c;
      const I32 sx = x + direction.straight_x, sy = y + direction.straight_y;
      const U8* straight = find(sx, sy);
      if (straight && (*straight & direction.straight_flag)) return {sx, sy, direction.straight_arrival, true};
      *turns += 1;
      const I32 dx = x + direction.diagonal_x, dy = y + direction.diagonal_y;
      const U8* diagonal = find(dx, dy);
      if (diagonal && (*diagonal & direction.diagonal_flag)) return {dx, dy, direction.diagonal_arrival, true};
      print_error("ERROR: corrupt boundary rasters\n");
      return {0, 0, 0, false};
    }
  }
  print_error("ERROR: corrupt boundary raster direction %d\n", d);
  return {0, 0, 0, false};
}

// Returns the net quarter turns of one full round, or INT_MAX if the records do not fit together.
// The corners are passed on only when asked for.
I32 LASrasterBoundary::walk(I32 start_x, I32 start_y, bool corners)
{
  I32 turns = 0;
  I32 x = start_x, y = start_y;
  // ABOVE is the arrival of a walk following an occupied cell below, which is how trace picks its
  // starts. The round ends only when cell and arrival both match, as the start cell may also be
  // passed from its other side.
  U8 arrival = ABOVE;
  // a walk never passes more records than exist (each at most from two sides)
  U64 budget = 2 * U64(edges.size()) + 2;
  do
  {
    const Step next = step(x, y, arrival, &turns, true, corners);
    if (!next.ok) return INT_MAX;
    x = next.x;
    y = next.y;
    arrival = next.arrival;
    if (--budget == 0)
    {
      print_error("ERROR: corrupt boundary rasters\n");
      return INT_MAX;
    }
  } while (!(x == start_x && y == start_y && arrival == ABOVE));
  return turns;
}

const F32* LASrasterBoundary::trace(I32* count)
{
  *count = 0;
  // The walks change flags in place and insert nothing, so iterating over the map stays valid.
  for (auto& record : edges)
  {
    if ((record.second & 0xD0) != BELOW || (record.second & PASSED)) continue;
    const I32 x = static_cast<I32>(record.first.first);
    const I32 y = static_cast<I32>(record.first.second);
    const I32 turns = walk(x, y, false);
    if (turns == INT_MAX) break;
    // Around a single occupied cell the walk takes four diagonal moves and gives 4. The rim of a
    // hole gives -4 and is skipped, so only outer outlines are returned.
    if (turns != 4) continue;
    vertices.clear();
    handed = 0;
    if (walk(x, y, true) == INT_MAX) break;
    // The start cell's first corner was (x + 1, y), so handing it in again closes the ring. A
    // single cell at (0, 0) gives (1, 1), (1, 0), (0, 0), (0, 1), (1, 1).
    remove_collinear(x + 1, y, -1);
    *count = static_cast<I32>(vertices.size() / 2);
    return vertices.data();
  }
  // Reached when no outline is left or a walk failed. The pointer of an earlier call is invalid
  // from here on, which is why trace_all copies each polygon.
  std::vector<F32>().swap(vertices);
  return nullptr;
}

// Coordinates are cell corners counted from the raster's origin; min_x, min_y and cell_size are
// not applied.
std::vector<std::vector<F32>> LASrasterBoundary::trace_all()
{
  std::vector<std::vector<F32>> polygons;
  if (!collect_edges()) return polygons;
  I32 count = 0;
  while (const F32* polygon = trace(&count)) polygons.emplace_back(polygon, polygon + 2 * count);
  return polygons;
}

void LASrasterBoundary::add_vertex(I32 x, I32 y)
{
  vertices.push_back(static_cast<F32>(x));
  vertices.push_back(static_cast<F32>(y));
  last_x = x;
  last_y = y;
}

// Holds back one corner until the next shows whether the line turns there. With (0, 0) stored and
// (1, 0) pending, (2, 0) just replaces the pending one; (2, 1) then differs from (0, 0) in both
// coordinates, so (2, 0) is stored. Index 0 starts a ring and -1 closes it.
void LASrasterBoundary::remove_collinear(I32 x, I32 y, I32 index)
{
  if (index == 0)
  {
    pending_x = x;
    pending_y = y;
    // No corner has this value, so the next one differs in both coordinates and the first corner
    // is stored, even in the middle of a straight edge.
    last_x = INT_MIN;
    last_y = INT_MIN;
    return;
  }
  if (x == last_x && y == last_y)
  {
    if (index == -1)
    {
      add_vertex(pending_x, pending_y);
      add_vertex(x, y);
    }
    return;
  }
  if (x != last_x && y != last_y)
  {
    add_vertex(pending_x, pending_y);
  }
  pending_x = x;
  pending_y = y;
  if (index == -1) add_vertex(x, y);
}
