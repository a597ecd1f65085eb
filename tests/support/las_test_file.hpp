#ifndef TESTS_SUPPORT_LAS_TEST_FILE_HPP
#define TESTS_SUPPORT_LAS_TEST_FILE_HPP

// LAS files on disk written through the LAS writer from generated points, for tests of readers
// that open files by name.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASwriterLAS.hpp"
#include "tests/support/point_cloud_generator.hpp"

// Writes the points as a LAS file with the header (filled from the points, then set up by the test);
// the header's bounds become those of the stored coordinates. `keep`, when given, sees each point
// as it is stored, in order, before the file is written.
inline void write_las_points(const std::string& name, LASheader& header, const std::vector<GeneratedPoint>& points,
                             const std::function<void(const LASpoint&)>& keep = {})
{
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  bool first = true;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (keep) keep(point);
    const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
    if (first || x < header.min_x) header.min_x = x;
    if (first || x > header.max_x) header.max_x = x;
    if (first || y < header.min_y) header.min_y = y;
    if (first || y > header.max_y) header.max_y = y;
    if (first || z < header.min_z) header.min_z = z;
    if (first || z > header.max_z) header.max_z = z;
    first = false;
  }
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header));
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    EXPECT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
}

// a generated point at the given place, every other field as the generator leaves it
inline GeneratedPoint point_at(F64 x, F64 y, F64 z)
{
  GeneratedPoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

#endif
