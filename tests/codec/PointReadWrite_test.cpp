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
  bool putByte(U8 byte) override { return tell() < room && ByteStreamOutArrayLE::putByte(byte); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return tell() + num_bytes <= room && ByteStreamOutArrayLE::putBytes(bytes, num_bytes);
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

TEST(PointReadWrite, RawOutputIntoNothingCountsEveryByte)
{
  // records into a stream that keeps nothing are counted, not packed: the count is the size the
  // same records take in memory, for every point type with and without extra bytes
  for (U8 type : {0, 1, 3, 6, 7, 10})
  {
    for (U16 extra : {0, 3})
    {
      SCOPED_TRACE("type " + std::to_string(type) + " extra " + std::to_string(extra));
      std::unique_ptr<Cloud> cloud = make_cloud(type, extra, 20001, type + 7u);
      ByteStreamOutNil nothing;
      ASSERT_TRUE(write_cloud(*cloud, nullptr, &nothing));
      EXPECT_EQ(static_cast<I64>(write_to_memory(*cloud, nullptr).size()), nothing.tell());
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

namespace {

// The bytes of a file from its start.
std::vector<U8> file_bytes(FILE* file)
{
  std::fflush(file);
  std::rewind(file);
  std::vector<U8> bytes;
  U8 block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof(block), file)) > 0) bytes.insert(bytes.end(), block, block + got);
  return bytes;
}

// A file holding the given bytes, positioned at its start.
void fill_file(FILE* file, const std::vector<U8>& bytes)
{
  if (!bytes.empty())
  {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  std::fflush(file);
  std::rewind(file);
}

// Enough raw records that the caller reads a first block and a worker the rest of the run, in
// blocks of its own, and that a worker writes most of them behind the caller.
const U32 MANY_RECORDS = 120001;

// the layouts whose records the workers read ahead and write behind: plain copies, and LAS 1.4
// records that a second worker converts where two are allowed
struct WorkerLayout
{
  const char* name;
  U8 point_type;
  U16 extra_bytes;
};
const WorkerLayout WORKER_LAYOUTS[] = {{"type 3 with 2 extra bytes", 3, 2}, {"type 7 with 2 extra bytes", 7, 2}};

}  // namespace

TEST(PointReadWrite, RawRecordsMoveAlikeWithAndWithoutWorkers)
{
  for (const WorkerLayout& layout : WORKER_LAYOUTS)
  {
    std::unique_ptr<Cloud> cloud = make_cloud(layout.point_type, layout.extra_bytes, MANY_RECORDS);
    const U32 size = cloud->point.record_size;
    // halfway the writer hands the stream back and it is written elsewhere, as a header is updated
    const U32 half = MANY_RECORDS / 2;
    const U8 patch[4] = {1, 2, 3, 4};
    const I64 patch_at = 2 * size + 28;
    std::copy(patch, patch + 4, cloud->records[2].begin() + 28);
    const std::vector<U8> expected = concatenated_records(*cloud);
    // bytes that follow the announced records are never delivered as records
    const std::vector<U8> trailer(5000, 0xA5);
    // without workers, with one that writes behind, with a second one that converts, and with more
    for (unsigned threads : {0u, 1u, 2u, 3u, 7u})
    {
      SCOPED_TRACE(std::string(layout.name) + ", threads " + std::to_string(threads));
      CoderThreads use(threads);
      TempFile file;
      ASSERT_NE(file.file, nullptr);
      {
        ByteStreamOutFileLE out(file.file);
        LASwritePoint writer;
        ASSERT_TRUE(writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
        ASSERT_TRUE(writer.init(&out));
        for (U32 i = 0; i < MANY_RECORDS; i++)
        {
          if (i == half)
          {
            ASSERT_TRUE(writer.flush());
            EXPECT_EQ(out.tell(), static_cast<I64>(half) * size);
            ASSERT_TRUE(out.seek(patch_at) && out.putBytes(patch, 4) && out.seekEnd());
          }
          fill_point(&cloud->point, cloud->points[i]);
          ASSERT_TRUE(writer.write(cloud->point.point)) << i;
        }
        ASSERT_TRUE(writer.done());
        EXPECT_EQ(out.tell(), static_cast<I64>(expected.size()));
        ASSERT_TRUE(out.putBytes(trailer.data(), static_cast<U32>(trailer.size())));
        EXPECT_FALSE(out.hasError());
      }
      std::vector<U8> bytes = file_bytes(file.file);
      ASSERT_EQ(bytes.size(), expected.size() + trailer.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));

      std::rewind(file.file);
      ByteStreamInFileLE in(file.file);
      CloudReader reader(*cloud, nullptr, &in);
      ASSERT_TRUE(reader.reader.init(&in, MANY_RECORDS));
      for (U32 i = 0; i < MANY_RECORDS; i++) ASSERT_TRUE(reader.read_and_compare(i));
      // the stream stands right behind the announced records, whatever was read ahead
      EXPECT_EQ(in.tell(), static_cast<I64>(expected.size()));
      EXPECT_TRUE(reader.reader.check_end());
      EXPECT_TRUE(reader.reader.done());
    }
  }
}

TEST(PointReadWrite, AWriterDroppedWithoutDoneLeavesItsFullBlocksAlikeWithAndWithoutWorkers)
{
  // full blocks of records went to the stream; the records after the last full block did not
  for (const WorkerLayout& layout : WORKER_LAYOUTS)
  {
    std::unique_ptr<Cloud> cloud = make_cloud(layout.point_type, layout.extra_bytes, MANY_RECORDS);
    const std::vector<U8> records = concatenated_records(*cloud);
    std::vector<size_t> sizes;
    for (unsigned threads : {0u, 1u, 2u, 3u, 7u})
    {
      SCOPED_TRACE(std::string(layout.name) + ", threads " + std::to_string(threads));
      CoderThreads use(threads);
      TempFile file;
      ASSERT_NE(file.file, nullptr);
      {
        ByteStreamOutFileLE out(file.file);
        LASwritePoint writer;
        ASSERT_TRUE(writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
        ASSERT_TRUE(writer.init(&out));
        for (U32 i = 0; i < MANY_RECORDS; i++)
        {
          fill_point(&cloud->point, cloud->points[i]);
          ASSERT_TRUE(writer.write(cloud->point.point)) << i;
        }
      }
      const std::vector<U8> bytes = file_bytes(file.file);
      EXPECT_GT(bytes.size(), records.size() / 2);
      EXPECT_LT(bytes.size(), records.size());
      EXPECT_EQ(bytes.size() % cloud->point.record_size, 0u);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), records.begin()));
      sizes.push_back(bytes.size());
    }
    EXPECT_EQ(sizes.front(), sizes[1]);
    EXPECT_EQ(sizes.front(), sizes.back());
  }
}

