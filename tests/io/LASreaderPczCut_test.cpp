// A compressed file whose data ends before the points it announces (a copy broken off, a download
// cut short, a header whose count is too high): the LAS reader delivers every point the data holds
// exactly as written, then names the chunk in one error line, and reads nothing more; no point
// decoded past the end of the data ever comes out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

namespace at = las_fixture_offsets;

// the chunk table's integer compressor: 32 bits, 2 contexts, bits high 8, no range
const U32 TABLE_BITS = 32;
const U32 TABLE_CONTEXTS = 2;
const U32 TABLE_BITS_HIGH = 8;

I64 i64_at(const std::vector<U8>& bytes, U64 offset)
{
  I64 value = 0;
  if (offset + 8 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// The file offsets where the chunks of the point data start, from the chunk table (fixed chunk size).
std::vector<U64> chunk_starts(const std::vector<U8>& bytes, U32 point_data)
{
  std::vector<U64> starts;
  const I64 table = i64_at(bytes, point_data);
  if (table < point_data + 8 || static_cast<U64>(table) + 8 > bytes.size()) return starts;
  U32 count = 0;
  std::memcpy(&count, bytes.data() + table + 4, 4);
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  in.seek(table + 8);
  ArithmeticDecoder decoder;
  decoder.init(&in);
  IntegerCompressor lengths(&decoder, TABLE_BITS, TABLE_CONTEXTS, TABLE_BITS_HIGH, 0);
  lengths.initDecompressor();
  U64 start = point_data + 8;
  I32 length = 0;
  for (U32 i = 0; i < count; i++)
  {
    starts.push_back(start);
    length = lengths.decompress(length, 1);
    start += static_cast<U32>(length);
  }
  decoder.done();
  starts.push_back(start);  // the end of the last chunk: where the table begins
  return starts;
}

// every point's record as the point writer stored it
std::vector<std::vector<U8>> records_of(const FixtureCloud& cloud)
{
  std::vector<std::vector<U8>> records;
  LASpoint point;
  EXPECT_TRUE(init_point(&point, cloud.header.get()));
  for (const GeneratedPoint& source : cloud.points)
  {
    fill_point(&point, source);
    std::vector<U8> record(point.record_size);
    point.copy_to(record.data());
    records.push_back(record);
  }
  return records;
}

// where the reader takes the bytes from
enum class Source
{
  file,
  memory,
  unseekable  // memory that does not let the reader seek, as a pipe
};

class UnseekableArray : public ByteStreamInArrayLE
{
public:
  bool isSeekable() const override { return false; }
};

// an output that cannot seek, as standard output into a pipe (the writer puts the chunk table's
// offset after the table), whose bytes land in `target` when the writer deletes it
class UnseekableOutArray : public ByteStreamOutArrayLE
{
public:
  explicit UnseekableOutArray(std::vector<U8>& target) : target(target) {}
  ~UnseekableOutArray() override { target.assign(getBuffer(), getBuffer() + getLength()); }
  bool isSeekable() const override { return false; }
  bool seek(const I64) override { return false; }
  bool seekEnd() override { return false; }

private:
  std::vector<U8>& target;
};

// opens the reader on the bytes: the named file holding them, or memory over them (which must
// outlive the reader), seekable or not
bool open_from(LASreaderLAS& reader, Source source, const std::string& file_name, const std::vector<U8>& bytes)
{
  if (source == Source::file) return reader.open(file_name.c_str(), 65536, false);
  ByteStreamInArrayLE* stream = source == Source::memory ? new ByteStreamInArrayLE() : new UnseekableArray();
  stream->setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  return reader.open(stream);
}

// what reading every point of some bytes gave
struct ReadOutcome
{
  U32 delivered = 0;
  std::string messages;  // printed while reading the points
  bool failed = false;   // the reader's has_error afterwards
};

// opens the bytes from the source and reads every point they give
ReadOutcome read_every_point(Source source, const std::vector<U8>& bytes)
{
  ReadOutcome outcome;
  ScratchFile file("lasreaderpczcut_", "read.pcz", bytes);
  LASreaderLAS reader;
  EXPECT_TRUE(open_from(reader, source, file.name, bytes));
  testing::internal::CaptureStderr();
  while (reader.read_point()) outcome.delivered++;
  outcome.messages = testing::internal::GetCapturedStderr();
  outcome.failed = reader.has_error();
  return outcome;
}

// A compressed file of the cloud's points written by the LAS writer, with the header's version set
// to LAS 1.`version_minor`; with variable chunks (chunk size 0) a chunk closes after every
// `chunk_every` points. `to_a_pipe`: written to a stream that cannot seek back.
std::vector<U8> written_file(const FixtureCloud& cloud, U8 version_minor, U32 compressor, I32 chunk_size,
                             U32 chunk_every, bool to_a_pipe = false)
{
  LASheader header(*cloud.header);
  const U16 header_size = version_minor >= 4 ? 375 : 227;
  header.offset_to_point_data = header.offset_to_point_data - header.header_size + header_size;
  header.header_size = header_size;
  header.version_minor = version_minor;
  const U64 total = cloud.points.size();
  header.number_of_point_records = static_cast<U32>(total);
  header.extended_number_of_point_records = version_minor >= 4 ? total : 0;
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  ScratchDirectory folder("lasreaderpczcut_");
  const std::string name = folder.file("written.pcz");
  LASwriterLAS writer;
  std::vector<U8> piped;
  if (to_a_pipe)
    EXPECT_TRUE(writer.open(new UnseekableOutArray(piped), &header, compressor, 2, chunk_size));
  else
    EXPECT_TRUE(writer.open(name.c_str(), &header, compressor, 2, chunk_size));
  for (size_t i = 0; i < cloud.points.size(); i++)
  {
    fill_point(&point, cloud.points[i]);
    EXPECT_TRUE(writer.write_point(&point));
    if (chunk_every && (i + 1) % chunk_every == 0)
    {
      EXPECT_TRUE(writer.chunk());
    }
  }
  EXPECT_GT(writer.close(), 0);
  return to_a_pipe ? piped : file_bytes(name);
}

}  // namespace

TEST(LASreaderPczCut, PointsBeforeTheCutComeBackThenTheChunkIsNamed)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    Source source;
    bool written_to_a_pipe;  // the I64 in front of the chunks holds -1: the table's offset was to follow it
  };
  // point-wise coded chunks of the legacy types and layered chunks of the LAS 1.4 types, from a file,
  // memory over the same bytes and memory that cannot seek, as a pipe
  const Case cases[] = {{1, 0, Source::file, false},      {3, 2, Source::file, false},
                        {6, 0, Source::file, false},      {8, 3, Source::file, false},
                        {1, 0, Source::memory, false},    {6, 0, Source::memory, false},
                        {3, 0, Source::file, true},       {3, 0, Source::unseekable, true},
                        {1, 0, Source::unseekable, true}, {6, 0, Source::unseekable, true}};
  const U32 total = 250;
  const U32 chunk_size = 100;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "point type " << int(c.point_type) << ", source " << int(c.source)
                                    << (c.written_to_a_pipe ? ", written to a pipe" : ""));
    FixtureCloud cloud = make_fixture_cloud(c.point_type, total, c.extra_bytes);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, chunk_size);
    LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get());
    ASSERT_FALSE(file.bytes.empty());
    const std::vector<U64> starts = chunk_starts(file.bytes, file.offset_to_point_data);
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(starts[3], static_cast<U64>(i64_at(file.bytes, file.offset_to_point_data)));
    if (c.written_to_a_pipe) patch_u64(file.bytes, file.offset_to_point_data, ~U64(0));

    // cut half-way into the third chunk (points 200 to 249); the chunk table is lost with it
    file.bytes.resize(starts[2] + (starts[3] - starts[2]) / 2);
    const std::vector<std::vector<U8>> records = records_of(cloud);
    ScratchFile cut("lasreaderpczcut_", "cut.pcz", file.bytes);
    LASreaderLAS reader;
    ASSERT_TRUE(open_from(reader, c.source, cut.name, file.bytes));

    testing::internal::CaptureStderr();
    U32 delivered = 0;
    while (reader.read_point())
    {
      ASSERT_LT(delivered, total);
      std::vector<U8> record(reader.point.record_size);
      reader.point.copy_to(record.data());
      EXPECT_EQ(record, records[delivered]) << "point " << delivered;
      delivered++;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_GE(delivered, 2 * chunk_size);
    EXPECT_LT(delivered, total);
    EXPECT_EQ(reader.points_read, static_cast<I64>(delivered));
    EXPECT_EQ(messages,
              "ERROR: 'end-of-file during chunk with index 2' after " + std::to_string(delivered) + " of 250 points\n");

    // the damage is not read past: no further point comes out
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.read_point());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.points_read, static_cast<I64>(delivered));
  }
}

