// Output headers after read options that drop points: every program's point output counts and bounds
// the points it actually wrote, whether an area of interest or a filter chose them, also when the
// points are read through layers and when a detached file is read back through its layers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

namespace {

// Writes a cloud of 60 by 60 metres from (630000, 4830000), with multiple returns under the trees, as
// "input.las" in the folder; the number of points, 0 when it could not be written.
size_t write_input(const ScratchDirectory& folder, U8 point_type)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 6000;
  options.extent = 60.0;
  options.seed = 11;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  return write_cloud(folder.file("input.las"), options, points) ? points.size() : 0;
}

// Runs the program, which must succeed without a warning about the points written, and reads its
// output whole, which must hold fewer points than the input and a header that describes them.
LasContent run_and_read(const std::string& program, const std::vector<std::string>& args,
                        const ScratchDirectory& folder, const std::string& output, size_t input_points)
{
  const ToolRun result = tool_test::run_tool(program, args, folder);
  EXPECT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ(std::string::npos, result.err.find("WARNING: written")) << result.err;
  LasContent written = read_las(output);
  EXPECT_TRUE(written.header);
  if (!written.header) return written;
  expect_header_describes_points(*written.header, written.points);
  EXPECT_LT(written.points.size(), input_points);
  return written;
}

// read options that keep a part of the cloud
struct Selection
{
  const char* name;
  std::vector<std::string> words;
};

const Selection selections[] = {
    {"rectangle", {"-inside", "630010", "4830010", "630040", "4830040"}},
    {"circle", {"-inside_circle", "630030", "4830030", "15"}},
    {"tile", {"-inside_tile", "630000", "4830000", "25"}},
    {"filter", {"-keep_first"}},
};

}  // namespace

TEST(OutputHeaders, DescribeThePointsWrittenAfterAreasAndFilters)
{
  ScratchDirectory folder("output_headers_");
  const size_t input_points = write_input(folder, 1);
  ASSERT_GT(input_points, 0u);
  const std::string input = folder.file("input.las");
  // a layer file beside the input, for reading through layers
  const ToolRun added = tool_test::run_tool(strata(), {"-i", input, "-add", "-epsg", "32633"}, folder);
  ASSERT_EQ(0, added.exit_code) << added.err;

  struct Program
  {
    const char* name;
    std::string path;
    std::vector<std::string> words;
  };
  const Program programs[] = {
      {"specktrim classifies", specktrim(), {"-step", "2"}},
      {"specktrim removes", specktrim(), {"-step", "2", "-remove_noise"}},
      {"specktrim through layers", specktrim(), {"-step", "2", "-istx"}},
      {"echocheck repairs", echocheck(), {"-repair_number_of_returns"}},
      {"echocheck checks", echocheck(), {"-check_return_numbering"}},
      {"echocheck stores", echocheck(), {"-store_as_extra_bytes"}},
      {"strata applies layers", strata(), {"-istx"}},
  };
  for (const Program& program : programs)
  {
    for (const Selection& selection : selections)
    {
      SCOPED_TRACE(std::string(program.name) + " with " + selection.name);
      const std::string output = folder.file("output.las");
      std::vector<std::string> args = {"-i", input, "-o", output};
      args.insert(args.end(), program.words.begin(), program.words.end());
      args.insert(args.end(), selection.words.begin(), selection.words.end());
      run_and_read(program.path, args, folder, output, input_points);
      unlink(output.c_str());
    }
  }
}

TEST(OutputHeaders, DetachedFilesAndTheirLayersDescribeThePointsWritten)
{
  ScratchDirectory folder("output_headers_");
  const size_t input_points = write_input(folder, 6);
  ASSERT_GT(input_points, 0u);
  const std::string input = folder.file("input.las");
  for (const Selection& selection : selections)
  {
    SCOPED_TRACE(selection.name);
    const std::string detached = folder.file("detached.las");
    const std::string back = folder.file("back.las");
    std::vector<std::string> args = {"-i", input, "-detach", "-o", detached};
    args.insert(args.end(), selection.words.begin(), selection.words.end());
    const LasContent legacy = run_and_read(strata(), args, folder, detached, input_points);

    // the layers give back the LAS 1.4 header of the points detached
    const LasContent restored =
        run_and_read(strata(), {"-i", detached, "-istx", "-o", back}, folder, back, input_points);
    ASSERT_TRUE(restored.header);
    EXPECT_EQ(4, restored.header->version_minor);
    EXPECT_EQ(6, restored.header->point_data_format);
    EXPECT_EQ(legacy.points.size(), restored.points.size());
    for (const std::string& name : {detached, back, detached.substr(0, detached.size() - 3) + "stx"})
      unlink(name.c_str());
  }
}
