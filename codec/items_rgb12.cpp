/*
 * Codes a colour as one symbol that flags the bytes differing from the previous colour, followed
 * by a value for the flagged bytes that cannot be derived otherwise. Each encoder and its decoder
 * hold the same kind of state, started by init from the same item and then updated once per point.
 * The decoder has to repeat the encoder's predictions and symbol order exactly, because one
 * differing step would put the models and all later colours out of step. So init comes first, and
 * a change to a write needs the matching change in its read.
 */
#include "codec/items_rgb12.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>
#include <type_traits>

namespace {

// Byte positions in the item.
const int R_LOW = 0, R_HIGH = 1, G_LOW = 2, G_HIGH = 3, B_LOW = 4, B_HIGH = 5;
// Version 2 symbol bit: the colour is not grey (the channels differ).
const U32 NOT_GREY = 1u << 6;

// 0 to 255: below 0 gives 0, above 255 gives 255
U8 clamp_byte(I32 v)
{
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<U8>(v);
}

// bits 0 to 5: which of the six bytes differ from the previous item's
U32 changed_bytes(const U8* item, const U8* last)
{
  // If only green low and blue high differ, the result is 4 + 32 = 36; an unchanged colour gives
  // 0.
  U32 sym = 0;
  for (int i = 0; i < 6; i++)
  {
    if (item[i] != last[i]) sym |= 1u << i;
  }
  return sym;
}

ArithmeticModel make_model(U32 symbols, bool compress) { return ArithmeticModel(symbols, compress); }

}  // namespace

// The type of the coder decides the direction: the model is built for compression only when Coder
// is ArithmeticEncoder.
template <class Coder>
Rgb12v1State::Rgb12v1State(Coder* coder)
    : m_byte_used(64, std::is_same<Coder, ArithmeticEncoder>::value), ic_rgb(coder, 8, 6, 8, 0)
{}

void Rgb12v1State::init(const U8* item)
{
  m_byte_used.init();
  ic_rgb.init();
  memcpy(last_item, item, 6);
}

LASitemEncoderRGB12v1::LASitemEncoderRGB12v1(ArithmeticEncoder* enc) : enc(enc), s(enc) {}

bool LASitemEncoderRGB12v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderRGB12v1::write(const U8* item, U32&)
{
  U32 sym = changed_bytes(item, s.last_item);
  enc->putSymbol(&s.m_byte_used, sym);
  for (U32 i = 0; i < 6; i++)
  {
    if (sym & (1u << i)) s.ic_rgb.compress(s.last_item[i], item[i], i);
  }
  // Copied after the loop, since the loop still needs the old bytes as predictions.
  memcpy(s.last_item, item, 6);
  return true;
}

LASitemDecoderRGB12v1::LASitemDecoderRGB12v1(ArithmeticDecoder* dec) : dec(dec), s(dec) {}

bool LASitemDecoderRGB12v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderRGB12v1::read(U8* item, U32&)
{
  U32 sym = dec->getSymbol(&s.m_byte_used);
  for (U32 i = 0; i < 6; i++)
  {
    // Updating in place works because each byte is predicted from its own old value alone;
    // unflagged bytes simply stay.
    if (sym & (1u << i)) s.last_item[i] = static_cast<U8>(s.ic_rgb.decompress(s.last_item[i], i));
  }
  memcpy(item, s.last_item, 6);
}

// The symbol has seven bits, six changed bytes and NOT_GREY, hence 128 values.
Rgb12v2State::Rgb12v2State(bool compress)
    : m_byte_used(128, compress), m_rgb_diff{make_model(256, compress), make_model(256, compress),
                                             make_model(256, compress), make_model(256, compress),
                                             make_model(256, compress), make_model(256, compress)}
{}

void Rgb12v2State::init(const U8* item)
{
  m_byte_used.init();
  for (auto& m : m_rgb_diff) m.init();
  memcpy(last_item, item, 6);
}

LASitemEncoderRGB12v2::LASitemEncoderRGB12v2(ArithmeticEncoder* enc) : enc(enc), s(true) {}

