#ifndef CODEC_ARITHMETICENCODER_HPP
#define CODEC_ARITHMETICENCODER_HPP

#include "codec/ArithmeticModel.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/types.hpp"

#include <memory>

// 32-bit range encoder: narrows [base, base + length) by the probabilities of adaptive models
// and writes the settled top bytes of base. Produced bytes pass through a 2048-byte ring
// buffer flushed in halves, so that a carry can still reach the most recent 1024 bytes.
class ArithmeticEncoder : public ArithmeticCoderModels<true>
{
public:
  ArithmeticEncoder();
  ~ArithmeticEncoder();

  // Binds the stream and starts a new coded stream; false (and nothing changed) for none.
  bool init(ByteStreamOut* out);
  // Settles the interval, writes every pending byte and the tail, and detaches the stream.
  void done();

  inline void putBit(ArithmeticBitModel* model, U32 bit);
  inline void putSymbol(ArithmeticModel* model, U32 symbol);
  // 1 to 32 bits of uniform distribution; value must fit in that many bits
  inline void putRawBits(U32 bits, U32 value);
  inline void putRaw16(U32 value);
  void putRaw32(U32 value);
  void putRaw64(U64 value);

  // the stream bound by init, for coders that write next to the coded data
  ByteStreamOut* getByteStreamOut() const { return outstream; }

  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

private:
  void propagate_carry();
  inline void renorm_enc_interval();
  void manage_outbuffer();

  ByteStreamOut* outstream = nullptr;
  std::unique_ptr<U8[]> outbuffer;
  U8* endbuffer = nullptr;
  U8* outbyte = nullptr;
  U8* endbyte = nullptr;
  U32 base = 0;
  U32 length = 0;
};

inline void ArithmeticEncoder::renorm_enc_interval()
{
  do
  {
    *outbyte++ = static_cast<U8>(base >> 24);
    if (outbyte == endbyte) manage_outbuffer();
    base <<= 8;
  } while ((length <<= 8) < AC_MIN_LENGTH);
}

inline void ArithmeticEncoder::putBit(ArithmeticBitModel* m, U32 bit)
{
  U32 x = m->bit_0_prob * (length >> BM_LENGTH_SHIFT);
  if (bit == 0)
  {
    length = x;
    ++m->bit_0_count;
  }
  else
  {
    U32 init_base = base;
    base += x;
    length -= x;
    if (init_base > base) propagate_carry();
  }
  if (length < AC_MIN_LENGTH) renorm_enc_interval();
  if (--m->bits_until_update == 0) m->update();
}

inline void ArithmeticEncoder::putSymbol(ArithmeticModel* m, U32 sym)
{
  U32 x;
  U32 init_base = base;
  if (sym == m->last_symbol)
  {
    x = m->distribution[sym] * (length >> DM_LENGTH_SHIFT);
    base += x;
    length -= x;
  }
  else
  {
    x = m->distribution[sym] * (length >>= DM_LENGTH_SHIFT);
    base += x;
    length = m->distribution[sym + 1] * length - x;
  }
  if (init_base > base) propagate_carry();
  if (length < AC_MIN_LENGTH) renorm_enc_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
}

inline void ArithmeticEncoder::putRawBits(U32 bits, U32 value)
{
  if (bits > 19)
  {
    putRaw16(value & 0xFFFFu);
    value = value >> 16;
    bits = bits - 16;
  }
  U32 init_base = base;
  base += value * (length >>= bits);
  if (init_base > base) propagate_carry();
  if (length < AC_MIN_LENGTH) renorm_enc_interval();
}

inline void ArithmeticEncoder::putRaw16(U32 value)
{
  U32 init_base = base;
  base += (value & 0xFFFFu) * (length >>= 16);
  if (init_base > base) propagate_carry();
  renorm_enc_interval();
}

#endif
