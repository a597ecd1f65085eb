#ifndef TOOLS_SPECKTRIM_OCCUPIED_VOXELS_HPP
#define TOOLS_SPECKTRIM_OCCUPIED_VOXELS_HPP

#include <utility>
#include <vector>

#include "pointlib/types.hpp"

// The memory of the voxel tables of one input: the bytes they may take together, what they take now
// and the most they took at once. Buffers that tables give back are kept (and count as taken) for
// the next table of the same size: the marks grow through the sizes the counts went through, and
// memory the process already holds is filled many times faster than fresh pages, which the system
// must find and clear first. Spare buffers go back to the system before a new one would pass the
// limit.
class VoxelMemory
{
public:
  explicit VoxelMemory(U64 limit) : limit(limit) {}
  ~VoxelMemory();
  VoxelMemory(const VoxelMemory&) = delete;
  VoxelMemory& operator=(const VoxelMemory&) = delete;

  // a zeroed buffer of `bytes`; null when the limit (or the system) has no room for it
  void* take(U64 bytes);
  // a buffer from take that is no longer used, with its length
  void give_back(void* buffer, U64 bytes);

  U64 get_limit() const { return limit; }
  U64 get_used() const { return used; }
  U64 get_peak() const { return peak; }

private:
  U64 limit;
  U64 used = 0;
  U64 peak = 0;
  std::vector<std::pair<void*, U64>> spares;

  // a new buffer from the system, in pages of 2 MiB where it is large enough and the system offers them
  static void* allocate(U64 bytes);
};

// The occupied voxels of one input with a count each: a hash table with open addressing, keyed by
// (column, row, slice), that holds only the voxels points fell into. An empty voxel costs nothing, so
// time and memory follow the points however far apart they lie or however fine the voxels are.
//
// Counts stop at `most`: the search needs to tell a count up to its threshold from any larger one,
// and no more. The table keeps itself at most half full and doubles when it would pass that; where
// doubling (the old and the new places side by side while the voxels move over) would pass the
// memory limit, it fills up to three quarters, and a voxel beyond that is refused: `add` answers false
// and `over_limit` true. A table is used by one thread at a time.
class OccupiedVoxels
{
public:
  // one place of the table; a count of 0 marks an empty place
  struct Voxel
  {
    I32 col;
    I32 row;
    I32 slice;
    U32 count;
  };

  // `mixer`, an odd number, sets the table's own hash (see hash)
  OccupiedVoxels(U32 most, VoxelMemory* memory, U64 mixer);
  ~OccupiedVoxels();
  OccupiedVoxels(const OccupiedVoxels&) = delete;
  OccupiedVoxels& operator=(const OccupiedVoxels&) = delete;

  // `points` (at least 1) more points in voxel (col, row, slice); false when the voxel is new and the
  // memory limit leaves no place for it
  bool add(I32 col, I32 row, I32 slice, U32 points)
  {
    Voxel* place = place_of(col, row, slice);
    if (place->count == 0)
    {
      if (filled >= grow_at)
      {
        if (!grow()) return false;
        place = place_of(col, row, slice);
      }
      *place = {col, row, slice, points < most ? points : most};
      filled++;
      return true;
    }
    place->count = points < most - place->count ? place->count + points : most;
    return true;
  }
  // the count of voxel (col, row, slice); 0 when no point fell into it
  U32 count(I32 col, I32 row, I32 slice) const { return place_of(col, row, slice)->count; }

  // the occupied voxels, in the order of the table
  template <typename Visit>
  void for_each(Visit visit) const
  {
    const Voxel* end = places + capacity;
    for (const Voxel* place = places; place < end; place++)
    {
      if (place->count) visit(*place);
    }
  }

  // Moves the voxels to the front of the table, sorted by slice, then row, then column, and answers
  // the first of them (size() of them). The table must be cleared before it is used again.
  const Voxel* sort_in_place();

  U64 size() const { return filled; }
  bool empty() const { return filled == 0; }
  // a voxel was refused because the memory limit left no place for it
  bool over_limit() const { return refused; }
  // empties the table and gives its memory back
  void clear();

  // the places of a table once its first voxel comes
  static const U64 LEAST_CAPACITY = 1024;

private:
  U32 most;
  VoxelMemory* memory;
  U64 mixer;
  Voxel none = {0, 0, 0, 0};  // the one empty place of a table without voxels
  Voxel* places = &none;
  U64 capacity = 0;
  U64 mask = 0;
  U32 shift = 63;  // 64 less the bits of the capacity (with the mask, an empty table finds its one place)
  U64 filled = 0;
  U64 grow_at = 0;  // voxels from which a new one makes the table grow first
  bool refused = false;

  // the place of the voxel, or the empty place where it would go: the places after its hashed one,
  // in turn
  Voxel* place_of(I32 col, I32 row, I32 slice) const
  {
    U64 i = (hash(col, row, slice) >> shift) & mask;
    for (;;)
    {
      Voxel* place = &places[i];
      if (place->count == 0 || (place->col == col && place->row == row && place->slice == slice)) return place;
      i = (i + 1) & mask;
    }
  }
  // The hash's top bits pick the place, so neighbouring voxels land far apart. Each table mixes with
  // a multiplier of its own: voxels taken from one table in its order and put into another come in
  // the order of the first table's hash, which in the second one's would crowd them into a few runs.
  U64 hash(I32 col, I32 row, I32 slice) const
  {
    const U64 h = static_cast<U64>(static_cast<U32>(col)) * 0x9E3779B97F4A7C15ull +
                  static_cast<U64>(static_cast<U32>(row)) * 0xC2B2AE3D27D4EB4Full +
                  static_cast<U64>(static_cast<U32>(slice)) * 0x165667B19E3779F9ull;
    return (h ^ (h >> 29)) * mixer;
  }
  // gives the table the given capacity, with the voxels it holds; false when the limit forbids it
  bool resize(U64 new_capacity);
  // the table doubles, or, where the limit forbids that, fills further; false when it is full
  bool grow();
};

#endif
