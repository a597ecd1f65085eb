#ifndef POINTLIB_LASQUADTREE_HPP
#define POINTLIB_LASQUADTREE_HPP

#include <memory>
#include <vector>

#include "pointlib/types.hpp"

class ByteStreamIn;
class ByteStreamOut;

// A quadtree of square cells over the area of a point file. Every cell of every level has one
// integer, its cell index: the root is 0, level 1 holds 1 to 4, level 2 holds 5 to 20, and so on.
// Inside a level a cell's level index is its path from the root, two bits per level with the
// coarsest digit most significant; in each digit bit 0 picks the half with the greater x and bit 1
// the half with the greater y.
//
// When an index is built the quadtree is set up from a bounding box and finds the cell of every
// point. When an index is used the quadtree is read from the index and every cell that holds points
// is registered with manage_cell; the tree is then adaptive and the area queries stop at the
// registered cells instead of at a fixed level.
class LASquadtree
{
public:
  // cell indices of more levels than this are no longer unique
  static const U32 MAX_LEVELS = 15;

  U32 levels = 0;        // subdivisions from the root to the finest level
  F32 cell_side = 0.0f;  // side of a finest cell as given to setup
  F32 min_x = 0.0f;      // bounds of the root cell
  F32 max_x = 0.0f;
  F32 min_y = 0.0f;
  F32 max_y = 0.0f;
  U32 cells_x = 0;  // finest cells that setup's bounding box spans, before squaring
  U32 cells_y = 0;
  I32 query_cell = 0;  // the cell that the last successful has_more_cells delivered
  U32 root_level = 0;  // level of this tree's root inside an enclosing tree (0: its own root)
  U32 root_level_index = 0;

  LASquadtree();
  ~LASquadtree();
  LASquadtree(const LASquadtree&) = delete;
  LASquadtree& operator=(const LASquadtree&) = delete;

  // the area from a bounding box snapped outwards to a grid of cell_side, padded to a square of
  // 2^levels cells; false after a message when the box spans no cell or needs more than 15 levels
  bool setup(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side);
  bool setup(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side, F32 offset_x, F32 offset_y);
  // the area and levels as given
  bool tiling_setup(F32 min_x, F32 max_x, F32 min_y, F32 max_y, U32 levels);
  // the sub-tree below cell (root_level, root_level_index) of the given area
  bool subtiling_setup(F32 min_x, F32 max_x, F32 min_y, F32 max_y, U32 root_level, U32 root_level_index, U32 levels);

  // the quadtree record: levels and root bounds
  bool read(ByteStreamIn* stream);
  bool write(ByteStreamOut* stream) const;

  // numbering; a level counts from this tree's root
  U32 get_level(U32 cell_index) const;
  U32 get_level_index(U32 cell_index, U32 level) const;
  U32 get_level_index(U32 cell_index) const;
  U32 get_cell_index(U32 level_index, U32 level) const;
  U32 get_cell_index(U32 level_index) const;
  U32 get_level_index(F64 x, F64 y, U32 level) const;
  U32 get_level_index(F64 x, F64 y) const;
  U32 get_level_index(F64 x, F64 y, U32 level, F32* min, F32* max) const;
  U32 get_level_index(F64 x, F64 y, F32* min, F32* max) const;
  U32 get_cell_index(F64 x, F64 y, U32 level) const;
  U32 get_cell_index(F64 x, F64 y) const;
  // the cell that holds the point: the registered leaf of an adaptive tree (or, where no cell was
  // registered, the unsplit cell there), else the cell of the finest level; its bounds into min, max
  U32 get_leaf_cell_index(F64 x, F64 y, F32* min, F32* max) const;
  // cells in the level (one more than its largest level index) and the level's largest cell index
  U32 get_max_level_index(U32 level) const;
  U32 get_max_level_index() const;
  U32 get_max_cell_index(U32 level) const;
  U32 get_max_cell_index() const;

  // bounds of a cell: min[0], min[1] and max[0], max[1] receive x and y; a null pointer is skipped
  void get_cell_bounding_box(F64 x, F64 y, U32 level, F32* min, F32* max) const;
  void get_cell_bounding_box(F64 x, F64 y, F32* min, F32* max) const;
  void get_cell_bounding_box(U32 level_index, U32 level, F32* min, F32* max) const;
  void get_cell_bounding_box(U32 level_index, U32 level, F64* min, F64* max) const;
  void get_cell_bounding_box(U32 level_index, F32* min, F32* max) const;
  void get_cell_bounding_box(U32 level_index, F64* min, F64* max) const;
  void get_cell_bounding_box(I32 cell_index, F32* min, F32* max) const;

