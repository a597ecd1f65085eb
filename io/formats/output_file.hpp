#ifndef POINTLIB_FORMATS_OUTPUT_FILE_HPP
#define POINTLIB_FORMATS_OUTPUT_FILE_HPP

#include <cstdio>

#include "pointlib/types.hpp"

class LASheader;

// Creates the output file of a side-format writer (mode "w" or "wb") with a stdio buffer of the given
// size (0: the default); null after "ERROR: file name pointer is zero" or "ERROR: cannot open file".
FILE* create_output_file(const char* file_name, const char* mode, U32 buffer_size = 0);

// Checks the stream handed to a side-format writer; false after "ERROR: file pointer is zero".
bool check_output_stream(const FILE* file);

// Checks the stream and the header handed to a binary side-format writer; false after
// "ERROR: file pointer is zero" or "ERROR: LASheader pointer is zero".
bool check_writer_arguments(const FILE* file, const LASheader* header);

#endif
