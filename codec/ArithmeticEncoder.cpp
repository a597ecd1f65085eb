#include "codec/ArithmeticEncoder.hpp"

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
  if (outstream == nullptr) return;  // not bound: nothing is pending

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

// Writes the older half of the ring buffer, keeping the most recent 1024 bytes for carries.
void ArithmeticEncoder::manage_outbuffer()
{
  if (outbyte == endbuffer) outbyte = outbuffer.get();
  outstream->putBytes(outbyte, AC_HALF_BUFFER);
  endbyte = outbyte + AC_HALF_BUFFER;
}
