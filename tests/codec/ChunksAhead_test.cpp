// Compressed files read with chunks decoded ahead on worker threads give exactly what decoding on the
// calling thread alone gives: the same points, the same messages and the same outcome, for every point
// type, fixed and variable chunk sizes, selective decoding, damaged and cut data, counts that end
// inside a chunk, and seeks back and forth.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/coder_threads.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/decompress_selective.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

const U32 WORKERS = 3;
// variable chunk sizes: the writer closes a chunk on request
const I32 VARIABLE = 0;

// Writes a compressed file of `count` generated points; with VARIABLE chunks, a chunk is closed
// after every `chunk_every` points and once more after a third of them.
std::vector<std::vector<U8>> write_file(const std::string& name, U8 type, U16 extra_bytes, U32 count, I32 chunk_size,
                                        U32 chunk_every = 0)
{
  GeneratorOptions options;
  options.point_type = type;
  options.point_count = count;
  options.extra_bytes = extra_bytes;
  options.seed = 17 + type;
  options.noise_points = 3;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  std::vector<std::vector<U8>> records;
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header, type > 5 ? 3 : 2, 2, chunk_size));
  for (size_t i = 0; i < points.size(); i++)
  {
    fill_point(&point, points[i]);
    EXPECT_TRUE(writer.write_point(&point));
    records.emplace_back(point.record_size);
    point.copy_to(records.back().data());
    if (chunk_every && ((i + 1) % chunk_every == 0 || i + 1 == points.size() / 3))
    {
      EXPECT_TRUE(writer.chunk());
    }
  }
  EXPECT_GT(writer.close(), 0);
  return records;
}

// What a reading gave: every point's record, the messages and the reader's counts.
struct Reading
{
  std::vector<std::vector<U8>> records;
  std::string messages;
  bool error = false;
  I64 points_read = 0;
};

// a step of a reading: read this many points (or all that come), or seek to a point
struct Step
{
  enum Kind
  {
    READ,
    SEEK
  } kind;
  I64 value;
};
const I64 ALL = -1;

Reading read_file(const std::string& name, unsigned threads, U32 selective = DECOMPRESS_SELECTIVE_ALL,
                  const std::vector<Step>& steps = {{Step::READ, ALL}})
{
  set_coder_threads(threads);
  Reading reading;
  testing::internal::CaptureStderr();
  {
    LASreaderLAS reader;
    if (reader.open(name.c_str(), 65536, false, selective))
    {
      for (const Step& step : steps)
      {
        if (step.kind == Step::SEEK)
        {
          reading.records.push_back({reader.seek(step.value) ? U8(1) : U8(0)});
          continue;
        }
        for (I64 i = 0; step.value == ALL || i < step.value; i++)
        {
          if (!reader.read_point()) break;
          reading.records.emplace_back(reader.point.record_size);
          reader.point.copy_to(reading.records.back().data());
        }
      }
      reading.error = reader.has_error();
      reading.points_read = reader.points_read;
    }
    else
    {
      reading.error = true;
    }
  }
  reading.messages = testing::internal::GetCapturedStderr();
  set_coder_threads(WORKERS);
  return reading;
}

void expect_same(const Reading& ahead, const Reading& alone)
{
  EXPECT_EQ(ahead.messages, alone.messages);
  EXPECT_EQ(ahead.error, alone.error);
  EXPECT_EQ(ahead.points_read, alone.points_read);
  ASSERT_EQ(ahead.records.size(), alone.records.size());
  for (size_t i = 0; i < alone.records.size(); i++) ASSERT_EQ(ahead.records[i], alone.records[i]) << "point " << i;
}

}  // namespace

TEST(ChunksAhead, EveryPointTypeAndChunkingReadsAsDecodedAlone)
{
  ScratchDirectory scratch("chunks_ahead_");
  struct Case
  {
    U8 type;
    U16 extra_bytes;
    I32 chunk_size;
    U32 chunk_every;
  };
  const Case cases[] = {{0, 0, 37, 0},  {1, 0, 50, 0},        {2, 3, 37, 0},        {3, 0, 41, 0},       {4, 0, 37, 0},
                        {5, 2, 37, 0},  {6, 0, 37, 0},        {7, 4, 29, 0},        {8, 0, 37, 0},       {9, 0, 37, 0},
                        {10, 1, 37, 0}, {7, 0, VARIABLE, 23}, {6, 0, VARIABLE, 31}, {8, 2, VARIABLE, 19}};
  const U32 count = 700;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " chunks " << c.chunk_size << "/" << c.chunk_every);
    const std::string name = scratch.file("type" + std::to_string(c.type) + ".pcz");
    const std::vector<std::vector<U8>> written =
        write_file(name, c.type, c.extra_bytes, count, c.chunk_size, c.chunk_every);
    const Reading alone = read_file(name, 0);
    EXPECT_EQ(alone.messages, "");
    EXPECT_FALSE(alone.error);
    EXPECT_EQ(alone.records, written);
    expect_same(read_file(name, WORKERS), alone);
    expect_same(read_file(name, 1), alone);
    expect_same(read_file(name, 2), alone);
    expect_same(read_file(name, 7), alone);
  }
}

