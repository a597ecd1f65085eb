/*
 * Each mode answers 1, the exit code for errors, without reading its run.
 */
#include "tools/strata/strata_modes.hpp"
int run_detach(StrataRun&) { return 1; }
int run_add(StrataRun&) { return 1; }
int run_difference(StrataRun&) { return 1; }
int run_layer_files(StrataRun&) { return 1; }
