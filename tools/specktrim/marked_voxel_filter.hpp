#ifndef TOOLS_SPECKTRIM_MARKED_VOXEL_FILTER_HPP
#define TOOLS_SPECKTRIM_MARKED_VOXEL_FILTER_HPP

#include <cstring>
#include <vector>

#include "pointlib/types.hpp"

class LASquantizer;

// A quick answer to "may this point lie in a marked voxel?" from its stored coordinates alone, for
// the second pass, where most points lie in no marked voxel. Turning the stored coordinates into
// coordinates and those into a voxel takes a long chain of floating-point steps; this takes a few
// integer ones.
//
// Each axis of the stored coordinates is cut into blocks of 2^shift units, at least as wide as a
// voxel. A table of bits, indexed by a point's three block numbers, has the bit of every
// block that a marked voxel reaches into set. Where few of the points lie in marked voxels, the table
// grows with the marks (from 128 KiB up to 2 MiB), so that at most a quarter of its bits are set: at
// small steps, where tens of thousands of voxels are marked, most points are still answered here.
// Where many points lie in marked voxels, nearly every point would pass and be asked again, and the
// table stays at its least size. A point whose bit is clear lies in no marked voxel;
// any other point needs the exact test. A voxel's reach in stored units is taken wider than the
// rounding of quantizing and dividing can move its borders, so no point of a marked voxel is missed.
//
// Without setup, or where the filter cannot help (a quantizer or steps it cannot reason about, or so
// many marks that most bits would be set), may_hold answers true for every point.
class MarkedVoxelFilter
{
public:
  // Prepares for points of the quantizer in voxels of step_xy x step_xy x step_z; forgets the marks
  // entered before. `few_points_marked` lets the table grow with the marks. False when the filter
  // cannot help: then may_hold always answers true.
  bool setup(const LASquantizer& quantizer, F64 step_xy, F64 step_z, U64 marked_voxels, bool few_points_marked);
  // enters the marked voxel (col, row, slice)
  void mark(I32 col, I32 row, I32 slice);
  // from now on may_hold answers true for every point
  void disable() { active = false; }
  bool is_active() const { return active; }

  // false only when the point with these stored coordinates surely lies in no marked voxel
  bool may_hold(I32 X, I32 Y, I32 Z) const
  {
    if (!active) return true;
    const U32 bit =
        bit_of(block_of(X, axes[0].shift), block_of(Y, axes[1].shift), block_of(Z, axes[2].shift), word_shift);
    return (bits[bit >> 6] >> (bit & 63)) & 1;
  }
  // The first of `count` records of `size` bytes, each of which begins with its stored X, Y and Z,
  // for which may_hold answers true; `count` when it answers false for all. The steps and the table
  // stay in registers over the records, which most often all pass.
  U32 first_that_may_hold(const U8* records, size_t size, U32 count) const
  {
    if (!active || count == 0) return 0;
    const U32 shift_x = axes[0].shift;
    const U32 shift_y = axes[1].shift;
    const U32 shift_z = axes[2].shift;
    const U32 shift_word = word_shift;
    const U64* table = bits.data();
    for (U32 i = 0; i < count; i++, records += size)
    {
      // one by one, so that the values stay in registers
      I32 X, Y, Z;
      std::memcpy(&X, records, sizeof(X));
      std::memcpy(&Y, records + sizeof(X), sizeof(Y));
      std::memcpy(&Z, records + sizeof(X) + sizeof(Y), sizeof(Z));
      const U32 bit = bit_of(block_of(X, shift_x), block_of(Y, shift_y), block_of(Z, shift_z), shift_word);
      if ((table[bit >> 6] >> (bit & 63)) & 1) return i;
    }
    return count;
  }

  // bits of the table: from 2^20 (128 KiB) up to 2^24 (2 MiB)
  static const U32 LEAST_TABLE_BITS_LOG2 = 20;
  static const U32 MOST_TABLE_BITS_LOG2 = 24;

private:
  // one axis: how stored units become the axis's coordinate, the voxel size, and the block width
  struct Axis
  {
    F64 scale = 1.0;
    F64 offset = 0.0;
    F64 step = 1.0;
    U32 shift = 0;
    // the blocks that the stored values of voxel `index` may reach: first and last
    void blocks_of(I32 index, U32* first, U32* last) const;
  };

  // the block of a stored value: the value's place in the unsigned order, shifted
  static U32 block_of(I32 stored, U32 shift) { return (static_cast<U32>(stored) ^ 0x80000000u) >> shift; }
  // The bit of a block: the blocks of each cube of 4 x 4 x 4 share a word of the table, found by a
  // hash of the cube, so that the points that follow one another along a flight line mostly ask the
  // same word. The hash's top bits pick the word: 64 - word_shift of them for a table of 2^(70 -
  // word_shift) bits.
  static U32 bit_of(U32 block_x, U32 block_y, U32 block_z, U32 word_shift)
  {
    const U64 mixed = (block_x >> 2) * 0x9E3779B97F4A7C15ull + (block_y >> 2) * 0xC2B2AE3D27D4EB4Full +
                      (block_z >> 2) * 0x165667B19E3779F9ull;
    const U32 word = static_cast<U32>(mixed >> word_shift);
    return (word << 6) | (block_x & 3) | ((block_y & 3) << 2) | ((block_z & 3) << 4);
  }
  static bool setup_axis(Axis* axis, F64 scale, F64 offset, F64 step);

  Axis axes[3];
  std::vector<U64> bits;
  U32 word_shift = 64 - (LEAST_TABLE_BITS_LOG2 - 6);
  bool active = false;
};

#endif
