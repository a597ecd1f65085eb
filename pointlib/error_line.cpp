#include "pointlib/error_line.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// the ERROR lines printed so far
std::atomic<unsigned long> errors_printed{0};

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
  errors_printed.fetch_add(1);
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
  if (begins_with_error(format)) errors_printed.fetch_add(1);
  std::vfprintf(stderr, format, arguments);
}

void put_message(const char* text)
{
  if (begins_with_error(text)) errors_printed.fetch_add(1);
  std::fputs(text, stderr);
}

bool error_line_printed() { return errors_printed.load() != 0; }

unsigned long error_lines_printed() { return errors_printed.load(); }
