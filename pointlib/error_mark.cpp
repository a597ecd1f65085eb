#include "pointlib/error_mark.hpp"

#include <cstdio>
#include <string>
#include <vector>

void print_outcome_line(const ErrorMark& since, const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  va_list measured;
  va_copy(measured, arguments);
  const int length = vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  if (since.cause_printed())
    put_message(("         " + std::string(text.data())).c_str());
  else
    print_error("ERROR: %s", text.data());
}
