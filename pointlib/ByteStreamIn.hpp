#ifndef POINTLIB_BYTESTREAMIN_HPP
#define POINTLIB_BYTESTREAMIN_HPP

#include "pointlib/types.hpp"

#include <cstring>

// The one interface through which every binary reader takes its bytes.
// A read that cannot deliver all requested bytes throws the integer -1;
// positioning reports failure through its result and never throws.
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

  // Takes the next num_bits bits (1 to 32), least significant first. Whenever fewer bits are
  // pending than asked for, one more little-endian 32-bit word is read and placed above them.
  // A width of 0 or above 32 takes nothing and gives 0.
  U32 getBitField(const U32 num_bits)
  {
    if (num_bits == 0 || num_bits > 32) return 0;
    if (num_bit_buffer < num_bits)
    {
      U8 bytes[4];
      get32bitsLE(bytes);
      U32 word;
      memcpy(&word, bytes, 4);
      bit_buffer |= ((U64)word) << num_bit_buffer;
      num_bit_buffer += 32;
    }
    const U32 value = (U32)(bit_buffer & ((((U64)1) << num_bits) - 1));
    bit_buffer >>= num_bits;
    num_bit_buffer -= num_bits;
    return value;
  }

private:
  // bits read from the stream but not yet taken by getBitField (at most 63 pending)
  U64 bit_buffer = 0;
  U32 num_bit_buffer = 0;
};

// Adds the numbers to a stream of this little-endian host: little-endian numbers go straight into
// place, big-endian ones are reversed. Each stream's LE class is its byte access with this added
// (ByteStreamInFileLE is ByteStreamInLittleEndian<ByteStreamInFile>).
template <class Stream>
class ByteStreamInLittleEndian : public Stream
{
public:
  using Stream::Stream;

  void get16bitsLE(U8* bytes) override { this->getBytes(bytes, 2); }
  void get32bitsLE(U8* bytes) override { this->getBytes(bytes, 4); }
  void get64bitsLE(U8* bytes) override { this->getBytes(bytes, 8); }
  void get16bitsBE(U8* bytes) override { get_reversed(bytes, 2); }
  void get32bitsBE(U8* bytes) override { get_reversed(bytes, 4); }
  void get64bitsBE(U8* bytes) override { get_reversed(bytes, 8); }

private:
  void get_reversed(U8* bytes, const U32 num_bytes)
  {
    U8 swap[8];
    this->getBytes(swap, num_bytes);
    for (U32 i = 0; i < num_bytes; i++) bytes[i] = swap[num_bytes - 1 - i];
  }
};

#endif
