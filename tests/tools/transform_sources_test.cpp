// A transform operation that reads a field only some point types have (its result comes from the
// field, or it changes the field relative to what is there) needs the field in every source of the
// points a run delivers: each merged file and each neighbour whose buffer points are delivered, as a
// filter criterion does; layers that add the field count as the file having it. An operation that only
// sets such a field needs it in the delivered points alone. Run through every input path of the three
// programs: the refused runs name the source that lacks the field and write nothing, the accepted ones
// (beside them) write the right values.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/delivered_fields_support.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;
using namespace delivered_fields;

namespace {

// what every point of an accepted run's output must hold
typedef std::function<bool(const LASpoint&)> PointCheck;

// the intensity -copy_RGB_into_intensity gives, from colours the point holds (green is never 0 in the
// files of this test, so that no colours of 0 pass)
bool gray_from_colours(const LASpoint& p)
{
  const F64 gray = 0.2989 * p.rgb[0] + 0.587 * p.rgb[1] + 0.114 * p.rgb[2];
  return p.rgb[1] != 0 && p.intensity == static_cast<U16>(gray + 0.5);
}

// The number of points of a LAS file, every one of which passed the check (the first that fails is
// named); -1 when the file does not open.
long long checked_points(const std::string& name, const PointCheck& check)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return -1;
  long long count = 0;
  while (reader.read_point())
  {
    if (!check(reader.point))
    {
      ADD_FAILURE() << name << ": point " << count << " does not hold the values asked for";
      break;
    }
    count++;
  }
  return count;
}

}  // namespace

