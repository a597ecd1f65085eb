/*
 * Takes doubles as the decimals of their shortest texts and decides about them in whole numbers of
 * unbounded size. At the bottom, free functions reckon with unsigned magnitudes in 32-bit limbs,
 * and WholeNumber puts the sign on top. decimal_of reads one double, wholes_over_one_power brings
 * several to a common power of ten, and DecimalRatio and common_decimal_step work on those wholes,
 * where the power cancels or is put back at the end. Results turn into doubles only as the last
 * step.
 */
#include "pointlib/exact_decimal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pointlib/real_text.hpp"

namespace {

typedef std::vector<U32> Limbs;

// Sizes are compared before limbs and the empty vector stands for zero, so a zero limb left at the
// top would make equal numbers compare as different.
void trim(Limbs* limbs)
{
  while (!limbs->empty() && limbs->back() == 0) limbs->pop_back();
}

int compare_magnitudes(const Limbs& a, const Limbs& b)
{
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // With equal sizes the highest limb that differs decides.
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Limbs add_magnitudes(const Limbs& a, const Limbs& b)
{
  const Limbs& longer = a.size() >= b.size() ? a : b;
  const Limbs& shorter = a.size() >= b.size() ? b : a;
  // One limb more than the longer number takes the last carry: {0xFFFFFFFF} + {1} gives limb 0 and
  // carry 1, so {0, 1}. Where no carry is left, trim drops it again.
  Limbs sum(longer.size() + 1, 0);
  U64 carry = 0;
  for (size_t i = 0; i < longer.size(); i++)
  {
    carry += static_cast<U64>(longer[i]) + (i < shorter.size() ? shorter[i] : 0);
    sum[i] = static_cast<U32>(carry);
    carry >>= 32;
  }
  sum[longer.size()] = static_cast<U32>(carry);
  trim(&sum);
  return sum;
}

// a - b for a at least b
Limbs subtract_magnitudes(const Limbs& a, const Limbs& b)
{
  Limbs difference(a.size(), 0);
  I64 borrow = 0;
  for (size_t i = 0; i < a.size(); i++)
  {
    // d is never below -2^32, so adding 2^32 once brings it back into a limb: for {0, 1} - {1} the
    // low limb is -1, stored as 0xFFFFFFFF with a borrow, and the high limb becomes 0 and is
    // trimmed.
    I64 d = static_cast<I64>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = d < 0;
    if (borrow) d += I64(1) << 32;
    difference[i] = static_cast<U32>(d);
  }
  trim(&difference);
  return difference;
}

Limbs multiply_magnitudes(const Limbs& a, const Limbs& b)
{
  if (a.empty() || b.empty()) return Limbs();
  Limbs product(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); i++)
  {
    U64 carry = 0;
    for (size_t j = 0; j < b.size(); j++)
    {
      // This cannot overflow: (2^32 - 1)^2 plus a limb and a carry of at most 2^32 - 1 each is
      // exactly 2^64 - 1.
      carry += static_cast<U64>(a[i]) * b[j] + product[i + j];
      product[i + j] = static_cast<U32>(carry);
      carry >>= 32;
    }
    // The rows before this one ended a limb lower, so the slot is still 0 and can be set rather
    // than added to.
    product[i + b.size()] = static_cast<U32>(carry);
  }
  trim(&product);
  return product;
}

U32 bits_of(const Limbs& a)
{
  if (a.empty()) return 0;
  U32 top = a.back(), bits = 0;
  while (top) bits++, top >>= 1;
  return static_cast<U32>(32 * (a.size() - 1)) + bits;
}

// n / d and n % d of magnitudes, d not 0: bit by bit, as the numbers of a file's decisions are short
void divide_magnitudes(const Limbs& n, const Limbs& d, Limbs* quotient, Limbs* remainder)
{
  quotient->assign(n.size(), 0);
  remainder->clear();
  // The remainder is below d before each step, so after doubling it is below 2d and one
  // subtraction is enough. For 7 / 2 the remainder runs 1, 3 - 2 = 1, 3 - 2 = 1, which sets the
  // two low quotient bits: 3, remainder 1.
  for (U32 bit = bits_of(n); bit-- > 0;)
  {
    // remainder = remainder × 2 + the bit
    U32 carry = (n[bit / 32] >> (bit % 32)) & 1u;
    for (U32& limb : *remainder)
    {
      const U32 top = limb >> 31;
      limb = (limb << 1) | carry;
      carry = top;
    }
    if (carry) remainder->push_back(carry);
    if (compare_magnitudes(*remainder, d) >= 0)
    {
      *remainder = subtract_magnitudes(*remainder, d);
      (*quotient)[bit / 32] |= 1u << (bit % 32);
    }
  }
  trim(quotient);
}

// the top 64 bits of a magnitude as a double and the power of two they stand at
F64 leading_value(const Limbs& a, int* shift)
{
  const U32 bits = bits_of(a);
  // Bits below the top 64 are cut off, and their number is handed back as the shift.
  const U32 drop = bits > 64 ? bits - 64 : 0;
  U64 top = 0;
  for (U32 bit = bits; bit-- > drop;) top = (top << 1) | ((a[bit / 32] >> (bit % 32)) & 1u);
  *shift = static_cast<int>(drop);
  return static_cast<F64>(top);
}

}  // namespace

