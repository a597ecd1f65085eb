// Inputs that a program or a reader must read twice: strata -diff reads both its inputs again to
// record and check the layers, and the raster readers count their values before they deliver them.
// A named pipe gives its bytes once, so such an input is refused before anything is read or written,
// instead of a run that waits for ever when it opens the pipe the second time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/command_line.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_trap.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/strata/strata_run.hpp"

using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// whether the process has ended (and waits to be collected)
bool has_ended(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  in >> id >> name >> state;
  return state == "Z";
}

// Writes the bytes into the named pipe once, as "cat file > pipe" does, as soon as a reader opens it;
// gives up when told to stop.
class PipeFeeder
{
public:
  PipeFeeder(const std::string& pipe, const std::vector<U8>& bytes)
      : feeder([this, pipe, bytes] {
          while (!stop)
          {
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
            {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              continue;
            }
            fcntl(fd, F_SETFL, 0);
            for (size_t at = 0; at < bytes.size();)
            {
              const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
              if (n <= 0) break;
              at += static_cast<size_t>(n);
            }
            close(fd);
            return;
          }
        })
  {}
  ~PipeFeeder()
  {
    stop = true;
    feeder.join();
  }

private:
  std::atomic<bool> stop{false};
  std::thread feeder;
};

// an ESRI ASCII grid of 3 x 2 values
const std::string ASC_GRID =
    "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 1\nNODATA_value -9999\n"
    "1 2 3\n4 5 6\n";

}  // namespace

TEST(InputsReadTwice, NamedPipeIsRefusedBeforeAnythingIsWritten)
{
  ScratchDirectory folder("inputs_read_twice_");
  GeneratorOptions options;
  options.point_count = 300;
  ASSERT_TRUE(write_cloud(folder.file("base.las"), options, generate_point_cloud(options)));
  options.seed = 9;
  ASSERT_TRUE(write_cloud(folder.file("edit.las"), options, generate_point_cloud(options)));
  const std::vector<U8> edit = file_bytes(folder.file("edit.las"));
  const std::vector<U8> base = file_bytes(folder.file("base.las"));
  const std::vector<U8> grid(ASC_GRID.begin(), ASC_GRID.end());
  const std::string strata = strata_test::strata();
  const std::string echocheck = echocheck_test::echocheck();
  struct Case
  {
    std::string program;
    std::string pipe;  // the input that is a named pipe
    std::vector<U8> bytes;
    std::vector<std::string> args;
    std::string err;      // after the refusal line
    std::string written;  // a file the run would write
  };
  const std::string pipe_las = folder.file("fe.las");
  const std::string pipe_asc = folder.file("grid.asc");
  const std::string not_recorded = "         recording the differences failed. no STX file written for '";
  const Case cases[] = {
      {strata,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), "-i", pipe_las, "-diff", "-ostx"},
       not_recorded + folder.file("base.las") + "'\n",
       "base.stx"},
      {strata,
       pipe_las,
       base,
       {"-i", pipe_las, "-i", folder.file("edit.las"), "-diff", "-ostx"},
       not_recorded + pipe_las + "'\n",
       "fe.stx"},
      {echocheck,
       pipe_asc,
       grid,
       {"-i", pipe_asc, "-check_return_numbering", "-o", folder.file("out.las")},
       "",
       "out.las"},
      // the layers read the point file again: refused before it is opened
      {strata, pipe_asc, grid, {"-i", pipe_asc, "-istx", "-o", folder.file("out.las")}, "", "out.las"},
      // merged files are opened for their headers, then for their points
      {echocheck,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-merged", "-repair_number_of_returns", "-o", folder.file("out.las")},
       "",
       "out.las"},
      {strata,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-merged", "-detach", "-o", folder.file("out.las")},
       "",
       "out.las"},
      // every file read buffered is tried before it is read and read as a neighbour of every other input,
      // also on several cores, where the run is refused before its first child starts
      {echocheck,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), "-neighbors", pipe_las, "-buffered", "10", "-repair_number_of_returns", "-o",
        folder.file("out.las")},
       "",
       "out.las"},
      {echocheck,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-buffered", "10", "-repair_number_of_returns", "-odir",
        folder.file("outd"), "-cores", "1"},
       "",
       "outd/base.las"},
      {echocheck,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-buffered", "10", "-repair_number_of_returns", "-odir",
        folder.file("outd"), "-cores", "3"},
       "",
       "outd/base.las"},
      {specktrim_test::specktrim(),
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-buffered", "10", "-odir", folder.file("outd"), "-cores", "2"},
       "",
       "outd/base.las"},
      {strata,
       pipe_las,
       edit,
       {"-i", folder.file("base.las"), pipe_las, "-buffered", "10", "-detach", "-odir", folder.file("outd")},
       "",
       "outd/base.las"},
  };
  ASSERT_EQ(0, mkdir(folder.file("outd").c_str(), 0700));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    ASSERT_EQ(0, mkfifo(c.pipe.c_str(), 0600));
    ToolRun result;
    {
      const PipeFeeder feeder(c.pipe, c.bytes);
      ToolProcess process(c.program, c.args, folder.file("stderr.txt"));
      ASSERT_GT(process.process_id(), 0);
      // a run that waits for a second writer is ended, so that it fails here instead of hanging
      if (!wait_until([&] { return has_ended(process.process_id()); })) process.kill();
      result = process.wait();
    }
    EXPECT_EQ(1, result.exit_code);
    const std::string warning = c.program == strata ? tool_test::LAYER_PROTOTYPE_WARNING : "";
    EXPECT_EQ(warning + "ERROR: input '" + c.pipe + "' is not a regular file and cannot be read twice\n" + c.err,
              result.err);
    EXPECT_FALSE(file_exists(folder.file(c.written)));
    ASSERT_EQ(0, unlink(c.pipe.c_str()));
  }
}

