#include "tools/specktrim/LASrasterGrid.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pointlib/LASpoint.hpp"

namespace {

// largest byte position a temporary file is filled to: slots of one file stay below 2 GB
const U32 TEMP_FILE_BYTES = 2147483647u;

// a tile coordinate pair packed into one map key
U64 pack(U32 high, U32 low) { return (static_cast<U64>(high) << 32) | low; }

// floor(coordinate / step) as a cell index; false when it does not fit 32 bits
bool cell_index(F64 coordinate, F64 step, I32* index)
{
  const F64 cell = std::floor(coordinate / step);
  if (!(cell >= -2147483648.0 && cell <= 2147483647.0)) return false;
  *index = static_cast<I32>(cell);
  return true;
}

}  // namespace

LASrasterGrid::LASrasterGrid()
    : add_function(&LASrasterGrid::add_elevation_lowest), get_function(&LASrasterGrid::get_i32_occupied)
{
  plane_bits[0] = 32;
  plane_bits[1] = 1;
}

LASrasterGrid::~LASrasterGrid()
{
  for (U32 i = 0; i < temp_files.size(); i++) remove_temp_file(i);
}

bool LASrasterGrid::set_step(F32 step)
{
  if (!(step > 0.0f)) return false;
  step_x = step;
  step_y = step;
  return true;
}

void LASrasterGrid::set_memory_budget(U32 bytes) { memory_budget = bytes; }

void LASrasterGrid::set_temp_file_prefix(const char* prefix)
{
  has_prefix = (prefix != nullptr);
  temp_prefix = prefix ? prefix : "";
}

U64 LASrasterGrid::tile_key(I32 relative_col, I32 relative_row)
{
  return pack(static_cast<U32>(relative_col), static_cast<U32>(relative_row));
}

bool LASrasterGrid::cell_of(const LASpoint* point, I32* col, I32* row) const
{
  const F64 x = point->quantizer->get_x(point->X);
  const F64 y = point->quantizer->get_y(point->Y);
  return cell_index(x, step_x, col) && cell_index(y, step_y, row);
}

bool LASrasterGrid::add(const LASpoint* point)
{
  I32 col, row;
  if (!cell_of(point, &col, &row))
  {
    fprintf(stderr, "ERROR: cell of point (%.10g %.10g) lies outside the grid's range for step %g\n",
            point->quantizer->get_x(point->X), point->quantizer->get_y(point->Y), step_x);
    return false;
  }
  return add(col, row, point);
}

bool LASrasterGrid::add(I32 col, I32 row, const LASpoint* point)
{
  U32 k;
  if (!get_tile(col, row, true, &k))
  {
    fprintf(stderr, "ERROR: cannot get tile (%d/%d)\n", col, row);
    return false;
  }
  if (col < min_col) min_col = col;
  else if (col > max_col) max_col = col;
  if (row < min_row) min_row = row;
  else if (row > max_row) max_row = row;
  (this->*add_function)(head->buffer, k, point);
  head->flags &= ~LASrasterTile::DISK_COPY_CURRENT;
  return true;
}