TEST(PointReadWrite, CutRawRecordsEndAlikeWithAndWithoutWorkers)
{
  for (const WorkerLayout& layout : WORKER_LAYOUTS)
  {
    std::unique_ptr<Cloud> cloud = make_cloud(layout.point_type, layout.extra_bytes, MANY_RECORDS);
    const std::vector<U8> records = concatenated_records(*cloud);
    const size_t size = cloud->point.record_size;
    struct Case
    {
      const char* name;
      size_t bytes;
    };
    const std::vector<Case> cases = {
        {"no bytes", 0},
        {"inside the first record", 20},
        {"inside the caller's first block", size * 100 + 7},
        {"at the end of the caller's first block", size * (131072 / size)},
        {"inside a record of the run read ahead", size * 50000 + 11},
        {"between two records of the run read ahead", size * 90000},
        {"inside the last record", size * MANY_RECORDS - 1},
    };
    for (const Case& c : cases)
    {
      for (unsigned threads : {0u, 3u, 7u})
      {
        SCOPED_TRACE(std::string(layout.name) + ", " + c.name + ", threads " + std::to_string(threads));
        CoderThreads use(threads);
        TempFile file;
        ASSERT_NE(file.file, nullptr);
        fill_file(file.file, std::vector<U8>(records.begin(), records.begin() + static_cast<I64>(c.bytes)));
        ByteStreamInFileLE in(file.file);
        CloudReader reader(*cloud, nullptr, &in);
        ASSERT_TRUE(reader.reader.init(&in, MANY_RECORDS));
        // every complete record before the end, then the end of the file
        const U32 complete = static_cast<U32>(c.bytes / size);
        for (U32 i = 0; i < complete; i++) ASSERT_TRUE(reader.read_and_compare(i));
        EXPECT_FALSE(reader.read());
        EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "end-of-file");
        EXPECT_EQ(in.tell(), static_cast<I64>(c.bytes));
        EXPECT_TRUE(reader.reader.done());
      }
    }
  }
}

TEST(PointReadWrite, RawSeeksLandOnTheirRecordsWhileAWorkerReadsAhead)
{
  for (const WorkerLayout& layout : WORKER_LAYOUTS)
  {
    SCOPED_TRACE(layout.name);
    std::unique_ptr<Cloud> cloud = make_cloud(layout.point_type, layout.extra_bytes, MANY_RECORDS);
    CoderThreads use(3);
    TempFile file;
    ASSERT_NE(file.file, nullptr);
    fill_file(file.file, concatenated_records(*cloud));
    ByteStreamInFileLE in(file.file);
    CloudReader reader(*cloud, nullptr, &in);
    ASSERT_TRUE(reader.reader.init(&in, MANY_RECORDS));
    // a long stretch in order, then seeks forward, back, to the record that is next anyway, and a
    // last one followed by reading to the end
    struct Stretch
    {
      U32 first;
      U32 count;
    };
    U32 current = 0;
    for (const Stretch& stretch :
         std::vector<Stretch>{{0, 40000}, {90000, 30000}, {5, 30000}, {30005, 100}, {60000, MANY_RECORDS - 60000}})
    {
      SCOPED_TRACE(stretch.first);
      ASSERT_TRUE(reader.reader.seek(current, stretch.first));
      for (U32 i = stretch.first; i < stretch.first + stretch.count; i++) ASSERT_TRUE(reader.read_and_compare(i));
      current = stretch.first + stretch.count;
    }
    EXPECT_EQ(in.tell(), static_cast<I64>(MANY_RECORDS) * cloud->point.record_size);
    EXPECT_TRUE(reader.reader.done());
  }
}