TEST(LASreaderPczCut, CountAboveThePointsHeldDeliversOnlyThePointsHeld)
{
  struct Case
  {
    U8 point_type;
    U32 chunk_size;
    Source source;
  };
  // point-wise coded chunks of legacy types and layered chunks of LAS 1.4 types; a last chunk that
  // is full and one that is not; from a file, from memory and from memory that cannot seek
  const Case cases[] = {
      {1, 40, Source::file},       {1, 50, Source::file}, {1, 50, Source::memory}, {1, 50, Source::unseekable},
      {3, 50, Source::file},       {6, 40, Source::file}, {6, 50, Source::file},   {6, 50, Source::memory},
      {6, 50, Source::unseekable}, {7, 50, Source::file},
  };
  const U32 total = 120;
  const U32 extra_counts[] = {1, 3, 50};
  for (const Case& c : cases)
  {
    FixtureCloud cloud = make_fixture_cloud(c.point_type, total);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, c.chunk_size);
    const LasFixture written = write_las_file(*cloud.header, cloud.points, corvex.get());
    ASSERT_FALSE(written.bytes.empty());
    const std::vector<std::vector<U8>> records = records_of(cloud);
    for (U32 extra : extra_counts)
    {
      SCOPED_TRACE(testing::Message() << "point type " << int(c.point_type) << ", chunks of " << c.chunk_size
                                      << ", source " << int(c.source) << ", " << extra << " points too many");
      std::vector<U8> bytes = written.bytes;
      const U32 announced = total + extra;
      if (c.point_type > 5)
      {
        patch_u32(bytes, at::NUMBER_OF_POINT_RECORDS, 0);
        patch_u64(bytes, at::EXTENDED_NUMBER_OF_POINT_RECORDS, announced);
      }
      else
      {
        patch_u32(bytes, at::NUMBER_OF_POINT_RECORDS, announced);
      }
      ScratchFile file("lasreaderpczcut_", "cut.pcz", bytes);
      LASreaderLAS reader;
      ASSERT_TRUE(open_from(reader, c.source, file.name, bytes));
      testing::internal::CaptureStderr();
      U32 delivered = 0;
      while (reader.read_point())
      {
        if (delivered < total)
        {
          std::vector<U8> record(reader.point.record_size);
          reader.point.copy_to(record.data());
          EXPECT_EQ(record, records[delivered]) << "point " << delivered;
        }
        delivered++;
      }
      const std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_EQ(delivered, total) << messages;
      EXPECT_EQ(reader.points_read, static_cast<I64>(total));
      EXPECT_TRUE(reader.has_error());
      // the chunk after the last point held: the last one, or the one that would follow a full last chunk.
      // A stream finds point-wise coded points ending where the offset in front of the chunks places the
      // table, which it cannot follow to tell missing points from an offset that points inside the chunks
      const std::string chunk = std::to_string(total / c.chunk_size);
      const std::string cause =
          c.source == Source::unseekable && c.point_type <= 5
              ? "points end in chunk with index " + chunk +
                    " where the chunk table's offset places the table, which a stream cannot follow: the offset is "
                    "damaged or points are missing"
              : "end-of-file during chunk with index " + chunk;
      EXPECT_EQ(messages, "ERROR: '" + cause + "' after 120 of " + std::to_string(announced) + " points\n");
      testing::internal::CaptureStderr();
      EXPECT_FALSE(reader.read_point());
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(reader.points_read, static_cast<I64>(total));
    }
  }
}

