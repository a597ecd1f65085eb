#include "codec/items_byte.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>

LASitemEncoderBYTEv1::LASitemEncoderBYTEv1(ArithmeticEncoder* enc, U32 number)
    : enc(enc), number(number), last_item(number), ic_byte(enc, 8, number, 8, 0)
{
}

bool LASitemEncoderBYTEv1::init(const U8* item, U32&)
{
  ic_byte.initCompressor();
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

bool LASitemEncoderBYTEv1::write(const U8* item, U32&)
{
  for (U32 i = 0; i < number; i++) ic_byte.compress(last_item[i], item[i], i);
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

LASitemDecoderBYTEv1::LASitemDecoderBYTEv1(ArithmeticDecoder* dec, U32 number)
    : dec(dec), number(number), last_item(number), ic_byte(dec, 8, number, 8, 0)
{
}

bool LASitemDecoderBYTEv1::init(const U8* item, U32&)
{
  ic_byte.initDecompressor();
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

void LASitemDecoderBYTEv1::read(U8* item, U32&)
{
  for (U32 i = 0; i < number; i++) last_item[i] = static_cast<U8>(ic_byte.decompress(last_item[i], i));
  if (number) memcpy(item, last_item.data(), number);
}

LASitemEncoderBYTEv2::LASitemEncoderBYTEv2(ArithmeticEncoder* enc, U32 number)
    : enc(enc), number(number), last_item(number)
{
  m_byte.reserve(number);
  for (U32 i = 0; i < number; i++) m_byte.emplace_back(256, true);
}

bool LASitemEncoderBYTEv2::init(const U8* item, U32&)
{
  for (auto& m : m_byte) m.init();
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

bool LASitemEncoderBYTEv2::write(const U8* item, U32&)
{
  for (U32 i = 0; i < number; i++) enc->putSymbol(&m_byte[i], static_cast<U8>(item[i] - last_item[i]));
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

LASitemDecoderBYTEv2::LASitemDecoderBYTEv2(ArithmeticDecoder* dec, U32 number)
    : dec(dec), number(number), last_item(number)
{
  m_byte.reserve(number);
  for (U32 i = 0; i < number; i++) m_byte.emplace_back(256, false);
}

bool LASitemDecoderBYTEv2::init(const U8* item, U32&)
{
  for (auto& m : m_byte) m.init();
  if (number) memcpy(last_item.data(), item, number);
  return true;
}

void LASitemDecoderBYTEv2::read(U8* item, U32&)
{
  for (U32 i = 0; i < number; i++) last_item[i] = static_cast<U8>(last_item[i] + dec->getSymbol(&m_byte[i]));
  if (number) memcpy(item, last_item.data(), number);
}