namespace {

// A file whose disk is full once it holds `room` bytes: the block that does not fit fails.
class FillingFileOut : public ByteStreamOutFileLE
{
public:
  FillingFileOut(FILE* file, I64 room) : ByteStreamOutFileLE(file), room(room) {}
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    if (tell() + num_bytes <= room) return ByteStreamOutFileLE::putBytes(bytes, num_bytes);
    failed = true;
    return false;
  }

private:
  I64 room;
};

}  // namespace

TEST(PointReadWrite, RawWritesIntoAFullDiskFailWithAndWithoutWorkers)
{
  for (const WorkerLayout& layout : WORKER_LAYOUTS)
  {
    std::unique_ptr<Cloud> cloud = make_cloud(layout.point_type, layout.extra_bytes, MANY_RECORDS);
    const std::vector<U8> records = concatenated_records(*cloud);
    // a device that takes nothing, and a file that fills after its first blocks
    for (bool device : {true, false})
    {
      for (unsigned threads : {0u, 1u, 2u, 3u, 7u})
      {
        SCOPED_TRACE(std::string(layout.name) + (device ? ", /dev/full" : ", filling file") + ", threads " +
                     std::to_string(threads));
        CoderThreads use(threads);
        TempFile file;
        FILE* output = device ? std::fopen("/dev/full", "wb") : file.file;
        ASSERT_NE(output, nullptr);
        {
          FillingFileOut out(output, device ? I64(1) << 40 : I64(1) << 20);
          LASwritePoint writer;
          ASSERT_TRUE(writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
          ASSERT_TRUE(writer.init(&out));
          // a failed block surfaces with a later record (at once without workers) or at the latest
          // in done; from then on every record fails at once
          U32 failed = 0;
          for (U32 i = 0; i < MANY_RECORDS; i++)
          {
            fill_point(&cloud->point, cloud->points[i]);
            if (!writer.write(cloud->point.point))
              failed++;
            else
              ASSERT_EQ(failed, 0u) << i;
          }
          if (threads == 0)
          {
            EXPECT_GT(failed, MANY_RECORDS / 2);
          }
          EXPECT_FALSE(writer.done());
          EXPECT_TRUE(out.hasError());
        }
        if (device)
        {
          std::fclose(output);
          continue;
        }
        // what did arrive is the records in order
        const std::vector<U8> bytes = file_bytes(file.file);
        EXPECT_GT(bytes.size(), 0u);
        EXPECT_LE(bytes.size(), size_t(1) << 20);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), records.begin()));
      }
    }
  }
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

I64 get_i64(const std::vector<U8>& bytes, size_t at)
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

U32 get_u32(const std::vector<U8>& bytes, size_t at)
{
  U32 value;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

void put_u32(std::vector<U8>& bytes, size_t at, U32 value)
{
  if (at + 4 > bytes.size())
  {
    ADD_FAILURE() << "no 4 bytes at " << at;
    return;
  }
  std::memcpy(&bytes[at], &value, 4);
}

void put_i64(std::vector<U8>& bytes, size_t at, I64 value)
{
  if (at + 8 > bytes.size())
  {
    ADD_FAILURE() << "no 8 bytes at " << at;
    return;
  }
  std::memcpy(&bytes[at], &value, 8);
}

ChunkTable decode_chunk_table(const std::vector<U8>& bytes, bool variable)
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
::testing::AssertionResult read_range(CloudReader& reader, U32 first, U32 count)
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

TEST(PointReadWrite, ChunkedRecordsRoundTrip)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 extra_bytes;
    U32 count;
    U16 compressor;
    U32 chunk_size;
    std::vector<U32> cuts;
    U32 expected_chunks;
  };
  const std::vector<Case> cases = {
      {"type 0, small chunks", 0, 0, 2500, 2, 1000, {}, 3},
      {"type 1 with extra bytes", 1, 3, 2000, 2, 999, {}, 3},
      {"type 2", 2, 0, 2000, 2, 2000, {}, 1},
      {"type 3 with extra bytes", 3, 7, 2001, 2, 1000, {}, 3},
      {"type 4", 4, 0, 1500, 2, 500, {}, 3},
      {"type 5 with extra bytes", 5, 2, 1500, 2, 1499, {}, 2},
      {"point-wise", 3, 1, 3000, 1, 0, {}, 0},
      {"variable chunks", 1, 0, 3000, 2, Corvex::CHUNK_SIZE_VARIABLE, {0, 9, 1000, 1001, 2998}, 6},
      {"one point", 1, 0, 1, 2, 1000, {}, 1},
      {"type 6 layered", 6, 0, 2500, 3, 1000, {}, 3},
      {"type 7 layered with extra bytes", 7, 4, 1200, 3, 500, {}, 3},
      {"type 8 layered", 8, 0, 1000, 3, 1000, {}, 1},
      {"type 9 layered with extra bytes", 9, 2, 1000, 3, 300, {}, 4},
      {"type 10 layered with extra bytes", 10, 20, 1000, 3, 400, {}, 3},
      {"layered variable chunks", 6, 0, 1000, 3, Corvex::CHUNK_SIZE_VARIABLE, {10, 500}, 3},
      {"layered one point", 8, 0, 1, 3, 1000, {}, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, c.extra_bytes, c.count, c.count);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    std::vector<U8> bytes = write_to_memory(*cloud, record.get(), c.cuts);
    if (c.count > 100)
    {
      EXPECT_LT(bytes.size(), concatenated_records(*cloud).size() / 2);
    }
    if (c.compressor != Corvex::COMPRESSOR_POINTWISE)
    {
      ChunkTable table = decode_chunk_table(bytes, c.chunk_size == Corvex::CHUNK_SIZE_VARIABLE);
      EXPECT_EQ(table.field, table.offset);
      EXPECT_EQ(table.version, 0u);
      EXPECT_EQ(table.count, c.expected_chunks);
      U64 sum = 8;
      for (U32 length : table.byte_lengths) sum += length;
      EXPECT_EQ(static_cast<I64>(sum), table.offset);
    }

    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    EXPECT_TRUE(reader.set_up);
    if (!reader.set_up) continue;
    EXPECT_TRUE(read_range(reader, 0, c.count));
    EXPECT_TRUE(reader.reader.check_end());
    EXPECT_EQ(reader.reader.warning_text(), nullptr);
  }
}

