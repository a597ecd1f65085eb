/*
 * Moves the stored 32-bit coordinates of LAS points to another scale factor, another offset or
 * both while they are read. Opening lets LASreaderLAS read the header, sets the file's own values
 * aside and writes the new ones into the header. Each point is then turned back with the kept
 * values and divided onto the grid the header now shows, so the header's grid must stay as it is
 * between points. A bounding box end that no longer fits only warns at open, while a coordinate
 * that no longer fits prints an error and ends the reading until the next open.
 */
#include "io/LASreaderLASrescale.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "pointlib/LASquantizer.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/grid_moves.hpp"

namespace {

// a value rounded half away from zero to a whole number (still in double precision)
F64 round_away(F64 value)
{
  // The cast below cuts towards zero, so adding half a unit on the value's own side rounds it: 2.5
  // becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3. NaN takes the second branch, stays
  // NaN and is returned before the cast.
  const F64 shifted = value >= 0.0 ? value + 0.5 : value - 0.5;
  // whole numbers beyond 2^52 need no rounding; truncating them through an integer would overflow
  if (!(shifted > -4503599627370496.0 && shifted < 4503599627370496.0)) return shifted;
  return static_cast<F64>(static_cast<I64>(shifted));
}

// true when the rounded value lies outside the range of stored 32-bit coordinates (NaN included)
bool overflows(F64 value)
{
  const F64 rounded = round_away(value);
  // Rounding comes before the test, so 2147483647.4 still fits while 2147483647.5 becomes
  // 2147483648 and does not. The test is written as a negated "inside" because comparisons with
  // NaN are false, which makes NaN count as overflow.
  return !(rounded >= -2147483648.0 && rounded <= 2147483647.0);
}

// one axis of the header as the open checks see it
struct Axis
{
  F64 min;
  F64 max;
  const char* min_name;
  const char* max_name;
};

Axis axis_of(const LASheader& header, int axis)
{
  switch (axis)
  {
  case 0: return {header.min_x, header.max_x, "min_x", "max_x"};
  case 1: return {header.min_y, header.max_y, "min_y", "max_y"};
  default: return {header.min_z, header.max_z, "min_z", "max_z"};
  }
}

// Returns a reference into the header, so that assigning to the result changes the header itself.
// An axis other than 0 or 1 means z, here as in axis_of and offset_of.
F64& scale_of(LASheader& header, int axis)
{
  return axis == 0 ? header.x_scale_factor : (axis == 1 ? header.y_scale_factor : header.z_scale_factor);
}

F64& offset_of(LASheader& header, int axis)
{
  return axis == 0 ? header.x_offset : (axis == 1 ? header.y_offset : header.z_offset);
}

const char axis_letter[3] = {'x', 'y', 'z'};

// true when the bounds do not fit 32-bit stored integers with this offset and scale factor
bool misfits(F64 min, F64 max, F64 offset, F64 scale)
{
  // The quotients are compared without rounding, which is up to half a unit stricter at the ends
  // than overflows(). A NaN quotient compares false and counts as fitting.
  return (max - offset) / scale > 2147483647.0 || (min - offset) / scale < -2147483648.0;
}

// The open check of the converted axes: each end of the bounding box is quantized with the file's
// offset and scale factor, and `convert` (axis, stored integer) gives its value on the new grid;
// `warn` (axis, bound name) prints the warning of an end whose value no longer fits 32 bits.
template <typename Convert, typename Warn>
void warn_on_bound_overflow(const LASheader& header, const bool converted[3], const F64 file_scale[3],
                            const F64 file_offset[3], Convert convert, Warn warn)
{
  for (int axis = 0; axis < 3; axis++)
  {
    if (!converted[axis]) continue;
    const Axis bounds = axis_of(header, axis);
    for (int end = 0; end < 2; end++)
    {
      const F64 bound = end ? bounds.max : bounds.min;
      // The header already holds the new grid at this point, so the file's own offset and scale
      // factor have to come in as arguments to get the integer the file would have stored for this
      // bound.
      const I32 stored = LASquantizer::quantize(bound, file_offset[axis], file_scale[axis]);
      if (overflows(convert(axis, stored))) warn(axis, end ? bounds.max_name : bounds.min_name);
    }
  }
}

// Brings the converted axes of the point to the new grid; `convert` (axis, stored integer) gives
// the value on the new grid, and `moves` (when `noting`) notes each coordinate brought over. At the
// first axis that no longer fits 32 bits `report` (axis) prints the error and the answer is false.
template <bool noting, typename Convert, typename Report>
bool requantize_axes(LASpoint& point, const bool converted[3], GridMoves* moves, Convert convert, Report report)
{
  I32* stored[3] = {&point.X, &point.Y, &point.Z};
  for (int axis = 0; axis < 3; axis++)
  {
    if (!converted[axis]) continue;
    // Kept because the next call overwrites the coordinate, while a noted move needs both the old
    // and the new integer.
    const I32 file_stored = *stored[axis];
    if (!requantize_coordinate(convert(axis, file_stored), *stored[axis]))
    {
      // The failing coordinate keeps its file value, but axes before it are already on the new
      // grid. The point is then a mixture, which is why the callers turn this answer into the end
      // of reading.
      report(axis);
      return false;
    }
    // `moves` is used without a null test: the noting variant may only run while grid_moves is
    // set, which read_point_default sees to.
    if constexpr (noting) moves->note(axis, file_stored, *stored[axis]);
  }
  return true;
}

}  // namespace

