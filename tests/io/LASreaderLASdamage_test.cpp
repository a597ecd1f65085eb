/*
 * Feeds damaged LAS files to LASreaderLAS and checks whether it opens or refuses them, what it
 * prints on stderr and how many points it delivers. The tests mostly follow one path: build a
 * valid file with the fixture helpers, patch or cut its bytes at known offsets, run it through
 * open_and_read and compare the returned Outcome. Several expected texts hold sizes and positions
 * that follow from the fixtures, so changing a fixture's records or point count changes them too.
 * One test also reads files by name, because a header warning is said once per name. The last test
 * expects no wording; it sweeps single-byte changes and checks that the header's sizes still add
 * up.
 */
#include "io/LASreaderLAS.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/Corvex.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

namespace at = las_fixture_offsets;

// Closes the expected text of the refusals that ask the user to seek help. It is compared byte for
// byte, so the seven leading spaces and the newline count.
const char* const SUPPORT_LINE = "       contact the makers of Vantrell at quillmarsh GmbH for support\n";

// Copies the text into a malloc'ed block for a VLR or EVLR to point to; nothing here frees it. The
// copy has no terminating zero, so the record length given beside it must equal the text's size,
// as 10 does for "0123456789".
U8* payload_of(const std::string& text)
{
  U8* data = static_cast<U8*>(std::malloc(text.size()));
  std::memcpy(data, text.data(), text.size());
  return data;
}

// opens the bytes from memory; the result, the messages and the points delivered
struct Outcome
{
  bool opened = false;
  // Stays empty when `capture` is off, so an empty text shows a silent read only if it was on.
  std::string messages;
  // Stays 0 when the open fails, because points are read only after a successful one.
  int points = 0;
};

// (the messages only when `capture` is set; otherwise the caller captures them)
Outcome open_and_read(const std::vector<U8>& bytes, LASreaderLAS& reader, bool capture = true)
{
  Outcome outcome;
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  // The reader works on the caller's bytes through this stream, so the vector must outlive the
  // reader and must not be resized while it is in use.
  stream->setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  // GoogleTest allows one stderr capture at a time and aborts on a second, so a caller that
  // already captures has to pass false.
  if (capture) testing::internal::CaptureStderr();
  outcome.opened = reader.open(stream);
  if (outcome.opened)
  {
    while (reader.read_point()) outcome.points++;
  }
  // Taken after the last point, so that warnings raised while reading points, such as an
  // end-of-file before the announced count, join those of the header.
  if (capture) outcome.messages = testing::internal::GetCapturedStderr();
  return outcome;
}

// For tests that need the outcome alone. The reader is gone on return, so a test that looks at its
// header or index passes its own to the overload above.
Outcome open_and_read(const std::vector<U8>& bytes)
{
  LASreaderLAS reader;
  return open_and_read(bytes, reader);
}

// a LAS 1.2 file of point type 1 with 900 points and one 10-byte VLR
LasFixture plain_file(U32 points = 900)
{
  FixtureCloud cloud = make_fixture_cloud(1, points);
  // Fixes the layout the damage cases rely on: the VLR starts at 227, right after the header, its
  // own head takes 54 bytes and its payload 10, so the points start at 227 + 54 + 10 = 291.
  cloud.header->add_vlr("test", 1, 10, payload_of("0123456789"));
  return write_las_file(*cloud.header, cloud.points);
}

