#ifndef POINTLIB_LAST_ERROR_LINE_HPP
#define POINTLIB_LAST_ERROR_LINE_HPP

// The last ERROR line printed through print_error (pointlib/error_line.hpp) in this process, without
// its line break; empty when none was. For a window, where no terminal shows the standard error.

#include <string>

std::string last_error_line();

#endif
