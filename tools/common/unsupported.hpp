#ifndef TOOLS_COMMON_UNSUPPORTED_HPP
#define TOOLS_COMMON_UNSUPPORTED_HPP

// The refusals of what the programs do not do yet: layer files (-istx, -ostx) and several processes
// (-cores with several unmerged inputs). Each prints its ERROR line; the run then ends with exit code 1.

#include "pointlib/types.hpp"

class LASreadOpener;

// "ERROR: layer files are not supported yet: cannot use '<word>'"; returns false.
bool refuse_layer_option(const char* word);

// Checks -cores against the inputs: merged inputs or a single input run on one core with a
// WARNING; several unmerged inputs are refused. True when the run may go on.
bool check_cores(I32 cores, const LASreadOpener& read_opener);

#endif
