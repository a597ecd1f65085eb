// echocheck: groups the returns of each laser pulse by GPS time; checks and repairs their numbering,
// stores their distances and reports their statistics.

#include "tools/echocheck/echocheck_run.hpp"
#include "tools/common/tool_run.hpp"

int main(int argc, char* argv[]) { exit_tool(run_echocheck(argc, argv), false); }
