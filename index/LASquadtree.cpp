#include "index/LASquadtree.hpp"

#include <cstdio>
#include <cstring>

#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/printable_bytes.hpp"
#include "pointlib/read_field.hpp"

// signatures of the quadtree record: the spatial structure, then the quadtree itself
static const char SPATIAL_SIGNATURE[4] = {'L', 'A', 'S', 'S'};
static const char QUADTREE_SIGNATURE[4] = {'L', 'A', 'S', 'Q'};
// the spatial type of a quadtree
static const U32 SPATIAL_TYPE_QUADTREE = 0;

namespace {
// v shifted left by bits, 0 once every bit is shifted out
U32 shift_left(U32 v, U32 bits) { return bits >= 32 ? 0 : v << bits; }

// the digit of a level index at the given level below the cell (0 beyond 16 levels)
U32 digit_at(U32 level_index, U32 level) { return 2 * level >= 32 ? 0 : (level_index >> (2 * level)) & 3; }

// Which halves of an axis the area [low, high] reaches: bit 0 the lower half, bit 1 the greater
// one. An area edge that lies exactly on the midpoint does not reach into the half beyond it.
U32 halves(F32 mid, F64 low, F64 high)
{
  if (static_cast<F64>(mid) >= high) return 1;
  if (static_cast<F64>(mid) <= low) return 2;
  return 3;
}

// Hands out a cell box as min = (min_x, min_y) and max = (max_x, max_y); a null output is skipped.
template <typename T>
void store_box(T cell_min_x, T cell_max_x, T cell_min_y, T cell_max_y, T* min, T* max)
{
  if (min)
  {
    min[0] = cell_min_x;
    min[1] = cell_min_y;
  }
  if (max)
  {
    max[0] = cell_max_x;
    max[1] = cell_max_y;
  }
}

// One level down from a cell towards a point: the cell's bounds become those of the quarter that
// holds the point, whose digit is returned. A point on a midpoint goes to the greater half.
U32 step_down(F64 x, F64 y, F32* cell_min_x, F32* cell_max_x, F32* cell_min_y, F32* cell_max_y)
{
  U32 digit = 0;
  const F32 cell_mid_x = (*cell_min_x + *cell_max_x) * 0.5f;
  const F32 cell_mid_y = (*cell_min_y + *cell_max_y) * 0.5f;
  if (static_cast<F64>(cell_mid_x) > x)
  {
    *cell_max_x = cell_mid_x;
  }
  else
  {
    *cell_min_x = cell_mid_x;
    digit |= 1;
  }
  if (static_cast<F64>(cell_mid_y) > y)
  {
    *cell_max_y = cell_mid_y;
  }
  else
  {
    *cell_min_y = cell_mid_y;
    digit |= 2;
  }
  return digit;
}

// The box of the cell with the given level index, found by halving the root box once per level in
// the precision T: F32 boxes are halved in F32 arithmetic, F64 boxes in F64.
template <typename T>
void descend_to_cell(T cell_min_x, T cell_max_x, T cell_min_y, T cell_max_y, U32 level_index, U32 level, T* min, T* max)
{
  const T half = static_cast<T>(0.5);
  while (level)
  {
    level--;
    const U32 digit = digit_at(level_index, level);
    const T cell_mid_x = (cell_min_x + cell_max_x) * half;
    const T cell_mid_y = (cell_min_y + cell_max_y) * half;
    if (digit & 1)
      cell_min_x = cell_mid_x;
    else
      cell_max_x = cell_mid_x;
    if (digit & 2)
      cell_min_y = cell_mid_y;
    else
      cell_max_y = cell_mid_y;
  }
  store_box(cell_min_x, cell_max_x, cell_min_y, cell_max_y, min, max);
}

// writes a little-endian 32-bit field
bool put_32(ByteStreamOut* stream, const void* value) { return stream->put32bitsLE(static_cast<const U8*>(value)); }

// the bounds of the root cell as the record stores them, in order, with their names in messages
struct BoundField
{
  F32 LASquadtree::*value;
  const char* name;
};
const BoundField BOUND_FIELDS[4] = {{&LASquadtree::min_x, "min_x"},
                                    {&LASquadtree::max_x, "max_x"},
                                    {&LASquadtree::min_y, "min_y"},
                                    {&LASquadtree::max_y, "max_y"}};
}  // namespace

