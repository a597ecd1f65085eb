// The cells and slices of specktrim: the cell of a stored value is the floor of its coordinate over
// the step, of the decimals of scale factor, offset and step exactly. A coordinate on a border begins
// the cell above it and one a hair below lies in the cell below, however the doubles round; the quick
// guesses agree with the exact cells wherever they are taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pointlib/suite_random.hpp"
#include "tools/specktrim/coordinate_cells.hpp"

namespace {

// Expects every way to the cell of a stored value to agree with the exact one: index, index_of_fitting
// where the value surely fits, and the guess where it is clear of every border.
void expect_agreement(const CoordinateCells& cells, I32 stored, const std::string& what)
{
  I32 exact = 12345, quick = 54321;
  const bool exact_fits = cells.exact_index(stored, &exact);
  ASSERT_EQ(exact_fits, cells.index(stored, &quick)) << what << " at " << stored;
  if (exact_fits)
  {
    ASSERT_EQ(exact, quick) << what << " at " << stored;
  }
  I32 low = 0, high = -1;
  if (!cells.surely_fitting_stored(&low, &high) || stored < low || stored > high) return;
  ASSERT_TRUE(exact_fits) << what << " at " << stored;
  ASSERT_EQ(exact, cells.index_of_fitting(stored)) << what << " at " << stored;
  I32 guessed = 0;
  if (cells.guesses().clear_index(stored, &guessed))
  {
    ASSERT_EQ(exact, guessed) << what << " at " << stored;
  }
}

}  // namespace

// A coordinate on a border begins its cell, one below it by any amount lies in the cell below: a
// northing 7e-7 below 4100000 (1.75e-7 of a cell of 4) is not taken as the border, and z 113.25 at
// scale 0.0025 and offset 250.17 (113.24999999999997 in doubles) begins cell 453 of step 0.25.
TEST(SpecktrimCoordinateCells, ACoordinateOnABorderBeginsItsCellAndOneBelowLiesInTheCellBefore)
{
  struct Case
  {
    F64 scale, offset, step;
    I32 stored;
    I32 cell;
  };
  const Case cases[] = {
      // 4099999.9999993, 4100004.9999993 and 4100005.0199993 in cells of 4
      {0.01, 4099999.9999993, 4.0, 0, 1024999},
      {0.01, 4099999.9999993, 4.0, 500, 1025001},
      {0.01, 4099999.9999993, 4.0, 502, 1025001},
      // 113.25 on a border of 0.25, 113.2475 below it
      {0.0025, 250.17, 0.25, -54768, 453},
      {0.0025, 250.17, 0.25, -54769, 452},
      // 0.6 on a border of 0.2 (2.9999999999999996 in doubles), 0.59 below it
      {0.01, 0.0, 0.2, 60, 3},
      {0.01, 0.0, 0.2, 59, 2},
      // a border at a northing of 4100000.1 in cells of 0.3, and a thousandth below it
      {0.001, 4100000.1, 0.3, 0, 13666667},
      {0.001, 4100000.1, 0.3, -1, 13666666},
      {0.001, 4100000.1, 0.3, 300, 13666668},
      {0.001, 4100000.1, 0.3, 299, 13666667},
      // negative coordinates: -0.3 begins cell -1, -0.31 lies in cell -2
      {0.01, 0.0, 0.3, -30, -1},
      {0.01, 0.0, 0.3, -31, -2},
      // a step of a float's 0.1 is that float's decimal, not 0.1: 0.1 lies below its first border
      {0.01, 0.0, static_cast<F64>(0.1f), 10, 0},
      {0.01, 0.0, static_cast<F64>(0.1f), 11, 1},
      // a negative scale factor
      {-0.01, 100.0, 4.0, 2000, 20},
      {-0.01, 100.0, 4.0, 2001, 19},
  };
  for (const Case& c : cases)
  {
    const CoordinateCells cells(c.scale, c.offset, c.step);
    I32 cell = 0;
    ASSERT_TRUE(cells.index(c.stored, &cell)) << c.stored;
    EXPECT_EQ(c.cell, cell) << c.scale << " " << c.offset << " " << c.step << " at " << c.stored;
    expect_agreement(cells, c.stored, "case");
  }
}

