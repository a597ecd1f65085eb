#ifndef TOOLS_SPECKTRIM_LASRASTERGRID_HPP
#define TOOLS_SPECKTRIM_LASRASTERGRID_HPP

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pointlib/types.hpp"
#include "tools/specktrim/coordinate_cells.hpp"
#include "tools/specktrim/raster_tile_pool.hpp"

class LASpoint;
struct LASrasterOperation;

// An unbounded grid of square cells in the x/y plane, one small record per cell. What a cell records
// (a point count, one bit, the lowest elevation, a running mean, ...) is chosen with an operation word.
// Cells are kept in tiles of 100 x 100 cells that are made the first time a cell of theirs is added.
// Only as many tiles as the memory budget holds keep a buffer; the least recently used ones go to
// temporary files and come back when a cell of theirs is asked for. The budget is the grid's own, or
// that of a tile pool the grid shares with other grids (`set_tile_pool`): then the least recently used
// tile of any of them makes room.
//
// A failure to create, write or read a temporary file, or to allocate a tile, prints one error line and
// leaves the grid failed: `failed` answers true from then on, and the caller must not trust its cells.
class LASrasterGrid
{
public:
  static const U32 TILE_EDGE = 100;

  LASrasterGrid();
  ~LASrasterGrid();
  LASrasterGrid(const LASrasterGrid&) = delete;
  LASrasterGrid& operator=(const LASrasterGrid&) = delete;

  // cell size in x and y; false (nothing changed) unless step > 0
  bool set_step(F64 step);
  // selects what the cells record; false (grid unchanged) for an unknown word and once tiles exist
  bool set_operation(const char* word);
  // bytes the tile buffers of a grid without a shared pool may take (at least two tiles are kept)
  void set_memory_budget(U32 bytes);
  // the start of the temporary file names of a grid without a shared pool (may include a folder; an
  // existing folder gets its files inside); null for the system's temporary folder
  void set_temp_file_prefix(const char* prefix);
  // puts the grid's tiles under the budget and into the temporary files of the pool, which must
  // outlive the grid; the pool is charged with the grid's own size. False once tiles exist.
  bool set_tile_pool(RasterTilePool* shared);
  // bytes of one tile with the operation chosen
  U32 bytes_per_tile() const;

  // value that the "value" and "elevation_index" operations store with the next add
  void set_current_value(I32 value) { current_value = value; }

  // applies the operation to cell (col, row) with the point; false with "ERROR: cannot get tile (%d/%d)"
  // when the tile cannot be had
  bool add(I32 col, I32 row, const LASpoint* point)
  {
    // a plain counter in the tile of the last lookup is counted here, without a call
    const U32 dcol = static_cast<U32>(col) - last_first_col;
    const U32 drow = static_cast<U32>(row) - last_first_row;
    if (counter_bits && last_tile && dcol < last_cols && drow < last_rows && last_tile->buffer)
    {
      pool->touch(last_tile);
      extend_range(col, row);
      count_up(last_tile->buffer + plane_offset[0], drow * TILE_EDGE + dcol, counter_bits);
      last_tile->flags &= ~LASrasterTile::DISK_COPY_CURRENT;
      return true;
    }
    return add_after_lookup(col, row, point);
  }
  // the same for the cell that holds the point; false with an error line when the point's cell
  // lies outside the 32-bit cell range
  bool add(const LASpoint* point);
  // for a grid of plain counters: `points` points at once into cell (col, row), as many adds would
  // count them; false with add's error line when the tile cannot be had
  bool count(I32 col, I32 row, U32 points);

  // the cell's value into *value; true when the cell holds data. Never creates a tile. The selector
  // chooses among several results for the operations that have them.
  bool get(I32 col, I32 row, I32* value, I32 selector = 0)
  {
    U32 k;
    const LASrasterTile* tile = find_tile(col, row, false, &k);
    if (!tile) return false;
    return (this->*get_function)(tile->buffer, k, value, selector);
  }
  bool get(const LASpoint* point, I32* value, I32 selector = 0);

