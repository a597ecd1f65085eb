// The small reading steps the parts of the LAS reader share.
#include "io/las_read_fields.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"

namespace {

// user data and EVLR payloads are read in steps of this size, so that a size read from a damaged
// file never allocates more than the data that is really there
const U32 READ_STEP = 1 << 20;

// the bytes skipped on a stream that cannot seek are read in pieces of this size
const U32 SKIP_PIECE = 65536;

}  // namespace

namespace las_read {

bool report(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  vprint_message(format, arguments);
  va_end(arguments);
  return false;
}

U8* get_block(ByteStreamIn* stream, U64 size)
{
  U8* block = nullptr;
  U64 done = 0;
  while (done < size)
  {
    const U32 step = static_cast<U32>(size - done < READ_STEP ? size - done : READ_STEP);
    U8* grown = static_cast<U8*>(std::realloc(block, static_cast<size_t>(done + step)));
    if (grown == nullptr || !read_bytes(stream, (block = grown) + done, step))
    {
      std::free(block);
      return nullptr;
    }
    done += step;
  }
  return block;
}

bool skip_bytes(ByteStreamIn* stream, U64 count)
{
  std::vector<U8> piece(static_cast<size_t>(std::min<U64>(count, SKIP_PIECE)));
  try
  {
    while (count > 0)
    {
      const U32 now = static_cast<U32>(std::min<U64>(count, SKIP_PIECE));
      stream->getBytes(piece.data(), now);
      count -= now;
    }
  }
  catch (int)
  {
    return false;
  }
  return true;
}

I64 stream_size(ByteStreamIn* stream)
{
  const I64 position = stream->tell();
  if (!stream->seekEnd(0)) return -1;
  const I64 size = stream->tell();
  if (!stream->seek(position)) return -1;
  return size;
}

}  // namespace las_read
