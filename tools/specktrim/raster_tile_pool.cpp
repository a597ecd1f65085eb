#include "tools/specktrim/raster_tile_pool.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "pointlib/error_line.hpp"

namespace {

// what a place given back costs while it waits in its list, with room for the list to grow
const I64 FREE_PLACE_BYTES = 2 * sizeof(U64);

// after this many bytes of buffers were freed the free pages of the heap go back to the system:
// the small objects that take the room of freed buffers fill it only in part, and the rest would
// stay with the process
const U64 TRIM_BYTES = 16777216;

// largest byte position a temporary file is filled to: places in one file stay below 2 GB
const U32 TEMP_FILE_BYTES = 2147483647u;

U32 file_of(U64 place) { return static_cast<U32>(place >> 32); }
U32 offset_of(U64 place) { return static_cast<U32>(place & 0xFFFFFFFFu); }

}  // namespace

RasterTilePool::RasterTilePool(U64 budget_bytes) : budget(budget_bytes) {}

RasterTilePool::~RasterTilePool()
{
  // grids give their tiles back before the pool goes; whatever is still linked is freed here
  for (LASrasterTile* tile = head; tile; tile = tile->next)
  {
    delete[] tile->buffer;
    tile->buffer = nullptr;
  }
  for (U8* buffer : spares) delete[] buffer;
  for (TempFile& temp : temp_files)
  {
    if (temp.file) fclose(temp.file);
  }
}

void RasterTilePool::set_temp_file_prefix(const char* prefix)
{
  has_prefix = (prefix != nullptr);
  temp_prefix = prefix ? prefix : "";
}

void RasterTilePool::fail() { has_failed = true; }

void RasterTilePool::unlink(LASrasterTile* tile)
{
  if (tile->previous)
    tile->previous->next = tile->next;
  else
    head = tile->next;
  if (tile->next)
    tile->next->previous = tile->previous;
  else
    tail = tile->previous;
  tile->next = tile->previous = nullptr;
}

void RasterTilePool::link_as_head(LASrasterTile* tile)
{
  tile->previous = nullptr;
  tile->next = head;
  if (head) head->previous = tile;
  head = tile;
  if (!tail) tail = tile;
}

void RasterTilePool::move_to_head(LASrasterTile* tile)
{
  unlink(tile);
  link_as_head(tile);
}

void RasterTilePool::fit_buffers(U32 bytes)
{
  if (bytes <= buffer_length) return;
  for (U8* buffer : spares) delete[] buffer;
  buffer_bytes -= spares.size() * static_cast<U64>(buffer_length);
  spares.clear();
  buffer_length = bytes;
}

U64 RasterTilePool::limit() const
{
  // the heap holds as much again as many small objects take: pieces freed between them that
  // it does not give back, and tables that grow by doubling
  const U64 owners = charged > 0 ? 2 * static_cast<U64>(charged) : 0;
  const U64 rest = budget > owners ? budget - owners : 0;
  return rest > minimum ? rest : minimum;
}

void RasterTilePool::give_back(U8* buffer, U32 capacity)
{
  if (capacity == buffer_length)
  {
    spares.push_back(buffer);
    return;
  }
  free_buffer(buffer, capacity);
}

void RasterTilePool::free_buffer(U8* buffer, U32 capacity)
{
  delete[] buffer;
  buffer_bytes -= capacity;
  freed_since_trim += capacity;
  if (freed_since_trim >= TRIM_BYTES)
  {
    malloc_trim(0);
    freed_since_trim = 0;
  }
}

U8* RasterTilePool::take_buffer(U32 bytes, U32* capacity)
{
  fit_buffers(bytes);
  const U64 allowed = limit();
  for (;;)
  {
    if (!spares.empty() && buffer_bytes <= allowed)
    {
      U8* buffer = spares.back();
      spares.pop_back();
      buffer_count++;
      *capacity = buffer_length;
      return buffer;
    }
    if (spares.empty() && (buffer_bytes + buffer_length <= allowed || !tail)) break;
    // over the budget: spare buffers go first, then the least recently used tile gives up its own
    if (!spares.empty())
    {
      free_buffer(spares.back(), buffer_length);
      spares.pop_back();
      continue;
    }
    LASrasterTile* victim = tail;
    if (!write_tile(victim)) return nullptr;
    unlink(victim);
    buffer_count--;
    give_back(victim->buffer, victim->capacity);
    victim->buffer = nullptr;
  }
  U8* buffer = new (std::nothrow) U8[buffer_length];
  if (!buffer)
  {
    print_error("ERROR: cannot alloc data[%u] with size %u\n", buffer_count, buffer_length);
    fail();
    return nullptr;
  }
  buffer_count++;
  buffer_bytes += buffer_length;
  if (buffer_bytes > peak_buffer_bytes) peak_buffer_bytes = buffer_bytes;
  *capacity = buffer_length;
  return buffer;
}

bool RasterTilePool::give_new_buffer(LASrasterTile* tile, U32 bytes)
{
  U8* buffer = take_buffer(bytes, &tile->capacity);
  if (!buffer) return false;
  std::memset(buffer, 0, bytes);
  tile->buffer = buffer;
  tile->bytes = bytes;
  link_as_head(tile);
  return true;
}

