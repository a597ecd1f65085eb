/*
 * Codes the move of each point as the difference between its new and its input coordinates, axis
 * by axis, and adds it back on reading. The previous difference of the same axis and return
 * position serves as the prediction, so both directions must visit points and axes in the same
 * order and skip the same points. The box gathered while writing reaches the header through
 * update_header.
 */
#include "layers/strata_diff.hpp"

#include "pointlib/LASheader.hpp"

using namespace stratum_code;

namespace {

I32 coordinate_of(const LASpoint* point, int coordinate)
{
  return coordinate == 0 ? point->X : (coordinate == 1 ? point->Y : point->Z);
}

void add_to_coordinate(LASpoint* point, int coordinate, I32 difference)
{
  I32& value = coordinate == 0 ? point->X : (coordinate == 1 ? point->Y : point->Z);
  // Unsigned addition wraps where signed overflow would be undefined, and it undoes the
  // subtraction in write: a move from 2147483647 to -2147483648 is stored as 1, and adding 1 gives
  // -2147483648 again.
  value = static_cast<I32>(static_cast<U32>(value) + static_cast<U32>(difference));
}

U32 bounds_bits(U32 fields)
{
  using namespace stratum_modification;
  if (fields == FIELDS_XY) return BOUNDS_X | BOUNDS_Y;
  if (fields == FIELDS_Z) return BOUNDS_Z;
  return BOUNDS_X | BOUNDS_Y | BOUNDS_Z;
}

}  // namespace

StratumDiff::StratumDiff(LASheader* header, U32 fields, U32 modification_mask, const char* description)
    : StratumPointwise(header, modification_mask | bounds_bits(fields), description)
{
  type = TYPE_DIFF;
  this->fields = fields;
  compression = COMPRESSION_POINTWISE;
  // Four contexts for each axis, one per return position. In an XYZ layer, Y at position 2 uses 2
  // + 4 * 1 = 6.
  contexts = fields == FIELDS_XY ? 8 : (fields == FIELDS_Z ? 4 : 12);
}

StratumDiffXY::StratumDiffXY(LASheader* header, U32 modification_mask, const char* description)
    : StratumDiff(header, FIELDS_XY, modification_mask, description)
{}

StratumDiffZ::StratumDiffZ(LASheader* header, U32 modification_mask, const char* description)
    : StratumDiff(header, FIELDS_Z, modification_mask, description)
{}

StratumDiffXYZ::StratumDiffXYZ(LASheader* header, U32 modification_mask, const char* description)
    : StratumDiff(header, FIELDS_XYZ, modification_mask, description)
{}

bool StratumDiff::concerns(int coordinate) const
{
  if (fields == FIELDS_XY) return coordinate < 2;
  if (fields == FIELDS_Z) return coordinate == 2;
  return true;
}

U32 StratumDiff::context(int coordinate, U32 position) const
{
  // a Z layer codes every point in one context
  if (fields == FIELDS_Z) return 0;
  return position + 4 * static_cast<U32>(coordinate);
}

bool StratumDiff::start_models(bool)
{
  ic = coder.start_integers(contexts);
  return true;
}

// The compressor was built on the coder's encoder or decoder, which finish() destroys right after
// this call.
void StratumDiff::release_models() { ic.reset(); }

void StratumDiff::widen(const LASpoint* point)
{
  for (int c = 0; c < 3; c++)
  {
    const I32 value = coordinate_of(point, c);
    // The first point sets both ends, so the initial zeros never count as coordinates.
    if (first || value > max[c]) max[c] = value;
    if (first || value < min[c]) min[c] = value;
  }
  first = false;
}

bool StratumDiff::write(const StratumPoint* point)
{
  if (ignored(point->input_point))
  {
    // A point passed over stays where it was but still belongs to the box, so its input
    // coordinates count and nothing is coded.
    widen(point->input_point);
    return true;
  }
  widen(point);
  const U32 position = return_position(point->input_point);
  for (int c = 0; c < 3; c++)
  {
    if (!concerns(c)) continue;
    const I32 difference = static_cast<I32>(static_cast<U32>(coordinate_of(point, c)) -
                                            static_cast<U32>(coordinate_of(point->input_point, c)));
    const U32 k = context(c, position);
    // Differences of 100, 100 and 103 in a fresh context are predicted as 0, 100 and 100, leaving
    // corrections of 100, 0 and 3.
    ic->compress(last[k], difference, k);
    last[k] = difference;
  }
  return true;
}

bool StratumDiff::read(LASpoint* point)
{
  if (ignored(point)) return true;
  const U32 position = return_position(point);
  for (int c = 0; c < 3; c++)
  {
    if (!concerns(c)) continue;
    const U32 k = context(c, position);
    const I32 difference = ic->decompress(last[k], k);
    add_to_coordinate(point, c, difference);
    last[k] = difference;
  }
  return true;
}

bool StratumDiff::update_header()
{
  // Only write widens the box, so without written points the header keeps its bounds.
  if (first) return true;
  if (concerns(0))
  {
    header->max_x = max[0] * header->x_scale_factor + header->x_offset;
    header->min_x = min[0] * header->x_scale_factor + header->x_offset;
  }
  if (concerns(1))
  {
    header->max_y = max[1] * header->y_scale_factor + header->y_offset;
    header->min_y = min[1] * header->y_scale_factor + header->y_offset;
  }
  if (concerns(2))
  {
    header->max_z = max[2] * header->z_scale_factor + header->z_offset;
    header->min_z = min[2] * header->z_scale_factor + header->z_offset;
  }
  return true;
}
