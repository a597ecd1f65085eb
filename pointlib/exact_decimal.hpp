#ifndef POINTLIB_EXACT_DECIMAL_HPP
#define POINTLIB_EXACT_DECIMAL_HPP

// Exact reckoning with the decimals that scale factors, offsets and steps stand for. A user types
// 0.01 or 4099999.9999993, and a header holds the double nearest to it, which is a little off. Where a
// border, a grid or a multiple is decided, each double is taken as the decimal of its shortest text
// (the fewest digits that read back as the same double, as option texts are written back), and the
// decision is made in whole numbers, never within a tolerance.

#include <cstddef>
#include <vector>

#include "pointlib/types.hpp"

// signed 128-bit integers, for exact decisions that the decimals of a file make often
__extension__ typedef __int128 I128;

// A signed whole number of any size. Only where 128 bits cannot hold a decision (decimals of very
// different magnitudes) does it come into play; it allocates.
class WholeNumber
{
public:
  WholeNumber() = default;
  explicit WholeNumber(I64 value);
  // digits × 10^power
  static WholeNumber decimal(I64 digits, U32 power);

  // -1, 0 or 1
  int sign() const { return magnitude.empty() ? 0 : (negative ? -1 : 1); }
  int compare(const WholeNumber& other) const;
  WholeNumber operator+(const WholeNumber& other) const;
  WholeNumber operator-(const WholeNumber& other) const;
  WholeNumber operator*(const WholeNumber& other) const;
  // floor(this / divisor) and the remainder this - quotient × divisor (0 ≤ remainder < divisor), for
  // a divisor above 0
  void divide(const WholeNumber& divisor, WholeNumber* quotient, WholeNumber* remainder) const;

  // the bits of its size (0 for 0)
  U32 bit_length() const;
  // its value, when its size takes at most 126 bits
  I128 to_i128() const;
  // its value into *value, when it fits 64 bits
  bool to_i64(I64* value) const;
  // numerator / denominator (above 0) as a double, within a few units in its last place
  static F64 ratio(const WholeNumber& numerator, const WholeNumber& denominator);

private:
  std::vector<U32> magnitude;  // 32-bit limbs, the lowest first, no zero limb at the top
  bool negative = false;       // never set for 0
};

// The decimal a double stands for: digits × 10^exponent, the digits without a zero at their end
// (0 for zero).
struct DecimalNumber
{
  I64 digits;
  I32 exponent;
};

// the decimal of the shortest text of a finite value; false for NaN and infinities
bool decimal_of(F64 value, DecimalNumber* decimal);

// The decimals of `count` values as whole numbers over one power of ten: value i is wholes[i] ×
// 10^exponent, with the exponent the lowest that the decimals need. False when a value is not finite.
bool wholes_over_one_power(const F64* values, size_t count, WholeNumber* wholes, I32* exponent = nullptr);

// The ratio (a − b) / unit of the decimals of three values, as numerator / denominator with a
// denominator above 0.
class DecimalRatio
{
public:
  // false (the ratio unset) when a value is not finite or the unit is 0
  bool set(F64 a, F64 b, F64 unit);
  // whether the ratio is a whole number: a − b is a whole multiple of the unit
  bool whole() const;
  // how far the ratio lies from the nearest whole number, as a double (0 exactly when it is whole)
  F64 distance_to_whole() const;
  // whether the ratio is at least 1
  bool at_least_one() const;

private:
  WholeNumber numerator;
  WholeNumber denominator;
};

// The coarsest step of which the decimals of `count` values (not all 0) are whole multiples: the
// greatest common divisor of the decimals (0.3 and 0.2: 0.1; 0.25 and 0.1: 0.05), as the double
// whose shortest text is that decimal. False when a value is not finite, every value is 0, or no
// double reads back as that decimal.
bool common_decimal_step(const F64* values, size_t count, F64* step);

// whether a − b is a whole multiple of unit, all three taken as their decimals; false when one is not
// finite or the unit is 0
bool is_whole_multiple(F64 a, F64 b, F64 unit);

#endif
