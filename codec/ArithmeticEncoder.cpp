#include "codec/ArithmeticEncoder.hpp"

// Intervals shorter than this are renormalised by whole bytes.
static const U32 AC_MIN_LENGTH = 0x01000000u;
// Interval length right after init.
static const U32 AC_MAX_LENGTH = 0xFFFFFFFFu;
// Precision of bit models (length >> 13) and symbol models (length >> 15).
static const U32 BM_LENGTH_SHIFT = 13;
static const U32 DM_LENGTH_SHIFT = 15;
// Ring buffer of produced bytes, flushed in halves.
static const U32 AC_BUFFER_SIZE = 2048;
static const U32 AC_HALF_BUFFER = AC_BUFFER_SIZE / 2;

ArithmeticEncoder::ArithmeticEncoder() : outbuffer(new U8[AC_BUFFER_SIZE]())
{
  endbuffer = outbuffer.get() + AC_BUFFER_SIZE;
}

ArithmeticEncoder::~ArithmeticEncoder() = default;

bool ArithmeticEncoder::init(ByteStreamOut* out)
{
  if (out == nullptr) return false;
  outstream = out;
  base = 0;
  length = AC_MAX_LENGTH;
  outbyte = outbuffer.get();
  endbyte = endbuffer;
  return true;
}

void ArithmeticEncoder::done()
{
  if (outstream == nullptr) return; // not bound: nothing is pending

  // one or two more bytes settle the interval
  U32 init_base = base;
  bool another_byte = true;
  if (length > 2 * AC_MIN_LENGTH)
  {
    base += AC_MIN_LENGTH;
    length = AC_MIN_LENGTH >> 1;
  }
  else
  {
    base += AC_MIN_LENGTH >> 1;
    length = AC_MIN_LENGTH >> 9;
    another_byte = false;
  }
  if (init_base > base) propagate_carry();
  renorm_enc_interval();

  // the second half of the buffer is still pending when the flush mark stands in the middle
  if (endbyte != endbuffer)
  {
    outstream->putBytes(outbuffer.get() + AC_HALF_BUFFER, AC_HALF_BUFFER);
  }
  U32 pending = static_cast<U32>(outbyte - outbuffer.get());
  if (pending) outstream->putBytes(outbuffer.get(), pending);

  // pad so that the decoder, which reads 4 bytes ahead, ends exactly at the last byte
  outstream->putByte(0);
  outstream->putByte(0);
  if (another_byte) outstream->putByte(0);

  outstream = nullptr;
}

ArithmeticBitModel* ArithmeticEncoder::newBitModel() { return new ArithmeticBitModel(); }

void ArithmeticEncoder::resetBitModel(ArithmeticBitModel* model) { model->init(); }

void ArithmeticEncoder::freeBitModel(ArithmeticBitModel* model) { delete model; }

ArithmeticModel* ArithmeticEncoder::newSymbolModel(U32 symbols) { return new ArithmeticModel(symbols, true); }

void ArithmeticEncoder::resetSymbolModel(ArithmeticModel* model, const U32* initial_counts)
{
  model->init(initial_counts);
}

void ArithmeticEncoder::freeSymbolModel(ArithmeticModel* model) { delete model; }

void ArithmeticEncoder::putBit(ArithmeticBitModel* m, U32 bit)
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

void ArithmeticEncoder::putSymbol(ArithmeticModel* m, U32 sym)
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

void ArithmeticEncoder::putRawBits(U32 bits, U32 value)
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

void ArithmeticEncoder::putRaw16(U32 value)
{
  U32 init_base = base;
  base += (value & 0xFFFFu) * (length >>= 16);
  if (init_base > base) propagate_carry();
  renorm_enc_interval();
}

void ArithmeticEncoder::putRaw32(U32 value)
{
  putRaw16(value & 0xFFFFu);
  putRaw16(value >> 16);
}

void ArithmeticEncoder::putRaw64(U64 value)
{
  putRaw32(static_cast<U32>(value & 0xFFFFFFFFu));
  putRaw32(static_cast<U32>(value >> 32));
}

// The 32-bit addition to base wrapped: add the carry to the bytes already produced.
void ArithmeticEncoder::propagate_carry()
{
  U8* b = (outbyte == outbuffer.get() ? endbuffer - 1 : outbyte - 1);
  while (*b == 0xFFu)
  {
    *b = 0;
    b = (b == outbuffer.get() ? endbuffer - 1 : b - 1);
  }
  ++*b;
}

void ArithmeticEncoder::renorm_enc_interval()
{
  do
  {
    *outbyte++ = static_cast<U8>(base >> 24);
    if (outbyte == endbyte) manage_outbuffer();
    base <<= 8;
  } while ((length <<= 8) < AC_MIN_LENGTH);
}

// Writes the older half of the ring buffer, keeping the most recent 1024 bytes for carries.
void ArithmeticEncoder::manage_outbuffer()
{
  if (outbyte == endbuffer) outbyte = outbuffer.get();
  outstream->putBytes(outbyte, AC_HALF_BUFFER);
  endbyte = outbyte + AC_HALF_BUFFER;
}
