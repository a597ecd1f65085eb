// Round trips of LAS 1.4 points (types 6 to 10, with and without extra bytes) through the layered
// item coders, chunk by chunk, with one set of coders reused over all chunks.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

using namespace items14;

namespace {

// Encodes the points in chunks of chunk_size, decodes every chunk and compares every decoded
// point's stored record with the original's.
void expect_round_trip(const std::vector<LASitem>& items, const std::vector<LASpoint>& points, U32 chunk_size)
{
  ChunkWriter writer(items);
  ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
  std::vector<LASpoint> decoded;
  for (size_t start = 0; start < points.size(); start += chunk_size)
  {
    const U32 count = static_cast<U32>(std::min<size_t>(chunk_size, points.size() - start));
    const std::vector<U8> chunk = writer.write(&points[start], count);
    ASSERT_TRUE(reader.read(chunk, points[start], decoded));
  }
  ASSERT_EQ(decoded.size(), points.size());
  for (size_t i = 0; i < points.size(); i++)
  {
    ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
  }
}

}  // namespace

TEST(Items14RoundTrip, PointTypes6To10WithExtraBytesComeBackByteIdentical)
{
  for (U8 type = 6; type <= 10; type++)
  {
    for (U16 extra : {0, 4, 20})
    {
      SCOPED_TRACE(testing::Message() << "point type " << int(type) << " with " << extra << " extra bytes");
      const std::vector<LASitem> items = layout(type, extra);
      std::vector<LASpoint> points = varied_points(items, 301, 100u * type + extra);
      // five chunks of 64 points, a short one of 44, and a chunk of a single point
      expect_round_trip(items, points, 64);
    }
  }
}

TEST(Items14RoundTrip, ScannerChannelPatternsComeBackExact)
{
  struct Case
  {
    const char* name;
    U32 (*channel)(U32 i);
  };
  const Case cases[] = {
      {"every point the next channel", [](U32 i) { return i % 4; }},
      {"every point back by one", [](U32 i) { return (400 - i) % 4; }},
      {"first point on channel 2, never changing", [](U32) { return 2u; }},
      {"a new channel once, then back", [](U32 i) { return (i == 7) ? 3u : 1u; }},
      {"two channels alternating", [](U32 i) { return (i % 2) ? 3u : 0u; }},
  };
  const std::vector<LASitem> items = layout(10, 4);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<LASpoint> points = varied_points(items, 200, 7);
    for (U32 i = 0; i < points.size(); i++) points[i].extended_scanner_channel = c.channel(i);
    expect_round_trip(items, points, 50);
  }
}

TEST(Items14RoundTrip, ExtremeFieldValuesComeBackExact)
{
  // every return combination, every class, every flags value, the coordinate extremes
  const std::vector<LASitem> items = layout(6, 0);
  std::vector<LASpoint> points;
  LASpoint p = make_point(items);
  for (U32 i = 0; i < 16 * 16; i++)
  {
    p.extended_number_of_returns = i / 16;
    p.extended_return_number = i % 16;
    set_class(p, static_cast<U8>(255 - i));
    set_flags(p, i);
    p.scan_direction_flag = (i >> 4) & 1;
    p.edge_of_flight_line = (i >> 5) & 1;
    p.X = (i % 3 == 0) ? -2147483647 - 1 : 2147483647;
    p.Y = (i % 5 == 0) ? 2147483647 : -2147483647 - 1;
    p.Z = static_cast<I32>(i * 0x01010101u);
    p.intensity = (i % 2) ? 65535 : 0;
    p.extended_scan_angle = (i % 2) ? -32768 : 32767;
    p.point_source_ID = (i % 7) ? 65535 : 0;
    p.user_data = static_cast<U8>(i * 13);
    p.gps_time = double_of((i % 2) ? 0xFFFFFFFFFFFFFFFFull : 0);
    points.push_back(p);
  }
  expect_round_trip(items, points, 100);
}

TEST(Items14RoundTrip, OnePointChunkStoresEverySizeAndOnlyClosingBytes)
{
  // the base and Z layers hold the 4 closing bytes of an empty coded stream, every other layer 0
  const std::vector<LASitem> items = layout(6, 0);
  std::vector<LASpoint> points = varied_points(items, 1, 3);
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), 1);
  const std::vector<U8> expected = {
      0x01, 0x00, 0x00, 0x00,                                            // points in the chunk
      0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,                    // base and Z layer sizes
      0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,  // classification to GPS time: empty
      0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,  //
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                    // base and Z layer bytes
  };
  EXPECT_EQ(chunk, expected);

  // the other items add one empty size per layer: RGB, NIR, wave packet and 20 extra bytes
  const std::vector<LASitem> full = layout(10, 20);
  std::vector<LASpoint> full_points = varied_points(full, 1, 3);
  ChunkWriter full_writer(full);
  EXPECT_EQ(full_writer.write(full_points.data(), 1).size(), 4 + 4 * (9 + 2 + 1 + 20) + 8u);
}
