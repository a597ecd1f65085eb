#ifndef TOOLS_SPECKTRIM_FLOOR_QUOTIENT_HPP
#define TOOLS_SPECKTRIM_FLOOR_QUOTIENT_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pointlib/types.hpp"

// floor(coordinate / step) as a 32-bit cell index, the way cells and slices are numbered, but mostly
// without the division, whose latency dominates gridding a point.
//
// The step is the decimal the user typed, held as a double, and a cell begins on each multiple of it.
// A coordinate on such a border, computed from its stored integer (0.6 with the step 0.2), can come
// out of the division a little short of the whole number (2.9999999999999996): the quantizing, the
// step and the division round, and a coordinate that is the small difference of its scaled integer
// and a large offset keeps their rounding. A quotient less than 2^-22 below a whole number is taken
// as that number, so that the point starts its cell. That holds the rounding of the coordinates up
// to 2^30 cells from the origin (a unit in the last place of such a coordinate is at most 2^-22 of a
// cell), and stays below one stored step as long as a cell is narrower than four million of them
// (4 km at a scale of 0.001).
//
// The product of the coordinate with the rounded inverse of the step lies within three units in the
// last place of the rounded quotient. Up to 2^30 in size that is less than 2^-20; when the product lies
// farther than 2^-20 from every whole number, no whole number lies between the two and both round down
// to the same cell. Otherwise (near a cell border, near zero, far outside the 32-bit range, NaN) the
// quotient itself is taken, so the answer is always that of floor(coordinate / step). The product is
// rounded down by adding and taking away a large power of two, without converting to an integer
// and back.
class FloorQuotient
{
public:
  explicit FloorQuotient(F64 step = 1.0) { set_step(step); }

  void set_step(F64 new_step)
  {
    step = new_step;
    inverse = 1.0 / new_step;
  }
  F64 get_step() const { return step; }

  // floor(coordinate / step); false when it does not fit 32 bits
  bool index(F64 coordinate, I32* index) const
  {
    const F64 guess = coordinate * inverse;
    // beyond 2^30 in size the range check is left to the quotient; NaN fails both tests
    if (guess > -GUESS_LIMIT && guess < GUESS_LIMIT && floor_of_guess(guess, index)) return true;
    return divide(coordinate, step, index);
  }

  // the same for a coordinate that surely fits (surely_fits answered true)
  I32 index_of_fitting(F64 coordinate) const
  {
    I32 index = 0;
    if (!floor_of_guess(coordinate * inverse, &index)) divide(coordinate, step, &index);
    return index;
  }
  // The index of a coordinate that surely fits where it is found without the division, answering
  // true; otherwise false, and *index is not its index. Without a branch, so that a loop over many
  // coordinates can take several at once.
  bool index_of_fitting_without_division(F64 coordinate, I32* index) const
  {
    const F64 guess = coordinate * inverse;
    const F64 whole = whole_below(guess);
    *index = static_cast<I32>(whole);
    return clear_of_whole(guess, whole);
  }

  // whether index surely answers true: then the quotient lies within 2^-20 of a guess below 2^30 in
  // size, and its floor fits 32 bits
  bool surely_fits(F64 coordinate) const
  {
    const F64 guess = coordinate * inverse;
    return guess > -GUESS_LIMIT && guess < GUESS_LIMIT;
  }

  // The stored values whose coordinate scale * stored + offset surely fits, as one range from *low to
  // *high; false when there are none (or they cannot be told). The range is taken narrower than
  // rounding can move its ends: its coordinates reach at most half the guesses' limit.
  bool surely_fitting_stored(F64 scale, F64 offset, I32* low, I32* high) const;

  // floor(coordinate / step) by the division, a quotient just short of a border taken as the
  // border; false when it does not fit 32 bits
  static bool divide(F64 coordinate, F64 step, I32* index)
  {
    const F64 quotient = coordinate / step;
    // floor(q) lies in the 32-bit range exactly when q does not lie below its lowest value nor
    // reach one past its highest; NaN fails both
    if (!(quotient >= -2147483648.0 && quotient < 2147483648.0)) return false;
    I64 cell = static_cast<I64>(quotient);  // towards zero
    if (static_cast<F64>(cell) > quotient) cell--;
    const F64 border = static_cast<F64>(cell + 1);
    if (border - quotient <= BORDER_ROUNDING && border < 2147483648.0) cell++;
    *index = static_cast<I32>(cell);
    return true;
  }

private:
  // the floor of a guess below 2^30 in size, when the guess lies farther than 2^-20 from every
  // whole number; false otherwise
  static bool floor_of_guess(F64 guess, I32* index)
  {
    const F64 whole = whole_below(guess);
    if (!clear_of_whole(guess, whole)) return false;
    *index = static_cast<I32>(whole);
    return true;
  }
  // guess - 1/2 rounded to the nearest whole number by the addition: the whole number below the
  // guess, unless the guess lies within 2^-20 of a whole number, which clear_of_whole tells
  static F64 whole_below(F64 guess) { return ((guess - 0.5) + ROUNDING) - ROUNDING; }
  // whether the guess lies farther than 2^-20 from every whole number, given whole_below(guess); the
  // difference is exact for guesses of two and more in size, and off by at most 2^-53 below
  static bool clear_of_whole(F64 guess, F64 whole)
  {
    const F64 above_whole = guess - whole;
    return (above_whole > MARGIN) & (above_whole < 1.0 - MARGIN);
  }

  // guesses up to 2^30 in size are taken: eight units in their last place are at most 2^-20
  static constexpr F64 GUESS_LIMIT = 1073741824.0;
  static constexpr F64 MARGIN = 1.0 / 1048576.0;
  // how far below a whole number a quotient is taken as that number: with the three units in the
  // last place of a guess below 2^30 in size (3 * 2^-22), such a quotient lies within 2^-20 of the
  // guess's whole number, where the guess is not clear of it, so the quick forms divide too, and agree
  static constexpr F64 BORDER_ROUNDING = 1.0 / 4194304.0;
  // 1.5 * 2^52: added to a number below 2^51 in size, it leaves that number rounded to a whole one
  static constexpr F64 ROUNDING = 6755399441055744.0;

  F64 step;
  F64 inverse;
};

// The stored values whose coordinate scale * stored + offset lies between `from` and `to` (in either
// order): the real interval from `lower` to `upper` of stored values, and a margin in stored units far
// beyond what the rounding of quantizing, dividing and these divisions can move its ends (two units,
// and 2^-40 of every magnitude involved). Widened by the margin, the interval holds every stored
// value whose coordinate can land between the two; narrowed by it, only such values.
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

inline bool FloorQuotient::surely_fitting_stored(F64 scale, F64 offset, I32* low, I32* high) const
{
  const F64 lowest = -2147483648.0;
  const F64 highest = 2147483647.0;
  const F64 limit = GUESS_LIMIT / 2 * step;  // coordinates up to this size surely fit
  if (!std::isfinite(scale) || !std::isfinite(offset) || !std::isfinite(limit) || !(limit > 0.0)) return false;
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

#endif
