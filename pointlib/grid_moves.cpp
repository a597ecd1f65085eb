#include "pointlib/grid_moves.hpp"

#include <algorithm>

namespace {

// the most bits the scale factors and the offset difference may take for a move to be reckoned in
// 128 bits: |X·S| and |X_f·S_f| stay below 2^95 for 32-bit integers, their sum with the difference
// below 2^98
const U32 NARROW_SCALE_BITS = 62;
const U32 NARROW_OFFSET_BITS = 96;
// the same in 64 bits: |X·S| and |X_f·S_f| below 2^60, their sum with the difference below 2^62
const U32 SHORT_SCALE_BITS = 28;
const U32 SHORT_OFFSET_BITS = 60;

// the decimal digits of a whole number of at least 0
std::string digits_of(unsigned __int128 value)
{
  std::string digits;
  do
  {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string digits_of(const WholeNumber& value)
{
  // eighteen digits at a time, the lowest first
  const WholeNumber block(1000000000000000000LL);
  std::string digits;
  WholeNumber rest = value;
  do
  {
    WholeNumber quotient, remainder;
    rest.divide(block, &quotient, &remainder);
    I64 low = 0;
    remainder.to_i64(&low);
    std::string part = digits_of(static_cast<unsigned __int128>(low));
    if (quotient.sign() != 0) part.insert(0, 18 - part.size(), '0');
    digits.insert(0, part);
    rest = quotient;
  } while (rest.sign() != 0);
  return digits;
}

// digits × 10^exponent as a decimal text without an exponent and without zeros that say nothing
std::string decimal_text(std::string digits, I32 exponent)
{
  if (digits == "0") return digits;
  if (exponent >= 0) return digits.append(static_cast<size_t>(exponent), '0');
  const size_t fraction = static_cast<size_t>(-exponent);
  if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
  digits.insert(digits.size() - fraction, 1, '.');
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

WholeNumber absolute(const WholeNumber& value) { return value.sign() < 0 ? WholeNumber() - value : value; }

// whether a is a whole multiple of b (b not 0)
bool divides(const WholeNumber& b, const WholeNumber& a)
{
  WholeNumber quotient, remainder;
  a.divide(absolute(b), &quotient, &remainder);
  return remainder.sign() == 0;
}

}  // namespace

bool GridMoves::follow(const LASquantizer& from, const LASquantizer& to)
{
  const F64 from_scales[3] = {from.x_scale_factor, from.y_scale_factor, from.z_scale_factor};
  const F64 from_offsets[3] = {from.x_offset, from.y_offset, from.z_offset};
  const F64 to_scales[3] = {to.x_scale_factor, to.y_scale_factor, to.z_scale_factor};
  const F64 to_offsets[3] = {to.x_offset, to.y_offset, to.z_offset};
  bool can_move = false;
  for (int axis = 0; axis < 3; axis++)
  {
    Axis& a = axes[axis];
    a = Axis();
    const F64 values[4] = {from_scales[axis], from_offsets[axis], to_scales[axis], to_offsets[axis]};
    WholeNumber wholes[4];
    if (!wholes_over_one_power(values, 4, wholes, &a.exponent)) return false;
    const WholeNumber& file_scale = wholes[0];
    const WholeNumber& scale = wholes[2];
    const WholeNumber offset_difference = wholes[3] - wholes[1];
    // a grid of no steps brings no point over
    if (scale.sign() == 0 || file_scale.sign() == 0) continue;
    can_move = can_move || !divides(scale, file_scale) || !divides(scale, offset_difference);
    a.wide = scale.bit_length() > NARROW_SCALE_BITS || file_scale.bit_length() > NARROW_SCALE_BITS ||
             offset_difference.bit_length() > NARROW_OFFSET_BITS;
    if (a.wide)
    {
      a.wide_scale = scale;
      a.wide_file_scale = file_scale;
      a.wide_offset_difference = offset_difference;
    }
    else
    {
      a.scale = static_cast<I64>(scale.to_i128());
      a.file_scale = static_cast<I64>(file_scale.to_i128());
      a.offset_difference = offset_difference.to_i128();
      a.short_units = scale.bit_length() <= SHORT_SCALE_BITS && file_scale.bit_length() <= SHORT_SCALE_BITS &&
                      offset_difference.bit_length() <= SHORT_OFFSET_BITS;
      a.short_offset_difference = a.short_units ? static_cast<I64>(a.offset_difference) : 0;
    }
  }
  return can_move;
}

void GridMoves::note_wide(Axis& a, I64 from, I64 to)
{
  const WholeNumber move =
      absolute(WholeNumber(to) * a.wide_scale + a.wide_offset_difference - WholeNumber(from) * a.wide_file_scale);
  if (move.compare(a.wide_largest) > 0) a.wide_largest = move;
}

bool GridMoves::moved(int axis) const
{
  const Axis& a = axes[axis];
  return a.wide ? a.wide_largest.sign() != 0 : a.largest != 0;
}

std::string GridMoves::largest_text(int axis) const
{
  const Axis& a = axes[axis];
  const std::string digits = a.wide ? digits_of(a.wide_largest) : digits_of(static_cast<unsigned __int128>(a.largest));
  return decimal_text(digits, a.exponent);
}