WholeNumber::WholeNumber(I64 value)
{
  negative = value < 0;
  // the size of the value, also of the lowest 64-bit one
  U64 size = negative ? 0 - static_cast<U64>(value) : static_cast<U64>(value);
  // Zero pushes no limb and so gets the empty magnitude that sign() relies on.
  while (size)
  {
    magnitude.push_back(static_cast<U32>(size));
    size >>= 32;
  }
}

WholeNumber WholeNumber::decimal(I64 digits, U32 power)
{
  WholeNumber number(digits);
  const WholeNumber ten9(1000000000);
  const WholeNumber ten(10);
  // 10^9 is the largest power of ten that fits one limb, so a power of 20 takes two
  // multiplications by it and two by 10.
  for (; power >= 9; power -= 9) number = number * ten9;
  for (; power > 0; power--) number = number * ten;
  return number;
}

int WholeNumber::compare(const WholeNumber& other) const
{
  if (sign() != other.sign()) return sign() < other.sign() ? -1 : 1;
  const int sizes = compare_magnitudes(magnitude, other.magnitude);
  // Of two negative numbers the one of larger size is the lower: -5 against -3 compares sizes as 1
  // and answers -1.
  return negative ? -sizes : sizes;
}

WholeNumber WholeNumber::operator+(const WholeNumber& other) const
{
  WholeNumber sum;
  // Equal signs add the sizes. Otherwise the smaller size is taken from the larger, as
  // subtract_magnitudes cannot go below zero, and the larger one gives the sign.
  if (negative == other.negative)
  {
    sum.magnitude = add_magnitudes(magnitude, other.magnitude);
    sum.negative = negative;
  }
  else if (compare_magnitudes(magnitude, other.magnitude) >= 0)
  {
    sum.magnitude = subtract_magnitudes(magnitude, other.magnitude);
    sum.negative = negative;
  }
  else
  {
    sum.magnitude = subtract_magnitudes(other.magnitude, magnitude);
    sum.negative = other.negative;
  }
  // -3 + 3 arrives here empty but marked negative; zero must not carry a sign.
  if (sum.magnitude.empty()) sum.negative = false;
  return sum;
}

WholeNumber WholeNumber::operator-(const WholeNumber& other) const
{
  WholeNumber negated = other;
  negated.negative = !other.negative && !other.magnitude.empty();
  return *this + negated;
}

WholeNumber WholeNumber::operator*(const WholeNumber& other) const
{
  WholeNumber product;
  product.magnitude = multiply_magnitudes(magnitude, other.magnitude);
  product.negative = !product.magnitude.empty() && negative != other.negative;
  return product;
}

