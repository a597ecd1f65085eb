// The one reading of a number typed as an option's argument: which words are numbers, their values,
// the integers of options that take one, and the error line for a word that is none.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "pointlib/number_argument.hpp"

// Runs each word of a table through read_number, number_value, integer_value and number_argument,
// which must agree on whether it is a number and what it is worth. The later tests give
// integer_value explicit bounds and have number_argument refuse infinities too. Standard error is
// captured afresh for each message compared, so one word's error cannot mix with another's.
TEST(NumberArgument, WholeWordIsReadAsANumberOrRefused)
{
  struct Case
  {
    const char* word;
    bool number;
    // for a refused word, the 0.0 that number_value falls back to
    F64 value;
    I64 integer;  // truncated toward zero, held at the 32-bit range
  };
  const F64 inf = HUGE_VAL;
  const Case cases[] = {
      {"12", true, 12.0, 12},
      {"-0.5", true, -0.5, 0},
      {"+3", true, 3.0, 3},
      {".5", true, 0.5, 0},
      {"7.", true, 7.0, 7},
      {"1e2", true, 100.0, 100},
      {"2.5E-1", true, 0.25, 0},
      {"100.0", true, 100.0, 100},
      {"-2.7", true, -2.7, -2},
      {"0x10", true, 16.0, 16},
      {"0X1p4", true, 16.0, 16},
      {"1e10", true, 1e10, INT32_MAX},
      {"-1e10", true, -1e10, INT32_MIN},
      {"1e999", true, inf, INT32_MAX},
      {"inf", true, inf, INT32_MAX},
      {"-Infinity", true, -inf, INT32_MIN},
      {"2abc", false, 0.0, 0},
      {"5x", false, 0.0, 0},
      {"1e", false, 0.0, 0},
      {"0x", false, 0.0, 0},
      {"1,5", false, 0.0, 0},
      {"nan", false, 0.0, 0},
      {"-nan", false, 0.0, 0},
      {"", false, 0.0, 0},
      {" 5", false, 0.0, 0},
      {"5 ", false, 0.0, 0},
      {"-", false, 0.0, 0},
      {"-keep_z", false, 0.0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    // -1.0 is no value in the table, so a refused word that wrote even 0.0 to the output would
    // show
    F64 value = -1.0;
    EXPECT_EQ(read_number(c.word, &value), c.number);
    EXPECT_EQ(value, c.number ? c.value : -1.0);
    EXPECT_EQ(number_value(c.word), c.value);
    // without bounds the 32-bit range holds: -2.7 gives -2, not -3, and 1e10 gives INT32_MAX
    EXPECT_EQ(integer_value(c.word), c.integer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(number_argument("-option", c.word), c.number);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.number ? "" : std::string("ERROR: '-option' needs a number, not '") + c.word + "'\n");
  }
}

TEST(NumberArgument, IntegersAreHeldAtTheRangeAsked)
{
  EXPECT_EQ(integer_value("4294967295", INT64_MIN, INT64_MAX), 4294967295);
  EXPECT_EQ(integer_value("-1", 0, 255), 0);
  EXPECT_EQ(integer_value("300.9", 0, 255), 255);
  // converting 1e300 straight to a 64-bit integer is undefined in C++, so the bound must apply
  // first
  EXPECT_EQ(integer_value("1e300", INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(integer_value("-inf", INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(NumberArgument, FiniteNumberRefusesInfinities)
{
  // 1e999 is spelled as digits but overflows to infinity, so the value decides, not the spelling
  const char* const words[] = {"inf", "-INF", "1e999"};
  for (const char* word : words)
  {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(number_argument("-iadd_extra", word, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("ERROR: '-iadd_extra' needs a finite number, not '") + word + "'\n");
  }
  // near the largest double, about 1.8e308, yet still finite
  EXPECT_TRUE(number_argument("-iadd_extra", "1e308", true));
}
