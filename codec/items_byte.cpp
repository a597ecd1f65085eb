/*
 * Codes each extra byte against the same byte of the previous point. A chunk starts with init,
 * which resets the statistics and takes the first item as the prediction; each write or read then
 * handles the bytes in index order and leaves the current item in last_item, so that both
 * directions predict from equal values. Version 1 leaves the prediction to an integer compressor,
 * version 2 codes a wrapped difference.
 */
#include "codec/items_byte.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>

template <class Coder>
Byte1State::Byte1State(Coder* coder, U32 number) : number(number), last_item(number), ic_byte(coder, 8, number, 8, 0)
{}

void Byte1State::init(const U8* item)
{
  ic_byte.init();
  // An empty vector may return a null pointer, which memcpy must not get even for length zero.
  if (number) memcpy(last_item.data(), item, number);
}

LASitemEncoderBYTEv1::LASitemEncoderBYTEv1(ArithmeticEncoder* enc, U32 number) : s(enc, number) {}

bool LASitemEncoderBYTEv1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderBYTEv1::write(const U8* item, U32&)
{
  for (U32 i = 0; i < s.number; i++) s.ic_byte.compress(s.last_item[i], item[i], i);
  if (s.number) memcpy(s.last_item.data(), item, s.number);
  return true;
}

LASitemDecoderBYTEv1::LASitemDecoderBYTEv1(ArithmeticDecoder* dec, U32 number) : s(dec, number) {}

bool LASitemDecoderBYTEv1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderBYTEv1::read(U8* item, U32&)
{
  // Decodes in place: last_item[i] is the prediction first and the decoded value afterwards.
  for (U32 i = 0; i < s.number; i++) s.last_item[i] = static_cast<U8>(s.ic_byte.decompress(s.last_item[i], i));
  if (s.number) memcpy(item, s.last_item.data(), s.number);
}

Byte2State::Byte2State(bool compress, U32 number) : number(number), last_item(number)
{
  m_byte.reserve(number);
  for (U32 i = 0; i < number; i++) m_byte.emplace_back(256, compress);
}

void Byte2State::init(const U8* item)
{
  for (auto& m : m_byte) m.init();
  if (number) memcpy(last_item.data(), item, number);
}

LASitemEncoderBYTEv2::LASitemEncoderBYTEv2(ArithmeticEncoder* enc, U32 number) : enc(enc), s(true, number) {}

bool LASitemEncoderBYTEv2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderBYTEv2::write(const U8* item, U32&)
{
  // The cast wraps the difference to one of 256 symbols: from 250 to 4 gives -246, coded as 10.
  for (U32 i = 0; i < s.number; i++) enc->putSymbol(&s.m_byte[i], static_cast<U8>(item[i] - s.last_item[i]));
  if (s.number) memcpy(s.last_item.data(), item, s.number);
  return true;
}

LASitemDecoderBYTEv2::LASitemDecoderBYTEv2(ArithmeticDecoder* dec, U32 number) : dec(dec), s(false, number) {}

bool LASitemDecoderBYTEv2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderBYTEv2::read(U8* item, U32&)
{
  // Undoes the wrapped difference: 250 + 10 = 260, which the cast turns back into 4.
  for (U32 i = 0; i < s.number; i++) s.last_item[i] = static_cast<U8>(s.last_item[i] + dec->getSymbol(&s.m_byte[i]));
  if (s.number) memcpy(item, s.last_item.data(), s.number);
}
