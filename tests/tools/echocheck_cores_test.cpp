// echocheck on several cores: the repaired outputs of the children equal those of one process byte
// for byte, and a failing child fails the run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"

using echocheck_test::run;
using tool_test::ToolRun;

TEST(EchocheckCores, RepairedOutputsEqualThoseOfOneProcessByteForByte)
{
  ScratchDirectory folder("echocheck_cores_");
  std::vector<std::string> inputs;
  for (U32 i = 0; i < 4; i++)
  {
    GeneratorOptions options;
    options.point_type = i % 2 ? 6 : 1;
    options.point_count = 1200;
    options.seed = 21 + i;
    options.extent = 30.0;
    options.min_x = 630000.0 + 30.0 * i;
    const std::string name = folder.file("tile " + std::to_string(i) + ".las");
    ASSERT_TRUE(write_las(name, options, generate_point_cloud(options)));
    inputs.push_back(name);
  }
  const std::string one = folder.file("one");
  const std::string three = folder.file("three");
  ASSERT_NO_FATAL_FAILURE(tool_test::run_on_one_and_three_cores(
      echocheck_test::echocheck(), {"-repair_number_of_returns"}, inputs, folder, one, three));
  for (U32 i = 0; i < 4; i++)
  {
    const std::string name = "/tile " + std::to_string(i) + ".las";
    const std::vector<U8> expected = file_bytes(one + name);
    EXPECT_GT(expected.size(), 227u) << name;
    EXPECT_TRUE(expected == file_bytes(three + name)) << name;
    unlink((one + name).c_str());
    unlink((three + name).c_str());
  }

  // a damaged input fails its child and the run; the children of the other inputs write theirs
  const std::string damaged = folder.file("damaged.las");
  write_bytes(damaged, std::vector<U8>(300, 0x41));
  std::vector<std::string> args = {"-repair_number_of_returns", "-odir", three, "-cores", "3", "-i", damaged};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ToolRun result = run(args, folder);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_NE(result.err.find("ERROR: process for '" + damaged + "' ended with exit code 1\n"), std::string::npos)
      << result.err;
  for (U32 i = 0; i < 4; i++)
  {
    const std::string name = three + "/tile " + std::to_string(i) + ".las";
    EXPECT_TRUE(file_exists(name)) << name;
    unlink(name.c_str());
  }
  EXPECT_FALSE(file_exists(three + "/damaged.las"));
  rmdir(one.c_str());
  rmdir(three.c_str());
}

// With several inputs each report of the check and the repair is headed by the line that names its
// input, also when the inputs go to the processes of a run on several cores and their reports come
// in the order they finish; the report of a single input stays as it was.
TEST(EchocheckCores, EachReportOfSeveralInputsNamesItsInput)
{
  ScratchDirectory folder("echocheck_cores_");
  const std::string g1 = folder.file("g1.las");
  const std::string g2 = folder.file("g2.las");
  ASSERT_TRUE(echocheck_test::write_returns(g1, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(g2, {{1.0, 1, 1}}));
  const std::string checked1 =
      "checked returns of 1 multi and 1 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const std::string checked2 =
      "checked returns of 0 multi and 1 single return pulses. took T secs\n"
      "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const std::string named1 = "processed returns of '" + g1 + "'\n";
  const std::string named2 = "processed returns of '" + g2 + "'\n";
  struct Case
  {
    std::vector<std::string> args;
    std::vector<std::string> reports;  // in any order when the run is on several cores
  };
  const Case cases[] = {
      {{"-i", g1, "-check_return_numbering"}, {checked1}},
      {{"-i", g1, g2, "-check_return_numbering"}, {named1 + checked1 + named2 + checked2}},
      {{"-i", g1, g2, "-check_return_numbering", "-cores", "2"}, {named1 + checked1, named2 + checked2}},
      {{"-i", g1, g2, "-repair_number_of_returns", "-odix", "_r", "-v"},
       {named1 + "repaired returns of 1 multi and 1 single return pulses. took T secs\n" + named2 +
        "repaired returns of 0 multi and 1 single return pulses. took T secs\n"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.size() == 3 ? "one input" : c.args.back());
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(0, result.exit_code);
    const std::string err = echocheck_test::without_seconds(result.err);
    if (c.reports.size() == 1)
      EXPECT_EQ(c.reports[0], err);
    else
      EXPECT_TRUE(err == c.reports[0] + c.reports[1] || err == c.reports[1] + c.reports[0]) << err;
  }
}
