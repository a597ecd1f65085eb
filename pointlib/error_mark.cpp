/*
 * Prints how a step ended, given the errors since a mark: once a cause is printed the outcome
 * continues it, indented, and otherwise it becomes an ERROR line of its own and is counted.
 */
#include "pointlib/error_mark.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "pointlib/last_error_line.hpp"

namespace {

void vprint_outcome_line(const ErrorMark& since, const char* format, va_list arguments)
{
  // Measuring uses up an argument list, so it works on a copy and leaves the original for the
  // formatting pass.
  va_list measured;
  va_copy(measured, arguments);
  const int length = vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, arguments);
  if (since.cause_printed())
    put_continuation(("         " + std::string(text.data())).c_str());
  else
    print_error("ERROR: %s", text.data());
}

}  // namespace

bool ErrorMark::cause_names(const std::string& shown) const
{
  // Searches continuations too, but only lines still held: a name in a dropped line gives false,
  // and the follow-up is printed.
  return cause_printed() && error_lines_after_hold(count, shown);
}

std::string quoted_file_name(const std::string& name) { return "'" + name + "'"; }

void print_outcome_line(const ErrorMark& since, const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_outcome_line(since, format, arguments);
  va_end(arguments);
}

void print_follow_up_line(const ErrorMark& since, const std::string& shown, const char* format, ...)
{
  if (since.cause_names(shown)) return;
  va_list arguments;
  va_start(arguments, format);
  vprint_outcome_line(since, format, arguments);
  va_end(arguments);
}
