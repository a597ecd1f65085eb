// The cell and slice numbers of specktrim: the quick floor of a quotient must give exactly what the
// division gives, at cell borders, near zero, at the ends of the 32-bit range and for ordinary
// survey coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pointlib/suite_random.hpp"
#include "tools/specktrim/floor_quotient.hpp"

namespace {

// steps as a user types them, and the 32-bit floats of older runs' steps
const F64 STEPS[] = {4.0,
                     1.0,
                     2.5,
                     3.0,
                     0.2,
                     0.3,
                     0.01,
                     1.1,
                     static_cast<F32>(0.1f),
                     static_cast<F32>(0.3f),
                     static_cast<F32>(12.7f),
                     static_cast<F32>(0.001f),
                     1e-30,
                     3e38};

// expects index, and index_of_fitting and the form without the division where they apply, to agree
// with the division
void expect_same(const FloorQuotient& quotient, F64 coordinate)
{
  I32 quick = 12345, divided = 54321;
  const bool quick_fits = quotient.index(coordinate, &quick);
  const bool divided_fits = FloorQuotient::divide(coordinate, quotient.get_step(), &divided);
  ASSERT_EQ(divided_fits, quick_fits) << coordinate << " / " << quotient.get_step();
  if (divided_fits)
  {
    ASSERT_EQ(divided, quick) << coordinate << " / " << quotient.get_step();
  }
  // a coordinate that surely fits fits, and the unchecked form agrees
  if (quotient.surely_fits(coordinate))
  {
    ASSERT_TRUE(divided_fits) << coordinate << " / " << quotient.get_step();
    ASSERT_EQ(divided, quotient.index_of_fitting(coordinate)) << coordinate << " / " << quotient.get_step();
    I32 undivided = 0;
    if (quotient.index_of_fitting_without_division(coordinate, &undivided))
    {
      ASSERT_EQ(divided, undivided) << coordinate << " / " << quotient.get_step();
    }
  }
}

}  // namespace

TEST(SpecktrimFloorQuotient, DividesLikeTheDivisionAtEveryBorder)
{
  // whole multiples of the step and their closest neighbours, where a product and a quotient may
  // round to different sides
  const F64 multiples[] = {0.0,          1.0,          -1.0,          2.0,          -2.0,          7.0,
                           -7.0,         157500.0,     -157501.0,     1207500.0,    1073741823.0,  -1073741824.0,
                           1073741824.0, 2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0, 1e15};
  for (const F64 step : STEPS)
  {
    const FloorQuotient quotient(step);
    for (const F64 multiple : multiples)
    {
      const F64 border = multiple * step;
      F64 below = border, above = border;
      for (int ulp = 0; ulp < 6; ulp++)
      {
        expect_same(quotient, below);
        expect_same(quotient, above);
        below = std::nextafter(below, -std::numeric_limits<F64>::infinity());
        above = std::nextafter(above, std::numeric_limits<F64>::infinity());
      }
      // the middle of the cell and a millionth of a step either side of the border
      expect_same(quotient, border + 0.5 * step);
      expect_same(quotient, border + 1e-6 * step);
      expect_same(quotient, border - 1e-6 * step);
    }
  }
}

// A coordinate on a multiple of the decimal step, computed from its stored integer, begins its cell
// though the division of the two doubles may come out just short of the whole number (0.6 / 0.2 =
// 2.9999999999999996); a coordinate one stored step below lies in the cell before.
TEST(SpecktrimFloorQuotient, CoordinatesOnADecimalBorderBeginTheirCell)
{
  struct Case
  {
    F64 step;
    F64 scale;
    F64 offset;
    I32 per_cell;  // stored values per cell; the offset lies on a border
  };
  const Case cases[] = {{0.2, 0.01, 0.0, 20},          {0.3, 0.01, 4100000.1, 30},   {0.01, 0.001, 4100000.0, 10},
                        {0.7, 0.01, -1999.9, 70},      {1.1, 0.001, 629999.7, 1100}, {0.3, 0.01, -600000.0, 30},
                        {0.05, 0.0001, 4830000.0, 500}};
  for (const Case& c : cases)
  {
    const FloorQuotient quotient(c.step);
    I32 first = 0;
    ASSERT_TRUE(quotient.index(c.offset, &first)) << c.step << " " << c.offset;
    EXPECT_EQ(std::llround(c.offset / c.step), first) << c.step << " " << c.offset;
    for (I32 k = -3000; k < 3000; k++)
    {
      const I32 border = k * c.per_cell;
      I32 on = 0, below = 0;
      ASSERT_TRUE(quotient.index(c.scale * border + c.offset, &on));
      ASSERT_TRUE(quotient.index(c.scale * (border - 1) + c.offset, &below));
      ASSERT_EQ(first + k, on) << c.step << " " << c.offset << " at stored " << border;
      ASSERT_EQ(first + k - 1, below) << c.step << " " << c.offset << " below stored " << border;
      expect_same(quotient, c.scale * border + c.offset);
    }
  }
}

