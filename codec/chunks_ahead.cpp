#include "codec/chunks_ahead.hpp"

#include <algorithm>
#include <new>
#include <system_error>

#include "codec/chunk_table_reader.hpp"
#include "codec/coder_threads.hpp"
#include "codec/interrupt_cleanup.hpp"
#include "pointlib/ByteStreamIn.hpp"

namespace {

// chunk size that means "variable chunk sizes, given by the chunk table"
const U32 VARIABLE_CHUNKS = 0xFFFFFFFFu;

// a coded chunk longer than this is decoded from the stream instead of from memory
const I64 LARGEST_CHUNK_IN_MEMORY = 1 << 26;

// a chunk whose records would take more than this is not decoded ahead
const U64 LARGEST_CHUNK_RECORDS = 1 << 26;

// chunks handed to the workers at a time, per worker: one being decoded and one waiting keep a
// worker busy while the caller hands out the records of the chunk before
const size_t CHUNKS_AHEAD_PER_WORKER = 2;

// The chunks handed to the workers at a time hold at most this many bytes (coded and decoded), however
// many workers the machine allows, and no more workers start than can have their chunks ahead in it:
// for chunks of 50 000 points of 36 bytes, 32 workers, which decode more points per second than a
// program takes from the reader.
const U64 MOST_BYTES_AHEAD = 128 << 20;

// the memory a chunk handed to the workers holds: its coded bytes and room for its records
U64 held_bytes(const DecodedChunk& chunk) { return chunk.bytes.size() + chunk.records.size(); }

}  // namespace

ChunkWorkers::ChunkWorkers(unsigned count, const MakeDecoder& make, const RawRecordLayout& layout, U32 point_size)
    : layout(layout), point_size(point_size)
{
  try
  {
    // workers start with SIGINT, SIGTERM and SIGHUP held back, so that the interrupt handler runs on
    // the thread that tracks what the run creates
    InterruptsHeld held;
    for (unsigned i = 0; i < count; i++) threads.emplace_back(&ChunkWorkers::run, this, &make);
  }
  catch (...)
  {
    stop();
    throw;
  }
  std::unique_lock<std::mutex> lock(mutex);
  finished.wait(lock, [this] { return reported == threads.size(); });
  if (decoders == 0)
  {
    lock.unlock();
    stop();
    throw std::bad_alloc();
  }
}

void ChunkWorkers::submit(DecodedChunk* chunk)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    chunk->finished = false;
    waiting.push_back(chunk);
  }
  work.notify_one();
}

void ChunkWorkers::wait(DecodedChunk* chunk)
{
  std::unique_lock<std::mutex> lock(mutex);
  finished.wait(lock, [chunk] { return chunk->finished; });
}

void ChunkWorkers::run(const MakeDecoder* make)
{
  std::unique_ptr<ChunkDecoder> decoder;
  try
  {
    decoder = (*make)();
  }
  catch (const std::bad_alloc&)
  {
    decoder.reset();
  }
  std::unique_lock<std::mutex> lock(mutex);
  reported++;
  if (decoder) decoders++;
  finished.notify_all();
  if (!decoder) return;
  for (;;)
  {
    work.wait(lock, [this] { return stopping || !waiting.empty(); });
    if (stopping) return;
    DecodedChunk* chunk = waiting.front();
    waiting.pop_front();
    lock.unlock();
    decoder->decode_chunk(*chunk, layout, point_size);
    lock.lock();
    chunk->finished = true;
    finished.notify_all();
  }
}

void ChunkWorkers::stop()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  work.notify_all();
  for (auto& thread : threads) thread.join();
  threads.clear();
}

ChunksAhead::ChunksAhead() = default;

ChunksAhead::~ChunksAhead() { stop(); }

void ChunksAhead::setup(U32 n, const LASitem* items, const Corvex* record, U32 selective,
                        const RawRecordLayout& record_layout, U32 size, U32 chunk_size)
{
  end();
  workers_failed = false;
  num_items = n;
  setup_items = items;
  setup_record = record;
  decompress_selective = selective;
  layout = record_layout;
  point_size = size;
  record_chunk_size = chunk_size;
}

void ChunksAhead::init(bool ahead_possible) { possible = ahead_possible; }

