// Fuzz target: the point reader over raw and compressed point data of every point type.
// An input is a set-up block (fuzz_setup.hpp) followed by the point data as a LAS file holds it
// at its offset to point data. The target reads the requested number of points (going on after
// failures, as recovery at the next chunk allows), checks the end, and optionally seeks and reads
// again. Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bench/fuzz/fuzz_setup.hpp"
#include "codec/LASreadPoint.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASpoint.hpp"

namespace {

// the shortest record of each point type 0 to 10
const U16 MINIMUM_RECORD_LENGTH[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// reads stop after this many failed reads, so that a broken stream ends quickly
const U32 MAX_FAILURES = 64;

// the point data as a pipe delivers it: front to back, no positioning
class UnseekableIn : public ByteStreamInArrayLE
{
public:
  bool isSeekable() const override { return false; }
  bool seek(const I64) override { return false; }
  bool seekEnd(const I64) override { return false; }
};

void read_points(LASreadPoint& reader, LASpoint& point, U32 count)
{
  U32 failures = 0;
  for (U32 i = 0; i < count; i++)
  {
    if (!reader.read(point.point) && ++failures > MAX_FAILURES) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  PointReaderSetup setup;
  if (!setup.read(data, size)) return 0;

  const U8* stream_data = data + PointReaderSetup::SIZE;
  size_t stream_size = size - PointReaderSetup::SIZE;
  LASpoint point;
  Corvex record;
  U16 compressor = Corvex::COMPRESSOR_NONE;
  if (setup.flags & PointReaderSetup::FLAG_RECORD)
  {
    // any item list that the record's own check accepts
    U16 length;
    if (stream_size < 2) return 0;
    std::memcpy(&length, stream_data, 2);
    if (stream_size - 2 < length) return 0;
    if (!record.read_payload(stream_data + 2, length) || !record.check(0)) return 0;
    stream_data += 2 + length;
    stream_size -= 2 + length;
    compressor = record.compressor;
    if (!point.init(nullptr, record.num_items, record.items)) return 0;
  }
  else
  {
    const U8 type = setup.type();
    const U16 record_length = static_cast<U16>(MINIMUM_RECORD_LENGTH[type] + setup.extra_bytes % 4);
    if (!point.init(nullptr, type, record_length)) return 0;
    compressor = setup.compressor_code();
    if (compressor != Corvex::COMPRESSOR_NONE)
    {
      if (!record.setup(point.num_items, point.items, compressor)) return 0;
      if (compressor != Corvex::COMPRESSOR_POINTWISE) record.set_chunk_size(setup.chunk_size);
      const U16 version = (setup.flags & PointReaderSetup::FLAG_VERSION_1) ? 1 : 2;
      if (!record.request_version(version)) return 0;
    }
  }

  LASreadPoint reader(setup.selective);
  const bool with_record = compressor != Corvex::COMPRESSOR_NONE || (setup.flags & PointReaderSetup::FLAG_RECORD);
  if (!reader.setup(with_record ? record.num_items : point.num_items, with_record ? record.items : point.items,
                    with_record ? &record : nullptr))
  {
    return 0;
  }

  ByteStreamInArrayLE seekable;
  UnseekableIn unseekable;
  ByteStreamInArrayLE& in = (setup.flags & PointReaderSetup::FLAG_UNSEEKABLE) ? unseekable : seekable;
  in.setBuffer(stream_data, static_cast<I64>(stream_size));
  if (!reader.init(&in)) return 0;

  const U32 reads = setup.reads % (PointReaderSetup::MAX_READS + 1);
  read_points(reader, point, reads);
  reader.check_end();
  if (setup.flags & PointReaderSetup::FLAG_SEEK)
  {
    if (reader.seek(reads, setup.seek_target % PointReaderSetup::MAX_SEEK)) read_points(reader, point, 16);
  }
  reader.done();
  return 0;
}
