// Damaged and truncated point data: every read through the point reader ends normally or with an
// error result, never with a crash, and reading after a failure stays a failure. The inline inputs
// are the smallest forms of damage that once broke the reader.

#include "codec/LASreadPoint.hpp"
#include "codec/LASwritePoint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace {

// A point layout of a point type with its compressor record (none for raw records).
struct Layout
{
  LASpoint point;
  Corvex record;
  U16 compressor = 0;

  // point type and record length, compressor, item coder version, chunk size
  bool set_up(U8 point_type, U16 record_length, U16 compressor_code, U16 version, U32 chunk_size)
  {
    compressor = compressor_code;
    if (!point.init(nullptr, point_type, record_length)) return false;
    if (compressor == Corvex::COMPRESSOR_NONE) return true;
    if (!record.setup(point.num_items, point.items, compressor)) return false;
    if (compressor != Corvex::COMPRESSOR_POINTWISE && !record.set_chunk_size(chunk_size)) return false;
    return record.request_version(version);
  }
  U32 num_items() const { return compressor ? record.num_items : point.num_items; }
  const LASitem* items() const { return compressor ? record.items : point.items; }
  const Corvex* corvex() const { return compressor ? &record : nullptr; }
};

// A point reader set up for a layout and bound to a block of bytes.
struct BlockReader
{
  ByteStreamInArrayLE in;
  LASreadPoint reader;
  bool ready = false;

  BlockReader(const Layout& layout, const U8* bytes, size_t size)
  {
    in.setBuffer(bytes, static_cast<I64>(size));
    ready = reader.setup(layout.num_items(), layout.items(), layout.corvex()) && reader.init(&in);
  }
};

std::string text(const char* message) { return message ? message : "(none)"; }

// A generated cloud written through the point writer, with every point's raw record.
struct Stream
{
  Layout layout;
  std::vector<U8> bytes;
  std::vector<std::vector<U8>> records;
  size_t points_end = 0;  // where the chunks end: the chunk table's offset, or the end of the data
};

bool write_stream(Stream& stream, U8 point_type, U16 extra_bytes, U16 compressor, U32 chunk_size, U32 count)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.extra_bytes = extra_bytes;
  options.point_count = count;
  options.seed = 5 + point_type;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, options, points) || !init_point(&point, &header)) return false;
  if (!stream.layout.set_up(point_type, header.point_data_record_length, compressor, 2, chunk_size)) return false;

  LASwritePoint writer;
  ByteStreamOutArrayLE out;
  if (!writer.setup(stream.layout.num_items(), stream.layout.items(), stream.layout.corvex()) || !writer.init(&out))
  {
    return false;
  }
  for (U32 i = 0; i < count; i++)
  {
    fill_point(&point, points[i]);
    std::vector<U8> record(point.record_size);
    point.copy_to(record.data());
    stream.records.push_back(record);
    if (!writer.write(point.point)) return false;
    // variable chunks of 3, 8, 8, ... points
    if (chunk_size == Corvex::CHUNK_SIZE_VARIABLE && i % 8 == 2 && !writer.chunk()) return false;
  }
  if (!writer.done()) return false;
  stream.bytes.assign(out.getBuffer(), out.getBuffer() + out.getLength());
  stream.points_end = stream.bytes.size();
  if (compressor >= Corvex::COMPRESSOR_CHUNKED)
  {
    I64 table_offset = 0;
    std::memcpy(&table_offset, stream.bytes.data(), 8);
    stream.points_end = static_cast<size_t>(table_offset);
  }
  return true;
}

// What reading every point of a (damaged) stream gave.
struct Outcome
{
  U32 failed_reads = 0;
  U32 differing_points = 0;
  bool end_ok = true;
  bool every_failure_explained = true;  // each failed read left an error text
};

// Reads every point of a stream's layout from blocks of bytes, with one reader set up once and
// bound anew to each block, as a LAS reader reads file after file.
class SweepReader
{
public:
  explicit SweepReader(const Stream& stream) : stream(stream)
  {
    ready = point.init(nullptr, stream.layout.num_items(), stream.layout.items()) &&
            reader.setup(stream.layout.num_items(), stream.layout.items(), stream.layout.corvex());
    record.resize(point.record_size);
  }

