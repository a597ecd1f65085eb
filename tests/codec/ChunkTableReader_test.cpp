// The chunk table as the point reader loads it: where each chunk starts, the points before each
// chunk with variable chunk sizes, where the chunks end, and what a missing, unwritten or damaged
// table leaves to go on with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/chunk_table_reader.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

namespace {

// bytes of a point record: every chunk must be able to hold one
const U32 POINT_SIZE = 20;

void put_le(std::vector<U8>& bytes, U64 value, int size)
{
  for (int i = 0; i < size; i++) bytes.push_back(static_cast<U8>(value >> (8 * i)));
}

// Where the writer left the table's offset.
enum class Offset
{
  AT_START,  // in the I64 before the chunks
  AT_END,    // -1 before the chunks, the offset in the last 8 bytes
  UNWRITTEN  // the I64 holds its own position: no table was written
};

// Compressed point data at position 0: the I64 offset field, chunks of `lengths` bytes as the table
// states them (`data_bytes` of them in fact), and the table of `version` with the point counts of
// `counts` when they are given.
std::vector<U8> point_data(const std::vector<U32>& lengths, const std::vector<U32>& counts, U32 data_bytes,
                           Offset offset, U32 version = 0)
{
  const I64 table_offset = 8 + data_bytes;
  std::vector<U8> bytes;
  put_le(bytes, offset == Offset::AT_START ? table_offset : (offset == Offset::AT_END ? ~0ull : 0), 8);
  bytes.resize(bytes.size() + data_bytes, 0x5A);
  put_le(bytes, version, 4);
  put_le(bytes, lengths.size(), 4);
  ByteStreamOutArrayLE coded;
  ArithmeticEncoder enc;
  enc.init(&coded);
  IntegerCompressor ic(&enc, ChunkTableReader::CHUNK_TABLE_BITS, ChunkTableReader::CHUNK_TABLE_CONTEXTS,
                       ChunkTableReader::CHUNK_TABLE_BITS_HIGH, ChunkTableReader::CHUNK_TABLE_RANGE);
  ic.initCompressor();
  for (size_t i = 0; i < lengths.size(); i++)
  {
    if (!counts.empty()) ic.compress(i ? static_cast<I32>(counts[i - 1]) : 0, static_cast<I32>(counts[i]), 0);
    ic.compress(i ? static_cast<I32>(lengths[i - 1]) : 0, static_cast<I32>(lengths[i]), 1);
  }
  enc.done();
  bytes.insert(bytes.end(), coded.getBuffer(), coded.getBuffer() + coded.getLength());
  if (offset == Offset::AT_END) put_le(bytes, static_cast<U64>(table_offset), 8);
  return bytes;
}

struct Loaded
{
  bool loaded = false;
  std::string warning;
  I64 position = 0;  // where the stream stands after the load
  ChunkTableReader table;
};

void load(const std::vector<U8>& bytes, bool variable, Loaded& out)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  out.table.reset(true);
  out.loaded = out.table.load_chunk_table(&in, &dec, variable, POINT_SIZE, out.warning);
  out.position = in.tell();
}

}  // namespace

TEST(ChunkTableReader, CompleteTablesGiveEveryChunkStart)
{
  struct Case
  {
    const char* name;
    Offset offset;
  };
  const Case cases[] = {{"offset before the chunks", Offset::AT_START}, {"offset after the table", Offset::AT_END}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Loaded out;
    load(point_data({40, 50, 30}, {}, 120, c.offset), false, out);
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.warning, "");
    EXPECT_EQ(out.position, 8);
    ASSERT_EQ(out.table.tabled(), 4u);
    const I64 starts[] = {8, 48, 98, 128};
    for (U32 i = 0; i < 4; i++) EXPECT_EQ(out.table.start(i), starts[i]) << i;
    EXPECT_EQ(out.table.chunks_end(), 128);
    EXPECT_FALSE(out.table.has_totals());
    EXPECT_FALSE(out.table.unusable());
  }
}

TEST(ChunkTableReader, VariableChunksGiveThePointsBeforeEachChunk)
{
  Loaded out;
  load(point_data({40, 50, 30}, {10, 15, 15}, 120, Offset::AT_START), true, out);
  ASSERT_TRUE(out.loaded);
  ASSERT_TRUE(out.table.has_totals());
  EXPECT_EQ(out.table.counted(), 3u);
  const U32 before[] = {0, 10, 25, 40};
  for (U32 i = 0; i < 4; i++) EXPECT_EQ(out.table.points_before(i), before[i]) << i;
  EXPECT_EQ(out.table.points_in(1), 15u);
  EXPECT_TRUE(out.table.counted_chunk(2));
  EXPECT_FALSE(out.table.counted_chunk(3));
  struct Case
  {
    U32 target;
    U32 chunk;
  };
  const Case cases[] = {{0, 0}, {9, 0}, {10, 1}, {24, 1}, {25, 2}, {39, 2}};
  for (const Case& c : cases) EXPECT_EQ(out.table.find_chunk(c.target, 0, 3), c.chunk) << c.target;
}

// Fixed chunk sizes survive any table: a table that is not whole is not trusted in any entry (the
// first wrong one may come before the one that shows it wrong), so reading goes on from the first
// chunk's start, tabling the others as it meets them. Variable chunk sizes cannot be read without a
// whole table.
TEST(ChunkTableReader, MissingOrDamagedTablesLeaveTheStartsKnown)
{
  struct Case
  {
    const char* name;
    std::vector<U32> lengths;
    Offset offset;
    U32 version;
    const char* warning;
    U32 tabled;  // fixed chunk sizes: the starts known
  };
  const Case cases[] = {
      {"never written", {40, 50, 30}, Offset::UNWRITTEN, 0, "", 1},
      {"version 1", {40, 50, 30}, Offset::AT_START, 1, "corrupt chunk table", 1},
      {"a length beyond the table", {40, 500, 30}, Offset::AT_START, 0, "corrupt chunk table", 1},
      {"lengths that end before the table", {40, 50, 20}, Offset::AT_START, 0, "corrupt chunk table", 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Loaded fixed;
    load(point_data(c.lengths, {}, 120, c.offset, c.version), false, fixed);
    ASSERT_TRUE(fixed.loaded);
    EXPECT_EQ(fixed.warning, c.warning);
    EXPECT_EQ(fixed.position, 8);
    ASSERT_EQ(fixed.table.tabled(), c.tabled);
    EXPECT_EQ(fixed.table.start(0), 8);
    EXPECT_EQ(fixed.table.chunks_end(), -1);

    Loaded variable;
    load(point_data(c.lengths, {10, 15, 15}, 120, c.offset, c.version), true, variable);
    EXPECT_FALSE(variable.loaded);
    EXPECT_FALSE(variable.table.has_totals());
  }
}

TEST(ChunkTableReader, ChunksMetWhileReadingAreTabled)
{
  Loaded out;
  load(point_data({40}, {}, 40, Offset::UNWRITTEN), false, out);
  ASSERT_TRUE(out.loaded);
  // far more chunks than the table first holds room for
  for (U32 chunk = 1; chunk < 1000; chunk++) out.table.table_start(chunk, 8 + 40 * static_cast<I64>(chunk));
  ASSERT_EQ(out.table.tabled(), 1000u);
  EXPECT_EQ(out.table.start(999), 8 + 40 * 999);

  out.table.make_unusable();
  EXPECT_TRUE(out.table.unusable());
  EXPECT_EQ(out.table.tabled(), 0u);
}
