#include "tools/common/option_table.hpp"

#include <climits>
#include <cstdlib>

int whole_number(const char* text)
{
  const long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

F64 real_number(const char* text) { return strtod(text, nullptr); }
