#ifndef CODEC_ITEMS_GPSTIME11_HPP
#define CODEC_ITEMS_GPSTIME11_HPP

#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ArithmeticEncoder;

// Coders of the 8-byte GPS time item for every point of a chunk after the first. They work on
// the 64-bit pattern of the double as a signed integer: equal times cost one symbol, regularly
// spaced times a multiplier symbol and a small corrector. Version 1 follows one time sequence,
// version 2 up to four interleaved ones. The context argument is ignored.

class LASitemEncoderGPSTIME11v1 : public LASitemEncoder
{
public:
  explicit LASitemEncoderGPSTIME11v1(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  I64 last_gpstime;
  I32 last_gpstime_diff = 0;
  I32 multi_extreme_counter = 0;
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

class LASitemDecoderGPSTIME11v1 : public LASitemDecoder
{
public:
  explicit LASitemDecoderGPSTIME11v1(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  I64 last_gpstime;
  I32 last_gpstime_diff = 0;
  I32 multi_extreme_counter = 0;
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

class LASitemEncoderGPSTIME11v2 : public LASitemEncoder
{
public:
  explicit LASitemEncoderGPSTIME11v2(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  void write_time(I64 this_gpstime);
  void start_sequence(I64 this_gpstime);

  ArithmeticEncoder* enc;
  U32 last = 0; // current sequence
  U32 next = 0; // newest sequence slot
  I64 last_gpstime[4];
  I32 last_gpstime_diff[4];
  I32 multi_extreme_counter[4];
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

class LASitemDecoderGPSTIME11v2 : public LASitemDecoder
{
public:
  explicit LASitemDecoderGPSTIME11v2(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  void start_sequence();

  ArithmeticDecoder* dec;
  U32 last = 0; // current sequence
  U32 next = 0; // newest sequence slot
  I64 last_gpstime[4];
  I32 last_gpstime_diff[4];
  I32 multi_extreme_counter[4];
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

#endif
