// LAS 1.4 points through the point writer and reader with the layered compressor: whole point
// blocks with raw first points, chunk tables, seeking and damaged chunks.

#include "codec/LASreadPoint.hpp"
#include "codec/LASwritePoint.hpp"
#include "pointlib/Corvex.hpp"
#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace items14;

namespace {

// A layered compressor record for the item list.
Corvex layered_record(const std::vector<LASitem>& items, U32 chunk_size)
{
  Corvex record;
  EXPECT_TRUE(record.setup(static_cast<U16>(items.size()), items.data(), Corvex::COMPRESSOR_LAYERED));
  EXPECT_TRUE(record.set_chunk_size(chunk_size));
  return record;
}

std::vector<U8> write_block(const Corvex& record, const std::vector<LASpoint>& points)
{
  ByteStreamOutArrayLE out;
  LASwritePoint writer;
  EXPECT_TRUE(writer.setup(record.num_items, record.items, &record));
  EXPECT_TRUE(writer.init(&out));
  for (const LASpoint& p : points) EXPECT_TRUE(writer.write(p.point));
  EXPECT_TRUE(writer.done());
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// Reader of a whole point block from memory.
struct BlockReader
{
  BlockReader(const Corvex& record, const std::vector<U8>& block, U32 selective)
      : reader(selective), point(make_point(std::vector<LASitem>(record.items, record.items + record.num_items)))
  {
    in.setBuffer(block.data(), static_cast<I64>(block.size()));
    EXPECT_TRUE(reader.setup(record.num_items, record.items, &record));
    EXPECT_TRUE(reader.init(&in));
  }

  bool read() { return reader.read(point.point); }

  ByteStreamInArrayLE in;
  LASreadPoint reader;
  LASpoint point;
};

}  // namespace

TEST(Items14PointIO, PointTypes6To10RoundTripThroughThePointWriterAndReader)
{
  for (U8 type = 6; type <= 10; type++)
  {
    for (U16 extra : {0, 4, 20})
    {
      SCOPED_TRACE(testing::Message() << "point type " << int(type) << " with " << extra << " extra bytes");
      const std::vector<LASitem> items = layout(type, extra);
      const Corvex corvex = layered_record(items, 64);
      const std::vector<LASpoint> points = varied_points(items, 257, 31u * type + extra);
      const std::vector<U8> block = write_block(corvex, points);

      BlockReader block_reader(corvex, block, DECOMPRESS_SELECTIVE_ALL);
      for (size_t i = 0; i < points.size(); i++)
      {
        ASSERT_TRUE(block_reader.read()) << block_reader.reader.error_text();
        ASSERT_EQ(record(block_reader.point), record(points[i])) << "point " << i;
      }
      EXPECT_TRUE(block_reader.reader.check_end());
    }
  }
}

TEST(Items14PointIO, SeekingDeliversTheTargetPointWhole)
{
  // seeking decodes into the reader's scratch point; the points read after it must not keep
  // anything of the point read before (wave packets of unchanged layers included)
  const std::vector<LASitem> items = layout(10, 4);
  const Corvex corvex = layered_record(items, 50);
  const std::vector<LASpoint> points = varied_points(items, 230, 77);
  const std::vector<U8> block = write_block(corvex, points);
  for (U32 selective : {U32(DECOMPRESS_SELECTIVE_ALL), 0u})
  {
    SCOPED_TRACE(testing::Message() << "selective " << selective);
    BlockReader block_reader(corvex, block, selective);
    U32 current = 0;
    for (U32 target : {120u, 121u, 7u, 229u, 50u, 49u, 200u})
    {
      ASSERT_TRUE(block_reader.reader.seek(current, target));
      ASSERT_TRUE(block_reader.read()) << block_reader.reader.error_text();
      current = target + 1;
      const LASpoint& expected = points[target];
      const LASpoint& got = block_reader.point;
      if (selective == DECOMPRESS_SELECTIVE_ALL)
      {
        ASSERT_EQ(record(got), record(expected)) << "point " << target;
      }
      else
      {
        // only the base layer: X and Y exact, the wave packet that of the target's chunk
        const LASpoint& chunk_first = points[target - target % 50];
        ASSERT_EQ(got.X, expected.X) << "point " << target;
        ASSERT_EQ(got.Y, expected.Y) << "point " << target;
        ASSERT_EQ(std::memcmp(&got.wavepacket, &chunk_first.wavepacket, sizeof(LASwavepacket)), 0)
            << "point " << target;
      }
    }
  }
}

TEST(Items14PointIO, DamagedLayerSizesFailTheirChunkAndReadingGoesOnWithTheNext)
{
  // chunk 1 of 4 gets a Z layer size that reaches beyond the data: that chunk is corrupt, and the
  // next read starts the next chunk
  const std::vector<LASitem> items = layout(6, 0);
  const Corvex corvex = layered_record(items, 40);
  const std::vector<LASpoint> points = varied_points(items, 160, 12);
  std::vector<U8> block = write_block(corvex, points);

  // find chunk 1: read through chunk 0 and note where the reader stands
  BlockReader probe(corvex, block, DECOMPRESS_SELECTIVE_ALL);
  for (int i = 0; i < 40; i++) ASSERT_TRUE(probe.read());
  const I64 chunk1 = probe.in.tell();
  // the chunk starts with the 30-byte raw point and the point count; the Z size follows the base size
  const I64 z_size = chunk1 + 30 + 4 + 4;
  const U32 huge = 0x7FFFFFFF;
  std::memcpy(&block[z_size], &huge, 4);

  BlockReader block_reader(corvex, block, DECOMPRESS_SELECTIVE_ALL);
  for (int i = 0; i < 40; i++) ASSERT_TRUE(block_reader.read());
  EXPECT_FALSE(block_reader.read());
  EXPECT_STREQ(block_reader.reader.error_text(), "chunk with index 1 of 5 is corrupt");
  ASSERT_TRUE(block_reader.read());
  EXPECT_EQ(record(block_reader.point), record(points[80]));
}
