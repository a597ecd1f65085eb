#include "codec/LASwritePoint.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codec/ArithmeticEncoder.hpp"
#include "codec/Corvex.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/chunk_encoder_pool.hpp"
#include "codec/chunk_table_reader.hpp"
#include "codec/coder_threads.hpp"
#include "codec/raw_block_threads.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutNil.hpp"

// Forwards every operation to the caller's stream and remembers whether any of them failed,
// so that a full disk or a closed pipe in the middle of the coded data is not reported as success.
class ByteStreamOutTracked : public ByteStreamOut
{
public:
  explicit ByteStreamOutTracked(ByteStreamOut* stream) : stream(stream) {}

  bool putByte(U8 byte) override { return track(stream->putByte(byte)); }
  bool putBytes(const U8* bytes, U32 num_bytes) override { return track(stream->putBytes(bytes, num_bytes)); }
  bool put16bitsLE(const U8* bytes) override { return track(stream->put16bitsLE(bytes)); }
  bool put32bitsLE(const U8* bytes) override { return track(stream->put32bitsLE(bytes)); }
  bool put64bitsLE(const U8* bytes) override { return track(stream->put64bitsLE(bytes)); }
  bool put16bitsBE(const U8* bytes) override { return track(stream->put16bitsBE(bytes)); }
  bool put32bitsBE(const U8* bytes) override { return track(stream->put32bitsBE(bytes)); }
  bool put64bitsBE(const U8* bytes) override { return track(stream->put64bitsBE(bytes)); }
  bool isSeekable() const override { return stream->isSeekable(); }
  I64 tell() const override { return stream->tell(); }
  bool seek(const I64 position) override { return track(stream->seek(position)); }
  bool seekEnd() override { return track(stream->seekEnd()); }

  bool has_failed() const { return failed; }

private:
  bool track(bool ok)
  {
    if (!ok) failed = true;
    return ok;
  }

  ByteStreamOut* stream;
  bool failed = false;
};

namespace {

// the table codes byte lengths as 32-bit values that the reader sign-extends
const I64 LARGEST_CHUNK_BYTES = 0x7FFFFFFF;

// raw records go to the stream in blocks of about this many bytes
const U32 RAW_BLOCK_BYTES = 1 << 17;

// the points of the chunks coded side by side take at most this many bytes at once
const U64 SIDE_BY_SIDE_BYTES = 64 << 20;

// blocks that a worker writes behind the caller hold about this many bytes
const U32 WRITE_BEHIND_BLOCK_BYTES = 1 << 20;

}  // namespace

LASwritePoint::LASwritePoint() = default;

LASwritePoint::~LASwritePoint()
{
  // full blocks handed over still go to the stream, as they would have without the worker
  if (write_behind && write_behind->running() && behind_fill > 0) write_behind->submit(behind_fill);
  stop_write_behind();
}

bool LASwritePoint::setup(U32 n, const LASitem* items, const Corvex* record)
{
  // the block takes records again once init has bound a stream for the new layout
  stop_write_behind();
  raw_block_room = 0;
  if (n == 0 || items == nullptr) return false;
  if (record && (n != record->num_items || items != record->items)) return false;

  // the workers of an earlier layout are joined first
  pool.reset();
  enc.reset();
  layered = false;
  chunked = false;
  if (record && record->compressor != Corvex::COMPRESSOR_NONE)
  {
    if (record->coder != Corvex::CODER_ARITHMETIC) return false;
    if (record->compressor > Corvex::COMPRESSOR_LAYERED) return false;
    enc.reset(new ChunkEncoder());
    layered = (record->compressor == Corvex::COMPRESSOR_LAYERED);
    chunked = (record->compressor != Corvex::COMPRESSOR_POINTWISE);
  }

  path = ChunkPath::CHUNK_START;
  num_items = n;
  chunk_size = (chunked && record->chunk_size != 0) ? record->chunk_size : VARIABLE_CHUNKS;
  chunk_count = 0;
  number_chunks = chunked ? NOT_STARTED : 0;
  chunk_sizes.clear();
  chunk_bytes.clear();
  table_full = false;
  chunk_lost = false;
  if (!raw_layout.setup(n, items)) return false;
  item_list.assign(items, items + n);
  records_only = false;
  raw_block_records = 0;
  raw_block.clear();

  if (!enc)
  {
    // room for the records of a block, or for as many images of points
    const U32 record_size = std::max<U32>(1, raw_layout.size());
    raw_block_most = std::max<U32>(1, RAW_BLOCK_BYTES / record_size);
    raw_block.resize(static_cast<size_t>(raw_block_most) * std::max(record_size, raw_layout.image_size()));
    return true;
  }

  return enc->setup(n, items, layered) && point_images.setup(n, items);
}

