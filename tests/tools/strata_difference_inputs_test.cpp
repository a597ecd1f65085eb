// strata -diff records the difference between two files as they are: the original read through the
// layers alone must give the modified file. Read options that change the points or the files read (a
// filter, a transform, neighbouring files) would become part of the difference, and are refused before
// anything is read; header records and fields no layer records (variable length records, the project
// GUID) are named and fail the run without an STX file, while the changes layers record still do.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::LAYER_PROTOTYPE_WARNING;
using tool_test::ToolRun;

namespace {

GeneratorOptions cloud(U8 point_type)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 1000;
  options.noise_points = 0;
  return options;
}

const std::string NOT_RECORDED = "         recording the differences failed. no STX file written for '";

}  // namespace

TEST(StrataDifferenceInputs, ReadOptionsThatChangeThePointsAreRefusedBeforeAnythingIsRead)
{
  ScratchDirectory folder("strata_difference_inputs_");
  const std::string original = folder.file("o.las"), modified = folder.file("m.las");
  std::vector<GeneratedPoint> points = generate_point_cloud(cloud(6));
  ASSERT_TRUE(write_cloud(original, cloud(6), points));
  for (size_t i = 0; i < points.size(); i += 7) points[i].classification = 6;
  ASSERT_TRUE(write_cloud(modified, cloud(6), points));
  const struct Case
  {
    std::vector<std::string> options;
    std::string words;
  } cases[] = {
      {{"-drop_class", "2"}, "filtering"},
      {{"-keep_xy", "630000", "4830000", "630010", "4830010"}, "filtering"},
      {{"-set_classification", "5"}, "transforming"},
      {{"-set_user_data", "3"}, "transforming"},
      {{"-set_intensity", "3"}, "transforming"},
      {{"-set_point_source", "3"}, "transforming"},
      {{"-change_classification_from_to", "2", "6"}, "transforming"},
      // each input would get the points of the other
      {{"-buffered", "10"}, "on-the-fly buffering"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = {"-i", original, "-i", modified, "-diff", "-ostx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun refused = run(args, folder);
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_EQ(LAYER_PROTOTYPE_WARNING + "ERROR: " + c.words + " and '-diff' cannot currently be combined.\n" +
                  NOT_RECORDED + original + "'\n",
              refused.err);
    EXPECT_FALSE(file_exists(folder.file("o.stx")));
  }
  // the files as they are: the original read through the layers gives every point of the modified file
  const ToolRun recorded = run({"-i", original, "-i", modified, "-diff", "-ostx"}, folder);
  ASSERT_EQ(0, recorded.exit_code) << recorded.err;
  const std::string back = folder.file("back.las");
  ASSERT_EQ(0, run({"-i", original, "-istx", "-o", back}, folder).exit_code);
  EXPECT_TRUE(read_las(back).points == read_las(modified).points);
}

TEST(StrataDifferenceInputs, HeaderRecordsNoLayerRecordsFailTheRunWithoutAnStxFile)
{
  ScratchDirectory folder("strata_difference_inputs_");
  const std::string original = folder.file("o.las"), modified = folder.file("m.las");
  const std::vector<GeneratedPoint> points = generate_point_cloud(cloud(1));
  const auto with_record = [](const char* data) {
    return [data](LASheader& h) { h.add_vlr("other", 1, static_cast<U16>(std::strlen(data)), record_payload(data)); };
  };
  const struct Case
  {
    const char* what;
    std::function<void(LASheader&)> original_header;
    std::function<void(LASheader&)> modified_header;
    std::string warned;  // what the WARNING names; empty: the difference is recorded
  } cases[] = {
      {"a record added", nullptr, with_record("abcd"), "variable length records or user-defined data"},
      {"a record removed", with_record("abcd"), nullptr, "variable length records or user-defined data"},
      {"a record changed", with_record("abcd"), with_record("abXd"), "variable length records or user-defined data"},
      {"the project GUID", nullptr, [](LASheader& h) { h.project_ID_GUID_data_2 = 4; }, "project_ID_GUID"},
      // beside them, a header field a layer records
      {"the system identifier", nullptr, [](LASheader& h) { std::strcpy(h.system_identifier, "edited"); }, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_cloud(original, cloud(1), points, c.original_header));
    ASSERT_TRUE(write_cloud(modified, cloud(1), points, c.modified_header));
    const ToolRun diff = run({"-i", original, "-i", modified, "-diff", "-ostx"}, folder);
    if (c.warned.empty())
    {
      EXPECT_EQ(0, diff.exit_code) << diff.err;
      EXPECT_TRUE(file_exists(folder.file("o.stx")));
      unlink(folder.file("o.stx").c_str());
      continue;
    }
    EXPECT_EQ(1, diff.exit_code);
    const std::string last = "WARNING: layers cannot record the different " + c.warned + "\n";
    EXPECT_NE(std::string::npos, diff.err.find(last)) << diff.err;
    const std::string end =
        "ERROR: layers cannot record 1 of the differences of the headers\n" + NOT_RECORDED + original + "'\n";
    ASSERT_GE(diff.err.size(), end.size());
    EXPECT_EQ(end, diff.err.substr(diff.err.size() - end.size())) << diff.err;
    EXPECT_FALSE(file_exists(folder.file("o.stx")));
  }
}

// Points that share their GPS time and return number (two scanner channels of one pulse, or one time
// for every point) are told apart where one of them was deleted: the difference records the deletion,
// and the original read through its layers gives every point of the modified file.
TEST(StrataDifferenceInputs, PointsSharingTimeAndReturnNumberAreDeletedAsTheyWere)
{
  ScratchDirectory folder("strata_difference_inputs_");
  const std::string original = folder.file("o.las"), modified = folder.file("m.las");
  const std::string back = folder.file("back.las");
  const struct Case
  {
    const char* what;
    bool one_time;                // every point has the same GPS time, else pairs of points share one
    std::vector<size_t> deleted;  // indices of the original points deleted
  } cases[] = {
      {"the first of two channels", false, {10, 40}},
      {"the second of two channels", false, {21}},
      {"both of two channels", false, {30, 31}},
      {"one time for every point", true, {5, 6, 100, 999}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<GeneratedPoint> points = generate_point_cloud(cloud(6));
    for (size_t i = 0; i < points.size(); i++)
    {
      points[i].return_number = 1;
      points[i].number_of_returns = 1;
      points[i].gps_time = c.one_time ? 1000.0 : points[i - i % 2].gps_time;
      points[i].scanner_channel = static_cast<U8>(i % 2);
    }
    ASSERT_TRUE(write_cloud(original, cloud(6), points));
    std::vector<GeneratedPoint> kept;
    for (size_t i = 0; i < points.size(); i++)
    {
      if (std::find(c.deleted.begin(), c.deleted.end(), i) == c.deleted.end()) kept.push_back(points[i]);
    }
    // a change beside the deletions, which a layer records
    kept[60].classification = 6;
    ASSERT_TRUE(write_cloud(modified, cloud(6), kept));
    const ToolRun diff = run({"-i", original, "-i", modified, "-diff"}, folder);
    ASSERT_EQ(0, diff.exit_code) << diff.err;
    EXPECT_EQ(std::string::npos, diff.err.find("cannot record")) << diff.err;
    ASSERT_EQ(0, run({"-i", original, "-istx", "-o", back}, folder).exit_code);
    EXPECT_TRUE(read_las(back).points == read_las(modified).points);
    unlink(folder.file("o.stx").c_str());
  }
}

// A class above 31 set back to one the classification layer records is recorded without a word; one
// set above 31 is named as what no layer records, and fails the run.
TEST(StrataDifferenceInputs, AClassAbove31SetBackIsRecorded)
{
  ScratchDirectory folder("strata_difference_inputs_");
  const std::string original = folder.file("o.las"), modified = folder.file("m.las");
  std::vector<GeneratedPoint> points = generate_point_cloud(cloud(6));
  for (size_t i = 0; i < points.size(); i += 9) points[i].classification = 40;
  ASSERT_TRUE(write_cloud(original, cloud(6), points));
  std::vector<GeneratedPoint> changed = points;
  for (size_t i = 0; i < points.size(); i += 9) changed[i].classification = 2;
  ASSERT_TRUE(write_cloud(modified, cloud(6), changed));
  const ToolRun set_back = run({"-i", original, "-i", modified, "-diff"}, folder);
  ASSERT_EQ(0, set_back.exit_code) << set_back.err;
  EXPECT_EQ(std::string::npos, set_back.err.find("cannot record")) << set_back.err;
  const std::string back = folder.file("back.las");
  ASSERT_EQ(0, run({"-i", original, "-istx", "-o", back}, folder).exit_code);
  EXPECT_TRUE(read_las(back).points == read_las(modified).points);

  // the other way: the class above 31 cannot be recorded
  const ToolRun set_above = run({"-i", modified, "-i", original, "-diff"}, folder);
  EXPECT_EQ(1, set_above.exit_code);
  EXPECT_NE(std::string::npos,
            set_above.err.find("WARNING: layers cannot record the different extended_classification\n"))
      << set_above.err;
  EXPECT_FALSE(file_exists(folder.file("m.stx")));
}
