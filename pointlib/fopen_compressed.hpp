#ifndef POINTLIB_FOPEN_COMPRESSED_HPP
#define POINTLIB_FOPEN_COMPRESSED_HPP

#include <cstdio>

// Opens an input file for the readers that read through stdio streams. Names of gzip, ZIP, 7z and RAR
// archives (containing ".gz", ".zip", ".7z" or ".rar" anywhere) are refused with an error line, because
// the library reads no archives itself. Any other name is opened with fopen(file_name, mode). When
// `piped` is not null it is set to false: the stream never comes through a pipe. Null after an error
// line for a null name or a refused archive, and null without a message when fopen fails.
FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped);

#endif
