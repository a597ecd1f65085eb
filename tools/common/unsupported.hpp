#ifndef TOOLS_COMMON_UNSUPPORTED_HPP
#define TOOLS_COMMON_UNSUPPORTED_HPP

// The refusals of what the programs do not do yet: the graphical front-end (-gui and the start
// without arguments) and several processes (-cores with several unmerged inputs). Each prints its
// ERROR line; the run then ends with exit code 1.

#include "pointlib/types.hpp"

class LASreadOpener;

// "ERROR: the graphical front-end is not supported yet: cannot use '-gui'"; returns false.
bool refuse_gui_option();

// The line for a program started without arguments, which would open the front-end.
void refuse_start_without_arguments();

// Checks -cores against the inputs: merged inputs or a single input run on one core with a
// WARNING; several unmerged inputs are refused. True when the run may go on.
bool check_cores(I32 cores, const LASreadOpener& read_opener);

#endif