bool LASrasterGrid::get(I32 col, I32 row, I32* value, I32 selector)
{
  U32 k;
  if (!get_tile(col, row, false, &k)) return false;
  return (this->*get_function)(head->buffer, k, value, selector);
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
  cells.reserve(tiles.size());
  for (const auto& entry : tiles)
  {
    const U32 tile_col = origin_tile_col + static_cast<U32>(entry.first >> 32);
    const U32 tile_row = origin_tile_row + static_cast<U32>(entry.first & 0xFFFFFFFFu);
    cells.emplace_back(static_cast<I32>(tile_col * TILE_EDGE), static_cast<I32>(tile_row * TILE_EDGE));
  }
  std::sort(cells.begin(), cells.end(), [](const std::pair<I32, I32>& a, const std::pair<I32, I32>& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return cells;
}

bool LASrasterGrid::cells_of_tile(I32 col, I32 row, std::vector<CellValue>* cells, I32 selector)
{
  cells->clear();
  U32 k;
  if (!get_tile(col, row, false, &k)) return false;
  // cells are split into tiles as unsigned numbers; the cells past 4294967295 of the last tile never
  // hold data
  const U32 first_col = static_cast<U32>(col) / TILE_EDGE * TILE_EDGE;
  const U32 first_row = static_cast<U32>(row) / TILE_EDGE * TILE_EDGE;
  const U8* buffer = head->buffer;
  for (k = 0; k < TILE_EDGE * TILE_EDGE; k++)
  {
    I32 value;
    if ((this->*get_function)(buffer, k, &value, selector))
    {
      cells->push_back({static_cast<I32>(first_col + k % TILE_EDGE), static_cast<I32>(first_row + k / TILE_EDGE), value});
    }
  }
  return true;
}

void LASrasterGrid::fail() { has_failed = true; }

void LASrasterGrid::unlink_tile(LASrasterTile* tile)
{
  if (tile->previous) tile->previous->next = tile->next;
  else head = tile->next;
  if (tile->next) tile->next->previous = tile->previous;
  else tail = tile->previous;
  tile->next = tile->previous = nullptr;
}

void LASrasterGrid::link_as_head(LASrasterTile* tile)
{
  tile->previous = nullptr;
  tile->next = head;
  if (head) head->previous = tile;
  head = tile;
  if (!tail) tail = tile;
}

void LASrasterGrid::make_first_tile(U32 tile_col, U32 tile_row)
{
  origin_tile_col = tile_col;
  origin_tile_row = tile_row;
  // plane widths become byte offsets; each plane starts on a 32-bit word
  tile_bytes = 0;
  for (U32 i = 0; i < 3 && plane_bits[i]; i++)
  {
    plane_offset[i] = tile_bytes;
    tile_bytes += (plane_bits[i] * TILE_EDGE * TILE_EDGE + 31) / 32 * 4;
  }
  max_tiles = memory_budget / tile_bytes;
  if (max_tiles < 2) max_tiles = 2;
  slots_per_file = TEMP_FILE_BYTES / tile_bytes;
  data.reserve(max_tiles < 64 ? max_tiles : 64);
  next_slot = 0;
}

bool LASrasterGrid::get_tile(I32 col, I32 row, bool create, U32* in_tile)
{
  const U32 ucol = static_cast<U32>(col);
  const U32 urow = static_cast<U32>(row);
  const U32 tile_col = ucol / TILE_EDGE;
  const U32 tile_row = urow / TILE_EDGE;
  *in_tile = (urow % TILE_EDGE) * TILE_EDGE + (ucol % TILE_EDGE);

  if (tiles.empty() && !create) return false;
  const bool first = tiles.empty();
  if (first) make_first_tile(tile_col, tile_row);
  const I32 relative_col = static_cast<I32>(tile_col - origin_tile_col);
  const I32 relative_row = static_cast<I32>(tile_row - origin_tile_row);

  if (have_last && relative_col == last_tile_col && relative_row == last_tile_row)
  {
    if (last_found) return true;
    if (!create) return false;
  }
  have_last = true;
  last_tile_col = relative_col;
  last_tile_row = relative_row;
  last_found = false;

  const U64 key = tile_key(relative_col, relative_row);
  auto found = tiles.find(key);
  if (found != tiles.end())
  {
    LASrasterTile* tile = found->second.get();
    if (tile != head)
    {
      if (tile->buffer)
      {
        unlink_tile(tile);
      }
      else
      {
        U8* buffer = take_tail_buffer();
        if (!buffer) return false;
        tile->buffer = buffer;
        // a failed read leaves the grid failed; the buffer stays in `data` and is freed with the grid
        if (!read_tile(tile))
        {
          tile->buffer = nullptr;
          return false;
        }
      }
      link_as_head(tile);
    }
    last_found = true;
    return true;
  }
  if (!create) return false;

  LASrasterTile* tile = alloc_tile();
  if (!tile) return false;
  tiles.emplace(key, std::unique_ptr<LASrasterTile>(tile));
  link_as_head(tile);
  if (first)
  {
    min_col = max_col = col;
    min_row = max_row = row;
  }
  last_found = true;
  return true;
}

U8* LASrasterGrid::take_tail_buffer()
{
  LASrasterTile* victim = tail;
  if (!victim) return nullptr;
  if (!write_tile(victim)) return nullptr;
  U8* buffer = victim->buffer;
  victim->buffer = nullptr;
  unlink_tile(victim);
  return buffer;
}

LASrasterTile* LASrasterGrid::alloc_tile()
{
  std::unique_ptr<LASrasterTile> tile(new (std::nothrow) LASrasterTile());
  if (!tile)
  {
    fprintf(stderr, "ERROR: cannot alloc LASrasterTile\n");
    fail();
    return nullptr;
  }
  if (data.size() >= max_tiles)
  {
    U8* buffer = take_tail_buffer();
    if (!buffer) return nullptr;
    std::memset(buffer, 0, tile_bytes);
    tile->buffer = buffer;
    return tile.release();
  }
  std::unique_ptr<U8[]> buffer(new (std::nothrow) U8[tile_bytes]);
  if (!buffer)
  {
    fprintf(stderr, "ERROR: cannot alloc data[%u] with size %u\n", static_cast<U32>(data.size()), tile_bytes);
    fail();
    return nullptr;
  }
  std::memset(buffer.get(), 0, tile_bytes);
  tile->buffer = buffer.get();
  data.push_back(std::move(buffer));
  return tile.release();
}

bool LASrasterGrid::position_file(U32 slot, FILE** file)
{
  const U32 file_number = slot / slots_per_file;
  if (file_number >= temp_files.size())
  {
    if (!open_temp_file()) return false;
  }
  *file = temp_files[file_number].file;
  const off_t position = static_cast<off_t>(slot % slots_per_file) * tile_bytes;
  if (fseeko(*file, position, SEEK_SET) != 0)
  {
    fprintf(stderr, "ERROR: cannot seek in temporary file '%s'\n", temp_files[file_number].name.c_str());
    fail();
    return false;
  }
  return true;
}

bool LASrasterGrid::write_tile(LASrasterTile* tile)
{
  if (tile->flags & LASrasterTile::DISK_COPY_CURRENT) return true;
  if (!(tile->flags & LASrasterTile::HAS_SLOT))
  {
    if (next_slot > LASrasterTile::SLOT_MASK)
    {
      fprintf(stderr, "ERROR: no free slot left in the temporary files\n");
      fail();
      return false;
    }
    tile->flags |= LASrasterTile::HAS_SLOT | next_slot;
    next_slot++;
  }
  const U32 slot = tile->flags & LASrasterTile::SLOT_MASK;
  FILE* file;
  if (!position_file(slot, &file)) return false;
  if (fwrite(tile->buffer, 1, tile_bytes, file) != tile_bytes)
  {
    fprintf(stderr, "ERROR: cannot write tile to temporary file '%s'\n", temp_files[slot / slots_per_file].name.c_str());
    fail();
    return false;
  }
  tile->writes++;
  swap_outs++;
  // the disk copy is current from now on; it is marked so when the tile is read back
  return true;
}

bool LASrasterGrid::read_tile(LASrasterTile* tile)
{
  const U32 slot = tile->flags & LASrasterTile::SLOT_MASK;
  FILE* file;
  if (!(tile->flags & LASrasterTile::HAS_SLOT) || !position_file(slot, &file)) return false;
  if (fread(tile->buffer, 1, tile_bytes, file) != tile_bytes)
  {
    fprintf(stderr, "ERROR: cannot read tile from temporary file '%s'\n", temp_files[slot / slots_per_file].name.c_str());
    fail();
    return false;
  }
  tile->flags |= LASrasterTile::DISK_COPY_CURRENT;
  tile->reads++;
  swap_ins++;
  return true;
}

bool LASrasterGrid::open_temp_file()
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
  // unique for each process and grid: the process id, the file number and a part that mkstemps
  // chooses while creating the file exclusively
  name += std::to_string(getpid()) + "_" + std::to_string(temp_files.size()) + "_XXXXXX.tmp";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0)
  {
    fprintf(stderr, "ERROR: cannot create temporary file '%s'\n", name.c_str());
    fail();
    return false;
  }
  FILE* file = fdopen(descriptor, "w+b");
  if (!file)
  {
    close(descriptor);
    unlink(path.data());
    fprintf(stderr, "ERROR: cannot create temporary file '%s'\n", path.data());
    fail();
    return false;
  }
  // the name goes at once: the file lives while it is open and vanishes with the process, however
  // the process ends
  unlink(path.data());
  TempFile temp;
  temp.file = file;
  temp.name = path.data();
  temp_files.push_back(temp);
  return true;
}

void LASrasterGrid::remove_temp_file(U32 file_number)
{
  TempFile& temp = temp_files[file_number];
  if (!temp.file) return;
  fclose(temp.file);
  temp.file = nullptr;
}