// A compressed file whose header announces fewer points than its chunks hold ends as a raw file of
// that damage does: "point data holds more than the N points announced" and an error, never a
// reading that passes for the whole file. The chunks tell it: a layered chunk states its points,
// the chunk table counts variably sized chunks, a chunk of fixed size that is not the last holds the
// chunk size, a chunk follows where the table has one, and point-wise coded data decodes exactly to
// the end of its chunk (or of the data without a table) only with points that are there.
TEST(LASreaderPczCut, CountBelowThePointsHeldFailsAsARawFileDoes)
{
  struct Case
  {
    U8 point_type;
    U8 version_minor;
    U32 compressor;
    I32 chunk_size;  // 0: variable chunks, closed after every `chunk_every` points
    U32 chunk_every;
  };
  const Case cases[] = {
      {1, 2, 2, 50, 0}, {1, 4, 2, 50, 0}, {3, 2, 2, 40, 0},  // point-wise coded chunks of fixed size
      {1, 2, 1, -1, 0},                                      // point-wise coded data without chunks
      {6, 4, 3, 50, 0}, {6, 2, 3, 50, 0}, {7, 4, 3, 40, 0},  // layered chunks of fixed size
      {6, 4, 3, 0, 35},                                      // variably sized layered chunks
  };
  const U32 total = 120;
  // none, the first point, a chunk's end, inside a chunk, inside the last chunk, all but one; all
  const U32 announced_counts[] = {0, 1, 50, 70, 110, 119, total};
  const Source sources[] = {Source::file, Source::memory, Source::unseekable};
  for (const Case& c : cases)
  {
    FixtureCloud cloud = make_fixture_cloud(c.point_type, total);
    const std::vector<U8> written = written_file(cloud, c.version_minor, c.compressor, c.chunk_size, c.chunk_every);
    ASSERT_FALSE(written.empty());
    for (Source source : sources)
    {
      // From a pipe, data without a chunk table has no end to decode to, and variably sized chunks
      // cannot be read at all.
      if ((c.compressor == 1 || c.chunk_size == 0) && source == Source::unseekable) continue;
      for (U32 announced : announced_counts)
      {
        SCOPED_TRACE(testing::Message() << "point type " << int(c.point_type) << " in LAS 1." << int(c.version_minor)
                                        << ", compressor " << c.compressor << ", chunks of " << c.chunk_size
                                        << ", source " << int(source) << ", " << announced << " points announced");
        std::vector<U8> bytes = written;
        patch_u32(bytes, at::NUMBER_OF_POINT_RECORDS, c.point_type > 5 && c.version_minor >= 4 ? 0 : announced);
        if (c.version_minor >= 4) patch_u64(bytes, at::EXTENDED_NUMBER_OF_POINT_RECORDS, announced);
        const ReadOutcome read = read_every_point(source, bytes);
        if (announced == total)
        {
          EXPECT_EQ(read.messages, "");
          EXPECT_EQ(read.delivered, total);
          EXPECT_FALSE(read.failed);
          continue;
        }
        // the last point announced counts only when the data ends after it
        EXPECT_EQ(read.delivered, announced ? announced - 1 : 0);
        EXPECT_TRUE(read.failed);
        EXPECT_EQ(read.messages,
                  "WARNING: point data holds more than the " + std::to_string(announced) + " points announced\n");
      }
    }
  }
}

