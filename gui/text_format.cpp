/*
 * Formats into a fixed buffer of 512 bytes, cutting longer results.
 */
#include "gui/text_format.hpp"

#include <cstdarg>
#include <cstdio>

std::string text_format(const char* pattern, ...)
{
  char text[512];
  va_list args;
  va_start(args, pattern);
  vsnprintf(text, sizeof(text), pattern, args);
  va_end(args);
  return text;
}
