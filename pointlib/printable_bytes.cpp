/*
 * Goes by count alone, so a zero byte is escaped like others and does not end the text.
 */
#include "pointlib/printable_bytes.hpp"

#include <cstdio>

std::string printable_bytes(const void* bytes, size_t count)
{
  const unsigned char* byte = static_cast<const unsigned char*>(bytes);
  std::string shown;
  for (size_t i = 0; i < count; i++)
  {
    if (byte[i] >= 0x20 && byte[i] < 0x7F && byte[i] != '\\')
    {
      shown += static_cast<char>(byte[i]);
      continue;
    }
    // Four characters, as in \x0A, and the terminating zero.
    char escaped[5];
    std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte[i]);
    shown += escaped;
  }
  return shown;
}
