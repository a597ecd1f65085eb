// Fuzz target: the LAS reader on whole LAS and pcz files in memory (header, variable-length
// records, extended records, compressor record, spatial index, chunk table and point data).
// The target opens the input, reads its points (at most MAX_READS), seeks back into the middle
// and reads a few more, and closes. Any crash, sanitizer report, hang or huge allocation is a
// finding; the reader's own error lines are expected.

#include <cstddef>
#include <cstdint>

#include "io/LASreaderLAS.hpp"
#include "pointlib/ByteStreamInArray.hpp"

namespace {

const I64 MAX_READS = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  ByteStreamInArrayLE* stream = new ByteStreamInArrayLE();
  stream->setBuffer(data, static_cast<I64>(size));
  LASreaderLAS reader;
  // the reader owns the stream from the open on, also when the open fails
  if (!reader.open(stream)) return 0;

  I64 reads = reader.point_total < MAX_READS ? reader.point_total : MAX_READS;
  I64 delivered = 0;
  while (delivered < reads && reader.read_point()) delivered++;
  if (reader.point_total > 0 && reader.seek(reader.point_total / 2))
  {
    for (int i = 0; i < 16 && reader.read_point(); i++)
    {}
  }
  reader.close();
  return 0;
}
