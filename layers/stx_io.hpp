#ifndef LAYERS_STX_IO_HPP
#define LAYERS_STX_IO_HPP

#include <cstdio>
#include <cstring>

#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"
#include "pointlib/types.hpp"

// Little-endian fields of STX files: each read or write either succeeds or prints the one line the
// format gives for that field ("ERROR: reading %s" / "ERROR: writing %s" with the caller's words
// already in the format) and answers false. A read past the end of a stream is such a failure.
namespace stx_io {

template <typename T>
bool get(ByteStreamIn* stream, T& value, const char* message = nullptr, int index = -1)
{
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "a number of 1, 2, 4 or 8 bytes");
  // the value stays as it was when the field is cut short
  U8 bytes[sizeof(T)];
  if (!read_bytes(stream, bytes, sizeof(T)))
  {
    if (message) print_message(message, index);
    return false;
  }
  std::memcpy(&value, bytes, sizeof(T));
  return true;
}

inline bool get_bytes(ByteStreamIn* stream, void* bytes, U32 count, const char* message = nullptr, int index = -1)
{
  if (read_bytes(stream, bytes, count)) return true;
  if (message) print_message(message, index);
  return false;
}

// skips count bytes by reading them (the stream may not be positionable beyond its bounds)
inline bool skip(ByteStreamIn* stream, I64 count, const char* message = nullptr, int index = -1)
{
  U8 scratch[256];
  while (count > 0)
  {
    const U32 step = count > 256 ? 256 : static_cast<U32>(count);
    if (!read_bytes(stream, scratch, step))
    {
      if (message) print_message(message, index);
      return false;
    }
    count -= step;
  }
  return true;
}

template <typename T>
bool put(ByteStreamOut* stream, const T& value, const char* message = nullptr, int index = -1)
{
  U8 bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (stream->putBytes(bytes, sizeof(T))) return true;
  if (message) print_message(message, index);
  return false;
}

inline bool put_bytes(ByteStreamOut* stream, const void* bytes, U32 count, const char* message = nullptr,
                      int index = -1)
{
  if (stream->putBytes(static_cast<const U8*>(bytes), count)) return true;
  if (message) print_message(message, index);
  return false;
}

}  // namespace stx_io

#endif
