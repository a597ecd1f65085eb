/*
 * Passes byte reads on to a std::istream and keeps no position of its own. The stream's state
 * flags decide success, and since only a reference is held, the stream must outlive this object.
 */
#ifndef POINTLIB_BYTESTREAMINISTREAM_HPP
#define POINTLIB_BYTESTREAMINISTREAM_HPP

#include "pointlib/ByteStreamIn.hpp"

#include <istream>

// Input stream over an input stream of the standard library (not owned).
class ByteStreamInIstream : public ByteStreamIn
{
public:
  explicit ByteStreamInIstream(std::istream& stream) : stream(stream) {}

  U32 getByte() override
  {
    const std::istream::int_type byte = stream.get();
    if (stream.eof() || byte == std::istream::traits_type::eof()) throw(int) - 1;
    return (U32)byte;
  }

  void getBytes(U8* bytes, const U32 num_bytes) override
  {
    stream.read((char*)bytes, num_bytes);
    // A read that ends exactly at the last byte leaves the stream good; one byte more sets eofbit
    // and failbit.
    if (!stream.good()) throw(int) - 1;
  }

  // After a short read this is false until the flags are cleared.
  bool isSeekable() const override { return !stream.fail(); }
  I64 tell() const override { return (I64)stream.tellg(); }
  bool seek(const I64 position) override;
  bool seekEnd(const I64 distance = 0) override;

protected:
  std::istream& stream;
};

// the stream with little- and big-endian numbers
class ByteStreamInIstreamLE : public ByteStreamInLittleEndian<ByteStreamInIstream>
{
public:
  using ByteStreamInLittleEndian::ByteStreamInLittleEndian;
};

#endif
