#include "gui/process_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "codec/interrupt_cleanup.hpp"
#include "io/child_process.hpp"
#include "pointlib/error_line.hpp"

namespace {

// waits for the child; -1 when it cannot be waited for
int wait_for(pid_t pid)
{
  int status = 0;
  return wait_child(pid, &status) ? status : -1;
}

// how a program ended, as a WARNING says it (without its "WARNING: "); empty when it ended well
std::string end_text(const std::string& name, int status)
{
  char text[512] = "";
  if (status == -1)
    snprintf(text, sizeof(text), "cannot wait for '%s': %s", name.c_str(), strerror(errno));
  else if (WIFSIGNALED(status))
    snprintf(text, sizeof(text), "'%s' ended by signal %d", name.c_str(), WTERMSIG(status));
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    snprintf(text, sizeof(text), "'%s' ended with exit code %d", name.c_str(), WEXITSTATUS(status));
  return text;
}

bool report_end(const std::string& name, int status)
{
  const std::string text = end_text(name, status);
  if (!text.empty()) fprintf(stderr, "WARNING: %s\n", text.c_str());
  return text.empty();
}

}  // namespace

bool ProgramRun::start(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory)
{
  finish();
  name = path;
  partial_line.clear();
  last_error.clear();
  outcome_text.clear();
  int pipe_ends[2];
  std::string reason;
  if (!open_child_pipe(pipe_ends, &reason))
  {
    print_error("ERROR: cannot start '%s': %s\n", path.c_str(), reason.c_str());
    return false;
  }
  // the window reads what the program writes between its frames, never waiting for it
  fcntl(pipe_ends[0], F_SETFL, fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
  ChildStreams streams;
  streams.directory = directory.c_str();
  streams.error_output = pipe_ends[1];
  streams.parent_end = pipe_ends[0];
  const pid_t started = start_child(path, arguments, streams, &reason);
  close(pipe_ends[1]);
  if (started < 0)
  {
    close(pipe_ends[0]);
    print_error("ERROR: cannot start '%s': %s\n", path.c_str(), reason.c_str());
    return false;
  }
  pid = started;
  error_pipe = pipe_ends[0];
  return true;
}

void ProgramRun::pass_on()
{
  if (error_pipe < 0) return;
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = read(error_pipe, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    fwrite(buffer, 1, static_cast<size_t>(n), stderr);
    partial_line.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = partial_line.find('\n')) != std::string::npos)
    {
      if (partial_line.compare(0, 6, "ERROR:") == 0) last_error = partial_line.substr(0, end);
      partial_line.erase(0, end + 1);
    }
  }
}

bool ProgramRun::poll()
{
  if (pid <= 0) return false;
  pass_on();
  if (!child_ended(pid)) return true;
  // what the program wrote before its end: all of it is in the pipe now (a child of its own that
  // holds the pipe still is not waited for)
  const bool pipe_ours = take_child_pipe(pid);
  pass_on();
  if (pipe_ours) close(error_pipe);
  error_pipe = -1;
  if (!partial_line.empty() && partial_line.compare(0, 6, "ERROR:") == 0) last_error = partial_line;
  const int status = wait_for(pid);
  pid = -1;
  const std::string ended = end_text(name, status);
  succeeded = ended.empty();
  if (!succeeded) fprintf(stderr, "WARNING: %s\n", ended.c_str());
  const size_t slash = name.find_last_of('/');
  const std::string shown = name.substr(slash == std::string::npos ? 0 : slash + 1);
  outcome_text = succeeded ? "'" + shown + "' is done" : end_text(shown, status);
  if (!succeeded && !last_error.empty()) outcome_text += ": " + last_error;
  return false;
}

bool ProgramRun::finish()
{
  if (pid <= 0) return succeeded;
  while (poll())
  {
    // until the program writes or ends; a pipe it closed before its end wakes at once, so a pause
    pollfd ready = {error_pipe, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0 && (ready.revents & POLLHUP) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return succeeded;
}

bool run_program_with_input(const std::string& name, const std::vector<std::string>& arguments,
                            const std::string& input)
{
  int pipe_ends[2];
  std::string reason;
  // the child's standard output must not hold a pipe of a caller open
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0 || !open_child_pipe(pipe_ends, &reason))
  {
    if (nowhere >= 0) close(nowhere);
    print_error("ERROR: cannot start '%s': %s\n", name.c_str(), reason.empty() ? strerror(errno) : reason.c_str());
    return false;
  }
  ChildStreams streams;
  streams.input = pipe_ends[0];
  streams.output = nowhere;
  const pid_t pid = start_child(name, arguments, streams, &reason);
  close(pipe_ends[0]);
  close(nowhere);
  if (pid < 0)
  {
    close(pipe_ends[1]);
    print_error("ERROR: cannot start '%s': %s\n", name.c_str(), reason.c_str());
    return false;
  }
  // a child that does not read must not end the front-end by SIGPIPE
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  size_t written = 0;
  while (written < input.size())
  {
    const ssize_t n = write(pipe_ends[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(pipe_ends[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  return report_end(name, wait_for(pid)) && written == input.size();
}
