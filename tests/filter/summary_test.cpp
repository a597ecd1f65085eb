// The point summary: counts by return, class and flag, the extremes of the point fields, and the
// tallies of coordinates that repeat the low decimal digits of the first point.
#include <gtest/gtest.h>

#include <vector>

#include "filter/LASsummary.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"

TEST(Summary, CountsReturnsClassesAndFlags)
{
  LASquantizer quantizer;
  LASpoint legacy;
  ASSERT_TRUE(legacy.init(&quantizer, 1, 28));
  LASpoint extended;
  ASSERT_TRUE(extended.init(&quantizer, 6, 30));
  LASsummary summary;

  // legacy: return 1 of 2, class 2, synthetic
  legacy.return_number = 1;
  legacy.number_of_returns = 2;
  legacy.classification = 2;
  legacy.synthetic_flag = 1;
  EXPECT_TRUE(summary.add(&legacy));
  // legacy: return 2 of 2, class 2, keypoint and withheld
  legacy.return_number = 2;
  legacy.synthetic_flag = 0;
  legacy.keypoint_flag = 1;
  legacy.withheld_flag = 1;
  summary.add(&legacy);
  // legacy: return 1 of 1, class 7, withheld; an overlap bit on a legacy point is not counted
  legacy.return_number = 1;
  legacy.number_of_returns = 1;
  legacy.classification = 7;
  legacy.keypoint_flag = 0;
  legacy.extended_classification_flags = 8;
  summary.add(&legacy);
  // extended: return 9 of 12, class 40, overlap, withheld
  extended.extended_return_number = 9;
  extended.extended_number_of_returns = 12;
  extended.extended_classification = 40;
  extended.classification = 0;
  extended.extended_classification_flags = 8 | 4;
  extended.withheld_flag = 1;
  summary.add(&extended);
  // extended: return 3 of 5, class 7 counted from its 5-bit field
  extended.extended_return_number = 3;
  extended.extended_number_of_returns = 5;
  extended.extended_classification = 7;
  extended.classification = 7;
  extended.extended_classification_flags = 0;
  extended.withheld_flag = 0;
  summary.add(&extended);

  EXPECT_EQ(summary.number_of_point_records, 5);
  struct Count
  {
    const char* what;
    const I64* counts;
    size_t size;
    std::vector<std::pair<size_t, I64>> nonzero;
  };
  const Count counts[] = {
      {"by return", summary.number_of_points_by_return, 16, {{1, 2}, {2, 1}, {3, 1}, {9, 1}}},
      {"by number of returns", summary.number_of_returns, 16, {{1, 1}, {2, 2}, {5, 1}, {12, 1}}},
      {"by class", summary.classification, 32, {{2, 2}, {7, 2}}},
      {"by extended class", summary.extended_classification, 256, {{40, 1}}},
  };
  for (const Count& c : counts)
  {
    SCOPED_TRACE(c.what);
    std::vector<I64> expected(c.size, 0);
    for (const auto& n : c.nonzero) expected[n.first] = n.second;
    EXPECT_EQ(std::vector<I64>(c.counts, c.counts + c.size), expected);
  }
  EXPECT_EQ(summary.synthetic_count, 1);
  EXPECT_EQ(summary.keypoint_count, 1);
  EXPECT_EQ(summary.withheld_count, 3);
  EXPECT_EQ(summary.overlap_count, 1);
}

