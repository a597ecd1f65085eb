// LAS 1.4 points through the point writer and reader with the layered compressor: whole point
// blocks with raw first points, chunk tables, seeking and damaged chunks.

#include "codec/LASreadPoint.hpp"
#include "codec/LASwritePoint.hpp"
#include "pointlib/Corvex.hpp"
#include "tests/codec/Items14Harness.hpp"
#include "tests/support/coder_threads_scope.hpp"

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

// The raw records of the points, as the point writer writes them without a compressor.
class RawBlock
{
public:
  explicit RawBlock(const std::vector<LASitem>& items)
  {
    EXPECT_TRUE(writer.setup(static_cast<U32>(items.size()), items.data(), nullptr));
    EXPECT_TRUE(writer.init(&out));
  }

  void add(const LASpoint& point) { EXPECT_TRUE(writer.write(point.point)); }

  std::vector<U8> bytes()
  {
    EXPECT_TRUE(writer.done());
    return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
  }

private:
  ByteStreamOutArrayLE out;
  LASwritePoint writer;
};

}  // namespace

// A point whose legacy fields say one thing and whose extended fields another is coded as the record
// that the raw writer writes for it, in the first point of a chunk and in the others, whether the
// writer codes its chunks itself or hands them to workers.
TEST(Items14PointIO, InconsistentLegacyAndExtendedFieldsDecodeToTheRawRecords)
{
  struct Case
  {
    const char* stale;
    void (*make_stale)(LASpoint& p, GeneratorRandom& rnd);
  };
  const Case cases[] = {
      {"legacy class", [](LASpoint& p, GeneratorRandom& rnd) { p.classification = rnd.below(32); }},
      {"extended class", [](LASpoint& p, GeneratorRandom& rnd) { p.extended_classification = rnd.below(256); }},
      {"legacy flags",
       [](LASpoint& p, GeneratorRandom& rnd) {
         p.synthetic_flag = rnd.below(2);
         p.keypoint_flag = rnd.below(2);
         p.withheld_flag = rnd.below(2);
       }},
      {"extended flags", [](LASpoint& p, GeneratorRandom& rnd) { p.extended_classification_flags = rnd.below(16); }},
      {"legacy returns",
       [](LASpoint& p, GeneratorRandom& rnd) {
         p.return_number = rnd.below(8);
         p.number_of_returns = rnd.below(8);
       }},
      {"scan angle rank",
       [](LASpoint& p, GeneratorRandom& rnd) { p.scan_angle_rank = static_cast<I8>(rnd.below(256) - 128); }},
  };
  for (const Case& c : cases)
  {
    for (U8 type = 6; type <= 10; type++)
    {
      for (unsigned threads : {0u, 2u})
      {
        SCOPED_TRACE(testing::Message() << "stale " << c.stale << ", point type " << int(type) << ", " << threads
                                        << " workers");
        CoderThreads workers(threads);
        const std::vector<LASitem> items = layout(type, 0);
        std::vector<LASpoint> points = varied_points(items, 200, 7u * type);
        GeneratorRandom rnd(type);
        for (LASpoint& p : points)
        {
          if (rnd.below(2)) c.make_stale(p, rnd);
        }
        RawBlock expected(items);
        for (const LASpoint& p : points) expected.add(p);

        const Corvex corvex = layered_record(items, 32);
        const std::vector<U8> block = write_block(corvex, points);
        BlockReader block_reader(corvex, block, DECOMPRESS_SELECTIVE_ALL);
        RawBlock decoded(items);
        for (size_t i = 0; i < points.size(); i++)
        {
          ASSERT_TRUE(block_reader.read()) << "point " << i << ": " << block_reader.reader.error_text();
          decoded.add(block_reader.point);
        }
        EXPECT_EQ(decoded.bytes(), expected.bytes());
      }
    }
  }
}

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
