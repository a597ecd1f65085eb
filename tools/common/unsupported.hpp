#ifndef TOOLS_COMMON_UNSUPPORTED_HPP
#define TOOLS_COMMON_UNSUPPORTED_HPP

// The refusals of what the programs do not do yet: the graphical front-end (-gui and the start
// without arguments). Each prints its ERROR line; the run then ends with exit code 1.

// "ERROR: the graphical front-end is not supported yet: cannot use '-gui'"; returns false.
bool refuse_gui_option();

// The line for a program started without arguments, which would open the front-end.
void refuse_start_without_arguments();

#endif
