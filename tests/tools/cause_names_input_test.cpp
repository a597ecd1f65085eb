// One ERROR line per mistake, and the input named: a failure whose cause does not name the file it
// failed at ("ERROR: corrupt QFIT header.", a header cut short) is continued by a line that names it,
// that of the merged or buffered reader for one of their files, that of the run for the input (the
// standard input included); a cause that names the file stays the one line. Every program, every path
// that opens an input.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// a program and the words that make it write the points of its input to `out`
struct Program
{
  std::string name;
  std::string path;
  std::vector<std::string> writes;
  std::string said_first;  // what it says before any input is read
  bool reads_stdin;        // whether it reads the standard input once (specktrim reads it twice)
};

// a file of LAS 1.4 points, which strata -detach takes, and one named as QFIT that holds text
bool write_inputs(const std::string& las, const std::string& qfit)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 60;
  const std::string junk = "no QFIT header at all, only text";
  return write_las(las, options, generate_point_cloud(options)) &&
         write_bytes(qfit, std::vector<U8>(junk.begin(), junk.end()));
}

}  // namespace

TEST(CauseNamesInput, ACauseThatDoesNotNameTheFailedFileIsContinuedByALineThatDoes)
{
  ScratchDirectory folder("cause_names_");
  const std::string a = folder.file("a.las");
  const std::string qfit = folder.file("bad.qi");
  ASSERT_TRUE(write_inputs(a, qfit));
  const std::vector<U8> whole = file_bytes(a);
  const std::string cut = folder.file("cut.las");
  ASSERT_TRUE(write_bytes(cut, std::vector<U8>(whole.begin(), whole.begin() + 100)));
  const std::string missing = folder.file("missing.las");
  const std::string out = folder.file("out.las");

  const std::string corrupt = "ERROR: corrupt QFIT header.\n";
  const std::string cut_header = "ERROR: reading header.number_of_variable_length_records\n";
  const std::string not_there = "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n";
  const auto ended_at = [](const std::string& input) {
    return "         run ended at '" + input + "'. no output written for it\n";
  };
  const Program programs[] = {
      {"specktrim", specktrim_test::specktrim(), {"-quiet", "-o", out}, "", false},
      {"echocheck", echocheck_test::echocheck(), {"-repair_number_of_returns", "-o", out}, "", true},
      {"strata", strata_test::strata(), {"-detach", "-o", out}, tool_test::LAYER_PROTOTYPE_WARNING, true},
  };
  struct Case
  {
    const char* path;
    std::vector<std::string> inputs;
    std::string stdin_file;  // read from the standard input when not empty
    int exit_code;           // -1: 0, with a WARNING
    std::string err;         // after what the program says first
  };
  const Case cases[] = {
      // a plain input: the run names it where its cause did not
      {"plain", {"-i", qfit}, "", 1, corrupt + ended_at(qfit)},
      {"plain", {"-i", cut}, "", 1, cut_header + ended_at(cut)},
      {"plain", {"-i", missing}, "", 1, not_there},
      {"plain", {"-i", a}, "", 0, ""},
      // merged files: the merged reader names the file, and the run says no more
      {"merged",
       {"-i", a, cut, "-merged"},
       "",
       1,
       cut_header + "         could not open lasreaderlas for file '" + cut + "'\n"},
      {"merged", {"-i", a, missing, "-merged"}, "", 1, not_there},
      {"merged", {"-i", a, a, "-merged"}, "", -1, ""},
      // neighbour files: the buffered reader names the file it could not open
      {"buffered",
       {"-i", a, "-neighbors", cut, "-buffered", "10"},
       "",
       1,
       cut_header + "         opening neighbor '" + cut + "'\n"},
      {"buffered",
       {"-i", cut, "-neighbors", a, "-buffered", "10"},
       "",
       1,
       cut_header + "         opening '" + cut + "'\n"},
      {"buffered", {"-i", a, "-neighbors", missing, "-buffered", "10"}, "", 1, not_there},
      {"buffered", {"-i", a, "-neighbors", a, "-buffered", "10"}, "", 0, ""},
      // the standard input, which a cause from its reader does not name
      {"stdin", {"-stdin"}, cut, 1, cut_header + "         run ended at the standard input. no output written\n"},
      {"stdin", {"-stdin"}, a, 0, ""},
  };
  for (const Program& program : programs)
  {
    for (const Case& c : cases)
    {
      if (!c.stdin_file.empty() && !program.reads_stdin) continue;
      std::vector<std::string> args = c.inputs;
      args.insert(args.end(), program.writes.begin(), program.writes.end());
      std::string trace = program.name;
      for (const std::string& word : args) trace += " " + word;
      SCOPED_TRACE(trace);
      const std::vector<U8> in = c.stdin_file.empty() ? std::vector<U8>() : file_bytes(c.stdin_file);
      const ToolRun run = tool_test::run_tool(program.path, args, folder, std::string(in.begin(), in.end()));
      if (c.exit_code < 0)
      {
        // a file named twice among merged files is read once, with a WARNING
        EXPECT_EQ(0, run.exit_code) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("ERROR")) << run.err;
        continue;
      }
      EXPECT_EQ(c.exit_code, run.exit_code);
      EXPECT_EQ(program.said_first + c.err, run.err);
      std::remove(out.c_str());
      std::remove(folder.file("out.stx").c_str());
    }
  }
}

// On several cores each child runs one input: a child whose cause does not name it names it as one run
// does, after its cause.
TEST(CauseNamesInput, AChildOfARunOnSeveralCoresNamesItsInputAfterACauseThatDoesNot)
{
  ScratchDirectory folder("cause_names_cores_");
  const std::string a = folder.file("a.las");
  const std::string qfit = folder.file("bad.qi");
  ASSERT_TRUE(write_inputs(a, qfit));
  const std::string outputs = folder.file("outputs");
  ASSERT_EQ(0, mkdir(outputs.c_str(), 0700));
  const std::vector<std::string> common = {"-i", a, qfit, "-cores", "2", "-odir", outputs, "-olas"};
  const std::string said =
      "ERROR: corrupt QFIT header.\n         run ended at '" + qfit + "'. no output written for it\n";
  for (const auto& program :
       {std::make_pair(specktrim_test::specktrim(), std::vector<std::string>{}),
        std::make_pair(echocheck_test::echocheck(), std::vector<std::string>{"-repair_number_of_returns"}),
        std::make_pair(strata_test::strata(), std::vector<std::string>{"-detach"})})
  {
    std::vector<std::string> args = common;
    args.insert(args.end(), program.second.begin(), program.second.end());
    SCOPED_TRACE(program.first);
    const ToolRun run = tool_test::run_tool(program.first, args, folder);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_NE(std::string::npos, run.err.find(said)) << run.err;
    EXPECT_TRUE(file_exists(outputs + "/a.las")) << run.err;
    std::remove((outputs + "/a.las").c_str());
    std::remove((outputs + "/a.stx").c_str());
  }
}
