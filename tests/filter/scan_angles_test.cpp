// Scan angle criteria on files: degrees typed with fractions are compared exactly with the whole-degree
// rank of point types 0 to 5 and with the 0.006-degree steps of types 6 to 10, also when a compressed
// file decodes only the fields the filter reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "io/LASreaderLAS.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Type 1 points of ranks -10 to 10 degrees, and type 6 points of -400 to 400 steps (-2.4 to 2.4 degrees).
std::vector<GeneratedPoint> angle_points(bool extended)
{
  std::vector<GeneratedPoint> points;
  const int end = extended ? 400 : 10;
  for (int a = -end; a <= end; a++)
  {
    GeneratedPoint p = point_at(630000.0 + points.size(), 4830000.0, 100.0);
    p.gps_time = static_cast<F64>(points.size());
    if (extended)
      p.scan_angle = static_cast<I16>(a);
    else
      p.scan_angle_rank = static_cast<I8>(a);
    points.push_back(p);
  }
  return points;
}

size_t kept_points(const std::string& name, const std::vector<std::string>& words)
{
  LASfilter filter;
  Arguments arguments(words);
  EXPECT_TRUE(filter.parse(arguments.argc(), arguments.argv()));
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(name.c_str(), 262144, false, filter.get_decompress_selective()));
  reader.set_filter(&filter);
  size_t kept = 0;
  while (reader.read_point()) kept++;
  reader.close();
  return kept;
}

}  // namespace

TEST(ScanAngles, FractionalDegreesAreComparedExactlyOnEveryPointType)
{
  ScratchDirectory dir("scan_angles_");
  GeneratorOptions legacy;
  legacy.point_type = 1;
  GeneratorOptions extended;
  extended.point_type = 6;
  const std::string ranks = dir.file("ranks.las");
  const std::string steps = dir.file("steps.las");
  const std::string layered = dir.file("steps.pcz");
  ASSERT_TRUE(write_las(ranks, legacy, angle_points(false)));
  ASSERT_TRUE(write_las(steps, extended, angle_points(true)));
  ASSERT_TRUE(write_cloud(layered, extended, angle_points(true)));

  struct Case
  {
    std::vector<std::string> options;
    size_t ranks_kept;  // of 21
    size_t steps_kept;  // of 801
  };
  const Case cases[] = {
      // |3k| <= 750: steps -250 to 250; ranks -1 to 1
      {{"-keep_scan_angle", "-1.5", "1.5"}, 3, 501},
      // steps 84 (0.504 degrees) and above, ranks 1 and above are dropped
      {{"-drop_scan_angle_above", "0.5"}, 11, 484},
      {{"-drop_scan_angle_below", "-0.5"}, 11, 484},
      // strictly inside one degree: steps -166 to 166, rank 0
      {{"-drop_abs_scan_angle_below", "1"}, 20, 468},
      {{"-drop_abs_scan_angle_above", "0.996"}, 1, 333},
      // whole degrees that are not a multiple of 3: steps -166 (-0.996) to 333 (1.998)
      {{"-keep_scan_angle", "-1", "2"}, 4, 500},
      // steps 1 to 3 and no whole degree
      {{"-drop_scan_angle_between", "0.006", "0.018"}, 21, 798},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    EXPECT_EQ(kept_points(ranks, c.options), c.ranks_kept);
    EXPECT_EQ(kept_points(steps, c.options), c.steps_kept);
    EXPECT_EQ(kept_points(layered, c.options), c.steps_kept);
  }
}