// A header written to the standard output must count the points a filter keeps, so a pass counts them
// before the pass that writes: every program that makes that pass refuses a named pipe, or a name
// linked to /dev/stdin while that is a pipe, before a point is read, instead of waiting for a second
// writer; the same run on a regular file counts, writes and ends well.
TEST(InputsReadTwice, AnInputCountedBeforeTheHeaderOfStdoutMustBeARegularFile)
{
  ScratchDirectory folder("inputs_read_twice_");
  GeneratorOptions options;
  options.point_count = 300;
  const std::string regular = folder.file("a.las");
  ASSERT_TRUE(write_cloud(regular, options, generate_point_cloud(options)));
  const std::vector<U8> bytes = file_bytes(regular);
  const std::string pipe = folder.file("ff.las");
  const std::string linked = folder.file("in.las");
  ASSERT_EQ(0, symlink("/dev/stdin", linked.c_str()));
  const std::vector<std::string> filtered = {"-keep_class", "2", "-stdout", "-olas"};
  const std::string echocheck = echocheck_test::echocheck();
  const std::string specktrim = specktrim_test::specktrim();
  struct Case
  {
    std::string program;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {echocheck, {"-repair_number_of_returns"}},
      {specktrim, {"-quiet"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), filtered.begin(), filtered.end());
    const auto with_input = [&](const std::string& input) {
      std::vector<std::string> words = {"-i", input};
      words.insert(words.end(), args.begin(), args.end());
      return words;
    };
    // a regular file is read twice
    const ToolRun plain = tool_test::run_tool(c.program, with_input(regular), folder);
    EXPECT_EQ(0, plain.exit_code) << plain.err;
    EXPECT_EQ("", plain.err);
    // a named pipe is not
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    ToolRun piped;
    {
      const PipeFeeder feeder(pipe, bytes);
      ToolProcess process(c.program, with_input(pipe), folder.file("stderr.txt"));
      ASSERT_GT(process.process_id(), 0);
      // a run that waits for a second writer is ended, so that it fails here instead of hanging
      if (!wait_until([&] { return has_ended(process.process_id()); })) process.kill();
      piped = process.wait();
    }
    EXPECT_EQ(1, piped.exit_code);
    EXPECT_EQ("ERROR: input '" + pipe + "' is not a regular file and cannot be read twice\n", piped.err);
    ASSERT_EQ(0, unlink(pipe.c_str()));
    // nor is a name that leads to the standard input, a pipe here
    const ToolRun linked_run = tool_test::run_tool_piped(c.program, with_input(linked), folder, bytes);
    EXPECT_EQ(1, linked_run.exit_code);
    EXPECT_EQ("ERROR: input '" + linked + "' is not a regular file and cannot be read twice\n", linked_run.err);
  }
}

