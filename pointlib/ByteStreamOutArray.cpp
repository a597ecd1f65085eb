#include "pointlib/ByteStreamOutArray.hpp"

ByteStreamOutArray::ByteStreamOutArray(const I64 initial_capacity)
{
  if (initial_capacity <= 0) return;
  buffer = static_cast<U8*>(std::malloc((size_t)initial_capacity));
  if (buffer) capacity = initial_capacity;
}

U8* ByteStreamOutArray::detachBuffer()
{
  U8* block = buffer;
  buffer = nullptr;
  capacity = 0;
  length = 0;
  position = 0;
  return block;
}

bool ByteStreamOutArray::reserve(const I64 needed)
{
  if (needed <= capacity) return true;
  // doubling keeps the cost of many small puts linear; the extra 1024 bytes keep a
  // detached or empty stream from growing in tiny steps
  I64 new_capacity = capacity * 2;
  if (new_capacity < needed + 1024) new_capacity = needed + 1024;
  U8* grown = static_cast<U8*>(std::realloc(buffer, (size_t)new_capacity));
  if (!grown) return false;
  buffer = grown;
  capacity = new_capacity;
  return true;
}
