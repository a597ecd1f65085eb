// How the programs end by a signal, end to end: whatever the decompressor of an archive does with a
// signal, and also under -cores, the run ends in bounded time with exit code 128 plus the signal,
// nothing it made is left and no child of it still runs; a closed standard output or error stream
// ends it the same way; and a signal that the caller ignores (nohup, a background job) neither ends
// the run nor its children.
//
// Most archives are read by a stand-in decompressor (stub_decompressor.cpp) under the real
// programs' names, first on the program search path; the last test packs large archives with the
// real gzip, zip and 7z and reads them through the real gzip, unzip and 7z.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/tool_test_support.hpp"

extern char** environ;

namespace {

// how long a run may take to end before the test counts it as hung, and how long the test waits
// for a run to get where it is signalled: the hang limit, as long again as the machine is busy
int hang_milliseconds()
{
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(on_this_machine(HANG_LIMIT)).count());
}

std::string program(const std::string& name) { return program_path("tools/" + name + "/" + name); }

// A program started the way a terminal or a script starts it: in a process group of its own (which
// Ctrl-C or a hang-up reaches as a whole), with the signals in `ignored` ignored and every other at
// its default, its standard input empty.
struct Launch
{
  std::string name;  // specktrim or echocheck
  std::vector<std::string> args;
  std::vector<std::string> environment;  // "NAME=value" words added to the test's environment
  std::vector<int> ignored;
  int out = -1;  // the program's standard output (-1: nowhere)
  int err = -1;  // the program's standard error stream (-1: nowhere)
};