TEST(PointReadWrite, ChunkedRecordsRoundTripOverAFile)
{
  // 120001 points after a 227-byte stand-in header: chunks of 50000, 50000 and 1 point
  std::unique_ptr<Cloud> cloud = make_cloud(1, 2, 120001);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 50000);
  TempFile file;
  ASSERT_NE(file.file, nullptr);
  std::vector<U8> header(227, 0xA5);
  {
    // the stream starts at the file's first byte, as a writer's does, so that it can patch the table offset
    ByteStreamOutFileLE out(file.file);
    ASSERT_TRUE(out.isSeekable());
    ASSERT_TRUE(out.putBytes(header.data(), static_cast<U32>(header.size())));
    ASSERT_TRUE(write_cloud(*cloud, record.get(), &out));
  }
  std::fflush(file.file);
  std::vector<U8> bytes;
  std::fseek(file.file, 227, SEEK_SET);
  for (int byte; (byte = std::fgetc(file.file)) != EOF;) bytes.push_back(static_cast<U8>(byte));
  // the table offset is a position in the file: make it one in the point data to decode the table
  put_i64(bytes, 0, get_i64(bytes, 0) - 227);
  ChunkTable table = decode_chunk_table(bytes, false);
  EXPECT_EQ(table.count, 3u);
  EXPECT_TRUE(table.point_counts.empty());

  std::fseek(file.file, 227, SEEK_SET);
  ByteStreamInFileLE in(file.file);
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(read_range(reader, 0, 120001));
  EXPECT_TRUE(reader.reader.check_end());
  EXPECT_EQ(reader.reader.warning_text(), nullptr);
}

TEST(PointReadWrite, VariableChunksAreTabledWithTheirPointCounts)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 40);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get(), {9, 24});
  ChunkTable table = decode_chunk_table(bytes, true);
  EXPECT_EQ(table.point_counts, (std::vector<U32>{10, 15, 15}));
}

TEST(PointReadWrite, ChunkOnlyClosesAVariableChunkThatHoldsPoints)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 15);
  std::unique_ptr<Corvex> fixed = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 100);
  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  LASwritePoint raw_writer;
  ASSERT_TRUE(raw_writer.setup(cloud->point.num_items, cloud->point.items, nullptr));
  EXPECT_FALSE(raw_writer.chunk());

  ByteStreamOutArrayLE fixed_out;
  LASwritePoint fixed_writer;
  ASSERT_TRUE(fixed_writer.setup(fixed->num_items, fixed->items, fixed.get()));
  ASSERT_TRUE(fixed_writer.init(&fixed_out));
  fill_point(&cloud->point, cloud->points[0]);
  ASSERT_TRUE(fixed_writer.write(cloud->point.point));
  EXPECT_FALSE(fixed_writer.chunk());

  ByteStreamOutArrayLE out;
  LASwritePoint writer;
  ASSERT_TRUE(writer.setup(variable->num_items, variable->items, variable.get()));
  ASSERT_TRUE(writer.init(&out));
  EXPECT_FALSE(writer.chunk());
  for (U32 i = 0; i < 15; i++)
  {
    fill_point(&cloud->point, cloud->points[i]);
    ASSERT_TRUE(writer.write(cloud->point.point));
    if (i == 9)
    {
      EXPECT_TRUE(writer.chunk());
      EXPECT_FALSE(writer.chunk());
    }
  }
  ASSERT_TRUE(writer.done());
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  EXPECT_EQ(decode_chunk_table(bytes, true).point_counts, (std::vector<U32>{10, 5}));

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, variable.get(), &in);
  ASSERT_TRUE(reader.set_up);
  EXPECT_TRUE(read_range(reader, 0, 15));
}

