// The point block of a compressed file, byte for byte, for the smallest file there is: one point of
// type 0. The expected bytes are worked out by hand from the compressed layout, not taken from a run:
//
//   I64 chunk-table offset   321 (offset to the point data: 227 header + 54 + 40 compressor record)
//                            + 8 (this field) + 20 (raw point) + 4 (coder tail) = 353 = 0x161
//   raw first point          the 20 bytes of the record below
//   coder tail               nothing was coded: length 0xFFFFFFFF > 2^25, so base += 2^24 settles in
//                            one byte (0x01) and three 0x00 follow
//   chunk table              U32 version 0, U32 one chunk, then one coded stream: the chunk's byte
//                            length 24 against prediction 0 in context 1 of a 32-bit integer
//                            compressor: corrector 24, class k = 5 (symbol 5 of 33), then 24 - 1 = 23
//                            (symbol 23 of 32); the interval then leaves 0x2C, the tail 0x5C 0x00 0x00 0x00
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// X 1000, Y -2, Z 0x01020304, intensity 0x0506, return 1 of 2 with scan direction set, class 2
// synthetic, scan angle -15, user data 0x7A, point source 0x0B0C
const std::vector<U8> RAW_POINT = {0xE8, 0x03, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03,
                                   0x02, 0x01, 0x06, 0x05, 0x51, 0x22, 0xF1, 0x7A, 0x0C, 0x0B};
const std::vector<U8> CODER_TAIL = {0x01, 0x00, 0x00, 0x00};
const std::vector<U8> CHUNK_TABLE = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x5C, 0x00, 0x00, 0x00};
const std::vector<U8> TABLE_OFFSET = {0x61, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<U8> NO_TABLE_OFFSET = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const U32 POINT_DATA_START = 321;

std::vector<U8> joined(std::initializer_list<std::vector<U8>> parts)
{
  std::vector<U8> bytes;
  for (const std::vector<U8>& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// An output into a vector that outlives it (the writer deletes its stream), seekable or not.
class VectorOut : public ByteStreamOut
{
public:
  VectorOut(std::vector<U8>& bytes, bool seekable) : bytes(bytes), seekable(seekable) {}
  bool putByte(U8 byte) override { return putBytes(&byte, 1); }
  bool putBytes(const U8* data, U32 n) override
  {
    if (bytes.size() < static_cast<size_t>(position) + n) bytes.resize(static_cast<size_t>(position) + n);
    if (n) std::memcpy(bytes.data() + position, data, n);
    position += n;
    return true;
  }
  bool put16bitsLE(const U8* data) override { return putBytes(data, 2); }
  bool put32bitsLE(const U8* data) override { return putBytes(data, 4); }
  bool put64bitsLE(const U8* data) override { return putBytes(data, 8); }
  bool put16bitsBE(const U8*) override { return false; }
  bool put32bitsBE(const U8*) override { return false; }
  bool put64bitsBE(const U8*) override { return false; }
  bool isSeekable() const override { return seekable; }
  I64 tell() const override { return position; }
  bool seek(const I64 p) override
  {
    if (!seekable || p < 0 || p > static_cast<I64>(bytes.size())) return false;
    position = p;
    return true;
  }
  bool seekEnd() override { return seek(static_cast<I64>(bytes.size())); }

private:
  std::vector<U8>& bytes;
  bool seekable;
  I64 position = 0;
};

// the one point and a LAS 1.2 header announcing it
struct OnePoint
{
  LASheader header;
  LASpoint point;

  OnePoint()
  {
    header.number_of_point_records = 1;
    header.number_of_points_by_return[0] = 1;
    EXPECT_TRUE(point.init(&header, header.point_data_format, header.point_data_record_length));
    point.X = 1000;
    point.Y = -2;
    point.Z = 0x01020304;
    point.intensity = 0x0506;
    point.return_number = 1;
    point.number_of_returns = 2;
    point.scan_direction_flag = 1;
    point.classification = 2;
    point.synthetic_flag = 1;
    point.scan_angle_rank = -15;
    point.user_data = 0x7A;
    point.point_source_ID = 0x0B0C;
  }
};

U32 u32_at(const std::vector<U8>& bytes, size_t offset)
{
  U32 value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

std::vector<U8> written_by_stream(U32 compressor, bool seekable)
{
  OnePoint one;
  std::vector<U8> bytes;
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(new VectorOut(bytes, seekable), &one.header, compressor, 0, -1));
  EXPECT_TRUE(writer.write_point(&one.point));
  const I64 written = writer.close();
  EXPECT_EQ(written, static_cast<I64>(bytes.size()));
  return bytes;
}

// A generated cloud of a point type compressed into memory: layered for LAS 1.4 types, chunked
// for the others (the writer lowers the compressor), several chunks with a short last one.
std::vector<U8> compressed_cloud(U8 point_type, U16 extra_bytes, U32 seed)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 500;
  options.extra_bytes = extra_bytes;
  options.seed = seed;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  std::vector<U8> bytes;
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(new VectorOut(bytes, true), &header, 3, 2, 200));
  for (const GeneratedPoint& source : points)
  {
    fill_point(&point, source);
    EXPECT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
  return bytes;
}

}  // namespace

TEST(LASwriterPcz, OnePointFileHoldsTheHandDerivedPointBlock)
{
  // the usual way: a pcz name through the write opener, into a seekable file
  ScratchDirectory scratch("laswriterpcz_");
  const std::string name = scratch.file("one.pcz");
  {
    OnePoint one;
    LASwriteOpener opener;
    opener.set_file_name(name.c_str());
    std::unique_ptr<LASwriter> writer(opener.open(&one.header));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->write_point(&one.point));
    EXPECT_GT(writer->close(), 0);
  }
  const std::vector<U8> bytes = file_bytes(name);
  ASSERT_GT(bytes.size(), static_cast<size_t>(POINT_DATA_START));
  EXPECT_EQ(u32_at(bytes, 96), POINT_DATA_START);
  EXPECT_EQ(bytes[104], 0x80);
  const std::vector<U8> block(bytes.begin() + POINT_DATA_START, bytes.end());
  EXPECT_EQ(block, joined({TABLE_OFFSET, RAW_POINT, CODER_TAIL, CHUNK_TABLE}));
}

