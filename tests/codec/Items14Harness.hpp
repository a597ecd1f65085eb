#ifndef TESTS_CODEC_ITEMS14HARNESS_HPP
#define TESTS_CODEC_ITEMS14HARNESS_HPP

// Drives the layered LAS 1.4 item coders the way the point writer and reader drive them in a
// compressor-3 chunk (point count, every item's layer sizes, every item's layer bytes), over memory
// streams, and builds LAS 1.4 points to feed them. The raw first point of a chunk is handed to the
// decoders directly, as the raw item readers would deliver it.

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/items_byte14.hpp"
#include "codec/items_point14.hpp"
#include "codec/items_rgb14.hpp"
#include "codec/items_wavepacket14.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <cstring>
#include <memory>
#include <vector>

namespace items14 {

// The item list of LAS 1.4 point type 6 to 10, followed by `extra` extra bytes when not 0.
inline std::vector<LASitem> layout(U8 point_type, U16 extra)
{
  auto item = [](I32 type, U16 size) {
    LASitem i;
    i.type = type;
    i.size = size;
    i.version = 3;
    return i;
  };
  std::vector<LASitem> items{item(LASitem::POINT14, 30)};
  if (point_type == 7) items.push_back(item(LASitem::RGB14, 6));
  if (point_type == 8 || point_type == 10) items.push_back(item(LASitem::RGBNIR14, 8));
  if (point_type == 9 || point_type == 10) items.push_back(item(LASitem::WAVEPACKET14, 29));
  if (extra) items.push_back(item(LASitem::BYTE14, extra));
  return items;
}

inline LASpoint make_point(const std::vector<LASitem>& items)
{
  LASpoint point;
  point.init(nullptr, static_cast<U32>(items.size()), items.data(), nullptr);
  return point;
}

inline std::unique_ptr<LASitemEncoder> make_encoder(const LASitem& item, ArithmeticEncoder* carrier)
{
  switch (item.type)
  {
  case LASitem::POINT14: return std::make_unique<LASitemEncoderPOINT14v3>(carrier);
  case LASitem::RGB14: return std::make_unique<LASitemEncoderRGB14v3>(carrier);
  case LASitem::RGBNIR14: return std::make_unique<LASitemEncoderRGBNIR14v3>(carrier);
  case LASitem::WAVEPACKET14: return std::make_unique<LASitemEncoderWAVEPACKET14v3>(carrier);
  default: return std::make_unique<LASitemEncoderBYTE14v3>(carrier, item.size);
  }
}

inline std::unique_ptr<LASitemDecoder> make_decoder(const LASitem& item, ArithmeticDecoder* carrier, U32 selective)
{
  switch (item.type)
  {
  case LASitem::POINT14: return std::make_unique<LASitemDecoderPOINT14v3>(carrier, selective);
  case LASitem::RGB14: return std::make_unique<LASitemDecoderRGB14v3>(carrier, selective);
  case LASitem::RGBNIR14: return std::make_unique<LASitemDecoderRGBNIR14v3>(carrier, selective);
  case LASitem::WAVEPACKET14: return std::make_unique<LASitemDecoderWAVEPACKET14v3>(carrier, selective);
  default: return std::make_unique<LASitemDecoderBYTE14v3>(carrier, item.size, selective);
  }
}

// One writer for many chunks: the coders live as long as the writer, as in the point writer.
class ChunkWriter
{
public:
  explicit ChunkWriter(const std::vector<LASitem>& items)
  {
    for (const LASitem& item : items) encoders.push_back(make_encoder(item, &carrier));
  }

  std::vector<U8> write(const LASpoint* points, U32 count)
  {
    ByteStreamOutArrayLE out;
    carrier.init(&out);
    for (U32 i = 0; i < count; i++)
    {
      U32 context = 0;
      for (size_t k = 0; k < encoders.size(); k++)
      {
        if (i == 0)
          encoders[k]->init(points[i].point[k], context);
        else
          encoders[k]->write(points[i].point[k], context);
      }
    }
    out.put32bitsLE(reinterpret_cast<const U8*>(&count));
    for (auto& encoder : encoders) encoder->write_layer_sizes();
    for (auto& encoder : encoders) encoder->write_layer_bytes();
    return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
  }

private:
  ArithmeticEncoder carrier;
  std::vector<std::unique_ptr<LASitemEncoder>> encoders;
};

// One reader for many chunks. `read` decodes a chunk into one reused point, as the point reader
// does, and appends a copy of every point; false when a decoder's init refused the chunk.
class ChunkReader
{
public:
  ChunkReader(const std::vector<LASitem>& items, U32 selective) : target(make_point(items))
  {
    for (const LASitem& item : items) decoders.push_back(make_decoder(item, &carrier, selective));
  }

