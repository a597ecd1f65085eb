#include "tools/specktrim/coordinate_cells.hpp"

#include <climits>

namespace {

// the least margin of a guess: a guess farther than this from every whole number is the quotient's
// cell for every quantizer whose bound is smaller
const F64 LEAST_MARGIN = 1.0 / 1048576.0;
// margins from this on leave too few points to the guesses to be worth them, and the range of
// stored values that surely fit is not told: every point is found exactly
const F64 LARGEST_MARGIN = 0.125;
// the sizes of the whole numbers the 128-bit form takes: X × a + b stays below 2^127 for a 32-bit X
const U32 NARROW_FACTOR_BITS = 94;
const U32 NARROW_SUMMAND_BITS = 125;
// the same in 64 bits, where the points on a border (one in a hundred, with a step of 1 and a scale
// factor of 0.01) are decided without a division of 128 bits
const U32 SHORT_FACTOR_BITS = 30;
const U32 SHORT_SUMMAND_BITS = 61;

}  // namespace

CoordinateCells::CoordinateCells(F64 scale, F64 offset, F64 step) : step(step)
{
  quick.scale = scale;
  quick.offset = offset;
  quick.inverse = 1.0 / step;
  const F64 values[3] = {scale, offset, step};
  WholeNumber wholes[3];
  if (!(step > 0.0) || !wholes_over_one_power(values, 3, wholes)) return;
  // How far a guess may lie from the quotient: the doubles of the scale factor, the offset and the
  // step against their decimals, the product, the sum, the inverse and the guess each round by at
  // most 2^-53 of a magnitude no larger than (|scale| 2^31 + |offset|) / step in cells, six such
  // errors together; 2^-49 of it is sixteen.
  const F64 bound = std::ldexp((std::fabs(scale) * 2147483648.0 + std::fabs(offset)) / step, -49);
  if (bound < LARGEST_MARGIN) quick.margin = std::max(bound, LEAST_MARGIN);
  if (wholes[0].bit_length() <= NARROW_FACTOR_BITS && wholes[1].bit_length() <= NARROW_SUMMAND_BITS &&
      wholes[2].bit_length() <= NARROW_SUMMAND_BITS)
  {
    form = wholes[0].bit_length() <= SHORT_FACTOR_BITS && wholes[1].bit_length() <= SHORT_SUMMAND_BITS &&
                   wholes[2].bit_length() <= SHORT_SUMMAND_BITS
               ? Form::SHORT
               : Form::NARROW;
    a = wholes[0].to_i128();
    b = wholes[1].to_i128();
    d = wholes[2].to_i128();
    return;
  }
  form = Form::WIDE;
  wide_a = wholes[0];
  wide_b = wholes[1];
  wide_d = wholes[2];
}

bool CoordinateCells::exact_index(I32 stored, I32* index) const
{
  I64 cell = 0;
  if (form == Form::SHORT)
  {
    const I64 numerator = static_cast<I64>(stored) * static_cast<I64>(a) + static_cast<I64>(b);
    const I64 divisor = static_cast<I64>(d);
    I64 quotient = numerator / divisor;
    if (numerator % divisor < 0) quotient--;  // rounded towards zero from below
    if (quotient < INT32_MIN || quotient > INT32_MAX) return false;
    cell = quotient;
  }
  else if (form == Form::NARROW)
  {
    const I128 numerator = static_cast<I128>(stored) * a + b;
    I128 quotient = numerator / d;
    if (numerator % d < 0) quotient--;  // rounded towards zero from below
    if (quotient < INT32_MIN || quotient > INT32_MAX) return false;
    cell = static_cast<I64>(quotient);
  }
  else if (form == Form::WIDE)
  {
    WholeNumber quotient, remainder;
    (WholeNumber(stored) * wide_a + wide_b).divide(wide_d, &quotient, &remainder);
    if (!quotient.to_i64(&cell) || cell < INT32_MIN || cell > INT32_MAX) return false;
  }
  else
    return false;
  *index = static_cast<I32>(cell);
  return true;
}

bool CoordinateCells::surely_fitting_stored(I32* low, I32* high) const
{
  const F64 lowest = -2147483648.0;
  const F64 highest = 2147483647.0;
  const F64 limit = CellGuess::LIMIT / 2 * step;  // coordinates up to this size surely fit
  const F64 scale = quick.scale, offset = quick.offset;
  if (form == Form::NONE || !(quick.margin < LARGEST_MARGIN) || !std::isfinite(limit) || !(limit > 0.0)) return false;
  if (scale == 0.0)
  {
    // every stored value has the offset as its coordinate
    if (!(std::fabs(offset) <= limit)) return false;
    *low = INT32_MIN;
    *high = INT32_MAX;
    return true;
  }
  const StoredInterval fitting = stored_interval(-limit, limit, scale, offset);
  const F64 from = std::max(std::ceil(fitting.lower + fitting.margin), lowest);
  const F64 to = std::min(std::floor(fitting.upper - fitting.margin), highest);
  if (!(from <= to)) return false;
  *low = static_cast<I32>(from);
  *high = static_cast<I32>(to);
  return true;
}

void VoxelCells::prepare(const F64 values[6])
{
  x = CoordinateCells(values[0], values[3], step_xy);
  y = CoordinateCells(values[1], values[4], step_xy);
  z = CoordinateCells(values[2], values[5], step_z);
  std::copy(values, values + 6, prepared_for);
  prepared = true;
}
