#ifndef CODEC_ARITHMETICDECODER_HPP
#define CODEC_ARITHMETICDECODER_HPP

#include "codec/ArithmeticModel.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/types.hpp"

#include <cstddef>

// 32-bit range decoder, the mirror of ArithmeticEncoder. The end of the input stream throws
// the int -1 (from the stream); a value that cannot have been written throws the int 4711.
//
// The coded bytes are taken without a virtual call per byte wherever possible: straight from a
// memory stream, or from a block the caller already read from the stream (a whole chunk). When
// such a block is used up, decoding goes on with the stream's own bytes, exactly as if the block
// had never been taken from it.
class ArithmeticDecoder : public ArithmeticCoderModels<false>
{
public:
  ArithmeticDecoder() = default;

  // Binds the stream; with read_start the first 4 bytes of the coded stream are read at once.
  // False (and nothing changed) for none.
  bool init(ByteStreamIn* in, bool read_start = true);
  // Decodes from the size bytes at data first and goes on with in's bytes after them; reads the
  // first 4 bytes of the coded stream at once. False for no stream.
  bool init(const U8* data, size_t size, ByteStreamIn* in);
  // Detaches the stream and lets go of a block given to init; reads nothing.
  void done();
  // Where decoding stands in the stream: the position after the last byte consumed.
  I64 tell() const { return instream->tell() - (end - next); }

  inline U32 getBit(ArithmeticBitModel* model);
  inline U32 getSymbol(ArithmeticModel* model);
  inline U32 getRawBits(U32 bits);
  inline U32 getRaw16();
  U32 getRaw32();
  U64 getRaw64();

  // the stream bound by init, for coders that read next to the coded data
  ByteStreamIn* getByteStreamIn() const { return instream; }

  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // Thrown for a coded value that no encoder can have produced.
  static const int AC_CORRUPT = 4711;

private:
  U32 next_byte()
  {
    if (array) return array->takeByte();
    return next != end ? *next++ : byte_after_block();
  }
  U32 byte_after_block();
  void renorm_dec_interval()
  {
    do
    {
      value = (value << 8) | next_byte();
    } while ((length <<= 8) < AC_MIN_LENGTH);
  }
  void read_start_bytes();

  ByteStreamIn* instream = nullptr;
  ByteStreamInArray* array = nullptr;  // the bound stream when it is a memory stream
  const U8* next = nullptr;            // the rest of a block given to init

  const U8* end = nullptr;
  U32 value = 0;
  U32 length = 0;
};

inline U32 ArithmeticDecoder::getBit(ArithmeticBitModel* m)
{
  const U32 x = m->bit_0_prob * (length >> BM_LENGTH_SHIFT);
  const U32 sym = (value >= x);
  if (sym == 0)
  {
    length = x;
    ++m->bit_0_count;
  }
  else
  {
    value -= x;
    length -= x;
  }
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  if (--m->bits_until_update == 0) m->update();
  return sym;
}

inline U32 ArithmeticDecoder::getSymbol(ArithmeticModel* m)
{
  U32 sym, x, y = length;
  const U32* const distribution = m->distribution;
  // value and the narrowed length stay in registers through the search
  const U32 v = value;
  U32 l = length >> DM_LENGTH_SHIFT;

  if (m->decoder_table)
  {
    // the table narrows the search to the symbols whose scaled start falls in this slot
    const U32 dv = v / l;
    const U32 t = dv >> m->table_shift;
    // a valid stream keeps value below length, so t never passes the table's last slot;
    // anything else is corrupt data and would index past the table
    if (t > m->table_size) throw AC_CORRUPT;
    sym = m->decoder_table[t];
    U32 n = m->decoder_table[t + 1] + 1;
    while (n > sym + 1)
    {
      const U32 k = (sym + n) >> 1;
      if (distribution[k] > dv)
        n = k;
      else
        sym = k;
    }
    x = distribution[sym] * l;
    if (sym != m->last_symbol) y = distribution[sym + 1] * l;
  }
  else
  {
    // bisection over the whole alphabet
    x = sym = 0;
    U32 n = m->symbols;
    U32 k = n >> 1;
    do
    {
      const U32 z = l * distribution[k];
      if (z > v)
      {
        n = k;
        y = z;
      }
      else
      {
        sym = k;
        x = z;
      }
    } while ((k = (sym + n) >> 1) != sym);
  }

  value = v - x;
  length = y - x;
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
  return sym;
}

inline U32 ArithmeticDecoder::getRawBits(U32 bits)
{
  if (bits > 19)
  {
    const U32 low = getRaw16();
    const U32 high = getRawBits(bits - 16);
    return (high << 16) | low;
  }
  const U32 sym = value / (length >>= bits);
  value -= length * sym;
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  if (sym >= (1u << bits)) throw AC_CORRUPT;
  return sym;
}

inline U32 ArithmeticDecoder::getRaw16()
{
  const U32 sym = value / (length >>= 16);
  value -= length * sym;
  renorm_dec_interval();
  if (sym >= (1u << 16)) throw AC_CORRUPT;
  return sym;
}

#endif
