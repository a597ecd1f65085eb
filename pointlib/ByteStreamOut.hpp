#ifndef POINTLIB_BYTESTREAMOUT_HPP
#define POINTLIB_BYTESTREAMOUT_HPP

#include "pointlib/types.hpp"

#include <cstring>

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

  // Packs the low num_bits bits (1 to 32) of bits above the pending bits, least significant
  // first; once 32 or more bits are pending, the low 32 go out as one little-endian word.
  // Bits above num_bits are ignored. A width above 32 writes nothing and fails.
  bool putBitField(const U32 bits, const U32 num_bits)
  {
    if (num_bits == 0) return true;
    if (num_bits > 32) return false;
    bit_buffer |= ((U64)(bits & (U32)((((U64)1) << num_bits) - 1))) << num_bit_buffer;
    num_bit_buffer += num_bits;
    if (num_bit_buffer < 32) return true;
    const bool ok = put_low_word();
    bit_buffer >>= 32;
    num_bit_buffer -= 32;
    return ok;
  }

  // Writes the pending bits, if any, as one more little-endian word that holds them in its
  // low bits (the high bits zero) and empties the bit buffer.
  bool flushBitField()
  {
    if (num_bit_buffer == 0) return true;
    const bool ok = put_low_word();
    bit_buffer = 0;
    num_bit_buffer = 0;
    return ok;
  }

private:
  bool put_low_word()
  {
    const U32 word = (U32)bit_buffer;
    U8 bytes[4];
    memcpy(bytes, &word, 4);
    return put32bitsLE(bytes);
  }

  // bits given to putBitField but not yet written (fewer than 32 between calls)
  U64 bit_buffer = 0;
  U32 num_bit_buffer = 0;
};

// Adds the numbers to a stream of this little-endian host: little-endian numbers are written as they
// lie in memory, big-endian ones reversed. Each stream's LE class is its byte access with this added
// (ByteStreamOutFileLE is ByteStreamOutLittleEndian<ByteStreamOutFile>).
template <class Stream>
class ByteStreamOutLittleEndian : public Stream
{
public:
  using Stream::Stream;

  bool put16bitsLE(const U8* bytes) override { return this->putBytes(bytes, 2); }
  bool put32bitsLE(const U8* bytes) override { return this->putBytes(bytes, 4); }
  bool put64bitsLE(const U8* bytes) override { return this->putBytes(bytes, 8); }
  bool put16bitsBE(const U8* bytes) override { return put_reversed(bytes, 2); }
  bool put32bitsBE(const U8* bytes) override { return put_reversed(bytes, 4); }
  bool put64bitsBE(const U8* bytes) override { return put_reversed(bytes, 8); }

private:
  bool put_reversed(const U8* bytes, const U32 num_bytes)
  {
    U8 swap[8];
    for (U32 i = 0; i < num_bytes; i++) swap[i] = bytes[num_bytes - 1 - i];
    return this->putBytes(swap, num_bytes);
  }
};

#endif