  bool read(ByteStreamIn* in, const LASpoint& first, std::vector<LASpoint>& out)
  {
    U32 count = 0;
    if (!start(in, first, count)) return false;
    out.push_back(target);
    for (U32 i = 1; i < count; i++)
    {
      read_point();
      out.push_back(target);
    }
    return true;
  }

  bool read(const std::vector<U8>& chunk, const LASpoint& first, std::vector<LASpoint>& out)
  {
    ByteStreamInArrayLE in;
    in.setBuffer(chunk.data(), static_cast<I64>(chunk.size()));
    return read(&in, first, out);
  }

  // Starts a chunk: its point count, every item's layer sizes, every decoder's init with the first
  // point, which becomes the reused point; false when a decoder refused the chunk.
  bool start(ByteStreamIn* in, const LASpoint& first, U32& count)
  {
    carrier.init(in, false);
    in->get32bitsLE(reinterpret_cast<U8*>(&count));
    for (auto& decoder : decoders)
    {
      if (!decoder->read_layer_sizes()) return false;
    }
    target = first;
    U32 context = 0;
    for (size_t k = 0; k < decoders.size(); k++)
    {
      if (!decoders[k]->init(target.point[k], context)) return false;
    }
    return true;
  }

  // one further point, into the reused point
  void read_point()
  {
    U32 context = 0;
    for (size_t k = 0; k < decoders.size(); k++) decoders[k]->read(target.point[k], context);
  }

