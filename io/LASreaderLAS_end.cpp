// What follows the data a LAS header announces. A file shows it by its size; a stream that cannot
// seek (a pipe) is read on past the points, the chunk table of compressed points, the waveform data
// and the EVLRs, as far as the header places them. Whole records of bytes after them are data the
// header does not announce, such as a second file sent after the first: the input then ends as one
// whose point data holds more points than announced. A stream that ends before the EVLRs it announces,
// or inside them, ends with the ERROR that refuses the same bytes as a file.
#include "io/LASreaderLAS.hpp"

#include <algorithm>

#include "codec/LASreadPoint.hpp"
#include "io/las_read_fields.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/las_layout.hpp"

using las_read::skip_bytes;
using las_read::stream_size;

bool LASreaderLAS::data_follows_announced()
{
  const bool compressed = header.corvex && header.corvex->compressor != Corvex::COMPRESSOR_NONE;
  const bool seekable = stream->isSeekable();
  // a raw file is bounded by its size when it is opened
  if (seekable && !compressed) return false;
  // the compressor's own EVLRs lie where only the compressor record tells: what follows is not looked at
  if (header.corvex && header.corvex->number_of_special_evlrs > 0 &&
      header.corvex->offset_to_special_evlrs >= static_cast<I64>(header.offset_to_point_data))
    return false;
  const bool version_14 = header.version_major == 1 && header.version_minor >= 4;
  const U32 evlr_count = version_14 ? header.number_of_extended_variable_length_records : 0;
  const U64 evlr_start = header.start_of_first_extended_variable_length_record;
  if (compressed)
  {
    // A damaged chunk table was survived, from a file and a stream alike: nothing after it is looked at
    // but the EVLRs a stream has not passed, which a file gave when it was opened.
    // A file whose data after its last chunk is not the table of its chunks tells nothing more either,
    // where a whole table placed its chunks; on a stream, and where the chunks were read one after the
    // other, those bytes are points or data the header does not announce.
    const ChunkTableReader::StoredTable stored = reader->pass_chunk_table();
    if (stored == ChunkTableReader::StoredTable::CUT || stored == ChunkTableReader::StoredTable::DAMAGED)
    {
      if (!seekable && evlr_count > 0 && evlr_start >= static_cast<U64>(stream->tell()) && !pass_evlrs_at(evlr_start))
        read_failed = true;
      return false;
    }
    if (stored == ChunkTableReader::StoredTable::NOT_THE_TABLE) return !seekable || !reader->chunks_tabled();
  }
  const U64 record = std::max<U64>(header.point_data_record_length, 1);
  const I64 data_end = stream->tell();
  const bool evlrs_follow = evlr_count > 0 && evlr_start >= static_cast<U64>(data_end);
  const U64 waveform_start = header.start_of_waveform_data_packet_record;
  const bool waveform_follows = (header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL) &&
                                waveform_start >= static_cast<U64>(data_end);
  if (seekable)
  {
    // the waveform data inside the file ends where nothing tells, as do EVLRs the file could not give
    if (waveform_follows || (evlr_count > 0 && evlr_end < 0)) return false;
    const I64 size = stream_size(stream.get());
    // the EVLRs read when the file was opened, the library's own among them
    const I64 end = std::max(data_end, evlr_end);
    return size >= 0 && end >= 0 && size > end && static_cast<U64>(size - end) >= record;
  }
  if (!evlrs_follow && !waveform_follows) return skip_bytes(stream.get(), record);
  U64 next = evlrs_follow ? evlr_start : waveform_start;
  if (waveform_follows) next = std::min(next, waveform_start);
  // whole records before the next part are points the header does not announce
  const U64 gap = next - static_cast<U64>(data_end);
  if (!skip_bytes(stream.get(), gap))
  {
    // the data ends where a file read by name is refused: before the EVLRs start
    if (evlrs_follow)
    {
      evlrs_start_beyond_end(stream->tell());
      read_failed = true;
    }
    return false;
  }
  if (gap >= record) return true;
  // waveform data of its own ends where nothing tells: nothing after it is looked at, as in a file
  if (!evlrs_follow) return false;
  if (!pass_evlrs_at(evlr_start))
  {
    read_failed = true;
    return false;
  }
  return skip_bytes(stream.get(), record);
}

bool LASreaderLAS::pass_evlrs_at(U64 evlr_start)
{
  // the data ends where a file read by name is refused: before the EVLRs start ...
  if (!skip_bytes(stream.get(), evlr_start - static_cast<U64>(stream->tell())))
    return evlrs_start_beyond_end(stream->tell());
  // ... or inside them
  return pass_unread_evlrs();
}
