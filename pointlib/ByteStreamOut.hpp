#ifndef POINTLIB_BYTESTREAMOUT_HPP
#define POINTLIB_BYTESTREAMOUT_HPP

#include "pointlib/types.hpp"

// The single output abstraction of the binary writers. Never throws, never prints:
// every operation reports success and the caller names the failed field.
class ByteStreamOut
{
public:
  virtual bool putByte(U8 byte) = 0;
  virtual bool putBytes(const U8* bytes, U32 num_bytes) = 0;
  virtual bool put16bitsLE(const U8* bytes) = 0;
  virtual bool put32bitsLE(const U8* bytes) = 0;
  virtual bool put64bitsLE(const U8* bytes) = 0;
  virtual bool put16bitsBE(const U8* bytes) = 0;
  virtual bool put32bitsBE(const U8* bytes) = 0;
  virtual bool put64bitsBE(const U8* bytes) = 0;
  virtual bool isSeekable() const = 0;
  virtual I64 tell() const = 0;
  virtual bool seek(const I64 position) = 0;
  virtual bool seekEnd() = 0;
  virtual ~ByteStreamOut() = default;
};

#endif
