// echocheck on several cores: the repaired outputs of the children equal those of one process byte
// for byte, a failing child fails the run, and each child names what it finished.

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  EXPECT_NE(result.err.find("\n         process for '" + damaged + "' ended with exit code 1\n"), std::string::npos)
      << result.err;
  // each child that finished names its output
  const std::string err = echocheck_test::without_seconds(result.err);
  for (U32 i = 0; i < 4; i++)
  {
    const std::string name = three + "/tile " + std::to_string(i) + ".las";
    EXPECT_TRUE(file_exists(name)) << name;
    EXPECT_NE(err.find("done with '" + name + "'. took T sec.\n"), std::string::npos) << err;
    unlink(name.c_str());
  }
  EXPECT_FALSE(file_exists(three + "/damaged.las"));
  EXPECT_EQ(err.find("done with '" + damaged), std::string::npos) << err;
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
    std::vector<std::string> reports;  // on several cores, one per child: their lines may come between each other's
  };
  const Case cases[] = {
      {{"-i", g1, "-check_return_numbering"}, {checked1}},
      {{"-i", g1, g2, "-check_return_numbering"}, {named1 + checked1 + named2 + checked2}},
      {{"-i", g1, g2, "-check_return_numbering", "-cores", "2"},
       {named1 + checked1 + "done with '" + g1 + "'. took T sec.\n",
        named2 + checked2 + "done with '" + g2 + "'. took T sec.\n"}},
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
      EXPECT_TRUE(tool_test::lines_interleave(err, c.reports[0], c.reports[1])) << err;
  }
}

// Each child names the input it finished by its output, or by the input when its layer went into the
// STX file or nothing was written ("done with"), after its report. A child whose input failed midway
// reports it as one process does and names nothing.
TEST(EchocheckCores, EachChildNamesWhatItFinished)
{
  ScratchDirectory folder("echocheck_cores_");
  const std::string g1 = folder.file("g1.las");
  const std::string g2 = folder.file("g2.las");
  const std::string cut = folder.file("cut.las");
  ASSERT_TRUE(echocheck_test::write_returns(g1, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(g2, {{1.0, 2, 2}}));
  ASSERT_TRUE(echocheck_test::write_returns(cut, {{1.0, 1, 3}, {1.0, 2, 3}, {1.0, 3, 3}, {2.0, 1, 1}}));
  // the last point goes but for its first 5 bytes: 3 points are read
  std::vector<U8> bytes = file_bytes(cut);
  bytes.resize(bytes.size() - 23);
  ASSERT_TRUE(write_bytes(cut, bytes));
  const std::string out = folder.file("out");
  ASSERT_EQ(0, mkdir(out.c_str(), 0700));

  const auto done = [](const std::string& name) { return "done with '" + name + "'. took T sec.\n"; };
  const std::string named1 = "processed returns of '" + g1 + "'\n";
  const std::string named2 = "processed returns of '" + g2 + "'\n";
  const std::string pulses1 = "checked returns of 1 multi and 1 single return pulses. took T secs\n";
  const std::string pulses2 = "checked returns of 0 multi and 1 single return pulses. took T secs\n";
  const std::string checked1 = named1 + pulses1 + "missing: 0 duplicate: 0 too large: 0 zero: 0\n";
  const std::string checked2 = named2 + pulses2 +
                               "missing: 1 duplicate: 0 too large: 0 zero: 0\n"
                               "missing\n=======\n"
                               "1 returns with n = 2 and r = 1 are missing\n";
  const std::string cut_failed =
      "WARNING: end-of-file after 3 of 4 points\nERROR: reading '" + cut + "' failed. no output written\n";
  const std::string cut_report = "processed returns of '" + cut + "'\nWARNING: the report of '" + cut +
                                 "' covers only the points read before the error\n" +
                                 "repaired returns of 1 multi and 0 single return pulses. took T secs\n";
  struct Case
  {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string before;         // what the parent prints before the children start
    std::string first, second;  // what each child prints; their lines may come between each other's
  };
  const std::string stx_warning =
      "WARNING: do not expect STX files to work across different versions\n"
      "         of Vantrell because the development of strata is still\n"
      "         not completed. this is just an awesome prototype as proof\n"
      "         of concept. we continue to gather community input ... (-;\n";
  const std::vector<Case> cases = {
      {"repair",
       {"-i", g1, g2, "-repair_number_of_returns", "-odir", out},
       0,
       "",
       done(out + "/g1.las"),
       done(out + "/g2.las")},
      {"check", {"-i", g1, g2, "-check_return_numbering"}, 0, "", checked1 + done(g1), checked2 + done(g2)},
      {"check into layers",
       {"-i", g1, g2, "-check_return_numbering", "-ostx"},
       0,
       stx_warning,
       checked1 + done(g1),
       checked2 + done(g2)},
      {"statistics", {"-i", g1, g2}, 0, "", named1 + pulses1 + done(g1), named2 + pulses2 + done(g2)},
      {"repair of a cut input",
       {"-i", g1, cut, "-repair_number_of_returns", "-v", "-odix", "_r"},
       1,
       "",
       named1 + "repaired returns of 1 multi and 1 single return pulses. took T secs\n" + done(folder.file("g1_r.las")),
       // the parent names the failed child once it has ended, maybe before the other child is done
       cut_failed + cut_report + "         process for '" + cut + "' ended with exit code 1\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-cores", "2"});
    const ToolRun result = run(args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code);
    const std::string err = echocheck_test::without_seconds(result.err);
    ASSERT_GE(err.size(), c.before.size()) << err;
    EXPECT_EQ(c.before, err.substr(0, c.before.size())) << err;
    const std::string children = err.substr(c.before.size());
    EXPECT_TRUE(tool_test::lines_interleave(children, c.first, c.second)) << err;
  }
  EXPECT_TRUE(file_exists(out + "/g1.las"));
  EXPECT_TRUE(file_exists(folder.file("g1.stx")));
  EXPECT_FALSE(file_exists(folder.file("cut_r.las")));
}