  Outcome read_all(const U8* bytes, size_t size)
  {
    Outcome outcome;
    in.setBuffer(bytes, static_cast<I64>(size));
    EXPECT_TRUE(reader.init(&in));
    for (const std::vector<U8>& expected : stream.records)
    {
      if (!reader.read(point.point))
      {
        outcome.failed_reads++;
        const char* error = reader.error_text();
        if (error == nullptr || error[0] == 0) outcome.every_failure_explained = false;
        continue;
      }
      point.copy_to(record.data());
      if (record != expected) outcome.differing_points++;
    }
    outcome.end_ok = reader.check_end();
    reader.done();
    return outcome;
  }

  bool ready = false;

private:
  const Stream& stream;
  LASpoint point;
  LASreadPoint reader;
  ByteStreamInArrayLE in;
  std::vector<U8> record;
};

// about `count` positions spread over [0, size), starting at a phase that differs from case to case
std::vector<size_t> spread_positions(size_t size, size_t count, size_t phase)
{
  std::vector<size_t> positions;
  const size_t stride = size / count ? size / count : 1;
  for (size_t at = phase % stride; at < size; at += stride) positions.push_back(at);
  return positions;
}

struct StreamCase
{
  U8 point_type;
  U16 extra_bytes;
  U16 compressor;
  U32 chunk_size;
};

// every point type, with and without extra bytes, fixed and variable chunks, and point-wise data
const StreamCase sweep_cases[] = {
    {0, 0, Corvex::COMPRESSOR_CHUNKED, 8},
    {1, 2, Corvex::COMPRESSOR_CHUNKED, 8},
    {2, 0, Corvex::COMPRESSOR_CHUNKED, 8},
    {3, 1, Corvex::COMPRESSOR_POINTWISE, 0},
    {4, 0, Corvex::COMPRESSOR_CHUNKED, 8},
    {5, 3, Corvex::COMPRESSOR_CHUNKED, 8},
    {6, 0, Corvex::COMPRESSOR_LAYERED, 8},
    {7, 2, Corvex::COMPRESSOR_LAYERED, Corvex::CHUNK_SIZE_VARIABLE},
    {8, 0, Corvex::COMPRESSOR_LAYERED, 8},
    {9, 1, Corvex::COMPRESSOR_LAYERED, 8},
    {10, 3, Corvex::COMPRESSOR_LAYERED, Corvex::CHUNK_SIZE_VARIABLE},
};

const U32 SWEEP_POINTS = 20;

std::string describe(const StreamCase& c)
{
  return "type " + std::to_string(c.point_type) + ", " + std::to_string(c.extra_bytes) + " extra bytes, compressor " +
         std::to_string(c.compressor) + ", chunk size " + std::to_string(c.chunk_size);
}

}  // namespace

TEST(CorruptInput, ReadsAfterEndOfDataInTheLastChunkFailAgain)
{
  // a point-wise POINT10 stream: the raw first point, then only the decoder's 4 start bytes
  static const U8 pointwise_cut[24] = {0};
  // a chunked POINT10 stream cut inside its only chunk: the I64 table offset (its own position: no
  // table was written), a raw first point and 4 coded bytes
  static const U8 chunked_cut[32] = {0};
  struct Case
  {
    const char* name;
    U16 compressor;
    const U8* bytes;
    size_t size;
  };
  const Case cases[] = {
      {"point-wise", Corvex::COMPRESSOR_POINTWISE, pointwise_cut, sizeof(pointwise_cut)},
      {"chunked", Corvex::COMPRESSOR_CHUNKED, chunked_cut, sizeof(chunked_cut)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Layout layout;
    ASSERT_TRUE(layout.set_up(0, 20, c.compressor, 2, 50000));
    BlockReader block(layout, c.bytes, c.size);
    ASSERT_TRUE(block.ready);
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, layout.num_items(), layout.items()));
    ASSERT_TRUE(block.reader.read(point.point));
    // the coders stopped in the middle of a symbol; reading on must not decode with them
    for (int i = 0; i < 20; i++)
    {
      EXPECT_FALSE(block.reader.read(point.point)) << "read " << i;
      EXPECT_EQ(text(block.reader.error_text()), "end-of-file during chunk with index 0");
    }
  }
}

