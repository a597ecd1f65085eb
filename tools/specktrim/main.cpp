// specktrim: finds isolated points in airborne point clouds and classifies, flags or removes them.

#include "tools/specktrim/specktrim_run.hpp"
#include "tools/common/tool_run.hpp"

int main(int argc, char* argv[]) { exit_tool(run_specktrim(argc, argv), false); }
