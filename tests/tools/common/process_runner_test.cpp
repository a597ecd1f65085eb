// The multi-process runner: every child gets its arguments unchanged and is waited for, exit codes
// and signals of children make the run fail, a failed start stops the starting, and the runs that
// children cannot take stay in the program with a warning.

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/coder_threads.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tools/common/process_runner.hpp"

namespace {

// The child program lives below the directory named by POINTSUITE_BIN. When the variable is unset,
// getenv returns null and the path starts at the current directory, so the tests then depend on
// where they are run.
std::string helper()
{
  const char* bin = getenv("POINTSUITE_BIN");
  return std::string(bin ? bin : ".") + "/tests/support/child_helper";
}

// With WNOHANG, waitpid returns 0 while a child still runs and a process id when an ended child
// had not been waited for, so both count as a child left. Only -1 with ECHILD means that the pool
// collected everything it started. The call itself collects such an ended child, so a second call
// may give a different answer.
bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// The children's records in a folder of their own: the arguments of every child that ran, by the
// input its command named (its second argument, after "-input").
class ChildRecords
{
public:
  // Children inherit the environment, so this object has to exist before the pool starts them. The
  // folder member is built before this body runs. The variable is global to the process, so two of
  // these objects must not overlap: the later one would take over the records, and the first one
  // destroyed would unset the variable for both.
  ChildRecords() { setenv("CHILD_HELPER_RECORD", folder.name().c_str(), 1); }
  ~ChildRecords() { unsetenv("CHILD_HELPER_RECORD"); }