TEST(TransformSources, ReadFieldsAreJudgedInEverySourceAndFieldsOnlySetInThePointsDelivered)
{
  ScratchDirectory folder("transform_sources_");
  auto name = [&folder](const char* file) { return folder.file(file); };
  // t1 type 1 (no colours); t3 the same points with colours; the layers of t1.stx (and of its copies v1
  // and u1) make t1 read as t3; t3b, n1 and n3 lie 16 m further east (neighbours within a buffer of 5);
  // t6, t7 and t8 are LAS 1.4 files with channel, colours and near infrared as their types have them;
  // e1 and e1b have three extra bytes (attribute 1 an echo width)
  const std::string t0 = name("t0.las"), t1 = name("t1.las"), t3 = name("t3.las"), t3b = name("t3b.las");
  const std::string t1b = name("t1b.las"), n1 = name("n1.las"), n3 = name("n3.las"), n6 = name("n6.las");
  const std::string n7 = name("n7.las");
  const std::string t6 = name("t6.las"), t7 = name("t7.las"), t7b = name("t7b.las"), t8 = name("t8.las");
  const std::string e1 = name("e1.las"), e1b = name("e1b.las");
  const std::string v1 = name("v1.las"), u1 = name("u1.las"), u3 = name("u3.las"), a7 = name("a7.las");
  ASSERT_TRUE(write_cloud(t0, 0) && write_cloud(t1, 1) && write_cloud(t3, 3) && write_cloud(t6, 6));
  ASSERT_TRUE(write_cloud(t7, 7) && write_cloud(t8, 8) && write_cloud(e1, 1, 0.0, 3));
  ASSERT_TRUE(write_cloud(t1b, 1, 16.0) && write_cloud(t3b, 3, 16.0) && write_cloud(t7b, 7, 16.0));
  ASSERT_TRUE(write_cloud(n1, 1, 16.0) && write_cloud(n3, 3, 16.0) && write_cloud(n6, 6, 16.0));
  ASSERT_TRUE(write_cloud(n7, 7, 16.0));
  ASSERT_TRUE(write_cloud(e1b, 1, 16.0, 3) && copy_file(t3, u3) && copy_file(t7, a7));
  const ToolRun diff = strata_test::run({"-i", t1, "-i", t3, "-diff", "-ostx"}, folder);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  for (const std::string& copy : {v1, u1})
  {
    ASSERT_TRUE(copy_file(t1, copy));
    ASSERT_TRUE(copy_file(name("t1.stx"), copy.substr(0, copy.size() - 4) + ".stx"));
  }
  const std::string specktrim = specktrim_test::specktrim();
  const std::string echocheck = echocheck_test::echocheck();
  const std::string strata = strata_test::strata();
  const std::string gray = "-copy_RGB_into_intensity";
  const std::string repair = "-repair_number_of_returns";
  const std::string rgb_of_1 = needs(gray, "RGB", 1);
  const PointCheck set_rgb = [](const LASpoint& p) { return p.rgb[0] == 1 && p.rgb[1] == 2 && p.rgb[2] == 3; };

  struct Case
  {
    std::string what;
    std::string program;
    std::vector<std::string> args;  // "OUT" stands for the output file of the case, "DIR" for its folder
    std::string refusal;            // the ERROR line of a refused run; empty: the run is accepted
    PointCheck check = nullptr;     // what every point of each output holds
    // the outputs checked ("OUT" or names in "DIR"), with the points each holds (0: some); a refused
    // run writes no "OUT"
    std::vector<std::pair<std::string, long long>> outputs = {};
    std::string standard_input = {};     // the file given on the standard input, or none
    std::vector<std::string> then = {};  // a run after an accepted one, whose outputs are checked instead
  };
  const std::vector<Case> cases = {
      // the file read
      {"specktrim plain type 3", specktrim, {"-i", t3, gray, "-o", "OUT"}, "", gray_from_colours, {{"OUT", 40}}},
      {"specktrim plain type 1", specktrim, {"-i", t1, gray, "-o", "OUT"}, rgb_of_1},
      {"echocheck -stdin type 3",
       echocheck,
       {"-stdin", repair, gray, "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 40}},
       t3},
      {"echocheck -stdin type 1", echocheck, {"-stdin", repair, gray, "-o", "OUT"}, rgb_of_1, nullptr, {}, t1},
      {"strata -detach -stdin type 6",
       strata,
       {"-stdin", gray, "-detach", "-o", "OUT"},
       needs(gray, "RGB", 6),
       nullptr,
       {},
       t6},
      {"strata -detach plain type 6", strata, {"-i", t6, gray, "-detach", "-o", "OUT"}, needs(gray, "RGB", 6)},
      // merged files: an operation needs a field it reads in every file
      {"specktrim -merged type 1 after 3", specktrim, {"-i", t3, t1, "-merged", gray, "-o", "OUT"}, rgb_of_1},
      {"echocheck -merged type 1 after 3", echocheck, {"-i", t3, t1, "-merged", repair, gray, "-o", "OUT"}, rgb_of_1},
      {"strata -detach -merged type 6 after 7",
       strata,
       {"-i", t7, t6, "-merged", gray, "-detach", "-o", "OUT"},
       needs(gray, "RGB", 6)},
      {"specktrim -merged -scale_RGB",
       specktrim,
       {"-i", t3, t1, "-merged", "-scale_RGB", "2", "2", "2", "-o", "OUT"},
       needs("-scale_RGB", "RGB", 1)},
      {"specktrim -merged two of type 3",
       specktrim,
       {"-i", t3, t3b, "-merged", gray, "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 80}}},
      {"strata -detach -merged two of type 7",
       strata,
       {"-i", t7, t7b, "-merged", gray, "-detach", "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 80}}},
      // the transform changes the points of a merged file in its own layout, which loses colours set in
      // a file without them
      {"specktrim -merged -set_RGB",
       specktrim,
       {"-i", t3, t1, "-merged", "-set_RGB", "1", "2", "3", "-o", "OUT"},
       needs("-set_RGB", "RGB", 1)},
      {"specktrim -merged -set_RGB two of type 3",
       specktrim,
       {"-i", t3, t3b, "-merged", "-set_RGB", "1", "2", "3", "-o", "OUT"},
       "",
       set_rgb,
       {{"OUT", 80}}},
      {"specktrim -merged -translate_gps_time",
       specktrim,
       {"-i", t1, t0, "-merged", "-translate_gps_time", "1000", "-o", "OUT"},
       needs("-translate_gps_time", "GPS time", 0)},
      {"specktrim -merged -translate_gps_time two of type 1",
       specktrim,
       {"-i", t1, t1b, "-merged", "-translate_gps_time", "1000", "-o", "OUT"},
       "",
       [](const LASpoint& p) { return p.gps_time > 1000.5 && p.gps_time < 1040.5; },
       {{"OUT", 80}}},
      {"specktrim -merged -set_gps_time",
       specktrim,
       {"-i", t1, t0, "-merged", "-set_gps_time", "5", "-o", "OUT"},
       needs("-set_gps_time", "GPS time", 0)},
      {"specktrim -merged -copy_NIR_into_intensity",
       specktrim,
       {"-i", t8, t7, "-merged", "-copy_NIR_into_intensity", "-o", "OUT"},
       needs("-copy_NIR_into_intensity", "NIR", 7)},
      {"specktrim -merged -copy_R_into_NIR type 1",
       specktrim,
       {"-i", t8, t1, "-merged", "-copy_R_into_NIR", "-o", "OUT"},
       needs("-copy_R_into_NIR", "RGB", 1)},
      {"specktrim -merged -copy_R_into_NIR type 7",
       specktrim,
       {"-i", t8, t7, "-merged", "-copy_R_into_NIR", "-o", "OUT"},
       needs("-copy_R_into_NIR", "NIR", 7)},
      {"specktrim -neighbors -copy_R_into_NIR type 7",
       specktrim,
       {"-i", t8, "-neighbors", n7, "-buffered", "5", "-copy_R_into_NIR", "-o", "OUT"},
       "",
       [](const LASpoint& p) { return p.rgb[1] != 0 && p.rgb[3] == p.rgb[0]; },
       {{"OUT", 0}}},
      {"specktrim -merged -copy_scanner_channel_into_point_source",
       specktrim,
       {"-i", t6, t1, "-merged", "-copy_scanner_channel_into_point_source", "-o", "OUT"},
       needs("-copy_scanner_channel_into_point_source", "a scanner channel", 1)},
      // a scanner channel set in the points of a file of any type reaches the merged points
      {"specktrim -merged -set_scanner_channel",
       specktrim,
       {"-i", t6, t1b, "-merged", "-set_scanner_channel", "2", "-o", "OUT"},
       "",
       [](const LASpoint& p) { return p.extended_scanner_channel == 2; },
       {{"OUT", 80}}},
      {"specktrim -merged -set_overlap_flag",
       specktrim,
       {"-i", t6, t1b, "-merged", "-set_overlap_flag", "1", "-o", "OUT"},
       needs("-set_overlap_flag", "an overlap flag", 1)},
      {"specktrim -merged -copy_attribute_into_user_data",
       specktrim,
       {"-i", e1, t1, "-merged", "-copy_attribute_into_user_data", "1", "-o", "OUT"},
       "ERROR: '-copy_attribute_into_user_data' needs attribute 1, but the points have 0 attributes\n"},
      {"specktrim -merged -copy_attribute_into_user_data with it",
       specktrim,
       {"-i", e1, e1b, "-merged", "-copy_attribute_into_user_data", "1", "-o", "OUT"},
       "",
       [](const LASpoint& p) { return p.user_data >= echo_width_of(0) && p.user_data < echo_width_of(POINTS); },
       {{"OUT", 80}}},
      // neighbours: those whose buffer points are delivered
      {"specktrim -neighbors type 1",
       specktrim,
       {"-i", t3, "-neighbors", n1, "-buffered", "5", gray, "-o", "OUT"},
       rgb_of_1},
      {"specktrim -neighbors type 3",
       specktrim,
       {"-i", t3, "-neighbors", n3, "-buffered", "5", gray, "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 0}}},
      // buffer points are changed in the main file's layout
      {"specktrim -neighbors -set_RGB",
       specktrim,
       {"-i", t3, "-neighbors", n1, "-buffered", "5", "-set_RGB", "1", "2", "3", "-o", "OUT"},
       "",
       set_rgb,
       {{"OUT", 0}}},
      {"echocheck -neighbors type 1 left out",
       echocheck,
       {"-i", t3, "-neighbors", n1, "-buffered", "5", repair, gray, "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 40}}},
      {"strata -detach -neighbors type 6 left out",
       strata,
       {"-i", t7, "-neighbors", n6, "-buffered", "5", gray, "-detach", "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 40}}},
      {"strata -add -neighbors type 1 left out",
       strata,
       {"-i", u3, "-neighbors", n1, "-buffered", "5", gray, "-add"},
       "",
       gray_from_colours,
       {{"OUT", 40}},
       "",
       {"-i", u3, "-istx", "-o", "OUT"}},
      // layers that add the colours
      {"specktrim -istx", specktrim, {"-i", t1, "-istx", gray, "-o", "OUT"}, "", gray_from_colours, {{"OUT", 40}}},
      {"echocheck -istx",
       echocheck,
       {"-i", t1, "-istx", repair, gray, "-o", "OUT"},
       "",
       gray_from_colours,
       {{"OUT", 40}}},
      {"strata -istx -o", strata, {"-i", t1, "-istx", gray, "-o", "OUT"}, "", gray_from_colours, {{"OUT", 40}}},
      {"strata -istx -add",
       strata,
       {"-i", u1, "-istx", gray, "-add"},
       "",
       gray_from_colours,
       {{"OUT", 40}},
       "",
       {"-i", u1, "-istx", "-o", "OUT"}},
      {"specktrim -istx -cores 2",
       specktrim,
       {"-i", t1, v1, "-istx", gray, "-odir", "DIR", "-cores", "2"},
       "",
       gray_from_colours,
       {{"t1.las", 40}, {"v1.las", 40}}},
      // runs on several cores: the input that lacks the field is refused, the other one written
      {"specktrim -cores 2",
       specktrim,
       {"-i", t3, t1, gray, "-odir", "DIR", "-cores", "2"},
       rgb_of_1,
       gray_from_colours,
       {{"t3.las", 40}}},
      {"strata -detach -cores 2",
       strata,
       {"-i", a7, t6, gray, "-detach", "-odir", "DIR", "-cores", "2"},
       needs(gray, "RGB", 6),
       gray_from_colours,
       {{"a7.las", 40}}},
  };
  int number = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = folder.file("out" + std::to_string(number) + ".las");
    const std::string dir = folder.file("dir" + std::to_string(number++));
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    auto placed = [&](std::vector<std::string> words) {
      for (std::string& word : words) word = word == "OUT" ? out : (word == "DIR" ? dir : word);
      return words;
    };
    const std::vector<U8> input = c.standard_input.empty() ? std::vector<U8>() : file_bytes(c.standard_input);
    const ToolRun run = tool_test::run_tool(c.program, placed(c.args), folder, std::string(input.begin(), input.end()));
    if (!c.refusal.empty())
    {
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_EQ(first_error_line(run.err), c.refusal) << run.err;
      EXPECT_FALSE(file_exists(out));
    }
    else
    {
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(first_error_line(run.err), "") << run.err;
    }
    if (!c.then.empty())
    {
      const ToolRun then = tool_test::run_tool(c.program, placed(c.then), folder);
      ASSERT_EQ(then.exit_code, 0) << then.err;
    }
    for (const auto& output : c.outputs)
    {
      SCOPED_TRACE(output.first);
      const long long points = checked_points(output.first == "OUT" ? out : dir + "/" + output.first, c.check);
      if (output.second > 0)
        EXPECT_EQ(points, output.second);
      else
        EXPECT_GT(points, 0);
    }
  }
}