LASquadtree::LASquadtree()
{
  // level l starts after the 4^0 + ... + 4^(l-1) cells of the coarser levels, in 32-bit arithmetic
  U32 cells_in_level = 1;
  level_start[0] = 0;
  for (U32 l = 0; l < 23; l++)
  {
    level_start[l + 1] = level_start[l] + cells_in_level;
    cells_in_level *= 4;
  }
  std::memset(coarsen_cells, 0, sizeof(coarsen_cells));
}

LASquadtree::~LASquadtree() = default;

// ---------------------------------------------------------------------------------------------
// set-up

bool LASquadtree::setup(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side)
{
  return setup_grid(bb_min_x, bb_max_x, bb_min_y, bb_max_y, cell_side, false, 0.0f, 0.0f);
}

bool LASquadtree::setup(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side, F32 offset_x,
                        F32 offset_y)
{
  return setup_grid(bb_min_x, bb_max_x, bb_min_y, bb_max_y, cell_side, true, offset_x, offset_y);
}

// The grid line of a bound: the minimum snaps down and the maximum up to a multiple of the cell
// side. False when the quotient has no 32-bit grid count.
static bool grid_count(F64 value, F32 cell_side, bool is_minimum, I32* count)
{
  const F64 quotient = value / static_cast<F64>(cell_side);
  if (!(quotient > -2147483000.0 && quotient < 2147483000.0)) return false;
  const I32 truncated = static_cast<I32>(quotient);
  if (is_minimum)
    *count = value < 0 ? truncated - 1 : truncated;
  else
    *count = value >= 0 ? truncated + 1 : truncated;
  return true;
}