  // Reads one file per child, with one argument per line, so an argument holding a line break
  // would come back as two. Directory order does not matter because the result is keyed by input
  // name.
  std::map<std::string, std::vector<std::string>> by_input() const
  {
    std::map<std::string, std::vector<std::string>> records;
    for (const auto& entry : std::filesystem::directory_iterator(folder.name()))
    {
      std::ifstream in(entry.path());
      std::vector<std::string> arguments;
      std::string line;
      while (std::getline(in, line)) arguments.push_back(line);
      // A file with fewer than two lines names no input and is skipped. Two children with the same
      // input would leave one entry, so tests that compare the number of records with the number
      // of commands need distinct inputs.
      if (arguments.size() >= 2) records[arguments[1]] = arguments;
    }
    return records;
  }

private:
  ScratchDirectory folder{"runner-records-"};
};

// The input goes in twice: as the name the runner puts in its messages, and as the second
// argument, by which ChildRecords finds the child again. Extra words follow these two.
ChildCommand command(const std::string& input, std::vector<std::string> words = {})
{
  ChildCommand c;
  c.input = input;
  c.arguments = {"-input", input};
  c.arguments.insert(c.arguments.end(), words.begin(), words.end());
  return c;
}

// Children running at once finish in no fixed order, so their output is compared sorted.
std::vector<std::string> sorted_lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST(ProcessPool, EveryChildGetsItsArgumentsUnchangedAndIsWaitedFor)
{
  ChildRecords records;
  ScratchDirectory folder("runner-names-");
  // names a shell would split, unquote or run, and one longer than any command text: they must
  // arrive as they are
  const std::vector<std::string> odd = {"name with blanks.las",
                                        "it's \"quoted\".las",
                                        "$(touch " + folder.file("ran") + ").las",
                                        "*.las",
                                        "`id`;|&>x",
                                        "",
                                        std::string(5000, 'n') + ".las"};
  // There are more commands than the 8 that may run at once, so children must be collected and
  // replaced while the run goes on. The inputs are numbered to stay distinct, while the odd names
  // repeat every seven commands: inputs 0, 7 and 14 all get the name with blanks.
  std::vector<ChildCommand> commands;
  for (int i = 0; i < 100; i++)
  {
    commands.push_back(command("input " + std::to_string(i), {odd[i % odd.size()], "-step", "2"}));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_process_pool(helper(), commands, 8), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(no_child_left());

  const auto recorded = records.by_input();
  // Checked first so that a lost child shows up as a count, and a child that ran without a command
  // is noticed too.
  ASSERT_EQ(recorded.size(), commands.size());
  for (const ChildCommand& c : commands)
  {
    const auto found = recorded.find(c.input);
    ASSERT_NE(found, recorded.end()) << c.input;
    EXPECT_EQ(found->second, c.arguments);
  }
  // The third odd name holds a touch command for this path. The file would exist if a shell had
  // expanded the argument.
  struct stat info;
  EXPECT_NE(stat(folder.file("ran").c_str(), &info), 0);
}

// Five commands run two at a time, and those after the failing ones must still start. A child
// ended by signal 9 is reported as 128 + 9 = 137, the way a shell reports it.
TEST(ProcessPool, FailingChildrenFailTheRunWhileTheOthersStillRun)
{
  ChildRecords records;
  const std::vector<ChildCommand> commands = {
      command("a.las"), command("b.las", {"-exit", "3"}), command("c.las", {"-signal", "9"}),
      command("d.las"), command("e.las", {"-exit", "1"}),
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_process_pool(helper(), commands, 2), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // exit code 1 is the programs' own, after the ERROR line of its cause: the line continues that one
  const std::vector<std::string> expected = {
      "         process for 'e.las' ended with exit code 1",
      "ERROR: process for 'b.las' ended with exit code 3",
      "ERROR: process for 'c.las' ended with exit code 137",
  };
  EXPECT_EQ(sorted_lines(err), expected);
  // The failing children are counted too, as the helper leaves its record even when told to exit
  // with a code or end by a signal.
  EXPECT_EQ(records.by_input().size(), commands.size());
  EXPECT_TRUE(no_child_left());
}

TEST(ProcessPool, CoresOutsideTheRangeStartNothing)
{
  ChildRecords records;
  // The values lie on both sides of the accepted range 1 to 64, with 0 and 65 directly next to its
  // ends.
  for (int cores : {0, -1, 65, 1000})
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_process_pool(helper(), {command("a.las"), command("b.las")}, cores), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: cannot run " + std::to_string(cores) + " processes at once. at most 64 are possible\n");
  }
  EXPECT_TRUE(records.by_input().empty());
  // as many commands as cores: all start at once and are waited for
  EXPECT_EQ(run_process_pool(helper(), {command("a.las"), command("b.las")}, 2), 0);
  EXPECT_EQ(records.by_input().size(), 2u);
  EXPECT_TRUE(no_child_left());
}

TEST(ProcessPool, ChildrenRunningAtOnceShareTheProcessors)
{
  // the variable in the parent's own environment lowers what it shares out, and each child gets its
  // share in place of the parent's value
  struct Case
  {
    const char* parent;
    int cores;
    size_t commands;
  };
  // The number running at once is the smaller of commands and cores: 4 commands with -cores 64
  // share among 4, not 64, and with -cores 1 a single child gets the whole. The last case has more
  // children at once than the parent has processors.
  const Case cases[] = {{"1000", 1, 4}, {"1000", 2, 4}, {"1000", 4, 4}, {"1000", 64, 4}, {"2", 1, 3}, {"1", 3, 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.parent << ", -cores " << c.cores << ", " << c.commands << " commands");
    // Set before processors_of_process is called, so that the expected share starts from the same
    // limit the pool sees.
    setenv(PROCESSORS_VARIABLE, c.parent, 1);
    const unsigned own = processors_of_process();
    const unsigned at_once = static_cast<unsigned>(std::min(c.commands, static_cast<size_t>(c.cores)));
    std::vector<ChildCommand> commands;
    for (size_t i = 0; i < c.commands; i++)
    {
      // The helper prints the named variable as NAME=value on the standard output it inherits,
      // which the capture below collects.
      commands.push_back(command("in" + std::to_string(i) + ".las", {"-variable", PROCESSORS_VARIABLE}));
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_process_pool(helper(), commands, c.cores), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Removed before the checks so that the limit does not reach the next test. The expected line
    // uses the count already held in own.
    unsetenv(PROCESSORS_VARIABLE);
    const std::string line = std::string(PROCESSORS_VARIABLE) + "=" + std::to_string(processors_share(own, at_once));
    EXPECT_EQ(sorted_lines(out), std::vector<std::string>(c.commands, line));
    EXPECT_TRUE(no_child_left());
  }
}

TEST(ProcessPool, AFailedStartStopsTheStartingAndTheRunningChildrenAreWaitedFor)
{
  ScratchDirectory folder("runner-start-");
  struct Case
  {
    int cores;
    std::vector<std::vector<std::string>> words;  // per command; "EXE" stands for the copied program
    std::vector<std::string> must_run;
    std::vector<std::string> never_run;
  };
  const Case cases[] = {
      // the first child removes the program, so that the second cannot start
      {1, {{"-unlink", "EXE"}, {}, {}}, {"0"}, {"1", "2"}},
      // the first child runs until the failed start is reported, and is waited for
      {2, {{"-wait_for_error"}, {"-unlink", "EXE"}, {}, {}}, {"0", "1"}, {"2", "3"}},
  };
  for (const Case& c : cases)
  {
    ChildRecords records;
    const std::string program = folder.file("program");
    // Copied anew for each case because a child of the previous one deleted it. A copy is used so
    // that the real helper stays in place for other tests.
    std::filesystem::copy_file(helper(), program, std::filesystem::copy_options::overwrite_existing);
    std::vector<ChildCommand> commands;
    for (size_t i = 0; i < c.words.size(); i++)
    {
      std::vector<std::string> words = c.words[i];
      // Replaces just the words equal to EXE, since the path of the copy is not known when the
      // case table is written.
      std::replace(words.begin(), words.end(), std::string("EXE"), program);
      // The input name is the index of the command, which is what must_run and never_run list. In
      // the second case commands 0 and 1 fill both places, 1 deletes the program and ends, the
      // start of 2 fails, and 3 is not tried.
      commands.push_back(command(std::to_string(i), words));
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_process_pool(program, commands, c.cores), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(no_child_left());
    // Searching backwards from position 0 matches at the very start or not at all, so this error
    // must be the first thing written.
    EXPECT_EQ(err.rfind("ERROR: cannot start process for '", 0), 0u) << err;
    EXPECT_NE(err.find("': No such file or directory\n"), std::string::npos) << err;
    const auto recorded = records.by_input();
    for (const std::string& input : c.must_run) EXPECT_EQ(recorded.count(input), 1u) << input;
    for (const std::string& input : c.never_run) EXPECT_EQ(recorded.count(input), 0u) << input;
  }
}

TEST(RunCommandLine, ChildrenGetEveryWordButTheInputNames)
{
  ScratchDirectory folder("runner-words-");
  const std::string list = folder.file("list.txt");
  // The unnamed stream is closed at the end of this statement, so the list is complete on disk
  // before the opener parses it.
  std::ofstream(list) << "c.las\nd.las\n";
  struct Case
  {
    std::vector<std::string> words;
    // Positions count the program name as 0, so in the third case 3 and 4 are -utm and 32N.
    std::vector<int> blanked_before;  // positions an earlier parser took
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"-i", "a.las", "b.las", "-iparse", "xyz", "-rescale", "0.0001234567", "0.001", "0.001"},
       {},
       {"-iparse", "xyz", "-rescale", "0.0001234567", "0.001", "0.001"}},
      {{"-buffered", "25", "-lof", list, "-unique", "-comma_not_point", "-iskip", "2"},
       {},
       {"-buffered", "25", "-comma_not_point", "-iskip", "2"}},
      // a word an earlier parser took between the names stays for the children
      {{"-i", "a.las", "-utm", "32N", "b.las", "-keep_class", "2"}, {3, 4}, {"-utm", "32N", "-keep_class", "2"}},
      {{"-stdin", "-odir", "out dir", "-opcz"}, {}, {"-odir", "out dir", "-opcz"}},
  };
  for (const Case& c : cases)
  {
    Arguments arguments(c.words);
    // Built before any word is blanked, because it has to keep the text that parsers later erase
    // from argv. Built after the blanking, it would have lost -utm and 32N.
    const RunCommandLine command_line(arguments.argc(), arguments.argv());
    for (int position : c.blanked_before) arguments.argv()[position][0] = '\0';
    LASreadOpener read_opener;
    ASSERT_TRUE(read_opener.parse(arguments.argc(), arguments.argv()));
    // The names are taken out by position rather than by text, and from a copy, so the full
    // command line stays as it was.
    RunCommandLine children = command_line;
    children.leave_out(read_opener.get_input_word_positions());
    EXPECT_EQ(children.kept_words(), c.kept) << c.words[0];
  }
}

TEST(RunCommandLine, RunsChildrenCannotTakeStayInTheProgram)
{
  ScratchDirectory folder("runner-decide-");
  const std::string out = folder.name();
  struct Case
  {
    // An -o must be the fourth word, with its name after it: the last check of the loop looks for
    // it at index 3, and only in lists of more than four words.
    std::vector<std::string> words;
    bool children;
    std::string warning;
  };
  // The two x.las inputs appear twice: without -odir their outputs do not collide and children may
  // run, while a shared -odir gives both the same path and keeps the run in the program.
  const Case cases[] = {
      {{"-i", "a.las", "b.las"}, true, ""},
      {{"-i", "d1/x.las", "d2/x.las"}, true, ""},
      {{"-i", "a.las", "b.las", "-odir", out, "-opcz"}, true, ""},
      {{"-i", "a.las"}, false, "WARNING: only 1 input files. ignoring '-cores 3' ...\n"},
      // the standard input is one input
      {{"-stdin"}, false, "WARNING: only 1 input files. ignoring '-cores 3' ...\n"},
      {{"-i", "a.las", "b.las", "-merged"}, false, "WARNING: input files merged on-the-fly. ignoring '-cores 3' ...\n"},
      {{"-i", "a.las", "b.las", "-stdout"}, false, "WARNING: output to stdout. ignoring '-cores 3' ...\n"},
      {{"-i", "a.las", "b.las", "-pipe_on"}, false, "WARNING: piping on to stdout. ignoring '-cores 3' ...\n"},
      {{"-i", "a.las", "b.las", "-faf"}, false, "WARNING: files are flightlines. ignoring '-cores 3' ...\n"},
      {{"-i", "a.las", "b.las", "-o", "c.las"},
       false,
       "WARNING: one output name for several inputs. ignoring '-cores 3' ...\n"},
      {{"-i", "d1/x.las", "d2/x.las", "-odir", out},
       false,
       "WARNING: several inputs have the output '" + out + "/x.las'. ignoring '-cores 3' ...\n"},
  };
  for (const Case& c : cases)
  {
    Arguments arguments(c.words);
    LASreadOpener read_opener;
    LASwriteOpener write_opener;
    ASSERT_TRUE(read_opener.parse(arguments.argc(), arguments.argv()));
    ASSERT_TRUE(write_opener.parse(arguments.argc(), arguments.argv()));
    // Started after both parsers, so that the text compared is what the decision itself writes.
    // Where children are allowed it must be empty.
    testing::internal::CaptureStderr();
    EXPECT_EQ(can_run_multi_core(&read_opener, &write_opener, 3), c.children) << c.words.back();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    // deciding leaves the output name as it was
    EXPECT_EQ(write_opener.get_file_name() != nullptr, c.words.size() > 4 && c.words[3] == "-o");
  }
}
