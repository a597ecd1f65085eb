/*
 * Stores one small record per cell in tiles that are made on demand and whose buffers come from a
 * tile pool. Lookups end in get_tile, which splits a cell into tile and position, remembers the
 * last place, and fetches or creates the tile. Changes made here go through tile_to_change, which
 * also extends the occupied range and marks the disk copy outdated. What a cell holds is decided
 * by a pair of member function pointers and the plane widths, which become byte offsets when the
 * first tile is made. The pool is either the grid's own, made when first needed, or a shared one
 * that has to be set before any tile exists.
 */
#include "tools/specktrim/LASrasterGrid.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the budget of a grid that was given none
const U32 DEFAULT_BUDGET = 536870912u;

// what a grid in a shared pool costs beside its tiles: the object and its allocation
const I64 GRID_BYTES = static_cast<I64>(sizeof(LASrasterGrid)) + 16;

// a tile coordinate pair packed into one map key
U64 pack(U32 high, U32 low) { return (static_cast<U64>(high) << 32) | low; }

}  // namespace

LASrasterGrid::LASrasterGrid()
    : add_function(&LASrasterGrid::add_elevation_lowest), get_function(&LASrasterGrid::get_i32_occupied)
{
  // The widths match the default pair of functions above; the zero after them ends the list.
  plane_bits[0] = 32;
  plane_bits[1] = 1;
}

LASrasterGrid::~LASrasterGrid()
{
  // Buffers go back while the pool still exists: own_pool is destroyed after this body, and a
  // shared pool has to outlive the grid. Only a shared pool was charged for the grid object, so
  // only there is the charge taken back.
  if (!pool) return;
  if (tile_count) pool->release(&origin_tile);
  if (more_tiles)
  {
    for (auto& entry : *more_tiles) pool->release(&entry.second);
  }
  if (pool != own_pool.get()) pool->charge(-GRID_BYTES);
}

// Also points pool at the new object, so callers first make sure that no shared pool is in use.
RasterTilePool* LASrasterGrid::own()
{
  if (!own_pool)
  {
    own_pool.reset(new RasterTilePool(DEFAULT_BUDGET));
    pool = own_pool.get();
  }
  return own_pool.get();
}

bool LASrasterGrid::set_tile_pool(RasterTilePool* shared)
{
  if (tile_count || !shared) return false;
  // Must run before own_pool is reset, since the comparison tells a shared pool from the grid's
  // own. A budget or file prefix given to the grid's own pool is dropped with it.
  if (pool && pool != own_pool.get()) pool->charge(-GRID_BYTES);
  own_pool.reset();
  pool = shared;
  pool->charge(GRID_BYTES);
  return true;
}

U32 LASrasterGrid::bytes_per_tile() const
{
  // each plane starts on a 32-bit word
  U32 bytes = 0;
  // Rounds each plane up to whole words: a 4-bit counter takes 40000 bits, or 5000 bytes, while a
  // 1-bit plane takes 10000 bits, or 313 words and 1252 bytes.
  for (U32 i = 0; i < 3 && plane_bits[i]; i++) bytes += (plane_bits[i] * TILE_EDGE * TILE_EDGE + 31) / 32 * 4;
  return bytes;
}

U32 LASrasterGrid::get_buffer_count() const
{
  U32 count = (tile_count && origin_tile.buffer) ? 1 : 0;
  if (!more_tiles) return count;
  for (const auto& entry : *more_tiles) count += entry.second.buffer ? 1 : 0;
  return count;
}

bool LASrasterGrid::set_step(F64 step)
{
  // Written as a negation so that a NaN step is refused too.
  if (!(step > 0.0)) return false;
  step_x = step;
  step_y = step;
  // The cached cells were built for the old step; cell_of makes new ones.
  point_cells.reset();
  return true;
}

void LASrasterGrid::set_memory_budget(U32 bytes)
{
  // With a shared pool the call has no effect, as the budget is then that pool's affair.
  if (pool && pool != own_pool.get()) return;
  own()->set_budget(bytes);
}

void LASrasterGrid::set_temp_file_prefix(const char* prefix)
{
  if (pool && pool != own_pool.get()) return;
  own()->set_temp_file_prefix(prefix);
}

U64 LASrasterGrid::tile_key(I32 relative_col, I32 relative_row)
{
  // Going through U32 keeps a negative row from spreading its sign bits over the column half: (-1,
  // 2) becomes 0xFFFFFFFF00000002.
  return pack(static_cast<U32>(relative_col), static_cast<U32>(relative_row));
}

bool LASrasterGrid::cell_of(const LASpoint* point, I32* col, I32* row) const
{
  if (!point_cells) point_cells.reset(new VoxelCells(step_x, step_y));
  // Set for every point, because successive points may carry different quantizers.
  point_cells->use(*point->quantizer);
  return point_cells->x.index(point->X, col) && point_cells->y.index(point->Y, row);
}

