#ifndef POINTLIB_BYTESTREAMOUTOSTREAM_HPP
#define POINTLIB_BYTESTREAMOUTOSTREAM_HPP

#include "pointlib/ByteStreamOut.hpp"

#include <ostream>

// Output stream over an output stream of the standard library (not owned).
class ByteStreamOutOstream : public ByteStreamOut
{
public:
  explicit ByteStreamOutOstream(std::ostream& stream) : stream(stream) {}

  bool putByte(U8 byte) override
  {
    stream.put((char)byte);
    return stream.good();
  }

  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    stream.write((const char*)bytes, num_bytes);
    return stream.good();
  }

  bool isSeekable() const override { return !stream.fail(); }
  I64 tell() const override { return stream.fail() ? -1 : (I64)stream.tellp(); }
  bool seek(const I64 position) override;
  bool seekEnd() override;

protected:
  std::ostream& stream;
};

// Little-endian numbers are written as they lie in memory; big-endian ones reversed.
class ByteStreamOutOstreamLE : public ByteStreamOutOstream
{
public:
  explicit ByteStreamOutOstreamLE(std::ostream& stream) : ByteStreamOutOstream(stream) {}

  bool put16bitsLE(const U8* bytes) override { return putBytes(bytes, 2); }
  bool put32bitsLE(const U8* bytes) override { return putBytes(bytes, 4); }
  bool put64bitsLE(const U8* bytes) override { return putBytes(bytes, 8); }
  bool put16bitsBE(const U8* bytes) override { return put_reversed(bytes, 2); }
  bool put32bitsBE(const U8* bytes) override { return put_reversed(bytes, 4); }
  bool put64bitsBE(const U8* bytes) override { return put_reversed(bytes, 8); }

private:
  bool put_reversed(const U8* bytes, const U32 num_bytes)
  {
    for (U32 i = 0; i < num_bytes; i++) swap_buffer[i] = bytes[num_bytes - 1 - i];
    return putBytes(swap_buffer, num_bytes);
  }

  U8 swap_buffer[8];
};

#endif
