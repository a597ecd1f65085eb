#include "codec/LASwritePoint.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codec/ArithmeticEncoder.hpp"
#include "codec/Corvex.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASreadPoint.hpp"
#include "codec/LASwriteItemRaw.hpp"
#include "codec/coder_threads.hpp"
#include "codec/item_coders.hpp"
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

namespace
{

// the table codes byte lengths as 32-bit values that the reader sign-extends
const I64 LARGEST_CHUNK_BYTES = 0x7FFFFFFF;

// raw records go to the stream in blocks of about this many bytes
const U32 RAW_BLOCK_BYTES = 1 << 17;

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

  enc.reset();
  layered = false;
  chunked = false;
  if (record && record->compressor != Corvex::COMPRESSOR_NONE)
  {
    if (record->coder != Corvex::CODER_ARITHMETIC) return false;
    if (record->compressor > Corvex::COMPRESSOR_LAYERED) return false;
    enc.reset(new ArithmeticEncoder());
    layered = (record->compressor == Corvex::COMPRESSOR_LAYERED);
    chunked = (record->compressor != Corvex::COMPRESSOR_POINTWISE);
  }

  writers = nullptr;
  num_items = n;
  chunk_size = (chunked && record->chunk_size != 0) ? record->chunk_size : VARIABLE_CHUNKS;
  chunk_count = 0;
  number_chunks = chunked ? NOT_STARTED : 0;
  chunk_sizes.clear();
  chunk_bytes.clear();
  table_full = false;
  raw_writers.clear();
  raw_list.clear();
  coded_writers.clear();
  coded_list.clear();
  for (U32 i = 0; i < n; i++)
  {
    LASitemWriterRaw* raw = create_raw_item_writer(items[i]);
    if (raw == nullptr) return false;
    raw_writers.emplace_back(raw);
    raw_list.push_back(raw);
  }
  if (!raw_layout.setup(n, items)) return false;
  raw_block_records = 0;
  raw_block.clear();

  if (!enc)
  {
    const U32 record_size = std::max<U32>(1, raw_layout.size());
    raw_block.resize(std::max<U32>(1, RAW_BLOCK_BYTES / record_size) * record_size);
    return true;
  }

  for (U32 i = 0; i < n; i++)
  {
    // LAS 1.4 items are coded only in layers (version 3), legacy items only point-wise
    if (is_las14_item(items[i]) != layered) return false;
    if (layered && items[i].version != 3) return false;
    LASitemEncoder* coded = create_item_encoder(items[i], enc.get());
    if (coded == nullptr) return false;
    coded_writers.emplace_back(coded);
    coded_list.push_back(coded);
  }

  return true;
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
  raw_block_room = 0;
  if (!enc) raw_block_room = raw_in_blocks ? static_cast<U32>(raw_block.size() / std::max<U32>(1, raw_layout.size())) : 1;
  if (number_chunks == NOT_STARTED)
  {
    // chunked output: the table offset field, patched or repeated after the table at the end
    number_chunks = 0;
    chunk_table_start = outstream->isSeekable() ? outstream->tell() : -1;
    outstream->put64bitsLE(reinterpret_cast<const U8*>(&chunk_table_start));
    chunk_start = outstream->tell();
  }
  start_chunk();
  return stream_ok();
}

void LASwritePoint::start_chunk()
{
  for (auto& raw : raw_writers) raw->bind(outstream.get());
  writers = enc ? nullptr : raw_list.data();
}

bool LASwritePoint::stream_ok() const
{
  return outstream && !outstream->has_failed() && !table_full;
}