pid_t launch(const Launch& l)
{
  std::vector<std::string> words{program(l.name)};
  words.insert(words.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<std::string> variables = l.environment;
  for (char** word = environ; word && *word; word++) variables.push_back(*word);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (l.out >= 0)
    posix_spawn_file_actions_adddup2(&actions, l.out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (l.err >= 0)
    posix_spawn_file_actions_adddup2(&actions, l.err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // a signal is inherited as ignored only when it is ignored here when the program starts
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigemptyset(&none);
  std::vector<struct sigaction> previous(l.ignored.size());
  for (size_t i = 0; i < l.ignored.size(); i++)
  {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(l.ignored[i], &ignore, &previous[i]);
    sigdelset(&defaults, l.ignored[i]);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  for (size_t i = 0; i < l.ignored.size(); i++) sigaction(l.ignored[i], &previous[i], nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code of a launched program; -1 when a signal ended it; -2 when it hung (it did not end
// within the hang limit), after which it and its process group are ended by SIGKILL.
int end_of(pid_t pid)
{
  int status = 0;
  pid_t result = 0;
  if (!wait_until([&] { return (result = waitpid(pid, &status, WNOHANG)) != 0; }))
  {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }
  if (result != pid) return -3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// the process ids a file lists, one per line
std::vector<pid_t> listed_pids(const std::string& name)
{
  std::ifstream in(name);
  std::vector<pid_t> pids;
  pid_t pid = 0;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

// no process of that id exists any more, not even unreaped
bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// the process has ended: it is gone, or a zombie left to whoever adopted it
bool ended(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return gone(pid);
  const size_t close = line.rfind(") ");
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// the names in the folder that contain the text
std::vector<std::string> entries_with(const ScratchDirectory& folder, const std::string& text)
{
  std::vector<std::string> found;
  for (const std::string& entry : folder.entries())
    if (entry.find(text) != std::string::npos) found.push_back(entry);
  return found;
}

// The folder "<folder>/bin" with the stand-in decompressor under the names of the real ones, and the
// archives (empty files: the stand-in ignores them) in the folder. The words make a program's
// environment that finds the stand-in and tells it what to do.
std::vector<std::string> stand_in_decompressors(const ScratchDirectory& folder,
                                                const std::vector<std::string>& archives,
                                                const std::vector<std::string>& settings)
{
  const std::string bin = folder.file("bin");
  EXPECT_EQ(0, mkdir(bin.c_str(), 0700));
  for (const char* name : {"gzip", "unzip", "7z"}) EXPECT_EQ(0, symlink(STUB_DECOMPRESSOR, (bin + "/" + name).c_str()));
  for (const std::string& archive : archives) write_bytes(folder.file(archive), {});
  const char* path = getenv("PATH");
  std::vector<std::string> environment{"PATH=" + bin + ":" + (path ? path : ""),
                                       "STUB_DECOMPRESSOR_STARTED=" + folder.file("started.txt"),
                                       "STUB_DECOMPRESSOR_HOLD=" + folder.file("go")};
  for (const std::string& setting : settings) environment.push_back("STUB_DECOMPRESSOR_" + setting);
  return environment;
}

// the program's arguments for the archives: text of "x y z gps_time" lines, one output each;
// specktrim is quiet unless asked, echocheck says nothing anyway
std::vector<std::string> archive_run(const std::string& name, const ScratchDirectory& folder,
                                     const std::vector<std::string>& archives, bool quiet = true)
{
  std::vector<std::string> args{"-iparse", "xyzt"};
  if (name == "specktrim" && quiet) args.push_back("-quiet");
  if (name == "echocheck") args.push_back("-repair_number_of_returns");
  for (const std::string& archive : archives) args.insert(args.end(), {"-i", folder.file(archive)});
  if (archives.size() > 1)
    args.insert(args.end(), {"-cores", "2", "-odir", folder.name(), "-olas"});
  else
    args.insert(args.end(), {"-o", folder.file("out.las")});
  return args;
}

// The processes named gzip, unzip or 7z that descend from `ancestor` (its children or theirs).
std::vector<pid_t> decompressors_below(pid_t ancestor)
{
  struct Process
  {
    pid_t pid;
    pid_t parent;
    std::string name;
  };
  std::vector<Process> processes;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (dirent* entry = readdir(proc))
  {
    // "<pid> (<name>) <state> <parent> ..."; the name may hold blanks and parentheses
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find(" (");
    const size_t close = line.rfind(") ");
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    int parent = 0;
    if (sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    processes.push_back(Process{atoi(line.c_str()), parent, line.substr(open + 2, close - open - 2)});
  }
  closedir(proc);
  const auto parent_of = [&](pid_t pid) {
    for (const Process& p : processes)
      if (p.pid == pid) return p.parent;
    return 0;
  };
  std::vector<pid_t> found;
  for (const Process& p : processes)
  {
    if (p.name != "gzip" && p.name != "unzip" && p.name != "7z") continue;
    if (p.parent == ancestor || parent_of(p.parent) == ancestor) found.push_back(p.pid);
  }
  return found;
}

// whether the program is on the search path
bool installed(const std::string& program)
{
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t at = 0;
  while (at <= folders.size())
  {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    if (access((folders.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The files "a.txt" and "b.txt" of LARGE_ARCHIVE_LINES lines of "x y z gps_time", each packed by the
// real gzip, zip and 7z: "a.txt.gz", "a.txt.zip", "a.txt.7z" and the same for b. False when a
// program is missing or fails.
const unsigned LARGE_ARCHIVE_LINES = 150000;

bool large_archives(const ScratchDirectory& folder)
{
  std::string text;
  char line[128];
  for (unsigned i = 0; i < LARGE_ARCHIVE_LINES; i++)
  {
    snprintf(line, sizeof(line), "%.2f %.2f %.2f %.3f\n", 630000.0 + (i % 400) * 0.5,
             4830000.0 + ((i / 400) % 400) * 0.5, 100.0 + (i % 13) * 0.25, 1000.0 + i * 0.001);
    text += line;
  }
  for (const std::string name : {"a.txt", "b.txt"})
  {
    write_bytes(folder.file(name), std::vector<U8>(text.begin(), text.end()));
    if (run_program_in(folder.name(), {"gzip", "-c", name}, folder.file(name + ".gz")) != 0 ||
        run_program_in(folder.name(), {"zip", "-q", name + ".zip", name}) != 0 ||
        run_program_in(folder.name(), {"7z", "a", "-bd", name + ".7z", name}) != 0)
      return false;
  }
  return true;
}

// a pipe whose write end only the launched program gets
struct Pipe
{
  int read_end = -1;
  int write_end = -1;
  Pipe()
  {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe()
  {
    close_write_end();
    close_read_end();
  }
  void close_write_end()
  {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  void close_read_end()
  {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  // reads until the text came (true) or the pipe ended or the hang limit passed (false)
  bool read_until(const std::string& text)
  {
    std::string seen;
    char buffer[4096];
    while (seen.find(text) == std::string::npos)
    {
      struct pollfd waiting = {read_end, POLLIN, 0};
      if (poll(&waiting, 1, hang_milliseconds()) <= 0) return false;
      const ssize_t count = read(read_end, buffer, sizeof(buffer));
      if (count <= 0) return false;
      seen.append(buffer, static_cast<size_t>(count));
    }
    return true;
  }
  // everything until the pipe ends, at most until the hang limit passed
  std::string read_all()
  {
    std::string seen;
    char buffer[4096];
    struct pollfd waiting = {read_end, POLLIN, 0};
    ssize_t count = 0;
    while (poll(&waiting, 1, hang_milliseconds()) > 0 && (count = read(read_end, buffer, sizeof(buffer))) > 0)
      seen.append(buffer, static_cast<size_t>(count));
    return seen;
  }
};

// Launches the program with its standard error stream going into the pipe, whose write end only the
// program keeps then; -1 when the pipe or the start failed.
pid_t launch_with_errors_to(Launch* l, Pipe* err)
{
  if (err->read_end < 0) return -1;
  l->err = err->write_end;
  const pid_t pid = launch(*l);
  err->close_write_end();
  return pid;
}

}  // namespace

// A decompressor that catches the signal and goes on writing, as 7z does, or one that only SIGKILL
// ends, never keeps the run from ending: the program closes its end of the pipe, waits a bounded time
// and ends the child itself. Ctrl-C reaches the whole process group, a kill only the program.
TEST(SignalEndings, ASignalEndsARunReadingAnArchiveWhateverTheDecompressorDoes)
{
  const struct Case
  {
    std::string name;
    std::vector<std::string> archives;  // several: run by -cores 2
    int signal_number;
    bool to_group;
    std::string stand_in;  // CATCH=1: goes on writing after the signal; STUBBORN=1: also after SIGPIPE
  } cases[] = {
      {"specktrim", {"mid.7z"}, SIGINT, false, "CATCH=1"},
      {"specktrim", {"mid.7z"}, SIGTERM, false, "CATCH=1"},
      {"specktrim", {"mid.7z"}, SIGINT, true, "CATCH=1"},
      {"echocheck", {"mid.gz"}, SIGHUP, false, "STUBBORN=1"},
      {"echocheck", {"mid.7z"}, SIGTERM, true, "STUBBORN=1"},
      {"echocheck", {"a.gz", "b.7z"}, SIGTERM, false, "CATCH=1"},
      {"echocheck", {"a.zip", "b.gz"}, SIGHUP, true, "CATCH=1"},
      {"specktrim", {"a.7z", "b.zip"}, SIGINT, true, "STUBBORN=1"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " " + c.archives.front() + " signal " + std::to_string(c.signal_number) +
                 (c.to_group ? " to the group " : " ") + c.stand_in);
    ScratchDirectory folder("signal_endings_");
    Launch l;
    l.name = c.name;
    l.environment = stand_in_decompressors(folder, c.archives, {c.stand_in});
    l.args = archive_run(c.name, folder, c.archives);
    const pid_t pid = launch(l);
    ASSERT_GT(pid, 0);
    // every decompressor writes; echocheck writes its outputs as it reads
    const size_t outputs = c.name == "echocheck" ? c.archives.size() : 0;
    const bool ready = wait_until([&] {
      return listed_pids(folder.file("started.txt")).size() == c.archives.size() &&
             entries_with(folder, ".temp_").size() == outputs;
    });
    EXPECT_TRUE(ready);
    kill(c.to_group ? -pid : pid, c.signal_number);
    EXPECT_EQ(128 + c.signal_number, end_of(pid));
    EXPECT_TRUE(entries_with(folder, ".temp_").empty());
    for (const pid_t decompressor : listed_pids(folder.file("started.txt"))) EXPECT_TRUE(gone(decompressor));
  }
}

// The listing of a 7z archive is a child with a pipe like a decompressor: a signal closes the run's
// end of its pipe, so a listing that catches the signal and would list on ends at its next write
// (and is given a decompressor's bound before SIGKILL).
TEST(SignalEndings, ASignalClosesThePipeOfAnArchiveListing)
{
  ScratchDirectory folder("signal_endings_");
  Launch l;
  l.name = "specktrim";
  l.environment = stand_in_decompressors(folder, {"mid.7z"}, {});
  l.environment.push_back("STUB_DECOMPRESSOR_ENDLESS_LISTING=" + folder.file("listing_end.txt"));
  l.args = archive_run("specktrim", folder, {"mid.7z"});
  const pid_t pid = launch(l);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(wait_until([&] { return listed_pids(folder.file("started.txt")).size() == 1; }));
  kill(pid, SIGTERM);
  EXPECT_EQ(128 + SIGTERM, end_of(pid));
  EXPECT_TRUE(wait_until([&] { return file_exists(folder.file("listing_end.txt")); }));
  const std::vector<U8> end = file_bytes(folder.file("listing_end.txt"));
  EXPECT_EQ("write failed\n", std::string(end.begin(), end.end()));
  for (const pid_t listing : listed_pids(folder.file("started.txt"))) EXPECT_TRUE(gone(listing));
}

// A closed standard error stream (a reader such as "head" that has had enough) or standard output
// ends the run by SIGPIPE at its next write; the run then removes what it made and ends its
// decompressors, like after SIGINT, and ends with exit code 141, also when the write is an ERROR
// line of a failing input or happens in a child of -cores.
TEST(SignalEndings, AClosedOutputOrErrorStreamEndsTheRunLikeAnInterrupt)
{
  const struct Case
  {
    std::string name;
    std::vector<std::string> args;      // names in the folder: in.las, out.las, the archives; "." the folder
    std::vector<std::string> archives;  // read by the stand-in, which holds after its first lines
    std::vector<std::string> stand_in;  // what the stand-in does then
    bool standard_output;               // the standard output is closed, else the error stream
    std::string closed_after;           // closed once this came through it; else once the run holds
    size_t staged;                      // the outputs it then writes
  } cases[] = {
      {"specktrim", {"-i", "in.las", "-vv", "-o", "out.las"}, {}, {}, false, "now outputting ...\n", 0},
      {"specktrim", {"-iparse", "xyzt", "-i", "mid.gz", "-stdout", "-olas"}, {"mid.gz"}, {"LINES=5000"}, true, "", 0},
      {"echocheck",
       {"-iparse", "xyzt", "-repair_number_of_returns", "-i", "mid.gz", "-o", "out.las"},
       {"mid.gz"},
       {"LINES=5000", "EXIT=1"},
       false,
       "",
       1},
      {"echocheck",
       {"-iparse", "xyzt", "-repair_number_of_returns", "-i", "a.7z", "-i", "b.gz", "-cores", "2", "-odir", ".",
        "-olas"},
       {"a.7z", "b.gz"},
       {"LINES=5000", "EXIT=1"},
       false,
       "",
       2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " " + c.args[c.args.size() - 2] + " " + c.args.back());
    ScratchDirectory folder("signal_endings_");
    Launch l;
    l.name = c.name;
    for (const std::string& arg : c.args)
    {
      const bool named = arg == "in.las" || arg == "out.las" || arg == "." ||
                         std::find(c.archives.begin(), c.archives.end(), arg) != c.archives.end();
      l.args.push_back(arg == "." ? folder.name() : named ? folder.file(arg) : arg);
    }
    if (c.archives.empty())
      ASSERT_TRUE(make_point_file(folder.file("in.las"), 1, 300000));
    else
      l.environment = stand_in_decompressors(folder, c.archives, c.stand_in);
    Pipe stream;
    ASSERT_GE(stream.read_end, 0);
    (c.standard_output ? l.out : l.err) = stream.write_end;
    const pid_t pid = launch(l);
    ASSERT_GT(pid, 0);
    stream.close_write_end();
    if (!c.closed_after.empty())
    {
      EXPECT_TRUE(stream.read_until(c.closed_after));
    }
    else
    {
      EXPECT_TRUE(wait_until([&] {
        return listed_pids(folder.file("started.txt")).size() == c.archives.size() &&
               entries_with(folder, ".temp_").size() == c.staged;
      }));
    }
    stream.close_read_end();
    write_bytes(folder.file("go"), {});
    EXPECT_EQ(128 + SIGPIPE, end_of(pid));
    EXPECT_TRUE(entries_with(folder, ".temp_").empty());
    for (const pid_t decompressor : listed_pids(folder.file("started.txt"))) EXPECT_TRUE(gone(decompressor));
  }
}

// nohup (SIGHUP ignored) and a script's background job (SIGINT ignored) protect the run: the signal
// reaches the program, its decompressors and its -cores children, and all of them go on.
TEST(SignalEndings, ASignalTheCallerIgnoresEndsNeitherTheRunNorItsChildren)
{
  const struct Case
  {
    std::string name;
    std::vector<std::string> archives;
    int signal_number;
  } cases[] = {
      {"specktrim", {"mid.gz"}, SIGHUP},       {"specktrim", {"mid.7z"}, SIGINT},
      {"echocheck", {"mid.gz"}, SIGINT},       {"echocheck", {"a.gz", "b.7z"}, SIGHUP},
      {"specktrim", {"a.7z", "b.gz"}, SIGINT},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " " + c.archives.front() + " signal " + std::to_string(c.signal_number));
    ScratchDirectory folder("signal_endings_");
    Launch l;
    l.name = c.name;
    l.environment = stand_in_decompressors(folder, c.archives, {"LINES=5000"});
    l.args = archive_run(c.name, folder, c.archives);
    l.ignored = {c.signal_number};
    Pipe err;
    const pid_t pid = launch_with_errors_to(&l, &err);
    ASSERT_GT(pid, 0);
    // the signal comes while every decompressor is in the middle of its archive
    EXPECT_TRUE(wait_until([&] { return listed_pids(folder.file("started.txt")).size() == c.archives.size(); }));
    kill(-pid, c.signal_number);
    write_bytes(folder.file("go"), {});
    const std::string messages = tool_test::without_times(err.read_all());
    EXPECT_EQ(0, end_of(pid));
    // specktrim runs quiet; the children of echocheck name the outputs they finished
    if (c.name == "echocheck" && c.archives.size() > 1)
    {
      const std::string a = "done with '" + folder.file("a.las") + "'. took T sec.\n";
      const std::string b = "done with '" + folder.file("b.las") + "'. took T sec.\n";
      EXPECT_TRUE(tool_test::lines_interleave(messages, a, b)) << messages;
    }
    else
    {
      EXPECT_EQ("", messages);
    }
  }
}

// The real decompressors install their own SIGINT handler over an ignored SIGINT ("7z", "unzip"), so
// they run in a process group of their own and get only the signals the run hands on. A script's
// background job (SIGINT ignored) whose group gets SIGINT while it reads large archives goes on to
// a complete output; a run that catches SIGINT ends with 130, removes what it made and ends its
// decompressors.
TEST(SignalEndings, RealDecompressorsGetOnlyTheSignalsTheRunHandsOn)
{
  for (const char* needed : {"gzip", "zip", "unzip", "7z"})
  {
    if (!installed(needed)) GTEST_SKIP() << needed << " is not installed";
  }
  ScratchDirectory folder("signal_endings_");
  ASSERT_TRUE(large_archives(folder));
  // the points of the plain text, as every archived run must give them
  Launch plain;
  plain.name = "specktrim";
  plain.args = archive_run("specktrim", folder, {"a.txt"});
  ASSERT_EQ(0, end_of(launch(plain)));
  const LasContent expected = read_las(folder.file("out.las"));
  ASSERT_EQ(LARGE_ARCHIVE_LINES, expected.points.size());
  ASSERT_EQ(0, unlink(folder.file("out.las").c_str()));

  enum Ending
  {
    IGNORED,  // SIGINT ignored by the caller
    CAUGHT,   // SIGINT caught by the run
    KILLED    // the run ended by SIGKILL, which no handler sees
  };
  const struct Case
  {
    std::vector<std::string> archives;  // several: run by -cores 2
    Ending ending;
  } cases[] = {
      {{"a.txt.gz"}, IGNORED}, {{"a.txt.zip"}, IGNORED}, {{"a.txt.7z"}, IGNORED}, {{"a.txt.7z", "b.txt.zip"}, IGNORED},
      {{"a.txt.gz"}, CAUGHT},  {{"a.txt.zip"}, CAUGHT},  {{"a.txt.7z"}, CAUGHT},  {{"a.txt.zip", "b.txt.7z"}, CAUGHT},
      {{"a.txt.gz"}, KILLED},  {{"a.txt.zip"}, KILLED},  {{"a.txt.7z"}, KILLED},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.archives.front() + (c.archives.size() > 1 ? " -cores 2" : "") + " ending " +
                 std::to_string(c.ending));
    std::vector<std::string> outputs;
    if (c.archives.size() == 1) outputs.push_back(folder.file("out.las"));
    for (size_t i = 0; i < c.archives.size() && c.archives.size() > 1; i++)
      outputs.push_back(folder.file(c.archives[i].substr(0, 5) + ".las"));
    Launch l;
    l.name = "specktrim";
    l.args = archive_run("specktrim", folder, c.archives);
    if (c.ending == IGNORED) l.ignored = {SIGINT};
    Pipe err;
    const pid_t pid = launch_with_errors_to(&l, &err);
    ASSERT_GT(pid, 0);
    std::vector<pid_t> decompressors;
    EXPECT_TRUE(wait_until([&] { return (decompressors = decompressors_below(pid)).size() == c.archives.size(); }));
    kill(c.ending == KILLED ? pid : -pid, c.ending == KILLED ? SIGKILL : SIGINT);
    const std::string messages = err.read_all();
    if (c.ending == KILLED)
    {
      // the decompressor ends at its next write into the closed pipe; the run leaves its files
      EXPECT_EQ(-1, end_of(pid));
      for (const pid_t decompressor : decompressors) EXPECT_TRUE(wait_until([&] { return ended(decompressor); }));
      for (const std::string& entry : entries_with(folder, ".temp_")) unlink(folder.file(entry).c_str());
      continue;
    }
    if (c.ending == IGNORED)
    {
      EXPECT_EQ(0, end_of(pid));
      EXPECT_EQ("", messages);
      for (const std::string& output : outputs)
      {
        SCOPED_TRACE(output);
        EXPECT_TRUE(read_las(output).points == expected.points);
        unlink(output.c_str());
      }
    }
    else
    {
      EXPECT_EQ(128 + SIGINT, end_of(pid));
      for (const std::string& output : outputs) EXPECT_FALSE(file_exists(output)) << output;
      for (const pid_t decompressor : decompressors) EXPECT_TRUE(gone(decompressor));
    }
    EXPECT_TRUE(entries_with(folder, ".temp_").empty());
  }
}

// A run on several cores stopped by a signal names each output its children wrote before it, as a run
// of one process names its own, once each, for every program: those of the children that had ended
// (named by the run) and none of the child still reading, whose output is not complete.
TEST(SignalEndings, ARunOnSeveralCoresNamesTheOutputsOfItsFinishedChildren)
{
  const struct Case
  {
    std::string name;
    std::vector<std::string> options;  // besides the inputs
    std::vector<std::string> outputs;  // those of p1.las and p2.las, in the folder
    int signal_number;
    bool to_group;
  } cases[] = {
      {"specktrim", {"-quiet", "-odir", "out", "-olas"}, {"out/p1.las", "out/p2.las"}, SIGTERM, false},
      {"echocheck",
       {"-repair_number_of_returns", "-odir", "out", "-olas"},
       {"out/p1.las", "out/p2.las"},
       SIGTERM,
       false},
      {"strata", {"-add", "-translate_z", "1"}, {"p1.stx", "p2.stx"}, SIGTERM, false},
      {"specktrim", {"-quiet", "-odir", "out", "-olas"}, {"out/p1.las", "out/p2.las"}, SIGINT, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name + " signal " + std::to_string(c.signal_number) + (c.to_group ? " to the group" : ""));
    ScratchDirectory folder("signal_endings_");
    ASSERT_TRUE(make_point_file(folder.file("p1.las"), 1, 300));
    ASSERT_TRUE(make_point_file(folder.file("p2.las"), 1, 300));
    Launch l;
    l.name = c.name;
    l.environment = stand_in_decompressors(folder, {"mid.gz"}, {});
    l.args = {"-iparse", "xyzt", "-i", folder.file("p1.las"), folder.file("p2.las"), folder.file("mid.gz"),
              "-cores",  "3"};
    ASSERT_EQ(0, mkdir(folder.file("out").c_str(), 0700));
    for (const std::string& option : c.options) l.args.push_back(option == "out" ? folder.file("out") : option);
    Pipe err;
    const pid_t pid = launch_with_errors_to(&l, &err);
    ASSERT_GT(pid, 0);
    // the children of p1.las and p2.las have written their outputs; that of mid.gz reads on
    EXPECT_TRUE(wait_until([&] {
      return listed_pids(folder.file("started.txt")).size() == 1 && file_exists(folder.file(c.outputs[0])) &&
             file_exists(folder.file(c.outputs[1]));
    }));
    kill(c.to_group ? -pid : pid, c.signal_number);
    const std::string messages = err.read_all();
    EXPECT_EQ(128 + c.signal_number, end_of(pid));
    const std::string ending = "' was written before the signal ended the run\n";
    size_t named = 0;
    for (size_t at = messages.find(ending); at != std::string::npos; at = messages.find(ending, at + 1)) named++;
    EXPECT_EQ(2u, named) << messages;
    for (const std::string& output : c.outputs)
    {
      const std::string line = "WARNING: '" + folder.file(output) + ending;
      EXPECT_NE(std::string::npos, messages.find(line)) << messages;
      EXPECT_EQ(messages.find(line), messages.rfind(line)) << messages;
    }
    EXPECT_TRUE(entries_with(folder, ".temp_").empty());
    EXPECT_EQ(std::vector<std::string>{"mid.gz"}, entries_with(folder, "mid"));
  }
}
