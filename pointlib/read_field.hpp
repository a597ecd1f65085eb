#ifndef POINTLIB_READ_FIELD_HPP
#define POINTLIB_READ_FIELD_HPP

#include <cstdio>

#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/types.hpp"

// The one way a reader of file structures turns the end of the data into a result: a byte stream
// throws when it cannot deliver, these give false instead.

// Reads the next `size` bytes into `target` (a little-endian number of the file goes straight into
// place on this little-endian host). False when the data ends first; the bytes that did arrive may
// already stand in `target`.
inline bool read_bytes(ByteStreamIn* stream, void* target, U32 size)
{
  try
  {
    stream->getBytes(static_cast<U8*>(target), size);
    return true;
  }
  catch (int)
  {
    return false;
  }
}

// Reads the next field like read_bytes; when the data ends first, prints the caller's message and
// gives false, so that a step reads "if (!read_field(...)) return false". The message is formatted
// after the failed read, with the values its arguments hold then (they are taken by reference, so a
// message may show the field itself).
template <typename... Args>
bool read_field(ByteStreamIn* stream, void* target, U32 size, const char* message, const Args&... args)
{
  if (read_bytes(stream, target, size)) return true;
  if constexpr (sizeof...(Args) == 0)
    put_message(message);
  else
    print_message(message, args...);
  return false;
}

#endif
