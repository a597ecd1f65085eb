#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

// Puts a text into a fixed-size character field of a LAS record (user ID, description, attribute name):
// the field is zero-filled and holds the text cut at its size, with no terminating zero when it is full.
template <std::size_t N>
void put_fixed_text(char (&field)[N], const char* text)
{
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N));
}
