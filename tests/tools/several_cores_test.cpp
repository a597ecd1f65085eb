// Runs on several cores keep the word of a run of one process: an input that cannot be opened ends
// the run at it in every program (the inputs before it are written, it and those after it are not),
// the layers a child writes carry the description one process gives them, and strata's listings of
// several inputs stand whole, each under the line that names its input and STX file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

const std::vector<std::string> inputs = {"b1.las", "b2.las", "b3.las"};

// three small tiles in the folder
void write_inputs(const std::string& folder)
{
  for (size_t i = 0; i < inputs.size(); i++)
  {
    EXPECT_TRUE(make_point_file(folder + "/" + inputs[i], 1, 300, static_cast<U32>(20 + i))) << inputs[i];
  }
}

// runs the program in the folder, as it names itself by its path
ToolRun run_in(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
{
  static int runs = 0;
  ToolProcess process(program_path(program), args, folder + "/../stderr_" + std::to_string(runs++), std::string(), -1,
                      folder);
  return process.wait_within(120);
}

// the names in the folder, sorted
std::vector<std::string> names_in(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string specktrim() { return "tools/specktrim/specktrim"; }
std::string echocheck() { return "tools/echocheck/echocheck"; }
std::string strata() { return "tools/strata/strata"; }

// the error stream without the four lines every program prints when it reads or writes layers
std::string without_prototype_warning(std::string text)
{
  const std::string& warning = tool_test::LAYER_PROTOTYPE_WARNING;
  for (size_t at; (at = text.find(warning)) != std::string::npos;) text.erase(at, warning.size());
  return text;
}

}  // namespace

// specktrim, echocheck and strata -istx, on one core and on three: a missing (or empty) input among
// four ends the run at it with the same outputs and the same last line, and a run of inputs that all
// open writes every output.
TEST(SeveralCores, AnInputThatCannotBeOpenedEndsTheRunAsOnOneCore)
{
  struct Case
  {
    std::string program;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {specktrim(), {}},
      {echocheck(), {"-repair_number_of_returns"}},
      {strata(), {"-istx"}},
  };
  struct Bad
  {
    std::string name;
    std::string cause;
  };
  const Bad bads[] = {
      {"", ""},  // every input opens
      {"nonexist.las", "ERROR: file 'nonexist.las' cannot be opened: No such file or directory\n"},
      {"empty.las", "ERROR: cannot read 'empty.las': the file is empty\n"},
  };
  for (const Case& c : cases)
  {
    for (const Bad& bad : bads)
    {
      // the empty file, refused by the same check as the missing one, with one program
      if (bad.name == "empty.las" && c.program != specktrim()) continue;
      for (const char* cores : {"1", "3"})
      {
        SCOPED_TRACE(c.program + " " + bad.name + " -cores " + cores);
        ScratchDirectory scratch("several_cores_");
        const std::string folder = scratch.file("run");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/o").c_str(), 0700), 0);
        write_inputs(folder);
        if (bad.name == "empty.las") write_bytes(folder + "/empty.las", {});
        if (c.program == strata())
        {
          std::vector<std::string> add = {"-add", "-set_user_data", "3", "-i"};
          add.insert(add.end(), inputs.begin(), inputs.end());
          ASSERT_EQ(run_in(strata(), add, folder).exit_code, 0);
        }
        std::vector<std::string> names = inputs;
        if (!bad.name.empty()) names.insert(names.begin() + 1, bad.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-odir", "o", "-cores", cores, "-i"});
        args.insert(args.end(), names.begin(), names.end());
        const ToolRun ran = run_in(c.program, args, folder);
        const std::vector<std::string> written = names_in(folder + "/o");
        if (bad.name.empty())
        {
          EXPECT_EQ(ran.exit_code, 0) << ran.err;
          EXPECT_EQ(written, inputs);
          continue;
        }
        EXPECT_EQ(ran.exit_code, 1) << ran.err;
        EXPECT_EQ(written, std::vector<std::string>{"b1.las"});
        EXPECT_NE(ran.err.find(bad.cause), std::string::npos) << ran.err;
        // the line of the cause is the one ERROR line; the run's words go on as its continuation
        const std::string last =
            "         run ended at '" + bad.name + "'. no output written for it and the 2 inputs after it\n";
        ASSERT_GE(ran.err.size(), last.size());
        EXPECT_EQ(ran.err.substr(ran.err.size() - last.size()), last);
      }
    }
  }
}

// The STX files that -ostx writes (specktrim, echocheck) and those strata -detach writes beside its
// outputs hold the same bytes from a run on one core and from a run on three: their layers describe
// themselves with the whole command line either way.
TEST(SeveralCores, LayersRecordTheCommandLineOfTheRun)
{
  struct Case
  {
    std::string program;
    std::vector<std::string> options;
    std::vector<std::string> stx_files;
  };
  const Case cases[] = {
      {specktrim(), {"-ostx"}, {"b1.stx", "b2.stx", "b3.stx"}},
      {echocheck(), {"-check_return_numbering", "-ostx"}, {"b1.stx", "b2.stx", "b3.stx"}},
      {strata(), {"-detach", "-odir", "o", "-olas"}, {"o/b1.stx", "o/b2.stx", "o/b3.stx"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program);
    ScratchDirectory scratch("several_cores_");
    std::vector<std::vector<U8>> stx[2];
    const char* counts[2] = {"1", "3"};
    for (int k = 0; k < 2; k++)
    {
      const std::string folder = scratch.file(counts[k]);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(mkdir((folder + "/o").c_str(), 0700), 0);
      for (size_t i = 0; i < inputs.size(); i++)
      {
        GeneratorOptions options;
        options.point_type = 6;
        options.point_count = 300;
        options.seed = static_cast<U32>(30 + i);
        EXPECT_TRUE(write_cloud(folder + "/" + inputs[i], options, generate_point_cloud(options)));
      }
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"-cores", counts[k], "-i"});
      args.insert(args.end(), inputs.begin(), inputs.end());
      const ToolRun ran = run_in(c.program, args, folder);
      EXPECT_EQ(ran.exit_code, 0) << ran.err;
      for (const std::string& name : c.stx_files) stx[k].push_back(file_bytes(folder + "/" + name));
    }
    for (size_t i = 0; i < c.stx_files.size(); i++)
    {
      // the one count in the description that differs
      std::string one(stx[0][i].begin(), stx[0][i].end());
      const size_t at = one.find("-cores 1");
      ASSERT_NE(at, std::string::npos) << c.stx_files[i];
      one[at + 7] = '3';
      EXPECT_EQ(one, std::string(stx[1][i].begin(), stx[1][i].end())) << c.stx_files[i];
    }
  }
}

// strata's listing of three inputs, full and short, on one core and on three: the listing of each
// input stands whole under "layers of '<input>' in '<STX file>'", with no control character, and a
// run of three cores lists what one lists, in the order its children end.
TEST(SeveralCores, ListingsStandWholeUnderTheNamesOfTheirFiles)
{
  ScratchDirectory scratch("several_cores_");
  const std::string folder = scratch.file("run");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  write_inputs(folder);
  std::vector<std::string> add = {"-add", "-set_user_data", "3", "-i"};
  add.insert(add.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(run_in(strata(), add, folder).exit_code, 0);
  for (const bool brief : {false, true})
  {
    std::vector<std::string> blocks[2];
    const char* counts[2] = {"1", "3"};
    for (int k = 0; k < 2; k++)
    {
      std::vector<std::string> args = {"-cores", counts[k], "-i"};
      args.insert(args.end(), inputs.begin(), inputs.end());
      if (brief) args.push_back("-short");
      const ToolRun ran = run_in(strata(), args, folder);
      EXPECT_EQ(ran.exit_code, 0) << ran.err;
      const std::string text = without_prototype_warning(ran.err);
      EXPECT_EQ(text.find_first_of("\b\r\t"), std::string::npos) << text;
      for (size_t at = 0; at < text.size();)
      {
        const size_t next = text.find("layers of '", at + 1);
        blocks[k].push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? text.size() : next;
      }
      std::sort(blocks[k].begin(), blocks[k].end());
    }
    ASSERT_EQ(blocks[0].size(), inputs.size()) << brief;
    for (size_t i = 0; i < inputs.size(); i++)
    {
      const std::string stem = inputs[i].substr(0, 2);
      EXPECT_EQ(blocks[0][i].rfind("layers of '" + stem + ".las' in '" + stem + ".stx'\n", 0), 0u) << blocks[0][i];
      EXPECT_NE(blocks[0][i].find("-set_user_data 3"), std::string::npos) << blocks[0][i];
    }
    EXPECT_EQ(blocks[0], blocks[1]) << brief;
  }
}