bool ChunksAhead::start_workers(U32 current, const ChunkTableReader& table)
{
  if (workers) return true;
  if (workers_failed || !possible) return false;
  unsigned threads = coder_threads();
  if (threads == 0) return false;
  // a worker without chunks of its own ahead would only wait
  const U32 points = table.has_totals() && table.counted_chunk(current) ? table.points_in(current) : record_chunk_size;
  if (points != 0 && points != VARIABLE_CHUNKS)
  {
    const U64 chunks = MOST_BYTES_AHEAD / (static_cast<U64>(points) * std::max<U32>(1, point_size));
    threads = static_cast<unsigned>(std::max<U64>(1, std::min<U64>(threads, chunks / CHUNKS_AHEAD_PER_WORKER)));
  }
  try
  {
    const U32 items = num_items;
    const LASitem* item_list = setup_items;
    const Corvex* record = setup_record;
    const U32 selective = decompress_selective;
    workers.reset(new ChunkWorkers(
        threads,
        [=]() {
          std::unique_ptr<ChunkDecoder> decoder(new ChunkDecoder(selective));
          if (!decoder->setup(items, item_list, record)) decoder.reset();
          return decoder;
        },
        layout, point_size));
  }
  catch (const std::exception&)
  {
    workers_failed = true;
    return false;
  }
  next_ahead = current;
  return true;
}

DecodedChunk* ChunksAhead::take(U32 current, ByteStreamIn* instream, const ChunkTableReader& table)
{
  if (!start_workers(current, table)) return nullptr;
  if (chunks_ahead.empty() ? next_ahead != current : chunks_ahead.front()->chunk != current)
  {
    stop();
    next_ahead = current;
  }
  decode_ahead(instream, table);
  if (!chunks_ahead.empty())
  {
    std::unique_ptr<DecodedChunk> chunk = std::move(chunks_ahead.front());
    chunks_ahead.pop_front();
    workers->wait(chunk.get());
    bytes_ahead -= held_bytes(*chunk);
    if (chunk->complete)
    {
      taken_chunk = std::move(chunk);
      return taken_chunk.get();
    }
    spare_chunks.push_back(std::move(chunk));
  }
  // decoded by the caller, from where the chunk starts
  if (stream_ahead)
  {
    stream_ahead = false;
    instream->seek(table.start(current));
  }
  return nullptr;
}

void ChunksAhead::taken(ByteStreamIn* instream, const ChunkTableReader& table)
{
  spare_chunks.push_back(std::move(taken_chunk));
  decode_ahead(instream, table);
}

std::unique_ptr<DecodedChunk> ChunksAhead::spare_chunk(I64 size, U32 points)
{
  std::unique_ptr<DecodedChunk> chunk;
  try
  {
    if (spare_chunks.empty())
    {
      chunk.reset(new DecodedChunk());
    }
    else
    {
      chunk = std::move(spare_chunks.back());
      spare_chunks.pop_back();
    }
    chunk->bytes.resize(static_cast<size_t>(size));
    chunk->records.resize(static_cast<size_t>(points) * point_size);
  }
  catch (const std::bad_alloc&)
  {
    return nullptr;
  }
  return chunk;
}

void ChunksAhead::decode_ahead(ByteStreamIn* instream, const ChunkTableReader& table)
{
  // the last two tabled chunks are checked point by point against the end of the data: never ahead
  while (chunks_ahead.size() < CHUNKS_AHEAD_PER_WORKER * workers->count() && next_ahead + 2 < table.tabled())
  {
    const I64 start = table.start(next_ahead);
    const I64 size = table.start(next_ahead + 1) - start;
    const U32 points = table.has_totals() ? table.points_in(next_ahead) : record_chunk_size;
    if (size <= 0 || size > LARGEST_CHUNK_IN_MEMORY || points == 0 || points == VARIABLE_CHUNKS ||
        static_cast<U64>(points) * point_size > LARGEST_CHUNK_RECORDS)
      return;
    // one chunk is always let ahead, further ones only while they fit the memory for chunks ahead
    if (!chunks_ahead.empty() &&
        bytes_ahead + static_cast<U64>(size) + static_cast<U64>(points) * point_size > MOST_BYTES_AHEAD)
      return;
    std::unique_ptr<DecodedChunk> chunk = spare_chunk(size, points);
    if (!chunk) return;
    stream_ahead = true;
    if (instream->tell() != start && !instream->seek(start)) return;
    try
    {
      instream->getBytes(chunk->bytes.data(), static_cast<U32>(size));
    }
    catch (int)
    {
      // the data ends before the chunk does: it is decoded by the caller and meets the end there
      return;
    }
    chunk->chunk = next_ahead;
    chunk->points = points;
    workers->submit(chunk.get());
    bytes_ahead += held_bytes(*chunk);
    chunks_ahead.push_back(std::move(chunk));
    next_ahead++;
  }
}

void ChunksAhead::stop()
{
  for (auto& chunk : chunks_ahead)
  {
    workers->wait(chunk.get());
    spare_chunks.push_back(std::move(chunk));
  }
  chunks_ahead.clear();
  bytes_ahead = 0;
}

void ChunksAhead::end()
{
  stop();
  workers.reset();
}
