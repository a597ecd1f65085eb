#ifndef TESTS_TOOLS_TOOL_TEST_SUPPORT_HPP
#define TESTS_TOOLS_TOOL_TEST_SUPPORT_HPP

// Helpers of the programs' end-to-end tests: a LAS file of one point, and the program started with
// an argument vector (never through a shell) with its standard error stream captured.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"

extern char** environ;

namespace tool_test {

// the four lines every program prints when it reads or writes layers
const std::string LAYER_PROTOTYPE_WARNING =
    "WARNING: do not expect STX files to work across different versions\n"
    "         of Vantrell because the development of strata is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

// a LAS file of one point in the folder
inline std::string one_point_file(const ScratchDirectory& folder, const std::string& name)
{
  GeneratorOptions options;
  GeneratedPoint p;
  p.x = 630100.5;
  p.y = 4830100.5;
  p.z = 200.0;
  EXPECT_TRUE(write_las(folder.file(name), options, {p}));
  return folder.file(name);
}

struct ToolRun
{
  int exit_code = -1;
  std::string err;  // everything the program wrote to its standard error stream
};

// a started program; wait() collects its end and its standard error stream
class ToolProcess
{
public:
  // the standard input reads `in_file` when one is given, or the descriptor `in_fd` (the read end of a
  // pipe), else nothing; the standard output writes to the descriptor `out_fd` when one is given, else
  // nowhere; the program runs in `working_folder` when one is given, and its first argument (the name
  // it knows itself by) is `shown_name` when one is given, else its path
  ToolProcess(const std::string& program, const std::vector<std::string>& args, const std::string& err_file,
              const std::string& in_file = std::string(), int in_fd = -1,
              const std::string& working_folder = std::string(), int out_fd = -1,
              const std::string& shown_name = std::string())
      : err_name(err_file)
  {
    std::vector<std::string> words;
    words.push_back(shown_name.empty() ? program : shown_name);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY, 0);
    if (out_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    // the signals a test sends reach the program as a user's would, also when the tests run where they
    // are ignored (a background job of a script)
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t sent;
    sigemptyset(&sent);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sent, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &sent);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  // ends the program at once, as a power cut or an impatient user would
  void kill()
  {
    if (pid > 0) ::kill(pid, SIGKILL);
  }

  // sends the program a signal, as Ctrl-C (SIGINT) or a job scheduler (SIGTERM) would
  void send(int signal_number)
  {
    if (pid > 0) ::kill(pid, signal_number);
  }

  pid_t process_id() const { return pid; }

  ToolRun wait()
  {
    int status = 0;
    const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid;
    return collect(ended, status);
  }