  // the cell that holds the point (CoordinateCells); false when it lies outside the 32-bit cell range
  bool cell_of(const LASpoint* point, I32* col, I32* row) const;
  // the error line of a point whose cell lies outside the 32-bit cell range of cells of `step`; false
  static bool refuse_cell_of(const LASpoint* point, F64 step);

  // occupied cell range: the lowest and highest column and row passed to add
  I32 get_min_col() const { return min_col; }
  I32 get_min_row() const { return min_row; }
  I32 get_max_col() const { return max_col; }
  I32 get_max_row() const { return max_row; }

  // the first cell (lowest column and row) of every tile, ordered by row, then column
  std::vector<std::pair<I32, I32>> tile_first_cells() const;

  struct CellValue
  {
    I32 col;
    I32 row;
    I32 value;
  };
  // replaces *cells by the cells of the tile that holds (col, row) that hold data, with their values,
  // rows from the lowest up and within a row columns from the lowest up; false when there is no such
  // tile or it cannot be read back
  bool cells_of_tile(I32 col, I32 row, std::vector<CellValue>* cells, I32 selector = 0);

  bool failed() const { return pool && pool->failed(); }
  U32 get_tile_count() const { return tile_count; }
  // tiles of this grid that hold a buffer now
  U32 get_buffer_count() const;
  // the temporary files and the swaps of the grid's pool (shared with the other grids of a pool)
  U32 get_temp_file_count() const { return pool ? pool->get_temp_file_count() : 0; }
  U64 get_swap_out_count() const { return pool ? pool->get_swap_out_count() : 0; }
  U64 get_swap_in_count() const { return pool ? pool->get_swap_in_count() : 0; }

private:
  // the operations that set_operation chooses from, in the order they are tried
  static const LASrasterOperation OPERATIONS[];
  static const size_t OPERATION_COUNT;
  typedef void (LASrasterGrid::*AddFunction)(U8* buffer, U32 k, const LASpoint* point);
  typedef bool (LASrasterGrid::*GetFunction)(const U8* buffer, U32 k, I32* value, I32 selector) const;

  RasterTilePool* pool = nullptr;            // where the tile buffers come from
  std::unique_ptr<RasterTilePool> own_pool;  // the grid's own pool, unless it shares one
  AddFunction add_function;
  GetFunction get_function;
  U32 counter_bits = 0;  // the width of a plain counter operation, which add applies itself; else 0
  I32 current_value = 0;
  I32 min_col = 0, min_row = 0, max_col = 0, max_row = 0;
  F64 step_x = 1.0;
  F64 step_y = 1.0;
  // the cells of the points of the last quantizer asked for, made with the first such point
  mutable std::unique_ptr<VoxelCells> point_cells;
  U32 plane_bits[4] = {0, 0, 0, 0};  // plane widths, ended by 0
  U32 plane_offset[3] = {0, 0, 0};   // each plane's byte offset in a tile buffer, fixed with the first tile
  U32 tile_bytes = 0;
  U32 quotient_class = 0;

  // tiles are addressed relative to the tile of the first cell ever added, which is kept in the grid
  // itself: most grids of a sparse cloud never get a second one
  U32 origin_tile_col = 0, origin_tile_row = 0;
  // the tile of the last lookup: relative tile column and row, the tile found or made there (null
  // when there is none), its first cell, and its columns and rows (100, fewer for the short tiles at
  // the end of the unsigned range, none before the first lookup)
  I32 last_tile_col = 0, last_tile_row = 0;
  LASrasterTile* last_tile = nullptr;
  U32 last_first_col = 0, last_first_row = 0;
  U32 last_cols = 0, last_rows = 0;
  bool have_last = false;  // a lookup was made at all
  U32 tile_count = 0;
  LASrasterTile origin_tile;
  typedef std::unordered_map<U64, LASrasterTile> TileMap;
  std::unique_ptr<TileMap> more_tiles;  // every other tile, once there is one

