#include "codec/LASreadPoint.hpp"
#include "codec/LASwritePoint.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/Corvex.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace
{

// A generated cloud: its header, a point with the cloud's layout, and every point's raw record.
struct Cloud
{
  LASheader header;
  LASpoint point;
  std::vector<GeneratedPoint> points;
  std::vector<std::vector<U8>> records;
};

std::unique_ptr<Cloud> make_cloud(U8 point_type, U16 extra_bytes, U32 count, U32 seed = 7)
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
std::unique_ptr<Corvex> make_record(const Cloud& cloud, U16 compressor, U32 chunk_size)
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
bool write_cloud(Cloud& cloud, const Corvex* record, ByteStreamOut* out, const std::vector<U32>& cuts = {})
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

std::vector<U8> write_to_memory(Cloud& cloud, const Corvex* record, const std::vector<U32>& cuts = {})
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
    if (record != cloud.records[index]) return ::testing::AssertionFailure() << "point " << index << " differs";
    return ::testing::AssertionSuccess();
  }

  static std::string text(const char* message) { return message ? message : "(none)"; }

  const Cloud& cloud;
  LASpoint point;
  LASreadPoint reader;
  bool set_up = false;
};

std::vector<U8> concatenated_records(const Cloud& cloud)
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
  bool putByte(U8 byte) override { return getLength() < room && ByteStreamOutArrayLE::putByte(byte); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return getLength() + num_bytes <= room && ByteStreamOutArrayLE::putBytes(bytes, num_bytes);
  }

private:
  I64 room;
};

}  // namespace

TEST(PointReadWrite, RawRecordsRoundTripOverAFile)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 2, 120001);
  TempFile file;
  ASSERT_NE(file.file, nullptr);
  {
    ByteStreamOutFileLE out(file.file);
    ASSERT_TRUE(write_cloud(*cloud, nullptr, &out));
    EXPECT_EQ(out.tell(), 120001 * 36);
  }
  std::fflush(file.file);
  std::rewind(file.file);
  std::vector<U8> bytes(120001 * 36 + 1);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.file), 120001u * 36u);
  bytes.pop_back();
  EXPECT_TRUE(bytes == concatenated_records(*cloud));

  std::rewind(file.file);
  ByteStreamInFileLE in(file.file);
  CloudReader reader(*cloud, nullptr, &in);
  ASSERT_TRUE(reader.set_up);
  for (U32 i = 0; i < 120001; i++) ASSERT_TRUE(reader.read_and_compare(i));
  EXPECT_TRUE(reader.reader.check_end());
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "end-of-file");
  EXPECT_TRUE(reader.reader.done());
}

TEST(PointReadWrite, RawRecordsOfEveryPointTypeRoundTrip)
{
  for (U8 type = 0; type <= 10; type++)
  {
    for (U16 extra : {0, 5})
    {
      SCOPED_TRACE("type " + std::to_string(type) + " extra " + std::to_string(extra));
      std::unique_ptr<Cloud> cloud = make_cloud(type, extra, 500, type + 1u);
      std::vector<U8> bytes = write_to_memory(*cloud, nullptr);
      EXPECT_TRUE(bytes == concatenated_records(*cloud));

      ByteStreamInArrayLE in;
      in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
      CloudReader reader(*cloud, nullptr, &in);
      ASSERT_TRUE(reader.set_up);
      for (U32 i = 0; i < 500; i++) ASSERT_TRUE(reader.read_and_compare(i));
    }
  }
}

TEST(PointReadWrite, RawRecordsWithAnUnusualItemListRoundTripThroughTheirRecord)
{
  // written raw with a compressor record: the record's own item list drives both sides
  std::unique_ptr<Cloud> cloud = make_cloud(1, 3, 100);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_NONE, 0);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  EXPECT_TRUE(bytes == concatenated_records(*cloud));
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  for (U32 i = 0; i < 100; i++) ASSERT_TRUE(reader.read_and_compare(i));
}