// Where the decimals take more than 128 bits the cells are decided in whole numbers of any size: an
// offset of 1e20 over cells of 1e12 puts stored 0 on the border of cell 1e8, and stored -1 (1e-20 below
// it) into the cell before.
TEST(SpecktrimCoordinateCells, DecimalsBeyond128BitsAreDecidedExactlyToo)
{
  const CoordinateCells cells(1e-20, 1e20, 1e12);
  struct Case
  {
    I32 stored;
    bool fits;
    I32 cell;
  };
  const Case cases[] = {{0, true, 100000000}, {1, true, 100000000}, {-1, true, 99999999}, {INT32_MIN, true, 99999999}};
  for (const Case& c : cases)
  {
    I32 cell = 0;
    ASSERT_EQ(c.fits, cells.index(c.stored, &cell)) << c.stored;
    if (c.fits)
    {
      EXPECT_EQ(c.cell, cell) << c.stored;
    }
    expect_agreement(cells, c.stored, "wide");
  }
  // beyond the 32-bit range of cells
  I32 cell = 0;
  EXPECT_FALSE(CoordinateCells(1e-20, 1e30, 1e12).index(0, &cell));
}

// The whole numbers of the exact form are taken in 64 bits while they are small enough and in 128 bits
// beyond: on both sides of that limit, at the ends of the stored range and on the borders near them,
// the cell is floor((X × A + B) / D) of the whole numbers written here.
TEST(SpecktrimCoordinateCells, WholeNumbersOfEverySizeGiveTheSameCells)
{
  struct Case
  {
    F64 scale, offset, step;
    I64 a, b, d;  // over one power of ten
  };
  const Case cases[] = {
      // a factor of 30 bits and a summand of 61 bits: 64 bits suffice
      {0.000000001073741823, 2.305843009213, 0.000000001, 1073741823, 2305843009213000000, 1000000000},
      // a factor of 31 bits, then a summand of 62 bits: 128 bits
      {0.000000002147483647, 2.305843009213, 0.000000001, 2147483647, 2305843009213000000, 1000000000},
      {0.000000001073741823, 4.611686018427, 0.000000001, 1073741823, 4611686018427000000, 1000000000},
      // a negative factor and summand, and a step of 0.3
      {-0.01, -4100000.1, 0.3, -1, -410000010, 30},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.scale);
    const CoordinateCells cells(c.scale, c.offset, c.step);
    std::vector<I64> stored = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    // the stored values on the borders next to the ends and next to 0, and their neighbours
    for (const I64 from : {static_cast<I64>(INT32_MIN) + 1000, I64{0}, static_cast<I64>(INT32_MAX) - 1000})
    {
      for (I64 X = from; X < from + 1000; X++)
      {
        if ((static_cast<I128>(X) * c.a + c.b) % c.d != 0) continue;
        stored.insert(stored.end(), {X - 1, X, X + 1});
      }
    }
    for (const I64 X : stored)
    {
      const I128 numerator = static_cast<I128>(X) * c.a + c.b;
      I128 expected = numerator / c.d;
      if (numerator % c.d < 0) expected--;
      I32 cell = 0;
      const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
      ASSERT_EQ(fits, cells.exact_index(static_cast<I32>(X), &cell)) << static_cast<I32>(X);
      if (fits)
      {
        EXPECT_EQ(static_cast<I64>(expected), cell) << static_cast<I32>(X);
      }
      expect_agreement(cells, static_cast<I32>(X), "whole numbers");
    }
  }
}

TEST(SpecktrimCoordinateCells, CellsBeyondThe32BitRangeOrOfNoNumberDoNotFit)
{
  const F64 nan = std::numeric_limits<F64>::quiet_NaN();
  const F64 infinity = std::numeric_limits<F64>::infinity();
  struct Case
  {
    F64 scale, offset, step;
    I32 stored;
    bool fits;
    I32 cell;
  };
  const Case cases[] = {
      {1.0, 0.0, 4.0, INT32_MAX, true, 536870911},
      {1.0, 0.0, 4.0, INT32_MIN, true, -536870912},
      {1.0, 0.0, 1.0, INT32_MAX, true, INT32_MAX},
      {1.0, 0.0, 1.0, INT32_MIN, true, INT32_MIN},
      {1.0, 0.5, 1.0, INT32_MAX, true, INT32_MAX},
      {1.0, 1.0, 1.0, INT32_MAX, false, 0},
      {1.0, -1.0, 1.0, INT32_MIN, false, 0},
      {1.0, -0.5, 1.0, INT32_MIN, false, 0},
      {1.0, 0.0, 0.0001, 2000000, false, 0},
      {1e6, 3e9, 4.0, 10000, false, 0},
      {0.0, 7.0, 4.0, 123, true, 1},
      {nan, 0.0, 4.0, 0, false, 0},
      {0.01, nan, 4.0, 0, false, 0},
      {0.01, infinity, 4.0, 0, false, 0},
      {0.01, 0.0, 0.0, 0, false, 0},
      {0.01, 0.0, -4.0, 0, false, 0},
      {0.01, 0.0, nan, 0, false, 0},
  };
  for (const Case& c : cases)
  {
    const CoordinateCells cells(c.scale, c.offset, c.step);
    I32 cell = 12345;
    ASSERT_EQ(c.fits, cells.index(c.stored, &cell)) << c.scale << " " << c.offset << " " << c.step << " " << c.stored;
    EXPECT_EQ(c.fits ? c.cell : 12345, cell) << c.stored;
    expect_agreement(cells, c.stored, "range");
  }
}

