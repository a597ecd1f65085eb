// The lines of text inputs as the programs read them, on every path a text file takes (by name, with a
// first pass, in an archive, from the standard input, merged, in the children of -cores): a line after
// a PTS count line or a PTX header that does not parse is one of the points it counts, skipped with its
// warning, while a file that ends short of its count fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// the points of a LAS file, -1 where it does not open or fails
I64 points_of(const std::string& name)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return -1;
  I64 points = 0;
  while (reader.read_point()) points++;
  const bool failed = reader.has_error() || points != reader.point_total;
  reader.close();
  return failed ? -1 : points;
}

// the lines of a PTX scan of `cols` by `rows` points before its points
std::string ptx_header(int cols, int rows)
{
  return std::to_string(cols) + "\n" + std::to_string(rows) +
         "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
}

// "x y z t i": point k of a line that parses, or of one whose intensity is "NA"
std::string point_line(int k, bool parses = true)
{
  return std::to_string(630000 + k) + " 4830000 10 " + std::to_string(k) + (parses ? " 0.5\n" : " NA\n");
}

// an input file and what the programs make of it
struct Input
{
  const char* name;
  std::string text;
  I64 points;          // the points read, -1 for a file that fails
  std::string said;    // a line the run says (the cause of a failure)
  std::string unsaid;  // a text the run does not say
};

// Runs specktrim and echocheck on each input by every path a text file takes: by name, with a first
// pass, in an archive, from the standard input (echocheck, which reads its input once), merged with its
// archive (specktrim, as the points of the two do not come in the order of their GPS times) and with
// its archive on two cores. The parse string is `letters`.
void run_through_paths(const ScratchDirectory& folder, const std::vector<Input>& inputs, const std::string& letters)
{
  for (const Input& input : inputs)
  {
    write_text(folder.file(input.name), input.text);
    ASSERT_EQ(run_program_in(folder.name(), {"gzip", "-kf", folder.file(input.name)}), 0);
  }
  ASSERT_EQ(run_program_in(folder.name(), {"mkdir", "-p", "outs"}), 0);
  struct Path
  {
    const char* what;
    bool from_stdin;
    bool time_ordered;  // the points come in the order of their GPS times
  };
  const Path paths[] = {{"by name", false, true}, {"first pass", false, true}, {"archive", false, true},
                        {"stdin", true, true},    {"merged", false, false},    {"two cores", false, true}};
  const std::string out = folder.file("o.las");
  auto path_args = [&](const Path& path, const std::string& n, const std::string& format) {
    const std::string what = path.what;
    if (what == "first pass") return std::vector<std::string>{"-i", n, "-populate", "-o", out};
    if (what == "archive") return std::vector<std::string>{"-i", n + ".gz", "-i" + format, "-o", out};
    if (what == "stdin") return std::vector<std::string>{"-stdin", "-i" + format, "-o", out};
    if (what == "merged") return std::vector<std::string>{"-i", n, n + ".gz", "-merged", "-o", out};
    if (what == "two cores")
      return std::vector<std::string>{"-i", n, n + ".gz", "-cores", "2", "-odir", folder.file("outs"), "-olas"};
    return std::vector<std::string>{"-i", n, "-o", out};
  };
  // the outputs of a path with the copies of the input's points each holds
  auto path_outputs = [&](const Path& path, const std::string& name) {
    const std::string what = path.what;
    const std::string base = name.substr(0, name.size() - 4);
    if (what == "merged") return std::vector<std::pair<std::string, int>>{{out, 2}};
    if (what == "two cores")
      return std::vector<std::pair<std::string, int>>{{folder.file("outs/" + base + ".las"), 1},
                                                      {folder.file("outs/" + name + ".las"), 1}};
    return std::vector<std::pair<std::string, int>>{{out, 1}};
  };
  struct Program
  {
    std::string path;
    std::vector<std::string> options;  // options that copy every point
    bool needs_time_order;             // the points must come in the order of their GPS times
    bool reads_once;                   // the standard input can be its input
  };
  const Program programs[] = {
      {specktrim_test::specktrim(), {"-flag_as_withheld"}, false, false},
      {echocheck_test::echocheck(), {"-check_return_numbering"}, true, true},
  };
  for (const Program& program : programs)
  {
    for (const Path& path : paths)
    {
      if ((program.needs_time_order && !path.time_ordered) || (path.from_stdin && !program.reads_once)) continue;
      for (const Input& input : inputs)
      {
        const std::string name = input.name;
        const std::string format = name.substr(name.size() - 3);
        SCOPED_TRACE(program.path + " " + path.what + " " + name);
        std::vector<std::string> args = path_args(path, folder.file(name), format);
        args.insert(args.end(), {"-iparse", letters});
        args.insert(args.end(), program.options.begin(), program.options.end());
        const tool_test::ToolRun run =
            tool_test::run_tool(program.path, args, folder, path.from_stdin ? input.text : std::string());
        EXPECT_NE(run.err.find(input.said), std::string::npos) << run.err.substr(0, 2000);
        if (!input.unsaid.empty())
        {
          EXPECT_EQ(run.err.find(input.unsaid), std::string::npos) << run.err.substr(0, 2000);
        }
        if (input.points < 0)
        {
          EXPECT_EQ(run.exit_code, 1) << run.err.substr(0, 2000);
          continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 2000);
        for (const auto& [output, copies] : path_outputs(path, name))
        {
          EXPECT_EQ(points_of(output), input.points * copies) << output;
          unlink(output.c_str());
        }
      }
    }
  }
}

}  // namespace

