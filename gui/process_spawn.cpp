#include "gui/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/child_process.hpp"
#include "pointlib/error_line.hpp"

namespace {

// waits for the child; -1 when it cannot be waited for
int wait_for(pid_t pid)
{
  int status = 0;
  return wait_child(pid, &status) ? status : -1;
}

bool report_end(const std::string& name, int status)
{
  if (status == -1)
  {
    fprintf(stderr, "WARNING: cannot wait for '%s': %s\n", name.c_str(), strerror(errno));
    return false;
  }
  if (WIFSIGNALED(status))
  {
    fprintf(stderr, "WARNING: '%s' ended by signal %d\n", name.c_str(), WTERMSIG(status));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
  {
    fprintf(stderr, "WARNING: '%s' ended with exit code %d\n", name.c_str(), WEXITSTATUS(status));
    return false;
  }
  return true;
}

}  // namespace

bool run_program(const std::string& path, const std::vector<std::string>& arguments, const std::string& directory)
{
  ChildStreams streams;
  streams.directory = directory.c_str();
  std::string reason;
  const pid_t pid = start_child(path, arguments, streams, &reason);
  if (pid < 0)
  {
    print_error("ERROR: cannot start '%s': %s\n", path.c_str(), reason.c_str());
    return false;
  }
  return report_end(path, wait_for(pid));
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
