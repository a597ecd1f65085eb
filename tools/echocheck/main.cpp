// echocheck: groups the returns of each laser pulse by GPS time; checks and repairs their numbering,
// stores their distances and reports their statistics.

#include "tools/common/archive_opener.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/echocheck/echocheck_gui.hpp"
#include "tools/echocheck/echocheck_run.hpp"

int main(int argc, char* argv[])
{
  // archived inputs are read through the external decompressors
  install_archive_opener();
  exit_tool(run_echocheck(argc, argv, start_echocheck_gui), false);
}