// a compressed LAS 1.4 file of point type 6 with 20 points and one EVLR
LasFixture compressed_14_file()
{
  FixtureCloud cloud = make_fixture_cloud(6, 20);
  LASheader& header = *cloud.header;
  // calloc leaves the fields not set below at zero, so the record holds no stray bytes.
  header.evlrs = static_cast<LASevlr*>(std::calloc(1, sizeof(LASevlr)));
  // user_id is a field of 16 bytes; strncpy fills what "test" leaves of it with zeros.
  std::strncpy(header.evlrs[0].user_id, "test", 16);
  header.evlrs[0].record_id = 5;
  header.evlrs[0].record_length_after_header = 4;
  header.evlrs[0].data = payload_of("evlr");
  header.number_of_extended_variable_length_records = 1;
  // Chunks of 8 points split the 20 points into 8, 8 and 4, so the last chunk is a partial one.
  std::unique_ptr<Corvex> corvex = make_fixture_corvex(header, 8);
  LasFixture file = write_las_file(header, cloud.points, corvex.get());
  // An ASSERT cannot be used in a function that returns a value, so a failed write is only
  // recorded here and the empty file still goes back to the caller.
  EXPECT_FALSE(file.bytes.empty());
  return file;
}

}  // namespace

TEST(LASreaderLASdamage, DamagedHeadersGiveTheirMessages)
{
  // One damage and the outcome it must lead to. `messages` is the complete stderr text, so an
  // additional warning fails a case just as a missing one does.
  struct Case
  {
    const char* name;
    std::function<void(std::vector<U8>&)> damage;
    bool opened;
    const char* messages;
  };
  // The cuts end inside the field named by the message. The VLR count takes bytes 100 to 103, so
  // 101 bytes hold one byte of it; the third return count starts at 119, the y scale factor at
  // 139, and a record id 18 bytes into its VLR. 227 + 58 bytes hold the VLR's head and 4 of its 10
  // payload bytes. An offset of 0xFFFFFF00 to the points leaves 4294967040 - 291 = 4294966749
  // bytes to be read as user data.
  const Case cases[] = {
      {"wrong signature", [](std::vector<U8>& b) { b[0] = 'X'; }, false, "ERROR: wrong file signature 'XASF'\n"},
      // bytes that are no text are shown as their values
      {"signature of other bytes",
       [](std::vector<U8>& b) {
         b[0] = 0xEF;
         b[1] = 0xBF;
         b[2] = 0xBD;
         // The zero byte has to show up as \x00 too; a message that printed the signature as a C
         // string would end before it.
         b[3] = 0;
       },
       false, "ERROR: wrong file signature '\\xEF\\xBF\\xBD\\x00'\n"},
      {"header size 226", [](std::vector<U8>& b) { patch_u16(b, at::HEADER_SIZE, 226); }, false,
       "ERROR: header size is 226 but should be at least 227\n"},
      {"offset below header size", [](std::vector<U8>& b) { patch_u32(b, at::OFFSET_TO_POINT_DATA, 200); }, false,
       "ERROR: offset to point data 200 is smaller than header size 227\n"},
      {"LAS 1.4 with a 1.2 header", [](std::vector<U8>& b) { b[at::VERSION_MINOR] = 4; }, false,
       "WARNING: for LAS 1.4 header_size should at least be 235 but it is only 227\n"
       "ERROR: for LAS 1.4 header_size should at least be 375 but it is only 227\n"},
      {"LAS 1.3 with a 1.2 header", [](std::vector<U8>& b) { b[at::VERSION_MINOR] = 3; }, true,
       "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n"},
      {"truncated in the VLR count", [](std::vector<U8>& b) { b.resize(101); }, false,
       "ERROR: reading header.number_of_variable_length_records\n"},
      {"truncated in the return counts", [](std::vector<U8>& b) { b.resize(120); }, false,
       "ERROR: reading header.number_of_points_by_return 2\n"},
      {"truncated in a scale factor", [](std::vector<U8>& b) { b.resize(140); }, false,
       "ERROR: reading header.y_scale_factor\n"},
      {"truncated in a VLR", [](std::vector<U8>& b) { b.resize(227 + 19); }, false,
       "ERROR: reading header.vlrs[0].record_id\n"},
      {"truncated in a payload", [](std::vector<U8>& b) { b.resize(227 + 58); }, false,
       "ERROR: reading 10 bytes of data into header.vlrs[0].data\n"},
      {"VLR running past the point data",
       [](std::vector<U8>& b) {
         // Byte 20 of a VLR is its payload length, after 2 reserved bytes, 16 of user id and 2 of
         // record id. Claiming 40 bytes where 10 remain makes the reader cut the payload at the
         // point data.
         patch_u16(b, 227 + 20, 40);
         // With the first record ending right at the points, the two further ones announced have
         // no room and are skipped, and the file still opens.
         patch_u32(b, at::NUMBER_OF_VLRS, 3);
       },
       true,
       "WARNING: only 10 bytes until point block when trying to read 40 bytes into header.vlrs[0].data\n"
       "WARNING: only 0 bytes until point block after reading 1 of 3 vlrs. skipping remaining vlrs ...\n"},
      {"VLR count beyond any file", [](std::vector<U8>& b) { patch_u32(b, at::NUMBER_OF_VLRS, 0xFFFFFFFFu); }, true,
       "WARNING: only 0 bytes until point block after reading 1 of -1 vlrs. skipping remaining vlrs ...\n"},
      {"1000 points announced and 900 present",
       [](std::vector<U8>& b) { patch_u32(b, at::NUMBER_OF_POINT_RECORDS, 1000); }, true,
       "WARNING: end-of-file after 900 of 1000 points\n"},
      {"compressed format without a compressor record", [](std::vector<U8>& b) { b[at::POINT_DATA_FORMAT] = 0x81; },
       false, "ERROR: this file was compressed with an experimental version of corvex\n"},
      {"unknown point format", [](std::vector<U8>& b) { b[at::POINT_DATA_FORMAT] = 11; }, false,
       "ERROR: unknown point type 11 with point size 28\n"},
      {"record shorter than its point type", [](std::vector<U8>& b) { patch_u16(b, at::POINT_DATA_RECORD_LENGTH, 27); },
       false, "ERROR: unknown point type 1 with point size 27\n"},
      {"user data after the header beyond the file",
       [](std::vector<U8>& b) { patch_u32(b, at::OFFSET_TO_POINT_DATA, 0xFFFFFF00u); }, false,
       "ERROR: reading 4294966749 bytes of data into header.user_data_after_header\n"},
  };
  for (const Case& c : cases)
  {
    // Built anew for each case, as the damage changes the bytes in place and must not reach the
    // next case.
    LasFixture file = plain_file();
    c.damage(file.bytes);
    const Outcome outcome = open_and_read(file.bytes);
    EXPECT_EQ(outcome.opened, c.opened) << c.name;
    std::string expected = c.messages;
    // Added here because `messages` is a plain literal that the constant cannot be joined to
    // inside the table. The case is found by its name, so renaming it there means renaming it
    // here.
    if (std::string(c.name) == "compressed format without a compressor record") expected += SUPPORT_LINE;
    EXPECT_EQ(outcome.messages, expected) << c.name;
    if (c.opened)
    {
      // Damage that is merely warned about must cost no point: even with 1000 announced, the 900
      // present arrive.
      EXPECT_EQ(outcome.points, 900) << c.name;
    }
  }
}

