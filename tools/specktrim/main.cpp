// specktrim: finds isolated points in airborne point clouds and classifies, flags or removes them.

#include "tools/common/archive_opener.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/specktrim/specktrim_gui.hpp"
#include "tools/specktrim/specktrim_run.hpp"

int main(int argc, char* argv[])
{
  // archived inputs are read through the external decompressors
  install_archive_opener();
  exit_tool(run_specktrim(argc, argv, start_gui), false);
}
