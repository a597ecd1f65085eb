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

// True when an output stream over the FILE can go back and patch what it wrote: a regular file that
// stands at its first byte and whose writes land where it is positioned. Not one opened for appending
// (as ">>" opens the standard output), where every write lands at the end, nor one that stands behind
// bytes written before (a standard output that an earlier command wrote to), where the positions a
// writer stores in its output would count from the start of the file instead of its own first byte.
bool file_output_seeks_back(FILE* file);

#endif
