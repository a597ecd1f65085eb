// Inputs read with the points of their neighbouring files (-neighbors, -buffered): every output reads
// back by its own name to the points written, and holds the input file's own points unless the run
// keeps the buffer (-remain_buffered): echocheck, which reads its input once, and strata -detach, whose
// pair detaches the input file, leave the buffer out as specktrim's second pass does.

#include <gtest/gtest.h>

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
