#ifndef TESTS_SUPPORT_FORKED_CHILD_HPP
#define TESTS_SUPPORT_FORKED_CHILD_HPP

// Runs steps of the library in a child process (fork) that a signal may end, and collects how it
// ended and what it wrote to its standard error stream. The child starts with SIGINT, SIGTERM, SIGHUP
// and SIGPIPE not ignored and not held, as a program started from a shell; it ends by exit code
// STEPS_DONE when the steps return. The test waits for it by the clock, at most CHILD_SECONDS.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace forked_child {

const int STEPS_DONE = 97;
const int CHILD_SECONDS = 60;

// Where the child's standard error stream goes: to the test, or into a pipe whose reading end is
// closed (a closed stream, as with `| head`).
enum class ErrorStream
{
  READ,
  CLOSED
};

struct Ending
{
  int exit_code = -1;  // -1: ended by a signal or still running at the time limit
  int signal = 0;      // the signal that ended it, if one did
  std::string err;
};

// Whether the descriptor has something to read (or its end) before the deadline.
inline bool readable_before(int fd, std::chrono::steady_clock::time_point deadline)
{
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd readable{fd, POLLIN, 0};
  return left.count() > 0 && poll(&readable, 1, static_cast<int>(left.count())) > 0;
}

// Reads the descriptor to its end or until the deadline; true at its end.
inline bool read_to_end(int fd, std::chrono::steady_clock::time_point deadline, std::string* into)
{
  while (readable_before(fd, deadline))
  {
    char bytes[4096];
    const ssize_t count = read(fd, bytes, sizeof(bytes));
    if (count <= 0) return count == 0;
    into->append(bytes, static_cast<size_t>(count));
  }
  return false;
}

// a pipe whose reading end the test holds: the child writes a byte once it got where the test waits
struct Mark
{
  int ends[2] = {-1, -1};
  Mark() { (void)pipe2(ends, O_CLOEXEC); }
  ~Mark()
  {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  // in the child
  void reached() const { (void)write(ends[1], "!", 1); }
  // in the test: whether the child reached the mark within the time limit
  bool wait_for() const
  {
    char byte;
    return readable_before(ends[0], std::chrono::steady_clock::now() + std::chrono::seconds(CHILD_SECONDS)) &&
           read(ends[0], &byte, 1) == 1;
  }
};

// Starts the child; `while_running` runs in the test while the child runs (it may wait for a Mark and
// signal the child), then the test collects the child's end. The child holds the writing end of a
// second pipe until it ends, so that the test sees its end also when its error stream is closed.
inline Ending run(const std::function<void()>& steps, ErrorStream stream = ErrorStream::READ,
                  const std::function<void(pid_t)>& while_running = nullptr)
{
  Ending ending;
  int err[2];
  int alive[2];
  if (pipe2(err, O_CLOEXEC) != 0) return ending;
  if (pipe2(alive, O_CLOEXEC) != 0) return ending;
  if (stream == ErrorStream::CLOSED) close(err[0]);
  const pid_t pid = fork();
  if (pid == 0)
  {
    dup2(err[1], STDERR_FILENO);
    sigset_t caught;
    sigemptyset(&caught);
    // an ignored signal is set to its default; one the test process catches (the interrupt cleanup,
    // installed by an earlier step of the test) stays caught
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    {
      struct sigaction current = {};
      if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        signal(signal_number, SIG_DFL);
      sigaddset(&caught, signal_number);
    }
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    steps();
    _exit(STEPS_DONE);
  }
  close(err[1]);
  close(alive[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CHILD_SECONDS);
  bool ended = false;
  if (pid > 0)
  {
    if (while_running) while_running(pid);
    std::string nothing;
    ended = (stream == ErrorStream::CLOSED || read_to_end(err[0], deadline, &ending.err)) &&
            read_to_end(alive[0], deadline, &nothing);
  }
  if (stream == ErrorStream::READ) close(err[0]);
  close(alive[0]);
  if (pid <= 0) return ending;
  // a child still running at the time limit is ended: the test then fails on its exit code
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) ending.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  return ending;
}

}  // namespace forked_child

#endif
