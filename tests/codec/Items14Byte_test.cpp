// The layered extra-bytes coder of LAS 1.4 points: one layer per byte.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

using namespace items14;

TEST(Items14Byte, ConstantBytesStoreEmptyLayers)
{
  // the generated points keep every even extra byte constant and change the odd ones
  const std::vector<LASitem> items = layout(6, 20);
  const std::vector<LASpoint> points = varied_points(items, 100, 4);
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
  const std::vector<U32> sizes = layer_sizes(chunk, 9 + 20);
  for (U32 i = 0; i < 20; i++) EXPECT_EQ(sizes[9 + i] != 0, i % 2 == 1) << "extra byte " << i;
}

TEST(Items14Byte, SelectiveDecodingRequestsSingleBytesAndAlwaysDecodesFrom16On)
{
  struct Case
  {
    const char* name;
    U16 extra;
    U32 selective;
    U32 exact_mask;  // bytes that come back exact; the others keep the first point's values
  };
  const Case cases[] = {
      {"4 bytes, only bit 16", 4, DECOMPRESS_SELECTIVE_BYTE0, 0x1},
      {"4 bytes, bits 17 and 19", 4, DECOMPRESS_SELECTIVE_BYTE0 << 1 | DECOMPRESS_SELECTIVE_BYTE0 << 3, 0xA},
      {"20 bytes, no byte bits", 20, DECOMPRESS_SELECTIVE_ALL & 0xFFFF, 0xF0000},
      {"20 bytes, all bits", 20, DECOMPRESS_SELECTIVE_ALL, 0xFFFFF},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<LASitem> items = layout(6, c.extra);
    std::vector<LASpoint> points = varied_points(items, 90, 6);
    // make every byte vary, so that a byte kept from the first point is told apart
    for (size_t i = 0; i < points.size(); i++)
    {
      for (U16 b = 0; b < c.extra; b++) points[i].extra_bytes[b] = static_cast<U8>(i * (b + 1) + 255 * (i % 3));
    }
    ChunkWriter writer(items);
    const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
    ChunkReader reader(items, c.selective);
    std::vector<LASpoint> decoded;
    ASSERT_TRUE(reader.read(chunk, points[0], decoded));
    for (size_t i = 0; i < points.size(); i++)
    {
      for (U16 b = 0; b < c.extra; b++)
      {
        const LASpoint& expected = ((c.exact_mask >> b) & 1) ? points[i] : points[0];
        ASSERT_EQ(decoded[i].extra_bytes[b], expected.extra_bytes[b]) << "point " << i << " byte " << b;
      }
    }
  }
}

TEST(Items14Byte, BytesFollowTheirChannelContexts)
{
  // bytes wrapping from 255 to 0 while the scanner channel switches: each channel's bytes are
  // predicted from that channel's previous point
  const std::vector<LASitem> items = layout(6, 2);
  std::vector<LASpoint> points;
  LASpoint p = make_point(items);
  for (U32 i = 0; i < 60; i++)
  {
    p.extended_scanner_channel = (i / 3) % 4;
    p.extra_bytes[0] = static_cast<U8>(255 + i);
    p.extra_bytes[1] = static_cast<U8>(p.extended_scanner_channel * 60);
    points.push_back(p);
  }
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
  ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
  std::vector<LASpoint> decoded;
  ASSERT_TRUE(reader.read(chunk, points[0], decoded));
  for (size_t i = 0; i < points.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
}
