// Merged inputs (-merged) that name one file more than once, under another spelling, a hard link or a
// symbolic link, or again through a list of files: every program reads the file once, with a WARNING
// that names it, while two different files are still merged whole.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

TEST(MergedNamedTwice, AFileNamedAgainIsMergedOnceByEveryProgram)
{
  ScratchDirectory folder("merged_named_twice_");
  const std::string sp = folder.file("sp.las"), other = folder.file("other.las");
  // LAS 1.4 points of type 6 with GPS time, which every program (strata -detach too) takes
  for (const auto& [name, seed] : {std::pair<std::string, U32>{sp, 1}, {other, 2}})
  {
    GeneratorOptions options;
    options.point_type = 6;
    options.point_count = 400;
    options.seed = seed;
    options.noise_points = 0;
    std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
    // the second file's pulses follow the first's, as echocheck needs merged points ordered by GPS time
    for (GeneratedPoint& p : cloud) p.gps_time += 1e5 * (seed - 1);
    ASSERT_TRUE(write_cloud(name, options, cloud));
  }
  const size_t points = read_las(sp).points.size();
  const std::string hard = folder.file("hard.las"), soft = folder.file("soft.las");
  ASSERT_EQ(0, link(sp.c_str(), hard.c_str()));
  ASSERT_EQ(0, symlink(sp.c_str(), soft.c_str()));
  const std::string dotted = folder.name() + "/./sp.las";
  const std::string list = folder.file("list.txt");
  std::ofstream(list) << sp << "\n" << dotted << "\n";

  const std::string out = folder.file("out.las");
  const struct Program
  {
    std::string path;
    std::vector<std::string> options;
  } programs[] = {
      {specktrim_test::specktrim(), {"-quiet"}},
      {echocheck_test::echocheck(), {"-repair_number_of_returns"}},
      {strata_test::strata(), {"-detach"}},
  };
  const struct Names
  {
    std::vector<std::string> words;  // the input words before -merged
    std::string again;               // the name read once, as the WARNING names it; empty: none
    size_t files;                    // the files merged
  } names[] = {
      {{"-i", sp, sp}, sp, 1},
      {{"-i", sp, dotted}, dotted, 1},
      {{"-i", sp, hard}, hard, 1},
      {{"-i", sp, soft}, soft, 1},
      {{"-lof", list}, dotted, 1},
      {{"-i", sp, other, dotted}, dotted, 2},
      // two different files are merged whole
      {{"-i", sp, other}, "", 2},
  };
  for (const Program& program : programs)
  {
    for (const Names& c : names)
    {
      SCOPED_TRACE(program.path + " " + c.words.back());
      std::vector<std::string> args = c.words;
      args.push_back("-merged");
      args.insert(args.end(), program.options.begin(), program.options.end());
      args.insert(args.end(), {"-o", out});
      const tool_test::ToolRun run = tool_test::run_tool(program.path, args, folder);
      ASSERT_EQ(0, run.exit_code) << run.err;
      const std::string warning =
          "WARNING: '" + c.again + "' is the file '" + sp + "' named again. it is merged once\n";
      if (c.again.empty())
        EXPECT_EQ(std::string::npos, run.err.find("named again")) << run.err;
      else
        EXPECT_NE(std::string::npos, run.err.find(warning)) << run.err;
      const LasContent merged = read_las(out);
      ASSERT_TRUE(merged.header);
      EXPECT_EQ(c.files * points, merged.points.size());
      unlink(out.c_str());
      unlink(folder.file("out.stx").c_str());
    }
  }
}