TEST(LASreaderLASdamage, LegacyCountsThatContradictTheExtendedOnesAreWarnedAbout)
{
  // a LAS 1.4 file of 20 points whose header keeps its counts in the extended fields only
  FixtureCloud cloud = make_fixture_cloud(6, 20);
  // Taken from the generated cloud, so the equal and the one-too-many case hold whatever number of
  // first returns the generator makes.
  const U32 first_returns = static_cast<U32>(cloud.header->extended_number_of_points_by_return[0]);
  const LasFixture file = write_las_file(*cloud.header, cloud.points);
  // The legacy counts by return follow directly on the 4-byte legacy point count; this is the
  // offset of the first of them.
  const U32 by_return = at::NUMBER_OF_POINT_RECORDS + 4;
  struct Case
  {
    const char* name;
    U32 legacy_count;
    U32 legacy_first_returns;
    int points;
    std::string messages;
  };
  // A legacy field of zero counts as not set and draws no warning. Otherwise a legacy point count
  // that differs from the extended one wins: 15 against 20 delivers 15 points, and the 5 left over
  // cause the second warning. A differing count of first returns is reported but changes no number
  // of points.
  const Case cases[] = {
      {"legacy counts zero", 0, 0, 20, ""},
      {"legacy counts equal", 20, first_returns, 20, ""},
      {"legacy count smaller", 15, 0, 15,
       "WARNING: number_of_point_records 15 contradicts extended_number_of_point_records 20. using 15\n"
       "WARNING: point data holds more than the 15 points announced\n"},
      {"legacy count of first returns larger", 20, first_returns + 1, 20,
       "WARNING: number_of_points_by_return[0] " + std::to_string(first_returns + 1) +
           " contradicts extended_number_of_points_by_return[0] " + std::to_string(first_returns) + "\n"},
  };
  for (const Case& c : cases)
  {
    // The file is written once; every case patches its own copy, so no legacy count carries over.
    std::vector<U8> bytes = file.bytes;
    patch_u32(bytes, at::NUMBER_OF_POINT_RECORDS, c.legacy_count);
    patch_u32(bytes, by_return, c.legacy_first_returns);
    const Outcome outcome = open_and_read(bytes);
    EXPECT_TRUE(outcome.opened) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    EXPECT_EQ(outcome.points, c.points) << c.name;
  }
}