  LASpoint target;

private:
  ArithmeticDecoder carrier;
  std::vector<std::unique_ptr<LASitemDecoder>> decoders;
};

// A stream over memory that cannot seek, like a pipe.
class PipeStreamIn : public ByteStreamInArrayLE
{
public:
  bool isSeekable() const override { return false; }
  bool seek(const I64) override { return false; }
  bool seekEnd(const I64) override { return false; }
};

// The point as its stored record: the 30-byte LAS 1.4 core, then the other items' bytes.
inline std::vector<U8> record(const LASpoint& point)
{
  std::vector<U8> bytes(point.record_size);
  point.copy_to(bytes.data());
  return bytes;
}

// Sets the classification flags and the legacy flags that a stored record gives together.
inline void set_flags(LASpoint& p, U32 flags4)
{
  p.extended_classification_flags = flags4 & 15;
  p.synthetic_flag = flags4 & 1;
  p.keypoint_flag = (flags4 >> 1) & 1;
  p.withheld_flag = (flags4 >> 2) & 1;
}

// Sets the class and the legacy class that a stored record gives together (0 for 32 and above).
inline void set_class(LASpoint& p, U8 value)
{
  p.extended_classification = value;
  p.classification = (value < 32) ? value : 0;
}

inline U64 bits_of(F64 value)
{
  U64 bits;
  std::memcpy(&bits, &value, 8);
  return bits;
}

inline F64 double_of(U64 bits)
{
  F64 value;
  std::memcpy(&value, &bits, 8);
  return value;
}

inline U64 gps_bits(const LASpoint& p) { return bits_of(p.gps_time); }

// The U32 layer sizes of a chunk, all items' in item order, after the point count.
inline std::vector<U32> layer_sizes(const std::vector<U8>& chunk, U32 count)
{
  std::vector<U32> sizes(count);
  std::memcpy(sizes.data(), chunk.data() + 4, 4 * count);
  return sizes;
}

// A varied run of LAS 1.4 points: scanner channels switching, returns up to 15 in any combination,
// classes 0 to 255, all flags, extreme scan angles, GPS times that step, repeat, jump, interleave
// two sequences, and take the patterns of NaN and -0.0, colours grey and coloured, near infrared,
// wave packets with every kind of offset, and extra bytes of which the even ones never change.
inline std::vector<LASpoint> varied_points(const std::vector<LASitem>& items, U32 count, U32 seed)
{
  GeneratorRandom rnd(seed);
  auto chance = [&rnd](U32 percent) { return rnd.below(100) < percent; };
  std::vector<LASpoint> points;
  LASpoint p = make_point(items);
  p.X = 1000;
  p.Y = -2000;
  p.Z = 300;
  p.gps_time = 1000.0;
  F64 other_line = 5.0e8;
  for (I32 b = 0; b < p.extra_byte_count; b++) p.extra_bytes[b] = static_cast<U8>(37 * b + 5);
  for (U32 i = 0; i < count; i++)
  {
    if (chance(30)) p.extended_scanner_channel = rnd.below(4);
    if (chance(20)) p.extended_number_of_returns = rnd.below(16);
    const U32 r = rnd.below(10);
    if (r < 5)
      p.extended_return_number = (p.extended_return_number + 1) & 15;
    else if (r < 6)
      p.extended_return_number = (p.extended_return_number + 15) & 15;
    else if (r < 8)
      p.extended_return_number = rnd.below(16);
    auto walk = [&](I32 v) {
      if (chance(2)) return static_cast<I32>(static_cast<U32>(v) + (rnd.next15() << 17));
      return static_cast<I32>(static_cast<U32>(v) + rnd.below(2001) - 1000);
    };
    p.X = walk(p.X);
    p.Y = walk(p.Y);
    p.Z = walk(p.Z);
    if (chance(60)) p.intensity = static_cast<U16>(rnd.below(65536));
    if (chance(20)) set_class(p, static_cast<U8>(rnd.below(256)));
    if (chance(10)) set_flags(p, rnd.below(16));
    if (chance(10)) p.scan_direction_flag = rnd.below(2);
    if (chance(10)) p.edge_of_flight_line = rnd.below(2);
    if (chance(30))
    {
      const I16 extremes[] = {-32768, -30000, 0, 84, 30000, 32767};
      p.extended_scan_angle = chance(30) ? extremes[rnd.below(6)] : static_cast<I16>(rnd.below(65536) - 32768);
    }
    if (chance(10)) p.user_data = static_cast<U8>(rnd.below(256));
    if (chance(5)) p.point_source_ID = static_cast<U16>(rnd.below(65536));
    const U32 g = rnd.below(100);
    if (g < 55)
      p.gps_time += 0.00001 * (1 + (chance(10) ? 2 : 0));
    else if (g < 65)
    {}
    else if (g < 70)
      p.gps_time = double_of(0x7FF8000000000001ull);
    else if (g < 75)
      p.gps_time = -0.0;
    else if (g < 80)
      p.gps_time = 1000.0 + 1.0e6 * rnd.below(100);
    else if (g < 92)
    {
      const F64 here = p.gps_time;
      other_line += 0.00002;
      p.gps_time = other_line;
      other_line = here;
    }
    else
      p.gps_time =
          double_of((static_cast<U64>(rnd.next15()) << 49) ^ (static_cast<U64>(rnd.next15()) << 20) ^ rnd.next15());
    if (chance(50))
    {
      const U16 red = static_cast<U16>(rnd.below(65536));
      const bool grey = chance(30);
      p.rgb[0] = red;
      p.rgb[1] = grey ? red : static_cast<U16>(red + rnd.below(512) - 256);
      p.rgb[2] = grey ? red : static_cast<U16>(rnd.below(65536));
    }
    if (chance(30)) p.rgb[3] = static_cast<U16>(rnd.below(65536));
    if (chance(10)) p.wavepacket.index = static_cast<U8>(rnd.below(256));
    const U32 o = rnd.below(10);
    if (o < 4)
      p.wavepacket.offset += p.wavepacket.size;
    else if (o < 6)
      p.wavepacket.offset += static_cast<U64>(static_cast<I64>(rnd.below(1 << 20)) - (1 << 19));
    else if (o < 7)
      p.wavepacket.offset += 1ull << 40;
    else if (o < 8)
      p.wavepacket.offset = (static_cast<U64>(rnd.next15()) << 50) | rnd.next15();
    if (chance(20)) p.wavepacket.size = (static_cast<U32>(rnd.next15()) << 17) | rnd.next15();
    if (chance(50))
    {
      const U32 nan = 0x7FC00001u;
      std::memcpy(&p.wavepacket.location, chance(20) ? &nan : &o, 4);
      p.wavepacket.xt = static_cast<F32>(rnd.uniform(-1, 1));
      p.wavepacket.yt = -0.0f;
      p.wavepacket.zt = static_cast<F32>(rnd.uniform(-1e-3, 1e-3));
    }
    for (I32 b = 1; b < p.extra_byte_count; b += 2)
    {
      if (chance(50)) p.extra_bytes[b] = static_cast<U8>(rnd.below(256));
    }
    points.push_back(p);
  }
  return points;
}

}  // namespace items14

#endif