  // wait() with a time limit measured by the clock: a program still running after `seconds` is
  // killed, and its run has exit code -1
  ToolRun wait_within(int seconds)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    pid_t ended = 0;
    while (pid > 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      usleep(5000);
    if (pid > 0 && ended == 0)
    {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return collect(pid > 0 && ended == pid, status);
  }

private:
  pid_t pid = -1;
  std::string err_name;

  // the run of a program that ended (`ended`, with the wait status) or did not, with what it wrote to
  // its standard error stream
  ToolRun collect(bool ended, int status)
  {
    ToolRun run;
    if (ended && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    const std::vector<U8> bytes = file_bytes(err_name);
    run.err.assign(bytes.begin(), bytes.end());
    unlink(err_name.c_str());
    return run;
  }
};

// runs a program to its end; `input` is what it reads from its standard input
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const ScratchDirectory& folder, const std::string& input = std::string())
{
  static int runs = 0;
  const std::string in_file = input.empty() ? std::string() : folder.file("stdin_" + std::to_string(runs) + ".txt");
  if (!in_file.empty()) write_bytes(in_file, std::vector<U8>(input.begin(), input.end()));
  ToolProcess process(program, args, folder.file("stderr_" + std::to_string(runs++) + ".txt"), in_file);
  ToolRun run = process.wait();
  if (!in_file.empty()) unlink(in_file.c_str());
  return run;
}

// runs a program to its end in the folder, so that what it writes into its working folder lands there
inline ToolRun run_tool_in(const std::string& program, const std::vector<std::string>& args,
                           const ScratchDirectory& folder)
{
  static int runs = 0;
  // the program's path as seen from the folder it runs in
  const std::string absolute = std::filesystem::absolute(program).string();
  ToolProcess process(absolute, args, folder.file("stderr_in_" + std::to_string(runs++) + ".txt"), std::string(), -1,
                      folder.name());
  return process.wait();
}

// runs a program to its end with `input` fed to its standard input through a pipe, as "cat file |
// program" does: a stream that cannot seek
inline ToolRun run_tool_piped(const std::string& program, const std::vector<std::string>& args,
                              const ScratchDirectory& folder, const std::vector<U8>& input)
{
  static int runs = 0;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return ToolRun();
  // a program that stops reading early must not end the test with SIGPIPE
  signal(SIGPIPE, SIG_IGN);
  ToolProcess process(program, args, folder.file("piped_stderr_" + std::to_string(runs++) + ".txt"), std::string(),
                      ends[0]);
  close(ends[0]);
  for (size_t at = 0; at < input.size();)
  {
    const ssize_t n = write(ends[1], input.data() + at, input.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(ends[1]);
  return process.wait();
}

// runs the program on the inputs after the words `options` once with "-odir <one> -cores 1" and once
// with "-odir <three> -cores 3", into the two folders it makes; both runs must succeed
inline void run_on_one_and_three_cores(const std::string& program, const std::vector<std::string>& options,
                                       const std::vector<std::string>& inputs, const ScratchDirectory& folder,
                                       const std::string& one, const std::string& three)
{
  ASSERT_EQ(mkdir(one.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(three.c_str(), 0700), 0);
  for (const auto& target : {std::make_pair(one, "1"), std::make_pair(three, "3")})
  {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-odir", target.first, "-cores", target.second, "-i"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun result = run_tool(program, args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
  }
}

// the text with every "took <number><unit>" made "took T<unit>", so that timed lines compare exactly;
// a "took " whose line does not go on with the unit stays as it is
inline std::string without_times(const std::string& text, const std::string& unit = " sec.")
{
  std::string result;
  size_t at = 0;
  for (;;)
  {
    const size_t took = text.find("took ", at);
    const size_t end = took == std::string::npos ? std::string::npos : text.find(unit, took);
    if (end == std::string::npos) return result + text.substr(at);
    if (text.find('\n', took) < end)
    {
      result += text.substr(at, took + 5 - at);
      at = took + 5;
      continue;
    }
    result += text.substr(at, took - at) + "took T" + unit;
    at = end + unit.size();
  }
}

// the lines of a text, each with its line end
inline std::vector<std::string> text_lines(const std::string& text)
{
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();)
  {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// Whether the text holds the lines of `first` and of `second`, each in its own order and nothing else:
// what two processes print on one stream, whose lines may come between each other's.
inline bool lines_interleave(const std::string& text, const std::string& first, const std::string& second)
{
  const std::vector<std::string> all = text_lines(text);
  const std::vector<std::string> a = text_lines(first);
  const std::vector<std::string> b = text_lines(second);
  if (all.size() != a.size() + b.size()) return false;
  // fits[j]: the first i lines of the text are the first i - j lines of a and the first j of b
  std::vector<bool> fits(b.size() + 1, false);
  fits[0] = true;
  for (size_t i = 1; i <= all.size(); i++)
  {
    for (size_t j = std::min(i, b.size()) + 1; j-- > 0;)
    {
      const size_t k = i - j;
      const bool from_a = k > 0 && k <= a.size() && fits[j] && a[k - 1] == all[i - 1];
      const bool from_b = j > 0 && fits[j - 1] && b[j - 1] == all[i - 1];
      fits[j] = from_a || from_b;
    }
  }
  return fits[b.size()];
}

// what a guarded run gives: its exit code (-1 when it did not end by itself), its standard error
// stream and what it wrote into the pipe of its standard output
struct GuardedRun
{
  int exit_code = -1;
  bool timed_out = false;
  std::string err;
  std::vector<U8> out;
};

// Runs a program with its standard input read from `in_file` (a file or a device such as /dev/zero)
// and its standard output into a pipe that the test reads, as "program | cat" does. A program still
// running after `seconds` is killed and the run says timed_out, so that a program that reads for ever
// fails its test instead of hanging it.
inline GuardedRun run_tool_guarded(const std::string& program, const std::vector<std::string>& args,
                                   const ScratchDirectory& folder, const std::string& in_file, int seconds)
{
  static int runs = 0;
  GuardedRun run;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return run;
  const std::string err_name = folder.file("guarded_stderr_" + std::to_string(runs++) + ".txt");
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;)
  {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (pid < 0 || left.count() <= 0) break;
    pollfd ready = {ends[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    U8 block[65536];
    const ssize_t n = read(ends[0], block, sizeof(block));
    if (n <= 0) break;
    run.out.insert(run.out.end(), block, block + n);
  }
  close(ends[0]);
  if (pid > 0)
  {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0)
    {
      if (std::chrono::steady_clock::now() >= deadline)
      {
        run.timed_out = true;
        ::kill(pid, SIGKILL);
        ended = waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
    if (ended == pid && WIFEXITED(status) && !run.timed_out) run.exit_code = WEXITSTATUS(status);
  }
  const std::vector<U8> bytes = file_bytes(err_name);
  run.err.assign(bytes.begin(), bytes.end());
  unlink(err_name.c_str());
  return run;
}

}  // namespace tool_test

// the programs under test, each run to its end
namespace specktrim_test {

inline std::string specktrim() { return program_path("tools/specktrim/specktrim"); }

inline tool_test::ToolRun run(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return tool_test::run_tool(specktrim(), args, folder);
}

}  // namespace specktrim_test

namespace strata_test {

inline std::string strata() { return program_path("tools/strata/strata"); }

inline tool_test::ToolRun run(const std::vector<std::string>& args, const ScratchDirectory& folder,
                              const std::string& input = std::string())
{
  return tool_test::run_tool(strata(), args, folder, input);
}

}  // namespace strata_test

#endif
