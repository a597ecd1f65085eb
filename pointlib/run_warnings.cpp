/*
 * Looks variables up in the environment; one set to nothing still counts.
 */
#include "pointlib/run_warnings.hpp"

#include <cstdlib>

bool run_warnings_printed_by_parent() { return std::getenv(PARENT_WARNED_VARIABLE) != nullptr; }

const char* command_line_of_parent() { return std::getenv(PARENT_COMMAND_LINE_VARIABLE); }
