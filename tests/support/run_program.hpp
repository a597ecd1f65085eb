#ifndef TESTS_SUPPORT_RUN_PROGRAM_HPP
#define TESTS_SUPPORT_RUN_PROGRAM_HPP

// Runs an outside program for a test fixture (gzip, zip, 7z, ...) with an argument vector, in a
// given folder, its standard output going to a file or nowhere, and waits for it.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/child_process.hpp"

// the program's exit code (128 plus the signal that ended it), or -1 when it could not be started
inline int run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                          const std::string& output = "")
{
  const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  char previous[4096];
  if (getcwd(previous, sizeof(previous)) == nullptr || chdir(folder.c_str()) != 0)
  {
    close(out);
    return -1;
  }
  ChildStreams streams;
  streams.output = out;
  std::string reason;
  const pid_t pid = start_child(arguments[0], arguments, streams, &reason);
  const bool back = chdir(previous) == 0;
  close(out);
  int status = 0;
  if (pid < 0 || !wait_child(pid, &status) || !back) return -1;
  return child_exit_code(status);
}

#endif
