#ifndef TOOLS_SPECKTRIM_COORDINATE_CELLS_HPP
#define TOOLS_SPECKTRIM_COORDINATE_CELLS_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pointlib/LASquantizer.hpp"
#include "pointlib/exact_decimal.hpp"
#include "pointlib/types.hpp"

// The cells of one axis of the points of a quantizer, numbered as cells and slices are: cell k holds
// the coordinates from k × step up to (k + 1) × step, the coordinate of a stored integer X being
// X × scale + offset. The scale factor, the offset and the step are the decimals the user typed (the
// decimals of their shortest texts), and the cell of X is floor((X × scale + offset) / step) of these
// decimals exactly: a point on a border begins the cell above it, a point below it by any amount lies
// in the cell below.
//
// Most points are found quickly. The guess, the coordinate in doubles times the rounded inverse of the
// step, lies within a bound of the exact quotient that the quantizer and the step fix: 2^-49 of the
// largest magnitude in cells that a 32-bit stored value and the offset can make (well beyond the
// rounding of the three doubles against their decimals, of the product, the sum, the inverse and the
// guess).
// Where the guess lies farther than that bound (and at least 2^-20) from every whole number, no whole
// number lies between the guess and the quotient, and both round down to the same cell. The others
// (near a border, far out, not a number) are decided in whole numbers: over one power of ten the
// scale factor, the offset and the step are whole numbers A, B and D, and the cell is
// floor((X × A + B) / D), in 128 bits where the decimals allow it, else in whole numbers of any size.
//
// The quick floor rounds by adding and taking away a large power of two, without converting to an
// integer and back.

// the quick part, plain numbers that a loop over many points keeps in registers
struct CellGuess
{
  F64 scale = 1.0;
  F64 offset = 0.0;
  F64 inverse = 1.0;
  F64 margin = 1.0;  // how far a guess must lie from every whole number; 1 where no guess is taken

  // guesses up to 2^30 in size are taken: the whole number below them is found exactly
  static constexpr F64 LIMIT = 1073741824.0;

  F64 guess(I32 stored) const { return (scale * stored + offset) * inverse; }
  // The cell of a stored value whose guess lies below LIMIT in size, answering true, where the guess
  // lies clear of every whole number; otherwise false, and *index is not its cell. Without a branch,
  // so that a loop over many stored values can take several at once.
  bool clear_index(I32 stored, I32* index) const { return floor_if_clear(guess(stored), index); }
  bool floor_if_clear(F64 guess, I32* index) const
  {
    // guess - 1/2 rounded to the nearest whole number by the addition: the whole number below the
    // guess, unless the guess lies within the margin of a whole number, which the test tells; the
    // difference is exact for guesses of two and more in size, and off by at most 2^-53 below
    const F64 whole = ((guess - 0.5) + ROUNDING) - ROUNDING;
    *index = static_cast<I32>(whole);
    const F64 above_whole = guess - whole;
    return (above_whole > margin) & (above_whole < 1.0 - margin);
  }

private:
  // 1.5 * 2^52: added to a number below 2^51 in size, it leaves that number rounded to a whole one
  static constexpr F64 ROUNDING = 6755399441055744.0;
};

class CoordinateCells
{
public:
  CoordinateCells() : CoordinateCells(1.0, 0.0, 1.0) {}
  CoordinateCells(F64 scale, F64 offset, F64 step);

  // the cell of a stored value; false (*index untouched) when it does not fit 32 bits, or the
  // quantizer and step make no cells (a value that is not finite, a step that is not above 0)
  bool index(I32 stored, I32* index) const
  {
    const F64 guess = quick.guess(stored);
    // beyond the limit the range check is left to the exact form; NaN fails both tests
    I32 cell;
    if (guess > -CellGuess::LIMIT && guess < CellGuess::LIMIT && quick.floor_if_clear(guess, &cell))
    {
      *index = cell;
      return true;
    }
    return exact_index(stored, index);
  }
  // the same for a stored value that surely fits (within the range of surely_fitting_stored)
  I32 index_of_fitting(I32 stored) const
  {
    I32 index = 0;
    if (!quick.clear_index(stored, &index)) exact_index(stored, &index);
    return index;
  }
  // The stored values whose cell surely fits 32 bits and is found quickly or exactly without a
  // check of its range, as one range from *low to *high; false when there are none (or they cannot
  // be told). The range is taken narrower than rounding can move its ends: its coordinates reach at
  // most half the guesses' limit.
  bool surely_fitting_stored(I32* low, I32* high) const;
  // the cell in whole numbers, whatever the guess
  bool exact_index(I32 stored, I32* index) const;

  // the quick part, for a loop over stored values that surely fit
  const CellGuess& guesses() const { return quick; }
  F64 get_step() const { return step; }

private:
  CellGuess quick;
  F64 step;
  // the exact form: floor((X × a + b) / d) with d above 0
  enum class Form
  {
    NONE,    // no cells: every index fails
    SHORT,   // a, b and d in 64 bits, X × a + b without overflow
    NARROW,  // a, b and d in 128 bits, X × a + b without overflow
    WIDE,    // in whole numbers of any size
  };
  Form form = Form::NONE;
  I128 a = 0, b = 0, d = 1;
  WholeNumber wide_a, wide_b, wide_d;
};

// The voxels of the points of one quantizer: cells of step_xy in x and y, slices of step_z in z.
// `use` prepares them for the quantizer of the points at hand, anew only when its scale factors or
// offsets differ from the last ones (a few microseconds: once per file).
class VoxelCells
{
public:
  VoxelCells(F64 step_xy = 1.0, F64 step_z = 1.0) : step_xy(step_xy), step_z(step_z) {}
  void use(const LASquantizer& quantizer)
  {
    const F64 values[6] = {quantizer.x_scale_factor, quantizer.y_scale_factor, quantizer.z_scale_factor,
                           quantizer.x_offset,       quantizer.y_offset,       quantizer.z_offset};
    if (!prepared || !std::equal(values, values + 6, prepared_for, same_bits)) prepare(values);
  }

  CoordinateCells x, y, z;

private:
  F64 step_xy, step_z;
  F64 prepared_for[6] = {0, 0, 0, 0, 0, 0};
  bool prepared = false;
  static bool same_bits(F64 a, F64 b) { return a == b || (std::isnan(a) && std::isnan(b)); }
  void prepare(const F64 values[6]);
};

// The stored values whose coordinate scale * stored + offset lies between `from` and `to` (in either
// order): the real interval from `lower` to `upper` of stored values, and a margin in stored units far
// beyond what the rounding of quantizing, dividing and these divisions, and the decimals the doubles
// stand for, can move its ends (two units, and 2^-40 of every magnitude involved). Widened by the
// margin, the interval holds every stored value whose coordinate can land between the two; narrowed
// by it, only such values.
struct StoredInterval
{
  F64 lower;
  F64 upper;
  F64 margin;
};

inline StoredInterval stored_interval(F64 from, F64 to, F64 scale, F64 offset)
{
  const F64 end1 = (from - offset) / scale;
  const F64 end2 = (to - offset) / scale;
  const F64 margin =
      2.0 + std::ldexp(std::fabs(end1) + std::fabs(end2) + std::fabs(offset / scale) + 2147483648.0, -40);
  return {std::min(end1, end2), std::max(end1, end2), margin};
}

#endif
