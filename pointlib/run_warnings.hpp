#ifndef POINTLIB_RUN_WARNINGS_HPP
#define POINTLIB_RUN_WARNINGS_HPP

// The children of a run on several cores get the command line as it was typed. Their parent has
// already said what there is to say about it (renamed options, output names), once for the run; each
// child leaves these warnings out, whichever floor of the suite prints them.

// The variable the -cores runner sets in the environment of each child process: the parent printed
// the warnings about the command line that all children share.
constexpr const char* PARENT_WARNED_VARIABLE = "POINTSUITE_PARENT_WARNED";

// Whether this process is a child of a run on several cores whose parent printed the warnings about
// the command line.
bool run_warnings_printed_by_parent();

// The variable the -cores runner sets in the environment of each child process: the parent's whole
// command line, as the description of the layers the child writes, so that they are those one
// process writes for the same input (at most the 4095 characters a description holds).
constexpr const char* PARENT_COMMAND_LINE_VARIABLE = "POINTSUITE_PARENT_COMMAND_LINE";

// The command line of the parent of a child of a run on several cores; null in any other process.
const char* command_line_of_parent();

#endif