// An input echocheck cannot group into pulses (points without GPS time, points out of time order, for
// the statistics a pulse whose returns disagree on their number) fails alone: on one core as on
// several, the run goes on with the next input and ends with exit code 1.
TEST(EchocheckCores, AnInputThatFailsLeavesTheRunGoingOnOneCoreAsOnSeveral)
{
  ScratchDirectory folder("echocheck_cores_");
  const std::string no_time = folder.file("no_time.las");
  const std::string unordered = folder.file("unordered.las");
  const std::string disagreeing = folder.file("disagreeing.las");
  const std::string good = folder.file("good.las");
  ASSERT_TRUE(echocheck_test::write_returns(no_time, {{1.0, 1, 1}, {2.0, 1, 1}}, 0));
  ASSERT_TRUE(echocheck_test::write_returns(unordered, {{1.0, 1, 1}, {2.0, 1, 1}, {1.5, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(disagreeing, {{1.0, 1, 2}, {1.0, 2, 3}}));
  ASSERT_TRUE(echocheck_test::write_returns(good, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  const std::string no_time_lines = "ERROR: points do not have GPS time stamps\n       in '" + no_time +
                                    "'. echocheck groups the returns of a pulse by their GPS time\n";
  const std::string unordered_lines =
      "ERROR: at point count 3 no longer ordered with increasing GPS time stamps\n"
      "       in '" +
      unordered + "'. echocheck needs its input ordered by GPS time\n";
  const std::string disagreeing_line =
      "ERROR: at point count 2 different number_of_returns_of_given_pulse yet identical GPS time stamps\n";
  for (const char* cores : {"1", "3"})
  {
    SCOPED_TRACE(std::string("-cores ") + cores);
    const std::string out = folder.file(std::string("repaired_") + cores);
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    const ToolRun repair =
        run({"-i", no_time, unordered, good, "-repair_number_of_returns", "-odir", out, "-cores", cores}, folder);
    EXPECT_EQ(1, repair.exit_code);
    EXPECT_NE(std::string::npos, repair.err.find(no_time_lines)) << repair.err;
    EXPECT_NE(std::string::npos, repair.err.find(unordered_lines)) << repair.err;
    EXPECT_GT(file_bytes(out + "/good.las").size(), 227u);
    EXPECT_FALSE(file_exists(out + "/no_time.las"));
    EXPECT_FALSE(file_exists(out + "/unordered.las"));

    const ToolRun statistics = run({"-i", disagreeing, no_time, good, "-cores", cores}, folder);
    EXPECT_EQ(1, statistics.exit_code);
    EXPECT_NE(std::string::npos, statistics.err.find(disagreeing_line)) << statistics.err;
    EXPECT_NE(std::string::npos, statistics.err.find(no_time_lines)) << statistics.err;
    EXPECT_NE(std::string::npos, statistics.err.find("checked returns of 1 multi and 1 single return pulses"))
        << statistics.err;
  }
  // on one core the lines of the inputs follow one another, each input named before its own
  const ToolRun one = run({"-i", disagreeing, no_time, good}, folder);
  EXPECT_EQ("processed returns of '" + disagreeing + "'\n" + disagreeing_line + "processed returns of '" + no_time +
                "'\n" + no_time_lines + "processed returns of '" + good +
                "'\nchecked returns of 1 multi and 1 single return pulses. took T secs\n",
            echocheck_test::without_seconds(one.err));
}
