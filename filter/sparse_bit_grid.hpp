#ifndef FILTER_SPARSE_BIT_GRID_HPP
#define FILTER_SPARSE_BIT_GRID_HPP

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "pointlib/types.hpp"

// One bit per cell of an unbounded two-dimensional grid whose extent is not known in advance, as
// the grid thinner and the occupancy grid need it. Rows are numbered from the row of the first cell
// marked, up and down; a row gets storage only when a cell of it is marked, and holds two bit
// arrays growing right and left of the column of its first cell. Row tables grow in steps of 1024
// rows, bit arrays in steps of 256 words (8192 cells); sizes are held in full machine words.
// A cell too far from those origins for the arrays, or one that would need memory once the tables
// and arrays hold their cap of bytes, is remembered in an ordered set instead, so that a far
// outlier costs one entry and never a huge array. A cell always lives in the same place: once the
// cap is reached nothing grows any more, so the arrays never come to cover a cell of the set.
class SparseBitGrid
{
public:
  // `max_bytes` caps the row tables and bit arrays together
  explicit SparseBitGrid(size_t max_bytes = MAX_BYTES) : max_bytes(max_bytes) {}

  // marks a cell; true when it was not marked before
  bool set(I64 column, I64 row)
  {
    if (marked == 0) row_origin = row;
    Spot spot;
    U32* word = nullptr;
    switch (locate(column, row, spot))
    {
    case Place::new_row: {
      std::vector<GridRow>& half = spot.upper ? upper : lower;
      if (spot.index < half.size() || grow_rows(half, spot.index))
      {
        GridRow& grid_row = half[spot.index];
        if (grow_words(grid_row.right, 0))
        {
          grid_row.anchor = column;
          word = grid_row.right.data();
        }
      }
      break;
    }
    case Place::row_in_use: {
      GridRow& grid_row = (spot.upper ? upper : lower)[spot.index];
      std::vector<U32>& bits = spot.right ? grid_row.right : grid_row.left;
      if (spot.word < bits.size() || grow_words(bits, spot.word)) word = &bits[spot.word];
      break;
    }
    case Place::far: break;
    }
    bool fresh;
    if (word)
    {
      fresh = (*word & spot.bit) == 0;
      *word |= spot.bit;
    }
    else
    {
      fresh = far_cells.insert(std::make_pair(row, column)).second;
    }
    if (fresh) marked++;
    return fresh;
  }

  // true when the cell has been marked
  bool is_set(I64 column, I64 row) const
  {
    if (marked == 0) return false;
    Spot spot;
    if (locate(column, row, spot) == Place::row_in_use)
    {
      const GridRow& grid_row = (spot.upper ? upper : lower)[spot.index];
      const std::vector<U32>& bits = spot.right ? grid_row.right : grid_row.left;
      if (spot.word < bits.size()) return (bits[spot.word] & spot.bit) != 0;
    }
    return far_cells.count(std::make_pair(row, column)) != 0;
  }

  // forgets every cell and frees the memory; the next cell marked sets a new row origin
  void clear()
  {
    std::vector<GridRow>().swap(upper);
    std::vector<GridRow>().swap(lower);
    far_cells.clear();
    row_origin = 0;
    marked = 0;
    bytes = 0;
    full = false;
  }

  // the number of distinct cells marked
  U64 count() const { return marked; }
  // bytes held by the row tables and bit arrays (the set of far cells not counted)
  size_t bytes_allocated() const { return bytes; }

  static constexpr size_t ROW_STEP = 1024;                 // row tables grow in steps of 1024 rows
  static constexpr size_t WORD_STEP = 256;                 // bit arrays grow in steps of 256 words
  static constexpr I64 MAX_ROWS = I64(1) << 20;            // rows held in each table
  static constexpr I64 MAX_CELLS_PER_SIDE = I64(1) << 25;  // 4 MiB of bits on each side of a row
  static constexpr size_t MAX_BYTES = size_t(1) << 28;     // 256 MiB for the tables and arrays together

private:
  struct GridRow
  {
    I64 anchor = 0;          // column of the row's first cell; meaningful once `right` holds words
    std::vector<U32> right;  // cell h >= 0 right of the anchor is bit h
    std::vector<U32> left;   // cell h < 0 is bit -h - 1
  };

  enum class Place
  {
    new_row,     // the row holds no array yet: the cell would become its first
    row_in_use,  // the cell is bit `bit` of word `word` of one of the row's arrays
    far          // too far from the origins for any array: the cell belongs to the set
  };

  struct Spot
  {
    bool upper = true;  // the row is at or above the origin row
    size_t index = 0;   // the row's entry in its table
    bool right = true;  // the cell is right of (or at) the row's anchor
    size_t word = 0;
    U32 bit = 1;
  };

  // finds where a cell lives, without changing anything
  Place locate(I64 column, I64 row, Spot& spot) const
  {
    I64 r;
    if (__builtin_sub_overflow(row, row_origin, &r)) return Place::far;
    spot.upper = r >= 0;
    const I64 index = r >= 0 ? r : -(r + 1);
    if (index >= MAX_ROWS) return Place::far;
    spot.index = static_cast<size_t>(index);
    const std::vector<GridRow>& half = spot.upper ? upper : lower;
    if (spot.index >= half.size() || half[spot.index].right.empty()) return Place::new_row;
    I64 h;
    if (__builtin_sub_overflow(column, half[spot.index].anchor, &h)) return Place::far;
    spot.right = h >= 0;
    const I64 cell = h >= 0 ? h : -(h + 1);
    if (cell >= MAX_CELLS_PER_SIDE) return Place::far;
    spot.word = static_cast<size_t>(cell / 32);
    spot.bit = 1u << (cell % 32);
    return Place::row_in_use;
  }

  // Both growths refuse once a request would pass the cap, and from then on refuse every request.
  bool grow_rows(std::vector<GridRow>& half, size_t index)
  {
    const size_t rows = (index / ROW_STEP + 1) * ROW_STEP;
    if (!reserve((rows - half.size()) * sizeof(GridRow))) return false;
    half.resize(rows);
    return true;
  }

  bool grow_words(std::vector<U32>& bits, size_t word)
  {
    const size_t words = (word / WORD_STEP + 1) * WORD_STEP;
    if (!reserve((words - bits.size()) * sizeof(U32))) return false;
    bits.resize(words, 0);
    return true;
  }

  bool reserve(size_t more)
  {
    if (full || bytes + more > max_bytes)
    {
      full = true;
      return false;
    }
    bytes += more;
    return true;
  }

  I64 row_origin = 0;
  std::vector<GridRow> upper;               // rows at and above the first cell's row
  std::vector<GridRow> lower;               // rows below it, row -1 first
  std::set<std::pair<I64, I64>> far_cells;  // (row, column) of the cells outside the arrays
  U64 marked = 0;
  size_t max_bytes;
  size_t bytes = 0;
  bool full = false;
};

#endif
