#ifndef IO_INPUT_WARNINGS_HPP
#define IO_INPUT_WARNINGS_HPP

#include <cstdint>

// What the readers have already said about an input in this run. A program reads an input several
// times (two passes, a header read before the points, a reader made anew under its layers), and each
// pass opens it again; a warning about the input belongs to the run, not to the pass, so it is said
// once per input and run.
//
// An input is the file a name leads to as it is now (device, inode, size, modification time; the
// name itself where there is no such file): spelt otherwise it is the same input, rewritten it is
// another one. A stream without a name (the standard input) is read once and is always new.
//
// A warning of one kind is said once (first_warning_for_input); warnings that come with a place in
// the input, such as the lines a text reader skips, are said up to the furthest place any pass has
// reached (input_warnings_said, note_input_warnings_said), so that a pass that stopped early leaves the
// rest to the next one. Safe to call from several threads.

// True the first time the warning `kind` is asked for about the named input in this run; always true
// for an empty or null name.
bool first_warning_for_input(const char* file_name, const char* kind);

// How far warnings of `kind` about the named input were said by earlier passes (0: not at all, and
// always 0 for an empty or null name).
std::uint64_t input_warnings_said(const char* file_name, const char* kind);

// Records that warnings of `kind` about the named input were said up to `extent`; a smaller extent
// than one recorded before changes nothing.
void note_input_warnings_said(const char* file_name, const char* kind, std::uint64_t extent);

#endif