TEST(PointReadWrite, RawSeekPositionsOnAnyRecord)
{
  std::unique_ptr<Cloud> cloud = make_cloud(6, 4, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, nullptr);
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, nullptr, &in);
  ASSERT_TRUE(reader.set_up);
  U32 current = 0;
  for (U32 target : {999u, 0u, 500u, 500u, 17u, 998u})
  {
    SCOPED_TRACE(target);
    ASSERT_TRUE(reader.reader.seek(current, target));
    ASSERT_TRUE(reader.read_and_compare(target));
    current = target + 1;
  }
}

TEST(PointReadWrite, TruncatedRawRecordFailsWithEndOfFile)
{
  std::unique_ptr<Cloud> cloud = make_cloud(0, 0, 3);
  std::vector<U8> bytes = write_to_memory(*cloud, nullptr);
  bytes.pop_back();
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, nullptr, &in);
  ASSERT_TRUE(reader.set_up);
  EXPECT_TRUE(reader.read_and_compare(0));
  EXPECT_TRUE(reader.read_and_compare(1));
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "end-of-file");
}

TEST(PointReadWrite, SetupRefusesLayoutsItCannotCode)
{
  std::unique_ptr<Cloud> legacy = make_cloud(1, 0, 1);
  std::unique_ptr<Cloud> extended = make_cloud(6, 0, 1);

  struct Case
  {
    const char* name;
    const Cloud* cloud;
    U16 compressor;
    U16 coder;
    U16 version;  // forced on every item of the record
    bool own_items;
  };
  const std::vector<Case> cases = {
    {"item array not the record's", legacy.get(), 2, 0, 2, false},
    {"coder 1", legacy.get(), 2, 1, 2, true},
    {"legacy items stored raw in a compressed record", legacy.get(), 2, 0, 0, true},
    {"legacy items of version 3", legacy.get(), 2, 0, 3, true},
    {"LAS 1.4 items not layered", extended.get(), 2, 0, 3, true},
    {"LAS 1.4 items point-wise", extended.get(), 1, 0, 3, true},
    {"LAS 1.4 items stored raw in a layered record", extended.get(), 3, 0, 0, true},
    {"legacy items layered", legacy.get(), 3, 0, 2, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Corvex record;
    ASSERT_TRUE(record.setup(c.cloud->point.num_items, c.cloud->point.items, 0));
    record.compressor = c.compressor;
    record.coder = c.coder;
    for (U16 i = 0; i < record.num_items; i++) record.items[i].version = c.version;
    const LASitem* items = c.own_items ? record.items : c.cloud->point.items;
    LASreadPoint reader;
    LASwritePoint writer;
    EXPECT_FALSE(reader.setup(record.num_items, items, &record));
    EXPECT_FALSE(writer.setup(record.num_items, items, &record));
  }

  LASreadPoint reader;
  LASwritePoint writer;
  EXPECT_FALSE(reader.setup(0, legacy->point.items, nullptr));
  EXPECT_FALSE(writer.setup(0, legacy->point.items, nullptr));
  EXPECT_FALSE(reader.setup(1, nullptr, nullptr));
  EXPECT_FALSE(writer.setup(1, nullptr, nullptr));
  LASitem unknown;
  unknown.type = 4;
  unknown.size = 4;
  EXPECT_FALSE(reader.setup(1, &unknown, nullptr));
  EXPECT_FALSE(writer.setup(1, &unknown, nullptr));
  ASSERT_TRUE(reader.setup(legacy->point.num_items, legacy->point.items, nullptr));
  ASSERT_TRUE(writer.setup(legacy->point.num_items, legacy->point.items, nullptr));
  EXPECT_FALSE(reader.init(nullptr));
  EXPECT_FALSE(writer.init(nullptr));
}

TEST(PointReadWrite, WriteFailuresAreNotSuccess)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 100);
  FullDiskOut out(28 * 50);
  LASwritePoint writer;
  ASSERT_TRUE(writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
  ASSERT_TRUE(writer.init(&out));
  U32 written = 0;
  for (const GeneratedPoint& source : cloud->points)
  {
    fill_point(&cloud->point, source);
    if (!writer.write(cloud->point.point)) break;
    written++;
  }
  EXPECT_EQ(written, 50u);
  EXPECT_FALSE(writer.done());
}
