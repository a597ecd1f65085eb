// Child processes: started with an argument vector and only the standard streams, waited for by
// their own process id, and their exit told apart from an end by a signal; a signal the parent
// ignores stays ignored in the child.

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/child_process.hpp"

namespace {

std::string helper()
{
  const char* bin = getenv("POINTSUITE_BIN");
  return std::string(bin ? bin : ".") + "/tests/support/child_helper";
}

// everything a descriptor delivers up to its end
std::string read_all(int fd)
{
  std::string text;
  char buffer[256];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(count));
  return text;
}

// true when this process has no child left, waited for or not
bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

void on_test_signal(int) {}

}  // namespace

TEST(ChildProcess, ExitCodesAndSignalsAreTold)
{
  struct Case
  {
    std::vector<std::string> words;
    int exit_code;
  };
  const Case cases[] = {
      {{}, 0},
      {{"-exit", "3"}, 3},
      {{"-signal", "15"}, 128 + SIGTERM},
      {{"-signal", "9"}, 128 + SIGKILL},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> arguments{"child_helper"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    std::string reason;
    const pid_t pid = start_child(helper(), arguments, ChildStreams(), &reason);
    ASSERT_GT(pid, 0) << reason;
    int status = -1;
    ASSERT_TRUE(wait_child(pid, &status));
    EXPECT_EQ(child_exit_code(status), c.exit_code) << c.words.size();
  }
  EXPECT_TRUE(no_child_left());
}

TEST(ChildProcess, ProgramsAreFoundOnThePathAndAMissingOneIsRefusedWithItsReason)
{
  std::string reason;
  const pid_t pid = start_child("true", {"true"}, ChildStreams(), &reason);
  ASSERT_GT(pid, 0) << reason;
  int status = -1;
  ASSERT_TRUE(wait_child(pid, &status));
  EXPECT_EQ(child_exit_code(status), 0);

  EXPECT_EQ(start_child("no-such-program-of-the-suite", {"x"}, ChildStreams(), &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(start_child("/nonexistent/folder/program", {"x"}, ChildStreams(), &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_TRUE(no_child_left());
}

TEST(ChildProcess, TheChildKeepsOnlyItsStandardStreams)
{
  // a descriptor the parent opened without close-on-exec must not reach the child
  const int leaked = dup(2);
  ASSERT_GE(leaked, 3);
  int ends[2];
  std::string reason;
  ASSERT_TRUE(open_child_pipe(ends, &reason)) << reason;
  ChildStreams streams;
  streams.output = ends[1];
  const pid_t pid = start_child(helper(), {"child_helper", "-descriptors"}, streams, &reason);
  ASSERT_GT(pid, 0) << reason;
  close(ends[1]);
  const std::string listed = read_all(ends[0]);
  close(ends[0]);
  close(leaked);
  int status = -1;
  ASSERT_TRUE(wait_child(pid, &status));
  EXPECT_EQ(child_exit_code(status), 0);
  EXPECT_EQ(listed, "0\n1\n2\n");
}

TEST(ChildProcess, InputAndOutputGoThroughTheGivenDescriptors)
{
  int to_child[2], from_child[2];
  std::string reason;
  ASSERT_TRUE(open_child_pipe(to_child, &reason));
  ASSERT_TRUE(open_child_pipe(from_child, &reason));
  ChildStreams streams;
  streams.input = to_child[0];
  streams.output = from_child[1];
  const pid_t pid = start_child(helper(), {"child_helper", "-copy"}, streams, &reason);
  ASSERT_GT(pid, 0) << reason;
  close(to_child[0]);
  close(from_child[1]);
  const std::string text = "1 2 3\nfour five\n";
  ASSERT_EQ(write(to_child[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(to_child[1]);
  EXPECT_EQ(read_all(from_child[0]), text);
  close(from_child[0]);
  int status = -1;
  ASSERT_TRUE(wait_child(pid, &status));
  EXPECT_EQ(child_exit_code(status), 0);
}

TEST(ChildProcess, WaitingForAnyReapsOnlyOwnChildren)
{
  std::string reason;
  // a child that is not in the list ends first and must stay unreaped
  const pid_t other = start_child(helper(), {"child_helper", "-exit", "7"}, ChildStreams(), &reason);
  ASSERT_GT(other, 0) << reason;
  // it has ended before the others start; looking leaves it unreaped
  siginfo_t ended_first = {};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(other), &ended_first, WEXITED | WNOWAIT), 0);
  const pid_t slow = start_child(helper(), {"child_helper", "-sleep", "400", "-exit", "2"}, ChildStreams(), &reason);
  const pid_t fast = start_child(helper(), {"child_helper", "-exit", "1"}, ChildStreams(), &reason);
  ASSERT_GT(slow, 0);
  ASSERT_GT(fast, 0);
  std::vector<pid_t> children{slow, fast};
  std::vector<int> codes;
  while (!children.empty())
  {
    int status = -1;
    const pid_t ended = wait_any_child(children, &status);
    ASSERT_NE(std::find(children.begin(), children.end(), ended), children.end());
    children.erase(std::find(children.begin(), children.end(), ended));
    codes.push_back(child_exit_code(status));
  }
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 1), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), 2), codes.end());
  int status = -1;
  ASSERT_TRUE(wait_child(other, &status));
  EXPECT_EQ(child_exit_code(status), 7);
  EXPECT_EQ(wait_any_child({}, &status), -1);
  EXPECT_TRUE(no_child_left());
}

TEST(ChildProcess, SignalsTheParentIgnoresStayIgnoredAndCaughtOnesStartAtTheirDefault)
{
  // nohup ignores SIGHUP, a shell's background job SIGINT, some callers SIGPIPE; the signals the
  // parent does not ignore, it catches
  const struct Case
  {
    std::vector<int> ignored;
    std::string dispositions;  // what the child writes
  } cases[] = {
      {{}, "1 default\n2 default\n13 default\n15 default\n"},
      {{SIGHUP}, "1 ignored\n2 default\n13 default\n15 default\n"},
      {{SIGINT}, "1 default\n2 ignored\n13 default\n15 default\n"},
      {{SIGHUP, SIGPIPE, SIGTERM}, "1 ignored\n2 default\n13 ignored\n15 ignored\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.dispositions);
    struct sigaction previous[4];
    const int signals[4] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
    for (int i = 0; i < 4; i++)
    {
      struct sigaction action = {};
      const bool ignored = std::find(c.ignored.begin(), c.ignored.end(), signals[i]) != c.ignored.end();
      action.sa_handler = ignored ? SIG_IGN : on_test_signal;
      sigemptyset(&action.sa_mask);
      ASSERT_EQ(sigaction(signals[i], &action, &previous[i]), 0);
    }
    int ends[2];
    std::string reason;
    ASSERT_TRUE(open_child_pipe(ends, &reason)) << reason;
    ChildStreams streams;
    streams.output = ends[1];
    const pid_t pid = start_child(helper(), {"child_helper", "-dispositions"}, streams, &reason);
    for (int i = 0; i < 4; i++) sigaction(signals[i], &previous[i], nullptr);
    ASSERT_GT(pid, 0) << reason;
    close(ends[1]);
    const std::string written = read_all(ends[0]);
    close(ends[0]);
    int status = -1;
    ASSERT_TRUE(wait_child(pid, &status));
    EXPECT_EQ(child_exit_code(status), 0);
    EXPECT_EQ(written, c.dispositions);
  }
  EXPECT_TRUE(no_child_left());
}

// A child started in a process group of its own leads that group, so that a signal sent to the
// parent's group passes it by; it starts with SIGTTIN and SIGTTOU blocked, which keeps it from being
// stopped by a terminal whose foreground it is not. Any other child shares the parent's group and
// starts with nothing blocked.
TEST(ChildProcess, AChildInAProcessGroupOfItsOwnLeadsIt)
{
  for (const bool own : {false, true})
  {
    SCOPED_TRACE(own ? "own group" : "parent's group");
    int ends[2];
    std::string reason;
    ASSERT_TRUE(open_child_pipe(ends, &reason)) << reason;
    ChildStreams streams;
    streams.output = ends[1];
    streams.own_process_group = own;
    const pid_t pid = start_child("grep", {"grep", "^SigBlk", "/proc/self/status"}, streams, &reason);
    ASSERT_GT(pid, 0) << reason;
    close(ends[1]);
    const pid_t group = getpgid(pid);
    const std::string blocked = read_all(ends[0]);
    close(ends[0]);
    int status = -1;
    ASSERT_TRUE(wait_child(pid, &status));
    EXPECT_EQ(child_exit_code(status), 0);
    EXPECT_EQ(group, own ? pid : getpgrp());
    // SIGTTIN is 21 and SIGTTOU 22: bits 20 and 21 of the mask
    EXPECT_EQ(blocked, own ? "SigBlk:\t0000000000300000\n" : "SigBlk:\t0000000000000000\n");
  }
  EXPECT_TRUE(no_child_left());
}