// The memory of what was said outlasts a single reader and goes by file name, as the second and
// third readers here stay silent about a file that the first one warned about.
TEST(LASreaderLASdamage, HeaderWarningsOfAFileReadAgainAreSaidOnce)
{
  struct Case
  {
    const char* name;
    std::vector<U8> bytes;
    std::string warning;
  };
  // a LAS 1.4 file whose legacy count of first returns contradicts its 64-bit count
  FixtureCloud cloud = make_fixture_cloud(6, 20);
  const U32 first_returns = static_cast<U32>(cloud.header->extended_number_of_points_by_return[0]);
  std::vector<U8> contradicting = write_las_file(*cloud.header, cloud.points).bytes;
  patch_u32(contradicting, at::NUMBER_OF_POINT_RECORDS + 4, first_returns + 1);
  // a LAS 1.3 file whose header holds only the fields of LAS 1.2
  std::vector<U8> short_13 = plain_file(30).bytes;
  // Only the version byte changes. The header stays at the 227 bytes of LAS 1.2, below the 235
  // expected of 1.3, which is warned about but still opens.
  short_13[at::VERSION_MINOR] = 3;
  const Case cases[] = {
      {"contradicting counts", contradicting,
       "WARNING: number_of_points_by_return[0] " + std::to_string(first_returns + 1) +
           " contradicts extended_number_of_points_by_return[0] " + std::to_string(first_returns) + "\n"},
      {"short LAS 1.3 header", short_13,
       "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n"},
  };
  ScratchDirectory folder("las_reader_once_");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case gets a file name of its own; under a shared one, the warning of the first case
    // could silence that of the second.
    const std::string name = folder.file(std::string(c.name) + ".las");
    // Asserted before the capture starts, because leaving the test in the middle would keep the
    // capture open for the tests that follow.
    ASSERT_TRUE(write_bytes(name, c.bytes));
    // by name: once, although the file is opened again by the same reader, by a new one, and for
    // its header alone (as a merged reader reads the later files first)
    testing::internal::CaptureStderr();
    LASreaderLAS reader;
    EXPECT_TRUE(reader.open(name.c_str()));
    EXPECT_TRUE(reader.open(name.c_str()));
    LASreaderLAS again;
    EXPECT_TRUE(again.open(name.c_str()));
    LASreaderLAS peek;
    // The last argument asks for the header alone.
    EXPECT_TRUE(peek.open(name.c_str(), 262144, true));
    EXPECT_EQ(c.warning, testing::internal::GetCapturedStderr());
    // Silence must not hide the finding: a reader that did not repeat the warning still has the
    // contradicting counts in its header, where callers can test for them.
    EXPECT_EQ(header_counts_contradict(again.header), std::string(c.name) == "contradicting counts");
    // a stream has no name to tell it by: each open warns
    EXPECT_EQ(c.warning, open_and_read(c.bytes).messages);
    EXPECT_EQ(c.warning, open_and_read(c.bytes).messages);
  }
}