void WholeNumber::divide(const WholeNumber& divisor, WholeNumber* quotient, WholeNumber* remainder) const
{
  // Working in locals lets the result pointers name this number or the divisor itself.
  WholeNumber q, r;
  divide_magnitudes(magnitude, divisor.magnitude, &q.magnitude, &r.magnitude);
  // Magnitudes divide towards zero, and a negative number with a rest is moved down to the floor:
  // -7 / 2 gives 3 rest 1, then 4 rest 1, so -4 and 1, as -4 × 2 + 1 = -7.
  if (negative && !r.magnitude.empty())
  {
    // -(q d + r) = -(q + 1) d + (d - r)
    q = q + WholeNumber(1);
    r.magnitude = subtract_magnitudes(divisor.magnitude, r.magnitude);
  }
  q.negative = negative && !q.magnitude.empty();
  *quotient = q;
  *remainder = r;
}

U32 WholeNumber::bit_length() const { return bits_of(magnitude); }

I128 WholeNumber::to_i128() const
{
  unsigned __int128 size = 0;
  // Limbs past the fourth are left out, so the size has to be checked beforehand, as to_i64 does.
  for (size_t i = std::min<size_t>(magnitude.size(), 4); i-- > 0;) size = (size << 32) | magnitude[i];
  const I128 value = static_cast<I128>(size);
  return negative ? -value : value;
}

bool WholeNumber::to_i64(I64* value) const
{
  if (bit_length() > 63)
  {
    // only the lowest 64-bit value has 64 bits of size
    if (!(negative && bit_length() == 64 && magnitude[0] == 0 && magnitude[1] == 0x80000000u)) return false;
    *value = INT64_MIN;
    return true;
  }
  const I64 size = static_cast<I64>(to_i128());
  *value = size;
  return true;
}

F64 WholeNumber::ratio(const WholeNumber& numerator, const WholeNumber& denominator)
{
  if (numerator.magnitude.empty()) return 0.0;
  int numerator_shift = 0, denominator_shift = 0;
  const F64 top = leading_value(numerator.magnitude, &numerator_shift);
  const F64 bottom = leading_value(denominator.magnitude, &denominator_shift);
  // Only the top 64 bits of each side are divided, which keeps huge numbers from overflowing a
  // double; ldexp puts the dropped powers of two back.
  const F64 size = std::ldexp(top / bottom, numerator_shift - denominator_shift);
  return numerator.negative != denominator.negative ? -size : size;
}

bool decimal_of(F64 value, DecimalNumber* decimal)
{
  if (!std::isfinite(value)) return false;
  // the text is "%.*g" or, for whole numbers, "%.0f": a sign, digits with a point, an exponent
  const std::string text = shortest_double_text(value);
  const char* c = text.c_str();
  const bool minus = *c == '-';
  if (minus || *c == '+') c++;
  I64 digits = 0;
  I32 exponent = 0;
  bool after_point = false;
  for (; *c && *c != 'e' && *c != 'E'; c++)
  {
    if (*c == '.')
    {
      after_point = true;
      continue;
    }
    // The point is dropped and the exponent makes up for it: "1.25e-07" gives digits 125 and
    // exponent -2, then -9 with the written exponent.
    digits = digits * 10 + (*c - '0');
    if (after_point) exponent--;
  }
  if (*c) exponent += static_cast<I32>(std::strtol(c + 1, nullptr, 10));
  if (digits == 0) exponent = 0;
  // The test for 0 keeps this loop from running forever.
  while (digits != 0 && digits % 10 == 0)
  {
    digits /= 10;
    exponent++;
  }
  decimal->digits = minus ? -digits : digits;
  decimal->exponent = exponent;
  return true;
}

