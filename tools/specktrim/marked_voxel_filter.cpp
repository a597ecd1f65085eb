#include "tools/specktrim/marked_voxel_filter.hpp"

#include <algorithm>
#include <cmath>

#include "pointlib/LASquantizer.hpp"
#include "tools/specktrim/coordinate_cells.hpp"

namespace {

const F64 LOWEST_STORED = -2147483648.0;
const F64 HIGHEST_STORED = 2147483647.0;
// the most blocks one marked voxel may set; more, and the filter would not help
const U64 MOST_BLOCKS_PER_VOXEL = 64;
// the filter helps while at most a quarter of its bits are set; a voxel sets about 8
const U64 SET_BITS_SHARE = 4;
const U64 BITS_PER_VOXEL = 8;

}  // namespace

bool MarkedVoxelFilter::setup_axis(Axis* axis, F64 scale, F64 offset, F64 step)
{
  if (!std::isfinite(scale) || scale == 0.0 || !std::isfinite(offset) || !std::isfinite(step) || !(step > 0.0))
    return false;
  const F64 width = step / std::fabs(scale);  // stored units of one voxel
  if (!std::isfinite(width)) return false;
  axis->scale = scale;
  axis->offset = offset;
  axis->step = step;
  axis->shift = 0;
  while (axis->shift < 31 && std::ldexp(1.0, static_cast<int>(axis->shift)) < width) axis->shift++;
  return true;
}

void MarkedVoxelFilter::Axis::blocks_of(I32 index, U32* first, U32* last) const
{
  // the stored values whose coordinate lies in [index * step, (index + 1) * step), widened
  const StoredInterval voxel = stored_interval(index * step, (index + 1.0) * step, scale, offset);
  const F64 low = std::floor(voxel.lower - voxel.margin);
  const F64 high = std::ceil(voxel.upper + voxel.margin);
  if (!(low <= HIGHEST_STORED && high >= LOWEST_STORED))
  {
    // no stored value reaches the voxel (or the bounds are not numbers: then every block)
    if (std::isnan(low) || std::isnan(high))
    {
      *first = 0;
      *last = block_of(0x7FFFFFFF, shift);
      return;
    }
    *first = 1;
    *last = 0;
    return;
  }
  *first = block_of(static_cast<I32>(std::max(low, LOWEST_STORED)), shift);
  *last = block_of(static_cast<I32>(std::min(high, HIGHEST_STORED)), shift);
}

bool MarkedVoxelFilter::setup(const LASquantizer& quantizer, F64 step_xy, F64 step_z, U64 marked_voxels,
                              bool few_points_marked)
{
  active = false;
  // the smallest table of which the marks set at most a quarter of the bits
  U32 table_bits_log2 = LEAST_TABLE_BITS_LOG2;
  while (few_points_marked && table_bits_log2 < MOST_TABLE_BITS_LOG2 &&
         marked_voxels * BITS_PER_VOXEL * SET_BITS_SHARE > (1ull << table_bits_log2))
    table_bits_log2++;
  if (marked_voxels * BITS_PER_VOXEL * SET_BITS_SHARE > (1ull << table_bits_log2)) return false;
  if (!setup_axis(&axes[0], quantizer.x_scale_factor, quantizer.x_offset, step_xy) ||
      !setup_axis(&axes[1], quantizer.y_scale_factor, quantizer.y_offset, step_xy) ||
      !setup_axis(&axes[2], quantizer.z_scale_factor, quantizer.z_offset, step_z))
    return false;
  word_shift = 64 - (table_bits_log2 - 6);
  bits.assign((1u << table_bits_log2) / 64, 0);
  active = true;
  return true;
}

void MarkedVoxelFilter::mark(I32 col, I32 row, I32 slice)
{
  if (!active) return;
  U32 first[3], last[3];
  axes[0].blocks_of(col, &first[0], &last[0]);
  axes[1].blocks_of(row, &first[1], &last[1]);
  axes[2].blocks_of(slice, &first[2], &last[2]);
  U64 blocks = 1;
  for (int axis = 0; axis < 3; axis++)
  {
    if (first[axis] > last[axis]) return;  // no stored value lies in the voxel
    blocks *= static_cast<U64>(last[axis]) - first[axis] + 1;
  }
  if (blocks > MOST_BLOCKS_PER_VOXEL)
  {
    disable();
    return;
  }
  for (U32 z = first[2];; z++)
  {
    for (U32 y = first[1];; y++)
    {
      for (U32 x = first[0];; x++)
      {
        const U32 bit = bit_of(x, y, z, word_shift);
        bits[bit >> 6] |= 1ull << (bit & 63);
        if (x == last[0]) break;
      }
      if (y == last[1]) break;
    }
    if (z == last[2]) break;
  }
}
