#include "gui/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

std::vector<char*> argument_vector(const std::vector<std::string>& arguments)
{
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// waits for the child, however often the wait is interrupted; -1 when it cannot be waited for
int wait_for(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
  {
    if (errno != EINTR) return -1;
  }
  return status;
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
  std::vector<char*> argv = argument_vector(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
  {
    fprintf(stderr, "ERROR: cannot start '%s': %s\n", path.c_str(), strerror(error));
    return false;
  }
  return report_end(path, wait_for(pid));
}

bool run_program_with_input(const std::string& name, const std::vector<std::string>& arguments,
                            const std::string& input)
{
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
  {
    fprintf(stderr, "ERROR: cannot start '%s': %s\n", name.c_str(), strerror(errno));
    return false;
  }
  std::vector<char*> argv = argument_vector(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
  // the child's standard output must not hold a pipe of a caller open
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[0]);
  if (error != 0)
  {
    close(pipe_ends[1]);
    fprintf(stderr, "ERROR: cannot start '%s': %s\n", name.c_str(), strerror(error));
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
