#ifndef POINTLIB_LAST_ERROR_LINE_HPP
#define POINTLIB_LAST_ERROR_LINE_HPP

// The last ERROR line printed (pointlib/error_line.hpp) in this process, without its line break; empty
// when none was. For a window, where no terminal shows the standard error.

#include <string>

std::string last_error_line();

// The first ERROR line printed through print_error once `mark` ERROR lines had been printed
// (error_lines_printed before a step), without its line break: the cause of a step that printed
// several. The last ERROR line where that one is not held (the last 16 are) or none was printed since.
std::string error_line_after(unsigned long mark);

// Whether an ERROR line printed once `mark` ERROR lines had been printed, or a line that continues one
// (put_continuation), holds `words`, among the last lines held.
bool error_lines_after_hold(unsigned long mark, const std::string& words);

#endif