bool wholes_over_one_power(const F64* values, size_t count, WholeNumber* wholes, I32* exponent)
{
  std::vector<DecimalNumber> decimals(count);
  I32 lowest = INT_MAX;
  for (size_t i = 0; i < count; i++)
  {
    if (!decimal_of(values[i], &decimals[i])) return false;
    // Zeros are left out because their exponent of 0 would pull the power down for nothing: 100
    // and 0 share 10^2, not 10^0.
    if (decimals[i].digits != 0) lowest = std::min(lowest, decimals[i].exponent);
  }
  if (lowest == INT_MAX) lowest = 0;
  for (size_t i = 0; i < count; i++)
  {
    const DecimalNumber& d = decimals[i];
    // The difference is never negative, as lowest is the minimum: 0.01 and 5 have exponents -2 and
    // 0 and become 1 and 500.
    wholes[i] = d.digits == 0 ? WholeNumber() : WholeNumber::decimal(d.digits, static_cast<U32>(d.exponent - lowest));
  }
  if (exponent) *exponent = lowest;
  return true;
}

bool DecimalRatio::set(F64 a, F64 b, F64 unit)
{
  const F64 values[3] = {a, b, unit};
  WholeNumber wholes[3];
  if (!wholes_over_one_power(values, 3, wholes) || wholes[2].sign() == 0) return false;
  // The common power of ten cancels: 0.3, 0.1 and unit 0.1 become 3, 1 and 1, a ratio of exactly
  // 2, where doubles would fall just short.
  numerator = wholes[0] - wholes[1];
  denominator = wholes[2];
  // divide and at_least_one need a denominator above 0, so a negative unit flips both signs.
  if (denominator.sign() < 0)
  {
    numerator = WholeNumber() - numerator;
    denominator = WholeNumber() - denominator;
  }
  return true;
}

bool DecimalRatio::whole() const
{
  WholeNumber quotient, remainder;
  numerator.divide(denominator, &quotient, &remainder);
  return remainder.sign() == 0;
}

F64 DecimalRatio::distance_to_whole() const
{
  WholeNumber quotient, remainder;
  numerator.divide(denominator, &quotient, &remainder);
  // The remainder is measured from the whole number below, also for negative ratios: -1/4 leaves 3
  // below and 1 above, so the distance is 0.25.
  const WholeNumber up = denominator - remainder;
  return WholeNumber::ratio(remainder.compare(up) <= 0 ? remainder : up, denominator);
}

bool DecimalRatio::at_least_one() const { return numerator.compare(denominator) >= 0; }

bool is_whole_multiple(F64 a, F64 b, F64 unit)
{
  DecimalRatio ratio;
  return ratio.set(a, b, unit) && ratio.whole();
}

bool common_decimal_step(const F64* values, size_t count, F64* step)
{
  std::vector<WholeNumber> wholes(count);
  I32 exponent = 0;
  if (count == 0 || !wholes_over_one_power(values, count, wholes.data(), &exponent)) return false;
  // Euclid's algorithm on the sizes of the wholes
  WholeNumber divisor;
  // The divisor starts at 0, so the first value becomes it, and later zeros leave it alone. For
  // 0.3 and 0.2 the wholes are 3 and 2, their divisor is 1, and with exponent -1 the step is 0.1.
  for (const WholeNumber& whole : wholes)
  {
    WholeNumber a = whole.sign() < 0 ? WholeNumber() - whole : whole;
    WholeNumber b = divisor;
    while (b.sign() != 0)
    {
      WholeNumber quotient, remainder;
      a.divide(b, &quotient, &remainder);
      a = b;
      b = remainder;
    }
    divisor = a;
  }
  I64 digits = 0;
  if (divisor.sign() == 0 || !divisor.to_i64(&digits)) return false;
  // the double of that decimal, taken only where its shortest text gives the decimal back
  char text[48];
  std::snprintf(text, sizeof(text), "%lldE%d", static_cast<long long>(digits), exponent);
  const F64 candidate = std::strtod(text, nullptr);
  DecimalNumber wanted, got;
  // A step too large for a double reads back as infinity and is refused here; one too small reads
  // as 0 and fails the comparison below.
  if (!decimal_of(candidate, &got)) return false;
  wanted.digits = digits;
  wanted.exponent = exponent;
  while (wanted.digits % 10 == 0)
  {
    wanted.digits /= 10;
    wanted.exponent++;
  }
  if (got.digits != wanted.digits || got.exponent != wanted.exponent) return false;
  *step = candidate;
  return true;
}
