// Text files read as one (merged, a main file with its neighbours, in an archive, in the children of
// -cores) each choose the point type their values need; they are all read in the type that holds every
// file's values, whichever file comes first, so that no class, return or angle is cut to a type that
// does not hold it. Files whose values agree keep the type their letters name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// the points of a LAS file as "x class return returns angle" lines, sorted, with the fields the point
// type has (the extended ones where it has them; the angle in degrees)
struct Output
{
  bool opened = false;
  int point_type = -1;
  std::vector<std::string> points;
};

Output read_output(const std::string& name)
{
  Output out;
  LASreaderLAS reader;
  out.opened = reader.open(name.c_str());
  if (!out.opened) return out;
  out.point_type = reader.header.point_data_format;
  while (reader.read_point())
  {
    const LASpoint& p = reader.point;
    const bool extended = p.extended_layout;
    char line[128];
    std::snprintf(line, sizeof(line), "%.2f %d %d %d %.3f", p.get_x(),
                  extended ? p.extended_classification : p.classification,
                  extended ? p.extended_return_number : p.return_number,
                  extended ? p.extended_number_of_returns : p.number_of_returns,
                  extended ? p.extended_scan_angle * 0.006 : static_cast<double>(p.scan_angle_rank));
    out.points.push_back(line);
  }
  EXPECT_FALSE(reader.has_error()) << name;
  reader.close();
  std::sort(out.points.begin(), out.points.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> lines)
{
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST(TextPointTypes, TextFilesReadAsOneAreReadInTheTypeThatHoldsEveryFilesValues)
{
  ScratchDirectory folder("text_point_types_");
  // "x y z time class return returns": plain values, and a class above 31 with the ninth of nine returns
  write_text(folder.file("plain.txt"), "10 10 5 1 2 1 1\n20 10 5 2 2 1 1\n");
  write_text(folder.file("plain2.txt"), "30 10 5 3 3 1 1\n");
  // a pulse of nine returns whose last is of class 40, then a single return
  std::string wide_text;
  std::vector<std::string> wide;
  for (int r = 1; r <= 9; r++)
  {
    wide_text += std::to_string(40 + r) + " 10 5 4 " + (r == 9 ? "40 " : "3 ") + std::to_string(r) + " 9\n";
    wide.push_back(std::to_string(40 + r) + ".00 " + (r == 9 ? "40 " : "3 ") + std::to_string(r) + " 9 0.000");
  }
  wide_text += "50 10 5 5 3 1 1\n";
  wide.push_back("50.00 3 1 1 0.000");
  wide = sorted(wide);
  write_text(folder.file("wide.txt"), wide_text);
  ASSERT_EQ(run_program_in(folder.name(), {"gzip", "-k", folder.file("wide.txt")}), 0);
  // "x y z time angle": whole degrees, and an angle of a fraction of a degree
  write_text(folder.file("whole.txt"), "10 10 5 1 12\n20 10 5 2 -6\n");
  write_text(folder.file("fraction.txt"), "30 10 5 3 37.734\n");
  const std::vector<std::string> plain = {"10.00 2 1 1 0.000", "20.00 2 1 1 0.000"};
  const std::vector<std::string> plain2 = {"30.00 3 1 1 0.000"};
  const std::vector<std::string> whole = {"10.00 0 1 1 12.000", "20.00 0 1 1 -6.000"};
  const std::vector<std::string> fraction = {"30.00 0 1 1 37.734"};
  auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return sorted(a);
  };

  struct Program
  {
    std::string path;
    std::vector<std::string> options;  // options that copy every point with its values
    bool needs_time_order;             // the points must come in the order of their GPS times
  };
  const Program programs[] = {
      {specktrim_test::specktrim(), {"-flag_as_withheld"}, false},
      {echocheck_test::echocheck(), {"-check_return_numbering"}, true},
  };
  struct Case
  {
    const char* what;
    bool time_ordered;  // the points come in the order of their GPS times
    std::vector<std::string> args;
    // the outputs (in the folder) with the point type and points of each
    std::vector<std::pair<std::string, std::pair<int, std::vector<std::string>>>> outputs;
  };
  const std::string p = folder.file("plain.txt"), p2 = folder.file("plain2.txt"), w = folder.file("wide.txt");
  const std::vector<std::string> tcrn = {"-iparse", "xyztcrn"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"merged, the file of extended values last",
       true,
       with({"-i", p, w, "-merged", "-o", "o.las"}, tcrn),
       {{"o.las", {6, both(plain, wide)}}}},
      {"merged, the file of extended values first",
       false,
       with({"-i", w, p, "-merged", "-o", "o.las"}, tcrn),
       {{"o.las", {6, both(plain, wide)}}}},
      {"merged with a first pass",
       true,
       with({"-i", p, w, "-merged", "-populate", "-o", "o.las"}, tcrn),
       {{"o.las", {6, both(plain, wide)}}}},
      {"merged with an archive",
       true,
       with({"-i", p, w + ".gz", "-merged", "-o", "o.las"}, tcrn),
       {{"o.las", {6, both(plain, wide)}}}},
      {"merged angles",
       true,
       {"-i", folder.file("whole.txt"), folder.file("fraction.txt"), "-merged", "-iparse", "xyzta", "-o", "o.las"},
       {{"o.las", {6, both(whole, fraction)}}}},
      {"neighbours",
       true,
       with({"-i", p, "-neighbors", w, "-buffered", "100", "-o", "o.las"}, tcrn),
       {{"o.las", {6, plain}}}},
      {"buffered on two cores",
       false,
       with({"-i", p, w, "-buffered", "100", "-cores", "2", "-odir", "outs", "-olas"}, tcrn),
       {{"outs/plain.las", {6, plain}}, {"outs/wide.las", {6, wide}}}},
      // files whose values agree keep the type of their letters
      {"merged plain files",
       true,
       with({"-i", p, p2, "-merged", "-o", "o.las"}, tcrn),
       {{"o.las", {1, both(plain, plain2)}}}},
      {"plain neighbours",
       true,
       with({"-i", p, "-neighbors", p2, "-buffered", "100", "-o", "o.las"}, tcrn),
       {{"o.las", {1, plain}}}},
      {"merged whole angles",
       false,
       {"-i", folder.file("whole.txt"), folder.file("whole2.txt"), "-merged", "-iparse", "xyzta", "-o", "o.las"},
       {{"o.las", {1, both(whole, whole)}}}},
  };
  write_text(folder.file("whole2.txt"), read_text(folder.file("whole.txt")));
  ASSERT_EQ(run_program_in(folder.name(), {"mkdir", "outs"}), 0);
  for (const Program& program : programs)
  {
    for (const Case& c : cases)
    {
      if (program.needs_time_order && !c.time_ordered) continue;
      SCOPED_TRACE(program.path + ": " + c.what);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), program.options.begin(), program.options.end());
      const tool_test::ToolRun run = tool_test::run_tool_in(program.path, args, folder);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      for (const auto& [name, expected] : c.outputs)
      {
        const Output out = read_output(folder.file(name));
        ASSERT_TRUE(out.opened) << name;
        EXPECT_EQ(out.point_type, expected.first) << name;
        EXPECT_EQ(out.points, expected.second) << name;
        unlink(folder.file(name).c_str());
      }
    }
  }
}
