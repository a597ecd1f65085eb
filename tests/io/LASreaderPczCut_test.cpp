// A compressed file whose data ends before the points it announces (a copy broken off, a download
// cut short, a header whose count is too high): the LAS reader delivers every point the data holds
// exactly as written, then names the chunk in one error line, and reads nothing more; no point
// decoded past the end of the data ever comes out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "io/LASreaderLAS.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/las_fixture.hpp"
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

}  // namespace

TEST(LASreaderPczCut, PointsBeforeTheCutComeBackThenTheChunkIsNamed)
{
  struct Case
  {
    U8 point_type;
    U16 extra_bytes;
    bool from_file;  // else from a standard input stream over the same bytes
  };
  // point-wise coded chunks of the legacy types and layered chunks of the LAS 1.4 types
  const Case cases[] = {{1, 0, true}, {3, 2, true}, {6, 0, true}, {8, 3, true}, {1, 0, false}, {6, 0, false}};
  const U32 total = 250;
  const U32 chunk_size = 100;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "point type " << int(c.point_type)
                                    << (c.from_file ? " from a file" : " from a stream"));
    FixtureCloud cloud = make_fixture_cloud(c.point_type, total, c.extra_bytes);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, chunk_size);
    LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get());
    ASSERT_FALSE(file.bytes.empty());
    const std::vector<U64> starts = chunk_starts(file.bytes, file.offset_to_point_data);
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(starts[3], static_cast<U64>(i64_at(file.bytes, file.offset_to_point_data)));

    // cut half-way into the third chunk (points 200 to 249); the chunk table is lost with it
    file.bytes.resize(starts[2] + (starts[3] - starts[2]) / 2);
    const std::vector<std::vector<U8>> records = records_of(cloud);
    ScratchFile cut("lasreaderpczcut_", "cut.pcz", file.bytes);
    std::istringstream input(std::string(file.bytes.begin(), file.bytes.end()));
    LASreaderLAS reader;
    ASSERT_TRUE(c.from_file ? reader.open(cut.name.c_str(), 65536, false) : reader.open(input));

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
      if (c.source == Source::file)
      {
        ASSERT_TRUE(reader.open(file.name.c_str(), 65536, false));
      }
      else
      {
        ByteStreamInArrayLE* stream = c.source == Source::memory ? new ByteStreamInArrayLE() : new UnseekableArray();
        stream->setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
        ASSERT_TRUE(reader.open(stream));
      }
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
      // the chunk after the last point held: the last one, or the one that would follow a full last chunk
      EXPECT_EQ(messages, "ERROR: 'end-of-file during chunk with index " + std::to_string(total / c.chunk_size) +
                              "' after 120 of " + std::to_string(announced) + " points\n");
      testing::internal::CaptureStderr();
      EXPECT_FALSE(reader.read_point());
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(reader.points_read, static_cast<I64>(total));
    }
  }
}
