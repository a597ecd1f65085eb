#ifndef TOOLS_COMMON_ARCHIVE_OPENER_HPP
#define TOOLS_COMMON_ARCHIVE_OPENER_HPP

#include <cstdio>

// The programs' form of fopen_compressed: archived inputs are read through external decompressors.
//
// The final extension of the name decides, without regard to case: ".gz" is read by "gzip -d" with
// the archive as its standard input, ".zip" by "unzip -p NAME", ".7z" by "7z e -so NAME", ".rar" by
// "unrar p -ierr NAME" (a name beginning with '-' is handed over as "./NAME"). Each archive gets a
// pipe of its own, read through the returned stream; the program's standard input and output stay
// untouched, so "-stdin" after an archived input still reads the real standard input. Every other
// name is opened with fopen and `piped` set to false.
//
// For an archive name `piped` is set to true whether or not the opening succeeds. A mode that does
// not begin with 'r' gives null without a message; an archive file that cannot be opened for
// reading gives null without a message (errno tells why); a decompressor that cannot be started
// gives "ERROR: cannot start '<program>' for '<name>': <reason>" and null. A zip, 7z or rar archive
// that holds more than one file warns "WARNING: archive '<name>' holds <n> files. they are read one
// after the other as one input", as its decompressor writes them all; once per archive name in a
// process, however often it is opened. Archives hold text inputs only: one that holds a point file
// (a file whose extension, in any case, names a format other than text, such as "t1.las") gives
// "ERROR: cannot read '<name>': it holds the point file 't1.las' and archives hold text inputs only" and
// null, before a decompressor is started; so does one whose directory or listing shows no file (an
// empty archive, or one of folder entries only), with "ERROR: cannot read '<name>': it holds no file".
// The files of a zip archive are listed in its directory,
// those of 7z and rar archives in the listing of "7z l -ba -slt -bse0 NAME" and "unrar lt NAME" (an
// archive that cannot be listed is neither warned about nor refused). A gzip file holds one file,
// named by the archive's name.
//
// The stream holds the decompressor's process. When the stream reaches its end, the decompressor is
// waited for: when it failed (a cut or damaged archive), "ERROR: decompressor '<program>' failed for
// '<name>'" is printed and the read fails, so that ferror is set. fclose waits for a decompressor
// not yet waited for (it ends once its pipe is closed); fclose returns EOF after a failure.
FILE* open_archive_or_file(const char* file_name, const char* mode, bool* piped);

// Makes open_archive_or_file serve every fopen_compressed call of the program; called at start.
void install_archive_opener();

#endif
