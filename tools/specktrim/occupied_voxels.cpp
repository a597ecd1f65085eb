#include "tools/specktrim/occupied_voxels.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(OccupiedVoxels::Voxel) == 16, "a voxel takes four 32-bit words");

VoxelMemory::~VoxelMemory()
{
  for (const std::pair<void*, U64>& spare : spares) std::free(spare.first);
}

// The first write into a fresh page stops the writer while the system finds and clears the page,
// which on a virtual machine takes longer than the write: in pages of 2 MiB (where the system offers
// them) a table of millions of voxels waits a fraction of what it waits in pages of 4 KiB. Without
// them the advice changes nothing.
void* VoxelMemory::allocate(U64 bytes)
{
  const U64 LARGE_PAGE = U64(1) << 21;
  if (bytes < LARGE_PAGE) return std::malloc(bytes);
  // the tables' buffers are powers of two: whole large pages
  void* buffer = std::aligned_alloc(LARGE_PAGE, bytes);
  if (buffer) madvise(buffer, bytes, MADV_HUGEPAGE);
  return buffer;
}

void* VoxelMemory::take(U64 bytes)
{
  void* buffer = nullptr;
  for (size_t i = 0; i < spares.size() && !buffer; i++)
  {
    if (spares[i].second != bytes) continue;
    buffer = spares[i].first;
    spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!buffer)
  {
    // the spare buffers go first where a new one would pass the limit
    while (used + bytes > limit && !spares.empty())
    {
      std::free(spares.back().first);
      used -= spares.back().second;
      spares.pop_back();
    }
    if (used + bytes > limit) return nullptr;
    buffer = allocate(bytes);
    if (!buffer) return nullptr;
    used += bytes;
    if (used > peak) peak = used;
  }
  std::memset(buffer, 0, bytes);
  return buffer;
}

void VoxelMemory::give_back(void* buffer, U64 bytes)
{
  if (buffer) spares.emplace_back(buffer, bytes);
}

OccupiedVoxels::OccupiedVoxels(U32 most, VoxelMemory* memory, U64 mixer)
    : most(most > 0 ? most : 1), memory(memory), mixer(mixer | 1)
{}

OccupiedVoxels::~OccupiedVoxels() { clear(); }

void OccupiedVoxels::clear()
{
  if (capacity) memory->give_back(places, capacity * sizeof(Voxel));
  places = &none;
  capacity = 0;
  mask = 0;
  shift = 63;
  filled = 0;
  grow_at = 0;
}

bool OccupiedVoxels::resize(U64 new_capacity)
{
  // the old places stay until their voxels have moved over
  Voxel* fresh = static_cast<Voxel*>(memory->take(new_capacity * sizeof(Voxel)));
  if (!fresh) return false;
  Voxel* old = capacity ? places : nullptr;
  const U64 old_capacity = capacity;
  places = fresh;
  capacity = new_capacity;
  mask = new_capacity - 1;
  shift = 64;
  for (U64 c = new_capacity; c > 1; c >>= 1) shift--;
  grow_at = new_capacity / 2;
  for (U64 i = 0; i < old_capacity; i++)
  {
    if (old[i].count) *place_of(old[i].col, old[i].row, old[i].slice) = old[i];
  }
  memory->give_back(old, old_capacity * sizeof(Voxel));
  return true;
}

bool OccupiedVoxels::grow()
{
  if (resize(capacity ? capacity * 2 : LEAST_CAPACITY)) return true;
  // no room to double: the places fill up to three quarters
  if (capacity && grow_at < capacity / 4 * 3)
  {
    grow_at = capacity / 4 * 3;
    return true;
  }
  refused = true;
  return false;
}

const OccupiedVoxels::Voxel* OccupiedVoxels::sort_in_place()
{
  U64 front = 0;
  for (U64 i = 0; i < capacity; i++)
  {
    if (places[i].count) places[front++] = places[i];
  }
  std::sort(places, places + front, [](const Voxel& a, const Voxel& b) {
    if (a.slice != b.slice) return a.slice < b.slice;
    if (a.row != b.row) return a.row < b.row;
    return a.col < b.col;
  });
  return places;
}
