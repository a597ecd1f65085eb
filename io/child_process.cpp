#include "io/child_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codec/interrupt_cleanup.hpp"

extern char** environ;

namespace {

// the descriptors below this one (standard input, output and error) are the only ones a child keeps
const int FIRST_PRIVATE_DESCRIPTOR = 3;

// Spawn attributes and file actions released on every path out of start_child.
struct SpawnSetup
{
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup()
  {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup()
  {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child starts with the signals the parent catches at their defaults, with no blocked signals,
// and with only the standard streams (redirected where asked) open. The signals the parent ignores
// stay ignored: whoever started the run chose so. A child in a process group of its own runs in the
// background of a terminal: it starts with SIGTTIN and SIGTTOU blocked, so that it writes to the
// terminal and fails to read from it instead of being stopped there for good.
int prepare(SpawnSetup& setup, const ChildStreams& streams)
{
  sigset_t defaults;
  sigset_t blocked;
  get_caught_signals(&defaults);
  sigemptyset(&blocked);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (streams.own_process_group)
  {
    sigaddset(&blocked, SIGTTIN);
    sigaddset(&blocked, SIGTTOU);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  int error = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (!error) error = posix_spawnattr_setsigmask(&setup.attributes, &blocked);
  if (!error && streams.own_process_group) error = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (!error) error = posix_spawnattr_setflags(&setup.attributes, flags);
  if (!error && streams.input >= 0) error = posix_spawn_file_actions_adddup2(&setup.actions, streams.input, 0);
  if (!error && streams.output >= 0) error = posix_spawn_file_actions_adddup2(&setup.actions, streams.output, 1);
  if (!error && streams.error_output >= 0)
    error = posix_spawn_file_actions_adddup2(&setup.actions, streams.error_output, 2);
  int first_closed = FIRST_PRIVATE_DESCRIPTOR;
  if (!error && streams.commits >= 0)
  {
    error = posix_spawn_file_actions_adddup2(&setup.actions, streams.commits, CHILD_COMMITS_DESCRIPTOR);
    first_closed = CHILD_COMMITS_DESCRIPTOR + 1;
  }
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);
  if (!error && streams.directory) error = posix_spawn_file_actions_addchdir_np(&setup.actions, streams.directory);
  return error;
}

}  // namespace

pid_t start_child(const std::string& executable, const std::vector<std::string>& arguments, const ChildStreams& streams,
                  std::string* reason)
{
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int error = prepare(setup, streams);
  pid_t pid = -1;
  {
    // the child is tracked before an interrupt can ask for it, so that it gets the signal too
    InterruptsHeld held;
    if (!error)
      error = posix_spawnp(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                           streams.environment ? streams.environment : environ);
    if (!error) track_child(pid, streams.parent_end);
  }
  if (error)
  {
    if (reason) *reason = strerror(error);
    return -1;
  }
  return pid;
}

// The child is untracked once it has ended but before it is reaped: until it is reaped its process
// id cannot be given to another process, so a signal handed on meanwhile reaches no stranger.
bool wait_child(pid_t pid, int* status)
{
  siginfo_t info;
  int result;
  do
  {
    info.si_pid = 0;
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  if (result != 0 || info.si_pid != pid) return false;
  untrack_child(pid);
  do
  {
    result = waitpid(pid, status, 0);
  } while (result < 0 && errno == EINTR);
  return result == pid;
}

bool child_ended(pid_t pid)
{
  siginfo_t info;
  int result;
  do
  {
    info.si_pid = 0;
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
  } while (result < 0 && errno == EINTR);
  return result == 0 && info.si_pid == pid;
}

pid_t wait_any_child(const std::vector<pid_t>& children, int* status)
{
  if (children.empty()) return -1;
  // look at whichever child ended first without reaping it, so that no child of someone else's is
  // taken; when it is not one of ours, wait for the first of ours instead
  siginfo_t info;
  int result;
  do
  {
    info.si_pid = 0;
    result = waitid(P_ALL, 0, &info, WEXITED | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  pid_t ended = children.front();
  if (result == 0 && std::find(children.begin(), children.end(), info.si_pid) != children.end()) ended = info.si_pid;
  return wait_child(ended, status) ? ended : -1;
}

int child_exit_code(int status)
{
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

bool open_child_pipe(int ends[2], std::string* reason)
{
  if (pipe2(ends, O_CLOEXEC) == 0) return true;
  if (reason) *reason = strerror(errno);
  return false;
}