TEST(LASreaderLASdamage, DamagedRecordsOfTheLibrary)
{
  struct Case
  {
    const char* name;
    std::function<void(LASheader&)> add;
    const char* messages;
  };
  // The payloads have exactly the length their record states, so the file itself is well formed
  // and the refusal comes from the size the reader expects for that user id and record id. The
  // compressor record is checked against its fixed head of 34 bytes before any item is looked at.
  const Case cases[] = {
      {"tiling record of 20 bytes",
       [](LASheader& h) { h.add_vlr("Vantrell", 10, 20, payload_of(std::string(20, 't'))); },
       "ERROR: record_length_after_header of VLR Vantrell (10) is 20 instead of 28\n"},
      {"tile record of 30 bytes",
       [](LASheader& h) { h.add_vlr("vantrell tile", 3, 30, payload_of(std::string(30, 't'))); },
       "ERROR: record_length_after_header of VLR vantrell tile (3) is 30 instead of 28\n"},
      {"original-counters record of 100 bytes",
       [](LASheader& h) { h.add_vlr("Vantrell", 20, 100, payload_of(std::string(100, 'o'))); },
       "ERROR: record_length_after_header of VLR Vantrell (20) is 100 instead of 176\n"},
      {"compressor record shorter than its head",
       [](LASheader& h) { h.add_vlr("corvex encoded", 22204, 20, payload_of(std::string(20, '\0'))); },
       "ERROR: record_length_after_header of VLR corvex encoded (22204) is 20 instead of 34\n"},
  };
  for (const Case& c : cases)
  {
    FixtureCloud cloud = make_fixture_cloud(1, 5);
    c.add(*cloud.header);
    LasFixture file = write_las_file(*cloud.header, cloud.points);
    const Outcome outcome = open_and_read(file.bytes);
    EXPECT_FALSE(outcome.opened) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
  }
}

TEST(LASreaderLASdamage, DamagedCompressorRecord)
{
  struct Case
  {
    const char* name;
    // The offset is passed in because the record's position depends on what the fixture writes
    // before it.
    std::function<void(std::vector<U8>&, U64)> damage;  // bytes and the record's payload offset
    std::string messages;
  };
  // The payload starts with the compressor and the coder, 2 bytes each, and has its item count at
  // byte 32. The record's true length is 34 + 2 x 6 = 46; a count of 5 calls for 34 + 5 x 6 = 64,
  // which the reader reports as the expected size.
  const Case cases[] = {
      {"item count disagrees with the length", [](std::vector<U8>& b, U64 p) { patch_u16(b, p + 32, 5); },
       "ERROR: record_length_after_header of VLR corvex encoded (22204) is 46 instead of 64\n"},
      {"unknown compressor", [](std::vector<U8>& b, U64 p) { patch_u16(b, p, 9); },
       std::string("ERROR: compressor 9 not supported (Corvex v3.1r0)\n"
                   "       please upgrade to the latest release of Vantrell (with Corvex)\n") +
           SUPPORT_LINE},
      {"unknown coder", [](std::vector<U8>& b, U64 p) { patch_u16(b, p + 2, 1); },
       std::string("ERROR: coder 1 not supported (Corvex v3.1r0)\n"
                   "       please upgrade to the latest release of Vantrell (with Corvex)\n") +
           SUPPORT_LINE},
  };
  for (const Case& c : cases)
  {
    FixtureCloud cloud = make_fixture_cloud(7, 10);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header);
    // The lengths 46 and 64 in the first case hold for two items only, so a fixture with another
    // number of items stops the test here.
    ASSERT_EQ(corvex->num_items, 2);  // 34 + 2 x 6 bytes
    LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get());
    ASSERT_FALSE(file.bytes.empty());
    c.damage(file.bytes, file.corvex_payload);
    const Outcome outcome = open_and_read(file.bytes);
    EXPECT_FALSE(outcome.opened) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
  }
}

