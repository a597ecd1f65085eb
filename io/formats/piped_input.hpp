#ifndef POINTLIB_FORMATS_PIPED_INPUT_HPP
#define POINTLIB_FORMATS_PIPED_INPUT_HPP

#include <cstdio>

// Reads a piped input to its end before it is closed, so the program writing into the pipe is
// never stopped by a reader that closed early.
inline void drain_pipe(FILE* file)
{
  char sink[4096];
  while (std::fread(sink, 1, sizeof(sink), file) > 0)
  {}
}

#endif