TEST(CorruptInput, SeekBackAfterAFailureRestartsTheChunk)
{
  static const U8 pointwise_cut[24] = {0};
  Layout layout;
  ASSERT_TRUE(layout.set_up(0, 20, Corvex::COMPRESSOR_POINTWISE, 2, 0));
  BlockReader block(layout, pointwise_cut, sizeof(pointwise_cut));
  ASSERT_TRUE(block.ready);
  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, layout.num_items(), layout.items()));
  ASSERT_TRUE(block.reader.read(point.point));
  ASSERT_FALSE(block.reader.read(point.point));
  ASSERT_FALSE(block.reader.read(point.point));

  // back to the first point: the chunk starts afresh and its raw point reads again
  point.X = 77;
  ASSERT_TRUE(block.reader.seek(1, 0));
  ASSERT_TRUE(block.reader.read(point.point));
  EXPECT_EQ(point.X, 0);
  EXPECT_FALSE(block.reader.read(point.point));
  EXPECT_EQ(text(block.reader.error_text()), "end-of-file during chunk with index 0");
}

TEST(CorruptInput, ReadingOnAfterTheEndCheckFailsAndSeekingStartsAfresh)
{
  struct Case
  {
    U8 point_type;
    U16 compressor;
    U32 chunk_size;
  };
  const Case cases[] = {
      {1, Corvex::COMPRESSOR_POINTWISE, 0},
      {1, Corvex::COMPRESSOR_CHUNKED, 8},
      {6, Corvex::COMPRESSOR_LAYERED, 8},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("compressor " + std::to_string(c.compressor));
    Stream stream;
    ASSERT_TRUE(write_stream(stream, c.point_type, 0, c.compressor, c.chunk_size, SWEEP_POINTS));
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, stream.layout.num_items(), stream.layout.items()));
    BlockReader block(stream.layout, stream.bytes.data(), stream.bytes.size());
    ASSERT_TRUE(block.ready);
    for (U32 i = 0; i < SWEEP_POINTS; i++) ASSERT_TRUE(block.reader.read(point.point));
    ASSERT_TRUE(block.reader.check_end());

    // the end check finished the last chunk's decoder: a further read has nothing to decode from
    EXPECT_FALSE(block.reader.read(point.point));
    EXPECT_FALSE(block.reader.read(point.point));

    // a seek starts the target's chunk afresh and delivers the points from there on
    std::vector<U8> record(point.record_size);
    ASSERT_TRUE(block.reader.seek(SWEEP_POINTS, 5));
    for (U32 i = 5; i < 7; i++)
    {
      ASSERT_TRUE(block.reader.read(point.point));
      point.copy_to(record.data());
      EXPECT_EQ(record, stream.records[i]) << "point " << i;
    }
  }
}

TEST(CorruptInput, ItemListsThatRepeatAPartAreRefused)
{
  // a damaged compressor record may list thousands of items; each would get its own coders, so a
  // small file could make the reader allocate gigabytes. A record holds each part once.
  struct Case
  {
    const char* name;
    std::vector<LASitem> items;
    U16 compressor;
  };
  const LASitem point10 = {LASitem::POINT10, 20, 2};
  const LASitem gpstime11 = {LASitem::GPSTIME11, 8, 2};
  const LASitem rgb12 = {LASitem::RGB12, 6, 2};
  const LASitem byte = {LASitem::BYTE, 3, 2};
  const LASitem point14 = {LASitem::POINT14, 30, 3};
  const LASitem rgb14 = {LASitem::RGB14, 6, 3};
  const LASitem rgbnir14 = {LASitem::RGBNIR14, 8, 3};
  const LASitem wavepacket14 = {LASitem::WAVEPACKET14, 29, 3};
  const LASitem byte14 = {LASitem::BYTE14, 2, 3};
  const Case cases[] = {
      {"two points", {point10, point10}, Corvex::COMPRESSOR_CHUNKED},
      {"two GPS times", {point10, gpstime11, gpstime11}, Corvex::COMPRESSOR_POINTWISE},
      {"two colours", {point14, rgb14, rgbnir14}, Corvex::COMPRESSOR_LAYERED},
      {"two wave packets", {point14, wavepacket14, wavepacket14}, Corvex::COMPRESSOR_LAYERED},
      {"two extra-byte blocks", {point14, byte14, byte14}, Corvex::COMPRESSOR_LAYERED},
      {"raw legacy and LAS 1.4 point", {point10, point14}, Corvex::COMPRESSOR_NONE},
      {"raw extra bytes twice", {point10, byte, byte}, Corvex::COMPRESSOR_NONE},
      {"10916 points", std::vector<LASitem>(10916, point10), Corvex::COMPRESSOR_CHUNKED},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Corvex record;
    record.compressor = c.compressor;
    record.num_items = static_cast<U16>(c.items.size());
    record.items = new LASitem[c.items.size()];
    std::copy(c.items.begin(), c.items.end(), record.items);
    ASSERT_TRUE(record.check(0)) << record.get_error();
    LASreadPoint reader;
    EXPECT_FALSE(reader.setup(record.num_items, record.items, &record));
    EXPECT_FALSE(reader.setup(record.num_items, record.items, nullptr));
  }

  // every part once, in any order, still sets up
  Corvex record;
  const LASitem all[] = {rgb12, byte, point10, gpstime11};
  ASSERT_TRUE(record.setup(4, all, Corvex::COMPRESSOR_CHUNKED));
  LASreadPoint reader;
  EXPECT_TRUE(reader.setup(record.num_items, record.items, &record));
}

