#ifndef TESTS_GUI_GUI_TEST_FILES_HPP
#define TESTS_GUI_GUI_TEST_FILES_HPP

// Small point files for the front-end's tests: a few points at chosen places, written as LAS.

#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"

// a LAS file of points at the (x, y) places, z 100; the header as the generator fills it, then
// changed by `adjust` before writing
template <typename Adjust>
inline void write_points_at(const std::string& name, const std::vector<std::pair<double, double>>& places,
                            Adjust adjust, U8 point_type = 1)
{
  std::vector<GeneratedPoint> points;
  for (const auto& p : places) points.push_back(point_at(p.first, p.second, 100.0));
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = static_cast<U32>(points.size());
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  adjust(header);
  write_las_points(name, header, points);
}

inline void write_points_at(const std::string& name, const std::vector<std::pair<double, double>>& places)
{
  write_points_at(name, places, [](LASheader&) {});
}

#endif
