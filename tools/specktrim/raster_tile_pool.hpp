#ifndef TOOLS_SPECKTRIM_RASTER_TILE_POOL_HPP
#define TOOLS_SPECKTRIM_RASTER_TILE_POOL_HPP

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "pointlib/types.hpp"

// One tile of a raster grid: 100 x 100 cells whose planes live in one buffer, or on disk while the
// tile is swapped out. Tiles that hold a buffer are linked into their pool's LRU list.
struct LASrasterTile
{
  static const U32 DISK_COPY_CURRENT = 0x80000000u;  // the buffer equals the tile's disk copy
  static const U32 HAS_SLOT = 0x40000000u;           // the tile owns a place in the temporary files

  U8* buffer = nullptr;               // the tile's cell planes, or null while swapped out
  LASrasterTile* next = nullptr;      // towards the tail (less recently used)
  LASrasterTile* previous = nullptr;  // towards the head
  U64 place = 0;                      // file number (high 32 bits) and byte offset of the disk copy
  U32 flags = 0;
  U32 bytes = 0;     // length of the cell planes
  U32 capacity = 0;  // length of the buffer, which may be longer
  U16 writes = 0;    // swap-outs
  U16 reads = 0;     // swap-ins
};

// The memory of the tile buffers of any number of raster grids, under one budget. Every tile that
// holds a buffer sits in one LRU list across all grids; when a buffer is wanted and the budget is
// spent, the least recently used tile of whichever grid is written to the pool's temporary files and
// loses its buffer. Grids of different cell sizes may share a pool.
//
// All buffers of a pool have one length, that of the longest tile of its grids, so a buffer that a
// tile loses serves any other: tiles that come and go never split the memory into pieces that new
// tiles cannot use. Buffers of grids that went are kept for the next tiles and count to the budget.
//
// Owners of many small grids charge the pool with what each grid costs beside its tiles; the
// buffers then get the budget less these charges and a quarter more for the heap's own overhead,
// but never less than the minimum working set.
//
// A failure to create, write or read a temporary file, or to allocate a buffer, prints one error
// line and leaves the pool failed: `failed` answers true from then on, and no grid of the pool may
// be trusted.
class RasterTilePool
{
public:
  explicit RasterTilePool(U64 budget_bytes);
  ~RasterTilePool();
  RasterTilePool(const RasterTilePool&) = delete;
  RasterTilePool& operator=(const RasterTilePool&) = delete;

  void set_budget(U64 bytes) { budget = bytes; }
  U64 get_budget() const { return budget; }
  // the buffers may always take this many bytes, whatever the budget and the charges say
  void set_minimum(U64 bytes) { minimum = bytes; }
  // the start of every temporary file name (may include a folder; an existing folder gets its files
  // inside); null for the system's temporary folder
  void set_temp_file_prefix(const char* prefix);

  // makes the buffers long enough for tiles of `bytes`
  void fit_buffers(U32 bytes);

  // bookkeeping bytes of the owners: added with charge, given back with a negative amount
  void charge(I64 bytes) { charged += bytes; }
  U64 get_charged() const { return static_cast<U64>(charged); }

  // gives the tile (which has none) a zeroed buffer of `bytes` and makes it the most recently used;
  // false after an error line
  bool give_new_buffer(LASrasterTile* tile, U32 bytes);
  // gives the swapped-out tile its buffer back, read from its disk copy, and makes it the most
  // recently used; false after an error line
  bool swap_in(LASrasterTile* tile);
  // makes a tile that holds a buffer the most recently used
  void touch(LASrasterTile* tile)
  {
    if (tile != head) move_to_head(tile);
  }
  // the tile's grid is going: its buffer is freed and its place in the temporary files is free again
  void release(LASrasterTile* tile);

  bool failed() const { return has_failed; }
  // buffers that tiles hold now
  U32 get_buffer_count() const { return buffer_count; }
  // bytes of all buffers: those tiles hold and those kept for the next tiles
  U64 get_buffer_bytes() const { return buffer_bytes; }
  // the most bytes the buffers ever took at once
  U64 get_peak_buffer_bytes() const { return peak_buffer_bytes; }
  U32 get_temp_file_count() const { return static_cast<U32>(temp_files.size()); }
  // how many times tiles were written to and read from the temporary files
  U64 get_swap_out_count() const { return swap_outs; }
  U64 get_swap_in_count() const { return swap_ins; }

private:
  struct TempFile
  {
    FILE* file = nullptr;
    std::string name;
  };

  U64 budget;
  U64 minimum = 0;
  I64 charged = 0;
  LASrasterTile* head = nullptr;
  LASrasterTile* tail = nullptr;
  U32 buffer_length = 0;
  std::vector<U8*> spares;  // buffers of buffer_length that no tile holds
  U32 buffer_count = 0;
  U64 buffer_bytes = 0;
  U64 peak_buffer_bytes = 0;
  U64 freed_since_trim = 0;

  std::vector<TempFile> temp_files;
  U32 next_file = 0;
  U32 next_offset = 0;
  std::unordered_map<U32, std::vector<U64>> free_places;  // places given back, by tile length
  std::string temp_prefix;
  bool has_prefix = false;

  bool has_failed = false;
  U64 swap_outs = 0;
  U64 swap_ins = 0;

  // a buffer for a tile of `bytes` coming in: a spare one, or one that the least recently used tiles
  // give up, or a new one while the budget allows; *capacity is its length
  U8* take_buffer(U32 bytes, U32* capacity);
  // the buffer no tile holds any more is kept, unless it is of another length
  void give_back(U8* buffer, U32 capacity);
  // frees a buffer and takes its bytes off the count; now and then the heap's free pages go back to
  // the system
  void free_buffer(U8* buffer, U32 capacity);
  bool write_tile(LASrasterTile* tile);
  bool read_tile(LASrasterTile* tile);
  bool position_file(U64 place, FILE** file);
  bool open_temp_file();
  U64 limit() const;
  void unlink(LASrasterTile* tile);
  void link_as_head(LASrasterTile* tile);
  void move_to_head(LASrasterTile* tile);
  void fail();
};

#endif