// A named pipe under a text name gives its bytes once, to the text reader: it is not read ahead for the
// signature of a LAS file under another name, which would take its first bytes and leave the reader
// waiting for a second writer.
TEST(InputsReadTwice, NamedPipeUnderATextNameIsNotReadAhead)
{
  ScratchDirectory folder("inputs_read_twice_");
  const std::string pipe = folder.file("p.txt");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const std::string text = "1 2 3 0.5\n4 5 6 0.7\n";
  ToolRun run;
  {
    const PipeFeeder feeder(pipe, std::vector<U8>(text.begin(), text.end()));
    ToolProcess process(echocheck_test::echocheck(), {"-i", pipe, "-iparse", "xyzt", "-check_return_numbering"},
                        folder.file("stderr.txt"));
    ASSERT_GT(process.process_id(), 0);
    // a run that waits for a second writer is ended, so that it fails here instead of hanging
    if (!wait_until([&] { return has_ended(process.process_id()); })) process.kill();
    run = process.wait();
  }
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(echocheck_test::without_seconds(run.err),
            "checked returns of 0 multi and 2 single return pulses. took T secs\n"
            "missing: 0 duplicate: 0 too large: 0 zero: 0\n");
}

// Reading or writing the layers of an input reads its point file again by name, to tell whether the
// layers belong to it (the fingerprint of its records): a named pipe with an STX file beside it would
// wait for a second writer, or share its bytes between two readers. Every program that reads or writes
// layers refuses it at once, before anything is read or written.
TEST(InputsReadTwice, ANamedPipeIsRefusedWhereItsLayersAreReadOrWritten)
{
  ScratchDirectory folder("inputs_read_twice_");
  GeneratorOptions options;
  options.point_count = 500;
  const std::string pipe = folder.file("ff.las");
  const std::string stx = folder.file("ff.stx");
  ASSERT_TRUE(write_cloud(pipe, options, generate_point_cloud(options)));
  const std::vector<U8> bytes = file_bytes(pipe);
  const std::string strata = strata_test::strata();
  ASSERT_EQ(0, tool_test::run_tool(strata, {"-i", pipe, "-add", "-translate_x", "1"}, folder).exit_code);
  const std::vector<U8> layers = file_bytes(stx);
  ASSERT_FALSE(layers.empty());
  ASSERT_EQ(0, unlink(pipe.c_str()));
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const std::string output = folder.file("o.las");
  const std::string echocheck = echocheck_test::echocheck();
  const std::string specktrim = specktrim_test::specktrim();
  const std::vector<std::vector<std::string>> runs = {
      {echocheck, "-i", pipe, "-istx", "-repair_number_of_returns", "-o", output},
      {echocheck, "-i", pipe, "-repair_number_of_returns", "-ostx"},
      {specktrim, "-i", pipe, "-istx", "-o", output},
      {strata, "-i", pipe, "-istx", "-o", output},
      {strata, "-i", pipe},
      {strata, "-i", pipe, "-istx", "-add", "-translate_x", "1"},
      {strata, "-i", pipe, "-add", "-set_classification", "2"},
  };
  for (const std::vector<std::string>& run : runs)
  {
    const std::vector<std::string> args(run.begin() + 1, run.end());
    SCOPED_TRACE(run[0] + " " + args.back());
    ToolRun result;
    {
      const PipeFeeder feeder(pipe, bytes);
      ToolProcess process(run[0], args, folder.file("stderr.txt"));
      ASSERT_GT(process.process_id(), 0);
      // a run that waits for a second writer is ended, so that it fails here instead of hanging
      if (!wait_until([&] { return has_ended(process.process_id()); })) process.kill();
      result = process.wait();
    }
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: input '" + pipe +
                  "' is not a regular file and cannot be read twice\n",
              result.err);
    EXPECT_FALSE(file_exists(output));
    EXPECT_EQ(layers, file_bytes(stx));
  }
}

