#ifndef TESTS_SUPPORT_FULL_DISK_HPP
#define TESTS_SUPPORT_FULL_DISK_HPP

// An output in memory that takes `room` bytes and then refuses every byte, like a full disk: for
// tests of what a writer does when its output fails part way.

#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/types.hpp"

class FullDisk : public ByteStreamOutArrayLE
{
public:
  explicit FullDisk(I64 room) : room(room) {}
  bool putByte(U8 byte) override { return tell() < room && ByteStreamOutArrayLE::putByte(byte); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return tell() + num_bytes <= room && ByteStreamOutArrayLE::putBytes(bytes, num_bytes);
  }

private:
  I64 room;
};

#endif