TEST(LASreaderLASdamage, DamagedExtendedRecords)
{
  struct Case
  {
    const char* name;
    std::function<void(std::vector<U8>&, const LasFixture&)> damage;
    bool opened;
    const char* messages;
  };
  // The EVLR starts at point_data_end, has a head of 60 bytes with the 8-byte payload length at
  // byte 20, and its 4-byte payload ends the file at 1047. A second record announced therefore
  // fails at its first field. A start of exactly 1047 is still a position, so reading fails there;
  // from 1048 on the start itself is refused. The larger starts, 1 << 62 and all bits set, must
  // come out as unsigned numbers and not as negative ones.
  const Case cases[] = {
      {"EVLR count beyond any file",
       [](std::vector<U8>& b, const LasFixture&) { patch_u32(b, at::NUMBER_OF_EVLRS, 0xFFFFFFFFu); }, false,
       "ERROR: reading header.evlrs[1].reserved\n"},
      {"EVLR payload beyond the file",
       [](std::vector<U8>& b, const LasFixture& f) { patch_u64(b, f.point_data_end + 20, U64(1) << 40); }, false,
       "ERROR: reading 1099511627776 bytes of data into header.evlrs[0].data\n"},
      {"EVLR start at the end of the file",
       [](std::vector<U8>& b, const LasFixture&) { patch_u64(b, at::START_OF_FIRST_EVLR, b.size()); }, false,
       "ERROR: reading header.evlrs[0].reserved\n"},
      // a start beyond the end is named as such, wherever the stream could go
      {"EVLR start beyond the end of the file",
       [](std::vector<U8>& b, const LasFixture&) { patch_u64(b, at::START_OF_FIRST_EVLR, b.size() + 1); }, false,
       "ERROR: start_of_first_extended_variable_length_record 1048 lies beyond the end of the data at 1047\n"},
      {"EVLR start where the stream cannot go",
       [](std::vector<U8>& b, const LasFixture&) { patch_u64(b, at::START_OF_FIRST_EVLR, U64(1) << 62); }, false,
       "ERROR: start_of_first_extended_variable_length_record 4611686018427387904 lies beyond the end of the data "
       "at 1047\n"},
      {"EVLR start not a position",
       [](std::vector<U8>& b, const LasFixture&) { patch_u64(b, at::START_OF_FIRST_EVLR, ~U64(0)); }, false,
       "ERROR: start_of_first_extended_variable_length_record 18446744073709551615 lies beyond the end of the data "
       "at 1047\n"},
  };
  for (const Case& c : cases)
  {
    LasFixture file = compressed_14_file();
    c.damage(file.bytes, file);
    LASreaderLAS reader;
    const Outcome outcome = open_and_read(file.bytes, reader);
    EXPECT_EQ(outcome.opened, c.opened) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    if (c.opened)
    {
      EXPECT_EQ(outcome.points, 20) << c.name;
    }
  }
}

