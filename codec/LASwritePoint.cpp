#include "codec/LASwritePoint.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/byte_stream_out_tracked.hpp"
#include "codec/chunk_encoder_pool.hpp"
#include "codec/chunk_table_reader.hpp"
#include "codec/coder_threads.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the table codes byte lengths as 32-bit values that the reader sign-extends
const I64 LARGEST_CHUNK_BYTES = 0x7FFFFFFF;

// the points of the chunks coded side by side take at most this many bytes at once
const U64 SIDE_BY_SIDE_BYTES = 64 << 20;

}  // namespace

LASwritePoint::LASwritePoint() = default;

LASwritePoint::~LASwritePoint() = default;

bool LASwritePoint::setup(U32 n, const LASitem* items, const Corvex* record)
{
  // the block takes records again once init has bound a stream for the new layout
  raw.stop();
  if (n == 0 || items == nullptr) return false;
  if (record && (n != record->num_items || items != record->items)) return false;

  // the workers of an earlier layout are joined first
  pool.reset();
  enc.reset();
  path = Path::RAW;
  bool layered = false;
  chunked = false;
  if (record && record->compressor != Corvex::COMPRESSOR_NONE)
  {
    if (record->coder != Corvex::CODER_ARITHMETIC) return false;
    if (record->compressor > Corvex::COMPRESSOR_LAYERED) return false;
    enc.reset(new ChunkEncoder());
    path = Path::CHUNK_START;
    layered = (record->compressor == Corvex::COMPRESSOR_LAYERED);
    chunked = (record->compressor != Corvex::COMPRESSOR_POINTWISE);
  }

  num_items = n;
  chunk_size = (chunked && record->chunk_size != 0) ? record->chunk_size : VARIABLE_CHUNKS;
  chunk_count = 0;
  number_chunks = chunked ? NOT_STARTED : 0;
  chunk_sizes.clear();
  chunk_bytes.clear();
  table_full = false;
  chunk_lost = false;
  if (!raw.setup(n, items, path == Path::RAW)) return false;
  if (path == Path::RAW) return true;
  return enc->setup(n, items, layered) && point_images.setup(n, items);
}

bool LASwritePoint::init(ByteStreamOut* stream)
{
  if (stream == nullptr) return false;
  // blocks the worker holds belong to the stream bound before
  raw.stop();
  outstream.reset(new ByteStreamOutTracked(stream));
  raw.init(outstream.get(), path == Path::RAW);
  if (number_chunks == NOT_STARTED)
  {
    // chunked output: the table offset field, patched or repeated after the table at the end
    number_chunks = 0;
    chunk_table_start = outstream->isSeekable() ? outstream->tell() : -1;
    outstream->put64bitsLE(reinterpret_cast<const U8*>(&chunk_table_start));
    chunk_start = outstream->tell();
  }
  start_side_by_side();
  if (path != Path::RAW) path = pool ? Path::SIDE_BY_SIDE : Path::CHUNK_START;
  return stream_ok();
}

// Chunks are coded side by side when workers may be started and the points of a few chunks per
// worker fit the memory set aside for them; chunks too long for two of them at once are coded here.
void LASwritePoint::start_side_by_side()
{
  pool.reset();
  if (!chunked) return;
  const unsigned workers = coder_threads();
  if (workers == 0) return;
  const U64 slot = std::max<U32>(1, point_images.size());
  U64 most_chunks = 2 * static_cast<U64>(workers) + 2;
  U64 most_points = SIDE_BY_SIDE_BYTES / most_chunks / slot;
  if (chunk_size != VARIABLE_CHUNKS)
  {
    most_chunks = std::min<U64>(most_chunks, SIDE_BY_SIDE_BYTES / (chunk_size * slot));
    if (most_chunks < 2) return;
    most_points = chunk_size;
  }
  if (most_points == 0) return;
  pool.reset(new ChunkEncoderPool(point_images, static_cast<U32>(most_points), static_cast<U32>(most_chunks)));
  // beside the chunk being gathered, no more chunks are handed over than the memory holds: further
  // workers would only wait
  if (!pool->start(*enc, static_cast<unsigned>(std::min<U64>(workers, most_chunks - 1)))) pool.reset();
}

