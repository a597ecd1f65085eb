#ifndef POINTLIB_BYTESTREAMOUTOSTREAM_HPP
#define POINTLIB_BYTESTREAMOUTOSTREAM_HPP

#include "pointlib/ByteStreamOut.hpp"

#include <ostream>

// Output stream over an output stream of the standard library (not owned). It counts its position
// from its own first byte. As the file stream does, it goes back to patch what it wrote only when the
// stream stood at its first position when this one was made: one behind bytes written before, or one
// that cannot tell its position (a pipe), is written front to back.
class ByteStreamOutOstream : public ByteStreamOut
{
public:
  explicit ByteStreamOutOstream(std::ostream& stream) : stream(stream), seekable(stream.tellp() == std::streampos(0)) {}

  bool putByte(U8 byte) override
  {
    stream.put((char)byte);
    if (!stream.good()) return false;
    position++;
    return true;
  }

  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    stream.write((const char*)bytes, num_bytes);
    if (!stream.good()) return false;
    position += num_bytes;
    return true;
  }

  bool isSeekable() const override { return seekable && !stream.fail(); }
  I64 tell() const override { return stream.fail() ? -1 : position; }
  bool seek(const I64 position) override;
  bool seekEnd() override;

protected:
  std::ostream& stream;

private:
  const bool seekable;
  I64 position = 0;
};

// the stream with little- and big-endian numbers
class ByteStreamOutOstreamLE : public ByteStreamOutLittleEndian<ByteStreamOutOstream>
{
public:
  using ByteStreamOutLittleEndian::ByteStreamOutLittleEndian;
};

#endif