TEST(SpecktrimFloorQuotient, DividesLikeTheDivisionOutsideTheUsualRange)
{
  const F64 infinity = std::numeric_limits<F64>::infinity();
  const F64 coordinates[] = {-0.0,        1e-300,       -1e-300, 4.9e-324, -4.9e-324, 0.25,      -0.25,
                             0.999999999, -0.999999999, 1e300,   -1e300,   infinity,  -infinity, std::nan("")};
  for (const F64 step : STEPS)
  {
    const FloorQuotient quotient(step);
    for (const F64 coordinate : coordinates) expect_same(quotient, coordinate);
  }
  // what the division answers, by hand
  const FloorQuotient four(4.0);
  struct Case
  {
    F64 coordinate;
    bool fits;
    I32 index;
  };
  // a quotient less than 2^-22 below a whole number is that number's: 8 - 1e-12 and -1e-300 lie on
  // the borders at 8 and 0, 8 - 1e-5 and -1e-5 below them
  const Case cases[] = {{7.99, true, 1},
                        {8.0, true, 2},
                        {-0.01, true, -1},
                        {-8.0, true, -2},
                        {8.0 - 1e-12, true, 2},
                        {8.0 - 1e-5, true, 1},
                        {-1e-300, true, 0},
                        {-1e-5, true, -1},
                        {8589934591.0, true, 2147483647},
                        {8589934592.0, false, 0},
                        {-8589934592.0, true, -2147483647 - 1},
                        {-8589934593.0, false, 0}};
  for (const Case& c : cases)
  {
    I32 index = 99;
    EXPECT_EQ(c.fits, four.index(c.coordinate, &index)) << c.coordinate;
    if (c.fits)
    {
      EXPECT_EQ(c.index, index) << c.coordinate;
    }
  }
}

TEST(SpecktrimFloorQuotient, DividesLikeTheDivisionForSurveyCoordinates)
{
  // stored integers through the scale factors and offsets of typical files, as the grid sees them
  struct Quantizer
  {
    F64 scale;
    F64 offset;
  };
  const Quantizer quantizers[] = {{0.01, 630000.0}, {0.001, 4830000.0}, {0.01, 0.0}, {0.0001, -20.0}, {1.0, 0.0}};
  U32 state = 7;
  for (const F64 step : STEPS)
  {
    const FloorQuotient quotient(step);
    for (const Quantizer& q : quantizers)
    {
      for (int i = 0; i < 20000; i++)
      {
        // integers up to 2^30 in size, of either sign
        const I32 stored = static_cast<I32>((next_random15(&state) << 15 | next_random15(&state))) -
                           static_cast<I32>(next_random15(&state) << 15);
        expect_same(quotient, q.scale * stored + q.offset);
      }
    }
  }
}

TEST(SpecktrimFloorQuotient, StoredValuesSaidToFitSurelyFit)
{
  // the ends of the range and the values beside them and in between must surely fit; where the
  // range is said to be empty or whole, that is checked as well
  struct Quantizer
  {
    F64 scale;
    F64 offset;
  };
  const F64 nan = std::numeric_limits<F64>::quiet_NaN();
  const Quantizer quantizers[] = {{0.01, 630000.0}, {0.001, 4830000.0}, {-0.01, 12345.0}, {1e-7, -120.0}, {1.0, 0.0},
                                  {1e6, 3e9},       {0.0, 7.0},         {0.0, 1e300},     {nan, 0.0},     {0.01, nan}};
  for (const F64 step : STEPS)
  {
    const FloorQuotient quotient(step);
    for (const Quantizer& q : quantizers)
    {
      I32 low = 1, high = 0;
      if (!quotient.surely_fitting_stored(q.scale, q.offset, &low, &high)) continue;
      ASSERT_LE(low, high);
      const I64 width = static_cast<I64>(high) - low;
      for (const I64 at : {I64(0), I64(1), width / 3, width / 2, width - 1, width})
      {
        const I32 stored = static_cast<I32>(low + std::min(std::max(at, I64(0)), width));
        ASSERT_TRUE(quotient.surely_fits(q.scale * stored + q.offset)) << step << " " << q.scale << " " << stored;
      }
    }
    // a survey's quantizer with cells of a few metres fits everywhere
    I32 low = 0, high = 0;
    if (step >= 0.1 && step < 1e30)
    {
      ASSERT_TRUE(quotient.surely_fitting_stored(0.01, 630000.0, &low, &high)) << step;
      EXPECT_EQ(std::numeric_limits<I32>::min(), low);
      EXPECT_EQ(std::numeric_limits<I32>::max(), high);
    }
    // no stored value has a coordinate that is not a number
    EXPECT_FALSE(quotient.surely_fitting_stored(nan, 0.0, &low, &high));
  }
}