TEST(PointReadWrite, EmptyOutputsHoldOnlyTheirFrame)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 0);
  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 50000);
  std::unique_ptr<Corvex> pointwise = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  const std::vector<U8> empty_table = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(write_to_memory(*cloud, chunked.get()), empty_table);
  EXPECT_TRUE(write_to_memory(*cloud, pointwise.get()).empty());
  EXPECT_TRUE(write_to_memory(*cloud, nullptr).empty());
}

TEST(PointReadWrite, PointwiseDataStartsWithTheRawFirstPoint)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 50);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ASSERT_GT(bytes.size(), 34u);
  EXPECT_TRUE(std::equal(cloud->records[0].begin(), cloud->records[0].end(), bytes.begin()));

  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 20);
  bytes = write_to_memory(*cloud, chunked.get());
  EXPECT_TRUE(std::equal(cloud->records[0].begin(), cloud->records[0].end(), bytes.begin() + 8));
}

TEST(PointReadWrite, SeeksLandOnFirstBoundaryAndLastPoints)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 compressor;
    U32 chunk_size;
    std::vector<U32> cuts;
  };
  const std::vector<Case> cases = {
      {"fixed chunks", 1, 2, 1000, {}},
      {"variable chunks", 1, 2, Corvex::CHUNK_SIZE_VARIABLE, {999, 1499, 1500, 3999}},
      {"point-wise", 1, 1, 0, {}},
      {"layered fixed chunks", 7, 3, 1000, {}},
      {"layered variable chunks", 9, 3, Corvex::CHUNK_SIZE_VARIABLE, {999, 1499, 1500, 3999}},
  };
  const std::vector<U32> targets = {0, 999, 1000, 5499, 2500, 0, 1500, 1501, 4000, 4000, 3999, 5000, 1};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, 0, 5500);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    std::vector<U8> bytes = write_to_memory(*cloud, record.get(), c.cuts);
    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    ASSERT_TRUE(reader.set_up);
    U32 current = 0;
    for (U32 target : targets)
    {
      SCOPED_TRACE(target);
      ASSERT_TRUE(reader.reader.seek(current, target));
      U32 count = target + 3 <= 5500 ? 3 : 5500 - target;
      ASSERT_TRUE(read_range(reader, target, count));
      current = target + count;
    }
    EXPECT_TRUE(reader.reader.seek(current, 4997));
    EXPECT_TRUE(read_range(reader, 4997, 503));
    EXPECT_TRUE(reader.reader.check_end());
  }
}

TEST(PointReadWrite, SeekBeforeTheFirstReadLoadsTheTable)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 2999));
  EXPECT_TRUE(reader.read_and_compare(2999));
}

TEST(PointReadWrite, UnseekableOutputPutsTheTableOffsetLast)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 2500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  UnseekableOut out;
  ASSERT_TRUE(write_cloud(*cloud, record.get(), &out));
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  EXPECT_EQ(get_i64(bytes, 0), -1);
  ChunkTable table = decode_chunk_table(bytes, false);
  EXPECT_EQ(table.count, 3u);
  EXPECT_GT(table.offset, 8);

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 2100));
  EXPECT_TRUE(read_range(reader, 2100, 400));
  EXPECT_EQ(reader.reader.warning_text(), nullptr);
  EXPECT_TRUE(reader.reader.check_end());
}

TEST(PointReadWrite, UnseekableInputIsReadFrontToBack)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 2500);
  std::unique_ptr<Corvex> fixed = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, fixed.get());
  UnseekableIn in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, fixed.get(), &in);
  ASSERT_TRUE(reader.set_up);
  EXPECT_TRUE(read_range(reader, 0, 2500));
  EXPECT_FALSE(reader.reader.seek(2500, 10));

  // variable chunks cannot be told apart without the table
  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  bytes = write_to_memory(*cloud, variable.get(), {99});
  UnseekableIn variable_in;
  variable_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader variable_reader(*cloud, variable.get(), &variable_in);
  ASSERT_TRUE(variable_reader.set_up);
  EXPECT_FALSE(variable_reader.read());
  EXPECT_EQ(CloudReader::text(variable_reader.reader.error_text()), "cannot read chunk table");
}

TEST(PointReadWrite, DataWithoutATableIsReadAndTabledOnTheWay)
{
  // the writer stopped before the table: the I64 field still holds its own position
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  bytes.resize(static_cast<size_t>(table.offset));
  put_i64(bytes, 0, 0);

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader sequential(*cloud, record.get(), &in);
  ASSERT_TRUE(sequential.set_up);
  EXPECT_TRUE(read_range(sequential, 0, 5500));
  EXPECT_EQ(sequential.reader.warning_text(), nullptr);

  ByteStreamInArrayLE seek_in;
  seek_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader seeking(*cloud, record.get(), &seek_in);
  ASSERT_TRUE(seeking.set_up);
  ASSERT_TRUE(seeking.reader.seek(0, 5200));
  EXPECT_TRUE(read_range(seeking, 5200, 10));
  ASSERT_TRUE(seeking.reader.seek(5210, 2500));
  EXPECT_TRUE(read_range(seeking, 2500, 10));
  ASSERT_TRUE(seeking.reader.seek(2510, 5499));
  EXPECT_TRUE(read_range(seeking, 5499, 1));

  std::unique_ptr<Corvex> variable = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, Corvex::CHUNK_SIZE_VARIABLE);
  bytes = write_to_memory(*cloud, variable.get(), {1000});
  table = decode_chunk_table(bytes, true);
  bytes.resize(static_cast<size_t>(table.offset));
  put_i64(bytes, 0, 0);
  ByteStreamInArrayLE variable_in;
  variable_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader variable_reader(*cloud, variable.get(), &variable_in);
  ASSERT_TRUE(variable_reader.set_up);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_FALSE(variable_reader.read());
    EXPECT_EQ(CloudReader::text(variable_reader.reader.error_text()), "cannot read chunk table");
  }
  EXPECT_FALSE(variable_reader.reader.seek(0, 10));
}

