#ifndef TESTS_SUPPORT_ERROR_STREAM_IN_FILE_HPP
#define TESTS_SUPPORT_ERROR_STREAM_IN_FILE_HPP

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/file_contents.hpp"

// The standard error stream of this process (and of the children it starts meanwhile) goes into a
// file while the object lives, so that a test can look at what was written so far.
class ErrorStreamInFile
{
public:
  explicit ErrorStreamInFile(const std::string& name) : name(name)
  {
    std::fflush(stderr);
    saved = dup(2);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~ErrorStreamInFile() { restore(); }
  ErrorStreamInFile(const ErrorStreamInFile&) = delete;
  ErrorStreamInFile& operator=(const ErrorStreamInFile&) = delete;

  std::string text() const { return read_text(name); }
  // the stream goes where it went before; what was written stays in the file
  void restore()
  {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
  }

private:
  std::string name;
  int saved = -1;
};

#endif
