#ifndef CODEC_ITEMS_BYTE14_HPP
#define CODEC_ITEMS_BYTE14_HPP

#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "codec/items_layered.hpp"
#include "pointlib/types.hpp"

#include <memory>
#include <vector>

// The layered coders of the extra bytes of LAS 1.4 points: every byte position is a layer of its
// own, so that single attributes can be decoded and a byte that is constant in a chunk costs
// nothing. The channel context comes from the point coder through the context argument.

// One channel context of an extra-bytes coder.
struct Byte14Context
{
  bool is_unused = true;
  std::vector<U8> last_bytes;
  std::vector<std::unique_ptr<ArithmeticModel>> models;  // one per byte, coded in the byte's layer
};

class LASitemDecoderBYTE14v3 : public LASitemDecoder
{
public:
  LASitemDecoderBYTE14v3(ArithmeticDecoder* dec, U32 number, U32 decompress_selective);

  void read(U8* item, U32& context) override;
  bool read_layer_sizes() override;
  bool init(const U8* item, U32& context) override;

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U8* seed);

  ArithmeticDecoder* carrier;
  U32 number;
  LayeredInput layers;
  std::unique_ptr<bool[]> requested;
  U32 current_context = 0;
  Byte14Context contexts[LAYERED_CONTEXTS];
};

class LASitemEncoderBYTE14v3 : public LASitemEncoder
{
public:
  LASitemEncoderBYTE14v3(ArithmeticEncoder* enc, U32 number);

  bool write(const U8* item, U32& context) override;
  bool init(const U8* item, U32& context) override;
  bool write_layer_sizes() override;
  bool write_layer_bytes() override;

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U8* seed);

  ArithmeticEncoder* carrier;
  U32 number;
  LayeredOutput layers;
  std::unique_ptr<bool[]> changed;
  U32 current_context = 0;
  Byte14Context contexts[LAYERED_CONTEXTS];
};

#endif
