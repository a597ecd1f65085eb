// Exact reckoning with the decimals that doubles stand for: the decimal of a double is that of its
// shortest text, and multiples and grids of decimals are decided in whole numbers of any size, never
// within a tolerance.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pointlib/exact_decimal.hpp"

namespace {

// a float's 0.01, as a header written in single precision holds it
const F64 FLOAT_CENTIMETRE = static_cast<F64>(0.01f);

}  // namespace

TEST(ExactDecimal, ADoubleStandsForTheDecimalOfItsShortestText)
{
  struct Case
  {
    F64 value;
    I64 digits;
    I32 exponent;
  };
  const Case cases[] = {
      {0.01, 1, -2},
      {4099999.9999993, 40999999999993, -7},
      {4123456.78, 412345678, -2},
      {1e-7, 1, -7},
      {4000000.0, 4, 6},
      {-2.5e20, -25, 19},
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {FLOAT_CENTIMETRE, 9999999776482582, -18},
      {0.1 + 0.2, 30000000000000004, -17},
      {1.7976931348623157e308, 17976931348623157, 292},
      {5e-324, 5, -324},
  };
  for (const Case& c : cases)
  {
    DecimalNumber decimal = {99, 99};
    ASSERT_TRUE(decimal_of(c.value, &decimal)) << c.value;
    EXPECT_EQ(c.digits, decimal.digits) << c.value;
    EXPECT_EQ(c.exponent, decimal.exponent) << c.value;
  }
  DecimalNumber decimal;
  EXPECT_FALSE(decimal_of(std::numeric_limits<F64>::quiet_NaN(), &decimal));
  EXPECT_FALSE(decimal_of(std::numeric_limits<F64>::infinity(), &decimal));
}

// Whole multiples are those of the decimals: 4123456.78 is 41234567800 steps of 0.0001 (its double
// divided by 0.0001 lies 4.6e-6 off), and a float's 0.01 is no multiple of 0.01 (their doubles'
// ratio lies 2.2e-8 from 1).
TEST(ExactDecimal, MultiplesAreThoseOfTheDecimals)
{
  struct Case
  {
    F64 a, b, unit;
    bool whole;
    F64 distance;  // of (a - b) / unit from the nearest whole number
  };
  const Case cases[] = {
      {0.01, 0.0, 0.0001, true, 0.0},
      {4123456.78, 0.0, 0.0001, true, 0.0},
      {4123000.0, 4123456.78, 0.0001, true, 0.0},
      {512345.67, 0.0, 0.0001, true, 0.0},
      {4099999.9999993, 0.0, 1e-7, true, 0.0},
      {0.01, 0.0, FLOAT_CENTIMETRE, false, 2.2351742299600372e-08},
      {FLOAT_CENTIMETRE, 0.0, 0.01, false, 2.23517418e-08},
      {630000.005, 630000.0, 0.01, false, 0.5},
      {630000.003, 630000.0, 0.01, false, 0.3},
      {0.3, 0.0, 0.1, true, 0.0},
      {-0.3, 0.1, 0.1, true, 0.0},
      {-0.35, 0.0, 0.1, false, 0.5},
      {0.001, 0.0, 0.01, false, 0.1},
      {1e20, 0.0, 1e-20, true, 0.0},
      {1e20, 1e-20, 1e-20, true, 0.0},
      {1e20, 1e-21, 1e-20, false, 0.1},
      {5.0, 0.0, -2.5, true, 0.0},
  };
  for (const Case& c : cases)
  {
    const std::string what = std::to_string(c.a) + " - " + std::to_string(c.b) + " over " + std::to_string(c.unit);
    EXPECT_EQ(c.whole, is_whole_multiple(c.a, c.b, c.unit)) << what;
    DecimalRatio ratio;
    ASSERT_TRUE(ratio.set(c.a, c.b, c.unit)) << what;
    EXPECT_EQ(c.whole, ratio.whole()) << what;
    EXPECT_NEAR(c.distance, ratio.distance_to_whole(), c.distance * 1e-12) << what;
  }
  // no unit, no number: no multiple
  const F64 nan = std::numeric_limits<F64>::quiet_NaN();
  EXPECT_FALSE(is_whole_multiple(0.0, 0.0, 0.0));
  EXPECT_FALSE(is_whole_multiple(nan, 0.0, 0.01));
  EXPECT_FALSE(is_whole_multiple(0.01, 0.0, std::numeric_limits<F64>::infinity()));
}