TEST(LASwriterPcz, OutputsThatCannotSeekOrAreNotChunkedFrameTheSamePoint)
{
  struct Case
  {
    const char* name;
    U32 compressor;
    bool seekable;
    std::vector<U8> block;
  };
  const Case cases[] = {
      {"chunked, seekable", 2, true, joined({TABLE_OFFSET, RAW_POINT, CODER_TAIL, CHUNK_TABLE})},
      // the field keeps -1 and the table's offset follows the table as the last 8 bytes
      {"chunked, not seekable", 2, false, joined({NO_TABLE_OFFSET, RAW_POINT, CODER_TAIL, CHUNK_TABLE, TABLE_OFFSET})},
      // one chunk without offset field and table
      {"point-wise", 1, true, joined({RAW_POINT, CODER_TAIL})},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<U8> bytes = written_by_stream(c.compressor, c.seekable);
    ASSERT_GT(bytes.size(), static_cast<size_t>(POINT_DATA_START));
    EXPECT_EQ(u32_at(bytes, 96), POINT_DATA_START);
    const std::vector<U8> block(bytes.begin() + POINT_DATA_START, bytes.end());
    EXPECT_EQ(block, c.block);
  }
}

TEST(LASwriterPcz, SameInputCompressesToTheSameBytes)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
  };
  const Case cases[] = {{0, 0}, {1, 3}, {2, 0}, {3, 1}, {4, 0}, {5, 2}, {6, 0}, {7, 3}, {8, 0}, {9, 2}, {10, 5}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "point type " << int(c.point_type));
    const std::vector<U8> first = compressed_cloud(c.point_type, c.extra_bytes, 21);
    // another cloud in between, so that a writer that carried state or read stale memory would differ
    compressed_cloud(c.point_type, c.extra_bytes, 22);
    const std::vector<U8> second = compressed_cloud(c.point_type, c.extra_bytes, 21);
    ASSERT_GT(first.size(), 500u);  // at least a byte per point: the points are in it
    EXPECT_EQ(first, second);
  }
}
