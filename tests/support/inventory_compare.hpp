#ifndef TESTS_SUPPORT_INVENTORY_COMPARE_HPP
#define TESTS_SUPPORT_INVENTORY_COMPARE_HPP

#include <gtest/gtest.h>

#include "filter/LASinventory.hpp"

// Every count and bound of `actual` equals that of `expected` (a failure names what differs).
inline void expect_same_inventory(const LASinventory& actual, const LASinventory& expected)
{
  EXPECT_EQ(actual.number_of_point_records, expected.number_of_point_records);
  for (int r = 0; r < 16; r++)
    EXPECT_EQ(actual.number_of_points_by_return[r], expected.number_of_points_by_return[r]) << "return " << r;
  EXPECT_EQ(actual.min_X, expected.min_X);
  EXPECT_EQ(actual.max_X, expected.max_X);
  EXPECT_EQ(actual.min_Y, expected.min_Y);
  EXPECT_EQ(actual.max_Y, expected.max_Y);
  EXPECT_EQ(actual.min_Z, expected.min_Z);
  EXPECT_EQ(actual.max_Z, expected.max_Z);
}

#endif
