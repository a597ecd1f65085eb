#include "pointlib/error_line.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> error_printed{false};

// whether a message text of the suite is an ERROR line
bool begins_with_error(const char* text)
{
  while (*text == '\n') text++;
  return std::strncmp(text, "ERROR", 5) == 0;
}

}  // namespace

void print_error(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_error(format, arguments);
  va_end(arguments);
}

void vprint_error(const char* format, va_list arguments)
{
  error_printed.store(true);
  std::vfprintf(stderr, format, arguments);
}

void print_message(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_message(format, arguments);
  va_end(arguments);
}

void vprint_message(const char* format, va_list arguments)
{
  if (begins_with_error(format)) error_printed.store(true);
  std::vfprintf(stderr, format, arguments);
}

void put_message(const char* text)
{
  if (begins_with_error(text)) error_printed.store(true);
  std::fputs(text, stderr);
}

bool error_line_printed() { return error_printed.load(); }