TEST(PointReadWrite, FileCutAtTheTableReadsWithAWarning)
{
  std::unique_ptr<Cloud> cloud = make_cloud(3, 0, 5500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  TempFile file;
  ASSERT_NE(file.file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, static_cast<size_t>(table.offset), file.file),
            static_cast<size_t>(table.offset));
  std::fflush(file.file);
  std::rewind(file.file);

  ByteStreamInFileLE in(file.file);
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(reader.reader.seek(0, 4321));
  EXPECT_EQ(CloudReader::text(reader.reader.warning_text()), "corrupt chunk table");
  EXPECT_TRUE(read_range(reader, 4321, 1179));
  ASSERT_TRUE(reader.reader.seek(5500, 0));
  EXPECT_TRUE(read_range(reader, 0, 5500));
}

TEST(PointReadWrite, DamagedTablesFallBackToSequentialReading)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  const std::vector<U8> good = write_to_memory(*cloud, record.get());
  const ChunkTable table = decode_chunk_table(good, false);
  const size_t at = static_cast<size_t>(table.offset);

  struct Case
  {
    const char* name;
    void (*damage)(std::vector<U8>&, size_t);
  };
  const std::vector<Case> cases = {
      {"version 1", [](std::vector<U8>& b, size_t t) { put_u32(b, t, 1); }},
      {"chunk count 0xFFFFFFFF", [](std::vector<U8>& b, size_t t) { put_u32(b, t + 4, 0xFFFFFFFFu); }},
      {"more chunks than the bytes hold", [](std::vector<U8>& b, size_t t) { put_u32(b, t + 4, 1000000); }},
      {"table cut short", [](std::vector<U8>& b, size_t t) { b.resize(t + 9); }},
      {"offset beyond the end", [](std::vector<U8>& b, size_t) { put_i64(b, 0, 1LL << 40); }},
      {"offset before the chunks", [](std::vector<U8>& b, size_t) { put_i64(b, 0, -5); }},
      {"lengths that do not end at the table",
       [](std::vector<U8>& b, size_t t) {
         // a complete table whose chunks are too short for this data
         ByteStreamOutArrayLE coded;
         ArithmeticEncoder enc;
         enc.init(&coded);
         IntegerCompressor ic(&enc, 32, 2, 8, 0);
         ic.initCompressor();
         for (U32 i = 0; i < 4; i++) ic.compress(i ? 30 : 0, 30, 1);
         enc.done();
         b.resize(t + 8);
         b.insert(b.end(), coded.getBuffer(), coded.getBuffer() + coded.getLength());
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<U8> bytes = good;
    c.damage(bytes, at);
    ByteStreamInArrayLE in;
    in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
    CloudReader reader(*cloud, record.get(), &in);
    ASSERT_TRUE(reader.set_up);
    ASSERT_TRUE(reader.read_and_compare(0));
    EXPECT_EQ(CloudReader::text(reader.reader.warning_text()), "corrupt chunk table");
    EXPECT_TRUE(read_range(reader, 1, 3499));
    ASSERT_TRUE(reader.reader.seek(3500, 1234));
    EXPECT_TRUE(read_range(reader, 1234, 10));
  }
}

TEST(PointReadWrite, DamagedChunkIsReportedAndReadingResumesAtTheNextChunk)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  ChunkTable table = decode_chunk_table(bytes, false);
  ASSERT_EQ(table.count, 5u);
  // scramble the coded part of chunk 2 behind its raw first point
  size_t chunk2 = 8 + table.byte_lengths[0] + table.byte_lengths[1];
  for (size_t i = chunk2 + 28 + 100; i < chunk2 + table.byte_lengths[2] - 100; i++)
    bytes[i] = static_cast<U8>(bytes[i] * 13 + 7);

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  ASSERT_TRUE(read_range(reader, 0, 2000));
  for (U32 index = 2000; reader.read(); index++) ASSERT_LT(index, 3000u);
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "chunk with index 2 of 6 is corrupt");
  EXPECT_TRUE(read_range(reader, 3000, 2000));
  EXPECT_TRUE(reader.reader.check_end());
}

