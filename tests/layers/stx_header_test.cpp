// The STX file header: its bytes for LAS 1.2 and 1.4 point files, the checks against the point
// file's header, and the names of STX files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "layers/STXheader.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASheader.hpp"

namespace {

// Builds the point file header that the tests start from. The multi-byte identifiers have a
// different value in each byte, so a swapped byte order or exchanged fields show up in the written
// bytes: 0x0102 must come out as 02 01.
LASheader las_header(U8 version_minor)
{
  LASheader h;
  h.file_source_ID = 0x0102;
  h.global_encoding = 0x0304;
  h.project_ID_GUID_data_1 = 0x05060708;
  h.project_ID_GUID_data_2 = 0x090A;
  h.project_ID_GUID_data_3 = 0x0B0C;
  std::memcpy(h.project_ID_GUID_data_4, "ABCDEFGH", 8);
  h.version_major = 1;
  h.version_minor = version_minor;
  std::memset(h.system_identifier, 0, 32);
  std::memset(h.generating_software, 0, 32);
  std::memcpy(h.system_identifier, "SYS", 3);
  std::memcpy(h.generating_software, "GEN", 3);
  h.file_creation_day = 45;
  h.file_creation_year = 2020;
  // Header size, point type and record length go together by version: 227, type 1 and 28 bytes for
  // LAS 1.2, and 375, type 6 and 30 bytes for LAS 1.4.
  h.header_size = version_minor >= 4 ? 375 : 227;
  h.number_of_variable_length_records = 0;
  h.point_data_format = version_minor >= 4 ? 6 : 1;
  h.point_data_record_length = version_minor >= 4 ? 30 : 28;
  h.number_of_point_records = 5;
  const U32 by_return[5] = {3, 2, 0, 0, 0};
  std::memcpy(h.number_of_points_by_return, by_return, sizeof(by_return));
  // Scale factors and bounds are powers of two, which a double holds exactly, so their bytes can
  // be spelled out without rounding.
  h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = 0.5;
  h.x_offset = h.y_offset = h.z_offset = 0.0;
  h.max_x = 2.0;
  h.min_x = 1.0;
  h.max_y = 2.0;
  h.min_y = 1.0;
  h.max_z = 2.0;
  h.min_z = 1.0;
  h.extended_number_of_point_records = 5;
  // Gives 3, 2 and then zeros, the same split of the 5 points as the legacy counts above.
  for (int i = 0; i < 15; i++) h.extended_number_of_points_by_return[i] = i < 2 ? 3 - i : 0;
  return h;
}

// little helpers that write the expected bytes as they are spelled out below
void append(std::vector<U8>& bytes, std::initializer_list<int> values)
{
  for (int v : values) bytes.push_back(static_cast<U8>(v));
}
void zeros(std::vector<U8>& bytes, size_t count) { bytes.insert(bytes.end(), count, 0); }

// Doubles in little-endian order, with sign and exponent in the last two bytes: 0.5 is
// 0x3FE0000000000000, so it ends in E0 3F.
const std::initializer_list<int> HALF = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};  // 0.5
const std::initializer_list<int> ONE = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};   // 1.0
const std::initializer_list<int> TWO = {0, 0, 0, 0, 0, 0, 0, 0x40};      // 2.0