  // finds the tile of (col, row), making it in create mode; on success the tile holds its buffer and
  // *in_tile is the cell's number k = row * 100 + col inside it
  LASrasterTile* get_tile(I32 col, I32 row, bool create, U32* in_tile);
  // the same, answered without a lookup when the cell lies in the tile of the last lookup and that
  // tile holds its buffer, or, in query mode, when the last lookup found no tile there
  LASrasterTile* find_tile(I32 col, I32 row, bool create, U32* in_tile)
  {
    const U32 dcol = static_cast<U32>(col) - last_first_col;
    const U32 drow = static_cast<U32>(row) - last_first_row;
    if (dcol < last_cols && drow < last_rows)
    {
      if (last_tile && last_tile->buffer)
      {
        pool->touch(last_tile);
        *in_tile = drow * TILE_EDGE + dcol;
        return last_tile;
      }
      if (!last_tile && !create) return nullptr;
    }
    return get_tile(col, row, create, in_tile);
  }
  // remembers the tile of a lookup, with its first cell
  void set_last_place(U32 tile_col, U32 tile_row)
  {
    last_tile = nullptr;
    last_first_col = tile_col * TILE_EDGE;
    last_first_row = tile_row * TILE_EDGE;
    // the last tile of the unsigned range ends at 4294967295
    const U32 cols_after = 0xFFFFFFFFu - last_first_col;
    const U32 rows_after = 0xFFFFFFFFu - last_first_row;
    last_cols = cols_after < TILE_EDGE - 1 ? cols_after + 1 : TILE_EDGE;
    last_rows = rows_after < TILE_EDGE - 1 ? rows_after + 1 : TILE_EDGE;
  }
  // the tile of cell (col, row) about to change, made when missing, with the occupied range taken
  // to the cell and *k the cell's number in the tile; null with add's error line when the tile
  // cannot be had
  LASrasterTile* tile_to_change(I32 col, I32 row, U32* k);
  // add for every other case: finds (or makes) the tile and applies the operation
  bool add_after_lookup(I32 col, I32 row, const LASpoint* point);
  void extend_range(I32 col, I32 row)
  {
    if (col < min_col)
      min_col = col;
    else if (col > max_col)
      max_col = col;
    if (row < min_row)
      min_row = row;
    else if (row > max_row)
      max_row = row;
  }

  // `points` more points in cell k of a counter plane of the given width; a full counter stays full
  static void count_up(U8* plane, U32 k, U32 bits, U32 points = 1)
  {
    // the 4-bit counter of the default threshold first
    if (bits == 4)
    {
      U8* where = plane + k / 2;
      const U32 shift = (k & 1) ? 0 : 4;
      const U32 count = (*where >> shift) & 15;
      if (count < 15)
      {
        const U32 sum = points < 15 - count ? count + points : 15;
        *where = static_cast<U8>((*where & ~(15u << shift)) | (sum << shift));
      }
      return;
    }
    switch (bits)
    {
    case 2: {
      U8* where = plane + k / 4;
      const U32 shift = 6 - 2 * (k & 3);
      const U32 count = (*where >> shift) & 3;
      const U32 sum = points < 3 - count ? count + points : 3;
      *where = static_cast<U8>((*where & ~(3u << shift)) | (sum << shift));
      break;
    }
    case 8: count_up_wide<U8>(plane + k, points); break;
    case 16: count_up_wide<U16>(plane + 2 * k, points); break;
    default: count_up_wide<U32>(plane + 4 * k, points); break;
    }
  }
  template <typename T>
  static void count_up_wide(U8* where, U32 points)
  {
    T count;
    std::memcpy(&count, where, sizeof(T));
    const T full = static_cast<T>(~static_cast<T>(0));
    count = points < static_cast<U32>(full - count) ? static_cast<T>(count + points) : full;
    std::memcpy(where, &count, sizeof(T));
  }
  void make_first_tile(U32 tile_col, U32 tile_row);
  // the grid's own pool, made when first wanted
  RasterTilePool* own();

  static U64 tile_key(I32 relative_col, I32 relative_row);

