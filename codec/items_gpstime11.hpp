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

// What the encoder and the decoder of version 1 both keep: the previous time, the reference
// difference and its outlier count, the models and the integer compressor.
struct GpsTime11v1State
{
  template <class Coder>
  explicit GpsTime11v1State(Coder* coder);
  // restarts everything at a chunk's first time
  void init(const U8* item);

  I64 last_gpstime = 0;
  I32 last_gpstime_diff = 0;
  I32 multi_extreme_counter = 0;
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

// The same for version 2, with four time sequences: the current one and the newest slot.
struct GpsTime11v2State
{
  template <class Coder>
  explicit GpsTime11v2State(Coder* coder);
  void init(const U8* item);

  U32 last = 0;  // current sequence
  U32 next = 0;  // newest sequence slot
  I64 last_gpstime[4];
  I32 last_gpstime_diff[4];
  I32 multi_extreme_counter[4];
  ArithmeticModel m_gpstime_multi;
  ArithmeticModel m_gpstime_0diff;
  IntegerCompressor ic_gpstime;
};

class LASitemEncoderGPSTIME11v1 : public LASitemEncoder
{
public:
  explicit LASitemEncoderGPSTIME11v1(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  GpsTime11v1State s;
};

class LASitemDecoderGPSTIME11v1 : public LASitemDecoder
{
public:
  explicit LASitemDecoderGPSTIME11v1(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  GpsTime11v1State s;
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
  GpsTime11v2State s;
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
  GpsTime11v2State s;
};

#endif
