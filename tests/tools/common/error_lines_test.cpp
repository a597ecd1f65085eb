// One rule for every program's exit code: a run that printed a line beginning with "ERROR" ends with
// exit code 1, whichever part of the program or the library printed it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/common/error_lines.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

TEST(ErrorLines, ScanFindsLinesThatBeginWithErrorInPiecesOfAnySize)
{
  struct Case
  {
    std::vector<std::string> pieces;
    bool error;
  };
  const Case cases[] = {
      {{"ERROR: cannot open 'a.las'\n"}, true},
      {{"ERR", "OR: cut in the word\n"}, true},
      {{"E", "R", "R", "O", "R"}, true},
      {{"done with 'a.las'\nERROR: on the second line\n"}, true},
      {{"done\n", "ERROR"}, true},
      {{"WARNING: no ERROR here\n"}, false},
      {{" ERROR: indented\n"}, false},
      {{"ERRO\n", "R\n"}, false},
      {{"error: lower case\n"}, false},
      {{"ERRAND\nERR"}, false},
      {{}, false},
  };
  for (const Case& c : cases)
  {
    std::string all;
    ErrorLineScan scan;
    for (const std::string& piece : c.pieces)
    {
      scan.feed(piece.data(), piece.size());
      all += piece + "|";
    }
    EXPECT_EQ(c.error, scan.seen()) << all;
  }
}

TEST(ErrorLines, EveryRunThatPrintsAnErrorLineEndsWithExitCode1)
{
  ScratchDirectory folder("error_lines_");
  GeneratorOptions options;
  options.point_count = 200;
  ASSERT_TRUE(write_las(folder.file("a.las"), options, generate_point_cloud(options)));
  const std::string a = folder.file("a.las");
  const std::string missing = folder.file("missing.las");
  const std::string text = folder.file("p.txt");
  ASSERT_TRUE(write_bytes(text, {'1', ' ', '2', ' ', '3', '\n'}));
  // a layer file that is a link to a folder that does not exist cannot take the new layer
  const std::string linked = folder.file("linked.las");
  ASSERT_TRUE(write_las(linked, options, generate_point_cloud(options)));
  ASSERT_EQ(0, symlink(folder.file("nowhere/linked.stx").c_str(), folder.file("linked.stx").c_str()));
  const std::string out = folder.file("o.las");

  struct Case
  {
    const char* what;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"option without its number", specktrim(), {"-i", a, "-keep_class", "-o", out}},
      {"unknown projection", specktrim(), {"-i", a, "-epsg", "0", "-o", out}},
      {"unknown histogram", echocheck(), {"-i", a, "-histo", "nonsense", "0.1"}},
      {"merged input missing", echocheck(), {"-i", a, missing, "-merged", "-repair_number_of_returns", "-o", out}},
      {"merged text beside LAS", echocheck(), {"-i", a, text, "-merged", "-check_return_numbering", "-o", out}},
      {"neighbour missing",
       echocheck(),
       {"-i", a, "-neighbors", missing, "-buffered", "10", "-check_return_numbering"}},
      {"merged input missing, layers", strata(), {"-i", a, missing, "-merged", "-istx", "-o", out}},
      {"input missing", specktrim(), {"-i", missing, "-o", out}},
      {"layer file cannot take its name", strata(), {"-i", linked, "-add", "-drop_class", "9"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const ToolRun run = tool_test::run_tool(c.program, c.args, folder);
    EXPECT_EQ(1, run.exit_code) << run.err;
    EXPECT_TRUE(run.err.rfind("ERROR", 0) == 0 || run.err.find("\nERROR") != std::string::npos) << run.err;
    unlink(out.c_str());
  }
}
