// specktrim under a memory budget on points that each lie alone in their voxel, spread over a wide
// area or over many slices: only the occupied voxels are kept, so the runs stay within the budget,
// write the output they write without it and need no temporary files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::specktrim;
using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// 120 x 120 points 100 metres apart, all at one height, and a few pairs: with a step of 1 metre every
// point lies alone in a voxel, and the extent holds 144 million voxels, nearly all of them empty.
std::vector<GeneratedPoint> spread_points()
{
  std::vector<GeneratedPoint> points;
  for (int row = 0; row < 120; row++)
  {
    for (int col = 0; col < 120; col++)
    {
      GeneratedPoint p;
      p.x = 630000.5 + col * 100.0;
      p.y = 4830000.5 + row * 100.0;
      p.z = 150.5;
      p.intensity = static_cast<U16>(row * 120 + col);
      points.push_back(p);
      if ((row * 120 + col) % 97 == 0)
      {
        p.x += 0.25;
        points.push_back(p);
      }
    }
  }
  return points;
}

}  // namespace

TEST(SpecktrimMemory, OutputUnderTheBudgetEqualsTheOutputWithout)
{
  ScratchDirectory folder("specktrim_memory_");
  GeneratorOptions options;
  options.point_type = 1;
  ASSERT_TRUE(write_las(folder.file("in.las"), options, spread_points()));
  const std::vector<std::string> common = {"-i", folder.file("in.las"), "-step", "1", "-isolated", "70000", "-quiet"};

  std::vector<std::string> free_args = common;
  free_args.insert(free_args.end(), {"-o", folder.file("free.las")});
  const ToolRun free_run = tool_test::run_tool(specktrim(), free_args, folder);
  ASSERT_EQ(0, free_run.exit_code) << free_run.err;

  // two runs under the budget at the same time, with their temporary files in the same folder
  std::vector<std::unique_ptr<ToolProcess>> processes;
  for (const char* name : {"first.las", "second.las"})
  {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-o", folder.file(name), "-mem", "500", "-temp_files", folder.name() + "/"});
    processes.emplace_back(new ToolProcess(specktrim(), args, folder.file(std::string(name) + ".err")));
  }
  for (auto& process : processes)
  {
    const ToolRun result = process->wait();
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("", result.err);
  }

  const std::vector<U8> expected = file_bytes(folder.file("free.las"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, file_bytes(folder.file("first.las")));
  EXPECT_EQ(expected, file_bytes(folder.file("second.las")));
  // every point was alone in its block
  const LasContent output = read_las(folder.file("free.las"));
  ASSERT_EQ(spread_points().size(), output.points.size());
  for (const PointFields& p : output.points) EXPECT_EQ(7, p.classification);

  // no temporary file is left behind
  std::vector<std::string> left = folder.entries();
  std::sort(left.begin(), left.end());
  const std::vector<std::string> ours = {"first.las", "free.las", "in.las", "second.las"};
  EXPECT_EQ(ours, left);
}

TEST(SpecktrimMemory, PointsAloneInTheirVoxelsNeedNoTemporaryFiles)
{
  // a temporary-file base in a folder that does not exist: a run that wanted a temporary file would
  // fail
  ScratchDirectory folder("specktrim_memory_");
  GeneratorOptions options;
  options.point_type = 1;
  ASSERT_TRUE(write_las(folder.file("in.las"), options, spread_points()));
  const std::string prefix = folder.name() + "/no-such-folder/tile";
  const ToolRun result = tool_test::run_tool(specktrim(),
                                             {"-i", folder.file("in.las"), "-o", folder.file("out.las"), "-step", "1",
                                              "-isolated", "70000", "-mem", "500", "-temp_files", prefix, "-quiet"},
                                             folder);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ("", result.err);
  const LasContent output = read_las(folder.file("out.las"));
  ASSERT_EQ(spread_points().size(), output.points.size());
  for (const PointFields& p : output.points) EXPECT_EQ(7, p.classification);
  EXPECT_EQ(2u, folder.entries().size());
}

TEST(SpecktrimMemory, OneBudgetForAllSlicesKeepsTheOutput)
{
  // the same points, each cell of them in a slice of its own: 14400 slices of one voxel each
  ScratchDirectory folder("specktrim_memory_");
  std::vector<GeneratedPoint> points = spread_points();
  for (GeneratedPoint& p : points)
    p.z = 150.5 + std::floor((p.y - 4830000.0) / 100.0) * 120 + std::floor((p.x - 630000.0) / 100.0);
  GeneratorOptions options;
  options.point_type = 1;
  ASSERT_TRUE(write_las(folder.file("in.las"), options, points));
  std::vector<std::string> outputs;
  for (const char* budget : {"2000", "500"})
  {
    const std::string output = folder.file(std::string("mem") + budget + ".las");
    const ToolRun result = tool_test::run_tool(specktrim(),
                                               {"-i", folder.file("in.las"), "-o", output, "-step", "1", "-isolated",
                                                "70000", "-quiet", "-mem", budget, "-temp_files", folder.name() + "/"},
                                               folder);
    ASSERT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ("", result.err);
    outputs.push_back(output);
  }
  const std::vector<U8> expected = file_bytes(outputs[0]);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, file_bytes(outputs[1]));
  const LasContent output = read_las(outputs[1]);
  ASSERT_EQ(points.size(), output.points.size());
  for (const PointFields& p : output.points) EXPECT_EQ(7, p.classification);
  EXPECT_EQ(3u, folder.entries().size());
}
