#ifndef POINTLIB_BYTESTREAMFILE_HPP
#define POINTLIB_BYTESTREAMFILE_HPP

#include "pointlib/types.hpp"

#include <cstdio>

// Helpers shared by the file byte streams.

// The position a stream starts counting from: where the FILE stands now, or 0 when it cannot
// tell (a pipe).
I64 file_start_position(FILE* file);

// True when the FILE is a regular file, the only kind a stream can position.
bool file_is_regular(FILE* file);

// True when the FILE is a regular file whose writes land where it is positioned: not one opened for
// appending (as ">>" opens the standard output), where every write lands at the end.
bool file_writes_in_place(FILE* file);

#endif
