#ifndef CODEC_ITEMS_POINT14_HPP
#define CODEC_ITEMS_POINT14_HPP

#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "codec/items_layered.hpp"
#include "pointlib/types.hpp"

#include <memory>

// The layered coders of the LAS 1.4 point item (point types 6 to 10). The item points at the
// in-memory point (LASpoint); the coders work on its fields, spread over nine layers:
// base (change mask, scanner channel, returns, X, Y; always decoded), Z, classification, flags,
// intensity, scan angle, user data, point source ID and GPS time. The coder is the first item of
// every point and hands the scanner channel to the later items through the context argument.

// The fields of one point that the coders predict from, and the channel context records.
struct Point14Fields;
struct Point14Context;

class LASitemDecoderPOINT14v3 : public LASitemDecoder
{
public:
  LASitemDecoderPOINT14v3(ArithmeticDecoder* dec, U32 decompress_selective);
  ~LASitemDecoderPOINT14v3() override;

  void read(U8* item, U32& context) override;
  bool read_layer_sizes() override;
  bool init(const U8* item, U32& context) override;

private:
  void start_context(U32 context, const Point14Fields& seed);
  void read_gps_time();

  ArithmeticDecoder* carrier;
  LayeredInput layers;
  bool requested[9];
  bool base_loaded = false;
  U32 current_context = 0;
  std::unique_ptr<Point14Context[]> contexts;
};

class LASitemEncoderPOINT14v3 : public LASitemEncoder
{
public:
  explicit LASitemEncoderPOINT14v3(ArithmeticEncoder* enc);
  ~LASitemEncoderPOINT14v3() override;

  bool write(const U8* item, U32& context) override;
  bool init(const U8* item, U32& context) override;
  bool write_layer_sizes() override;
  bool write_layer_bytes() override;

private:
  void start_context(U32 context, const Point14Fields& seed);
  void write_gps_time(U64 gps_time);

  ArithmeticEncoder* carrier;
  LayeredOutput layers;
  bool changed[9];  // the base and Z layers are always kept
  U32 current_context = 0;
  std::unique_ptr<Point14Context[]> contexts;
};

#endif
