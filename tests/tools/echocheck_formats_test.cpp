// echocheck on LAS and pcz inputs of every point type: each mode runs over all of them in one run,
// the repaired and stored outputs keep every point, and point types without GPS time are refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"

using tool_test::ToolRun;

namespace {

// two pulses of two returns whose number of returns is wrong, and a complete single return
const std::vector<echocheck_test::Return> PULSES = {{1.0, 1, 1}, {1.0, 2, 1}, {2.0, 1, 3}, {2.0, 2, 3}, {3.0, 1, 1}};
// Runs in step with PULSES: entry k is the number of points that share the GPS time of point k.
// The pulses at 1.0 and 2.0 have two points each, so their claims of 1 and 3 both become 2, and
// the single return at 3.0 keeps its 1.
const std::vector<U8> REPAIRED = {2, 2, 2, 2, 1};
// The pulse at 2.0 says 3 but holds returns 1 and 2, which gives the one missing return. At 1.0,
// return 2 of 1 is the one too large. T stands where without_seconds removes the running time.
const std::string CHECK_REPORT =
    "checked returns of 2 multi and 1 single return pulses. took T secs\n"
    "missing: 1 duplicate: 0 too large: 1 zero: 0\n"
    "missing\n=======\n"
    "1 returns with n = 3 and r = 3 are missing\n";

// The order matters: output_of looks up the type of inputs[i] at the same index here.
const U8 TYPES_WITH_GPS_TIME[] = {1, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

TEST(EchocheckFormats, EveryPointTypeWithGpsTimeOnLasAndPcz)
{
  // The extension has no dot because it is also appended to "-o" to form -olas or -opcz.
  for (const std::string extension : {"las", "pcz"})
  {
    SCOPED_TRACE(extension);
    ScratchDirectory folder("echocheck_formats_");
    std::vector<std::string> inputs;
    for (U8 type : TYPES_WITH_GPS_TIME)
    {
      inputs.push_back(folder.file("type" + std::to_string(type) + "." + extension));
      ASSERT_TRUE(echocheck_test::write_returns(inputs.back(), PULSES, type, 3));
    }
    // Rebuilds the name that -odix gives an output, with the appendix before the extension: i = 0
    // and "_repaired" give type1_repaired.las.
    const auto output_of = [&](size_t i, const std::string& appendix) {
      return folder.file("type" + std::to_string(TYPES_WITH_GPS_TIME[i]) + appendix + "." + extension);
    };
    // Both inserts go to the front, so "-i" must be inserted after the inputs to end up before
    // them: -i type1.las type3.las ... then the mode, then -olas.
    const auto run_on_all = [&](std::vector<std::string> args) {
      args.insert(args.begin(), inputs.begin(), inputs.end());
      args.insert(args.begin(), "-i");
      args.push_back("-o" + extension);
      return echocheck_test::run(args, folder);
    };

    ToolRun run = run_on_all({"-repair_number_of_returns", "-odix", "_repaired"});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    run = run_on_all({"-store_as_extra_bytes", "-odix", "_stored"});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    for (size_t i = 0; i < inputs.size(); i++)
    {
      SCOPED_TRACE(inputs[i]);
      const echocheck_test::ReadFile input = echocheck_test::read_file(inputs[i]);
      const echocheck_test::ReadFile repaired = echocheck_test::read_file(output_of(i, "_repaired"));
      const echocheck_test::ReadFile stored = echocheck_test::read_file(output_of(i, "_stored"));
      ASSERT_EQ(PULSES.size(), input.points.size());
      ASSERT_EQ(PULSES.size(), repaired.points.size());
      ASSERT_EQ(PULSES.size(), stored.points.size());
      EXPECT_EQ(input.header->point_data_record_length + 2, stored.header->point_data_record_length);
      for (size_t k = 0; k < PULSES.size(); k++)
      {
        // A copy that is compared in two steps: unchanged with the stored point, then with the
        // number of returns replaced for the repaired one. Swapping the steps would make the
        // stored comparison fail.
        PointFields expected = input.points[k].fields;
        EXPECT_EQ(expected, stored.points[k].fields) << k;
        expected.number_of_returns = REPAIRED[k];
        EXPECT_EQ(expected, repaired.points[k].fields) << k;
        EXPECT_EQ(input.points[k].extra_bytes, repaired.points[k].extra_bytes);
      }
    }

    run = run_on_all({"-check_return_numbering"});
    EXPECT_EQ(0, run.exit_code);
    // each report headed by the line that names its input
    std::string reports;
    for (const std::string& input : inputs) reports += "processed returns of '" + input + "'\n" + CHECK_REPORT;
    // The whole text is compared, so a report that is lost, repeated or out of input order fails,
    // as does a count that depends on the point type.
    EXPECT_EQ(reports, echocheck_test::without_seconds(run.err));

    run = run_on_all({"-histo", "return_distance", "0.5"});
    EXPECT_EQ(0, run.exit_code);
    for (const std::string& input : inputs)
      EXPECT_NE(std::string::npos, run.err.find("processed returns of '" + input + "'\n"));
  }
}

TEST(EchocheckFormats, PointTypesWithoutGpsTimeAreRefused)
{
  for (const char* extension : {".las", ".pcz"})
  {
    // These are the two types left out of TYPES_WITH_GPS_TIME. A fresh folder and a separate run
    // for each make the exit code and message belong to one file.
    for (U8 type : {0, 2})
    {
      SCOPED_TRACE(std::string(extension) + " type " + std::to_string(type));
      ScratchDirectory folder("echocheck_formats_");
      const std::string in = folder.file(std::string("in") + extension);
      ASSERT_TRUE(echocheck_test::write_returns(in, PULSES, type));
      const ToolRun run = echocheck_test::run({"-i", in, "-check_return_numbering"}, folder);
      EXPECT_EQ(1, run.exit_code);
      EXPECT_EQ("ERROR: points do not have GPS time stamps\n       in '" + in +
                    "'. echocheck groups the returns of a pulse by their GPS time\n",
                run.err);
    }
  }
}
