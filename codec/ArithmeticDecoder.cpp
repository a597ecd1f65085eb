/*
 * Binds the range decoder to its byte source and assembles its start value and wide raw numbers.
 * One init() has to succeed before anything is decoded, and done() ends the binding.
 */
#include "codec/ArithmeticDecoder.hpp"

// a new coded stream: whatever the decoder held before is let go without touching it
bool ArithmeticDecoder::init(ByteStreamIn* in, bool read_start)
{
  if (in == nullptr) return false;
  array = dynamic_cast<ByteStreamInArray*>(in);
  next = end = nullptr;
  instream = in;
  length = AC_MAX_LENGTH;
  if (read_start) read_start_bytes();
  return true;
}

bool ArithmeticDecoder::init(const U8* data, size_t size, ByteStreamIn* in)
{
  if (in == nullptr) return false;
  // next_byte() asks the memory stream first, so a pointer left here would bypass the block.
  array = nullptr;
  instream = in;
  length = AC_MAX_LENGTH;
  next = data;
  end = data + size;
  read_start_bytes();
  return true;
}

void ArithmeticDecoder::read_start_bytes()
{
  // The first byte is the most significant: 12 34 56 78 (hex) gives 0x12345678.
  value = (next_byte() << 24);
  value |= (next_byte() << 16);
  value |= (next_byte() << 8);
  value |= next_byte();
}

U32 ArithmeticDecoder::byte_after_block()
{
  next = end = nullptr;
  return instream->getByte();
}

void ArithmeticDecoder::done()
{
  array = nullptr;
  next = end = nullptr;
  instream = nullptr;
}

U32 ArithmeticDecoder::getRaw32()
{
  // Separate statements fix the order: the low half comes first, as putRaw32() wrote it.
  const U32 low = getRaw16();
  const U32 high = getRaw16();
  return (high << 16) | low;
}

U64 ArithmeticDecoder::getRaw64()
{
  const U64 low = getRaw32();
  const U64 high = getRaw32();
  return (high << 32) | low;
}
