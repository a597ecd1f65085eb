#ifndef TESTS_CODEC_POINT_READ_WRITE_SUPPORT_HPP
#define TESTS_CODEC_POINT_READ_WRITE_SUPPORT_HPP

// What the point reader's and writer's tests share: generated clouds, their compressor records, writing
// and reading them back, streams that cannot seek or fill up, and the chunk table decoded apart.

#include "codec/LASreadPoint.hpp"
#include "codec/LASwritePoint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/coder_threads.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutNil.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/coder_threads_scope.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace {

// A generated cloud: its header, a point with the cloud's layout, and every point's raw record.
struct Cloud
{
  LASheader header;
  LASpoint point;
  std::vector<GeneratedPoint> points;
  std::vector<std::vector<U8>> records;
};

inline std::unique_ptr<Cloud> make_cloud(U8 point_type, U16 extra_bytes, U32 count, U32 seed = 7)
{
  std::unique_ptr<Cloud> cloud(new Cloud());
  GeneratorOptions options;
  options.point_type = point_type;
  options.extra_bytes = extra_bytes;
  options.point_count = count;
  options.seed = seed;
  cloud->points = generate_point_cloud(options);
  EXPECT_EQ(cloud->points.size(), count);
  EXPECT_TRUE(fill_header(&cloud->header, options, cloud->points));
  EXPECT_TRUE(init_point(&cloud->point, &cloud->header));
  for (const GeneratedPoint& source : cloud->points)
  {
    fill_point(&cloud->point, source);
    std::vector<U8> record(cloud->point.record_size);
    cloud->point.copy_to(record.data());
    cloud->records.push_back(record);
  }
  return cloud;
}

// A compressor record for the cloud's layout.
inline std::unique_ptr<Corvex> make_record(const Cloud& cloud, U16 compressor, U32 chunk_size)
{
  std::unique_ptr<Corvex> record(new Corvex());
  EXPECT_TRUE(record->setup(cloud.point.num_items, cloud.point.items, compressor));
  if (compressor != Corvex::COMPRESSOR_POINTWISE)
  {
    EXPECT_TRUE(record->set_chunk_size(chunk_size));
  }
  if (compressor != Corvex::COMPRESSOR_NONE)
  {
    EXPECT_TRUE(record->request_version(2));
  }
  return record;
}

// Writes every point of the cloud; with variable chunking a chunk closes after each index in `cuts`.
inline bool write_cloud(Cloud& cloud, const Corvex* record, ByteStreamOut* out, const std::vector<U32>& cuts = {})
{
  LASwritePoint writer;
  const U32 n = record ? record->num_items : cloud.point.num_items;
  const LASitem* items = record ? record->items : cloud.point.items;
  if (!writer.setup(n, items, record)) return false;
  if (!writer.init(out)) return false;
  size_t next_cut = 0;
  for (U32 i = 0; i < cloud.points.size(); i++)
  {
    fill_point(&cloud.point, cloud.points[i]);
    if (!writer.write(cloud.point.point)) return false;
    if (next_cut < cuts.size() && cuts[next_cut] == i)
    {
      if (!writer.chunk()) return false;
      next_cut++;
    }
  }
  return writer.done();
}

