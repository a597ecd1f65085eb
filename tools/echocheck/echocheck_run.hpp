#ifndef TOOLS_ECHOCHECK_ECHOCHECK_RUN_HPP
#define TOOLS_ECHOCHECK_ECHOCHECK_RUN_HPP

#include "tools/common/tool_run.hpp"

// One run of echocheck: parses the command line (the library parsers blank the words they take),
// checks the settings and runs one mode over the inputs one after the other: the check of the
// return numbering, the repair of the number of returns, the store of the return distance, or the
// return statistics. Returns the exit code: 0 for a normal end and after -h, -help or -version,
// 1 after any error.
// Without arguments or with -gui the run goes to start_front_end.
int run_echocheck(int argc, char* argv[], FrontEndStart start_front_end);

#endif