bool LASitemEncoderRGB12v2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderRGB12v2::write(const U8* item, U32&)
{
  const U8* last = s.last_item;
  U32 sym = changed_bytes(item, last);
  // Grey means that all three channels are equal in both bytes. The green and blue bits may still
  // be set then: low bytes going from 1, 2, 3 to 5, 5, 5 give 1 + 4 + 16 = 21, and red's
  // difference of 4 is the only one coded.
  if (item[R_LOW] != item[G_LOW] || item[R_LOW] != item[B_LOW] || item[R_HIGH] != item[G_HIGH] ||
      item[R_HIGH] != item[B_HIGH])
  {
    sym |= NOT_GREY;
  }
  enc->putSymbol(&s.m_byte_used, sym);

  // red against the previous red; green and blue against the previous ones moved like red
  I32 diff_l = 0;
  I32 diff_h = 0;
  if (sym & (1u << R_LOW))
  {
    // diff_l keeps its sign for the predictions below, while the symbol is the difference modulo
    // 256: 250 to 10 is -240, sent as 16, and the decoder gets (16 + 250) mod 256 = 10.
    diff_l = item[R_LOW] - last[R_LOW];
    enc->putSymbol(&s.m_rgb_diff[R_LOW], static_cast<U8>(diff_l));
  }
  if (sym & (1u << R_HIGH))
  {
    diff_h = item[R_HIGH] - last[R_HIGH];
    enc->putSymbol(&s.m_rgb_diff[R_HIGH], static_cast<U8>(diff_h));
  }
  if (sym & NOT_GREY)
  {
    if (sym & (1u << G_LOW))
    {
      // With red up by 10 and green going from 250 to 254, the prediction is 260 clamped to 255,
      // and the correction -1 is sent as 255.
      I32 corr = item[G_LOW] - clamp_byte(diff_l + last[G_LOW]);
      enc->putSymbol(&s.m_rgb_diff[G_LOW], static_cast<U8>(corr));
    }
    if (sym & (1u << B_LOW))
    {
      // Blue follows the mean change of red and green: changes of 10 and 4 move it by 7. The
      // division truncates toward zero, so -3 becomes -1, and the decoder must round alike. The
      // high bytes work the same way with diff_h.
      diff_l = (diff_l + item[G_LOW] - last[G_LOW]) / 2;
      I32 corr = item[B_LOW] - clamp_byte(diff_l + last[B_LOW]);
      enc->putSymbol(&s.m_rgb_diff[B_LOW], static_cast<U8>(corr));
    }
    if (sym & (1u << G_HIGH))
    {
      I32 corr = item[G_HIGH] - clamp_byte(diff_h + last[G_HIGH]);
      enc->putSymbol(&s.m_rgb_diff[G_HIGH], static_cast<U8>(corr));
    }
    if (sym & (1u << B_HIGH))
    {
      diff_h = (diff_h + item[G_HIGH] - last[G_HIGH]) / 2;
      I32 corr = item[B_HIGH] - clamp_byte(diff_h + last[B_HIGH]);
      enc->putSymbol(&s.m_rgb_diff[B_HIGH], static_cast<U8>(corr));
    }
  }
  memcpy(s.last_item, item, 6);
  return true;
}

LASitemDecoderRGB12v2::LASitemDecoderRGB12v2(ArithmeticDecoder* dec) : dec(dec), s(false) {}

bool LASitemDecoderRGB12v2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderRGB12v2::read(U8* item, U32&)
{
  const U8* last = s.last_item;
  U32 sym = dec->getSymbol(&s.m_byte_used);
  // Built in a separate buffer because last must keep the old colour until the final prediction is
  // made.
  U8 rgb[6];
  rgb[R_LOW] =
      (sym & (1u << R_LOW)) ? static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[R_LOW]) + last[R_LOW]) : last[R_LOW];
  rgb[R_HIGH] =
      (sym & (1u << R_HIGH)) ? static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[R_HIGH]) + last[R_HIGH]) : last[R_HIGH];
  if (sym & NOT_GREY)
  {
    // Taken from the rebuilt red byte, not from the symbol, which has lost the sign. If red low is
    // unchanged this is 0, as in the encoder.
    I32 diff = rgb[R_LOW] - last[R_LOW];
    if (sym & (1u << G_LOW))
      rgb[G_LOW] = static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[G_LOW]) + clamp_byte(diff + last[G_LOW]));
    else
      rgb[G_LOW] = last[G_LOW];
    if (sym & (1u << B_LOW))
    {
      diff = (diff + rgb[G_LOW] - last[G_LOW]) / 2;
      rgb[B_LOW] = static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[B_LOW]) + clamp_byte(diff + last[B_LOW]));
    }
    else
    {
      rgb[B_LOW] = last[B_LOW];
    }
    diff = rgb[R_HIGH] - last[R_HIGH];
    if (sym & (1u << G_HIGH))
      rgb[G_HIGH] = static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[G_HIGH]) + clamp_byte(diff + last[G_HIGH]));
    else
      rgb[G_HIGH] = last[G_HIGH];
    if (sym & (1u << B_HIGH))
    {
      diff = (diff + rgb[G_HIGH] - last[G_HIGH]) / 2;
      rgb[B_HIGH] = static_cast<U8>(dec->getSymbol(&s.m_rgb_diff[B_HIGH]) + clamp_byte(diff + last[B_HIGH]));
    }
    else
    {
      rgb[B_HIGH] = last[B_HIGH];
    }
  }
  else
  {
    // grey: green and blue copy red
    rgb[G_LOW] = rgb[B_LOW] = rgb[R_LOW];
    rgb[G_HIGH] = rgb[B_HIGH] = rgb[R_HIGH];
  }
  memcpy(s.last_item, rgb, 6);
  memcpy(item, rgb, 6);
}