bool LASwritePoint::init(ByteStreamOut* stream)
{
  if (stream == nullptr) return false;
  // blocks the worker holds belong to the stream bound before
  stop_write_behind();
  outstream.reset(new ByteStreamOutTracked(stream));
  raw_block_records = 0;
  // a file keeps the records in its own buffer anyway; any other stream gets each record at once.
  // A stream that keeps nothing only needs to count the bytes, so records are not even packed.
  const bool keeps_nothing = dynamic_cast<ByteStreamOutNil*>(stream) != nullptr;
  raw_to_file = dynamic_cast<ByteStreamOutFile*>(stream) != nullptr;
  raw_in_blocks = keeps_nothing || raw_to_file;
  raw_pack = !keeps_nothing;
  pack_records();
  raw_block_room = 0;
  if (!enc) raw_block_room = raw_in_blocks ? raw_block_most : 1;
  if (number_chunks == NOT_STARTED)
  {
    // chunked output: the table offset field, patched or repeated after the table at the end
    number_chunks = 0;
    chunk_table_start = outstream->isSeekable() ? outstream->tell() : -1;
    outstream->put64bitsLE(reinterpret_cast<const U8*>(&chunk_table_start));
    chunk_start = outstream->tell();
  }
  start_side_by_side();
  path = pool ? ChunkPath::SIDE_BY_SIDE : ChunkPath::CHUNK_START;
  return stream_ok();
}

// Chunks are coded side by side when workers may be started and the points of a few chunks per
// worker fit the memory set aside for them; chunks too long for two of them at once are coded here.
void LASwritePoint::start_side_by_side()
{
  pool.reset();
  if (!enc || !chunked) return;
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
  if (!pool->start(*enc, workers)) pool.reset();
}

bool LASwritePoint::stream_ok() const { return outstream && !outstream->has_failed() && !table_full && !chunk_lost; }

bool LASwritePoint::flush()
{
  if (write_behind && write_behind->running())
  {
    // the records gathered so far follow the blocks before them, and the stream is the caller's again
    move_records_behind();
    const bool handed = behind_fill == 0 || write_behind->submit(behind_fill);
    const bool written = stop_write_behind();
    if (handed && written && stream_ok()) return true;
    raw_block_room = 0;
    return false;
  }
  if (!stream_ok())
  {
    raw_block_room = 0;
    return false;
  }
  // chunks coded beside the caller go to the stream too; the chunk being gathered stays in memory
  if (path == ChunkPath::SIDE_BY_SIDE) return write_coded_chunks(true);
  if (raw_block_records == 0) return true;
  const U32 bytes = raw_block_records * raw_layout.size();
  raw_block_records = 0;
  outstream->putBytes(raw_block.data(), bytes);
  if (stream_ok()) return true;
  // later records fail at once instead of filling a block that can go nowhere
  raw_block_room = 0;
  return false;
}

namespace {

// the packer of a stream that keeps no bytes: the records are only counted
void pack_nothing(const RawRecordLayout&, const U8* const*, U8*) {}

}  // namespace

bool LASwritePoint::take_room_left(RawRecordRoom& room)
{
  room.at = raw_block.data() + static_cast<size_t>(raw_block_records) * raw_packed_size;
  room.left = raw_block_room - raw_block_records;
  room.size = raw_packed_size;
  room.packer = raw_packer;
  room.layout = &raw_layout;
  room.records = !packing_images;
  raw_block_records = raw_block_room;
  return true;
}

// A full block goes to the stream. The first is written at once; for a file stream a worker then
// writes the following ones while the caller fills the next, a larger block of the worker at a time.
// A failed write of the worker surfaces at the next block handed over, and at the latest in flush and
// done.
bool LASwritePoint::hand_over_block()
{
  if (write_behind && write_behind->running())
  {
    const size_t bytes = move_records_behind();
    // the worker's block goes once it has no room for another full block of the caller
    if (behind_fill + bytes <= behind_bytes) return true;
    if (write_behind->submit(behind_fill))
    {
      behind_block = write_behind->block();
      behind_fill = 0;
      return true;
    }
    stop_write_behind();
    raw_block_room = 0;
    return false;
  }
  if (!flush()) return false;
  start_write_behind();
  return true;
}

size_t LASwritePoint::move_records_behind()
{
  const size_t bytes = static_cast<size_t>(raw_block_records) * raw_packed_size;
  raw_block_records = 0;
  std::memcpy(behind_block + behind_fill, raw_block.data(), bytes);
  behind_fill += bytes;
  return bytes;
}

