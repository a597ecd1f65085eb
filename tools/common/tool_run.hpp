#ifndef TOOLS_COMMON_TOOL_RUN_HPP
#define TOOLS_COMMON_TOOL_RUN_HPP

// What every program of the suite shares about its run: the identity it stamps into output headers,
// its version line, the end of the run, and the clock that times it.

#include "pointlib/run_warnings.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASreadOpener;

// Starts a program's graphical front-end (with an opener, its files loaded at start) and returns the
// exit code. Only a program's main links the window and hands its starter to the run.
using FrontEndStart = int (*)(int argc, char* argv[], LASreadOpener* opener);

// the version of the programs, printed by -version and stamped into output headers
const I32 TOOL_VERSION = 170828;
// the system identifier of every header the programs write
constexpr const char* SUITE_SYSTEM_IDENTIFIER = "Vantrell by quillmarsh GmbH";

// Ends the process with the exit code, or with 1 when the code is 0 but the run printed an ERROR line
// (pointlib/error_line.hpp); with wait it first prints "<press ENTER>" and reads one character from the
// standard input.
[[noreturn]] void exit_tool(int code, bool wait);

// Seconds since the start of the process, from a steady clock.
F64 clock_seconds();

// Fills a 32-byte header text field with at most 31 characters of the text and zeros.
void set_header_text(char field[32], const char* text);

// Stamps an output header: the suite's system identifier and "<program> (<version>)" as the
// generating software.
void stamp_output_header(LASheader* header, const char* program);

// Makes a leading en dash (byte 0x96, as some editors type it) of every argument from the second on
// the '-' it stands for.
void replace_leading_en_dashes(int argc, char* argv[]);

// Prints the version line "<program> (<version>) of Vantrell by quillmarsh GmbH".
void print_tool_version(const char* program);

#endif