// On false `stored` is left untouched, so a caller can still use the old value. On true it holds
// the value rounded half away from zero.
bool requantize_coordinate(F64 value, I32& stored)
{
  if (overflows(value)) return false;
  stored = static_cast<I32>(round_away(value));
  return true;
}

// Prefers to move the offset and coarsens the scale factor only if centring is not enough. With
// scale 0.01, offset 0 and bounds 0 to 30000000 the upper end needs 3e9 units; around the centre
// 15000000 it needs 1.5e9, so just the offset changes. The two flags are set but not cleared here,
// so the caller has to start them as false.
void fit_quantizer_to_bounding_box(LASheader& header, bool& scale_changed, bool& offset_changed)
{
  static const char* const scale_messages[3] = {
      "WARNING: i changed x_scale_factor from %g to %g to accommodate enlarged bounding box\n",
      "WARNING: i changed y_scale_factor from %g to %g to accommodate enlarged bounding box\n",
      "WARNING: i changed  z_scale_factor from %g to %g to accommodate enlarged bounding box\n"};
  static const char* const offset_messages[3] = {
      "WARNING: i changed x_offset from %g to %g to accommodate enlarged bounding box\n",
      "WARNING: i changed y_offset from %g to %g to accommodate enlarged bounding box\n",
      "WARNING: i changed z_offset from %g to %g to accommodate enlarged bounding box\n"};
  for (int axis = 0; axis < 3; axis++)
  {
    const Axis bounds = axis_of(header, axis);
    F64& scale = scale_of(header, axis);
    F64& offset = offset_of(header, axis);
    // bounds or a scale factor that no change can make fit are left to the header's own checks
    if (!std::isfinite(bounds.min) || !std::isfinite(bounds.max) || !std::isfinite(scale) || scale == 0.0) continue;
    if (!misfits(bounds.min, bounds.max, offset, scale)) continue;
    const F64 centre = round_away((bounds.min + bounds.max) / 2.0);
    F64 coarser = scale;
    while (std::isfinite(coarser) && misfits(bounds.min, bounds.max, centre, coarser)) coarser *= 10.0;
    // The scale factor was tried against the centre, the best case for this box. For bounds 0 to
    // 100000000 at scale 0.01 the centre 50000000 still needs 5e9 units, so the factor becomes
    // 0.1, which needs 5e8.
    if (coarser != scale)
    {
      std::fprintf(stderr, scale_messages[axis], scale, coarser);
      scale = coarser;
      scale_changed = true;
    }
    // Tested again because a coarser scale factor may have made the old offset sufficient: in the
    // case of 0 to 100000000 at 0.1, offset 0 needs 1e9 units and is kept.
    if (misfits(bounds.min, bounds.max, offset, scale))
    {
      std::fprintf(stderr, offset_messages[axis], offset, centre);
      offset = centre;
      offset_changed = true;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// rescaling

LASreaderLASrescale::LASreaderLASrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor,
                                         bool warn_on_overflow)
    : warn_on_overflow(warn_on_overflow), scale_factor{x_scale_factor, y_scale_factor, z_scale_factor}
{
  // the points change as they are read: every one goes through read_point_default, and no records
  // are handed out
  change_raw_points();
}

// Must run after the header is read and before a point is converted. The file's factors are saved
// first because the loop overwrites them in the header. A requested factor of 0.0 keeps the file's
// factor for that axis, and a factor equal to the file's leaves the axis unconverted, so its
// integers pass through unchanged.
void LASreaderLASrescale::take_scale_factors()
{
  file_x_scale_factor = header.x_scale_factor;
  file_y_scale_factor = header.y_scale_factor;
  file_z_scale_factor = header.z_scale_factor;
  bool* flags[3] = {&rescale_x, &rescale_y, &rescale_z};
  for (int axis = 0; axis < 3; axis++)
  {
    F64& scale = scale_of(header, axis);
    *flags[axis] = scale_factor[axis] != 0.0 && scale_factor[axis] != scale;
    if (*flags[axis]) scale = scale_factor[axis];
  }
}

bool LASreaderLASrescale::open(ByteStreamIn* stream, bool peek_only, U32 decompress_selective)
{
  if (!LASreaderLAS::open(stream, peek_only, decompress_selective)) return false;
  // Clears the stop left by an overflow in an earlier input, otherwise a reopened reader would
  // deliver no points.
  overflowed = false;
  take_scale_factors();
  // The combined reader switches this check off, since its offsets are not yet taken at this
  // moment and it makes a joint check of its own.
  if (warn_on_overflow)
  {
    const bool flags[3] = {rescale_x, rescale_y, rescale_z};
    const F64 file_scale[3] = {file_x_scale_factor, file_y_scale_factor, file_z_scale_factor};
    const F64 file_offset[3] = {header.x_offset, header.y_offset, header.z_offset};
    warn_on_bound_overflow(
        header, flags, file_scale, file_offset,
        [&](int axis, I32 stored) { return stored * file_scale[axis] / scale_of(header, axis); },
        [&](int axis, const char* bound_name) {
          std::fprintf(stderr, "WARNING: rescaling from %g to %g causes LAS integer overflow for %s\n",
                       file_scale[axis], scale_of(header, axis), bound_name);
        });
  }
  return true;
}

bool LASreaderLASrescale::read_point_default() { return grid_moves ? convert_noting() : convert_point<false>(); }

// Kept out of line so that the noting variant does not grow the body of read_point_default, which
// is run for each point.
__attribute__((noinline)) bool LASreaderLASrescale::convert_noting() { return convert_point<true>(); }

template <bool noting>
bool LASreaderLASrescale::convert_point()
{
  // The flag is tested first, so after an overflow no further point is taken from the stream.
  // False therefore means either that the base reader gave no point or that a coordinate did not
  // fit.
  if (overflowed || !LASreaderLAS::read_point_default()) return false;
  const bool flags[3] = {rescale_x, rescale_y, rescale_z};
  const F64 file_scale[3] = {file_x_scale_factor, file_y_scale_factor, file_z_scale_factor};
  // The offset plays no part, as it is the same on both grids: 12347 at 0.001 becomes 1234.7 at
  // 0.01 and is stored as 1235. Going finer can overflow: 300000000 at 0.01 would need 3e9 units
  // at 0.001.
  overflowed = !requantize_axes<noting>(
      point, flags, grid_moves,
      [&](int axis, I32 stored) { return stored * file_scale[axis] / scale_of(header, axis); },
      [&](int axis) {
        print_error("ERROR: rescaling from %g to %g causes LAS integer overflow for %c of point %" PRId64 "\n",
                    file_scale[axis], scale_of(header, axis), axis_letter[axis], points_read);
      });
  return !overflowed;
}

// ---------------------------------------------------------------------------------------------
// reoffsetting

LASreaderLASreoffset::LASreaderLASreoffset(F64 x_offset, F64 y_offset, F64 z_offset)
    : auto_reoffset(false), offset{x_offset, y_offset, z_offset}
{
  change_raw_points();
}

// The zeros are only a start: take_offsets works out the offsets anew from the bounding box at
// each open.
LASreaderLASreoffset::LASreaderLASreoffset() : auto_reoffset(true), offset{0.0, 0.0, 0.0} { change_raw_points(); }

// Uses the scale factor the header holds when it is called, so in the combined reader it has to
// follow take_scale_factors. Unlike a scale factor, a requested offset of 0.0 is a real value and
// not a sign to keep the file's.
void LASreaderLASreoffset::take_offsets()
{
  if (auto_reoffset)
  {
    for (int axis = 0; axis < 3; axis++)
    {
      const Axis bounds = axis_of(header, axis);
      const F64 scale = scale_of(header, axis);
      offset[axis] = 0.0;
      // The limits keep the sum of the two bounds finite and turn away NaN and infinite bounds,
      // for which the offset stays 0.
      if (bounds.min > -2e307 && bounds.min < 2e307 && bounds.max > -2e307 && bounds.max < 2e307)
      {
        // the centre of the box in stored units, cut down to a multiple of ten million units; a
        // centre beyond the 64-bit range cannot be stored with any offset and keeps 0
        const F64 centre = (bounds.min + bounds.max) / scale / 20000000.0;
        // Dividing by twenty million halves the sum and counts in ten millions at once. Bounds
        // 500000 and 501000 at scale 0.01 give 5.005, cut to 5, and so the offset 5 * 10000000 *
        // 0.01 = 500000. The test also stops an infinite or NaN quotient, as from a zero scale
        // factor, before the cast.
        if (centre > -9.2e18 && centre < 9.2e18)
          offset[axis] = static_cast<F64>(static_cast<I64>(centre)) * 10000000.0 * scale;
      }
    }
  }
  file_x_offset = header.x_offset;
  file_y_offset = header.y_offset;
  file_z_offset = header.z_offset;
  bool* flags[3] = {&reoffset_x, &reoffset_y, &reoffset_z};
  for (int axis = 0; axis < 3; axis++)
  {
    F64& current = offset_of(header, axis);
    *flags[axis] = offset[axis] != current;
    if (*flags[axis]) current = offset[axis];
  }
}

bool LASreaderLASreoffset::open(ByteStreamIn* stream, bool peek_only, U32 decompress_selective)
{
  if (!LASreaderLAS::open(stream, peek_only, decompress_selective)) return false;
  overflowed = false;
  take_offsets();
  const bool flags[3] = {reoffset_x, reoffset_y, reoffset_z};
  const F64 file_offset[3] = {file_x_offset, file_y_offset, file_z_offset};
  const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  warn_on_bound_overflow(
      header, flags, scale, file_offset,
      [&](int axis, I32 stored) {
        // The stored integer is turned into a coordinate with the file's offset and measured from
        // the new one: 12345 at scale 0.01 and offset 1000 is 1123.45, which is 112345 units from
        // offset 0.
        return (stored * scale[axis] + file_offset[axis] - offset_of(header, axis)) / scale[axis];
      },
      [&](int axis, const char* bound_name) {
        std::fprintf(stderr, "WARNING: reoffsetting from %g to %g causes LAS integer overflow for %s\n",
                     file_offset[axis], offset_of(header, axis), bound_name);
      });
  return true;
}

bool LASreaderLASreoffset::read_point_default() { return grid_moves ? convert_noting() : convert_point<false>(); }

__attribute__((noinline)) bool LASreaderLASreoffset::convert_noting() { return convert_point<true>(); }

template <bool noting>
bool LASreaderLASreoffset::convert_point()
{
  if (overflowed || !LASreaderLAS::read_point_default()) return false;
  const bool flags[3] = {reoffset_x, reoffset_y, reoffset_z};
  const F64 file_offset[3] = {file_x_offset, file_y_offset, file_z_offset};
  overflowed = !requantize_axes<noting>(
      point, flags, grid_moves,
      [&](int axis, I32 stored) {
        const F64 scale = scale_of(header, axis);
        return (stored * scale + file_offset[axis] - offset_of(header, axis)) / scale;
      },
      [&](int axis) {
        print_error("ERROR: reoffsetting from %g to %g causes LAS integer overflow for %c of point %" PRId64 "\n",
                    file_offset[axis], offset_of(header, axis), axis_letter[axis], points_read);
      });
  return !overflowed;
}

// ---------------------------------------------------------------------------------------------
// rescaling and reoffsetting

LASreaderLASrescalereoffset::LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor,
                                                         F64 x_offset, F64 y_offset, F64 z_offset)
    : LASreaderLASrescale(x_scale_factor, y_scale_factor, z_scale_factor, false),
      LASreaderLASreoffset(x_offset, y_offset, z_offset)
{}

LASreaderLASrescalereoffset::LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
    : LASreaderLASrescale(x_scale_factor, y_scale_factor, z_scale_factor, false), LASreaderLASreoffset()
{}

// Both changes are made in one step with one rounding. Going through the two single conversions
// could fail halfway: 300000000 at 0.01 overflows at 0.001 on its own, but with the offset moved
// from 0 to 2000000 it needs only 1e9 units.
bool LASreaderLASrescalereoffset::open(ByteStreamIn* stream, bool peek_only, U32 decompress_selective)
{
  if (!LASreaderLASrescale::open(stream, peek_only, decompress_selective)) return false;
  // Only the offsets are taken here; LASreaderLASreoffset::open would open the stream a second
  // time. Both bases share one LASreaderLAS and its header, so the automatic offset is computed
  // with the new scale factor.
  take_offsets();
  const bool rescaled[3] = {rescale_x, rescale_y, rescale_z};
  const bool reoffset[3] = {reoffset_x, reoffset_y, reoffset_z};
  const bool converted[3] = {rescaled[0] || reoffset[0], rescaled[1] || reoffset[1], rescaled[2] || reoffset[2]};
  const F64 file_scale[3] = {file_x_scale_factor, file_y_scale_factor, file_z_scale_factor};
  const F64 file_offset[3] = {file_x_offset, file_y_offset, file_z_offset};
  warn_on_bound_overflow(
      header, converted, file_scale, file_offset,
      [&](int axis, I32 stored) {
        F64 value = stored * file_scale[axis];
        if (reoffset[axis]) value += file_offset[axis] - offset_of(header, axis);
        return value / scale_of(header, axis);
      },
      [&](int axis, const char* bound_name) {
        std::fprintf(stderr,
                     "WARNING: rescaling from %g to %g and reoffsetting from %g to %g causes LAS integer overflow "
                     "for %s\n",
                     file_scale[axis], scale_of(header, axis), file_offset[axis], offset_of(header, axis), bound_name);
      });
  return true;
}

bool LASreaderLASrescalereoffset::read_point_default()
{
  return grid_moves ? convert_noting() : convert_point<false>();
}

__attribute__((noinline)) bool LASreaderLASrescalereoffset::convert_noting() { return convert_point<true>(); }

template <bool noting>
bool LASreaderLASrescalereoffset::convert_point()
{
  // Each base has its own `overflowed`. This class uses the one of LASreaderLASrescale, which that
  // class's open has cleared, and reads straight from LASreaderLAS so that neither base converts
  // the point first.
  if (LASreaderLASrescale::overflowed || !LASreaderLAS::read_point_default()) return false;
  const bool rescaled[3] = {rescale_x, rescale_y, rescale_z};
  const bool reoffset[3] = {reoffset_x, reoffset_y, reoffset_z};
  const bool converted[3] = {rescaled[0] || reoffset[0], rescaled[1] || reoffset[1], rescaled[2] || reoffset[2]};
  const F64 file_scale[3] = {file_x_scale_factor, file_y_scale_factor, file_z_scale_factor};
  const F64 file_offset[3] = {file_x_offset, file_y_offset, file_z_offset};
  LASreaderLASrescale::overflowed = !requantize_axes<noting>(
      point, converted, grid_moves,
      [&](int axis, I32 stored) {
        const F64 new_scale = scale_of(header, axis);
        // An axis that keeps its offset leaves it out altogether, since adding and subtracting the
        // same number could cost precision and change the rounding.
        return reoffset[axis] ? (stored * file_scale[axis] + file_offset[axis] - offset_of(header, axis)) / new_scale
                              : stored * file_scale[axis] / new_scale;
      },
      [&](int axis) {
        print_error(
            "ERROR: rescaling from %g to %g and reoffsetting from %g to %g causes LAS integer overflow "
            "for %c of point %" PRId64 "\n",
            file_scale[axis], scale_of(header, axis), file_offset[axis], offset_of(header, axis), axis_letter[axis],
            points_read);
      });
  return !LASreaderLASrescale::overflowed;
}