TEST(Summary, KeepsTheSmallestAndLargestOfEveryField)
{
  LASquantizer quantizer;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 3, 34));  // GPS time and colour
  struct Values
  {
    I32 X;
    U16 intensity;
    U8 return_number, number_of_returns;
    I8 scan_angle_rank;
    F64 gps_time;
    U16 red, blue;
  };
  const Values points[] = {
      {5, 100, 2, 3, -10, 10.5, 7, 70},
      {-3, 50, 1, 3, 20, 5.0, 9, 10},
      {7, 300, 3, 4, 0, 7.0, 1, 90},
      {6, 80, 2, 2, 5, 6.0, 8, 20},
  };
  LASsummary summary;
  for (const Values& v : points)
  {
    point.X = v.X;
    point.intensity = v.intensity;
    point.return_number = v.return_number;
    point.number_of_returns = v.number_of_returns;
    point.scan_angle_rank = v.scan_angle_rank;
    point.gps_time = v.gps_time;
    point.rgb[0] = v.red;
    point.rgb[2] = v.blue;
    point.rgb[3] = v.red;
    point.has_nir = 1;  // near infrared of a legacy point is never compared, even so
    summary.add(&point);
  }
  EXPECT_EQ(summary.min_point.X, -3);
  EXPECT_EQ(summary.max_point.X, 7);
  EXPECT_EQ(summary.min_point.intensity, 50);
  EXPECT_EQ(summary.max_point.intensity, 300);
  // neighbouring bit fields keep their own extremes
  EXPECT_EQ(summary.min_point.return_number, 1);
  EXPECT_EQ(summary.max_point.return_number, 3);
  EXPECT_EQ(summary.min_point.number_of_returns, 2);
  EXPECT_EQ(summary.max_point.number_of_returns, 4);
  EXPECT_EQ(summary.min_point.scan_angle_rank, -10);
  EXPECT_EQ(summary.max_point.scan_angle_rank, 20);
  EXPECT_EQ(summary.min_point.gps_time, 5.0);
  EXPECT_EQ(summary.max_point.gps_time, 10.5);
  EXPECT_EQ(summary.min_point.rgb[0], 1);
  EXPECT_EQ(summary.max_point.rgb[0], 9);
  EXPECT_EQ(summary.min_point.rgb[2], 10);
  EXPECT_EQ(summary.max_point.rgb[2], 90);
  EXPECT_EQ(summary.min_point.rgb[3], 7);
  EXPECT_EQ(summary.max_point.rgb[3], 7);

  // points without GPS time leave its extremes at 0
  LASpoint plain;
  ASSERT_TRUE(plain.init(&quantizer, 0, 20));
  LASsummary without_time;
  for (F64 t : {3.0, -2.0, 8.0})
  {
    plain.gps_time = t;
    without_time.add(&plain);
  }
  EXPECT_EQ(without_time.min_point.gps_time, 0.0);
  EXPECT_EQ(without_time.max_point.gps_time, 0.0);

  // extended fields are compared for extended points
  LASpoint extended;
  ASSERT_TRUE(extended.init(&quantizer, 8, 38));  // with near infrared
  LASsummary extended_summary;
  const I16 angles[] = {-500, 300, 100};
  const U8 classes[] = {40, 3, 200};
  const U16 infrared[] = {500, 600, 20};
  for (int i = 0; i < 3; i++)
  {
    extended.extended_scan_angle = angles[i];
    extended.extended_classification = classes[i];
    extended.rgb[3] = infrared[i];
    extended_summary.add(&extended);
  }
  EXPECT_EQ(extended_summary.min_point.extended_scan_angle, -500);
  EXPECT_EQ(extended_summary.max_point.extended_scan_angle, 300);
  EXPECT_EQ(extended_summary.min_point.extended_classification, 3);
  EXPECT_EQ(extended_summary.max_point.extended_classification, 200);
  EXPECT_EQ(extended_summary.min_point.rgb[3], 20);
  EXPECT_EQ(extended_summary.max_point.rgb[3], 600);
}

TEST(Summary, TalliesCoordinatesThatRepeatTheFirstPointsLowDigits)
{
  struct Case
  {
    std::vector<I32> values;  // given to X, Y and Z alike
    I16 first_remainders[4];  // modulo 10, 100, 1000, 10000
    I64 repeats[4];
  };
  const Case cases[] = {
      // a single point matches itself in every counter
      {{4711}, {1, 11, 711, 4711}, {1, 1, 1, 1}},
      // remainders keep the sign of the coordinate: 8766 shares none of -1234's, -34 shares two
      {{-1234, 8766, -34}, {-4, -34, -234, -1234}, {2, 2, 1, 1}},
      // 5 repeats 15 modulo 10 only; 115 modulo 10 and 100
      {{15, 5, 115}, {5, 15, 15, 15}, {3, 2, 1, 1}},
      // 99945 stops at 1000; 22345 repeats all four; 5 stops at 100; -12345 at 10
      {{12345, 22345, 99945, 5, -12345}, {5, 45, 345, 2345}, {4, 3, 2, 2}},
  };
  LASquantizer quantizer;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 0, 20));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.values.front());
    LASsummary summary;
    for (I32 v : c.values)
    {
      point.X = point.Y = point.Z = v;
      summary.add(&point);
    }
    for (int a = 0; a < 3; a++)
    {
      SCOPED_TRACE(a);
      const I16 remainders[4] = {summary.first_remainder_10[a], summary.first_remainder_100[a],
                                 summary.first_remainder_1000[a], summary.first_remainder_10000[a]};
      const I64 repeats[4] = {summary.repeat_count_10[a], summary.repeat_count_100[a], summary.repeat_count_1000[a],
                              summary.repeat_count_10000[a]};
      for (int d = 0; d < 4; d++)
      {
        EXPECT_EQ(remainders[d], c.first_remainders[d]) << d;
        EXPECT_EQ(repeats[d], c.repeats[d]) << d;
      }
    }
  }
}
