// strata: records the differences between a point file and a modified copy as layers, applies, lists
// and deletes layers, and detaches the LAS 1.4 attributes of a file into a layer.

#include "tools/common/archive_opener.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/strata/strata_run.hpp"

// started without arguments (from a file browser), the window waits for ENTER before it closes
int main(int argc, char* argv[])
{
  // archived inputs are read through the external decompressors
  install_archive_opener();
  exit_tool(run_strata(argc, argv), argc == 1);
}