TEST(ChunksAhead, SelectiveDecodingGivesTheSameFields)
{
  ScratchDirectory scratch("chunks_ahead_");
  for (U8 type : {6, 7, 8})
  {
    SCOPED_TRACE(int(type));
    const std::string name = scratch.file("selective.pcz");
    std::remove(name.c_str());
    write_file(name, type, 2, 600, 40);
    for (U32 selective :
         {0u, U32(DECOMPRESS_SELECTIVE_Z), U32(DECOMPRESS_SELECTIVE_GPS_TIME | DECOMPRESS_SELECTIVE_RGB)})
    {
      SCOPED_TRACE(selective);
      const Reading alone = read_file(name, 0, selective);
      EXPECT_EQ(alone.records.size(), 600u);
      expect_same(read_file(name, WORKERS, selective), alone);
    }
  }
}

TEST(ChunksAhead, DamagedAndCutDataReportsAsDecodedAlone)
{
  ScratchDirectory scratch("chunks_ahead_");
  for (U8 type : {1, 3, 6, 7})
  {
    const std::string name = scratch.file("whole.pcz");
    std::remove(name.c_str());
    write_file(name, type, 0, 900, 30);
    const std::vector<U8> whole = file_bytes(name);
    ASSERT_GT(whole.size(), 2000u);
    // bytes flipped at places spread over the chunks, one place at a time and several at once
    // at 0.48 of a type 3 file the damaged chunk decodes without running out of bytes but ends early
    const std::vector<std::vector<double>> damages = {{0.3}, {0.48}, {0.5}, {0.62}, {0.75}, {0.35, 0.55, 0.8}};
    for (const std::vector<double>& places : damages)
    {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " damage at " << places[0] << " of " << places.size());
      std::vector<U8> bytes = whole;
      for (double place : places)
      {
        const size_t at = static_cast<size_t>(place * static_cast<double>(bytes.size()));
        for (size_t i = 0; i < 3; i++) bytes[at + i] ^= 0x5A;
      }
      const std::string damaged = scratch.file("damaged.pcz");
      ASSERT_TRUE(write_bytes(damaged, bytes));
      const Reading alone = read_file(damaged, 0);
      expect_same(read_file(damaged, WORKERS), alone);
    }
    {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " cut");
      std::vector<U8> bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
      const std::string cut = scratch.file("cut.pcz");
      ASSERT_TRUE(write_bytes(cut, bytes));
      const Reading alone = read_file(cut, 0);
      EXPECT_TRUE(alone.error);
      expect_same(read_file(cut, WORKERS), alone);
    }
  }
}

TEST(ChunksAhead, CountsEndingInsideAChunkCheckTheEndAsDecodedAlone)
{
  ScratchDirectory scratch("chunks_ahead_");
  for (U8 type : {1, 6})
  {
    const std::string name = scratch.file("count.pcz");
    std::remove(name.c_str());
    write_file(name, type, 0, 800, 50);
    const std::vector<U8> whole = file_bytes(name);
    // fewer points announced than held: ending at a chunk's end, after its first point, inside it, in
    // the last chunk
    for (U32 announced : {200u, 201u, 230u, 249u, 790u})
    {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " announced " << announced);
      std::vector<U8> bytes = whole;
      if (type > 5)
      {
        patch_u32(bytes, las_fixture_offsets::NUMBER_OF_POINT_RECORDS, 0);
        patch_u64(bytes, las_fixture_offsets::EXTENDED_NUMBER_OF_POINT_RECORDS, announced);
      }
      else
      {
        patch_u32(bytes, las_fixture_offsets::NUMBER_OF_POINT_RECORDS, announced);
      }
      const std::string short_count = scratch.file("short.pcz");
      ASSERT_TRUE(write_bytes(short_count, bytes));
      const Reading alone = read_file(short_count, 0);
      // the points after the last one announced are found, which then does not count
      EXPECT_TRUE(alone.error);
      EXPECT_EQ(alone.points_read + 1, static_cast<I64>(announced));
      EXPECT_EQ(alone.messages,
                "WARNING: point data holds more than the " + std::to_string(announced) + " points announced\n");
      expect_same(read_file(short_count, WORKERS), alone);
    }
  }
}

TEST(ChunksAhead, SeeksBackAndForthGiveThePointsDecodedAlone)
{
  ScratchDirectory scratch("chunks_ahead_");
  for (I32 chunk_size : {40, VARIABLE})
  {
    SCOPED_TRACE(chunk_size);
    const std::string name = scratch.file("seek.pcz");
    std::remove(name.c_str());
    write_file(name, 7, 0, 1000, chunk_size, chunk_size == VARIABLE ? 33 : 0);
    const std::vector<Step> steps = {{Step::READ, 150}, {Step::SEEK, 610}, {Step::READ, 25}, {Step::SEEK, 90},
                                     {Step::READ, 300}, {Step::SEEK, 395}, {Step::READ, 5},  {Step::SEEK, 999},
                                     {Step::READ, ALL}, {Step::SEEK, 0},   {Step::READ, ALL}};
    const Reading alone = read_file(name, 0, DECOMPRESS_SELECTIVE_ALL, steps);
    EXPECT_FALSE(alone.error);
    expect_same(read_file(name, WORKERS, DECOMPRESS_SELECTIVE_ALL, steps), alone);
  }
}