bool LASwritePoint::flush()
{
  if (write_behind && write_behind->running())
  {
    // the records gathered so far follow the blocks before them, and the stream is the caller's again
    const U32 bytes = raw_block_records * raw_layout.size();
    raw_block_records = 0;
    std::memcpy(behind_block + behind_fill, raw_block.data(), bytes);
    behind_fill += bytes;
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
  if (raw_block_records == 0) return true;
  const U32 bytes = raw_block_records * raw_layout.size();
  raw_block_records = 0;
  outstream->putBytes(raw_block.data(), bytes);
  if (stream_ok()) return true;
  // later records fail at once instead of filling a block that can go nowhere
  raw_block_room = 0;
  return false;
}

// A full block goes to the stream. The first is written at once; for a file stream a worker then
// writes the following ones while the caller fills the next, a larger block of the worker at a time.
// A failed write of the worker surfaces at the next block handed over, and at the latest in flush and
// done.
bool LASwritePoint::hand_over_block()
{
  if (write_behind && write_behind->running())
  {
    const U32 bytes = raw_block_records * raw_layout.size();
    raw_block_records = 0;
    std::memcpy(behind_block + behind_fill, raw_block.data(), bytes);
    behind_fill += bytes;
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

void LASwritePoint::start_write_behind()
{
  if (!raw_to_file || !raw_pack || coder_threads() == 0) return;
  const size_t block = raw_block.size();
  const size_t blocks = std::max<size_t>(1, WRITE_BEHIND_BLOCK_BYTES / block);
  if (!write_behind) write_behind.reset(new RawWriteBehind());
  if (!write_behind->start(outstream.get(), blocks * block)) return;
  behind_block = write_behind->block();
  behind_fill = 0;
  behind_bytes = blocks * block;
}

// Joins the worker after it has written every block handed over. False when a write of the worker
// failed.
bool LASwritePoint::stop_write_behind()
{
  if (!write_behind || !write_behind->running()) return true;
  behind_block = nullptr;
  behind_fill = 0;
  return write_behind->finish();
}

bool LASwritePoint::write_next(const U8* const* point)
{
  // raw records take the block in write(); they end up here only when the stream has failed
  if (!stream_ok() || !enc) return false;
  U32 context = 0;

  if (chunked && chunk_count == chunk_size)
  {
    close_chunk();
    if (!append_chunk_entry()) return false;
    start_chunk();
    chunk_count = 0;
  }
  chunk_count++;

  if (writers)
  {
    for (U32 i = 0; i < num_items; i++) writers[i]->write(point[i], context);
  }
  else
  {
    // the chunk's first point goes raw and starts the coders
    for (U32 i = 0; i < num_items; i++)
    {
      raw_writers[i]->write(point[i], context);
      coded_writers[i]->init(point[i], context);
    }
    writers = coded_list.data();
    enc->init(outstream.get());
  }
  return stream_ok();
}

void LASwritePoint::close_chunk()
{
  if (layered)
  {
    outstream->put32bitsLE(reinterpret_cast<const U8*>(&chunk_count));
    for (auto& coded : coded_writers) coded->write_layer_sizes();
    for (auto& coded : coded_writers) coded->write_layer_bytes();
  }
  else
  {
    enc->done();
  }
}

bool LASwritePoint::chunk()
{
  if (!chunked || chunk_size != VARIABLE_CHUNKS || !stream_ok()) return false;
  // a chunk without points has no coded stream to finish
  if (chunk_count == 0 || writers == nullptr) return false;
  close_chunk();
  if (!append_chunk_entry()) return false;
  start_chunk();
  chunk_count = 0;
  return stream_ok();
}

bool LASwritePoint::done()
{
  if (!flush()) return false;
  if (enc && writers != nullptr)
  {
    close_chunk();
    if (!chunked) return stream_ok();
    if (chunk_count != 0 && !append_chunk_entry()) return false;
    return emit_chunk_table() && stream_ok();
  }
  if (enc)
  {
    if (chunked) return emit_chunk_table() && stream_ok();
    return stream_ok();
  }
  return stream_ok();
}

bool LASwritePoint::append_chunk_entry()
{
  const I64 position = outstream->tell();
  const I64 length = position - chunk_start;
  if (length < 0 || length > LARGEST_CHUNK_BYTES)
  {
    std::fprintf(stderr, "ERROR: chunk with index %u has %" PRId64 " bytes, more than the chunk table can hold\n", number_chunks, length);
    table_full = true;
    return false;
  }
  if (chunk_size == VARIABLE_CHUNKS) chunk_sizes.push_back(chunk_count);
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
  const U32 version = LASreadPoint::CHUNK_TABLE_VERSION;
  if (!outstream->put32bitsLE(reinterpret_cast<const U8*>(&version))) return false;
  if (!outstream->put32bitsLE(reinterpret_cast<const U8*>(&number_chunks))) return false;
  if (number_chunks > 0)
  {
    enc->init(outstream.get());
    IntegerCompressor ic(enc.get(), LASreadPoint::CHUNK_TABLE_BITS, LASreadPoint::CHUNK_TABLE_CONTEXTS, LASreadPoint::CHUNK_TABLE_BITS_HIGH, LASreadPoint::CHUNK_TABLE_RANGE);
    ic.initCompressor();
    const bool variable = (chunk_size == VARIABLE_CHUNKS);
    for (U32 i = 0; i < number_chunks; i++)
    {
      if (variable) ic.compress(i ? static_cast<I32>(chunk_sizes[i - 1]) : 0, static_cast<I32>(chunk_sizes[i]), 0);
      ic.compress(i ? static_cast<I32>(chunk_bytes[i - 1]) : 0, static_cast<I32>(chunk_bytes[i]), 1);
    }
    enc->done();
  }
  if (chunk_table_start == -1)
  {
    if (!outstream->put64bitsLE(reinterpret_cast<const U8*>(&position))) return false;
  }
  return true;
}
