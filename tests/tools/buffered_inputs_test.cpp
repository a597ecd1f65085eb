// Inputs read with the points of their neighbouring files (-neighbors, -buffered): every output reads
// back by its own name to the points written, and holds the input file's own points unless the run
// keeps the buffer (-remain_buffered): echocheck, which reads its input once, and strata -detach, whose
// pair detaches the input file, leave the buffer out as specktrim's second pass does.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// a LAS 1.4 tile of generated points of point type 6 whose x starts at min_x
void write_tile(const std::string& name, F64 min_x, U32 seed, U32 count)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = count;
  options.seed = seed;
  options.extent = 30.0;
  options.min_x = min_x;
  options.noise_points = 0;
  ASSERT_TRUE(write_cloud(name, options, generate_point_cloud(options)));
}

}  // namespace

TEST(BufferedInputs, OutputsHoldTheInputFileUnlessTheBufferIsKeptAndReadBack)
{
  ScratchDirectory folder("buffered_inputs_");
  const std::string main = folder.file("m1.las"), east = folder.file("e1.las");
  write_tile(main, 630000.0, 1, 300);
  write_tile(east, 630030.0, 2, 300);
  const std::vector<std::string> buffered = {"-i", main, "-neighbors", east, "-buffered", "10"};
  struct Case
  {
    const char* what;
    std::string program;
    std::vector<std::string> options;
    bool buffer_kept;
  };
  const Case cases[] = {
      {"echocheck", echocheck_test::echocheck(), {"-repair_number_of_returns"}, false},
      {"strata -detach", strata_test::strata(), {"-detach"}, false},
      {"specktrim", specktrim_test::specktrim(), {"-quiet"}, false},
      {"specktrim -remain_buffered", specktrim_test::specktrim(), {"-quiet", "-remain_buffered"}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = folder.file("out.las");
    std::vector<std::string> args = buffered;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", out});
    const tool_test::ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // read back by its name without a word, its header describing its points
    testing::internal::CaptureStderr();
    const LasContent back = read_las(out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (!back.header)
    {
      ADD_FAILURE() << out << " does not open";
      continue;
    }
    expect_header_describes_points(*back.header, back.points);
    if (c.buffer_kept)
      EXPECT_GT(back.points.size(), 300u);
    else
      EXPECT_EQ(back.points.size(), 300u);
  }
}

// strata -add records the read options for the input file's own points, which its STX file describes:
// beside neighbours (one input or two buffered ones), and on top of the layers there with -istx, every
// STX file then applies to its point file and gives its points moved. The modes that read the layers
// of each input refuse buffered reading with the one line specktrim and echocheck give, before any
// file is touched.
TEST(BufferedInputs, StrataAddRecordsTheInputFileAndLayerReadersRefuseTheBuffer)
{
  ScratchDirectory folder("buffered_inputs_");
  const std::string main = folder.file("m1.las"), east = folder.file("e1.las");
  write_tile(main, 630000.0, 1, 300);
  write_tile(east, 630030.0, 2, 300);
  const LasContent main_points = read_las(main);
  const LasContent east_points = read_las(east);
  ASSERT_TRUE(main_points.header && east_points.header);
  const struct Added
  {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> added;  // the inputs that get a layer
    int translations;                // the layers of -translate_z 1 each gets, counting an earlier run
  } adds[] = {
      {"one input beside a neighbour",
       {"-i", main, "-neighbors", east, "-buffered", "10", "-add", "-translate_z", "1"},
       {main},
       1},
      {"two buffered inputs",
       {"-i", main, "-i", east, "-buffered", "10", "-add", "-translate_z", "1"},
       {main, east},
       1},
      {"two buffered inputs on two cores",
       {"-i", main, "-i", east, "-buffered", "10", "-add", "-translate_z", "1", "-cores", "2"},
       {main, east},
       1},
      {"-istx -add on the layers there",
       {"-i", main, "-neighbors", east, "-buffered", "10", "-istx", "-add", "-translate_z", "1"},
       {main},
       2},
  };
  for (const Added& c : adds)
  {
    SCOPED_TRACE(c.what);
    if (c.translations == 1)
    {
      unlink(folder.file("m1.stx").c_str());
      unlink(folder.file("e1.stx").c_str());
    }
    const tool_test::ToolRun run = strata_test::run(c.args, folder);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& input : c.added)
    {
      const std::string out = folder.file("applied.las");
      const tool_test::ToolRun applied = strata_test::run({"-i", input, "-istx", "-o", out}, folder);
      ASSERT_EQ(applied.exit_code, 0) << applied.err;
      const LasContent back = read_las(out);
      const LasContent& before = input == main ? main_points : east_points;
      ASSERT_TRUE(back.header);
      ASSERT_EQ(back.points.size(), before.points.size());
      const I32 moved = static_cast<I32>(std::llround(c.translations / back.header->z_scale_factor));
      for (size_t i = 0; i < back.points.size(); i++)
      {
        ASSERT_EQ(back.points[i].Z, before.points[i].Z + moved) << i;
        ASSERT_EQ(back.points[i].X, before.points[i].X) << i;
      }
    }
  }

  // the STX file of m1.las is there (two layers) and stays as it is
  const std::vector<U8> stx = file_bytes(folder.file("m1.stx"));
  const std::vector<std::string> buffered = {"-i", main, "-neighbors", east, "-buffered", "10"};
  const struct Refused
  {
    std::string program;
    std::vector<std::string> options;
    std::string words;
  } refusals[] = {
      {strata_test::strata(), {"-istx", "-o", folder.file("o.las")}, "'-istx'"},
      {strata_test::strata(), {"-istx", "2", "-o", folder.file("o.las")}, "'-istx'"},
      {strata_test::strata(), {}, "listing layers"},
      {strata_test::strata(), {"-del", "1"}, "'-del'"},
      {strata_test::strata(), {"-del_last", "1"}, "'-del_last'"},
      {specktrim_test::specktrim(), {"-istx", "-o", folder.file("o.las")}, "'-istx'"},
      {echocheck_test::echocheck(), {"-istx", "-repair_number_of_returns", "-o", folder.file("o.las")}, "'-istx'"},
  };
  for (const Refused& c : refusals)
  {
    std::vector<std::string> args = buffered;
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.program + " " + c.words);
    const tool_test::ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: on-the-fly buffering and " + c.words +
                           " cannot currently be combined.\n");
    EXPECT_TRUE(file_bytes(folder.file("m1.stx")) == stx);
    EXPECT_FALSE(file_exists(folder.file("o.las")));
  }
}

