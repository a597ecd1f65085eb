// Output headers after read options that drop points: every program's point output counts and bounds
// the points it actually wrote, whether an area of interest or a filter chose them, also when the
// points are read through layers and when a detached file is read back through its layers, and also
// on the standard output, whose header goes out before the points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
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

// Writes the cloud of point type 1 as "input.las" with a layer file beside it, for reading through
// layers; the number of points, 0 when either could not be written.
size_t write_layered_input(const ScratchDirectory& folder)
{
  const size_t points = write_input(folder, 1);
  const ToolRun added =
      tool_test::run_tool(strata(), {"-i", folder.file("input.las"), "-add", "-epsg", "32633"}, folder);
  EXPECT_EQ(0, added.exit_code) << added.err;
  return added.exit_code == 0 ? points : 0;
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
  const size_t input_points = write_layered_input(folder);
  ASSERT_GT(input_points, 0u);
  const std::string input = folder.file("input.las");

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

// The header written to the standard output cannot be rewritten after the points: a run whose read
// options drop or move points counts them in a pass before the one that writes, and its output is the
// file's, byte for byte. The standard input cannot be read twice: such a run is refused before a byte
// goes out, and one that keeps the input's header reads the standard input once, as before.
TEST(OutputHeaders, TheStandardOutputThroughReadOptionsIsCountedBeforeItsHeader)
{
  ScratchDirectory folder("output_headers_");
  const size_t input_points = write_layered_input(folder);
  ASSERT_GT(input_points, 0u);
  const std::string input = folder.file("input.las");

  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> words;
    bool fewer_points;  // the read options drop points
  };
  const Case cases[] = {
      {"specktrim, a filter", specktrim(), {"-quiet", "-keep_class", "2"}, true},
      {"specktrim, a transform", specktrim(), {"-quiet", "-translate_z", "1"}, false},
      {"specktrim, a filter and a class", specktrim(), {"-quiet", "-keep_class", "2", "-classify_as", "7"}, true},
      {"specktrim through layers, a filter", specktrim(), {"-quiet", "-istx", "-keep_first"}, true},
      {"echocheck, a filter", echocheck(), {"-keep_class", "2", "-repair_number_of_returns"}, true},
      {"echocheck, a transform", echocheck(), {"-translate_z", "1", "-check_return_numbering"}, false},
      {"echocheck through layers, a filter", echocheck(), {"-istx", "-keep_first", "-store_as_extra_bytes"}, true},
      {"strata, a filter", strata(), {"-istx", "-keep_class", "2"}, true},
      {"strata, a transform", strata(), {"-istx", "-translate_z", "1"}, false},
  };
  const int GUARD_SECONDS = 120;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", input, "-olas"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::vector<std::string> to_file = args;
    const std::string output = folder.file("output.las");
    to_file.insert(to_file.end(), {"-o", output});
    const ToolRun filed = tool_test::run_tool(c.program, to_file, folder);
    ASSERT_EQ(0, filed.exit_code) << filed.err;
    const LasContent written = read_las(output);
    ASSERT_TRUE(written.header);
    expect_header_describes_points(*written.header, written.points);
    EXPECT_EQ(c.fewer_points, written.points.size() < input_points);

    args.push_back("-stdout");
    const tool_test::GuardedRun piped = tool_test::run_tool_guarded(c.program, args, folder, "", GUARD_SECONDS);
    EXPECT_EQ(0, piped.exit_code);
    // the same lines as the run into a file: nothing about a header that does not fit
    EXPECT_EQ(echocheck_test::without_seconds(filed.err), echocheck_test::without_seconds(piped.err));
    EXPECT_EQ(file_bytes(output), piped.out);
    unlink(output.c_str());
  }

  // from the standard input
  const std::string output = folder.file("output.las");
  const ToolRun filed =
      tool_test::run_tool(echocheck(), {"-i", input, "-repair_number_of_returns", "-o", output}, folder);
  ASSERT_EQ(0, filed.exit_code) << filed.err;
  // outputs whose header says nothing of the points (VRML, plain text) need no count first: their bytes are
  // those of the same run on the named input
  const auto named_output = [&](const char* name) {
    const std::string file = folder.file(name);
    const ToolRun run = tool_test::run_tool(
        echocheck(), {"-i", input, "-repair_number_of_returns", "-keep_class", "2", "-o", file}, folder);
    EXPECT_EQ(0, run.exit_code) << run.err;
    return file_bytes(file);
  };
  struct StdinCase
  {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
    std::vector<U8> out;
    const char* format = "-olas";
  };
  const std::string refused =
      "ERROR: the header written to stdout must count and bound the points written, and the standard input "
      "('-stdin') cannot be read twice to count them first. name the input file with '-i' or the output file "
      "with '-o'\n";
  const StdinCase stdin_cases[] = {
      {{"-keep_class", "2"}, 0, "", named_output("kept.wrl"), "-owrl"},
      {{"-keep_class", "2"}, 0, "", named_output("kept.txt"), "-otxt"},
      {{"-keep_class", "2"}, 1, refused, {}, "-obin"},
      {{"-keep_class", "2"}, 1, refused, {}, "-opts"},
      {{"-keep_class", "2"},
       1,
       "ERROR: the header written to stdout must count and bound the points written, and the standard input "
       "('-stdin') cannot be read twice to count them first. name the input file with '-i' or the output file "
       "with '-o'\n",
       {}},
      {{"-translate_z", "1"},
       1,
       "ERROR: the header written to stdout must count and bound the points written, and the standard input "
       "('-stdin') cannot be read twice to count them first. name the input file with '-i' or the output file "
       "with '-o'\n",
       {}},
      // the input's header holds the points: one pass, as before
      {{}, 0, "", file_bytes(output)},
  };
  for (const StdinCase& c : stdin_cases)
  {
    std::vector<std::string> args = {"-stdin", "-repair_number_of_returns", c.format, "-stdout"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(std::string(c.format) + " " + (c.words.empty() ? "no read option" : c.words[0]));
    const tool_test::GuardedRun piped = tool_test::run_tool_guarded(echocheck(), args, folder, input, GUARD_SECONDS);
    EXPECT_EQ(c.exit_code, piped.exit_code);
    EXPECT_EQ(c.err, piped.err);
    EXPECT_EQ(c.out, piped.out);
  }
}
