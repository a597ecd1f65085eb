// Raw point records read and written: round trips, seeks, cut records, worker threads reading ahead
// and writing behind, layouts refused and writes that fail.
#include "tests/codec/point_read_write_support.hpp"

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