// A chunk table that counts more chunks than it holds (a damaged count) still gives the chunk starts
// it holds, but no end of the chunks. A header that announces fewer points than those chunks hold
// ends at a chunk's end with further chunks tabled: those chunks hold points the header does not
// announce, even where the end of all chunks is unknown.
TEST(LASreaderPczCut, CountBelowThePointsHeldFailsWhereTheEndOfTheChunksIsUnknown)
{
  const U32 total = 150;
  const U32 chunk_size = 50;
  FixtureCloud cloud = make_fixture_cloud(1, total);
  std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, chunk_size);
  LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get());
  ASSERT_FALSE(file.bytes.empty());
  const I64 table = i64_at(file.bytes, file.offset_to_point_data);
  patch_u32(file.bytes, static_cast<U64>(table) + 4, 4);
  for (const U32 announced : {50u, 100u})
  {
    for (Source source : {Source::file, Source::memory})
    {
      SCOPED_TRACE(testing::Message() << announced << " points announced, source " << int(source));
      std::vector<U8> bytes = file.bytes;
      patch_u32(bytes, at::NUMBER_OF_POINT_RECORDS, announced);
      const ReadOutcome read = read_every_point(source, bytes);
      EXPECT_EQ(read.delivered, announced - 1);
      EXPECT_TRUE(read.failed);
      EXPECT_EQ(read.messages, "WARNING: 'corrupt chunk table'\nWARNING: point data holds more than the " +
                                   std::to_string(announced) + " points announced\n");
    }
  }
}