bool LASrasterGrid::add(const LASpoint* point)
{
  I32 col, row;
  if (!cell_of(point, &col, &row)) return refuse_cell_of(point, step_x);
  return add(col, row, point);
}

bool LASrasterGrid::refuse_cell_of(const LASpoint* point, F64 step)
{
  print_error("ERROR: cell of point (%.10g %.10g) lies outside the grid's range for step %g\n",
              point->quantizer->get_x(point->X), point->quantizer->get_y(point->Y), step);
  return false;
}

LASrasterTile* LASrasterGrid::tile_to_change(I32 col, I32 row, U32* k)
{
  LASrasterTile* tile = find_tile(col, row, true, k);
  if (!tile)
  {
    print_error("ERROR: cannot get tile (%d/%d)\n", col, row);
    return nullptr;
  }
  // The range grows only once the tile is there, so a failed add leaves it unchanged.
  extend_range(col, row);
  tile->flags &= ~LASrasterTile::DISK_COPY_CURRENT;
  return tile;
}

bool LASrasterGrid::add_after_lookup(I32 col, I32 row, const LASpoint* point)
{
  U32 k;
  LASrasterTile* tile = tile_to_change(col, row, &k);
  if (!tile) return false;
  // Plain counters skip the function pointer and use the same count_up as the inline path of add,
  // so both paths count alike.
  if (counter_bits)
    count_up(tile->buffer + plane_offset[0], k, counter_bits);
  else
    (this->*add_function)(tile->buffer, k, point);
  return true;
}

// Requires a plain counter operation, as counter_bits gives the width to write. The sum stops at
// the full value: 5 more points on a 4-bit count of 12 give 15.
bool LASrasterGrid::count(I32 col, I32 row, U32 points)
{
  U32 k;
  LASrasterTile* tile = tile_to_change(col, row, &k);
  if (!tile) return false;
  count_up(tile->buffer + plane_offset[0], k, counter_bits, points);
  return true;
}

bool LASrasterGrid::get(const LASpoint* point, I32* value, I32 selector)
{
  I32 col, row;
  if (!cell_of(point, &col, &row)) return false;
  return get(col, row, value, selector);
}

