#ifndef POINTLIB_BYTESTREAMIN_HPP
#define POINTLIB_BYTESTREAMIN_HPP

#include "pointlib/types.hpp"

// The one interface through which every binary reader takes its bytes.
// A read that cannot deliver all requested bytes throws the integer -1.
class ByteStreamIn
{
public:
  virtual U32 getByte() = 0;
  virtual void getBytes(U8* bytes, const U32 num_bytes) = 0;
  virtual void get16bitsLE(U8* bytes) = 0;
  virtual void get32bitsLE(U8* bytes) = 0;
  virtual void get64bitsLE(U8* bytes) = 0;
  virtual void get16bitsBE(U8* bytes) = 0;
  virtual void get32bitsBE(U8* bytes) = 0;
  virtual void get64bitsBE(U8* bytes) = 0;
  virtual bool isSeekable() const = 0;
  virtual I64 tell() const = 0;
  virtual bool seek(const I64 position) = 0;
  virtual bool seekEnd(const I64 distance = 0) = 0;
  virtual bool skipBytes(const U32 num_bytes) { return seek(tell() + num_bytes); }
  virtual ~ByteStreamIn() = default;
};

#endif
