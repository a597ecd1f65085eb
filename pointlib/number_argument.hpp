#ifndef POINTLIB_NUMBER_ARGUMENT_HPP
#define POINTLIB_NUMBER_ARGUMENT_HPP

// The check that every parser makes on a number its option takes from the command line. The value
// itself is still read as the C library reads it ("5abc" reads 5, "100.0" read as an integer is 100);
// only a text in which no number begins (an option word, a name, an empty text) is refused, so that a
// forgotten value cannot swallow the next option and read as 0.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pointlib/error_line.hpp"

// True when a number begins in `text` as strtod reads one (leading blanks, a sign, digits or a
// decimal point, a hexadecimal number, "nan", "inf"); with `finite`, that number must also be neither
// "nan" nor an infinity. Otherwise prints the one error line that names the option and the text, and
// returns false.
inline bool number_argument(const char* option, const char* text, bool finite = false)
{
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text)
  {
    print_error("ERROR: '%s' needs a number, not '%s'\n", option, text);
    return false;
  }
  if (finite && !std::isfinite(value))
  {
    print_error("ERROR: '%s' needs a finite number, not '%s'\n", option, text);
    return false;
  }
  return true;
}

#endif