// The layered reader reads its STX file at several places at once: an STX file that is a named pipe is
// refused by every program that reads layers, before anything is opened, as an input read twice is,
// instead of a run that waits for a writer of the pipe.
TEST(InputsReadTwice, AnStxFileThatIsANamedPipeIsRefusedWhereLayersAreRead)
{
  ScratchDirectory folder("inputs_read_twice_");
  const std::string input = folder.file("g.las");
  const std::string stx = folder.file("g.stx");
  ASSERT_TRUE(make_point_file(input, 1, 300));
  ASSERT_EQ(0, mkfifo(stx.c_str(), 0600));
  const std::string output = folder.file("o.las");
  const std::string strata = strata_test::strata();
  const std::vector<std::vector<std::string>> runs = {
      {strata, "-i", input, "-istx", "-o", output},
      {strata, "-i", input},
      {strata, "-i", input, "-del_last", "1"},
      {strata, "-i", input, "-istx", "-add", "-drop_class", "2"},
      {echocheck_test::echocheck(), "-i", input, "-istx", "-repair_number_of_returns", "-o", output},
      {specktrim_test::specktrim(), "-i", input, "-istx", "-o", output},
  };
  for (const std::vector<std::string>& run : runs)
  {
    const std::vector<std::string> args(run.begin() + 1, run.end());
    SCOPED_TRACE(run[0] + " " + args.back());
    ToolProcess process(run[0], args, folder.file("stderr.txt"));
    ASSERT_GT(process.process_id(), 0);
    // a run that waits for a writer of the pipe is ended, so that it fails here instead of hanging
    if (!wait_until([&] { return has_ended(process.process_id()); })) process.kill();
    const ToolRun result = process.wait();
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: input '" + stx +
                  "' is not a regular file and cannot be read twice\n",
              result.err);
    EXPECT_FALSE(file_exists(output));
    EXPECT_EQ((std::vector<std::string>{"g.las", "g.stx"}), folder.entries());
  }
}

namespace {

// the modified input of a difference as its first open found it
char modified_input[4096];

// Once the original ("a.las") is opened again after the modified input ("b.las") was opened, that is when
// the second pass of strata -diff begins, a byte is appended to the modified input, once.
void change_modified_between_the_passes(const syscall_trap::Call& call)
{
  if (syscall_trap::ends_with(call.path, "/b.las") && modified_input[0] == 0)
  {
    std::strncpy(modified_input, call.path, sizeof(modified_input) - 1);
    return;
  }
  static bool changed = false;
  if (changed || modified_input[0] == 0 || !syscall_trap::ends_with(call.path, "/a.las")) return;
  changed = true;
  const int fd = open(modified_input, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const char byte = 0;
  (void)write(fd, &byte, 1);
  close(fd);
}

}  // namespace

// strata -diff reads both its inputs again to record and check the layers, as every program reads an
// input again: an input that changed between the passes fails the run, and no STX file is written.
TEST(InputsReadTwice, AnInputOfADifferenceChangedBetweenThePassesFailsIt)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  ScratchDirectory folder("inputs_read_twice_");
  const std::string original = folder.file("a.las");
  const std::string modified = folder.file("b.las");
  ASSERT_TRUE(make_point_file(original, 1, 300));
  ASSERT_TRUE(make_point_file(modified, 1, 300, 9));
  const forked_child::Ending difference = forked_child::run([&] {
    Arguments arguments({"-i", original, "-i", modified, "-diff", "-ostx"});
    if (!syscall_trap::install(syscall_trap::READ_OPENS, change_modified_between_the_passes, nullptr)) return;
    _exit(run_strata(arguments.argc(), arguments.argv()));
  });
  if (difference.exit_code == FILTER_REFUSED) GTEST_SKIP() << difference.err;

  EXPECT_EQ(1, difference.exit_code) << difference.err;
  const std::string end = "ERROR: input '" + modified + "' changed between the passes. no output written\n" +
                          "         recording the differences failed. no STX file written for '" + original + "'\n";
  ASSERT_GE(difference.err.size(), end.size()) << difference.err;
  EXPECT_EQ(end, difference.err.substr(difference.err.size() - end.size()));
  EXPECT_FALSE(file_exists(folder.file("a.stx")));
}

