#ifndef TOOLS_SPECKTRIM_SPECKTRIM_RUN_HPP
#define TOOLS_SPECKTRIM_SPECKTRIM_RUN_HPP

#include "tools/common/tool_run.hpp"

// One run of specktrim: parses the command line (the library parsers blank the words they take),
// checks the settings and processes the inputs one after the other: grid the points, find the
// isolated cells, write the output with their points classified, flagged or removed. Returns the
// exit code: 0 for a normal end and after -h or -version, 1 after any error.
// Without arguments or with -gui the run goes to start_front_end.
int run_specktrim(int argc, char* argv[], FrontEndStart start_front_end);

#endif