TEST(LASreaderLASdamage, SpecialRecordsOfACompressedFile)
{
  struct Case
  {
    const char* name;
    std::vector<FixtureRecord> records;
    // May be empty, for a case whose records are already wrong as written.
    std::function<void(std::vector<U8>&, const LasFixture&)> damage;
    const char* messages;
  };
  // Differs from a valid index signature in its fourth letter.
  const std::vector<U8> wrong_index = {'L', 'A', 'S', 'Q', 1, 0, 0, 0};
  // The special records follow the points, the first at point_data_end with its payload length at
  // byte 20. The length ~0 - 30 is chosen to wrap: adding the 60 bytes of the record's head gives
  // 29 in 64 bits, a position that looks valid near the start of the file. The empty text shows
  // that the search ends there without reaching the wrong index behind it. The last case raises
  // the 8-byte record count at byte 16 of the compressor record, and the search must stop where
  // the data does.
  const Case cases[] = {
      {"index with a wrong signature after another record",
       {{"other", 1, std::vector<U8>(7, 1)}, {"Vantrell", 30, wrong_index}},
       nullptr,
       "WARNING (LASindex): wrong signature 'LASQ' instead of 'LASX'\n"},
      {"record length pointing past the end",
       {{"other", 1, std::vector<U8>(7, 1)}, {"Vantrell", 30, wrong_index}},
       [](std::vector<U8>& b, const LasFixture& f) { patch_u64(b, f.point_data_end + 20, ~U64(0) - 30); },
       ""},
      {"more records announced than written",
       {{"other", 1, std::vector<U8>(7, 1)}},
       [](std::vector<U8>& b, const LasFixture& f) { patch_u64(b, f.corvex_payload + 16, U64(1) << 40); },
       ""},
  };
  for (const Case& c : cases)
  {
    FixtureCloud cloud = make_fixture_cloud(6, 30);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 10);
    LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get(), c.records);
    ASSERT_FALSE(file.bytes.empty());
    // Calling an empty std::function throws, hence the check.
    if (c.damage) c.damage(file.bytes, file);
    LASreaderLAS reader;
    const Outcome outcome = open_and_read(file.bytes, reader);
    EXPECT_TRUE(outcome.opened) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
    // Special records are extras: whatever is wrong with them, the points must still arrive in
    // full.
    EXPECT_EQ(outcome.points, 30) << c.name;
    EXPECT_EQ(reader.get_index(), nullptr) << c.name;
  }
}

TEST(LASreaderLASdamage, TruncatedCompressedPointsReportTheChunk)
{
  FixtureCloud cloud = make_fixture_cloud(6, 30);
  std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 10);
  LasFixture file = write_las_file(*cloud.header, cloud.points, corvex.get());
  ASSERT_FALSE(file.bytes.empty());
  // the point data ends inside the second chunk, before the chunk table
  file.bytes.resize(file.offset_to_point_data + 8 + 200);
  const Outcome outcome = open_and_read(file.bytes);
  ASSERT_TRUE(outcome.opened);
  // How many points 200 bytes hold depends on the coding, so no number is fixed; the message is
  // checked against the count that was really delivered.
  EXPECT_LT(outcome.points, 30);
  // rfind with position 0 matches at the start of the text only, so nothing may be printed before
  // the error.
  EXPECT_EQ(outcome.messages.rfind("ERROR: '", 0), 0u) << outcome.messages;
  EXPECT_NE(outcome.messages.find("' after " + std::to_string(outcome.points) + " of 30 points\n"), std::string::npos)
      << outcome.messages;
}

