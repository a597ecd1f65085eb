// A run on several cores says each warning about its command line once: the parent says it, and
// the children it hands the inputs to, which get the same options, leave it out.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// how often the line stands in the text
size_t lines_of(const std::string& text, const std::string& line)
{
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) count++;
  return count;
}

}  // namespace

TEST(CoresWarnings, EveryWarningAboutTheCommandLineIsSaidOnce)
{
  ScratchDirectory folder("cores_warnings_");
  const std::vector<std::string> inputs = {tool_test::one_point_file(folder, "tile0.las"),
                                           tool_test::one_point_file(folder, "tile1.las")};
  const std::string prototype = "WARNING: do not expect STX files to work across different versions\n";
  const std::string renamed =
      "WARNING: '-clip_z_below' will not be supported in the future. check documentation with "
      "'-h'.\n  rename '-clip_z_below' to '-drop_z_below'.\n";
  struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // each said once
  };
  const Case cases[] = {
      {strata_test::strata(),
       {"-ostx", "-odix", "_x"},
       {prototype, "WARNING: listing layers writes no STX file. use '-diff' to record the differences as layers\n",
        "WARNING: listing layers writes no point file. use '-istx' to write the points through their layers\n"}},
      {echocheck_test::echocheck(),
       {"-ignore_class", "2", "-odix", "_x"},
       {"WARNING: '-ignore_class' only selects the classes of layer values. it has no effect here\n",
        "WARNING: reporting return statistics writes no point file. use '-check_return_numbering' or "
        "'-repair_number_of_returns' to write the points\n"}},
      {echocheck_test::echocheck(),
       {"-check_return_numbering", "-ostx", "-odix", "_x"},
       {prototype,
        "WARNING: recording a layer writes no point file. use 'strata -istx' to write the points through their "
        "layers\n"}},
      {specktrim_test::specktrim(), {"-clip_z_below", "0", "-odix", "_x"}, {renamed}},
      {echocheck_test::echocheck(), {"-clip_z_below", "0", "-repair_number_of_returns", "-odix", "_x"}, {renamed}},
      {specktrim_test::specktrim(),
       {"-mem", "100", "-ostx", "-odix", "_x"},
       {"WARNING: requesting less than 500 MB of memory not possible\n", prototype,
        "WARNING: recording a layer writes no point file. use 'strata -istx' to write the points through their "
        "layers\n"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.args.front());
    std::vector<std::string> args = {"-i", inputs[0], inputs[1], "-cores", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_test::ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(0, run.exit_code) << run.err;
    for (const std::string& warning : c.warnings) EXPECT_EQ(1u, lines_of(run.err, warning)) << warning << run.err;
    for (const char* name : {"tile0.stx", "tile1.stx"}) unlink(folder.file(name).c_str());
  }
}

// An output name made from an input that would be the input itself becomes a fallback name after a
// warning, said once: by the parent when children write the outputs, and once when the names send
// the run back to one process.
TEST(CoresWarnings, FallbackNameIsAnnouncedOnce)
{
  ScratchDirectory folder("cores_warnings_");
  ASSERT_EQ(0, mkdir(folder.file("sub").c_str(), 0755));
  const std::string tile0 = tool_test::one_point_file(folder, "tile0.las");
  const std::string tile1 = tool_test::one_point_file(folder, "tile1.las");
  const std::string other = tool_test::one_point_file(folder, "sub/other.las");
  const auto announced = [&](const std::string& input) {
    return "WARNING: generated output name '" + folder.name() + "/./" + input +
           "'\n         identical to input name. changed to 'temp.las'.\n"
           "         you can override this safety measure with '-oforce'.\n";
  };
  struct Case
  {
    std::string program;
    std::vector<std::string> inputs;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> warnings;  // each said once
  };
  const std::string apart = "WARNING: several inputs have the output 'temp.las'. ignoring '-cores 2' ...\n";
  const Case cases[] = {
      // children write the outputs: one input's derived name is the input itself
      {specktrim_test::specktrim(), {tile0, other}, {}, 0, {announced("tile0.las")}},
      {echocheck_test::echocheck(), {tile0, other}, {"-repair_number_of_returns"}, 0, {announced("tile0.las")}},
      // both would be 'temp.las': the run stays in one process and refuses the pair
      {specktrim_test::specktrim(), {tile0, tile1}, {}, 1, {announced("tile0.las"), announced("tile1.las"), apart}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.inputs.back());
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"-cores", "2", "-odir", folder.name() + "/."});
    args.insert(args.end(), c.args.begin(), c.args.end());
    // the fallback name lands in the folder the program runs in
    const tool_test::ToolRun run = tool_test::run_tool_in(c.program, args, folder);
    EXPECT_EQ(c.exit_code, run.exit_code) << run.err;
    for (const std::string& warning : c.warnings) EXPECT_EQ(1u, lines_of(run.err, warning)) << warning << run.err;
    unlink(folder.file("temp.las").c_str());
    unlink(folder.file("other.las").c_str());
  }
}
