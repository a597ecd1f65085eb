#ifndef POINTLIB_FOPEN_COMPRESSED_HPP
#define POINTLIB_FOPEN_COMPRESSED_HPP

#include <cstdio>

// Opens an input file for the readers that read through stdio streams.
//
// The library's own form refuses names of gzip, ZIP, 7z and RAR archives (containing ".gz", ".zip",
// ".7z" or ".rar" anywhere) with an error line, because the library reads no archives itself. Any
// other name is opened with fopen(file_name, mode). When `piped` is not null it is set to false: the
// stream never comes through a pipe. Null after an error line for a null name or a refused archive,
// and null without a message when fopen fails.
//
// A program that reads archives through external decompressors installs its opener at start; from
// then on every call goes to that opener (see tools/common/archive_opener.hpp), which sets `piped` to
// true for archive names. A piped stream cannot be repositioned, and a read error on it (ferror)
// means the archive could not be read to its end.
FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped);

// The archive forms told apart by name. Their extensions are listed once, in fopen_compressed.cpp:
// ".gz", ".zip", ".7z" and ".rar", tested in this order.
enum class ArchiveKind
{
  NONE,  // no archive name
  GZIP,
  ZIP,
  SEVEN_ZIP,
  RAR
};

// The archive form of the name's final extension (in either case); NONE for any other name.
ArchiveKind archive_kind(const char* file_name);

// Whether the name's final extension is that of a gzip, ZIP, 7z or RAR archive (in either case).
// Archives hold text inputs only: the readers of binary point files refuse such a name with
// refuse_archive before they read a byte.
bool is_archive_name(const char* file_name);

// Prints "ERROR: cannot read '<name>': archives hold text inputs only".
void refuse_archive(const char* file_name);

// The programs' form of fopen_compressed, with the same contract.
typedef FILE* (*ArchiveOpener)(const char* file_name, const char* mode, bool* piped);

// Makes `opener` serve every later fopen_compressed call; null restores the library's own form.
void set_archive_opener(ArchiveOpener opener);

#endif