// The line that counts the buffer points ("LASreaderBuffered: adding 31 buffer points.") comes once per
// input from the runs that deliver them (specktrim's first pass, also on several cores), and never from
// the runs that leave the buffer out (echocheck, strata -detach and -add, also on several cores).
TEST(BufferedInputs, TheBufferPointsAreAnnouncedOnlyWhereTheyAreDelivered)
{
  const std::vector<std::string> beside = {"-i", "m1.las", "-neighbors", "e1.las", "-buffered", "10"};
  const std::vector<std::string> both = {"-i", "m1.las", "-i", "e1.las", "-buffered", "10", "-cores", "2"};
  const struct Case
  {
    const char* what;
    std::string program;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    size_t announced;  // lines that count buffer points
  } cases[] = {
      {"specktrim", specktrim_test::specktrim(), beside, {"-o", "out.las"}, 1},
      {"specktrim -remain_buffered", specktrim_test::specktrim(), beside, {"-remain_buffered", "-o", "out.las"}, 1},
      {"specktrim -cores 2", specktrim_test::specktrim(), both, {"-odir", "out", "-olas"}, 2},
      {"echocheck", echocheck_test::echocheck(), beside, {"-repair_number_of_returns", "-o", "out.las"}, 0},
      {"echocheck -cores 2",
       echocheck_test::echocheck(),
       both,
       {"-repair_number_of_returns", "-odir", "out", "-olas"},
       0},
      {"strata -detach", strata_test::strata(), beside, {"-detach", "-o", "out.las"}, 0},
      {"strata -add", strata_test::strata(), beside, {"-add", "-translate_z", "1"}, 0},
      {"strata -add -cores 2", strata_test::strata(), both, {"-add", "-translate_z", "1"}, 0},
  };
  const std::string line_start = "LASreaderBuffered: adding ";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory folder("buffered_inputs_");
    write_tile(folder.file("m1.las"), 630000.0, 1, 300);
    write_tile(folder.file("e1.las"), 630030.0, 2, 300);
    ASSERT_EQ(0, mkdir(folder.file("out").c_str(), 0700));
    std::vector<std::string> args = c.inputs;
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (std::string& arg : args)
      if (arg == "m1.las" || arg == "e1.las" || arg == "out.las" || arg == "out") arg = folder.file(arg);
    const tool_test::ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    size_t announced = 0;
    for (size_t at = run.err.find(line_start); at != std::string::npos; at = run.err.find(line_start, at + 1))
    {
      const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
      unsigned count = 0;
      EXPECT_EQ(1, sscanf(line.c_str(), "LASreaderBuffered: adding %u", &count)) << line;
      EXPECT_GT(count, 0u) << line;
      EXPECT_EQ(line, line_start + std::to_string(count) + " buffer points.");
      announced++;
    }
    EXPECT_EQ(c.announced, announced) << run.err;
  }
}