// A compressed file of no point holds the chunk table of no chunk. Read by name, from memory and from
// a pipe, written by name and to a pipe, it delivers no point and ends well; bytes after it are data
// the header does not announce, such as a second file sent after the first.
TEST(LASreaderPczCut, NoPointEndsWithTheTableOfNoChunk)
{
  const Source sources[] = {Source::file, Source::memory, Source::unseekable};
  for (const U8 point_type : {U8(1), U8(6)})
  {
    FixtureCloud cloud = make_fixture_cloud(point_type, 0);
    const U8 version_minor = point_type > 5 ? 4 : 2;
    const U32 compressor = point_type > 5 ? 3 : 2;
    for (const bool to_a_pipe : {false, true})
    {
      const std::vector<U8> written = written_file(cloud, version_minor, compressor, 50, 0, to_a_pipe);
      ASSERT_FALSE(written.empty());
      std::vector<U8> followed = written;
      followed.insert(followed.end(), written.begin(), written.end());
      for (Source source : sources)
      {
        SCOPED_TRACE(testing::Message() << "point type " << int(point_type) << ", source " << int(source)
                                        << (to_a_pipe ? ", written to a pipe" : ""));
        const ReadOutcome alone = read_every_point(source, written);
        EXPECT_EQ(alone.delivered, 0u);
        EXPECT_EQ(alone.messages, "");
        EXPECT_FALSE(alone.failed);
        if (source != Source::unseekable) continue;
        const ReadOutcome two = read_every_point(source, followed);
        EXPECT_EQ(two.delivered, 0u);
        EXPECT_EQ(two.messages, "WARNING: point data holds more than the 0 points announced\n");
        EXPECT_TRUE(two.failed);
      }
    }
  }
}

// A compressed file whose last 1 to 8 bytes are lost (the chunk table cut, or the table's offset that a
// writer which could not seek back put after it) delivers every point with the warning of a corrupt chunk
// table, from a file and from a pipe alike: the stream ends in the table, not in points unannounced.
TEST(LASreaderPczCut, ACutChunkTableEndsAPipeAsItEndsAFile)
{
  const U32 total = 300;
  const Source sources[] = {Source::file, Source::memory, Source::unseekable};
  for (const U8 point_type : {U8(1), U8(6)})
  {
    FixtureCloud cloud = make_fixture_cloud(point_type, total);
    const U8 version_minor = point_type > 5 ? 4 : 2;
    const U32 compressor = point_type > 5 ? 3 : 2;
    for (const bool to_a_pipe : {false, true})
    {
      const std::vector<U8> written = written_file(cloud, version_minor, compressor, 100, 0, to_a_pipe);
      ASSERT_GT(written.size(), 8u);
      for (const size_t lost : {1u, 4u, 8u})
      {
        const std::vector<U8> cut(written.begin(), written.end() - static_cast<std::ptrdiff_t>(lost));
        for (Source source : sources)
        {
          SCOPED_TRACE(testing::Message() << "point type " << int(point_type) << ", source " << int(source)
                                          << (to_a_pipe ? ", written to a pipe" : "") << ", " << lost << " bytes lost");
          const ReadOutcome read = read_every_point(source, cut);
          EXPECT_EQ(read.delivered, total);
          EXPECT_EQ(read.messages, "WARNING: 'corrupt chunk table'\n");
          EXPECT_FALSE(read.failed);
        }
      }
    }
  }
}

