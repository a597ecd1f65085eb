#ifndef POINTLIB_BYTESTREAMINARRAY_HPP
#define POINTLIB_BYTESTREAMINARRAY_HPP

#include "pointlib/ByteStreamIn.hpp"

#include <cstring>

// Input stream over a memory block that somebody else holds; the block must outlive the
// reads and is never freed by the stream.
class ByteStreamInArray : public ByteStreamIn
{
public:
  // Reads from the caller's block from its start; a null block gives an empty stream.
  void setBuffer(const U8* data, const I64 length)
  {
    buffer = data;
    this->length = (data == nullptr || length < 0) ? 0 : length;
    position = 0;
  }

  U32 getByte() override { return takeByte(); }

  // getByte without the virtual call, for readers that know they hold a memory stream
  U32 takeByte()
  {
    if (position >= length) throw(int) - 1;
    return buffer[position++];
  }

  // Copies nothing when fewer than num_bytes bytes are left.
  void getBytes(U8* bytes, const U32 num_bytes) override
  {
    if (length - position < (I64)num_bytes) throw(int) - 1;
    if (num_bytes == 0) return;
    memcpy(bytes, buffer + position, num_bytes);
    position += num_bytes;
  }

  bool isSeekable() const override { return true; }
  I64 tell() const override { return position; }

  bool seek(const I64 position) override
  {
    if (position < 0 || position > length) return false;
    this->position = position;
    return true;
  }

  bool seekEnd(const I64 distance = 0) override
  {
    if (distance < 0 || distance > length) return false;
    position = length - distance;
    return true;
  }

protected:
  const U8* buffer = nullptr;
  I64 length = 0;
  I64 position = 0;
};

// the stream with little- and big-endian numbers
class ByteStreamInArrayLE : public ByteStreamInLittleEndian<ByteStreamInArray>
{
public:
  using ByteStreamInLittleEndian::ByteStreamInLittleEndian;
};

#endif
