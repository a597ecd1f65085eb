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

// the stream with little- and big-endian numbers
class ByteStreamOutOstreamLE : public ByteStreamOutLittleEndian<ByteStreamOutOstream>
{
public:
  using ByteStreamOutLittleEndian::ByteStreamOutLittleEndian;
};

#endif