namespace {

// the STX file a layered reader opened, and the file of another version that a writer commits under its
// name once the reader opens the point file again after it (the fingerprint of the point records, the
// count before the header of the standard output)
char stx_opened[4096];
char stx_committed[4096];

void commit_another_version_when_the_point_file_is_read_again(const syscall_trap::Call& call)
{
  static bool stx_seen = false;
  static bool committed = false;
  if (syscall_trap::ends_with(call.path, "/g.stx"))
  {
    stx_seen = true;
    return;
  }
  if (committed || !stx_seen || !syscall_trap::ends_with(call.path, "/g.las")) return;
  committed = true;
  (void)rename(stx_committed, stx_opened);
}

}  // namespace

// A run that reads the layers of an input reads every one of them from the version of the STX file it
// opened, in every pass: another run that adds or deletes a layer and commits a new STX file meanwhile
// changes nothing this run reads, and is no input changed between the passes. Only the point file is
// read again by its name.
TEST(InputsReadTwice, AnStxFileCommittedAnewMeanwhileIsNoChangedInput)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  ScratchDirectory folder("inputs_read_twice_");
  const std::string input = folder.file("g.las");
  const std::string stx = folder.file("g.stx");
  ASSERT_TRUE(make_point_file(input, 1, 300));
  const std::string strata = strata_test::strata();
  ASSERT_EQ(0, tool_test::run_tool(strata, {"-i", input, "-add", "-drop_class", "2"}, folder).exit_code);
  const std::vector<U8> opened = file_bytes(stx);
  ASSERT_EQ(0, tool_test::run_tool(strata, {"-i", input, "-istx", "-add", "-drop_class", "3"}, folder).exit_code);
  const std::vector<U8> committed = file_bytes(stx);
  std::strncpy(stx_opened, stx.c_str(), sizeof(stx_opened) - 1);
  std::strncpy(stx_committed, folder.file("g.stx.new").c_str(), sizeof(stx_committed) - 1);
  const std::string out = folder.file("o.las");
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    bool to_stdout;  // the output goes to the standard output, which holds `out`
  };
  const Case cases[] = {
      {"applied", {"-i", input, "-istx", "-o", out}, false},
      {"applied to the standard output after a pass that counts",
       {"-i", input, "-istx", "-keep_z_above", "0", "-stdout"},
       true},
      {"listed", {"-i", input}, false},
  };
  // what the run gives with the STX file it opened, and with the other version
  const auto run = [&](const Case& c, const std::vector<U8>& version, bool committed_meanwhile) {
    EXPECT_TRUE(write_bytes(stx, version));
    EXPECT_TRUE(write_bytes(folder.file("g.stx.new"), committed));
    std::remove(out.c_str());
    const forked_child::Ending ending = forked_child::run([&] {
      if (c.to_stdout)
      {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
      }
      Arguments arguments(c.args);
      if (committed_meanwhile &&
          !syscall_trap::install(syscall_trap::READ_OPENS, commit_another_version_when_the_point_file_is_read_again,
                                 nullptr))
        return;
      _exit(run_strata(arguments.argc(), arguments.argv()));
    });
    return std::make_pair(ending, file_bytes(out));
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto alone = run(c, opened, false);
    ASSERT_EQ(0, alone.first.exit_code) << alone.first.err;
    const auto other = run(c, committed, false);
    ASSERT_EQ(0, other.first.exit_code) << other.first.err;
    ASSERT_NE(alone.first.err + std::string(alone.second.begin(), alone.second.end()),
              other.first.err + std::string(other.second.begin(), other.second.end()));
    const auto meanwhile = run(c, opened, true);
    if (meanwhile.first.exit_code == FILTER_REFUSED) GTEST_SKIP() << meanwhile.first.err;
    EXPECT_EQ(0, meanwhile.first.exit_code) << meanwhile.first.err;
    EXPECT_EQ(alone.first.err, meanwhile.first.err);
    EXPECT_TRUE(alone.second == meanwhile.second);
    // the other version took the name
    EXPECT_EQ(committed, file_bytes(stx));
  }
}
