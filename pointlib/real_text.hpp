#ifndef POINTLIB_REAL_TEXT_HPP
#define POINTLIB_REAL_TEXT_HPP

// Reals in option texts that are written back for parsing again (unparse, command lines of child
// processes): the fewest significant digits that read back as the same value, "C" numeric locale.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pointlib/types.hpp"

// the single nearest to a double; from halfway between the largest single and 2^128 on it is an
// infinity
inline F32 nearest_single(F64 value)
{
  static const F64 overflow = std::ldexp(33554431.0, 103);
  if (std::fabs(value) >= overflow) return value < 0 ? -HUGE_VALF : HUGE_VALF;
  return static_cast<F32>(value);
}

// a number text read as single precision
inline F32 read_single_text(const char* text) { return nearest_single(std::strtod(text, nullptr)); }

// The fewest significant digits (at most max_digits) whose text `reads_back` to the value; whole
// numbers below 10^15 are written without an exponent, as a user types them.
template <class Real, class ReadBack>
std::string shortest_real_text(Real value, int max_digits, ReadBack reads_back)
{
  if (std::isnan(value)) return "nan";
  char text[48];
  for (int precision = 1; precision <= max_digits; precision++)
  {
    std::snprintf(text, sizeof(text), "%.*g", precision, static_cast<F64>(value));
    if (reads_back(text) == value) break;
  }
  if (std::strchr(text, 'e') && std::fabs(value) < 1e15 && std::floor(value) == value)
    std::snprintf(text, sizeof(text), "%.0f", static_cast<F64>(value));
  return text;
}

inline std::string shortest_double_text(F64 value)
{
  return shortest_real_text(value, 17, [](const char* text) { return std::strtod(text, nullptr); });
}

inline std::string shortest_single_text(F32 value) { return shortest_real_text(value, 9, read_single_text); }

#endif
