#ifndef FILTER_LASSUMMARY_HPP
#define FILTER_LASSUMMARY_HPP

#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

// The statistics a report on a file's content needs beyond its header, gathered in one pass over
// its points: counts by return number, number of returns, classification and flag, the smallest and
// largest value of every point field, and how often the lowest decimal digits of the stored
// coordinates repeat those of the first point. It only counts; printing is the caller's work.
class LASsummary
{
public:
  I64 number_of_point_records = 0;
  I64 number_of_points_by_return[16] = {};  // extended return number for extended points
  I64 number_of_returns[16] = {};           // extended number of returns for extended points
  I64 classification[32] = {};              // the 5-bit classification
  I64 extended_classification[256] = {};    // only the values 32..255; below 32 they count in `classification`
  I64 synthetic_count = 0;
  I64 keypoint_count = 0;
  I64 withheld_count = 0;
  I64 overlap_count = 0;  // extended points only
  // containers of the smallest and largest value of each field that `add` compares; their layout
  // is never set up and the other fields keep the first point's values
  LASpoint min_point;
  LASpoint max_point;
  // the first point's X, Y and Z modulo 10, 100, 1000 and 10000 (with the sign of the coordinate)
  I16 first_remainder_10[3] = {};
  I16 first_remainder_100[3] = {};
  I16 first_remainder_1000[3] = {};
  I16 first_remainder_10000[3] = {};
  // per axis, the points that share the first point's remainder; a point counts for 100 only when
  // it counts for 10, for 1000 only when it counts for 100, and so on
  I64 repeat_count_10[3] = {};
  I64 repeat_count_100[3] = {};
  I64 repeat_count_1000[3] = {};
  I64 repeat_count_10000[3] = {};
  bool first = true;

  // counts one point; always true
  bool add(const LASpoint* point);
};

#endif
