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
    if (!stream.good()) throw(int) - 1;
  }

  bool isSeekable() const override { return !stream.fail(); }
  I64 tell() const override { return (I64)stream.tellg(); }
  bool seek(const I64 position) override;
  bool seekEnd(const I64 distance = 0) override;

protected:
  std::istream& stream;
};

// Little-endian numbers go straight into place; big-endian ones are reversed.
class ByteStreamInIstreamLE : public ByteStreamInIstream
{
public:
  explicit ByteStreamInIstreamLE(std::istream& stream) : ByteStreamInIstream(stream) {}

  void get16bitsLE(U8* bytes) override { getBytes(bytes, 2); }
  void get32bitsLE(U8* bytes) override { getBytes(bytes, 4); }
  void get64bitsLE(U8* bytes) override { getBytes(bytes, 8); }
  void get16bitsBE(U8* bytes) override { get_reversed(bytes, 2); }
  void get32bitsBE(U8* bytes) override { get_reversed(bytes, 4); }
  void get64bitsBE(U8* bytes) override { get_reversed(bytes, 8); }

private:
  void get_reversed(U8* bytes, const U32 num_bytes)
  {
    getBytes(swap_buffer, num_bytes);
    for (U32 i = 0; i < num_bytes; i++) bytes[i] = swap_buffer[num_bytes - 1 - i];
  }

  U8 swap_buffer[8];
};

#endif
