// The outputs of the programs end to end: no output overwrites a companion file of an input, an
// existing output the user may not write is kept, and SIGINT, SIGTERM or SIGHUP remove what the run
// made, end its children and give exit code 128 plus the signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// the user the permission cases run as when the tests run as root
const uid_t OTHER_USER = 65534;

GeneratorOptions las14_options(U32 count)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = count;
  return options;
}

// the names in the folder that contain the text
std::vector<std::string> entries_with(const ScratchDirectory& folder, const std::string& text)
{
  std::vector<std::string> found;
  for (const std::string& entry : folder.entries())
    if (entry.find(text) != std::string::npos) found.push_back(entry);
  return found;
}

// the process ids of the children of a process
std::vector<pid_t> children_of(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  pid_t child = 0;
  while (in >> child) children.push_back(child);
  return children;
}

// the exit code of a started program; -1 when a signal ended it without its own exit
int end_of(ToolProcess& process)
{
  int status = 0;
  if (waitpid(process.process_id(), &status, 0) != process.process_id()) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Every program refuses, with one message, an output that is a companion file of an input, whether
// that companion exists or not: a point file there would be what the next read of the input takes
// for its layers, its index or its side files.
TEST(OutputSafety, CompanionFilesOfInputsAreNotOutputs)
{
  const struct Case
  {
    std::string program;
    std::string input;      // in the folder, a LAS file unless its extension says otherwise
    std::string companion;  // in the folder, the output that is refused
    std::vector<std::string> options;
    bool exists;  // the companion is there before the run
  } cases[] = {
      {specktrim(), "base.las", "base.stx", {"-istx"}, true},
      {echocheck(), "base.las", "base.stx", {"-repair_number_of_returns", "-olas"}, true},
      {strata(), "base.las", "base.stx", {"-istx"}, true},
      {specktrim(), "base.las", "base.lax", {"-olas"}, true},
      {echocheck(), "base.las", "base.lax", {"-repair_number_of_returns", "-olas"}, true},
      {strata(), "base.las", "base.lax", {"-istx"}, true},
      {strata(), "base.las", "base.lax", {"-detach"}, true},
      {specktrim(), "grid.bil", "grid.hdr", {"-olas"}, true},
      {specktrim(), "grid.bil", "grid.blw", {"-olas"}, true},
      {specktrim(), "shape.shp", "shape.dbf", {"-olas"}, true},
      {specktrim(), "shape.shp", "shape.shx", {"-olas"}, true},
      // where the next read of the input looks for its companion
      {specktrim(), "g1.las", "g1.lax", {"-olas"}, false},
      {echocheck(), "g1.las", "g1.lax", {"-repair_number_of_returns", "-olas"}, false},
      {strata(), "g1.las", "g1.lax", {"-istx"}, false},
      {specktrim(), "g1.las", "g1.stx", {"-olas"}, false},
      {strata(), "g1.pcz", "g1.stx", {"-istx"}, false},
      {specktrim(), "grid.bil", "grid.hdr", {"-olas"}, false},
      {specktrim(), "shape.shp", "shape.dbf", {"-olas"}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.input + " " + c.companion + (c.exists ? "" : " (not there)"));
    ScratchDirectory folder("output_safety_");
    const std::string input = folder.file(c.input);
    const std::string companion = folder.file(c.companion);
    if (c.input.find(".las") != std::string::npos)
    {
      tool_test::one_point_file(folder, c.input);
    }
    else
    {
      write_bytes(input, std::vector<U8>(64, 1));
    }
    const std::vector<U8> companion_bytes(40, 7);
    if (c.exists) write_bytes(companion, companion_bytes);
    const std::vector<std::string> before = folder.entries();
    std::vector<std::string> args{"-i", input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", companion});
    const ToolRun result = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_NE(std::string::npos, result.err.find("ERROR: output file '" + companion + "' is '" + companion +
                                                 "' of the input file '" + input + "'. no output written\n"))
        << result.err;
    if (c.exists)
    {
      EXPECT_TRUE(file_bytes(companion) == companion_bytes);
    }
    EXPECT_EQ(before, folder.entries());
  }
}

// strata -detach writes an STX file beside its output: it may not be the STX file of an input,
// whether that exists or not. The run is refused before anything is written.
TEST(OutputSafety, DetachedLayersDoNotReplaceTheLayersOfAnInput)
{
  const struct Case
  {
    std::string stx_option;  // "-istxdir" or "-ostxdir" with the folder "stx", or none
    std::string input_stx;   // the layers of e6.las there before the run; empty: none
    std::string refused;     // the STX file the run would have written; empty: the run is done
  } cases[] = {
      {"", "e6.stx", "e6.stx"},
      {"", "", "e6.stx"},
      {"-istxdir", "stx/e6.stx", "stx/e6.stx"},
      {"-istxdir", "", "stx/e6.stx"},
      // a folder of their own keeps the detached layers apart
      {"-ostxdir", "e6.stx", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stx_option + " " + c.input_stx);
    ScratchDirectory folder("output_safety_");
    ASSERT_EQ(0, mkdir(folder.file("stx").c_str(), 0755));
    const std::string e6 = folder.file("e6.las");
    const GeneratorOptions options = las14_options(40);
    ASSERT_TRUE(write_cloud(e6, options, generate_point_cloud(options)));
    const std::vector<U8> layers(60, 9);
    if (!c.input_stx.empty()) write_bytes(folder.file(c.input_stx), layers);
    std::vector<std::string> args{"-i", e6, "-detach", "-o", folder.file("e6.pcz")};
    if (!c.stx_option.empty()) args.insert(args.end(), {c.stx_option, folder.file("stx")});
    const std::vector<std::string> before = folder.entries();
    const ToolRun result = tool_test::run_tool(strata(), args, folder);
    if (!c.input_stx.empty())
    {
      EXPECT_TRUE(file_bytes(folder.file(c.input_stx)) == layers);
    }
    if (c.refused.empty())
    {
      EXPECT_EQ(0, result.exit_code) << result.err;
      EXPECT_TRUE(file_exists(folder.file("e6.pcz")));
      EXPECT_TRUE(file_exists(folder.file("stx/e6.stx")));
      continue;
    }
    EXPECT_EQ(1, result.exit_code);
    const std::string refused = folder.file(c.refused);
    EXPECT_NE(std::string::npos, result.err.find("ERROR: output file '" + refused + "' is '" + refused +
                                                 "' of the input file '" + e6 + "'. no output written\n"))
        << result.err;
    EXPECT_EQ(before, folder.entries());
    EXPECT_EQ(!c.input_stx.empty(), file_exists(refused));
  }
}

// Every output name the file system takes (up to 255 bytes) is written: the temporary file beside a
// long one gets a shorter name in the same folder, and nothing of it is left afterwards.
TEST(OutputSafety, OutputsOfTheLongestNamesAreWritten)
{
  // a name of `bytes` bytes ending in `extension`, made of the character `fill` and 'x' to fill up
  auto long_name = [](size_t bytes, const std::string& fill, const std::string& extension) {
    std::string name;
    while (name.size() + fill.size() + extension.size() <= bytes) name += fill;
    name.append(bytes - name.size() - extension.size(), 'x');
    return name + extension;
  };
  enum Output
  {
    LAS,
    PCZ,
    STX_ADDED,    // strata -add writes the layers beside the input
    STX_DELETED,  // strata -del_last rewrites them
  };
  const struct Case
  {
    size_t bytes;
    std::string fill;
    Output output;
  } cases[] = {
      {244, "n", LAS},         {255, "n", LAS},         {255, "\xc3\xa9", LAS}, {244, "n", PCZ},
      {255, "n", PCZ},         {244, "n", STX_ADDED},   {255, "n", STX_ADDED},  {255, "\xc3\xa9", STX_ADDED},
      {244, "n", STX_DELETED}, {255, "n", STX_DELETED},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes of '" + c.fill + "', output " + std::to_string(c.output));
    ScratchDirectory folder("output_safety_");
    const GeneratorOptions options = las14_options(300);
    const std::string in = folder.file("in.las");
    ASSERT_TRUE(write_cloud(in, options, generate_point_cloud(options)));
    ToolRun result;
    std::string written;
    if (c.output == LAS || c.output == PCZ)
    {
      written = folder.file(long_name(c.bytes, c.fill, c.output == LAS ? ".las" : ".pcz"));
      result = tool_test::run_tool(specktrim(), {"-i", in, "-o", written, "-quiet"}, folder);
    }
    else
    {
      const std::string input = folder.file(long_name(c.bytes, c.fill, ".las"));
      ASSERT_EQ(0, rename(in.c_str(), input.c_str()));
      written = folder.file(long_name(c.bytes, c.fill, ".stx"));
      result = tool_test::run_tool(strata(), {"-i", input, "-add", "-set_user_data", "7"}, folder);
      if (c.output == STX_DELETED)
      {
        ASSERT_EQ(0, result.exit_code) << result.err;
        result = tool_test::run_tool(strata(), {"-i", input, "-add", "-set_user_data", "9"}, folder);
        ASSERT_EQ(0, result.exit_code) << result.err;
        const std::vector<U8> two_layers = file_bytes(written);
        result = tool_test::run_tool(strata(), {"-i", input, "-del_last", "1"}, folder);
        EXPECT_LT(file_bytes(written).size(), two_layers.size());
      }
    }
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_TRUE(file_exists(written));
    // the input and the output: no temporary file is left
    EXPECT_EQ(2u, folder.entries().size());
  }
}

TEST(OutputSafety, ExistingOutputsTheUserMayNotWriteAreKept)
{
  const bool as_root = geteuid() == 0;
  const uid_t runner = as_root ? OTHER_USER : geteuid();
  const struct Case
  {
    std::string program;
    std::string output;  // in the folder
    mode_t mode;
    bool owned_by_runner;
    std::vector<std::string> options;  // after the input
  } cases[] = {
      {specktrim(), "kept.las", 0444, true, {"-o"}},
      {specktrim(), "kept.las", 0644, false, {"-o"}},
      {specktrim(), "kept.las", 0644, true, {"-o"}},
      {strata(), "in.stx", 0444, true, {"-add", "-epsg", "32633"}},
  };
  for (const Case& c : cases)
  {
    // another user's file needs root to be made
    if (!c.owned_by_runner && !as_root) continue;
    SCOPED_TRACE(c.output + " " + std::to_string(c.mode) + " " + std::to_string(c.owned_by_runner));
    ScratchDirectory folder("output_safety_");
    ASSERT_EQ(0, chmod(folder.name().c_str(), 0777));
    const std::string input = tool_test::one_point_file(folder, "in.las");
    const std::string output = folder.file(c.output);
    const std::vector<U8> old_bytes(100, 9);
    write_bytes(output, old_bytes);
    ASSERT_EQ(0, chmod(output.c_str(), c.mode));
    if (as_root && c.owned_by_runner)
    {
      ASSERT_EQ(0, chown(output.c_str(), runner, runner));
    }

    std::string program = c.program;
    std::vector<std::string> args{"-i", input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.options.front() == "-o") args.push_back(output);
    if (as_root)
    {
      args.insert(args.begin(), {"--reuid=" + std::to_string(runner), "--regid=" + std::to_string(runner),
                                 "--clear-groups", program});
      program = "/usr/bin/setpriv";
    }
    const ToolRun result = tool_test::run_tool(program, args, folder);
    const bool writable = c.owned_by_runner && (c.mode & 0200);
    if (writable)
    {
      EXPECT_EQ(0, result.exit_code) << result.err;
      EXPECT_FALSE(file_bytes(output) == old_bytes);
    }
    else
    {
      EXPECT_EQ(1, result.exit_code);
      EXPECT_NE(std::string::npos, result.err.find("ERROR: output file '" + output +
                                                   "' cannot be written: Permission denied. no output written\n"))
          << result.err;
      EXPECT_TRUE(file_bytes(output) == old_bytes);
    }
    EXPECT_TRUE(entries_with(folder, ".temp_").empty());
    EXPECT_TRUE(entries_with(folder, ".tmp").empty());
  }
}

TEST(OutputSafety, SignalsRemoveWhatTheRunMadeAndEndItsChildren)
{
  const struct Case
  {
    int signal_number;
    bool cores;  // several inputs run in children by -cores
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.signal_number) + (c.cores ? " cores" : ""));
    ScratchDirectory folder("output_safety_");
    const std::string source = folder.file("source.las");
    const GeneratorOptions options = las14_options(2000);
    ASSERT_TRUE(write_cloud(source, options, generate_point_cloud(options)));
    const std::vector<U8> bytes = file_bytes(source);
    ASSERT_EQ(0, unlink(source.c_str()));
    const std::vector<std::string> inputs = c.cores
                                                ? std::vector<std::string>{folder.file("a.las"), folder.file("b.las")}
                                                : std::vector<std::string>{folder.file("a.las")};
    // One process reads its input from a pipe, which keeps it waiting where the test wants it. The
    // children of a run on several cores read files buffered, which are read more than once and so
    // must be regular files: each waits for the lock of the STX file it detaches to, which the test
    // holds as another run would.
    std::vector<int> locks;
    for (const std::string& input : inputs)
    {
      if (!c.cores)
      {
        ASSERT_EQ(0, mkfifo(input.c_str(), 0600));
        continue;
      }
      ASSERT_TRUE(write_bytes(input, bytes));
      const std::string lock = input.substr(0, input.size() - 4) + "_1.stx.lock";
      const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(0, flock(fd, LOCK_EX));
      locks.push_back(fd);
    }

    std::vector<std::string> args{"-detach"};
    for (const std::string& input : inputs) args.insert(args.end(), {"-i", input});
    if (c.cores)
      args.insert(args.end(), {"-cores", "2", "-buffered", "10", "-temp_files", folder.name()});
    else
      args.insert(args.end(), {"-o", folder.file("out.las")});
    ToolProcess process(strata(), args, folder.file("stderr.txt"));
    ASSERT_GT(process.process_id(), 0);

    int feed = -1;
    std::vector<pid_t> children;
    if (c.cores)
    {
      // both children wait for their locks; the list file of the inputs exists
      ASSERT_TRUE(wait_until([&] { return children_of(process.process_id()).size() == 2; }));
      children = children_of(process.process_id());
      EXPECT_EQ(1u, entries_with(folder, "file_list_buffered.").size());
    }
    else
    {
      // half of the file: the outputs are made and the program waits for the rest
      feed = open(inputs[0].c_str(), O_WRONLY);
      ASSERT_GE(feed, 0);
      ASSERT_EQ(static_cast<ssize_t>(bytes.size() / 2), write(feed, bytes.data(), bytes.size() / 2));
      ASSERT_TRUE(wait_until([&] {
        return entries_with(folder, "out.las.temp_").size() == 1 && entries_with(folder, "out.stx.temp_").size() == 1;
      }));
    }
    process.send(c.signal_number);
    EXPECT_EQ(128 + c.signal_number, end_of(process));
    if (feed >= 0) close(feed);
    for (const pid_t child : children)
    {
      EXPECT_EQ(-1, kill(child, 0));
      EXPECT_EQ(ESRCH, errno);
    }
    // nothing but the inputs, the locks the test holds and the captured error stream is left
    std::vector<std::string> left = folder.entries();
    EXPECT_EQ(inputs.size() + locks.size() + 1, left.size());
    EXPECT_TRUE(entries_with(folder, "out.").empty());
    EXPECT_TRUE(entries_with(folder, "_1.").size() == locks.size());
    EXPECT_TRUE(entries_with(folder, "file_list_buffered.").empty());
    for (const int fd : locks) close(fd);
    unlink(folder.file("stderr.txt").c_str());
  }
}