// The guesses agree with the exact cells for the quantizers of surveys and far beyond, with steps as
// typed and as the floats of older runs, at borders and their neighbours and at random.
TEST(SpecktrimCoordinateCells, GuessesAgreeWithTheExactCells)
{
  struct Quantizer
  {
    F64 scale, offset;
  };
  const Quantizer quantizers[] = {{0.01, 630000.0},
                                  {0.001, 4830000.0},
                                  {0.01, 4099999.9999993},
                                  {0.0001, -20.0},
                                  {1.0, 0.0},
                                  {1e-7, 4100000.1234567},
                                  {-0.01, 12345.0},
                                  {0.0025, 250.17},
                                  {static_cast<F64>(0.01f), 0.0},
                                  {1e6, 3e9},
                                  {0.001, 1234567890123.5},
                                  {0.0, 7.0}};
  const F64 steps[] = {
      4.0,   1.0, 2.5, 0.3, 0.25, 0.01, 1.1, static_cast<F64>(0.1f), static_cast<F64>(12.7f), static_cast<F64>(0.001f),
      1e-30, 3e38};
  U32 state = 7;
  for (const F64 step : steps)
  {
    for (const Quantizer& q : quantizers)
    {
      const CoordinateCells cells(q.scale, q.offset, step);
      const std::string what = std::to_string(q.scale) + " " + std::to_string(q.offset) + " " + std::to_string(step);
      // the stored values nearest to the borders of the first cells from the offset on
      for (I32 k = -50; k < 50 && q.scale != 0.0; k++)
      {
        const F64 border = (std::floor(q.offset / step) + k) * step;
        const F64 nearest = std::round((border - q.offset) / q.scale);
        if (!(std::fabs(nearest) < 2147483647.0)) continue;
        for (I32 delta = -2; delta <= 2; delta++)
          expect_agreement(cells, static_cast<I32>(nearest) + delta, what + " at a border");
      }
      for (int i = 0; i < 4000; i++)
      {
        const I32 stored = static_cast<I32>(static_cast<U32>(next_random15(&state)) << 17 ^
                                            static_cast<U32>(next_random15(&state)) << 2 ^ (i & 3));
        expect_agreement(cells, stored, what);
      }
      for (const I32 stored : {0, 1, -1, INT32_MAX, INT32_MIN}) expect_agreement(cells, stored, what);
    }
  }
}

// The stored values said to surely fit fit, and a survey's quantizer with cells of a few metres fits
// everywhere.
TEST(SpecktrimCoordinateCells, StoredValuesSaidToFitSurelyFit)
{
  const CoordinateCells survey(0.01, 630000.0, 4.0);
  I32 low = 0, high = 0;
  ASSERT_TRUE(survey.surely_fitting_stored(&low, &high));
  EXPECT_EQ(INT32_MIN, low);
  EXPECT_EQ(INT32_MAX, high);
  // a step so fine that the guesses are too far from the quotients: every value is found exactly
  EXPECT_FALSE(CoordinateCells(0.01, 630000.0, 1e-30).surely_fitting_stored(&low, &high));
  EXPECT_FALSE(CoordinateCells(std::nan(""), 0.0, 4.0).surely_fitting_stored(&low, &high));
  // a narrower range where the coordinates of the far stored values reach beyond the guesses' limit
  const CoordinateCells fine(1.0, 0.0, 0.5);
  ASSERT_TRUE(fine.surely_fitting_stored(&low, &high));
  EXPECT_LT(INT32_MIN, low);
  EXPECT_GT(INT32_MAX, high);
  for (const I32 stored : {low, high, low / 2, high / 2, 0}) expect_agreement(fine, stored, "fine");
}
