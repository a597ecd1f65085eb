// The outputs of a run are checked against the files it reads, end to end in all three programs:
// names are compared as the files they lead to through symbolic links, and a run on several cores
// checks the outputs of all its children together, before the first child starts, as one run would.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

namespace {

// a LAS 1.4 file that every program (strata -detach too) takes
void write_input(const std::string& name, U32 seed)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 30;
  options.seed = seed;
  EXPECT_TRUE(write_cloud(name, options, generate_point_cloud(options))) << name;
}

// Every file below the folder with its bytes, and every link with its target: what the user has.
std::map<std::string, std::string> contents_of(const std::string& folder)
{
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
  {
    const std::string name = entry.path().string().substr(folder.size());
    if (entry.is_symlink())
    {
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    }
    else if (entry.is_regular_file())
    {
      const std::vector<U8> bytes = file_bytes(entry.path().string());
      contents[name] = std::string(bytes.begin(), bytes.end());
    }
    else
    {
      contents[name] = "folder";
    }
  }
  return contents;
}

// The warning of an output name derived from an input that is the input itself; a run on several
// cores derives the names once to choose its children and once to check them.
std::string twice_renamed(const std::string& name)
{
  const std::string warning = "WARNING: generated output name '" + name +
                              "'\n         identical to input name. changed to 'temp.las'.\n"
                              "         you can override this safety measure with '-oforce'.\n";
  return warning + warning;
}

// the options with which each program writes point files
std::vector<std::string> writing_options(const std::string& program)
{
  if (program == echocheck()) return {"-repair_number_of_returns"};
  if (program == strata()) return {"-detach"};
  return {};
}

}  // namespace