// Every byte of the header, the records and the start of the point data is changed in turn to other
// values (in the compressed file, whose every open sets up the decoders, only to its complement);
// reading must never crash, and a header that opens keeps its record bookkeeping.
TEST(LASreaderLASdamage, SingleByteMutationsNeverCrash)
{
  // a compressed file with projection, descriptor and extra-bytes records and a special record
  FixtureCloud cloud = make_fixture_cloud(1, 12, 1);
  cloud.header->add_vlr(
      "LASF_Projection", 34735, 16,
      payload_of(std::string("\x01\x00\x01\x00\x00\x00\x01\x00\x00\x04\x00\x00\x01\x00\x01\x00", 16)));
  cloud.header->add_vlr("LASF_Spec", 100, 26, payload_of(std::string(26, '\x08')));
  std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 5);
  const std::vector<FixtureRecord> special = {{"other", 1, std::vector<U8>(5, 2)}};
  const LasFixture compressed = write_las_file(*cloud.header, cloud.points, corvex.get(), special);
  ASSERT_FALSE(compressed.bytes.empty());
  // a raw LAS 1.4 file with an EVLR, and a raw LAS 1.2 file
  FixtureCloud cloud14 = make_fixture_cloud(6, 12);
  LASheader& header14 = *cloud14.header;
  header14.evlrs = static_cast<LASevlr*>(std::calloc(1, sizeof(LASevlr)));
  std::strncpy(header14.evlrs[0].user_id, "LASF_Projection", 16);
  header14.evlrs[0].record_id = 2112;
  header14.evlrs[0].record_length_after_header = 6;
  header14.evlrs[0].data = payload_of("GEOGCS");
  header14.number_of_extended_variable_length_records = 1;
  const LasFixture raw14 = write_las_file(header14, cloud14.points);
  const LasFixture raw = plain_file(12);

  // One capture spans the whole sweep and keeps its many messages off the test log, so
  // open_and_read is told not to capture below.
  testing::internal::CaptureStderr();
  for (const LasFixture* file : {&compressed, &raw14, &raw})
  {
    // the 1.4 file is swept through its EVLR behind the points
    const size_t end =
        file == &raw14 ? file->bytes.size() : std::min<size_t>(file->bytes.size(), file->offset_to_point_data + 64);
    int opened = 0;
    for (size_t position = 0; position < end; position++)
    {
      const U8 flipped = static_cast<U8>(~file->bytes[position]);
      // The third value is the original with its highest and lowest bit changed: 0x02 has the
      // complement 0xFD, and 0xFD ^ 0x7E = 0x83. It stays closer to the original than the
      // complement does. Where a byte is already 0x00 or 0xFF, one of the values leaves the file
      // as it was.
      const std::vector<U8> values =
          file == &compressed ? std::vector<U8>{flipped} : std::vector<U8>{0x00, 0xFF, static_cast<U8>(flipped ^ 0x7E)};
      for (U8 value : values)
      {
        std::vector<U8> bytes = file->bytes;
        bytes[position] = value;
        // Declared after the bytes it reads from, so it is destroyed before them.
        LASreaderLAS reader;
        const Outcome outcome = open_and_read(bytes, reader, false);
        // Refusing a changed file is a valid outcome; the checks below apply to headers that were
        // accepted.
        if (!outcome.opened) continue;
        opened++;
        const LASheader& h = reader.header;
        // Adds up what lies before the points: header, user data, and 54 bytes plus payload for
        // each VLR. For the unchanged LAS 1.2 file that is 227 + 54 + 10 = 291. The sum is 64 bits
        // wide so that damaged sizes cannot wrap around to a matching value.
        U64 layout = U64(h.header_size) + h.user_data_after_header_size;
        // Relies on the reader having lowered a damaged record count to the number of records it
        // holds; otherwise this loop would run past the array.
        for (U32 i = 0; i < h.number_of_variable_length_records; i++)
        {
          layout += 54 + h.vlrs[i].record_length_after_header;
          // A record has a payload pointer exactly when its length is not zero, so code that walks
          // the records can go by either.
          EXPECT_EQ(h.vlrs[i].data == nullptr, h.vlrs[i].record_length_after_header == 0) << position;
        }
        EXPECT_EQ(layout, h.offset_to_point_data) << "byte " << position << " set to " << int(value);
        EXPECT_LE(outcome.points, reader.point_total);
      }
    }
    // Without a single successful open, the checks above would have passed without running.
    EXPECT_GT(opened, 0);
  }
  // Ends the capture and drops the text, as no particular wording is expected of the sweep.
  testing::internal::GetCapturedStderr();
}