std::vector<std::pair<I32, I32>> LASrasterGrid::tile_first_cells() const
{
  std::vector<std::pair<I32, I32>> cells;
  if (!tile_count) return cells;
  cells.reserve(tile_count);
  cells.emplace_back(static_cast<I32>(origin_tile_col * TILE_EDGE), static_cast<I32>(origin_tile_row * TILE_EDGE));
  if (!more_tiles) return cells;
  for (const auto& entry : *more_tiles)
  {
    // Unsigned addition wraps around and so undoes the subtraction in get_tile, also for tiles
    // left of the first one.
    const U32 tile_col = origin_tile_col + static_cast<U32>(entry.first >> 32);
    const U32 tile_row = origin_tile_row + static_cast<U32>(entry.first & 0xFFFFFFFFu);
    cells.emplace_back(static_cast<I32>(tile_col * TILE_EDGE), static_cast<I32>(tile_row * TILE_EDGE));
  }
  // The map has no defined order, so sorting makes the result independent of it. Cells compare as
  // signed numbers, which puts negative rows and columns first.
  std::sort(cells.begin(), cells.end(), [](const std::pair<I32, I32>& a, const std::pair<I32, I32>& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return cells;
}

bool LASrasterGrid::cells_of_tile(I32 col, I32 row, std::vector<CellValue>* cells, I32 selector)
{
  cells->clear();
  U32 k;
  const LASrasterTile* tile = get_tile(col, row, false, &k);
  if (!tile) return false;
  // cells are split into tiles as unsigned numbers; the cells past 4294967295 of the last tile never
  // hold data
  const U32 first_col = static_cast<U32>(col) / TILE_EDGE * TILE_EDGE;
  const U32 first_row = static_cast<U32>(row) / TILE_EDGE * TILE_EDGE;
  const U8* buffer = tile->buffer;
  // where a cell holds data exactly when its bits of the one plane are not all zero, the cells of a
  // 32-bit word of zeros are passed at once (each plane ends on a whole word)
  const U32 cells_per_word = values_where_bits_set() ? 32 / plane_bits[0] : 1;
  for (U32 first = 0; first < TILE_EDGE * TILE_EDGE; first += cells_per_word)
  {
    if (cells_per_word > 1)
    {
      U32 word;
      // For 4-bit cells a word covers 8 cells, so cell 16 starts at byte 8 of the plane.
      std::memcpy(&word, buffer + plane_offset[0] + first / cells_per_word * 4, 4);
      if (word == 0) continue;
    }
    // The last word can reach past the tile: with 1-bit cells it starts at cell 9984 and only 16
    // of its 32 bits are cells.
    const U32 end = std::min(first + cells_per_word, TILE_EDGE * TILE_EDGE);
    for (k = first; k < end; k++)
    {
      I32 value;
      if ((this->*get_function)(buffer, k, &value, selector))
      {
        cells->push_back(
            {static_cast<I32>(first_col + k % TILE_EDGE), static_cast<I32>(first_row + k / TILE_EDGE), value});
      }
    }
  }
  return true;
}

bool LASrasterGrid::values_where_bits_set() const
{
  typedef LASrasterGrid G;
  const bool counter_or_occupancy = get_function == &G::get_counter2 || get_function == &G::get_counter4 ||
                                    get_function == &G::get_counter8 || get_function == &G::get_counter16 ||
                                    get_function == &G::get_counter32 || get_function == &G::get_occupancy;
  // The test for a width above 0 comes before the remainder, which would otherwise divide by zero.
  return counter_or_occupancy && plane_bits[1] == 0 && plane_bits[0] > 0 && 32 % plane_bits[0] == 0;
}

void LASrasterGrid::make_first_tile(U32 tile_col, U32 tile_row)
{
  origin_tile_col = tile_col;
  origin_tile_row = tile_row;
  // plane widths become byte offsets; each plane starts on a 32-bit word
  tile_bytes = 0;
  for (U32 i = 0; i < 3 && plane_bits[i]; i++)
  {
    // Widths of 32 and 1 give offsets 0 and 40000 and a tile of 41252 bytes.
    plane_offset[i] = tile_bytes;
    tile_bytes += (plane_bits[i] * TILE_EDGE * TILE_EDGE + 31) / 32 * 4;
  }
  // a grid of its own keeps at least two tiles whatever its budget
  if (!pool || pool == own_pool.get()) own()->set_minimum(2 * static_cast<U64>(tile_bytes));
}

LASrasterTile* LASrasterGrid::get_tile(I32 col, I32 row, bool create, U32* in_tile)
{
  const U32 ucol = static_cast<U32>(col);
  const U32 urow = static_cast<U32>(row);
  // Unsigned division keeps cells on either side of 0 in separate tiles, where signed division
  // would put -99 to 99 into one. Cell -1 is 4294967295 and falls in tile 42949672, whose first
  // cell is -96.
  const U32 tile_col = ucol / TILE_EDGE;
  const U32 tile_row = urow / TILE_EDGE;
  *in_tile = (urow % TILE_EDGE) * TILE_EDGE + (ucol % TILE_EDGE);

  if (!tile_count && !create) return nullptr;
  const bool first = (tile_count == 0);
  // Runs before the relative position is computed, which needs the origin, and makes sure that
  // pool is set before it is used below.
  if (first) make_first_tile(tile_col, tile_row);
  const I32 relative_col = static_cast<I32>(tile_col - origin_tile_col);
  const I32 relative_row = static_cast<I32>(tile_row - origin_tile_row);

  if (have_last && relative_col == last_tile_col && relative_row == last_tile_row)
  {
    if (last_tile && last_tile->buffer)
    {
      pool->touch(last_tile);
      return last_tile;
    }
    // a tile another grid of the pool swapped out comes back below
    if (!last_tile && !create) return nullptr;
  }
  have_last = true;
  last_tile_col = relative_col;
  last_tile_row = relative_row;
  // Clears last_tile, so a null return further down leaves the place remembered as having no tile.
  // Later queries there answer null at once, while a create call looks again.
  set_last_place(tile_col, tile_row);

  LASrasterTile* tile = nullptr;
  if (relative_col == 0 && relative_row == 0)
  {
    if (tile_count) tile = &origin_tile;
  }
  else
  {
    if (more_tiles)
    {
      auto found = more_tiles->find(tile_key(relative_col, relative_row));
      if (found != more_tiles->end()) tile = &found->second;
    }
  }
  if (tile)
  {
    if (tile->buffer) pool->touch(tile);
    // a failed read leaves the pool failed and the tile swapped out
    else if (!pool->swap_in(tile))
      return nullptr;
    last_tile = tile;
    return tile;
  }
  if (!create) return nullptr;

  if (first)
  {
    tile = &origin_tile;
    if (!pool->give_new_buffer(tile, tile_bytes)) return nullptr;
    // Starts the range at the first cell. Left at zero, it would take in cell 0 even if nothing
    // was ever added there.
    min_col = max_col = col;
    min_row = max_row = row;
  }
  else
  {
    const U64 key = tile_key(relative_col, relative_row);
    if (!more_tiles) more_tiles.reset(new TileMap());
    // An unordered_map keeps its elements in place when it grows, so pointers such as last_tile
    // stay valid as tiles are added.
    tile = &(*more_tiles)[key];
    if (!pool->give_new_buffer(tile, tile_bytes))
    {
      // Removes the entry just made, so the map holds no tile that tile_count does not include.
      more_tiles->erase(key);
      return nullptr;
    }
  }
  tile_count++;
  last_tile = tile;
  return tile;
}
