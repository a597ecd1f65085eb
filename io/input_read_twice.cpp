/*
 * Refuses inputs that cannot be read twice, judging by file type alone.
 */
#include "io/input_read_twice.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "pointlib/error_line.hpp"

bool input_readable_twice(const char* file_name)
{
  struct stat status;
  // The order matters: the mode is only filled in once stat has succeeded.
  if (file_name == nullptr || stat(file_name, &status) != 0 || S_ISREG(status.st_mode)) return true;
  print_error("ERROR: input '%s' is not a regular file and cannot be read twice\n", file_name);
  return false;
}

void report_stdin_read_twice()
{
  print_error("ERROR: the standard input ('-stdin') cannot be read twice. name the input file with '-i'\n");
}