// Spells the header out by hand instead of deriving it from the writer, so an error shared by
// writer and reader can't hide. The fields add up to 276 bytes; `extended` appends an 8-byte point
// count and 15 counts by return of 8 bytes each, which makes 276 + 128 = 404.
std::vector<U8> expected_header(bool extended)
{
  std::vector<U8> b;
  append(b, {'S', 'T', 'X', 'F', 'B', 'I', 'N', '\n'});
  append(b, {0, 0, 0, 0});  // version major, minor, release
  append(b, {0, 0, 0, 0});  // compression
  append(b, {2, 0, 0, 0});  // num_layers
  // The offset to the layers equals the size of this header: 0x0194 is 404 and 0x0114 is 276. It
  // must change along with any field that is added or removed.
  append(b, extended ? std::initializer_list<int>{0x94, 0x01, 0, 0} : std::initializer_list<int>{0x14, 0x01, 0, 0});
  zeros(b, 32);                         // reserved0..3
  append(b, {0x02, 0x01, 0x04, 0x03});  // file source ID, global encoding
  append(b, {0x08, 0x07, 0x06, 0x05, 0x0A, 0x09, 0x0C, 0x0B});
  append(b, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  append(b, {1, extended ? 4 : 2});
  append(b, {'S', 'Y', 'S'});
  zeros(b, 29);
  append(b, {'G', 'E', 'N'});
  zeros(b, 29);
  append(b, {45, 0, 0xE4, 0x07});  // day 45, year 2020
  append(b, extended ? std::initializer_list<int>{0x77, 0x01} : std::initializer_list<int>{0xE3, 0x00});
  append(b, {0, 0, 0, 0});  // records
  append(b, extended ? std::initializer_list<int>{6, 6, 30, 0} : std::initializer_list<int>{1, 1, 28, 0});
  append(b, {5, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0});
  // The three remaining legacy counts by return, 4 bytes each.
  zeros(b, 12);
  for (int i = 0; i < 3; i++) append(b, HALF);
  zeros(b, 24);
  // Each axis stores its maximum before its minimum.
  for (int i = 0; i < 3; i++)
  {
    append(b, TWO);
    append(b, ONE);
  }
  if (extended)
  {
    append(b, {5, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    // The 13 remaining extended counts by return, 8 bytes each.
    zeros(b, 13 * 8);
  }
  return b;
}

// Result and messages are kept apart because a header can be accepted with a warning: `ok` true
// does not mean that `err` is empty.
struct Checked
{
  bool ok;
  std::string err;
};

// Reads `bytes` as an STX header against `las`. Only the read itself runs while the error stream
// is captured, so `err` holds just its messages and can be compared as a whole.
Checked check(const std::vector<U8>& bytes, const LASheader& las, bool appending)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  STXheader stx;
  testing::internal::CaptureStderr();
  const bool ok = read_stx_header(&in, &las, appending, &stx);
  return {ok, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(STXheader, BytesForLas12And14)
{
  for (U8 minor : {2, 4})
  {
    const LASheader las = las_header(minor);
    ByteStreamOutArrayLE out;
    ASSERT_TRUE(write_stx_header(&out, &las, 2));
    const std::vector<U8> written(out.getBuffer(), out.getBuffer() + out.getLength());
    const std::vector<U8> expected = expected_header(minor == 4);
    EXPECT_EQ(written.size(), minor == 4 ? 404u : 276u);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(stx_header_size(&las), minor == 4 ? 404u : 276u);
    // Reading the bytes back against the header they came from must give no message at all, so a
    // warning about a field the writer filled in fails here too.
    const Checked read = check(written, las, false);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.err, "");
  }
}

TEST(STXheader, EveryCheckedFieldMutated)
{
  // One byte at `offset` is overwritten with `value`. `appending` is part of the case because it
  // changes the outcome: a different global encoding is a warning when reading but an error when a
  // layer is to be added.
  struct Mutation
  {
    size_t offset;
    U8 value;
    bool appending;
    bool ok;
    const char* message;
  };
  // Offsets count into the 276-byte header, and the messages show the whole changed field. At 56
  // the bytes 02 01 become 09 01, which reads as 265 against 258; at 21 the offset 0x0114 becomes
  // 0x0014, which is 20. Unprintable bytes appear in messages as \x and two hex digits.
  const Mutation mutations[] = {
      {0, 'X', false, false, "ERROR: wrong file signature 'XTXF'\n"},
      {0, 0xFF, false, false, "ERROR: wrong file signature '\\xFFTXF'\n"},
      {4, 'T', false, false, "ERROR: unknown file encoding 'TIN\\x0A'\n"},
      {8, 1, false, false, "ERROR: unknown STX version major 1\n"},
      {9, 2, false, false, "ERROR: unknown STX version minor 2\n"},
      {10, 3, false, false, "ERROR: unknown STX version release 3\n"},
      {12, 4, false, false, "ERROR: unknown STX compression 4\n"},
      {16, 0, false, true, "WARNING: STX file with 0 layers\n"},
      {16, 0, true, true, "WARNING: existing STX file has 0 layers\n"},
      {21, 0, false, false, "ERROR: STX file offset to layers of 20 smaller than minimum 276\n"},
      {24, 7, false, true, "WARNING: unknown STX reserved0 of 7\n"},
      {48, 9, true, true, "WARNING: unknown STX reverved3 of 9\n"},
      {56, 9, false, false, "ERROR: mismatch in header file_source_ID (STX 265 LAS 258)\n"},
      {58, 5, false, true, "WARNING: mismatch in header global_encoding (STX 773 LAS 772)\n"},
      {58, 5, true, false, "ERROR: mismatch in header global_encoding (STX 773 LAS 772)\n"},
      {60, 9, false, false, "ERROR: mismatch in header project_ID_GUID_data_1 (STX 84281097 LAS 84281096)\n"},
      {64, 9, false, false, "ERROR: mismatch in header project_ID_GUID_data_2 (STX 2313 LAS 2314)\n"},
      {66, 9, false, false, "ERROR: mismatch in header project_ID_GUID_data_3 (STX 2825 LAS 2828)\n"},
      {75, 'X', false, false, "ERROR: mismatch in header project_ID_GUID_data_4 (STX 'ABCDEFGX' LAS 'ABCDEFGH')\n"},
      {75, 1, false, false, "ERROR: mismatch in header project_ID_GUID_data_4 (STX 'ABCDEFG\\x01' LAS 'ABCDEFGH')\n"},
      {76, 2, false, false, "ERROR: mismatch in header version_major (STX 2 LAS 1)\n"},
      {77, 3, false, false, "ERROR: mismatch in header version_minor (STX 3 LAS 2)\n"},
      {78, 'T', false, true, "WARNING: mismatch in header system_identifier (STX 'TYS' LAS 'SYS')\n"},
      {110, 'F', false, true, "WARNING: mismatch in header generating_software (STX 'FEN' LAS 'GEN')\n"},
  };
  const LASheader las = las_header(2);
  for (const Mutation& m : mutations)
  {
    // Each case starts from a fresh header, so changes don't add up. The full comparison of `err`
    // then shows that one wrong byte gives one message and no follow-up errors.
    std::vector<U8> bytes = expected_header(false);
    bytes[m.offset] = m.value;
    const Checked read = check(bytes, las, m.appending);
    EXPECT_EQ(read.ok, m.ok) << m.message;
    EXPECT_EQ(read.err, m.message);
  }
}

// reserved0 and reserved1 hold the fingerprint of the point file's sampled records: written, read
// back without a warning, and reported as unknown words when they do not form one
TEST(STXheader, ReservedWordsKeepTheFingerprintOfThePointRecords)
{
  const LASheader las = las_header(2);
  PointFileFingerprint fingerprint;
  fingerprint.fingerprint = 0x1122334455667788ull;
  fingerprint.sampled_records = 16;
  ByteStreamOutArrayLE out;
  ASSERT_TRUE(write_stx_header(&out, &las, 2, fingerprint));
  std::vector<U8> written(out.getBuffer(), out.getBuffer() + out.getLength());
  std::vector<U8> expected = expected_header(false);
  // Both words are little-endian and 8 bytes long: the fingerprint goes to offset 24 and the
  // sample count to offset 32.
  const U8 words[16] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 16, 0, 0, 0, 0, 0, 0, 0};
  std::copy(words, words + 16, expected.begin() + 24);
  EXPECT_EQ(expected, written);
  for (bool appending : {false, true})
  {
    ByteStreamInArrayLE in;
    in.setBuffer(written.data(), static_cast<I64>(written.size()));
    STXheader stx;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_stx_header(&in, &las, appending, &stx));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(stx.point_fingerprint().known());
    EXPECT_EQ(fingerprint.fingerprint, stx.point_fingerprint().fingerprint);
    EXPECT_EQ(16u, stx.point_fingerprint().sampled_records);
  }
  // an unknown fingerprint is not written
  fingerprint.sampled_records = 0;
  ByteStreamOutArrayLE none;
  ASSERT_TRUE(write_stx_header(&none, &las, 2, fingerprint));
  EXPECT_EQ(expected_header(false), std::vector<U8>(none.getBuffer(), none.getBuffer() + none.getLength()));
  // a sample count beyond what is written makes both words unknown
  written[32] = 0x01;
  written[33] = 0x20;  // 8193 records
  const Checked read = check(written, las, false);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ("WARNING: unknown STX reserved0 of 1234605616436508552\nWARNING: unknown STX reserved1 of 8193\n",
            read.err);
}

// The copy of the LAS header must describe the points of the point file: point type, record length,
// point count and bounds. The header of a detached point file (LAS 1.2 of a LAS 1.4 file) is accepted
// with the legacy type of the copied one.
TEST(STXheader, CopyMustDescribeThePointsOfThePointFile)
{
  using Change = std::function<void(LASheader&)>;
  const Change none = [](LASheader&) {};
  // a LAS 1.4 file of point type 6 detached: its STX header is the short one, without counts
  const Change detached = [](LASheader& h) {
    h.version_minor = 2;
    h.number_of_point_records = 0;
  };
  // the detached point file: LAS 1.2 of point type 1
  const auto legacy_file = [](U16 record_length) -> Change {
    return [record_length](LASheader& h) {
      // `record_length` is captured by value because this function object is called after
      // `legacy_file` has returned.
      h.version_minor = 2;
      h.point_data_format = 1;
      h.point_data_record_length = record_length;
    };
  };
  // `copy` and `las` change two separate headers that start out equal, so a case describes just
  // the difference between the point file at writing time and at reading time.
  struct Case
  {
    const char* what;
    U8 version_minor;
    Change copy;  // the header the STX file was written for
    Change las;   // the point file's header read now
    bool appending;
    bool ok;
    const char* message;
  };
  // NaN differs even from itself, so the bounds check must accept NaN on both sides. For LAS 1.4
  // the extended count decides: 5 against 7 fails although both legacy counts are 0, and a legacy
  // count of 0 against 5 passes. For a detached file, type 6 with 30 bytes matches type 1 with 28,
  // as both carry no extra bytes; 26 bytes does not fit and is reported as a type mismatch.
  const Case cases[] = {
      {"same", 2, none, none, false, true, ""},
      {"type", 2, none, [](LASheader& h) { h.point_data_format = 3; }, false, false,
       "ERROR: mismatch in header point_data_format (STX 1 LAS 3)\n"},
      {"record length", 2, none, [](LASheader& h) { h.point_data_record_length = 30; }, false, false,
       "ERROR: mismatch in header point_data_record_length (STX 28 LAS 30)\n"},
      {"count", 2, none, [](LASheader& h) { h.number_of_point_records = 6; }, false, false,
       "ERROR: mismatch in header number_of_point_records (STX 5 LAS 6)\n"},
      {"count when appending", 2, none, [](LASheader& h) { h.number_of_point_records = 4; }, true, false,
       "ERROR: mismatch in header number_of_point_records (STX 5 LAS 4)\n"},
      {"max_x", 2, none, [](LASheader& h) { h.max_x = 2.5; }, false, false,
       "ERROR: mismatch in header max_x (STX 2 LAS 2.5)\n"},
      {"min_z", 2, none, [](LASheader& h) { h.min_z = 0.25; }, false, false,
       "ERROR: mismatch in header min_z (STX 1 LAS 0.25)\n"},
      {"bounds not a number", 2, [](LASheader& h) { h.max_y = std::nan(""); },
       [](LASheader& h) { h.max_y = std::nan(""); }, false, true, ""},
      {"extended count", 4, [](LASheader& h) { h.number_of_point_records = 0; },
       [](LASheader& h) {
         h.number_of_point_records = 0;
         h.extended_number_of_point_records = 7;
       },
       false, false, "ERROR: mismatch in header number_of_point_records (STX 5 LAS 7)\n"},
      {"legacy count of LAS 1.4 left 0", 4, [](LASheader& h) { h.number_of_point_records = 0; }, none, false, true, ""},
      {"detached", 4, detached, legacy_file(28), false, true, ""},
      {"detached of another length", 4, detached, legacy_file(26), false, false,
       "ERROR: mismatch in header point_data_format (STX 6 LAS 1)\n"},
  };
  for (const Case& c : cases)
  {
    LASheader copied = las_header(c.version_minor);
    c.copy(copied);
    ByteStreamOutArrayLE out;
    ASSERT_TRUE(write_stx_header(&out, &copied, 1)) << c.what;
    // Starts again from the unchanged base rather than from `copied`, so the changes made by
    // `c.copy` don't reach the header that is compared.
    LASheader las = las_header(c.version_minor);
    c.las(las);
    const Checked read = check(std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength()), las, c.appending);
    EXPECT_EQ(read.ok, c.ok) << c.what;
    EXPECT_EQ(read.err, c.message) << c.what;
  }
}