  // min_x <= x < max_x and min_y <= y < max_y
  bool inside(F64 x, F64 y) const;

  // registers the cell as a leaf of the adaptive tree (its ancestors become subdivided); the flag
  // has no effect. False, changing nothing, for a cell index beyond the numbered levels.
  bool manage_cell(U32 cell_index, bool flag = false);
  // the parent of the cell and the cell with its three siblings; false for the root or a negative index
  bool coarsen(I32 cell_index, I32* coarser_cell_index, U32* num_cell_indices, I32** cell_indices) const;

  // Area queries: collect the cells that the area touches and return their number. A regular tree
  // descends to the level given (default: levels), an adaptive tree to its registered leaves.
  U32 intersect_rectangle(F64 r_min_x, F64 r_min_y, F64 r_max_x, F64 r_max_y, U32 level);
  U32 intersect_rectangle(F64 r_min_x, F64 r_min_y, F64 r_max_x, F64 r_max_y);
  U32 intersect_tile(F32 ll_x, F32 ll_y, F32 size, U32 level);
  U32 intersect_tile(F32 ll_x, F32 ll_y, F32 size);
  U32 intersect_circle(F64 center_x, F64 center_y, F64 radius, U32 level);
  U32 intersect_circle(F64 center_x, F64 center_y, F64 radius);

  // true when the circle and the rectangle overlap; touching is no overlap
  bool intersect_circle_with_rectangle(F64 center_x, F64 center_y, F64 radius, F32 r_min_x, F32 r_max_x, F32 r_min_y,
                                       F32 r_max_y) const;

  // restarts the iteration over the cells of the last query; true when it collected any
  bool get_intersected_cells();
  // collects every cell and restarts the iteration
  bool get_all_cells();
  // the next collected cell index into query_cell; false when none is left
  bool has_more_cells();

  // A raster of 2^level x 2^level bits in 32-bit words: bit column + 2^level * row is set for every
  // finest square that lies in a cell for which does_cell_exist answers true (a coarser leaf sets
  // all the squares it covers). Empty for a level above 15.
  std::vector<U32> raster_occupancy(bool (*does_cell_exist)(I32 cell_index), U32 level) const;
  std::vector<U32> raster_occupancy(bool (*does_cell_exist)(I32 cell_index)) const;

private:
  // first cell index of each level; entries from 17 on repeat the 16th, as 4^16 wraps to 0
  U32 level_start[24];
  // the buffer in which coarsen returns four cell indices
  mutable I32 coarsen_cells[4];
  // Subdivision bits, one per cell index, in pages of SPLIT_PAGE_BITS bits that are allocated
  // when a bit in them is first set; a bit in a page never allocated counts as clear. Pages keep
  // the memory proportional to the registered cells, however large their indices.
  static const U32 SPLIT_PAGE_SHIFT = 15;
  static const U32 SPLIT_PAGE_BITS = 1u << SPLIT_PAGE_SHIFT;
  std::vector<std::unique_ptr<U32[]>> split_pages;
  // a cell was registered: queries follow the registered leaves
  bool adaptive = false;
  // cells of the last query (level indices for a regular tree, cell indices for an adaptive one)
  std::vector<I32> query_cells;
  U32 query_next = 0;

  U32 level_start_at(U32 level) const { return level_start[level < 23 ? level : 23]; }
  bool is_split(U32 cell_index) const;
  void set_split(U32 cell_index);
  void clear_split(U32 cell_index);
  // the level and level index of a cell index; false beyond the numbered levels
  bool find_level(U32 cell_index, U32* level, U32* level_index) const;
  // shared by the setup forms: the offset is added only when given
  bool setup_grid(F64 bb_min_x, F64 bb_max_x, F64 bb_min_y, F64 bb_max_y, F32 cell_side, bool with_offset, F32 offset_x,
                  F32 offset_y);

  // the area of a query: the rectangle it reaches and, for a circle, the circle a leaf must overlap
  struct QueryArea
  {
    F64 min_x, min_y, max_x, max_y;
    bool is_circle;
    F64 center_x, center_y, radius;
  };
  // shared by the area queries: clears the collected cells, then collects those the area reaches
  U32 run_query(const QueryArea& area, U32 level);
  void collect_cells(const QueryArea& area, F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y, U32 level,
                     U32 level_index, U32 stop_level);
  void raster_occupancy(bool (*does_cell_exist)(I32 cell_index), U32* data, U32 column, U32 row, U32 level_index,
                        U32 level, U32 stop_level) const;
};

#endif