TEST(TextLinesRead, ALineThatDoesNotParseIsOneOfThePointsAPtsOrPtxHeaderCounts)
{
  ScratchDirectory folder("text_lines_read_");
  auto lines = [](int from, int to, int bad) {
    std::string text;
    for (int k = from; k <= to; k++) text += point_line(k, k != bad);
    return text;
  };
  const std::string skipped = "WARNING: cannot parse '630002 4830000 10 2 NA' with 'xyzti'. skipping ...\n";
  run_through_paths(
      folder,
      {
          {"bad.pts", "4\n" + lines(1, 4, 2), 3, skipped, "end-of-file"},
          {"bad.ptx", ptx_header(3, 4) + lines(1, 12, 5), 11, "", "end-of-file"},
          {"good.pts", "3\n" + lines(1, 3, 0), 3, "", "end-of-file"},
          // short of the count, with or without a line that does not parse
          {"short.pts", "4\n" + lines(1, 3, 0), -1, "WARNING: end-of-file after 3 of 4 points\n", ""},
          {"bad_short.pts", "5\n" + lines(1, 4, 2), -1, "WARNING: end-of-file after 3 of 5 points\n", ""},
          {"bad_short.ptx", ptx_header(3, 4) + lines(1, 11, 5), -1, "WARNING: end-of-file after 10 of 12 points\n", ""},
      },
      "xyzti");
}

// Blank lines hold no point and are passed over without a word: text of a UTF-8 byte-order mark or of
// blank lines alone holds no point, as an empty file does. A line of 1 MiB is read whatever its line
// end; a longer one is skipped with its warning.
TEST(TextLinesRead, BlankLinesAreNoPointsAndALineOfOneMebibyteIsReadWhateverItsLineEnd)
{
  ScratchDirectory folder("text_lines_blank_");
  // "x y z t" lines, one of them padded with blanks to `bytes` bytes
  auto point = [](int k) { return std::to_string(630000 + k) + " 4830000 10 " + std::to_string(k); };
  auto padded = [&](int k, size_t bytes) {
    std::string line = point(k);
    line.resize(bytes, ' ');
    return line;
  };
  const size_t mebibyte = 1 << 20;
  const std::string bom = "\xEF\xBB\xBF";
  run_through_paths(
      folder,
      {
          {"bom.txt", bom, 0, "", "could not parse"},
          {"blank.txt", "\n  \n\t\n", 0, "", "could not parse"},
          {"bom_blank.txt", bom + "\r\n \r\n", 0, "", "could not parse"},
          {"blank_among.txt", point(1) + "\n\n" + point(2) + "\n  \r\n" + point(3) + "\n", 3, "", "cannot parse"},
          {"long_crlf.txt", point(1) + "\r\n" + padded(2, mebibyte) + "\r\n", 2, "", "longer than"},
          {"long_lf.txt", point(1) + "\n" + padded(2, mebibyte) + "\n", 2, "", "longer than"},
          {"longer_crlf.txt", point(1) + "\r\n" + padded(2, mebibyte + 1) + "\r\n", 1,
           "WARNING: line 2 is longer than 1048576 bytes. skipping ...\n", ""},
      },
      "xyzt");
}