// A compressed file whose chunk table is damaged (an entry changed) delivers every point with the
// warning of a corrupt chunk table from a file, from memory and from a stream that cannot seek alike:
// the stream holds the table of its chunks, not points unannounced. A file of no point whose data ends
// inside the table's offset in front of the chunks loses its table the same way and says so.
TEST(LASreaderPczCut, ADamagedChunkTableEndsAPipeAsItEndsAFile)
{
  struct Case
  {
    const char* name;
    U32 total;
    // damages the bytes of a file whose point data starts at `point_data`
    void (*damage)(std::vector<U8>& bytes, U32 point_data);
  };
  const Case cases[] = {
      {"an entry of the table changed", 300,
       [](std::vector<U8>& bytes, U32 point_data) {
         // the table's offset stands in front of the chunks, or after the table when the writer could not seek
         I64 table = i64_at(bytes, point_data);
         if (table == -1) table = i64_at(bytes, bytes.size() - 8);
         ASSERT_GT(table, static_cast<I64>(point_data));
         // the first byte of the coded lengths, after the version and the count
         bytes[static_cast<size_t>(table) + 8] ^= 0x5a;
       }},
      {"no point, cut inside the table's offset", 0,
       [](std::vector<U8>& bytes, U32 point_data) { bytes.resize(point_data + 4); }},
  };
  const Source sources[] = {Source::file, Source::memory, Source::unseekable};
  for (const Case& c : cases)
  {
    for (const U8 point_type : {U8(1), U8(6)})
    {
      FixtureCloud cloud = make_fixture_cloud(point_type, c.total);
      const U8 version_minor = point_type > 5 ? 4 : 2;
      const U32 compressor = point_type > 5 ? 3 : 2;
      for (const bool to_a_pipe : {false, true})
      {
        std::vector<U8> bytes = written_file(cloud, version_minor, compressor, 100, 0, to_a_pipe);
        U32 point_data = 0;
        std::memcpy(&point_data, bytes.data() + at::OFFSET_TO_POINT_DATA, 4);
        c.damage(bytes, point_data);
        for (Source source : sources)
        {
          SCOPED_TRACE(testing::Message() << c.name << ", point type " << int(point_type) << ", source " << int(source)
                                          << (to_a_pipe ? ", written to a pipe" : ""));
          const ReadOutcome read = read_every_point(source, bytes);
          EXPECT_EQ(read.delivered, c.total);
          EXPECT_EQ(read.messages, "WARNING: 'corrupt chunk table'\n");
          EXPECT_FALSE(read.failed);
        }
      }
    }
  }
}

