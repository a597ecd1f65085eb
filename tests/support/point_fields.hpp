#ifndef TESTS_SUPPORT_POINT_FIELDS_HPP
#define TESTS_SUPPORT_POINT_FIELDS_HPP

// LAS files read back whole for tests: the header, and every point as the fields that programs and
// layers may change or must keep, compared field by field.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

// the fields of a point that the programs and layers may change or must keep
struct PointFields
{
  I32 X, Y, Z;
  U16 intensity;
  U8 return_number, number_of_returns, classification;
  U8 extended_return_number;
  bool synthetic, keypoint, withheld;
  U8 extended_classification, extended_flags;
  I8 scan_angle_rank;
  U8 user_data;
  U16 point_source_ID;
  F64 gps_time;
  U16 rgb[3];
};

inline bool operator==(const PointFields& a, const PointFields& b)
{
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.intensity == b.intensity && a.return_number == b.return_number &&
         a.number_of_returns == b.number_of_returns && a.classification == b.classification &&
         a.extended_return_number == b.extended_return_number && a.synthetic == b.synthetic &&
         a.keypoint == b.keypoint && a.withheld == b.withheld &&
         a.extended_classification == b.extended_classification && a.extended_flags == b.extended_flags &&
         a.scan_angle_rank == b.scan_angle_rank && a.user_data == b.user_data &&
         a.point_source_ID == b.point_source_ID && a.gps_time == b.gps_time && a.rgb[0] == b.rgb[0] &&
         a.rgb[1] == b.rgb[1] && a.rgb[2] == b.rgb[2];
}

inline std::ostream& operator<<(std::ostream& out, const PointFields& p)
{
  return out << "(" << p.X << " " << p.Y << " " << p.Z << ") class " << int(p.classification) << " ext "
             << int(p.extended_classification) << " withheld " << p.withheld << " ext flags " << int(p.extended_flags);
}

// the fields of a point as PointFields
inline PointFields fields_of(const LASpoint& p)
{
  PointFields f;
  f.X = p.X;
  f.Y = p.Y;
  f.Z = p.Z;
  f.intensity = p.intensity;
  f.return_number = p.return_number;
  f.number_of_returns = p.number_of_returns;
  f.classification = p.classification;
  f.extended_return_number = p.extended_return_number;
  f.synthetic = p.synthetic_flag;
  f.keypoint = p.keypoint_flag;
  f.withheld = p.withheld_flag;
  f.extended_classification = p.extended_classification;
  f.extended_flags = p.extended_classification_flags;
  f.scan_angle_rank = p.scan_angle_rank;
  f.user_data = p.user_data;
  f.point_source_ID = p.point_source_ID;
  f.gps_time = p.gps_time;
  for (int i = 0; i < 3; i++) f.rgb[i] = p.rgb[i];
  return f;
}

struct LasContent
{
  std::unique_ptr<LASheader> header;
  std::vector<PointFields> points;
};

// reads a LAS file whole; an empty header pointer when it cannot be opened
inline LasContent read_las(const std::string& name)
{
  LasContent content;
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return content;
  content.header.reset(new LASheader(reader.header));
  while (reader.read_point()) content.points.push_back(fields_of(reader.point));
  reader.close();
  return content;
}

// Checks that the header's point count, counts by return (the extended ones for the LAS 1.4 point
// types) and bounds are exactly those of the points.
inline void expect_header_describes_points(const LASheader& h, const std::vector<PointFields>& points)
{
  ASSERT_FALSE(points.empty());
  const bool extended = h.point_data_format >= 6;
  U64 by_return[16] = {};
  I32 min[3] = {points[0].X, points[0].Y, points[0].Z};
  I32 max[3] = {points[0].X, points[0].Y, points[0].Z};
  for (const PointFields& p : points)
  {
    by_return[extended ? p.extended_return_number : p.return_number]++;
    const I32 xyz[3] = {p.X, p.Y, p.Z};
    for (int i = 0; i < 3; i++)
    {
      if (xyz[i] < min[i]) min[i] = xyz[i];
      if (xyz[i] > max[i]) max[i] = xyz[i];
    }
  }
  EXPECT_EQ(points.size(), h.get_point_count());
  if (extended)
  {
    EXPECT_EQ(points.size(), h.extended_number_of_point_records);
    for (int r = 1; r <= 15; r++)
      EXPECT_EQ(by_return[r], h.extended_number_of_points_by_return[r - 1]) << "return " << r;
  }
  else
  {
    EXPECT_EQ(points.size(), h.number_of_point_records);
    for (int r = 1; r <= 5; r++) EXPECT_EQ(by_return[r], h.number_of_points_by_return[r - 1]) << "return " << r;
  }
  EXPECT_EQ(min[0] * h.x_scale_factor + h.x_offset, h.min_x);
  EXPECT_EQ(max[0] * h.x_scale_factor + h.x_offset, h.max_x);
  EXPECT_EQ(min[1] * h.y_scale_factor + h.y_offset, h.min_y);
  EXPECT_EQ(max[1] * h.y_scale_factor + h.y_offset, h.max_y);
  EXPECT_EQ(min[2] * h.z_scale_factor + h.z_offset, h.min_z);
  EXPECT_EQ(max[2] * h.z_scale_factor + h.z_offset, h.max_z);
}

#endif
