#ifndef CODEC_ITEMS_BYTE_HPP
#define CODEC_ITEMS_BYTE_HPP

#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/types.hpp"

#include <vector>

class ArithmeticDecoder;
class ArithmeticEncoder;

// Coders of the extra bytes of a legacy point (n bytes, the item's size) for every point of a
// chunk after the first; each byte is coded against the same byte of the previous point, by an
// integer compressor with one context per byte (version 1) or by one model per byte (version 2).
// The context argument is ignored.

// What the encoder and the decoder of version 1 both keep: the previous item and the integer
// compressor of its bytes (one context per byte).
struct Byte1State
{
  template <class Coder>
  Byte1State(Coder* coder, U32 number);
  // restarts everything at a chunk's first item
  void init(const U8* item);

  U32 number;
  std::vector<U8> last_item;
  IntegerCompressor ic_byte;
};

// The same for version 2: one model per byte in place of the integer compressor.
struct Byte2State
{
  Byte2State(bool compress, U32 number);
  void init(const U8* item);

  U32 number;
  std::vector<U8> last_item;
  std::vector<ArithmeticModel> m_byte;
};

class LASitemEncoderBYTEv1 : public LASitemEncoder
{
public:
  LASitemEncoderBYTEv1(ArithmeticEncoder* enc, U32 number);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  Byte1State s;  // holds the encoder
};

class LASitemDecoderBYTEv1 : public LASitemDecoder
{
public:
  LASitemDecoderBYTEv1(ArithmeticDecoder* dec, U32 number);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  Byte1State s;  // holds the decoder
};

class LASitemEncoderBYTEv2 : public LASitemEncoder
{
public:
  LASitemEncoderBYTEv2(ArithmeticEncoder* enc, U32 number);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  Byte2State s;
};

class LASitemDecoderBYTEv2 : public LASitemDecoder
{
public:
  LASitemDecoderBYTEv2(ArithmeticDecoder* dec, U32 number);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  Byte2State s;
};

#endif
