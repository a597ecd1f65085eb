#ifndef TESTS_SUPPORT_LAS_FIXTURE_HPP
#define TESTS_SUPPORT_LAS_FIXTURE_HPP

// LAS files in memory for tests of readers: the header's fields, records and user data written
// field by field as they stand, the points through the point writer (raw, or compressed with a
// compressor record), then the extended records. Tests damage the bytes afterwards at the offsets
// below to build broken files.

#include <memory>
#include <string>
#include <vector>

#include "pointlib/types.hpp"
#include "tests/support/point_cloud_generator.hpp"

class Corvex;
class LASheader;

// file offsets of header fields that tests patch
namespace las_fixture_offsets {
const U32 VERSION_MINOR = 25;
const U32 HEADER_SIZE = 94;
const U32 OFFSET_TO_POINT_DATA = 96;
const U32 NUMBER_OF_VLRS = 100;
const U32 POINT_DATA_FORMAT = 104;
const U32 POINT_DATA_RECORD_LENGTH = 105;
const U32 NUMBER_OF_POINT_RECORDS = 107;
const U32 START_OF_FIRST_EVLR = 235;
const U32 NUMBER_OF_EVLRS = 243;
const U32 EXTENDED_NUMBER_OF_POINT_RECORDS = 247;
}  // namespace las_fixture_offsets

// one extended record written after the point data (a "special" record of a compressed file)
struct FixtureRecord
{
  std::string user_id;
  U16 record_id = 0;
  std::vector<U8> payload;
};

struct LasFixture
{
  std::vector<U8> bytes;
  U32 offset_to_point_data = 0;  // where the point data starts in the file
  U64 point_data_end = 0;        // where it ends (after the chunk table of compressed data)
  U64 corvex_payload = 0;        // where the compressor record's payload starts, or 0
};

// A LAS file of the given points. The header's plain fields are written as they stand except:
// the VLR count and offset_to_point_data count the header's VLRs (and the compressor record, which
// is written last), the point format gets bit 7 for a compressing record, and for LAS 1.4 the EVLR
// start and count describe the header's EVLRs after the point data. Special records follow the
// EVLRs; the compressor record then points at them. No bytes when the point writer cannot code the
// layout.
LasFixture write_las_file(const LASheader& header, const std::vector<GeneratedPoint>& points,
                          const Corvex* corvex = nullptr, const std::vector<FixtureRecord>& special_records = {});

// A compressor record for the header's point type and record length: compressor 2 with version 2
// items for legacy types, 3 with layered items for LAS 1.4 types.
std::unique_ptr<Corvex> make_fixture_corvex(const LASheader& header, U32 chunk_size = 50000);

// A generated cloud and a header for it.
struct FixtureCloud
{
  std::vector<GeneratedPoint> points;
  std::unique_ptr<LASheader> header;
};
FixtureCloud make_fixture_cloud(U8 point_type, U32 count, U16 extra_bytes = 0, U32 seed = 3);

// appends an EVLR to the header: `length` bytes of `fill` under the user id and record id
void add_fixture_evlr(LASheader& header, const char* user_id, U16 record_id, U32 length, U8 fill);

// little-endian patches of an image
void patch_u16(std::vector<U8>& bytes, U64 offset, U16 value);
void patch_u32(std::vector<U8>& bytes, U64 offset, U32 value);
void patch_u64(std::vector<U8>& bytes, U64 offset, U64 value);

#endif