namespace {

// What reading every point of the bytes gave: by name (an open that fails is an outcome too), or from a
// pipe that a thread fills.
ReadOutcome read_by_name_or_piped(bool piped, const std::vector<U8>& bytes)
{
  ReadOutcome outcome;
  ScratchFile file("lasreaderpczcut_", "read.pcz", bytes);
  int ends[2] = {-1, -1};
  if (piped)
  {
    EXPECT_EQ(pipe(ends), 0);
  }
  std::thread writer([&] {
    for (size_t written = 0; piped && written < bytes.size();)
    {
      const ssize_t n = write(ends[1], bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    if (piped) close(ends[1]);
  });
  FILE* in = piped ? fdopen(ends[0], "rb") : nullptr;
  {
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    const bool opened = piped ? in != nullptr && reader.open(in) : reader.open(file.name.c_str(), 65536, false);
    while (opened && reader.read_point()) outcome.delivered++;
    outcome.failed = !opened || reader.has_error();
    outcome.messages = testing::internal::GetCapturedStderr();
  }
  // what the reader left unread, so that the writer ends
  char rest[4096];
  while (in && std::fread(rest, 1, sizeof(rest), in) > 0)
  {}
  if (in) std::fclose(in);
  writer.join();
  return outcome;
}

// the outcome as one text: the points delivered, whether the reading failed, and the messages
std::string outcome_text(const ReadOutcome& read)
{
  return std::to_string(read.delivered) + (read.failed ? " failed " : " ended well ") + read.messages;
}

}  // namespace

// The same damaged chunk table gives the same outcome by name and from a pipe. A table that is not whole
// is trusted in no entry (its first wrong entry may lie before the one that shows it wrong): the chunks
// are read one after the other, as a pipe reads them, and every point comes back with the warning of a
// corrupt chunk table. So do a table whose offset in front of the chunks points past it (one byte, or
// beyond the end of the data), at the first chunk, or below the table inside the chunks, where a pipe
// finds a chunk that goes on past it, also in a file written to a pipe, in front of the chunks or after
// the table; and a table of a file written to a pipe whose version or count is damaged, which the offset
// after it places.
TEST(LASreaderPczCut, TheSameDamagedTableEndsTheSameByNameAndFromAPipe)
{
  for (const U8 point_type : {U8(1), U8(6)})
  {
    for (const bool to_a_pipe : {false, true})
    {
      const U32 total = 300;
      FixtureCloud cloud = make_fixture_cloud(point_type, total);
      const U8 version_minor = point_type > 5 ? 4 : 2;
      const U32 compressor = point_type > 5 ? 3 : 2;
      const std::vector<U8> written = written_file(cloud, version_minor, compressor, 100, 0, to_a_pipe);
      U32 point_data = 0;
      std::memcpy(&point_data, written.data() + at::OFFSET_TO_POINT_DATA, 4);
      const I64 table = i64_at(written, to_a_pipe ? written.size() - 8 : point_data);
      ASSERT_GT(table, static_cast<I64>(point_data));
      std::vector<std::pair<std::string, std::vector<U8>>> damaged;
      // every byte of the table (version, count and coded entries, and the offset after it), one bit or
      // all changed
      for (size_t at_byte = static_cast<size_t>(table); at_byte < written.size(); at_byte++)
      {
        for (const U8 flip : {U8(0x01), U8(0x80), U8(0xff)})
        {
          std::vector<U8> bytes = written;
          bytes[at_byte] ^= flip;
          damaged.push_back({"table byte " + std::to_string(at_byte - table) + " ^ " + std::to_string(flip), bytes});
        }
      }
      const I64 chunks = static_cast<I64>(point_data) + 8;
      for (const I64 offset :
           {table + 1, static_cast<I64>(written.size()) + 1000, chunks, table - 2, table - 8, (chunks + table) / 2})
      {
        for (const size_t place : {size_t(point_data), written.size() - 8})
        {
          if (!to_a_pipe && place != point_data) continue;
          std::vector<U8> bytes = written;
          patch_u64(bytes, place, static_cast<U64>(offset));
          damaged.push_back({"table offset " + std::to_string(offset) + " for " + std::to_string(table) + " at " +
                                 std::to_string(place),
                             bytes});
        }
      }
      for (const auto& d : damaged)
      {
        SCOPED_TRACE(testing::Message() << "point type " << int(point_type)
                                        << (to_a_pipe ? " written to a pipe, " : ", ") << d.first);
        const ReadOutcome by_name = read_by_name_or_piped(false, d.second);
        EXPECT_EQ(outcome_text(by_name), outcome_text(read_by_name_or_piped(true, d.second)));
        EXPECT_EQ(by_name.delivered, total);
        EXPECT_FALSE(by_name.failed);
      }
    }
  }
}

// An offset in front of the chunks damaged to point inside them, exactly where a point ends (or a chunk
// starts): by name the table there is no table and every point comes back with the warning of a corrupt
// chunk table; a stream cannot follow the offset, and finds the points ending there before the count
// announced, as they would if points were missing. It fails with that cause, not with an end of file,
// after the points before the offset. Every offset of the last chunks is tried, for a file written by
// name and one written to a pipe (whose offset in front of the chunks is to be found after the table).
TEST(LASreaderPczCut, AnOffsetWhereAPointEndsFailsAStreamWithItsCause)
{
  const U32 total = 300;
  FixtureCloud cloud = make_fixture_cloud(1, total);
  for (const bool to_a_pipe : {false, true})
  {
    const std::vector<U8> written = written_file(cloud, 2, 2, 100, 0, to_a_pipe);
    U32 point_data = 0;
    std::memcpy(&point_data, written.data() + at::OFFSET_TO_POINT_DATA, 4);
    const I64 table = i64_at(written, to_a_pipe ? written.size() - 8 : point_data);
    U32 at_point_ends = 0;
    for (I64 offset = table - 400; offset < table; offset++)
    {
      SCOPED_TRACE(testing::Message() << "table offset " << offset << " for " << table
                                      << (to_a_pipe ? ", written to a pipe" : ""));
      std::vector<U8> bytes = written;
      patch_u64(bytes, point_data, static_cast<U64>(offset));
      const ReadOutcome by_name = read_by_name_or_piped(false, bytes);
      EXPECT_EQ(outcome_text(by_name), std::to_string(total) + " ended well WARNING: 'corrupt chunk table'\n");
      const ReadOutcome piped = read_by_name_or_piped(true, bytes);
      if (!piped.failed)
      {
        EXPECT_EQ(outcome_text(piped), outcome_text(by_name));
        continue;
      }
      at_point_ends++;
      EXPECT_LT(piped.delivered, total);
      EXPECT_EQ(piped.messages, "ERROR: 'points end in chunk with index " + std::to_string(piped.delivered / 100) +
                                    " where the chunk table's offset places the table, which a stream cannot "
                                    "follow: the offset is damaged or points are missing' after " +
                                    std::to_string(piped.delivered) + " of " + std::to_string(total) + " points\n");
    }
    // the offsets where a point ends are among those tried
    EXPECT_GT(at_point_ends, 0u);
  }
}

// A LAS 1.4 compressed file with EVLRs cut inside its chunk table, before the EVLRs start: by name it is
// refused, as the EVLRs start beyond the end of the data; from a pipe, which gets to its end only after
// the points, it ends with the same ERROR.
TEST(LASreaderPczCut, EvlrsBeyondTheEndOfACutFileEndAPipeAsTheyEndAFile)
{
  const U32 total = 300;
  FixtureCloud cloud = make_fixture_cloud(6, total);
  add_fixture_evlr(*cloud.header, "evlr", 7, 40, 0x33);
  const std::vector<U8> written = written_file(cloud, 4, 3, 100, 0, false);
  U32 point_data = 0;
  std::memcpy(&point_data, written.data() + at::OFFSET_TO_POINT_DATA, 4);
  const I64 table = i64_at(written, point_data);
  U64 evlr_start = 0;
  std::memcpy(&evlr_start, written.data() + at::START_OF_FIRST_EVLR, 8);
  ASSERT_GT(evlr_start, static_cast<U64>(table) + 8);
  for (const I64 cut : {table + 2, table + 8, static_cast<I64>(evlr_start) - 1})
  {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << ", table at " << table);
    const std::vector<U8> bytes(written.begin(), written.begin() + cut);
    const std::string refused = "ERROR: start_of_first_extended_variable_length_record " + std::to_string(evlr_start) +
                                " lies beyond the end of the data at " + std::to_string(cut) + "\n";
    const ReadOutcome by_name = read_by_name_or_piped(false, bytes);
    EXPECT_TRUE(by_name.failed);
    EXPECT_EQ(refused, by_name.messages);
    const ReadOutcome piped = read_by_name_or_piped(true, bytes);
    EXPECT_TRUE(piped.failed);
    EXPECT_NE(std::string::npos, piped.messages.find(refused)) << piped.messages;
  }
}
