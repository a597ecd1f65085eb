#ifndef POINTLIB_ERROR_LINE_HPP
#define POINTLIB_ERROR_LINE_HPP

// The one way the suite prints its own ERROR lines. Every "ERROR: ..." message of the library and the
// programs goes to the standard error through these functions, which note that one was printed; a
// program's run ends with exit code 1 once one was (exit_tool), whatever its code path returned.
// Only the suite's own message texts decide: a file name or other text the user chose is printed as
// it stands and never counts, however it begins or whatever lines it holds.
//
// Safe from any thread: the note is one atomic count, the text goes out with one call of the standard
// error's stream.

#include <cstdarg>

// Prints an ERROR message (its format begins with "ERROR"), formatted as fprintf does, and notes it.
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_error(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// For code that prints whatever message its caller handed it (a table row's text, a field's read
// message): prints the message and notes an ERROR line when the message's own format begins with
// "ERROR", after any empty lines.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_message(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
// the message printed as it stands, as fputs does
void put_message(const char* text);
// A line that continues the last ERROR line (indented, no ERROR line of its own), printed as it stands
// and held with that line (pointlib/last_error_line.hpp).
void put_continuation(const char* text);

// True once an ERROR line was printed in this process.
bool error_line_printed();

// How many ERROR lines were printed in this process: a caller that compares the count before and after
// a step knows whether the step said why it failed.
unsigned long error_lines_printed();

#endif