TEST(STXheader, TruncatedAnywhereIsAnError)
{
  for (U8 minor : {2, 4})
  {
    const LASheader las = las_header(minor);
    const std::vector<U8> bytes = expected_header(minor == 4);
    // Runs through each length short of the full header, from no bytes to one byte missing, so the
    // cut falls between fields as well as inside them.
    for (size_t length = 0; length < bytes.size(); length++)
    {
      const Checked read = check(std::vector<U8>(bytes.begin(), bytes.begin() + length), las, false);
      EXPECT_FALSE(read.ok) << length;
      // Lengths 152 and 153 cut just before the two single bytes that hold the point type. There
      // the wording of the message is left open, but the read must still fail.
      EXPECT_EQ(read.err.rfind("ERROR: reading ", 0) == 0 || length == 152 || length == 153, true)
          << length << " " << read.err;
    }
  }
}

TEST(STXheader, Names)
{
  struct Name
  {
    const char* point_file;
    const char* directory;
    const char* stx;
  };
  // The last three characters of the name are replaced, not the part after the dot: "x.lasd" loses
  // "asd" and becomes "x.lstx". A folder replaces the path of the point file and gets a slash only
  // if it lacks one. "a.stx" is refused, since the result would be the input file itself.
  const Name names[] = {
      {"tile_17.pcz", nullptr, "tile_17.stx"},
      {"x.las", nullptr, "x.stx"},
      {"x.lasd", nullptr, "x.lstx"},
      {"in/tile_17.las", "out", "out/tile_17.stx"},
      {"in/tile_17.las", "out/", "out/tile_17.stx"},
      {"tile.las", "", "tile.stx"},
      {"abc", nullptr, ""},
      {"a.stx", nullptr, ""},
  };
  for (const Name& n : names)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(stx_file_name(n.point_file, n.directory), n.stx) << n.point_file;
    const std::string err = testing::internal::GetCapturedStderr();
    // Ties message and result together: a usable name must come without any message, and a refusal
    // must say something on the error stream.
    EXPECT_EQ(err.empty(), n.stx[0] != '\0') << err;
  }
}
