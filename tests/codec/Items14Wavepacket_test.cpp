// The layered wave packet coder of LAS 1.4 points.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

using namespace items14;

namespace {

// The floating point members are kept as integers, so that a case can name an exact bit pattern,
// including ones that do not compare equal to themselves as floats.
struct Packet
{
  U8 index;
  U64 offset;
  U32 size;
  U32 location, xt, yt, zt;  // F32 patterns
};

// Builds one point per packet. X grows by 10 per point, so the points still differ when all
// packets are the same. The patterns are copied with memcpy, since assigning the integer to a
// float would convert its value instead of keeping its bits.
std::vector<LASpoint> packet_points(const std::vector<LASitem>& items, const std::vector<Packet>& packets)
{
  std::vector<LASpoint> points;
  LASpoint p = make_point(items);
  for (size_t i = 0; i < packets.size(); i++)
  {
    p.X = static_cast<I32>(10 * i);
    p.wavepacket.index = packets[i].index;
    p.wavepacket.offset = packets[i].offset;
    p.wavepacket.size = packets[i].size;
    std::memcpy(&p.wavepacket.location, &packets[i].location, 4);
    std::memcpy(&p.wavepacket.xt, &packets[i].xt, 4);
    std::memcpy(&p.wavepacket.yt, &packets[i].yt, 4);
    std::memcpy(&p.wavepacket.zt, &packets[i].zt, 4);
    points.push_back(p);
  }
  return points;
}

// A NaN with a payload bit set and the negative zero: float comparison would never match the first
// and could not tell the second from 0.0, so only a comparison of bytes checks them.
constexpr U32 NAN_BITS = 0x7FC00001u;
constexpr U32 MINUS_ZERO = 0x80000000u;

}  // namespace

TEST(Items14Wavepacket, OffsetsAndSamplesComeBackBitForBit)
{
  struct Case
  {
    const char* name;
    std::vector<Packet> packets;
    // Whether the wave packet layer is expected to take any bytes.
    bool stored;
  };
  // Back to back means that each offset is the previous offset plus the previous size: 60 + 256 =
  // 316, 316 + 256 = 572, 572 + 300 = 872. Among the small jumps, 0x7FFFFFFF is the largest step
  // that fits a signed 32-bit difference, and the step before it is -1000.
  const std::vector<Case> cases = {
      {"all points share one packet",
       {{1, 1000, 256, NAN_BITS, 1, 2, 3}, {1, 1000, 256, NAN_BITS, 1, 2, 3}, {1, 1000, 256, NAN_BITS, 1, 2, 3}},
       false},
      {"packets back to back",
       {{1, 60, 256, 0, 0, 0, 0}, {1, 316, 256, 0, 0, 0, 0}, {1, 572, 300, 0, 0, 0, 0}, {1, 872, 300, 0, 0, 0, 0}},
       true},
      {"offsets more than 2^31 apart, back and forth",
       {{2, 0, 10, 0, 0, 0, 0},
        {2, 1ull << 32, 10, 0, 0, 0, 0},
        {2, 5, 10, 0, 0, 0, 0},
        {2, 0xFFFFFFFFFFFFFFFFull, 10, 0, 0, 0, 0}},
       true},
      {"small jumps forward and back",
       {{3, 5000, 64, 0, 0, 0, 0},
        {3, 4000, 64, 0, 0, 0, 0},
        {3, 4000 + 0x7FFFFFFFull, 64, 0, 0, 0, 0},
        {3, 4001 + 0x7FFFFFFFull, 64, 0, 0, 0, 0}},
       true},
      {"location and x(t), y(t), z(t) not numbers or -0.0",
       {{0, 0, 0, NAN_BITS, MINUS_ZERO, 0x7F800000u, 0xFFFFFFFFu},
        {255, 0, 0xFFFFFFFFu, MINUS_ZERO, NAN_BITS, 0, 1},
        {0, 0, 0, 0, 0, 0, 0}},
       true},
  };
  const std::vector<LASitem> items = layout(9, 0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<LASpoint> points = packet_points(items, c.packets);
    ChunkWriter writer(items);
    const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
    // Type 9 has nine point layers, 0 to 8, so the wave packet layer is number 9, the tenth size.
    EXPECT_EQ(layer_sizes(chunk, 10)[9] != 0, c.stored);
    ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
    std::vector<LASpoint> decoded;
    ASSERT_TRUE(reader.read(chunk, points[0], decoded));
    for (size_t i = 0; i < points.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
  }
}

TEST(Items14Wavepacket, UnrequestedOrEmptyLayerDeliversTheChunksPacketNotAStaleOne)
{
  // the point being decoded into still holds another packet (as after a seek); every point must
  // come out with the chunk's packet
  struct Case
  {
    const char* name;
    U32 selective;
    // When false, every point gets the packet of point 0, which leaves the layer empty even though
    // it is requested.
    bool varying;
  };
  const Case cases[] = {
      {"layer not requested", 0, true},
      {"layer empty", DECOMPRESS_SELECTIVE_ALL, false},
  };
  const std::vector<LASitem> items = layout(9, 0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<LASpoint> points = varied_points(items, 30, 8);
    if (!c.varying)
    {
      for (LASpoint& p : points) p.wavepacket = points[0].wavepacket;
    }
    ChunkWriter writer(items);
    const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
    ChunkReader reader(items, c.selective);
    ByteStreamInArrayLE in;
    in.setBuffer(chunk.data(), static_cast<I64>(chunk.size()));
    U32 count = 0;
    // The points are stepped through by hand here, because the target has to be spoiled before
    // each one.
    ASSERT_TRUE(reader.start(&in, points[0], count));
    for (U32 i = 1; i < count; i++)
    {
      // This pattern stands for what an earlier point left behind. A decoder that skipped the
      // packet without writing the chunk's own would leave these bytes in place and fail the
      // comparison.
      std::memset(static_cast<void*>(&reader.target.wavepacket), 0xAA, sizeof(LASwavepacket));
      reader.read_point();
      ASSERT_EQ(std::memcmp(&reader.target.wavepacket, &points[0].wavepacket, sizeof(LASwavepacket)), 0)
          << "point " << i;
      // The base layer is decoded in both cases, so X must still follow the points.
      ASSERT_EQ(reader.target.X, points[i].X);
    }
  }
}