// An output that reaches a companion of an input through a symbolic link (of the input, of a
// folder, of the output itself) is refused before anything is written.
TEST(RunFiles, LinksDoNotHideCompanionsOfInputs)
{
  const struct Case
  {
    std::string program;
    std::vector<std::string> options;                        // empty: the program's writing options
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string input;
    std::string output;     // the -o word
    std::string refused;    // the output file refused
    std::string companion;  // the companion it would be; in the real folder when it starts with '/'
    bool companion_exists;
  } cases[] = {
      // the index of the file a link leads to
      {specktrim(), {}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {echocheck(), {}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {strata(), {"-istx"}, {{"link.las", "base.las"}}, "link.las", "base.lax", "base.lax", "/base.lax", true},
      {strata(), {}, {{"link.las", "base.las"}}, "link.las", "base.pcz", "base.stx", "/base.stx", false},
      // the STX file of the input through a link to the folder
      {specktrim(), {}, {{"dl", "."}}, "base.las", "dl/base.stx", "dl/base.stx", "base.stx", false},
      {echocheck(), {}, {{"dl", "."}}, "base.las", "dl/base.stx", "dl/base.stx", "base.stx", false},
      {strata(), {"-istx"}, {{"dl", "."}}, "base.las", "dl/base.lax", "dl/base.lax", "base.lax", false},
      // an output that is a link to a companion that does not exist yet
      {strata(), {}, {{"o.stx", "base.stx"}}, "base.las", "o.las", "o.stx", "base.stx", false},
      {specktrim(), {}, {{"o.las", "base.stx"}}, "base.las", "o.las", "o.las", "base.stx", false},
      {echocheck(), {}, {{"o.las", "base.lax"}}, "base.las", "o.las", "o.las", "base.lax", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.input + " " + c.output);
    ScratchDirectory folder("run_files_");
    const std::string real = std::filesystem::canonical(folder.name()).string();
    write_input(folder.file("base.las"), 5);
    const std::string companion_name = c.companion[0] == '/' ? c.companion.substr(1) : c.companion;
    if (c.companion_exists) write_bytes(folder.file(companion_name), std::vector<U8>(40, 7));
    for (const auto& link : c.links) ASSERT_EQ(0, symlink(link.second.c_str(), folder.file(link.first).c_str()));
    const std::map<std::string, std::string> before = contents_of(folder.name());

    std::vector<std::string> args{"-i", folder.file(c.input)};
    const std::vector<std::string> options = c.options.empty() ? writing_options(c.program) : c.options;
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", folder.file(c.output)});
    const ToolRun result = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(1, result.exit_code);
    const std::string companion = c.companion[0] == '/' ? real + c.companion : folder.file(c.companion);
    const std::string error = "ERROR: output file '" + folder.file(c.refused) + "' is '" + companion +
                              "' of the input file '" + folder.file(c.input) + "'. no output written\n";
    const std::string before_error = c.program == strata() ? tool_test::LAYER_PROTOTYPE_WARNING : "";
    EXPECT_EQ(before_error + error, result.err);
    EXPECT_EQ(before, contents_of(folder.name()));
  }
}

// A run on several cores refuses, before its first child starts, what one run over the same inputs
// refuses: an output of one child that is the input of another (or a companion of one), and outputs
// of two children that are one file.
TEST(RunFiles, SeveralCoresRefuseWhatOneRunRefuses)
{
  const struct Case
  {
    std::string program;
    std::vector<std::string> options;  // after the program's writing options
    std::vector<std::string> inputs;   // in the folder
    std::string error;                 // with <F> for the folder
  } cases[] = {
      // the output of a/x.las replaces the input b/x.las
      {specktrim(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       twice_renamed("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {echocheck(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       twice_renamed("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {strata(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       twice_renamed("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      {strata(),
       {"-istx", "-odir", "b", "-olas"},
       {"a/x.las", "b/x.las"},
       twice_renamed("<F>/b/x.las") +
           "ERROR: output file '<F>/b/x.las' is the input file '<F>/b/x.las'. no output written\n"},
      // the layers detached from a/x.las (as a/x_1.las) replace the layers of the input b/x_1.las
      {strata(),
       {"-ostxdir", "b"},
       {"a/x.las", "b/x_1.las"},
       "ERROR: output file '<F>/b/x_1.stx' is '<F>/b/x_1.stx' of the input file '<F>/b/x_1.las'. no output "
       "written\n"},
      // two children would write one file
      {specktrim(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n"
       "ERROR: output file '<F>/b/x.las' is also the output file '<F>/b/x.las'. no output written\n"},
      {echocheck(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n"
       "ERROR: output file '<F>/b/x.las' is also the output file '<F>/b/x.las'. no output written\n"},
      {strata(),
       {"-odir", "b", "-olas"},
       {"a/x.las", "c/x.las"},
       "WARNING: several inputs have the output '<F>/b/x.las'. ignoring '-cores 2' ...\n" +
           tool_test::LAYER_PROTOTYPE_WARNING +
           "ERROR: output file '<F>/b/x.las' is also the output file '<F>/b/x.las'. no output written\n"},
      // the point files differ, their detached layers would be one file
      {strata(),
       {"-ostxdir", "b"},
       {"a/x.las", "c/x.las"},
       "ERROR: output file '<F>/b/x_1.stx' is also the output file '<F>/b/x_1.stx'. no output written\n"},
  };
  for (const Case& c : cases)
  {
    std::string options;
    for (const std::string& word : c.options) options += " " + word;
    SCOPED_TRACE(c.program + options + " " + c.inputs[0] + " " + c.inputs[1]);
    ScratchDirectory folder("run_files_");
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(0, mkdir(folder.file(name).c_str(), 0755));
    std::vector<std::string> args = writing_options(c.program);
    for (const std::string& word : c.options) args.push_back(word == "b" ? folder.file("b") : word);
    args.insert(args.end(), {"-cores", "2", "-i"});
    for (size_t i = 0; i < c.inputs.size(); i++)
    {
      write_input(folder.file(c.inputs[i]), static_cast<U32>(7 + i));
      args.push_back(folder.file(c.inputs[i]));
    }
    const std::map<std::string, std::string> before = contents_of(folder.name());
    const ToolRun result = tool_test::run_tool_in(c.program, args, folder);
    EXPECT_EQ(1, result.exit_code);
    std::string error = c.error;
    for (size_t at = error.find("<F>"); at != std::string::npos; at = error.find("<F>", at))
      error.replace(at, 3, folder.name());
    // no child started: none said anything, wrote anything or left a file in the working folder
    EXPECT_EQ(error, result.err);
    EXPECT_EQ(before, contents_of(folder.name()));
  }
}