void LASwritePoint::start_write_behind()
{
  if (!raw_to_file || !raw_pack || coder_threads() == 0) return;
  // the worker's blocks hold whole blocks of the caller
  const size_t block_records = raw_block_most;
  const size_t block_bytes = block_records * raw_layout.size();
  const size_t records = block_records * std::max<size_t>(1, WRITE_BEHIND_BLOCK_BYTES / block_bytes);
  if (!write_behind) write_behind.reset(new RawWriteBehind());
  // with a second worker allowed, LAS 1.4 points are gathered as images that it packs into records
  if (raw_layout.has_images() && coder_threads() >= 2 && !records_only)
  {
    const RawRecordLayout* layout = &raw_layout;
    const auto pack = [layout](const U8* images, size_t size, U8* output) {
      const U32 count = static_cast<U32>(size / layout->image_size());
      layout->images_to_records(images, count, output);
      return static_cast<size_t>(count) * layout->size();
    };
    if (write_behind->start(outstream.get(), records * raw_layout.size(), pack, records * raw_layout.image_size()))
    {
      behind_block = write_behind->block();
      behind_fill = 0;
      behind_bytes = records * raw_layout.image_size();
      pack_images();
      return;
    }
  }
  if (!write_behind->start(outstream.get(), records * raw_layout.size())) return;
  behind_block = write_behind->block();
  behind_fill = 0;
  behind_bytes = records * raw_layout.size();
}

void LASwritePoint::pack_records()
{
  raw_packer = raw_pack ? raw_layout.record_packer() : pack_nothing;
  raw_packed_size = raw_pack ? raw_layout.size() : 0;
  packing_images = false;
}

void LASwritePoint::pack_images()
{
  raw_packer = raw_layout.image_packer();
  raw_packed_size = raw_layout.image_size();
  packing_images = true;
}

bool LASwritePoint::take_records_of(U32 n, const LASitem* items)
{
  if (enc || packing_images || n != item_list.size() || items == nullptr) return false;
  for (U32 i = 0; i < n; i++)
  {
    if (items[i].type != item_list[i].type || items[i].size != item_list[i].size) return false;
  }
  records_only = true;
  return true;
}

// Joins the worker after it has written every block handed over. False when a write of the worker
// failed.
bool LASwritePoint::stop_write_behind()
{
  if (!write_behind || !write_behind->running()) return true;
  behind_block = nullptr;
  behind_fill = 0;
  // the caller's block is empty here: the next records it takes are packed as such
  pack_records();
  return write_behind->finish();
}

bool LASwritePoint::write_next(const U8* const* point)
{
  // raw records take the block in write(); they end up here only when the stream has failed
  if (!stream_ok() || !enc) return false;

  if (path == ChunkPath::SIDE_BY_SIDE)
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
    path = ChunkPath::CHUNK_START;
    chunk_count = 0;
  }
  chunk_count++;

  if (path == ChunkPath::CODING)
  {
    enc->add(point);
  }
  else
  {
    // the chunk's first point goes raw and starts the coders
    enc->start(outstream.get(), point);
    path = ChunkPath::CODING;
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
      std::fprintf(stderr, "ERROR: out of memory while compressing chunk with index %u\n", number_chunks);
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
  path = ChunkPath::CODING;
  return stream_ok();
}

bool LASwritePoint::chunk()
{
  if (!chunked || chunk_size != VARIABLE_CHUNKS || !stream_ok()) return false;
  // a chunk without points has no coded stream to finish
  if (path == ChunkPath::SIDE_BY_SIDE)
  {
    if (pool->gathered() == 0) return false;
    return hand_over_chunk();
  }
  if (chunk_count == 0 || path != ChunkPath::CODING) return false;
  close_chunk();
  if (!append_chunk_entry(chunk_count)) return false;
  chunk_count = 0;
  // a chunk that outgrew the pool was the last one coded here
  path = pool ? ChunkPath::SIDE_BY_SIDE : ChunkPath::CHUNK_START;
  return stream_ok();
}

bool LASwritePoint::done()
{
  const bool finished = finish_points();
  // the workers are joined whatever the outcome
  pool.reset();
  if (path == ChunkPath::SIDE_BY_SIDE) path = ChunkPath::CHUNK_START;
  return finished;
}

bool LASwritePoint::finish_points()
{
  if (!flush()) return false;
  if (path == ChunkPath::SIDE_BY_SIDE)
  {
    // the last chunk, full or not, follows the others
    pool->hand_over();
    if (!write_coded_chunks(true)) return false;
    return emit_chunk_table() && stream_ok();
  }
  if (enc && path == ChunkPath::CODING)
  {
    close_chunk();
    if (!chunked) return stream_ok();
    if (chunk_count != 0 && !append_chunk_entry(chunk_count)) return false;
    return emit_chunk_table() && stream_ok();
  }
  if (enc)
  {
    if (chunked) return emit_chunk_table() && stream_ok();
    return stream_ok();
  }
  return stream_ok();
}

bool LASwritePoint::append_chunk_entry(U32 points)
{
  const I64 position = outstream->tell();
  const I64 length = position - chunk_start;
  if (length < 0 || length > LARGEST_CHUNK_BYTES)
  {
    std::fprintf(stderr, "ERROR: chunk with index %u has %" PRId64 " bytes, more than the chunk table can hold\n",
                 number_chunks, length);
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
