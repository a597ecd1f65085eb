// One rule for every program's exit code: a run that printed one of the suite's own ERROR lines ends
// with exit code 1, whichever part of the program or the library printed it; text the user chose
// (a file name) never counts, however it begins.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pointlib/error_line.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

// The note follows the message's own text only: warnings and ERROR text inside the arguments leave it
// unset, the first ERROR message sets it. The texts go out as they stand.
TEST(ErrorLines, OnlyTheSuitesOwnErrorMessagesAreNoted)
{
  testing::internal::CaptureStderr();
  const bool before = error_line_printed();
  print_message("%s (%u) has %u fewer points than %s (%u)\n", "ERRORS_fixed.las", 1990u, 10u, "orig.las", 2000u);
  print_message("WARNING: file 'x\n%s'\n", "ERROR.las");
  put_message("WARNING: setvbuf() failed\n");
  put_message("  ERROR indented\n");
  const bool after_warnings = error_line_printed();
  put_message("\nERROR: after an empty line\n");
  const bool after_message = error_line_printed();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(before);
  EXPECT_FALSE(after_warnings);
  EXPECT_TRUE(after_message);
  EXPECT_EQ(
      "ERRORS_fixed.las (1990) has 10 fewer points than orig.las (2000)\n"
      "WARNING: file 'x\nERROR.las'\n"
      "WARNING: setvbuf() failed\n"
      "  ERROR indented\n"
      "\nERROR: after an empty line\n",
      err);
}

// Every ERROR line the sources print goes through the functions that note it: no print to the
// standard error begins with "ERROR" in its own text, and no format chooses the word as its argument.
TEST(ErrorLines, NoSourcePrintsAnErrorLineAroundTheNote)
{
  const std::regex direct(R"((fprintf|dprintf)\s*\(\s*(stderr|2)\s*,\s*(\w+\s*\?\s*)?"(\\n)*ERROR)");
  const std::regex put(R"(fputs\s*\(\s*"(\\n)*ERROR[^"]*"\s*,\s*stderr)");
  const std::regex chosen(R"("%s:[^"]*"\s*,[^;]*"ERROR")");
  // the patterns find what they are there to find
  ASSERT_TRUE(std::regex_search("fprintf(stderr, \"ERROR: x\\n\");", direct));
  ASSERT_TRUE(std::regex_search("std::fprintf(stderr,\n   \"ERROR: x\\n\");", direct));
  ASSERT_TRUE(std::regex_search("fprintf(stderr, fresh ? \"ERROR: a\" : \"ERROR: b\");", direct));
  ASSERT_TRUE(std::regex_search("fprintf(stderr, \"\\nERROR: x\\n\");", direct));
  ASSERT_TRUE(std::regex_search("std::fputs(\"ERROR: x\\n\", stderr);", put));
  ASSERT_TRUE(std::regex_search("fprintf(stderr, \"%s: bad\\n\", warning ? \"WARNING\" : \"ERROR\");", chosen));
  ASSERT_FALSE(std::regex_search("fprintf(stderr, \"WARNING: no ERROR\\n\");", direct));

  std::vector<std::string> offenders;
  size_t files = 0;
  for (const char* floor : {"pointlib", "codec", "filter", "transform", "geo", "index", "io", "layers", "tools", "gui"})
  {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(POINTSUITE_SOURCE_DIR) + "/" + floor))
    {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || (entry.path().extension() != ".cpp" && entry.path().extension() != ".hpp"))
        continue;
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      files++;
      if (std::regex_search(source, direct) || std::regex_search(source, put) || std::regex_search(source, chosen))
        offenders.push_back(path);
    }
  }
  EXPECT_GT(files, 100u);
  std::string listed;
  for (const std::string& path : offenders) listed += path + "\n";
  EXPECT_EQ("", listed);
}

// Runs that succeed exit with 0 whatever their messages begin with: a file named ERRORS_fixed.las
// heads the line on its point count, a name with a line end followed by "ERROR" starts a line.
TEST(ErrorLines, MessagesThatBeginWithTheUsersTextLeaveTheExitCode0)
{
  ScratchDirectory folder("error_lines_");
  GeneratorOptions options;
  options.point_count = 2000;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_las(folder.file("orig.las"), options, points));
  points.resize(1990);
  options.point_count = 1990;
  const std::string broken_name = "fixed\nERROR: 10 points.las";
  for (const std::string& name : {std::string("ERRORS_fixed.las"), broken_name, std::string("edited.las")})
    ASSERT_TRUE(write_las(folder.file(name), options, points));

  for (const std::string& name : {std::string("ERRORS_fixed.las"), broken_name, std::string("edited.las")})
  {
    SCOPED_TRACE(name);
    unlink(folder.file("orig.stx").c_str());
    const ToolRun run = tool_test::run_tool_in(strata(), {"-i", "orig.las", "-i", name, "-diff", "-ostx"}, folder);
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("\n" + name + " (1990) has 10 fewer points than orig.las (2000)\n"))
        << run.err;
    EXPECT_TRUE(file_exists(folder.file("orig.stx")));
  }
  // the same name in a message of a run that lists layers
  const ToolRun listing = tool_test::run_tool_in(strata(), {"-i", broken_name}, folder);
  EXPECT_EQ(0, listing.exit_code) << listing.err;
  EXPECT_NE(std::string::npos,
            listing.err.find("\nWARNING: could not open STX file for '" + broken_name + "' ... skipping\n"))
      << listing.err;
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
