#ifndef CODEC_ITEMS_WAVEPACKET14_HPP
#define CODEC_ITEMS_WAVEPACKET14_HPP

#include "codec/IntegerCompressor.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "codec/items_layered.hpp"
#include "pointlib/types.hpp"

#include <memory>

// The layered coders of the LAS 1.4 wave packet item: the 29-byte packet descriptor (index, offset
// of the waveform data, packet size, return point location, x(t), y(t), z(t)) as one layer. The
// channel context comes from the point coder through the context argument.

// One channel context of a wave packet coder.
struct Wavepacket14Context
{
  bool is_unused = true;
  U8 last_packet[29] = {};
  I32 last_offset_delta = 0;  // the last offset difference coded with code 2
  U32 last_offset_code = 0;   // the previous point's offset code
  std::unique_ptr<ArithmeticModel> packet_index;
  std::unique_ptr<ArithmeticModel> offset_code[4];  // selected by the last offset code
  std::unique_ptr<IntegerCompressor> offset_diff;
  std::unique_ptr<IntegerCompressor> packet_size;
  std::unique_ptr<IntegerCompressor> return_point;
  std::unique_ptr<IntegerCompressor> xyz;  // contexts 0, 1, 2 for x, y, z
};

class LASitemDecoderWAVEPACKET14v3 : public LASitemDecoder
{
public:
  LASitemDecoderWAVEPACKET14v3(ArithmeticDecoder* dec, U32 decompress_selective);

  void read(U8* item, U32& context) override;
  bool read_layer_sizes() override;
  bool init(const U8* item, U32& context) override;

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U8* seed);

  ArithmeticDecoder* carrier;
  LayeredInput layers;
  bool requested[1];
  U32 current_context = 0;
  Wavepacket14Context contexts[LAYERED_CONTEXTS];
};

class LASitemEncoderWAVEPACKET14v3 : public LASitemEncoder
{
public:
  explicit LASitemEncoderWAVEPACKET14v3(ArithmeticEncoder* enc);

  bool write(const U8* item, U32& context) override;
  bool init(const U8* item, U32& context) override;
  bool write_layer_sizes() override;
  bool write_layer_bytes() override;

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U8* seed);

  ArithmeticEncoder* carrier;
  LayeredOutput layers;
  bool changed = false;
  U32 current_context = 0;
  Wavepacket14Context contexts[LAYERED_CONTEXTS];
};

#endif
