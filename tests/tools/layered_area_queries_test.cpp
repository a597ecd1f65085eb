// Area queries (-inside, -inside_tile, -inside_circle) on an input read through layers that move its
// points: the area acts on the points as the layers leave them, so every program selects the points
// that the same query selects in the file the layers give, whether the point file is LAS or pcz, has
// a spatial index beside it or not, and whether a transform or a recorded difference moved the points.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/index_file.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::run_tool;
using tool_test::ToolRun;

namespace {

typedef std::tuple<F64, F64, F64, F64> PointKey;

// sets the area the option words name, with the values as the programs parse them
void set_area(LASreader* reader, const std::vector<std::string>& area)
{
  const auto value = [&](size_t i) { return std::atof(area[i].c_str()); };
  if (area[0] == "-inside")
    reader->inside_rectangle(value(1), value(2), value(3), value(4));
  else if (area[0] == "-inside_tile")
    reader->inside_tile(static_cast<F32>(value(1)), static_cast<F32>(value(2)), static_cast<F32>(value(3)));
  else
    reader->inside_circle(value(1), value(2), value(3));
}

// the coordinates and GPS time of every point of a LAS file (of the area, when one is given), in order
std::vector<PointKey> points_of(const std::string& name, const std::vector<std::string>& area = {})
{
  std::vector<PointKey> keys;
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return keys;
  if (!area.empty()) set_area(&reader, area);
  while (reader.read_point())
  {
    const LASpoint& p = reader.point;
    keys.emplace_back(p.get_x(), p.get_y(), p.get_z(), p.gps_time);
  }
  return keys;
}

// the header's x and y bounds of a LAS file: min x, min y, max x, max y
std::vector<F64> bounds_of(const std::string& name)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return {};
  return {reader.header.min_x, reader.header.min_y, reader.header.max_x, reader.header.max_y};
}

std::string text(F64 value)
{
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.3f", value);
  return buffer;
}

}  // namespace

TEST(LayeredAreaQueries, AnAreaTheLayersMovedThePointsIntoSelectsThemInEveryProgram)
{
  ScratchDirectory folder("layered_area_");
  GeneratorOptions options;
  options.point_count = 800;
  options.seed = 5;
  const std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
  const std::string strata = strata_test::strata();
  const std::string las = folder.file("g.las");
  const std::string pcz = folder.file("p.pcz");
  const std::string indexed = folder.file("i.las");
  const std::string differed = folder.file("d.las");
  for (const std::string& name : {las, pcz, indexed, differed}) ASSERT_TRUE(write_cloud(name, options, cloud));
  const std::vector<U8> index = build_index(indexed, 10.0f, 20, 1000);
  ASSERT_FALSE(index.empty());
  ASSERT_TRUE(write_bytes(folder.file("i.lax"), index));
  // the points move east by far more than the cloud is wide: no area they move into meets the file
  const std::vector<F64> found = bounds_of(las);
  ASSERT_EQ(4u, found.size());
  const F64 shift = 1000.0 + 10.0 * (found[2] - found[0]);
  for (const std::string& name : {las, pcz, indexed})
    ASSERT_EQ(0, run_tool(strata, {"-i", name, "-add", "-translate_x", text(shift)}, folder).exit_code);
  // the file the layers give, and a difference against it recorded as the layers of another copy
  const std::string moved = folder.file("moved.las");
  ASSERT_EQ(0, run_tool(strata, {"-i", las, "-istx", "-o", moved}, folder).exit_code);
  ASSERT_EQ(0, run_tool(strata, {"-i", differed, "-i", moved, "-diff", "-ostx"}, folder).exit_code);

  const std::vector<F64> b = bounds_of(moved);
  ASSERT_EQ(4u, b.size());
  const F64 w = b[2] - b[0];
  const F64 h = b[3] - b[1];
  const std::vector<std::vector<std::string>> areas = {
      {"-inside", text(b[0] + 0.2 * w), text(b[1] + 0.1 * h), text(b[0] + 0.7 * w), text(b[1] + 0.6 * h)},
      {"-inside_tile", text(b[0] + 0.3 * w), text(b[1] + 0.3 * h), text(0.5 * w)},
      {"-inside_circle", text(b[0] + 0.5 * w), text(b[1] + 0.5 * h), text(0.3 * w)},
  };
  struct Program
  {
    std::string path;
    std::vector<std::string> options;
  };
  const Program programs[] = {
      {strata, {}},
      {specktrim_test::specktrim(), {}},
      {echocheck_test::echocheck(), {"-repair_number_of_returns"}},
  };
  const std::string output = folder.file("out.las");
  for (const Program& program : programs)
  {
    for (const std::vector<std::string>& area : areas)
    {
      // the same query on the file the layers give
      const std::vector<PointKey> expected = points_of(moved, area);
      ASSERT_GT(expected.size(), 0u);
      ASSERT_LT(expected.size(), cloud.size());
      for (const std::string& input : {las, pcz, indexed, differed})
      {
        SCOPED_TRACE(program.path + " " + area[0] + " " + input);
        std::vector<std::string> args = {"-i", input, "-istx"};
        args.insert(args.end(), program.options.begin(), program.options.end());
        args.insert(args.end(), area.begin(), area.end());
        args.insert(args.end(), {"-o", output});
        const ToolRun run = run_tool(program.path, args, folder);
        EXPECT_EQ(0, run.exit_code) << run.err;
        EXPECT_EQ(expected, points_of(output));
        std::remove(output.c_str());
      }
    }
  }
}
