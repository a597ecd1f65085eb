#ifndef CODEC_ITEMS_WAVEPACKET13_HPP
#define CODEC_ITEMS_WAVEPACKET13_HPP

#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ArithmeticEncoder;

// Coder of the 29-byte wave packet item (descriptor index, offset of the waveform data, packet
// size, return point location, three direction values) for every point of a chunk after the
// first. Packets of successive pulses usually follow each other in the waveform data, so the
// offset is mostly coded as following right after the previous packet. The context argument is
// ignored.

// The item's fields after the descriptor index; the four F32 values are kept as their patterns.
struct Wavepacket13
{
  U64 offset;
  U32 packet_size;
  I32 return_point;
  I32 x;
  I32 y;
  I32 z;
};

// What the encoder and the decoder both keep: the previous packet, the last offset difference
// and offset code, the models and the integer compressors.
struct Wavepacket13State
{
  template <class Coder>
  explicit Wavepacket13State(Coder* coder);
  // restarts everything at a chunk's first item
  void init(const U8* item);

  Wavepacket13 last_item{};
  I32 last_diff_32 = 0;
  U32 sym_last_offset_diff = 0;
  ArithmeticModel m_packet_index;
  ArithmeticModel m_offset_diff[4];
  IntegerCompressor ic_offset_diff;
  IntegerCompressor ic_packet_size;
  IntegerCompressor ic_return_point;
  IntegerCompressor ic_xyz;
};

class LASitemEncoderWAVEPACKET13v1 : public LASitemEncoder
{
public:
  explicit LASitemEncoderWAVEPACKET13v1(ArithmeticEncoder* enc);
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  Wavepacket13State s;
};

class LASitemDecoderWAVEPACKET13v1 : public LASitemDecoder
{
public:
  explicit LASitemDecoderWAVEPACKET13v1(ArithmeticDecoder* dec);
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  Wavepacket13State s;
};

#endif