inline std::vector<U8> write_to_memory(Cloud& cloud, const Corvex* record, const std::vector<U32>& cuts = {})
{
  ByteStreamOutArrayLE out;
  EXPECT_TRUE(write_cloud(cloud, record, &out, cuts));
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// Reads points into a point of the cloud's layout and compares them with the cloud's records.
class CloudReader
{
public:
  CloudReader(const Cloud& cloud, const Corvex* record, ByteStreamIn* in) : cloud(cloud)
  {
    EXPECT_TRUE(init_point(&point, &cloud.header));
    const U32 n = record ? record->num_items : point.num_items;
    const LASitem* items = record ? record->items : point.items;
    set_up = reader.setup(n, items, record) && reader.init(in);
  }

  bool read() { return reader.read(point.point); }

  // reads the next point and compares it with record `index`
  ::testing::AssertionResult read_and_compare(U32 index)
  {
    if (!reader.read(point.point))
    {
      return ::testing::AssertionFailure() << "read of point " << index << " failed: " << text(reader.error_text());
    }
    std::vector<U8> record(point.record_size);
    point.copy_to(record.data());
    if (record != cloud.records[index])
    {
      size_t at = 0;
      while (record[at] == cloud.records[index][at]) at++;
      return ::testing::AssertionFailure() << "point " << index << " differs from byte " << at;
    }
    return ::testing::AssertionSuccess();
  }

  static std::string text(const char* message) { return message ? message : "(none)"; }

  const Cloud& cloud;
  LASpoint point;
  LASreadPoint reader;
  bool set_up = false;
};

inline std::vector<U8> concatenated_records(const Cloud& cloud)
{
  std::vector<U8> bytes;
  for (const std::vector<U8>& record : cloud.records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// A file that disappears with the test.
struct TempFile
{
  TempFile() : file(std::tmpfile()) {}
  ~TempFile()
  {
    if (file) std::fclose(file);
  }
  FILE* file;
};

// An output stream that cannot seek, as standard output into a pipe.
class UnseekableOut : public ByteStreamOutArrayLE
{
public:
  bool isSeekable() const override { return false; }
  bool seek(const I64) override { return false; }
  bool seekEnd() override { return false; }
};

// An output stream that refuses every byte after the first `room` bytes, as a full disk.
class FullDiskOut : public ByteStreamOutArrayLE
{
public:
  explicit FullDiskOut(I64 room) : room(room) {}
  bool putByte(U8 byte) override { return tell() < room && ByteStreamOutArrayLE::putByte(byte); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return tell() + num_bytes <= room && ByteStreamOutArrayLE::putBytes(bytes, num_bytes);
  }

private:
  I64 room;
};

}  // namespace
namespace {

// The bytes of a compressed point block, and its chunk table decoded independently of the reader.
struct ChunkTable
{
  I64 field = 0;   // the I64 at the start of the point data
  I64 offset = 0;  // where the table lies
  U32 version = 0;
  U32 count = 0;
  std::vector<U32> point_counts;
  std::vector<U32> byte_lengths;
};

inline I64 get_i64(const std::vector<U8>& bytes, size_t at)
{
  I64 value = 0;
  if (at + 8 > bytes.size())
  {
    ADD_FAILURE() << "no 8 bytes at " << at;
    return value;
  }
  std::memcpy(&value, &bytes[at], 8);
  return value;
}

inline U32 get_u32(const std::vector<U8>& bytes, size_t at)
{
  U32 value;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

inline void put_u32(std::vector<U8>& bytes, size_t at, U32 value)
{
  if (at + 4 > bytes.size())
  {
    ADD_FAILURE() << "no 4 bytes at " << at;
    return;
  }
  std::memcpy(&bytes[at], &value, 4);
}

inline void put_i64(std::vector<U8>& bytes, size_t at, I64 value)
{
  if (at + 8 > bytes.size())
  {
    ADD_FAILURE() << "no 8 bytes at " << at;
    return;
  }
  std::memcpy(&bytes[at], &value, 8);
}

inline ChunkTable decode_chunk_table(const std::vector<U8>& bytes, bool variable)
{
  ChunkTable table;
  if (bytes.size() < 16)
  {
    ADD_FAILURE() << "no room for a chunk table in " << bytes.size() << " bytes";
    return table;
  }
  table.field = get_i64(bytes, 0);
  table.offset = table.field == -1 ? get_i64(bytes, bytes.size() - 8) : table.field;
  if (table.offset < 8 || static_cast<U64>(table.offset) + 8 > bytes.size())
  {
    ADD_FAILURE() << "chunk table offset " << table.offset << " outside " << bytes.size() << " bytes";
    return table;
  }
  table.version = get_u32(bytes, static_cast<size_t>(table.offset));
  table.count = get_u32(bytes, static_cast<size_t>(table.offset) + 4);
  if (table.count == 0) return table;
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  in.seek(table.offset + 8);
  ArithmeticDecoder dec;
  dec.init(&in);
  IntegerCompressor ic(&dec, 32, 2, 8, 0);
  ic.initDecompressor();
  for (U32 i = 0; i < table.count; i++)
  {
    if (variable)
      table.point_counts.push_back(
          static_cast<U32>(ic.decompress(i ? static_cast<I32>(table.point_counts.back()) : 0, 0)));
    table.byte_lengths.push_back(
        static_cast<U32>(ic.decompress(i ? static_cast<I32>(table.byte_lengths.back()) : 0, 1)));
  }
  dec.done();
  return table;
}

// reads `count` points from `first` on and compares them
inline ::testing::AssertionResult read_range(CloudReader& reader, U32 first, U32 count)
{
  for (U32 i = first; i < first + count; i++)
  {
    ::testing::AssertionResult result = reader.read_and_compare(i);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// An input stream that cannot seek, as standard input from a pipe.
class UnseekableIn : public ByteStreamInArrayLE
{
public:
  bool isSeekable() const override { return false; }
  bool seek(const I64) override { return false; }
  bool seekEnd(const I64) override { return false; }
};

}  // namespace

#endif  // TESTS_CODEC_POINT_READ_WRITE_SUPPORT_HPP
