/*
 * Gathers counts, smallest and largest field values and digit repetitions, one point per call.
 * Each call first counts the point by its layout, then either seeds the extremes and remainders
 * from the first point or widens the extremes, and finally compares the coordinates' low digits
 * with the first point's. The `first` flag decides between seeding and widening, so it must be
 * cleared only after the seeding.
 */
#include "filter/LASsummary.hpp"

// A field of the point replaces the smallest value when below it, else the largest when
// above it; works for bit fields, whose bits are written back without touching their neighbours
#define WIDEN(field)                         \
  do                                         \
  {                                          \
    if (point->field < min_point.field)      \
      min_point.field = point->field;        \
    else if (point->field > max_point.field) \
      max_point.field = point->field;        \
  } while (false)

bool LASsummary::add(const LASpoint* point)
{
  number_of_point_records++;
  if (point->extended_layout)
  {
    number_of_points_by_return[point->extended_return_number]++;
    number_of_returns[point->extended_number_of_returns]++;
    if (point->extended_classification < 32)
      classification[point->classification]++;
    else
      extended_classification[point->extended_classification]++;
    if (point->extended_classification_flags & 8) overlap_count++;
  }
  else
  {
    number_of_points_by_return[point->return_number]++;
    classification[point->classification]++;
    number_of_returns[point->number_of_returns]++;
  }
  if (point->synthetic_flag) synthetic_count++;
  if (point->keypoint_flag) keypoint_count++;
  if (point->withheld_flag) withheld_count++;

  const I32 coordinates[3] = {point->X, point->Y, point->Z};
  if (first)
  {
    // Both extremes start as the same point, so the smallest value is never above the largest and
    // the either-or test in WIDEN cannot miss an update.
    min_point = *point;
    max_point = *point;
    for (int a = 0; a < 3; a++)
    {
      // The remainder takes the sign of the coordinate, -1234 % 100 being -34, and its magnitude
      // stays below 10000, which fits 16 bits.
      first_remainder_10[a] = static_cast<I16>(coordinates[a] % 10);
      first_remainder_100[a] = static_cast<I16>(coordinates[a] % 100);
      first_remainder_1000[a] = static_cast<I16>(coordinates[a] % 1000);
      first_remainder_10000[a] = static_cast<I16>(coordinates[a] % 10000);
    }
    first = false;
  }
  else
  {
    WIDEN(X);
    WIDEN(Y);
    WIDEN(Z);
    WIDEN(intensity);
    WIDEN(edge_of_flight_line);
    WIDEN(scan_direction_flag);
    WIDEN(number_of_returns);
    WIDEN(return_number);
    WIDEN(classification);
    WIDEN(scan_angle_rank);
    WIDEN(user_data);
    WIDEN(point_source_ID);
    if (point->has_gps_time) WIDEN(gps_time);
    if (point->has_rgb)
    {
      WIDEN(rgb[0]);
      WIDEN(rgb[1]);
      WIDEN(rgb[2]);
    }
    if (point->extended_layout)
    {
      WIDEN(extended_classification);
      WIDEN(extended_return_number);
      WIDEN(extended_number_of_returns);
      WIDEN(extended_scan_angle);
      WIDEN(extended_scanner_channel);
      if (point->has_nir) WIDEN(rgb[3]);
    }
    if (point->has_wavepacket)
    {
      WIDEN(wavepacket.index);
      WIDEN(wavepacket.offset);
      WIDEN(wavepacket.size);
      WIDEN(wavepacket.location);
      WIDEN(wavepacket.xt);
      WIDEN(wavepacket.yt);
      WIDEN(wavepacket.zt);
    }
  }

  // a point counts for a larger divisor only when it counted for the smaller one
  for (int a = 0; a < 3; a++)
  {
    // The first point passes through here too and matches itself, so the repeat counts start at 1.
    // With a first X of 12345, a later 12945 counts for 10 and 100 (remainders 5 and 45) but stops
    // at 1000, where 945 differs from 345.
    const I32 v = coordinates[a];
    if (v % 10 != first_remainder_10[a]) continue;
    repeat_count_10[a]++;
    if (v % 100 != first_remainder_100[a]) continue;
    repeat_count_100[a]++;
    if (v % 1000 != first_remainder_1000[a]) continue;
    repeat_count_1000[a]++;
    if (v % 10000 != first_remainder_10000[a]) continue;
    repeat_count_10000[a]++;
  }
  return true;
}

#undef WIDEN
