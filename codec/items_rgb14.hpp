#ifndef CODEC_ITEMS_RGB14_HPP
#define CODEC_ITEMS_RGB14_HPP

#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "codec/items_layered.hpp"
#include "pointlib/types.hpp"

#include <memory>

// The layered coders of the LAS 1.4 colour items: RGB14 (red, green, blue; one layer) and RGBNIR14
// (the same plus near infrared in a second layer). The item points at the point's `rgb` words.
// The channel context comes from the point coder through the context argument.

// One channel context of a colour coder.
struct Colour14Context
{
  bool is_unused = true;
  U16 last[4] = {};  // red, green, blue, near infrared
  // RGB layer: which bytes changed (and whether the colour is grey), then the low and high byte
  // differences of red, green and blue
  std::unique_ptr<ArithmeticModel> rgb_byte_used;
  std::unique_ptr<ArithmeticModel> rgb_diff[6];
  // NIR layer: which bytes changed, then the low and high byte differences
  std::unique_ptr<ArithmeticModel> nir_byte_used;
  std::unique_ptr<ArithmeticModel> nir_diff[2];
};

// The decoder of both colour items; the NIR layer exists only for RGBNIR14.
class LASitemDecoderColour14 : public LASitemDecoder
{
public:
  void read(U8* item, U32& context) override;
  bool read_layer_sizes() override;
  bool init(const U8* item, U32& context) override;

protected:
  LASitemDecoderColour14(ArithmeticDecoder* dec, U32 decompress_selective, bool with_nir);

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U16* seed);

  ArithmeticDecoder* carrier;
  bool with_nir;
  LayeredInput layers;
  bool requested[2];
  U32 current_context = 0;
  Colour14Context contexts[LAYERED_CONTEXTS];
};

class LASitemDecoderRGB14v3 : public LASitemDecoderColour14
{
public:
  LASitemDecoderRGB14v3(ArithmeticDecoder* dec, U32 decompress_selective)
      : LASitemDecoderColour14(dec, decompress_selective, false)
  {}
};

class LASitemDecoderRGBNIR14v3 : public LASitemDecoderColour14
{
public:
  LASitemDecoderRGBNIR14v3(ArithmeticDecoder* dec, U32 decompress_selective)
      : LASitemDecoderColour14(dec, decompress_selective, true)
  {}
};

// The encoder of both colour items.
class LASitemEncoderColour14 : public LASitemEncoder
{
public:
  bool write(const U8* item, U32& context) override;
  bool init(const U8* item, U32& context) override;
  bool write_layer_sizes() override;
  bool write_layer_bytes() override;

protected:
  LASitemEncoderColour14(ArithmeticEncoder* enc, bool with_nir);

private:
  void switch_context(U32 context);
  void start_context(U32 context, const U16* seed);

  ArithmeticEncoder* carrier;
  bool with_nir;
  LayeredOutput layers;
  bool changed[2] = {false, false};
  U32 current_context = 0;
  Colour14Context contexts[LAYERED_CONTEXTS];
};

class LASitemEncoderRGB14v3 : public LASitemEncoderColour14
{
public:
  explicit LASitemEncoderRGB14v3(ArithmeticEncoder* enc) : LASitemEncoderColour14(enc, false) {}
};

class LASitemEncoderRGBNIR14v3 : public LASitemEncoderColour14
{
public:
  explicit LASitemEncoderRGBNIR14v3(ArithmeticEncoder* enc) : LASitemEncoderColour14(enc, true) {}
};

#endif
