#include "codec/LASreadPoint.hpp"

#include <cstdio>

#include "codec/ArithmeticDecoder.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/Corvex.hpp"

namespace {

// thrown values: the streams' end of data, corrupt data, and points that end where only the offset in
// front of the chunks (which a stream cannot follow to the table) says the chunks end while more are to
// come: that offset is damaged, pointing inside the chunks, or the points announced are not all there,
// which only the table itself, read by name, tells apart
const int END_OF_DATA = -1;
const int CORRUPT_DATA = 4711;
const int END_AT_UNCHECKED_OFFSET = -2;

// the part of a point record that an item holds, one bit per part; 0 for an unknown type
U32 item_part(const LASitem& item)
{
  switch (item.type)
  {
  case LASitem::POINT10:
  case LASitem::POINT14: return 1;
  case LASitem::GPSTIME11: return 2;
  case LASitem::RGB12:
  case LASitem::RGB14:
  case LASitem::RGBNIR14: return 4;
  case LASitem::WAVEPACKET13:
  case LASitem::WAVEPACKET14: return 8;
  case LASitem::BYTE:
  case LASitem::BYTE14: return 16;
  default: return 0;
  }
}

// A point record holds each of its parts once; a list that repeats one describes no record and,
// read from a damaged file, would only multiply the coders (thousands of items in one record).
bool parts_once(U32 n, const LASitem* items)
{
  U32 parts = 0;
  for (U32 i = 0; i < n; i++)
  {
    const U32 part = item_part(items[i]);
    if (part & parts) return false;
    parts |= part;
  }
  return true;
}

std::string format_text(const char* format, U32 a, U32 b)
{
  char text[256];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

}  // namespace

LASreadPoint::LASreadPoint(U32 decompress_selective)
    : decompress_selective(decompress_selective), coders(decompress_selective)
{}

LASreadPoint::~LASreadPoint() = default;

bool LASreadPoint::setup(U32 n, const LASitem* items, const Corvex* record)
{
  // records read ahead for the old layout are delivered no more, nor decoded by the old coders
  raw.reset();
  stop_decoding_ahead();
  ahead.end();
  if (n == 0 || items == nullptr) return false;
  if (record && (n != record->num_items || items != record->items)) return false;
  if (!parts_once(n, items)) return false;

  chunk_size = VARIABLE_CHUNKS;
  record_chunk_size = VARIABLE_CHUNKS;
  point_size = 0;
  for (U32 i = 0; i < n; i++) point_size += items[i].size;
  if (!coders.setup(n, items, record)) return false;
  if (!raw.setup(n, items)) return false;
  path = coders.compressed() ? Path::NOT_STARTED : Path::RAW;
  chunked = coders.compressed() && record->compressor != Corvex::COMPRESSOR_POINTWISE;
  if (chunked && record->chunk_size != 0) record_chunk_size = record->chunk_size;
  ahead.setup(n, items, record, decompress_selective, raw.layout(), point_size, record_chunk_size);
  return true;
}

bool LASreadPoint::init(ByteStreamIn* stream, U64 records)
{
  if (stream == nullptr) return false;
  instream = stream;
  const bool compressed = coders.compressed();
  // a file stream counts what a short read consumed, so the records before the end are kept
  const bool from_file = dynamic_cast<ByteStreamInFile*>(stream) != nullptr;
  raw.init(stream, compressed ? 0 : records, from_file);
  coders.read_chunks_into_memory(compressed && chunked && !coders.is_layered() && from_file);
  coders.bind(stream);
  error_message.clear();
  warning_message.clear();
  stop_decoding_ahead();
  ahead.init(compressed && chunked && from_file && stream->isSeekable());
  if (compressed)
  {
    // the next read starts a chunk; a chunked stream's table is looked for then
    table.reset(chunked);
    chunk_size = record_chunk_size;
    chunk_count = chunk_size;
    current_chunk = 0;
    point_start = 0;
    path = Path::NOT_STARTED;
  }
  else
  {
    point_start = stream->tell();
    path = Path::RAW;
  }
  return true;
}

// a further point of the chunk; a layered chunk states how many points it holds
inline void LASreadPoint::read_further(U8* const* point, bool layered)
{
  if (layered && chunk_count > layered_chunk_points) throw END_OF_DATA;
  coders.read(point);
}

// A point-wise coded point of the last known chunk whose decoding took bytes beyond the chunks was
// never written: the points written end exactly where the chunks end. Where only the offset in front
// of the chunks gives that end (a stream), a point that began before it and reaches past it shows the
// offset wrong, pointing inside the chunks: the chunks are read on without an end, as a file whose table
// that offset misplaces reads them, and the table is corrupt.
inline void LASreadPoint::check_last_chunk_end(bool layered)
{
  const I64 chunks_end = table.chunks_end();
  if (path != Path::CODED_LAST || layered || chunks_end < 0) return;
  const I64 decoded = coders.decoded_position(instream);
  if (decoded <= chunks_end)
  {
    point_end = decoded;
    return;
  }
  if (table.chunks_end_checked() || point_end > chunks_end) throw END_OF_DATA;
  if (point_end == chunks_end) throw END_AT_UNCHECKED_OFFSET;
  forget_chunks_end();
}

void LASreadPoint::forget_chunks_end()
{
  table.forget_unchecked_end();
  warning_message = ChunkTableReader::CORRUPT_WARNING;
}

bool LASreadPoint::read_next(U8* const* point)
{
  try
  {
    switch (path)
    {
    case Path::CODED:
      if (chunk_count == chunk_size) break;
      chunk_count++;
      coders.read(point);
      return true;
    // the points of the last known chunks, checked against the end of the chunks
    case Path::CODED_LAST: {
      if (chunk_count == chunk_size) break;
      chunk_count++;
      const bool layered = coders.is_layered();
      read_further(point, layered);
      check_last_chunk_end(layered);
      return true;
    }
    case Path::RAW: raw.read(point); return true;
    // coders that stopped mid-symbol or were finished decode nothing more; a seek starts a chunk afresh
    case Path::SPENT: return false;
    default: break;
    }
    return read_in_chunk(point);
  }
  catch (int thrown)
  {
    return read_failed(thrown);
  }
}

// Every compressed point but a further one inside a chunk: the end of a chunk and the start of the
// next, and a chunk's first point.
bool LASreadPoint::read_in_chunk(U8* const* point)
{
  if (chunk_count == chunk_size)
  {
    const ChunkTurn turn = next_chunk(point);
    if (turn != ChunkTurn::STARTED) return turn == ChunkTurn::HANDED_OUT;
  }
  chunk_count++;
  const bool layered = coders.is_layered();
  if (path == Path::CHUNK_START)
  {
    const I64 next_start = current_chunk + 1 < table.tabled() ? table.start(current_chunk + 1) : -1;
    U32 context = 0;
    layered_chunk_points = coders.read_first_point(instream, point, context, next_start);
    path = last_known_chunk() ? Path::CODED_LAST : Path::CODED;
  }
  else
  {
    read_further(point, layered);
  }
  check_last_chunk_end(layered);
  return true;
}

LASreadPoint::ChunkTurn LASreadPoint::next_chunk(U8* const* point)
{
  if (path == Path::FROM_WORKER)
  {
    // the worker checked that the chunk ends where the next one starts
    path = Path::CHUNK_START;
    current_chunk++;
    if (take_decoded_chunk(point)) return ChunkTurn::HANDED_OUT;
  }
  else if (path != Path::NOT_STARTED)
  {
    // the chunk just read must end where the table says the next one starts
    const I64 chunk_end = coders.decoded_position(instream);
    coders.decoder()->done();
    current_chunk++;
    if (current_chunk < table.tabled() && chunk_end != table.start(current_chunk))
    {
      current_chunk--;
      throw CORRUPT_DATA;
    }
    if (take_decoded_chunk(point)) return ChunkTurn::HANDED_OUT;
  }
  if (!start_chunk())
  {
    error_message = "cannot read chunk table";
    return ChunkTurn::NO_TABLE;
  }
  // the chunks end where the chunk table begins: a chunk cannot start there. An end that only the offset
  // in front of the chunks gave, which the chunk before passed over (a layered chunk is not checked point
  // by point), lies inside the chunks, as above.
  if (table.chunks_end() >= 0 && point_start >= table.chunks_end())
  {
    if (table.chunks_end_checked()) throw END_OF_DATA;
    if (point_start == table.chunks_end()) throw END_AT_UNCHECKED_OFFSET;
    forget_chunks_end();
  }
  point_end = point_start;
  if (current_chunk == table.tabled())
  {
    // no table, or one that ends before this chunk: table the chunk start now
    table.table_start(current_chunk, point_start);
  }
  else if (table.has_totals())
  {
    // a chunk beyond the table of variable chunk sizes holds no points
    if (!table.counted_chunk(current_chunk)) throw END_OF_DATA;
    chunk_size = table.points_in(current_chunk);
  }
  chunk_count = 0;
  return ChunkTurn::STARTED;
}

bool LASreadPoint::read_failed(int thrown)
{
  const bool compressed = coders.compressed();
  if (thrown == END_OF_DATA)
  {
    error_message =
        compressed ? format_text("end-of-file during chunk with index %u", current_chunk, 0) : "end-of-file";
  }
  else if (thrown == END_AT_UNCHECKED_OFFSET)
  {
    error_message = format_text(
        "points end in chunk with index %u where the chunk table's offset places the table, "
        "which a stream cannot follow: the offset is damaged or points are missing",
        current_chunk, 0);
  }
  else
  {
    error_message = format_text("chunk with index %u of %u is corrupt", current_chunk, table.tabled());
    if (current_chunk + 1 < table.tabled())
    {
      // go on with the next chunk
      if (compressed) coders.decoder()->done();
      instream->seek(table.start(current_chunk + 1));
      chunk_count = chunk_size;
      return false;
    }
  }
  // nowhere to go on: later reads fail with this error instead of decoding with spent coders
  if (compressed) path = Path::SPENT;
  return false;
}

bool LASreadPoint::take_decoded_chunk(U8* const* point)
{
  DecodedChunk* chunk = ahead.take(current_chunk, instream, table);
  if (chunk == nullptr) return false;
  raw.hand_out(chunk->records, chunk->points, point);
  chunk_size = chunk->points;
  chunk_count = chunk->points;
  point_start = table.start(current_chunk);
  path = Path::FROM_WORKER;
  ahead.taken(instream, table);
  return true;
}

void LASreadPoint::stop_decoding_ahead()
{
  ahead.stop();
  if (path == Path::FROM_WORKER)
  {
    // the points of the chunk handed out can only be had again by decoding it afresh
    raw.clear();
    path = Path::SPENT;
  }
}

bool LASreadPoint::start_chunk()
{
  if (table.unusable()) return false;
  if (!table.looked_for())
  {
    const bool variable = (chunk_size == VARIABLE_CHUNKS);
    if (!table.load_chunk_table(instream, coders.decoder(), variable, point_size, warning_message))
    {
      table.make_unusable();
      return false;
    }
    current_chunk = 0;
    if (table.counted_chunk(0)) chunk_size = table.points_in(0);
  }
  point_start = instream->tell();
  path = Path::CHUNK_START;
  return true;
}

bool LASreadPoint::seek(U32 current, U32 target)
{
  if (instream == nullptr || !instream->isSeekable()) return false;

  if (!coders.compressed())
  {
    if (current == target) return true;
    raw.seek_to(target);
    return instream->seek(point_start + static_cast<I64>(point_size) * target);
  }

  // the stream moves; a chunk handed out from a worker is decoded afresh up to the target
  stop_decoding_ahead();
  if (path == Path::NOT_STARTED)
  {
    if (!start_chunk())
    {
      error_message = "cannot read chunk table";
      return false;
    }
    chunk_count = 0;
  }

  const bool spent = (path == Path::SPENT);
  U32 delta = 0;
  if (table.tabled() > 0)
  {
    U32 target_chunk;
    if (table.has_totals())
    {
      if (table.counted() == 0) return false;
      target_chunk = table.find_chunk(target, 0, table.counted());
      chunk_size = table.points_in(target_chunk);
      delta = target - table.points_before(target_chunk);
    }
    else
    {
      target_chunk = target / chunk_size;
      delta = target % chunk_size;
    }
    if (target_chunk >= table.tabled())
    {
      // beyond the table: go on from the last known chunk and table the others on the way
      if (current_chunk < table.tabled() - 1 || spent)
      {
        coders.decoder()->done();
        current_chunk = table.tabled() - 1;
        if (!instream->seek(table.start(current_chunk)) || !start_chunk()) return false;
        chunk_count = 0;
      }
      delta += chunk_size * (target_chunk - current_chunk) - chunk_count;
    }
    else if (current_chunk != target_chunk || current > target || spent)
    {
      coders.decoder()->done();
      current_chunk = target_chunk;
      if (!instream->seek(table.start(current_chunk)) || !start_chunk()) return false;
      chunk_count = 0;
    }
    else
    {
      delta = target - current;
    }
  }
  else if (current > target || spent)
  {
    // one chunk without a table: start over
    coders.decoder()->done();
    if (!instream->seek(point_start) || !start_chunk()) return false;
    chunk_count = 0;
    delta = target;
  }
  else
  {
    delta = target - current;
  }

  for (U32 i = 0; i < delta; i++)
  {
    if (!read(coders.scratch())) return false;
  }
  return true;
}

bool LASreadPoint::check_end()
{
  points_beyond = false;
  table_start = -1;
  if (path == Path::FROM_WORKER)
  {
    // a chunk decoded ahead decoded completely and is never the last one: its points after the
    // ones handed out, or those of the next chunk, remain
    raw.drop_rest();
    path = Path::SPENT;
    current_chunk++;
    points_beyond = true;
    return true;
  }
  if (path == Path::NOT_STARTED)
  {
    points_beyond = holds_points_unread();
    return true;
  }
  if (path != Path::CODED && path != Path::CODED_LAST) return true;
  const I64 chunk_end = coders.decoded_position(instream);
  table_start = chunk_end;
  const bool layered = coders.is_layered();
  const bool chunk_left = points_left_in_chunk(layered);
  coders.decoder()->done();
  path = Path::SPENT;
  current_chunk++;
  // A chunk read to its end must end where the next one is tabled. Layers are read whole when a
  // chunk starts, so a layered chunk must end there whatever of it was decoded.
  if ((!chunk_left || layered) && current_chunk < table.tabled() && chunk_end != table.start(current_chunk))
  {
    error_message = format_text("chunk with index %u of %u is corrupt", current_chunk, table.tabled());
    return false;
  }
  points_beyond = chunk_left || chunk_follows(chunk_end);
  return true;
}

// Whether the current chunk holds points after the ones read. A layered chunk states its count,
// the chunk table counts variably sized chunks, and a chunk of fixed size that is not the last
// holds the chunk size. Otherwise only decoding further tells.
bool LASreadPoint::points_left_in_chunk(bool layered)
{
  if (layered) return chunk_count < layered_chunk_points;
  if (table.has_totals() || current_chunk + 2 < table.tabled()) return chunk_count < chunk_size;
  return decodes_to_chunk_end();
}

// A point-wise coded chunk whose decoding stands before the chunk's end either holds further
// points or is damaged: further points are decoded (at most the rest of a chunk) until decoding
// stands exactly at the end, which only the points the writer put there do.
bool LASreadPoint::decodes_to_chunk_end()
{
  I64 end = -1;
  if (current_chunk + 1 < table.tabled())
    end = table.start(current_chunk + 1);
  else if (!chunked)
    end = data_end;
  if (end < 0 || coders.decoded_position(instream) >= end) return false;
  try
  {
    for (U32 n = chunk_count; n < chunk_size; n++)
    {
      coders.read(coders.scratch());
      const I64 at = coders.decoded_position(instream);
      if (at >= end) return at == end;
    }
  }
  catch (int)
  {}
  return false;
}

// after the current chunk ended where it should: whether another chunk starts before the chunks end (an
// end that only the offset in front of the chunks gives is told by what follows, pass_chunk_table)
bool LASreadPoint::chunk_follows(I64 chunk_end) const
{
  const I64 chunks_end = table.chunks_end();
  if (current_chunk < table.tabled()) return chunks_end < 0 || table.start(current_chunk) < chunks_end;
  return table.chunks_end_checked() && chunk_end < chunks_end;
}

// No point was read: whether the data holds one all the same, a chunk in the chunk table or, for
// data without one, the bytes of at least a first point before its end.
bool LASreadPoint::holds_points_unread()
{
  if (!chunked) return data_end >= 0 && data_end - instream->tell() >= static_cast<I64>(point_size);
  if (!start_chunk()) return false;
  path = Path::SPENT;
  table_start = point_start;
  return table.chunks_end() >= 0 && point_start < table.chunks_end();
}

ChunkTableReader::StoredTable LASreadPoint::pass_chunk_table()
{
  using StoredTable = ChunkTableReader::StoredTable;
  if (!chunked)
    return table_start < 0 || instream->seek(table_start) ? StoredTable::PASSED : StoredTable::NOT_THE_TABLE;
  // data that ended inside the table's offset was told of when the table was looked for
  if (table.offset_cut()) return StoredTable::CUT;
  if (table_start < 0 || !instream->seek(table_start)) return StoredTable::NOT_THE_TABLE;
  const StoredTable stored = table.pass_stored_table(instream, coders.decoder(), current_chunk);
  // a table the stream ends in, or one whose entries are wrong, is damaged, as a file's is when it is loaded
  if (stored == StoredTable::CUT || stored == StoredTable::DAMAGED) warning_message = ChunkTableReader::CORRUPT_WARNING;
  return stored;
}

bool LASreadPoint::done()
{
  // the workers' threads end with the reading; a further init starts them again
  raw.stop_read_ahead();
  stop_decoding_ahead();
  ahead.end();
  instream = nullptr;
  coders.bind(nullptr);
  return true;
}