  // the cell operations: what add keeps and what get answers (raster_cell_operations.cpp)
  void add_counter8(U8* b, U32 k, const LASpoint* p);
  void add_counter16(U8* b, U32 k, const LASpoint* p);
  void add_counter32(U8* b, U32 k, const LASpoint* p);
  void add_counter2(U8* b, U32 k, const LASpoint* p);
  void add_counter4(U8* b, U32 k, const LASpoint* p);
  void add_counter_quotient8(U8* b, U32 k, const LASpoint* p);
  void add_counter_quotient16(U8* b, U32 k, const LASpoint* p);
  void add_elevation_lowest(U8* b, U32 k, const LASpoint* p);
  void add_elevation_highest(U8* b, U32 k, const LASpoint* p);
  void add_elevation_average(U8* b, U32 k, const LASpoint* p);
  void add_elevation_stddev(U8* b, U32 k, const LASpoint* p);
  void add_elevation_range(U8* b, U32 k, const LASpoint* p);
  void add_elevation_index(U8* b, U32 k, const LASpoint* p);
  void add_intensity_lowest(U8* b, U32 k, const LASpoint* p);
  void add_intensity_highest(U8* b, U32 k, const LASpoint* p);
  void add_intensity_average(U8* b, U32 k, const LASpoint* p);
  void add_intensity_stddev(U8* b, U32 k, const LASpoint* p);
  void add_intensity_range(U8* b, U32 k, const LASpoint* p);
  void add_xyz_random(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_lowest(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_highest(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_lowest_abs(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_highest_abs(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_average_abs(U8* b, U32 k, const LASpoint* p);
  void add_scan_angle_range(U8* b, U32 k, const LASpoint* p);
  void add_user_data_lowest(U8* b, U32 k, const LASpoint* p);
  void add_user_data_highest(U8* b, U32 k, const LASpoint* p);
  void add_user_data_range(U8* b, U32 k, const LASpoint* p);
  void add_point_source_lowest(U8* b, U32 k, const LASpoint* p);
  void add_point_source_highest(U8* b, U32 k, const LASpoint* p);
  void add_point_source_range(U8* b, U32 k, const LASpoint* p);
  void add_number_returns_lowest(U8* b, U32 k, const LASpoint* p);
  void add_number_returns_highest(U8* b, U32 k, const LASpoint* p);
  void add_number_returns_average(U8* b, U32 k, const LASpoint* p);
  void add_number_returns_stddev(U8* b, U32 k, const LASpoint* p);
  void add_return_type_lowest(U8* b, U32 k, const LASpoint* p);
  void add_return_type_highest(U8* b, U32 k, const LASpoint* p);
  void add_rgb(U8* b, U32 k, const LASpoint* p);
  void add_occupancy(U8* b, U32 k, const LASpoint* p);
  void add_classification_variety(U8* b, U32 k, const LASpoint* p);
  void add_classification_quotient8(U8* b, U32 k, const LASpoint* p);
  void add_classification_quotient16(U8* b, U32 k, const LASpoint* p);
  void add_value(U8* b, U32 k, const LASpoint* p);

  bool get_counter8(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter16(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter32(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter2(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter4(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter_quotient8(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_counter_quotient16(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_i32_occupied(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_mean(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_stddev(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_i32_range(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_elevation_index(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_u16_occupied(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_u16_range(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_xyz(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_i8_occupied(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_u8_occupied(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_i8_range(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_u8_range(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_nibble_occupied(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_return_type(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_rgb(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_occupancy(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_classification_variety(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_classification_quotient8(const U8* b, U32 k, I32* value, I32 selector) const;
  bool get_classification_quotient16(const U8* b, U32 k, I32* value, I32 selector) const;

  // true for the operations whose cell holds data exactly when its bits of the one plane are not all
  // zero, and whose cells fit a 32-bit word a whole number of times
  bool values_where_bits_set() const;
  // the occupancy bit of cell k in the given plane
  bool occupied(const U8* b, U32 plane, U32 k) const;
  void set_occupied(U8* b, U32 plane, U32 k);
};

#endif