TEST(PointReadWrite, CutCodedDataEndsWithEndOfFileInItsChunk)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 500);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_POINTWISE, 0);
  std::vector<U8> bytes = write_to_memory(*cloud, record.get());
  bytes.pop_back();
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader reader(*cloud, record.get(), &in);
  ASSERT_TRUE(reader.set_up);
  U32 read = 0;
  while (read < 500 && reader.read()) read++;
  EXPECT_LT(read, 500u);
  EXPECT_EQ(CloudReader::text(reader.reader.error_text()), "end-of-file during chunk with index 0");

  // the same in the third chunk of chunked data that lost its table and its last bytes
  std::unique_ptr<Corvex> chunked = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 200);
  bytes = write_to_memory(*cloud, chunked.get());
  bytes.resize(static_cast<size_t>(decode_chunk_table(bytes, false).offset) - 1);
  put_i64(bytes, 0, 0);
  ByteStreamInArrayLE chunked_in;
  chunked_in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  CloudReader chunked_reader(*cloud, chunked.get(), &chunked_in);
  ASSERT_TRUE(chunked_reader.set_up);
  read = 0;
  while (read < 500 && chunked_reader.read()) read++;
  EXPECT_GE(read, 400u);
  EXPECT_LT(read, 500u);
  EXPECT_EQ(CloudReader::text(chunked_reader.reader.error_text()), "end-of-file during chunk with index 2");
}

TEST(PointReadWrite, CompressedWriteFailuresAreNotSuccess)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 3000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 1000);
  const size_t full_size = write_to_memory(*cloud, record.get()).size();
  for (size_t room : {size_t(4), full_size / 2, full_size - 1})
  {
    SCOPED_TRACE(room);
    FullDiskOut out(static_cast<I64>(room));
    EXPECT_FALSE(write_cloud(*cloud, record.get(), &out));
  }
  FullDiskOut roomy(static_cast<I64>(full_size));
  EXPECT_TRUE(write_cloud(*cloud, record.get(), &roomy));
}

namespace {

std::vector<U8> write_with_threads(unsigned threads, Cloud& cloud, const Corvex* record, ByteStreamOutArrayLE* out,
                                   const std::vector<U32>& cuts)
{
  CoderThreads workers(threads);
  EXPECT_TRUE(write_cloud(cloud, record, out, cuts));
  return std::vector<U8>(out->getBuffer(), out->getBuffer() + out->getLength());
}

}  // namespace

TEST(PointReadWrite, ChunksCodedSideBySideGiveTheSameBytes)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U16 extra_bytes;
    U32 count;
    U16 compressor;
    U32 chunk_size;
    std::vector<U32> cuts;
    bool unseekable;
    unsigned threads;
  };
  const U32 variable = Corvex::CHUNK_SIZE_VARIABLE;
  const std::vector<Case> cases = {
      {"type 0, partly filled last chunk", 0, 0, 2500, 2, 1000, {}, false, 3},
      {"type 1 with extra bytes", 1, 3, 2000, 2, 500, {}, false, 3},
      {"type 2, one full chunk", 2, 0, 2000, 2, 2000, {}, false, 3},
      {"type 3 with extra bytes", 3, 7, 2001, 2, 1000, {}, false, 3},
      {"type 4", 4, 0, 1500, 2, 500, {}, false, 3},
      {"type 5 with extra bytes", 5, 2, 1500, 2, 499, {}, false, 3},
      {"type 6 layered", 6, 0, 2500, 3, 1000, {}, false, 3},
      {"type 7 layered with extra bytes", 7, 4, 1200, 3, 500, {}, false, 3},
      {"type 8 layered", 8, 0, 1000, 3, 250, {}, false, 3},
      {"type 9 layered with extra bytes", 9, 2, 1000, 3, 300, {}, false, 3},
      {"type 10 layered with extra bytes", 10, 20, 1000, 3, 400, {}, false, 3},
      {"more chunks than are held at once", 1, 0, 6000, 2, 100, {}, false, 2},
      {"more layered chunks than are held at once", 7, 0, 6000, 3, 100, {}, false, 1},
      {"layered chunks on many workers", 7, 2, 6000, 3, 100, {}, false, 31},
      {"point-wise", 3, 1, 3000, 1, 0, {}, false, 3},
      {"variable chunks", 1, 0, 3000, 2, variable, {0, 9, 1000, 1001, 2998}, false, 3},
      {"layered variable chunks", 6, 2, 3000, 3, variable, {10, 500, 501, 2000}, false, 3},
      {"no points", 1, 0, 0, 2, 1000, {}, false, 3},
      {"one point", 8, 0, 1, 3, 1000, {}, false, 3},
      {"unseekable output", 3, 0, 2500, 2, 1000, {}, true, 3},
      {"unseekable layered variable output", 7, 0, 2500, 3, variable, {99, 1999}, true, 3},
      // with 15 workers a variable chunk of type 0 outgrows the memory for gathered points after
      // about 87 000 points, and the rest of it is coded on the calling thread
      {"variable chunk longer than the memory for gathering", 0, 0, 100000, 2, variable, {200, 99000}, false, 15},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Cloud> cloud = make_cloud(c.point_type, c.extra_bytes, c.count, c.count + 11);
    std::unique_ptr<Corvex> record = make_record(*cloud, c.compressor, c.chunk_size);
    std::unique_ptr<ByteStreamOutArrayLE> here(c.unseekable ? new UnseekableOut() : new ByteStreamOutArrayLE());
    std::unique_ptr<ByteStreamOutArrayLE> beside(c.unseekable ? new UnseekableOut() : new ByteStreamOutArrayLE());
    const std::vector<U8> expected = write_with_threads(0, *cloud, record.get(), here.get(), c.cuts);
    const std::vector<U8> bytes = write_with_threads(c.threads, *cloud, record.get(), beside.get(), c.cuts);
    EXPECT_FALSE(expected.empty());
    const size_t first_difference =
        std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end()).first - bytes.begin();
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes against " << expected.size()
                                   << ", first difference at byte " << first_difference;
  }
}