bool LASwritePoint::stream_ok() const { return outstream && !outstream->has_failed() && !table_full && !chunk_lost; }

bool LASwritePoint::flush()
{
  if (path == Path::RAW) return raw.flush();
  if (!stream_ok()) return false;
  // chunks coded beside the caller go to the stream too; the chunk being gathered stays in memory
  if (path == Path::SIDE_BY_SIDE) return write_coded_chunks(true);
  return true;
}

bool LASwritePoint::take_records_of(U32 n, const LASitem* items)
{
  return path == Path::RAW && raw.take_records_of(n, items);
}

bool LASwritePoint::write_next(const U8* const* point)
{
  // raw records take the block in write(); they end up here only when the stream has failed
  if (path == Path::RAW || !stream_ok()) return false;

  if (path == Path::SIDE_BY_SIDE)
  {
    pool->gather(point);
    const U32 gathered = pool->gathered();
    if (gathered == chunk_size) return hand_over_chunk();
    if (gathered == pool->most_points()) return code_gathered_here();
    return true;
  }

  if (chunked && chunk_count == chunk_size)
  {
    close_chunk();
    if (!append_chunk_entry(chunk_count)) return false;
    path = Path::CHUNK_START;
    chunk_count = 0;
  }
  chunk_count++;

  if (path == Path::CODING)
  {
    enc->add(point);
  }
  else
  {
    // the chunk's first point goes raw and starts the coders
    enc->start(outstream.get(), point);
    path = Path::CODING;
  }
  return stream_ok();
}

void LASwritePoint::close_chunk() { enc->finish(chunk_count); }

// The gathered chunk goes to a worker; the chunks coded so far go to the stream, and when as many
// chunks are held as memory allows, the oldest is waited for.
bool LASwritePoint::hand_over_chunk()
{
  pool->hand_over();
  return write_coded_chunks(false);
}

// Writes coded chunks in the order they were handed over and enters them in the chunk table: all
// of them, or those already coded and as many more as free room for the next chunk.
bool LASwritePoint::write_coded_chunks(bool all)
{
  while (pool->busy())
  {
    const bool must_wait = all || pool->full();
    const ChunkEncoderPool::Chunk* coded = pool->oldest(false);
    if (coded == nullptr && must_wait)
    {
      // rather than wait, code a chunk no worker has started yet
      if (pool->code_waiting_chunk(*enc)) continue;
      coded = pool->oldest(true);
    }
    if (coded == nullptr) break;
    if (!coded->coded_whole())
    {
      print_error("ERROR: out of memory while compressing chunk with index %u\n", number_chunks);
      chunk_lost = true;
      return false;
    }
    outstream->putBytes(coded->bytes(), coded->num_bytes());
    const U32 points = coded->points();
    pool->release_oldest();
    if (!stream_ok() || !append_chunk_entry(points)) return false;
  }
  return stream_ok();
}

// A variable chunk that outgrew the memory for gathered points: the chunks before it go to the
// stream, and it is coded on the calling thread from its first point on until it is closed.
bool LASwritePoint::code_gathered_here()
{
  if (!write_coded_chunks(true)) return false;
  const U32 gathered = pool->gathered();
  std::vector<const U8*> point(num_items);
  for (U32 i = 0; i < gathered; i++)
  {
    pool->gathered_point(i, point.data());
    if (i == 0)
      enc->start(outstream.get(), point.data());
    else
      enc->add(point.data());
  }
  pool->drop_gathered();
  chunk_count = gathered;
  path = Path::CODING;
  return stream_ok();
}