// the number of whole cells between two snapped bounds, 0 when the quotient is negative
static U32 cell_count(F32 low, F32 high, F32 cell_side)
{
  const F32 cells = (high - low) / cell_side + 0.5f;
  if (!(cells >= 0.0f)) return 0;
  if (cells >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<U32>(cells);
}

bool LASquadtree::setup_grid(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side, bool with_offset,
                             F32 offset_x, F32 offset_y)
{
  this->cell_side = cell_side;
  root_level = 0;
  root_level_index = 0;

  const F64 shift_x = with_offset ? static_cast<F64>(offset_x) : 0.0;
  const F64 shift_y = with_offset ? static_cast<F64>(offset_y) : 0.0;
  I32 count_min_x, count_max_x, count_min_y, count_max_y;
  if (!grid_count(bb_min_x - shift_x, cell_side, true, &count_min_x) ||
      !grid_count(bb_max_x - shift_x, cell_side, false, &count_max_x) ||
      !grid_count(bb_min_y - shift_y, cell_side, true, &count_min_y) ||
      !grid_count(bb_max_y - shift_y, cell_side, false, &count_max_y))
  {
    cells_x = 0;
    cells_y = 0;
    print_error("ERROR: cells_x %d cells_y %d\n", 0, 0);
    return false;
  }
  min_x = static_cast<F32>(count_min_x) * cell_side;
  max_x = static_cast<F32>(count_max_x) * cell_side;
  min_y = static_cast<F32>(count_min_y) * cell_side;
  max_y = static_cast<F32>(count_max_y) * cell_side;
  if (with_offset)
  {
    min_x += offset_x;
    max_x += offset_x;
    min_y += offset_y;
    max_y += offset_y;
  }

  cells_x = cell_count(min_x, max_x, cell_side);
  cells_y = cell_count(min_y, max_y, cell_side);
  if (cells_x == 0 || cells_y == 0)
  {
    print_error("ERROR: cells_x %d cells_y %d\n", static_cast<I32>(cells_x), static_cast<I32>(cells_y));
    return false;
  }

  const U32 most_cells = cells_x > cells_y ? cells_x : cells_y;
  if (most_cells > (1u << MAX_LEVELS))
  {
    print_error("ERROR (LASquadtree): %u cells per side need more than %u levels\n", most_cells, MAX_LEVELS);
    return false;
  }
  levels = 0;
  while ((1u << levels) < most_cells) levels++;

  // square the area; the larger half of the padding goes below the minimum
  const U32 pad_x = (1u << levels) - cells_x;
  const U32 pad_y = (1u << levels) - cells_y;
  min_x -= cell_side * static_cast<F32>(pad_x - pad_x / 2);
  max_x += cell_side * static_cast<F32>(pad_x / 2);
  min_y -= cell_side * static_cast<F32>(pad_y - pad_y / 2);
  max_y += cell_side * static_cast<F32>(pad_y / 2);
  return true;
}

bool LASquadtree::tiling_setup(F32 min_x, F32 max_x, F32 min_y, F32 max_y, U32 levels)
{
  this->min_x = min_x;
  this->max_x = max_x;
  this->min_y = min_y;
  this->max_y = max_y;
  this->levels = levels;
  root_level = 0;
  root_level_index = 0;
  return true;
}

bool LASquadtree::subtiling_setup(F32 min_x, F32 max_x, F32 min_y, F32 max_y, U32 root_level, U32 root_level_index,
                                  U32 levels)
{
  this->min_x = min_x;
  this->max_x = max_x;
  this->min_y = min_y;
  this->max_y = max_y;
  this->root_level = 0;
  this->root_level_index = 0;
  // the root of the sub-tree is the cell of the enclosing tree that the level index names
  F32 min[2];
  F32 max[2];
  get_cell_bounding_box(root_level_index, root_level, min, max);
  this->min_x = min[0];
  this->max_x = max[0];
  this->min_y = min[1];
  this->max_y = max[1];
  this->root_level = root_level;
  this->root_level_index = root_level_index;
  this->levels = levels;
  return true;
}

// ---------------------------------------------------------------------------------------------
// the quadtree record

bool LASquadtree::read(ByteStreamIn* stream)
{
  char signature[5] = {0, 0, 0, 0, 0};
  if (!read_field(stream, signature, 4, "WARNING (LASquadtree): reading LASspatial signature\n")) return false;
  if (std::memcmp(signature, SPATIAL_SIGNATURE, 4) != 0)
  {
    std::fprintf(stderr, "WARNING (LASquadtree): wrong LASspatial signature '%s' instead of 'LASS'\n",
                 printable_bytes(signature, 4).c_str());
    return false;
  }
  U32 type;
  if (!read_field(stream, &type, 4, "WARNING (LASquadtree): reading LASspatial type\n")) return false;
  if (type != SPATIAL_TYPE_QUADTREE)
  {
    std::fprintf(stderr, "WARNING (LASquadtree): unknown LASspatial type %u\n", type);
    return false;
  }
  if (!read_field(stream, signature, 4, "WARNING (LASquadtree): reading signature\n")) return false;
  if (std::memcmp(signature, QUADTREE_SIGNATURE, 4) == 0)
  {
    U32 version;
    if (!read_field(stream, &version, 4, "WARNING (LASquadtree): reading version\n")) return false;
    if (!read_field(stream, &levels, 4, "WARNING (LASquadtree): reading levels\n")) return false;
  }
  else
  {
    // the older record has no second signature: these 4 bytes are the levels
    std::memcpy(&levels, signature, 4);
  }
  // more levels than cell indices can number make the tree unusable
  if (levels > MAX_LEVELS)
  {
    std::fprintf(stderr, "WARNING (LASquadtree): levels %u is more than %u\n", levels, MAX_LEVELS);
    return false;
  }
  U32 ignored;
  if (!read_field(stream, &ignored, 4, "WARNING (LASquadtree): reading level_index\n")) return false;
  if (!read_field(stream, &ignored, 4, "WARNING (LASquadtree): reading implicit_levels\n")) return false;
  for (const BoundField& field : BOUND_FIELDS)
  {
    if (!read_field(stream, &(this->*field.value), 4, "WARNING (LASquadtree): reading %s\n", field.name)) return false;
  }
  return true;
}

bool LASquadtree::write(ByteStreamOut* stream) const
{
  const U32 zero = 0;
  if (!stream->putBytes(reinterpret_cast<const U8*>(SPATIAL_SIGNATURE), 4))
  {
    print_error("ERROR (LASquadtree): writing LASspatial signature\n");
    return false;
  }
  if (!put_32(stream, &SPATIAL_TYPE_QUADTREE))
  {
    print_error("ERROR (LASquadtree): writing LASspatial type %u\n", SPATIAL_TYPE_QUADTREE);
    return false;
  }
  if (!stream->putBytes(reinterpret_cast<const U8*>(QUADTREE_SIGNATURE), 4))
  {
    print_error("ERROR (LASquadtree): writing signature\n");
    return false;
  }
  if (!put_32(stream, &zero))
  {
    print_error("ERROR (LASquadtree): writing version\n");
    return false;
  }
  if (!put_32(stream, &levels))
  {
    print_error("ERROR (LASquadtree): writing levels %u\n", levels);
    return false;
  }
  if (!put_32(stream, &zero))
  {
    print_error("ERROR (LASquadtree): writing level_index %u\n", zero);
    return false;
  }
  if (!put_32(stream, &zero))
  {
    print_error("ERROR (LASquadtree): writing implicit_levels %u\n", zero);
    return false;
  }
  for (const BoundField& field : BOUND_FIELDS)
  {
    const F32 value = this->*field.value;
    if (!put_32(stream, &value))
    {
      print_error("ERROR (LASquadtree): writing %s %g\n", field.name, static_cast<F64>(value));
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// numbering

bool LASquadtree::find_level(U32 cell_index, U32* level, U32* level_index) const
{
  // beyond level 15 the table no longer numbers the cells
  if (cell_index >= level_start[MAX_LEVELS + 1]) return false;
  U32 l = 0;
  while (level_start[l + 1] <= cell_index) l++;
  *level = l;
  *level_index = cell_index - shift_left(root_level_index, 2 * l) - level_start_at(root_level + l);
  return true;
}

U32 LASquadtree::get_level(U32 cell_index) const
{
  U32 level, level_index;
  return find_level(cell_index, &level, &level_index) ? level : MAX_LEVELS + 1;
}

U32 LASquadtree::get_level_index(U32 cell_index, U32 level) const
{
  return cell_index - shift_left(root_level_index, 2 * level) - level_start_at(root_level + level);
}

U32 LASquadtree::get_level_index(U32 cell_index) const { return get_level_index(cell_index, levels); }

U32 LASquadtree::get_cell_index(U32 level_index, U32 level) const
{
  return level_start_at(root_level + level) + shift_left(root_level_index, 2 * level) + level_index;
}

U32 LASquadtree::get_cell_index(U32 level_index) const { return get_cell_index(level_index, levels); }

U32 LASquadtree::get_level_index(F64 x, F64 y, U32 level) const
{
  return get_level_index(x, y, level, nullptr, nullptr);
}

U32 LASquadtree::get_level_index(F64 x, F64 y) const { return get_level_index(x, y, levels, nullptr, nullptr); }

U32 LASquadtree::get_level_index(F64 x, F64 y, U32 level, F32* min, F32* max) const
{
  F32 cell_min_x = min_x;
  F32 cell_max_x = max_x;
  F32 cell_min_y = min_y;
  F32 cell_max_y = max_y;
  U32 level_index = 0;
  for (U32 l = 0; l < level; l++)
    level_index = (level_index << 2) | step_down(x, y, &cell_min_x, &cell_max_x, &cell_min_y, &cell_max_y);
  store_box(cell_min_x, cell_max_x, cell_min_y, cell_max_y, min, max);
  return level_index;
}

U32 LASquadtree::get_leaf_cell_index(F64 x, F64 y, F32* min, F32* max) const
{
  F32 cell_min_x = min_x;
  F32 cell_max_x = max_x;
  F32 cell_min_y = min_y;
  F32 cell_max_y = max_y;
  U32 level = 0;
  U32 level_index = 0;
  while (level < levels && (!adaptive || is_split(get_cell_index(level_index, level))))
  {
    level_index = (level_index << 2) | step_down(x, y, &cell_min_x, &cell_max_x, &cell_min_y, &cell_max_y);
    level++;
  }
  store_box(cell_min_x, cell_max_x, cell_min_y, cell_max_y, min, max);
  return get_cell_index(level_index, level);
}

U32 LASquadtree::get_level_index(F64 x, F64 y, F32* min, F32* max) const
{
  return get_level_index(x, y, levels, min, max);
}

U32 LASquadtree::get_cell_index(F64 x, F64 y, U32 level) const
{
  return get_cell_index(get_level_index(x, y, level), level);
}

U32 LASquadtree::get_cell_index(F64 x, F64 y) const { return get_cell_index(x, y, levels); }

U32 LASquadtree::get_max_level_index(U32 level) const { return shift_left(1, 2 * level); }

U32 LASquadtree::get_max_level_index() const { return get_max_level_index(levels); }

U32 LASquadtree::get_max_cell_index(U32 level) const { return level_start_at(level + 1) - 1; }

U32 LASquadtree::get_max_cell_index() const { return get_max_cell_index(levels); }

// ---------------------------------------------------------------------------------------------
// bounding boxes

void LASquadtree::get_cell_bounding_box(F64 x, F64 y, U32 level, F32* min, F32* max) const
{
  get_level_index(x, y, level, min, max);
}

void LASquadtree::get_cell_bounding_box(F64 x, F64 y, F32* min, F32* max) const
{
  get_level_index(x, y, levels, min, max);
}

void LASquadtree::get_cell_bounding_box(U32 level_index, U32 level, F32* min, F32* max) const
{
  descend_to_cell<F32>(min_x, max_x, min_y, max_y, level_index, level, min, max);
}

void LASquadtree::get_cell_bounding_box(U32 level_index, U32 level, F64* min, F64* max) const
{
  descend_to_cell<F64>(min_x, max_x, min_y, max_y, level_index, level, min, max);
}

void LASquadtree::get_cell_bounding_box(U32 level_index, F32* min, F32* max) const
{
  get_cell_bounding_box(level_index, levels, min, max);
}

void LASquadtree::get_cell_bounding_box(U32 level_index, F64* min, F64* max) const
{
  get_cell_bounding_box(level_index, levels, min, max);
}

void LASquadtree::get_cell_bounding_box(I32 cell_index, F32* min, F32* max) const
{
  // a cell index beyond the numbered levels has no box: the outputs stay as they are
  U32 level, level_index;
  if (!find_level(static_cast<U32>(cell_index), &level, &level_index)) return;
  get_cell_bounding_box(level_index, level, min, max);
}

bool LASquadtree::inside(F64 x, F64 y) const
{
  return static_cast<F64>(min_x) <= x && x < static_cast<F64>(max_x) && static_cast<F64>(min_y) <= y &&
         y < static_cast<F64>(max_y);
}

// ---------------------------------------------------------------------------------------------
// the adaptive tree

bool LASquadtree::is_split(U32 cell_index) const
{
  const U32 page = cell_index >> SPLIT_PAGE_SHIFT;
  if (page >= split_pages.size() || !split_pages[page]) return false;
  const U32 bit = cell_index & (SPLIT_PAGE_BITS - 1);
  return (split_pages[page][bit >> 5] >> (bit & 31)) & 1;
}

void LASquadtree::set_split(U32 cell_index)
{
  const U32 page = cell_index >> SPLIT_PAGE_SHIFT;
  if (page >= split_pages.size()) split_pages.resize(page + 1);
  if (!split_pages[page]) split_pages[page].reset(new U32[SPLIT_PAGE_BITS / 32]());
  const U32 bit = cell_index & (SPLIT_PAGE_BITS - 1);
  split_pages[page][bit >> 5] |= 1u << (bit & 31);
}

void LASquadtree::clear_split(U32 cell_index)
{
  const U32 page = cell_index >> SPLIT_PAGE_SHIFT;
  if (page >= split_pages.size() || !split_pages[page]) return;
  const U32 bit = cell_index & (SPLIT_PAGE_BITS - 1);
  split_pages[page][bit >> 5] &= ~(1u << (bit & 31));
}

bool LASquadtree::manage_cell(U32 cell_index, bool)
{
  U32 level, level_index;
  if (!find_level(cell_index, &level, &level_index)) return false;
  adaptive = true;
  clear_split(cell_index);
  // mark the ancestors as subdivided; every ancestor of a marked cell is marked already
  while (level > 0)
  {
    level--;
    level_index >>= 2;
    const U32 parent = get_cell_index(level_index, level);
    if (is_split(parent)) break;
    set_split(parent);
  }
  return true;
}

bool LASquadtree::coarsen(I32 cell_index, I32* coarser_cell_index, U32* num_cell_indices, I32** cell_indices) const
{
  if (cell_index < 0) return false;
  U32 level, level_index;
  if (!find_level(static_cast<U32>(cell_index), &level, &level_index) || level == 0) return false;
  const U32 parent_level_index = level_index >> 2;
  if (coarser_cell_index) *coarser_cell_index = static_cast<I32>(get_cell_index(parent_level_index, level - 1));
  if (num_cell_indices && cell_indices)
  {
    *num_cell_indices = 4;
    *cell_indices = coarsen_cells;
    for (U32 k = 0; k < 4; k++) coarsen_cells[k] = static_cast<I32>(get_cell_index(4 * parent_level_index + k, level));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// area queries

U32 LASquadtree::intersect_rectangle(F64 r_min_x, F64 r_min_y, F64 r_max_x, F64 r_max_y, U32 level)
{
  return run_query({r_min_x, r_min_y, r_max_x, r_max_y, false, 0.0, 0.0, 0.0}, level);
}

U32 LASquadtree::intersect_rectangle(F64 r_min_x, F64 r_min_y, F64 r_max_x, F64 r_max_y)
{
  return intersect_rectangle(r_min_x, r_min_y, r_max_x, r_max_y, levels);
}

U32 LASquadtree::intersect_tile(F32 ll_x, F32 ll_y, F32 size, U32 level)
{
  // the far corner is summed in F32; the F64 copies compare exactly as the F32 values do
  const F32 ur_x = ll_x + size;
  const F32 ur_y = ll_y + size;
  return run_query({ll_x, ll_y, ur_x, ur_y, false, 0.0, 0.0, 0.0}, level);
}

U32 LASquadtree::intersect_tile(F32 ll_x, F32 ll_y, F32 size) { return intersect_tile(ll_x, ll_y, size, levels); }

U32 LASquadtree::intersect_circle(F64 center_x, F64 center_y, F64 radius, U32 level)
{
  return run_query(
      {center_x - radius, center_y - radius, center_x + radius, center_y + radius, true, center_x, center_y, radius},
      level);
}

U32 LASquadtree::intersect_circle(F64 center_x, F64 center_y, F64 radius)
{
  return intersect_circle(center_x, center_y, radius, levels);
}

U32 LASquadtree::run_query(const QueryArea& area, U32 level)
{
  query_cells.clear();
  if (static_cast<F64>(min_x) >= area.max_x || static_cast<F64>(max_x) < area.min_x ||
      static_cast<F64>(min_y) >= area.max_y || static_cast<F64>(max_y) < area.min_y)
  {
    return 0;
  }
  // a regular query collects the cells of the asked level, an adaptive one the registered leaves
  collect_cells(area, min_x, max_x, min_y, max_y, 0, 0, adaptive ? levels : level);
  return static_cast<U32>(query_cells.size());
}

// The recursion visits the children that the area reaches in digit order: lower x and lower y
// first, then greater x, then greater y, then both greater. It counts the depth below the root;
// a regular tree stops at stop_level, an adaptive one also at a leaf that is not subdivided.
void LASquadtree::collect_cells(const QueryArea& area, F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y,
                                U32 level, U32 level_index, U32 stop_level)
{
  const U32 cell_index = adaptive ? get_cell_index(level_index, level) : 0;
  if (level >= stop_level || (adaptive && !is_split(cell_index)))
  {
    if (!area.is_circle || intersect_circle_with_rectangle(area.center_x, area.center_y, area.radius, cell_min_x,
                                                           cell_max_x, cell_min_y, cell_max_y))
    {
      query_cells.push_back(static_cast<I32>(adaptive ? cell_index : level_index));
    }
    return;
  }
  const F32 cell_mid_x = (cell_min_x + cell_max_x) * 0.5f;
  const F32 cell_mid_y = (cell_min_y + cell_max_y) * 0.5f;
  const U32 reach_x = halves(cell_mid_x, area.min_x, area.max_x);
  const U32 reach_y = halves(cell_mid_y, area.min_y, area.max_y);
  for (U32 digit = 0; digit < 4; digit++)
  {
    if (!(reach_x & (1u << (digit & 1))) || !(reach_y & (1u << (digit >> 1)))) continue;
    collect_cells(area, (digit & 1) ? cell_mid_x : cell_min_x, (digit & 1) ? cell_max_x : cell_mid_x,
                  (digit & 2) ? cell_mid_y : cell_min_y, (digit & 2) ? cell_max_y : cell_mid_y, level + 1,
                  4 * level_index + digit, stop_level);
  }
}

bool LASquadtree::intersect_circle_with_rectangle(F64 center_x, F64 center_y, F64 radius, F32 r_min_x, F32 r_max_x,
                                                  F32 r_min_y, F32 r_max_y) const
{
  const F64 min_x = r_min_x;
  const F64 max_x = r_max_x;
  const F64 min_y = r_min_y;
  const F64 max_y = r_max_y;
  const F64 radius_squared = radius * radius;
  // the distance from the centre to the rectangle along x (0 inside its x range)
  F64 dx = 0.0;
  if (center_x > max_x)
    dx = center_x - max_x;
  else if (min_x > center_x)
    dx = min_x - center_x;
  else
  {
    if (center_y > max_y) return radius > center_y - max_y;
    if (min_y > center_y) return radius > min_y - center_y;
    return true;
  }
  if (center_y > max_y) return radius_squared > dx * dx + (center_y - max_y) * (center_y - max_y);
  if (min_y > center_y) return radius_squared > dx * dx + (min_y - center_y) * (min_y - center_y);
  return radius > dx;
}

// ---------------------------------------------------------------------------------------------
// iteration

bool LASquadtree::get_intersected_cells()
{
  query_next = 0;
  return !query_cells.empty();
}

bool LASquadtree::get_all_cells()
{
  intersect_rectangle(min_x, min_y, max_x, max_y, levels);
  return get_intersected_cells();
}

bool LASquadtree::has_more_cells()
{
  if (query_next >= query_cells.size()) return false;
  const I32 cell = query_cells[query_next++];
  // a regular query collects level indices of the finest level, an adaptive one cell indices
  query_cell = adaptive ? cell : cell + static_cast<I32>(level_start_at(levels));
  return true;
}

// ---------------------------------------------------------------------------------------------
// raster of occupied cells

std::vector<U32> LASquadtree::raster_occupancy(bool (*does_cell_exist)(I32 cell_index), U32 level) const
{
  if (level > MAX_LEVELS) return {};
  const U64 squares = U64(1) << (2 * level);
  std::vector<U32> data(static_cast<size_t>((squares + 31) / 32), 0);
  raster_occupancy(does_cell_exist, data.data(), 0, 0, 0, 0, level);
  return data;
}

std::vector<U32> LASquadtree::raster_occupancy(bool (*does_cell_exist)(I32 cell_index)) const
{
  return raster_occupancy(does_cell_exist, levels);
}

void LASquadtree::raster_occupancy(bool (*does_cell_exist)(I32 cell_index), U32* data, U32 column, U32 row,
                                   U32 level_index, U32 level, U32 stop_level) const
{
  const U32 cell_index = get_cell_index(level_index, level);
  if (is_split(cell_index) && level < stop_level)
  {
    const U32 half = 1u << (stop_level - level - 1);
    for (U32 k = 0; k < 4; k++)
      raster_occupancy(does_cell_exist, data, column + (k & 1) * half, row + (k >> 1) * half, 4 * level_index + k,
                       level + 1, stop_level);
    return;
  }
  if (!is_split(cell_index) && !does_cell_exist(static_cast<I32>(cell_index))) return;
  // mark every finest square that the cell covers
  const U32 side = 1u << (stop_level - level);
  const U32 width = 1u << stop_level;
  for (U32 r = 0; r < side; r++)
  {
    for (U32 s = 0; s < side; s++)
    {
      const U64 bit = U64(row + r) * width + (column + s);
      data[bit >> 5] |= 1u << (bit & 31);
    }
  }
}