// Division rounds down for every sign, and whole numbers grow beyond 64 and 128 bits.
TEST(ExactDecimal, WholeNumbersDivideDownAndGrowBeyond128Bits)
{
  struct Case
  {
    I64 dividend, divisor, quotient, remainder;
  };
  const Case cases[] = {{7, 2, 3, 1},
                        {-7, 2, -4, 1},
                        {-8, 2, -4, 0},
                        {0, 5, 0, 0},
                        {-1, 1000, -1, 999},
                        {INT64_MIN, 1, INT64_MIN, 0},
                        {INT64_MAX, INT64_MAX, 1, 0}};
  for (const Case& c : cases)
  {
    WholeNumber quotient, remainder;
    WholeNumber(c.dividend).divide(WholeNumber(c.divisor), &quotient, &remainder);
    I64 q = 0, r = 0;
    ASSERT_TRUE(quotient.to_i64(&q));
    ASSERT_TRUE(remainder.to_i64(&r));
    EXPECT_EQ(c.quotient, q) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(c.remainder, r) << c.dividend << " / " << c.divisor;
  }
  // (10^40 - 3) / 10^20 = 10^20 - 1 remainder 10^20 - 3
  const WholeNumber big = WholeNumber::decimal(1, 40) - WholeNumber(3);
  EXPECT_EQ(133u, big.bit_length());
  WholeNumber quotient, remainder;
  big.divide(WholeNumber::decimal(1, 20), &quotient, &remainder);
  EXPECT_EQ(0, quotient.compare(WholeNumber::decimal(1, 20) - WholeNumber(1)));
  EXPECT_EQ(0, remainder.compare(WholeNumber::decimal(1, 20) - WholeNumber(3)));
  I64 out = 0;
  EXPECT_FALSE(quotient.to_i64(&out));
  EXPECT_EQ(static_cast<I128>(99999999999999999) * 1000 + 999, quotient.to_i128());
  // -(10^40 - 3) / 10^20 rounds down
  (WholeNumber() - big).divide(WholeNumber::decimal(1, 20), &quotient, &remainder);
  EXPECT_EQ(0, quotient.compare(WholeNumber() - WholeNumber::decimal(1, 20)));
  EXPECT_EQ(0, remainder.compare(WholeNumber(3)));
  EXPECT_DOUBLE_EQ(-1e20, WholeNumber::ratio(WholeNumber() - big, WholeNumber::decimal(1, 20)));
}

TEST(ExactDecimal, TheCommonStepIsTheGreatestCommonDivisorOfTheDecimals)
{
  struct Case
  {
    std::vector<F64> values;
    bool found;
    F64 step;
  };
  const Case cases[] = {
      {{0.3, 0.2}, true, 0.1},
      {{0.2, 0.3}, true, 0.1},
      {{0.01, 0.0001}, true, 0.0001},
      {{0.25, 0.1}, true, 0.05},
      {{0.01, 0.01, 0.003}, true, 0.001},
      {{0.5, 0.0}, true, 0.5},
      {{-0.3, 0.2}, true, 0.1},
      {{1e300, 3e300}, true, 1e300},
      // a float's 0.01 beside 0.01 has a step of 2e-18
      {{0.01, FLOAT_CENTIMETRE}, true, 2e-18},
      {{0.0, 0.0}, false, 0.0},
      {{0.01, std::numeric_limits<F64>::quiet_NaN()}, false, 0.0},
      {{0.01, std::numeric_limits<F64>::infinity()}, false, 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.values[0]) + " " + std::to_string(c.values[1]));
    F64 step = -1.0;
    EXPECT_EQ(common_decimal_step(c.values.data(), c.values.size(), &step), c.found);
    if (c.found)
    {
      EXPECT_EQ(step, c.step);
    }
  }
}