bool LASwritePoint::chunk()
{
  if (!chunked || chunk_size != VARIABLE_CHUNKS || !stream_ok()) return false;
  // a chunk without points has no coded stream to finish
  if (path == Path::SIDE_BY_SIDE)
  {
    if (pool->gathered() == 0) return false;
    return hand_over_chunk();
  }
  if (chunk_count == 0 || path != Path::CODING) return false;
  close_chunk();
  if (!append_chunk_entry(chunk_count)) return false;
  chunk_count = 0;
  // a chunk that outgrew the pool was the last one coded here
  path = pool ? Path::SIDE_BY_SIDE : Path::CHUNK_START;
  return stream_ok();
}

bool LASwritePoint::done()
{
  const bool finished = finish_points();
  // the workers are joined whatever the outcome
  pool.reset();
  if (path == Path::SIDE_BY_SIDE) path = Path::CHUNK_START;
  return finished;
}

bool LASwritePoint::finish_points()
{
  if (!flush()) return false;
  if (path == Path::SIDE_BY_SIDE)
  {
    // the last chunk, full or not, follows the others
    pool->hand_over();
    if (!write_coded_chunks(true)) return false;
    return emit_chunk_table() && stream_ok();
  }
  if (path == Path::CODING)
  {
    close_chunk();
    if (!chunked) return stream_ok();
    if (chunk_count != 0 && !append_chunk_entry(chunk_count)) return false;
    return emit_chunk_table() && stream_ok();
  }
  if (path == Path::CHUNK_START && chunked) return emit_chunk_table() && stream_ok();
  return stream_ok();
}

bool LASwritePoint::append_chunk_entry(U32 points)
{
  const I64 position = outstream->tell();
  const I64 length = position - chunk_start;
  if (length < 0 || length > LARGEST_CHUNK_BYTES)
  {
    print_error("ERROR: chunk with index %u has %" PRId64 " bytes, more than the chunk table can hold\n", number_chunks,
                length);
    table_full = true;
    return false;
  }
  if (chunk_size == VARIABLE_CHUNKS) chunk_sizes.push_back(points);
  chunk_bytes.push_back(static_cast<U32>(length));
  chunk_start = position;
  number_chunks++;
  return true;
}

bool LASwritePoint::emit_chunk_table()
{
  const I64 position = outstream->tell();
  if (chunk_table_start != -1)
  {
    if (!outstream->seek(chunk_table_start)) return false;
    if (!outstream->put64bitsLE(reinterpret_cast<const U8*>(&position))) return false;
    if (!outstream->seek(position)) return false;
  }
  const U32 version = ChunkTableReader::CHUNK_TABLE_VERSION;
  if (!outstream->put32bitsLE(reinterpret_cast<const U8*>(&version))) return false;
  if (!outstream->put32bitsLE(reinterpret_cast<const U8*>(&number_chunks))) return false;
  if (number_chunks > 0)
  {
    ArithmeticEncoder* coder = enc->encoder();
    coder->init(outstream.get());
    IntegerCompressor ic(coder, ChunkTableReader::CHUNK_TABLE_BITS, ChunkTableReader::CHUNK_TABLE_CONTEXTS,
                         ChunkTableReader::CHUNK_TABLE_BITS_HIGH, ChunkTableReader::CHUNK_TABLE_RANGE);
    ic.initCompressor();
    const bool variable = (chunk_size == VARIABLE_CHUNKS);
    for (U32 i = 0; i < number_chunks; i++)
    {
      if (variable) ic.compress(i ? static_cast<I32>(chunk_sizes[i - 1]) : 0, static_cast<I32>(chunk_sizes[i]), 0);
      ic.compress(i ? static_cast<I32>(chunk_bytes[i - 1]) : 0, static_cast<I32>(chunk_bytes[i]), 1);
    }
    coder->done();
  }
  if (chunk_table_start == -1)
  {
    if (!outstream->put64bitsLE(reinterpret_cast<const U8*>(&position))) return false;
  }
  return true;
}
