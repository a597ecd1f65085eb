#ifndef POINTLIB_BYTESTREAMOUTNIL_HPP
#define POINTLIB_BYTESTREAMOUTNIL_HPP

#include "pointlib/ByteStreamOut.hpp"

// Output stream that stores nothing and counts every byte put into it, wherever it was
// positioned: a seek followed by puts grows the count as if the bytes were appended, so tell
// always answers the total written so far.
class ByteStreamOutNil : public ByteStreamOut
{
public:
  bool putByte(U8) override
  {
    byte_count++;
    return true;
  }
  bool putBytes(const U8*, U32 num_bytes) override
  {
    byte_count += num_bytes;
    return true;
  }
  bool put16bitsLE(const U8*) override
  {
    byte_count += 2;
    return true;
  }
  bool put32bitsLE(const U8*) override
  {
    byte_count += 4;
    return true;
  }
  bool put64bitsLE(const U8*) override
  {
    byte_count += 8;
    return true;
  }
  bool put16bitsBE(const U8*) override
  {
    byte_count += 2;
    return true;
  }
  bool put32bitsBE(const U8*) override
  {
    byte_count += 4;
    return true;
  }
  bool put64bitsBE(const U8*) override
  {
    byte_count += 8;
    return true;
  }
  bool isSeekable() const override { return true; }
  I64 tell() const override { return byte_count; }
  bool seek(const I64) override { return true; }
  bool seekEnd() override { return true; }

private:
  I64 byte_count = 0;
};

#endif
