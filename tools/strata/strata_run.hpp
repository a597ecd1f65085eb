#ifndef TOOLS_STRATA_STRATA_RUN_HPP
#define TOOLS_STRATA_STRATA_RUN_HPP

// Runs strata with its command line and answers the exit code. Started without arguments, it asks
// for the input and output names on the standard input.
int run_strata(int argc, char* argv[]);

#endif