TEST(CorruptInput, TruncationInTheChunksIsReportedAndBeyondThemIsHarmless)
{
  for (const StreamCase& c : sweep_cases)
  {
    SCOPED_TRACE(describe(c));
    Stream stream;
    ASSERT_TRUE(write_stream(stream, c.point_type, c.extra_bytes, c.compressor, c.chunk_size, SWEEP_POINTS));
    SweepReader sweep(stream);
    ASSERT_TRUE(sweep.ready);

    const Outcome whole = sweep.read_all(stream.bytes.data(), stream.bytes.size());
    ASSERT_EQ(whole.failed_reads, 0u);
    ASSERT_EQ(whole.differing_points, 0u);
    ASSERT_TRUE(whole.end_ok);

    // a cut inside the chunks makes some read or the end check fail, and every failure carries its
    // text; a cut inside the chunk table loses nothing with fixed chunks (the chunks are read one
    // after the other) and everything with variable ones (their sizes are in the table)
    std::vector<size_t> cuts = spread_positions(stream.bytes.size(), 30, c.point_type);
    for (size_t back = 1; back <= 6 && back <= stream.points_end; back++) cuts.push_back(stream.points_end - back);
    cuts.push_back(stream.points_end);
    for (size_t cut : cuts)
    {
      const Outcome outcome = sweep.read_all(stream.bytes.data(), cut);
      EXPECT_TRUE(outcome.every_failure_explained) << "cut at " << cut;
      if (cut < stream.points_end)
      {
        EXPECT_TRUE(outcome.failed_reads > 0 || !outcome.end_ok) << "cut at " << cut;
      }
      else if (c.chunk_size != Corvex::CHUNK_SIZE_VARIABLE)
      {
        EXPECT_EQ(outcome.failed_reads, 0u) << "cut at " << cut;
        EXPECT_EQ(outcome.differing_points, 0u) << "cut at " << cut;
      }
      else
      {
        EXPECT_EQ(outcome.failed_reads, SWEEP_POINTS) << "cut at " << cut;
      }
    }
  }
}

TEST(CorruptInput, DamagedBytesEndEveryReadNormallyOrWithAnError)
{
  // bytes spread over the stream take damaged values in turn; under the sanitizers any bad access
  // or undefined operation fails the test
  const U8 damage[] = {0x00, 0xFF, 0x80, 0x5A};
  for (const StreamCase& c : sweep_cases)
  {
    SCOPED_TRACE(describe(c));
    Stream stream;
    ASSERT_TRUE(write_stream(stream, c.point_type, c.extra_bytes, c.compressor, c.chunk_size, SWEEP_POINTS));
    SweepReader sweep(stream);
    ASSERT_TRUE(sweep.ready);
    std::vector<U8> bytes = stream.bytes;
    U32 detected = 0;
    U32 variants = 0;
    U32 turn = 0;
    for (size_t at : spread_positions(bytes.size(), 48, 3 * c.point_type))
    {
      const U8 value = damage[turn++ % sizeof(damage)];
      if (stream.bytes[at] == value) continue;
      bytes[at] = value;
      const Outcome outcome = sweep.read_all(bytes.data(), bytes.size());
      bytes[at] = stream.bytes[at];
      EXPECT_TRUE(outcome.every_failure_explained) << "byte " << at << " = " << static_cast<int>(value);
      variants++;
      if (outcome.failed_reads > 0 || !outcome.end_ok || outcome.differing_points > 0) detected++;
    }
    // the damage shows, as an error or as changed points, in most variants (a damaged chunk table
    // or table offset is survived by reading the chunks one after the other)
    EXPECT_GT(detected, variants * 3 / 4);
  }
}
