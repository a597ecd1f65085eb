// LAS files damaged in ways that once made the LAS reader allocate far more than the file holds.
// Under AddressSanitizer this test program refuses any single allocation above 1 GiB, so that such
// an allocation fails the test instead of passing unnoticed on a machine with memory to spare.

#include "io/LASreaderLAS.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/support/las_fixture.hpp"

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }

namespace {

namespace at = las_fixture_offsets;

// a LAS 1.2 file of point type 1 with 10 points and `records` VLRs of 3 bytes each ("r00", "r01", ...)
LasFixture file_with_vlrs(U32 records)
{
  FixtureCloud cloud = make_fixture_cloud(1, 10);
  for (U32 i = 0; i < records; i++)
  {
    char text[4];
    std::snprintf(text, sizeof(text), "r%02u", i % 100);
    U8* payload = static_cast<U8*>(std::malloc(3));
    std::memcpy(payload, text, 3);
    cloud.header->add_vlr("test", static_cast<U16>(i), 3, payload);
  }
  return write_las_file(*cloud.header, cloud.points);
}

struct Opened
{
  bool ok = false;
  std::string messages;
};

Opened open_bytes(LASreaderLAS& reader, const std::vector<U8>& bytes)
{
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  testing::internal::CaptureStderr();
  Opened opened;
  opened.ok = reader.open(stream);
  opened.messages = testing::internal::GetCapturedStderr();
  return opened;
}

}  // namespace

TEST(LASreaderCorruptInput, ClaimedVlrsOfAShortFileAllocateOnlyWhatIsRead)
{
  // the file ends after its real records while the header claims up to 2^32 - 1 records before a
  // point block 4 GiB away: room for 79 million record headers, of which none are there
  struct Case
  {
    U32 records;           // real records in the file
    U32 claimed;           // number of VLRs the header claims
    U32 offset;            // offset to point data the header claims
    const char* messages;  // what opening says
  };
  const Case cases[] = {
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, "ERROR: reading header.vlrs[0].reserved\n"},
      {1, 0x10000000u, 0xF0000000u, "ERROR: reading header.vlrs[1].reserved\n"},
      {40, 0xFFFFFFFFu, 0xFFFFFF00u, "ERROR: reading header.vlrs[40].reserved\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    LasFixture file = file_with_vlrs(c.records);
    ASSERT_FALSE(file.bytes.empty());
    file.bytes.resize(file.offset_to_point_data);
    patch_u32(file.bytes, at::NUMBER_OF_VLRS, c.claimed);
    patch_u32(file.bytes, at::OFFSET_TO_POINT_DATA, c.offset);
    LASreaderLAS reader;
    const Opened opened = open_bytes(reader, file.bytes);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.messages, c.messages);
  }
}

TEST(LASreaderCorruptInput, ManyVlrsAreAllKeptAsTheListGrows)
{
  // more records than the list first has room for: every one arrives whole and in order
  const U32 records = 70;
  LasFixture file = file_with_vlrs(records);
  ASSERT_FALSE(file.bytes.empty());
  LASreaderLAS reader;
  const Opened opened = open_bytes(reader, file.bytes);
  ASSERT_TRUE(opened.ok) << opened.messages;
  EXPECT_EQ(opened.messages, "");
  ASSERT_EQ(reader.header.number_of_variable_length_records, records);
  for (U32 i = 0; i < records; i++)
  {
    const LASvlr& vlr = reader.header.vlrs[i];
    EXPECT_STREQ(vlr.user_id, "test");
    EXPECT_EQ(vlr.record_id, i);
    ASSERT_EQ(vlr.record_length_after_header, 3);
    char text[4];
    std::snprintf(text, sizeof(text), "r%02u", i % 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vlr.data), 3), text) << "record " << i;
  }
  int points = 0;
  while (reader.read_point()) points++;
  EXPECT_EQ(points, 10);
}
