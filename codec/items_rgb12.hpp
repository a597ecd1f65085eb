#ifndef CODEC_ITEMS_RGB12_HPP
#define CODEC_ITEMS_RGB12_HPP

#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ArithmeticEncoder;

// Coders of the 6-byte colour item (red, green, blue as U16) for every point of a chunk after the
// first, byte by byte on the low and high bytes of the channels. Version 1 codes each changed byte
// against the previous point's; version 2 predicts green and blue from red's change and notices
// grey values. The context argument is ignored.

// What the encoder and the decoder of version 1 both keep: the previous item, the model of the
// changed bytes and the integer compressor of the bytes (one context per byte).
struct Rgb12v1State
{
  template <class Coder>
  explicit Rgb12v1State(Coder* coder);
  // restarts everything at a chunk's first item
  void init(const U8* item);

  U8 last_item[6] = {};
  ArithmeticModel m_byte_used;
  IntegerCompressor ic_rgb;
};

// The same for version 2: one model per byte in place of the integer compressor.
struct Rgb12v2State
{
  explicit Rgb12v2State(bool compress);
  void init(const U8* item);

  U8 last_item[6] = {};
  ArithmeticModel m_byte_used;
  // one per byte: R low, R high, G low, G high, B low, B high
  ArithmeticModel m_rgb_diff[6];
};

class LASitemEncoderRGB12v1 : public LASitemEncoder
{
public:
  explicit LASitemEncoderRGB12v1(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  Rgb12v1State s;
};

class LASitemDecoderRGB12v1 : public LASitemDecoder
{
public:
  explicit LASitemDecoderRGB12v1(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  Rgb12v1State s;
};

class LASitemEncoderRGB12v2 : public LASitemEncoder
{
public:
  explicit LASitemEncoderRGB12v2(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  Rgb12v2State s;
};

class LASitemDecoderRGB12v2 : public LASitemDecoder
{
public:
  explicit LASitemDecoderRGB12v2(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  Rgb12v2State s;
};

#endif
