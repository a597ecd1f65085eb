// A criterion or a transform on a field only some point types have is judged on the points a run
// delivers: after the layers of an STX file (which may add the field), and for every file merged or
// read as a neighbour (each of which may lack it), on every input path of the three programs. The
// runs that lack the field are refused with one cause; the runs that have it keep the right points.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/delivered_fields_support.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;
using namespace delivered_fields;

TEST(DeliveredFields, CriteriaAndTransformsAreJudgedOnThePointsEachSourceDelivers)
{
  ScratchDirectory folder("delivered_fields_");
  // t1: type 1 (no colours); t3: the same points as type 3 with colours; the layers of t1.stx make t1
  // read as t3; v1 is another point file with those layers, u1 one whose layers a run adds to
  const std::string t0 = folder.file("t0.las"), t1 = folder.file("t1.las"), t3 = folder.file("t3.las");
  const std::string t1b = folder.file("t1b.las"), t3b = folder.file("t3b.las"), near0 = folder.file("near0.las");
  const std::string v1 = folder.file("v1.las"), u1 = folder.file("u1.las");
  ASSERT_TRUE(write_cloud(t0, 0) && write_cloud(t1, 1) && write_cloud(t3, 3));
  ASSERT_TRUE(write_cloud(t1b, 1, 16.0) && write_cloud(t3b, 3, 16.0) && write_cloud(near0, 0, 16.0));
  const ToolRun diff = strata_test::run({"-i", t1, "-i", t3, "-diff", "-ostx"}, folder);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  for (const std::string& copy : {v1, u1})
  {
    ASSERT_TRUE(copy_file(t1, copy));
    ASSERT_TRUE(copy_file(folder.file("t1.stx"), copy.substr(0, copy.size() - 4) + ".stx"));
  }
  const std::string specktrim = specktrim_test::specktrim();
  const std::string echocheck = echocheck_test::echocheck();
  const std::string strata = strata_test::strata();
  const std::vector<std::string> red = {"-keep_RGB_red", "1000", "30000"};
  const std::vector<std::string> time = {"-keep_gps_time", "5", "16"};
  const std::vector<U8> t1_bytes = file_bytes(t1);

  struct Case
  {
    std::string what;
    std::string program;
    std::vector<std::string> args;  // "OUT" stands for the output file of the case
    std::string refusal;            // the ERROR line of a refused run; empty: the run is accepted
    // for an accepted run, the arguments of a run on t3 that must write the same points ("OUT" as
    // above); or, where empty, the number of points the output holds (-1: not looked at)
    std::vector<std::string> same_as;
    int points;
    bool from_stdin;

    Case(std::string what, std::string program, std::vector<std::string> args, std::string refusal,
         std::vector<std::string> same_as = {}, int points = -1, bool from_stdin = false)
        : what(std::move(what)), program(std::move(program)), args(std::move(args)), refusal(std::move(refusal)),
          same_as(std::move(same_as)), points(points), from_stdin(from_stdin)
    {}
  };
  auto with = [](std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  const std::vector<Case> cases = {
      // through layers that add colours: accepted, and the points are those of the coloured file
      {"specktrim -istx", specktrim, with({"-i", t1, "-istx", "-flag_as_withheld", "-o", "OUT"}, red), "",
       with({"-i", t3, "-flag_as_withheld", "-o", "OUT"}, red)},
      {"specktrim -istx NDVI",
       specktrim,
       {"-i", t1, "-istx", "-keep_NDVI_green_is_NIR", "-0.2", "0.5", "-o", "OUT"},
       "",
       {"-i", t3, "-keep_NDVI_green_is_NIR", "-0.2", "0.5", "-o", "OUT"}},
      {"specktrim -istx -set_RGB",
       specktrim,
       {"-i", t1, "-istx", "-set_RGB", "1", "2", "3", "-o", "OUT"},
       "",
       {"-i", t3, "-set_RGB", "1", "2", "3", "-o", "OUT"}},
      {"echocheck -istx", echocheck, with({"-i", t1, "-istx", "-repair_number_of_returns", "-o", "OUT"}, red), "",
       with({"-i", t3, "-repair_number_of_returns", "-o", "OUT"}, red)},
      {"strata -istx -o", strata, with({"-i", t1, "-istx", "-o", "OUT"}, red), "", {}, 30},
      {"strata -istx -add", strata, with({"-i", u1, "-istx", "-add"}, red), "", {}, -1},
      {"specktrim -istx -cores 2",
       specktrim,
       with({"-i", t1, v1, "-istx", "-odir", folder.file("cores_layers"), "-cores", "2"}, red),
       "",
       {},
       -1},
      // the point file itself lacks the colours
      {"specktrim plain", specktrim, with({"-i", t1, "-o", "OUT"}, red), needs("-keep_RGB_red", "RGB", 1)},
      {"echocheck -stdin",
       echocheck,
       with({"-stdin", "-repair_number_of_returns", "-o", "OUT"}, red),
       needs("-keep_RGB_red", "RGB", 1),
       {},
       -1,
       true},
      {"echocheck plain", echocheck, with({"-i", t1, "-repair_number_of_returns", "-o", "OUT"}, red),
       needs("-keep_RGB_red", "RGB", 1)},
      // merged files: every file with points must have the field
      {"specktrim -merged type 1 after 3", specktrim, with({"-i", t3, t1, "-merged", "-o", "OUT"}, red),
       needs("-keep_RGB_red", "RGB", 1)},
      {"echocheck -merged type 1 after 3", echocheck,
       with({"-i", t3, t1, "-merged", "-repair_number_of_returns", "-o", "OUT"}, red),
       needs("-keep_RGB_red", "RGB", 1)},
      {"specktrim -merged two of type 3", specktrim, with({"-i", t3, t3b, "-merged", "-o", "OUT"}, red), "", {}, 60},
      {"specktrim -merged type 0 after 1", specktrim, with({"-i", t1, t0, "-merged", "-o", "OUT"}, time),
       needs("-keep_gps_time", "GPS time", 0)},
      {"specktrim -merged -drop_gps_time_below",
       specktrim,
       {"-i", t1, t0, "-merged", "-drop_gps_time_below", "1", "-o", "OUT"},
       needs("-drop_gps_time_below", "GPS time", 0)},
      {"specktrim -merged -thin_points_with_time",
       specktrim,
       {"-i", t1, t0, "-merged", "-thin_points_with_time", "1", "-o", "OUT"},
       needs("-thin_points_with_time", "GPS time", 0)},
      {"specktrim -merged two of type 1", specktrim, with({"-i", t1, t1b, "-merged", "-o", "OUT"}, time), "", {}, 24},
      {"specktrim -merged type 0 after 1, no time",
       specktrim,
       {"-i", t1, t0, "-merged", "-keep_intensity", "100", "109", "-o", "OUT"},
       "",
       {},
       20},
      // neighbours: each neighbour with buffer points must have the field
      {"specktrim -neighbors type 0", specktrim,
       with({"-i", t1, "-neighbors", near0, "-buffered", "5", "-o", "OUT"}, time),
       needs("-keep_gps_time", "GPS time", 0)},
      {"specktrim -neighbors type 1",
       specktrim,
       with({"-i", t1, "-neighbors", t1b, "-buffered", "5", "-o", "OUT"}, time),
       "",
       {},
       12},
      // echocheck leaves the buffer points out: the neighbour's fields do not matter
      {"echocheck -neighbors type 0 left out",
       echocheck,
       with({"-i", t1, "-neighbors", near0, "-buffered", "5", "-repair_number_of_returns", "-o", "OUT"}, time),
       "",
       {},
       12},
      // the criteria of a filtered transform
      {"-filtered_transform plain",
       specktrim,
       {"-i", t1, "-keep_RGB_red", "0", "0", "-filtered_transform", "-set_user_data", "3", "-o", "OUT"},
       needs("-keep_RGB_red", "RGB", 1)},
      {"-filtered_transform merged",
       specktrim,
       {"-i", t1, t0, "-merged", "-keep_gps_time", "5", "6", "-filtered_transform", "-set_user_data", "3", "-o", "OUT"},
       needs("-keep_gps_time", "GPS time", 0)},
      {"-filtered_transform -ostx",
       specktrim,
       {"-i", t1b, "-keep_RGB_red", "0", "0", "-filtered_transform", "-set_user_data", "3", "-ostx"},
       needs("-keep_RGB_red", "RGB", 1)},
      {"-filtered_transform type 3",
       specktrim,
       {"-i", t3, "-keep_RGB_red", "0", "0", "-filtered_transform", "-set_user_data", "3", "-o", "OUT"},
       "",
       {},
       static_cast<int>(POINTS)},
      // a file among those run on several cores
      {"specktrim -cores 2", specktrim, with({"-i", t1, t0, "-odir", folder.file("cores_plain"), "-cores", "2"}, time),
       needs("-keep_gps_time", "GPS time", 0)},
  };
  ASSERT_EQ(0, mkdir(folder.file("cores_layers").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.file("cores_plain").c_str(), 0700));
  int number = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = folder.file("out" + std::to_string(number++) + ".las");
    std::vector<std::string> args = c.args;
    for (std::string& word : args)
      if (word == "OUT") word = out;
    const ToolRun run =
        tool_test::run_tool(c.program, args, folder, c.from_stdin ? std::string(t1_bytes.begin(), t1_bytes.end()) : "");
    if (!c.refusal.empty())
    {
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_EQ(first_error_line(run.err), c.refusal) << run.err;
      EXPECT_FALSE(file_exists(out));
      continue;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (!c.same_as.empty())
    {
      const std::string reference = folder.file("reference.las");
      std::vector<std::string> again = c.same_as;
      for (std::string& word : again)
        if (word == "OUT") word = reference;
      ASSERT_EQ(tool_test::run_tool(c.program, again, folder).exit_code, 0);
      EXPECT_EQ(read_las(out).points, read_las(reference).points);
      EXPECT_FALSE(read_las(out).points.empty());
    }
    else if (c.points >= 0)
    {
      EXPECT_EQ(read_las(out).points.size(), static_cast<size_t>(c.points));
    }
  }
  // the layer that -add recorded on top of the colours keeps the points of the red range
  const ToolRun added = strata_test::run({"-i", u1, "-istx", "-o", folder.file("added.las")}, folder);
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(read_las(folder.file("added.las")).points.size(), 30u);
}