bool RasterTilePool::swap_in(LASrasterTile* tile)
{
  U8* buffer = take_buffer(tile->bytes, &tile->capacity);
  if (!buffer) return false;
  tile->buffer = buffer;
  if (!read_tile(tile))
  {
    // the tile stays swapped out; its buffer is kept for others
    tile->buffer = nullptr;
    buffer_count--;
    give_back(buffer, tile->capacity);
    return false;
  }
  link_as_head(tile);
  return true;
}

void RasterTilePool::release(LASrasterTile* tile)
{
  if (tile->buffer)
  {
    unlink(tile);
    buffer_count--;
    give_back(tile->buffer, tile->capacity);
    tile->buffer = nullptr;
  }
  if (tile->flags & LASrasterTile::HAS_SLOT)
  {
    free_places[tile->bytes].push_back(tile->place);
    charged += FREE_PLACE_BYTES;
    tile->flags &= ~LASrasterTile::HAS_SLOT;
  }
}

bool RasterTilePool::position_file(U64 place, FILE** file)
{
  const U32 file_number = file_of(place);
  while (file_number >= temp_files.size())
  {
    if (!open_temp_file()) return false;
  }
  *file = temp_files[file_number].file;
  if (fseeko(*file, static_cast<off_t>(offset_of(place)), SEEK_SET) != 0)
  {
    print_error("ERROR: cannot seek in temporary file '%s'\n", temp_files[file_number].name.c_str());
    fail();
    return false;
  }
  return true;
}

bool RasterTilePool::write_tile(LASrasterTile* tile)
{
  if (tile->flags & LASrasterTile::DISK_COPY_CURRENT) return true;
  if (!(tile->flags & LASrasterTile::HAS_SLOT))
  {
    std::vector<U64>& given_back = free_places[tile->bytes];
    if (!given_back.empty())
    {
      tile->place = given_back.back();
      given_back.pop_back();
      charged -= FREE_PLACE_BYTES;
    }
    else
    {
      if (next_offset > TEMP_FILE_BYTES - tile->bytes)
      {
        if (next_file == 0xFFFFFFFFu)
        {
          print_error("ERROR: no free slot left in the temporary files\n");
          fail();
          return false;
        }
        next_file++;
        next_offset = 0;
      }
      tile->place = (static_cast<U64>(next_file) << 32) | next_offset;
      next_offset += tile->bytes;
    }
    tile->flags |= LASrasterTile::HAS_SLOT;
  }
  FILE* file;
  if (!position_file(tile->place, &file)) return false;
  if (fwrite(tile->buffer, 1, tile->bytes, file) != tile->bytes)
  {
    print_error("ERROR: cannot write tile to temporary file '%s'\n", temp_files[file_of(tile->place)].name.c_str());
    fail();
    return false;
  }
  tile->writes++;
  swap_outs++;
  // the disk copy is current from now on; it is marked so when the tile is read back
  return true;
}

bool RasterTilePool::read_tile(LASrasterTile* tile)
{
  FILE* file;
  if (!(tile->flags & LASrasterTile::HAS_SLOT) || !position_file(tile->place, &file)) return false;
  if (fread(tile->buffer, 1, tile->bytes, file) != tile->bytes)
  {
    print_error("ERROR: cannot read tile from temporary file '%s'\n", temp_files[file_of(tile->place)].name.c_str());
    fail();
    return false;
  }
  tile->flags |= LASrasterTile::DISK_COPY_CURRENT;
  tile->reads++;
  swap_ins++;
  return true;
}

bool RasterTilePool::open_temp_file()
{
  // the prefix names a folder when it is one; else it is the start of the file names
  std::string name;
  if (has_prefix)
  {
    name = temp_prefix;
    struct stat info;
    if (!name.empty() && name.back() != '/' && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) name += '/';
    if (name.empty() || name.back() == '/') name += "taemp";
  }
  else
  {
    const char* folder = getenv("TMPDIR");
    name = (folder && folder[0]) ? folder : "/tmp";
    if (name.back() != '/') name += '/';
    name += "taemp";
  }
  // unique for each process and pool: the process id, the file number and a part that mkstemps
  // chooses while creating the file exclusively
  name += std::to_string(getpid()) + "_" + std::to_string(temp_files.size()) + "_XXXXXX.tmp";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0)
  {
    print_error("ERROR: cannot create temporary file '%s'\n", name.c_str());
    fail();
    return false;
  }
  FILE* file = fdopen(descriptor, "w+b");
  if (!file)
  {
    close(descriptor);
    ::unlink(path.data());
    print_error("ERROR: cannot create temporary file '%s'\n", path.data());
    fail();
    return false;
  }
  // the name goes at once: the file lives while it is open and vanishes with the process, however
  // the process ends
  ::unlink(path.data());
  TempFile temp;
  temp.file = file;
  temp.name = path.data();
  temp_files.push_back(temp);
  return true;
}