TEST(PointReadWrite, ChunksCodedSideBySideLandAtTheSamePlacesOfAFile)
{
  // after a stand-in header, with a flush half way as before a header update: the table offset
  // patched in place and every chunk where the calling thread alone puts it
  std::unique_ptr<Cloud> cloud = make_cloud(6, 2, 7001);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_LAYERED, 1000);
  std::vector<std::vector<U8>> files;
  for (unsigned threads : {0u, 3u, 7u})
  {
    CoderThreads workers(threads);
    TempFile file;
    ASSERT_NE(file.file, nullptr);
    std::vector<U8> header(227, 0x5A);
    ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), file.file), header.size());
    {
      ByteStreamOutFileLE out(file.file);
      LASwritePoint writer;
      ASSERT_TRUE(writer.setup(record->num_items, record->items, record.get()));
      ASSERT_TRUE(writer.init(&out));
      for (U32 i = 0; i < cloud->points.size(); i++)
      {
        fill_point(&cloud->point, cloud->points[i]);
        ASSERT_TRUE(writer.write(cloud->point.point));
        if (i == 3500)
        {
          ASSERT_TRUE(writer.flush());
        }
      }
      ASSERT_TRUE(writer.done());
    }
    std::fflush(file.file);
    std::vector<U8> bytes;
    std::fseek(file.file, 0, SEEK_SET);
    for (int byte; (byte = std::fgetc(file.file)) != EOF;) bytes.push_back(static_cast<U8>(byte));
    files.push_back(bytes);
  }
  EXPECT_GT(files[0].size(), 227u + 16u);
  EXPECT_TRUE(files[0] == files[1]);
}

TEST(PointReadWrite, ChunksCodedSideBySideReportWriteFailures)
{
  CoderThreads workers(3);
  for (U16 compressor : {Corvex::COMPRESSOR_CHUNKED, Corvex::COMPRESSOR_LAYERED})
  {
    std::unique_ptr<Cloud> cloud = make_cloud(compressor == Corvex::COMPRESSOR_LAYERED ? 6 : 1, 0, 3000);
    std::unique_ptr<Corvex> record = make_record(*cloud, compressor, 100);
    const std::vector<U8> full = write_to_memory(*cloud, record.get());
    for (size_t room : {size_t(4), size_t(20), full.size() / 2, full.size() - 1})
    {
      SCOPED_TRACE(room);
      FullDiskOut out(static_cast<I64>(room));
      EXPECT_FALSE(write_cloud(*cloud, record.get(), &out));
      // what reached the stream is where it belongs
      ASSERT_LE(static_cast<size_t>(out.getLength()), room);
      if (out.getLength() > 8)
      {
        EXPECT_TRUE(std::equal(out.getBuffer() + 8, out.getBuffer() + out.getLength(), full.begin() + 8));
      }
    }
    FullDiskOut roomy(static_cast<I64>(full.size()));
    EXPECT_TRUE(write_cloud(*cloud, record.get(), &roomy));
  }
}

TEST(PointReadWrite, AWriterLeftWithChunksBeingCodedWritesOnlyWholeChunksInOrder)
{
  std::unique_ptr<Cloud> cloud = make_cloud(1, 0, 5000);
  std::unique_ptr<Corvex> record = make_record(*cloud, Corvex::COMPRESSOR_CHUNKED, 100);
  const std::vector<U8> full = write_to_memory(*cloud, record.get());
  const ChunkTable table = decode_chunk_table(full, false);
  CoderThreads workers(3);
  ByteStreamOutArrayLE out;
  {
    LASwritePoint writer;
    ASSERT_TRUE(writer.setup(record->num_items, record->items, record.get()));
    ASSERT_TRUE(writer.init(&out));
    for (const GeneratedPoint& source : cloud->points)
    {
      fill_point(&cloud->point, source);
      ASSERT_TRUE(writer.write(cloud->point.point));
    }
    // destroyed without done(): the workers are stopped and joined
  }
  std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), full.begin() + 8));
  I64 chunk_end = 8;
  size_t chunk = 0;
  while (chunk_end < static_cast<I64>(bytes.size()) && chunk < table.byte_lengths.size())
    chunk_end += table.byte_lengths[chunk++];
  EXPECT_EQ(chunk_end, static_cast<I64>(bytes.size()));
}
