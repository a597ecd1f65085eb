#ifndef POINTLIB_BYTESTREAMOUTARRAY_HPP
#define POINTLIB_BYTESTREAMOUTARRAY_HPP

#include "pointlib/ByteStreamOut.hpp"

#include <cstdlib>
#include <cstring>

// Output stream that collects the bytes written in a growing memory block. The block is
// allocated with the malloc family, like the header's record payloads, so that a detached
// block can become a payload and be released the same way. Positions lie inside the data
// written so far.
class ByteStreamOutArray : public ByteStreamOut
{
public:
  // Starts with room for initial_capacity bytes (none when that is not positive).
  explicit ByteStreamOutArray(const I64 initial_capacity = 1024);
  ~ByteStreamOutArray() override { std::free(buffer); }
  ByteStreamOutArray(const ByteStreamOutArray&) = delete;
  ByteStreamOutArray& operator=(const ByteStreamOutArray&) = delete;

  // The block (valid until the next put, which may move it) and the number of bytes in it.
  U8* getBuffer() const { return buffer; }
  I64 getLength() const { return length; }

  // Hands the block over to the caller, who releases it with free(); the stream is then empty.
  U8* detachBuffer();

  bool putByte(U8 byte) override
  {
    if (position == capacity && !reserve(position + 1)) return false;
    buffer[position++] = byte;
    if (position > length) length = position;
    return true;
  }

  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    if (num_bytes == 0) return true;
    if (capacity - position < (I64)num_bytes && !reserve(position + num_bytes)) return false;
    memcpy(buffer + position, bytes, num_bytes);
    position += num_bytes;
    if (position > length) length = position;
    return true;
  }

  bool isSeekable() const override { return true; }
  I64 tell() const override { return position; }

  // A position past the end of the data is refused.
  bool seek(const I64 position) override
  {
    if (position < 0 || position > length) return false;
    this->position = position;
    return true;
  }

  bool seekEnd() override
  {
    position = length;
    return true;
  }

private:
  // Makes room for at least needed bytes, growing the block geometrically; false when the
  // allocation fails, in which case the block and its data stay as they were.
  bool reserve(const I64 needed);

  U8* buffer = nullptr;
  I64 capacity = 0;
  I64 length = 0;
  I64 position = 0;
};

// the stream with little- and big-endian numbers
class ByteStreamOutArrayLE : public ByteStreamOutLittleEndian<ByteStreamOutArray>
{
public:
  using ByteStreamOutLittleEndian::ByteStreamOutLittleEndian;
};

#endif
