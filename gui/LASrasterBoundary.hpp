#ifndef GUI_LASRASTERBOUNDARY_HPP
#define GUI_LASRASTERBOUNDARY_HPP

// The coverage outline of an indexed point file. The cells of the index's quadtree that hold points
// are rasterised into an occupancy bitmap; the edges between occupied and empty bitmap cells are
// collected, and each call of `trace` walks the next closed outer boundary of an occupied region
// (the region on the right-hand side, y pointing up) and returns its corners as a rectilinear
// polygon in cell-corner units, the first vertex repeated at the end. Holes are walked but not
// returned. A vertex (vx, vy) lies at min_x + cell_size * vx, min_y + cell_size * vy.

#include "pointlib/types.hpp"

#include <map>
#include <utility>
#include <vector>

class LASindex;

class LASrasterBoundary
{
public:
  // the finest level rasterised: a deeper tree is drawn at this level (4096 x 4096 bits, 2 MB)
  static const U32 MAX_RASTER_LEVEL = 12;

  F64 min_x = 0.0;
  F64 min_y = 0.0;
  F32 cell_size = 0.0f;
  I32 width = 0;
  I32 height = 0;

  // builds the bitmap from the index's quadtree and cell intervals; false (the previous bitmap
  // kept) without an index, without either part, or when no bitmap can be made
  bool init(LASindex* index);
  // takes a bitmap of width x height bits directly (bit x + width * y of 32-bit words)
  bool init(F64 min_x, F64 min_y, F32 cell_size, I32 width, I32 height, std::vector<U32> bitmap);
  bool is_set(I32 x, I32 y) const;

  // empties the edge records and fills them from the bitmap; true when there is at least one
  bool collect_edges();
  // the next outer boundary: count vertex pairs (x, y), valid until the next call; null when no
  // further boundary exists or the records are corrupt (after a message)
  const F32* trace(I32* count);
  // every outer boundary at once, each polygon as its vertex pairs
  std::vector<std::vector<F32>> trace_all();

private:
  // flags of an edge record: which neighbours of the empty cell are occupied, and a pass mark
  static const U8 BELOW = 0x10;
  static const U8 ABOVE = 0x20;
  static const U8 RIGHT = 0x40;
  static const U8 LEFT = 0x80;
  static const U8 PASSED = 0x08;

  // keyed by the empty cell's position, ordered by x then y as unsigned 32-bit numbers
  using Key = std::pair<U32, U32>;
  using Edges = std::map<Key, U8>;

  struct Step
  {
    I32 x, y;
    U8 arrival;
    bool ok;
  };

  std::vector<U32> bitmap;
  Edges edges;
  std::vector<F32> vertices;
  // corner filter: the last vertex appended and the one waiting to be appended
  I32 last_x = 0, last_y = 0;
  I32 pending_x = 0, pending_y = 0;
  U32 handed = 0;  // points handed to the corner filter in the current walk

  static Key key(I32 x, I32 y) { return Key(static_cast<U32>(x), static_cast<U32>(y)); }
  U8* find(I32 x, I32 y);
  void flag(I32 x, I32 y, U8 bits);
  // one move of a walk from the record at (x, y) that was reached with the arrival marker
  Step step(I32 x, I32 y, U8 arrival, I32* turns, bool mark, bool corners);
  // the walk from a start record; its turn count, or a value above 4 on corrupt records
  I32 walk(I32 start_x, I32 start_y, bool corners);
  void add_vertex(I32 x, I32 y);
  void remove_collinear(I32 x, I32 y, I32 index);
};

#endif
