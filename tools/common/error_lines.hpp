#ifndef TOOLS_COMMON_ERROR_LINES_HPP
#define TOOLS_COMMON_ERROR_LINES_HPP

// The one rule of every program's exit code: a run that printed a line beginning with "ERROR" ends
// with exit code 1, whichever part of the program or the library printed it and whatever that part
// returned afterwards.
//
// `record_error_lines` puts a stream in front of the standard error that passes every byte on to
// file descriptor 2 unchanged and notes a line that begins with "ERROR"; `exit_tool` turns exit code 0
// into 1 when one was noted. Lines written straight to the descriptor (by child processes, or by the
// interrupt handler) are not seen: a child's failure counts through its exit status.

#include <cstddef>

// Finds the lines that begin with "ERROR" in a text that arrives in pieces of any size.
class ErrorLineScan
{
public:
  void feed(const char* text, size_t size);
  // a line seen so far began with "ERROR"
  bool seen() const { return error_seen; }

private:
  size_t column = 0;     // characters of the current line seen so far
  bool matching = true;  // the current line began with the first `column` characters of "ERROR"
  bool error_seen = false;
};

// Called first in a program's main. The stream is unbuffered, as the standard error is, so that the
// order of lines stays as it was.
void record_error_lines();

// True once a line beginning with "ERROR" went to the standard error since record_error_lines.
bool error_line_printed();

#endif