// An output written to the standard output goes out as it is written and cannot be taken back: the
// last ERROR line of an input that fails then says that what went out is incomplete; one written to a
// file is removed, and the line says that no output was written.
TEST(OutputSafety, TheLastLineOfAFailedInputSaysWhatWentOut)
{
  ScratchDirectory folder("output_safety_");
  const std::string whole = folder.file("whole.las"), cut = folder.file("cut.las");
  std::vector<echocheck_test::Return> returns;
  for (int i = 0; i < 2000; i++) returns.push_back({static_cast<F64>(i), 1, 1});
  ASSERT_TRUE(echocheck_test::write_returns(whole, returns));
  const std::vector<U8> las = file_bytes(whole);
  const size_t record = 28;
  write_bytes(cut, std::vector<U8>(las.begin(), las.end() - record * 500 - 5));
  const struct Case
  {
    std::string output;  // -stdout, or -o with the name
    std::string last;
  } cases[] = {
      {"-stdout", "ERROR: reading '" + cut + "' failed. what was written to stdout is incomplete\n"},
      {folder.file("out.las"), "ERROR: reading '" + cut + "' failed. no output written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"-i", cut, "-check_return_numbering"};
    if (c.output == "-stdout")
      args.push_back(c.output);
    else
      args.insert(args.end(), {"-o", c.output});
    const ToolRun result = echocheck_test::run(args, folder);
    EXPECT_EQ(1, result.exit_code);
    // the report of the points read follows; the last ERROR line is what the input ends with
    const size_t last = result.err.rfind("ERROR: ");
    ASSERT_NE(std::string::npos, last) << result.err;
    EXPECT_EQ(c.last, result.err.substr(last, result.err.find('\n', last) + 1 - last));
    EXPECT_EQ(std::vector<std::string>({"cut.las", "whole.las"}), folder.entries());
  }
}
