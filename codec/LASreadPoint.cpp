#include "codec/LASreadPoint.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/Corvex.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/LASreadItemRaw.hpp"
#include "codec/coder_threads.hpp"
#include "codec/item_coders.hpp"
#include "codec/raw_block_threads.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/read_field.hpp"

namespace {

// thrown values: the streams' end of data, and corrupt data
const int END_OF_DATA = -1;
const int CORRUPT_DATA = 4711;

// the start table grows by this many entries when reading meets chunks it does not know
const U32 CHUNK_TABLE_GROWTH = 256;

// raw records are read ahead in blocks of about this many bytes
const U32 RAW_BLOCK_BYTES = 1 << 17;

// a worker reads raw records ahead in blocks of about this many bytes, for runs of at least one such block
const U32 READ_AHEAD_BLOCK_BYTES = 1 << 20;

// a coded chunk longer than this is decoded from the stream instead of from memory
const I64 LARGEST_CHUNK_IN_MEMORY = 1 << 26;

// a chunk whose records would take more than this is not decoded ahead
const U64 LARGEST_CHUNK_RECORDS = 1 << 26;

// chunks handed to the workers at a time, per worker
const size_t CHUNKS_AHEAD_PER_WORKER = 2;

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

std::string format_text(const char* format, U32 a, U32 b)
{
  char text[128];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

}  // namespace

// A chunk handed to a worker: its coded bytes, and what decoding them gave.
struct LASreadPoint::DecodedChunk
{
  U32 chunk = 0;
  U32 points = 0;
  std::vector<U8> bytes;
  std::vector<U8> records;
  // the chunk decoded completely and ended with its last byte
  bool complete = false;
  // the fewest points after which decoding stood at the chunk's end
  U32 points_to_end = 0;
  // set by the worker under the workers' mutex
  bool finished = false;
};

// Worker threads, each with a point reader of its own set up like the caller's, that decode the
// chunks handed to them, oldest first.
class LASreadPoint::ChunkWorkers
{
public:
  // how a worker makes its decoder; null when it cannot
  typedef std::function<std::unique_ptr<LASreadPoint>()> MakeDecoder;

  // Starts `count` workers, each of which makes its decoder on its own thread: the decoder's memory
  // then comes from the thread's own part of the heap instead of lying between the data of other
  // threads, in cache lines that another thread changes all the time. Throws std::system_error when
  // a thread cannot be started and std::bad_alloc when no worker could make its decoder (the started
  // ones are stopped either way).
  ChunkWorkers(unsigned count, const MakeDecoder& make)
  {
    try
    {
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
  ~ChunkWorkers() { stop(); }
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // the workers with a decoder
  size_t count() const { return decoders; }

  void submit(DecodedChunk* chunk)
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      chunk->finished = false;
      waiting.push_back(chunk);
    }
    work.notify_one();
  }

  void wait(DecodedChunk* chunk)
  {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [chunk] { return chunk->finished; });
  }

private:
  void run(const MakeDecoder* make)
  {
    std::unique_ptr<LASreadPoint> decoder;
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
      decoder->decode_chunk(*chunk);
      lock.lock();
      chunk->finished = true;
      finished.notify_all();
    }
  }

  void stop()
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    work.notify_all();
    for (auto& thread : threads) thread.join();
    threads.clear();
  }

  std::vector<std::thread> threads;
  size_t reported = 0;  // workers that tried to make their decoder
  size_t decoders = 0;  // workers that did
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable finished;
  std::deque<DecodedChunk*> waiting;
  bool stopping = false;
};

LASreadPoint::LASreadPoint(U32 decompress_selective) : decompress_selective(decompress_selective) {}

LASreadPoint::~LASreadPoint() { stop_decoding_ahead(); }

bool LASreadPoint::setup(U32 n, const LASitem* items, const Corvex* record)
{
  records_wanted = false;
  // records read ahead for the old layout are delivered no more, nor decoded by the old coders
  stop_read_ahead();
  stop_decoding_ahead();
  workers.reset();
  workers_failed = false;
  setup_items = items;
  setup_record = record;
  raw_block_records = 0;
  raw_block_next = 0;
  if (n == 0 || items == nullptr) return false;
  if (record && (n != record->num_items || items != record->items)) return false;
  // a point record holds each of its parts once; a list that repeats one describes no record and,
  // read from a damaged file, would only multiply the coders (thousands of items in one record)
  U32 parts = 0;
  for (U32 i = 0; i < n; i++)
  {
    const U32 part = item_part(items[i]);
    if (part & parts) return false;
    parts |= part;
  }

  dec.reset();
  layered = false;
  chunked = false;
  if (record && record->compressor != Corvex::COMPRESSOR_NONE)
  {
    if (record->coder != Corvex::CODER_ARITHMETIC) return false;
    if (record->compressor > Corvex::COMPRESSOR_LAYERED) return false;
    dec.reset(new ArithmeticDecoder());
    layered = (record->compressor == Corvex::COMPRESSOR_LAYERED);
    chunked = (record->compressor != Corvex::COMPRESSOR_POINTWISE);
  }

  readers = nullptr;
  num_items = n;
  chunk_size = VARIABLE_CHUNKS;
  record_chunk_size = VARIABLE_CHUNKS;
  raw_readers.clear();
  raw_list.clear();
  coded_readers.clear();
  coded_list.clear();
  point_size = 0;
  for (U32 i = 0; i < n; i++)
  {
    LASitemReaderRaw* raw = create_raw_item_reader(items[i]);
    if (raw == nullptr) return false;
    raw_readers.emplace_back(raw);
    raw_list.push_back(raw);
    point_size += items[i].size;
  }
  if (!raw_layout.setup(n, items)) return false;
  raw_block.clear();
  raw_block_records = 0;
  raw_block_next = 0;

  if (!dec) return true;

  for (U32 i = 0; i < n; i++)
  {
    // LAS 1.4 items are coded only in layers, legacy items only point-wise
    if (is_las14_item(items[i]) != layered) return false;
    LASitemDecoder* coded = create_item_decoder(items[i], dec.get(), decompress_selective);
    if (coded == nullptr) return false;
    coded_readers.emplace_back(coded);
    coded_list.push_back(coded);
  }

  // seeking decodes the skipped points into a scratch point of the same layout
  seek_point.reset(new LASpoint());
  if (!seek_point->init(nullptr, n, items, nullptr)) return false;

  if (chunked && record->chunk_size != 0) record_chunk_size = record->chunk_size;
  return true;
}

void LASreadPoint::reset_chunk_table()
{
  chunk_size = record_chunk_size;
  chunk_count = chunk_size;
  current_chunk = 0;
  number_chunks = chunked ? NOT_LOOKED_FOR : 0;
  tabled_chunks = 0;
  table_unusable = false;
  chunk_starts.clear();
  chunk_totals.clear();
  chunks_end = -1;
  guard_last_chunk = false;
}

bool LASreadPoint::init(ByteStreamIn* stream, U64 records)
{
  if (stream == nullptr) return false;
  stop_read_ahead();
  instream = stream;
  raw_block_records = 0;
  raw_block_next = 0;
  raw_blocks_in_order = 0;
  raw_records = records;
  raw_records_ahead = records;
  // a file stream counts what a short read consumed, so the records before the end are kept
  const U32 record_size = raw_layout.size();
  const bool from_file = dynamic_cast<ByteStreamInFile*>(stream) != nullptr;
  raw_in_blocks = !dec && records > 1 && record_size > 0 && from_file;
  chunks_in_memory = dec && chunked && !layered && from_file;
  ahead_possible = dec && chunked && from_file && stream->isSeekable();
  const size_t block_size = raw_in_blocks ? std::max<U32>(1, RAW_BLOCK_BYTES / record_size) * record_size : record_size;
  // never empty, so that even a record of no bytes has a place
  if (raw_block.size() < std::max<size_t>(1, block_size)) raw_block.resize(std::max<size_t>(1, block_size));
  for (auto& raw : raw_readers) raw->bind(stream);
  error_message.clear();
  warning_message.clear();
  stop_decoding_ahead();
  if (dec)
  {
    // the next read starts a chunk; a chunked stream's table is looked for then
    reset_chunk_table();
    point_start = 0;
    chunk_started = false;
    coders_spent = false;
    readers = nullptr;
  }
  else
  {
    point_start = stream->tell();
    readers = raw_list.data();
  }
  return true;
}

bool LASreadPoint::read_next(U8* const* point)
{
  U32 context = 0;
  try
  {
    if (!dec)
    {
      read_raw(point);
      return true;
    }

    // coders that stopped mid-symbol or were finished decode nothing more; a seek starts a chunk afresh
    if (coders_spent) return false;

    if (chunk_count == chunk_size)
    {
      if (chunk_from_worker)
      {
        // the worker checked that the chunk ends where the next one starts
        chunk_from_worker = false;
        current_chunk++;
        if (take_decoded_chunk(point)) return true;
      }
      else if (chunk_started)
      {
        // the chunk just read must end where the table says the next one starts
        const I64 chunk_end = decoded_position();
        dec->done();
        current_chunk++;
        if (current_chunk < tabled_chunks && chunk_end != chunk_starts[current_chunk])
        {
          current_chunk--;
          throw CORRUPT_DATA;
        }
        if (take_decoded_chunk(point)) return true;
      }
      if (!start_chunk())
      {
        error_message = "cannot read chunk table";
        return false;
      }
      // the chunks end where the chunk table begins: a chunk cannot start there
      if (chunks_end >= 0 && point_start >= chunks_end) throw END_OF_DATA;
      if (current_chunk == tabled_chunks)
      {
        // no table, or one that ends before this chunk: table the chunk start now
        if (current_chunk >= chunk_starts.size()) chunk_starts.resize(chunk_starts.size() + CHUNK_TABLE_GROWTH);
        chunk_starts[current_chunk] = point_start;
        tabled_chunks++;
      }
      else if (!chunk_totals.empty())
      {
        // a chunk beyond the table of variable chunk sizes holds no points
        if (current_chunk + 1 >= chunk_totals.size()) throw END_OF_DATA;
        chunk_size = chunk_totals[current_chunk + 1] - chunk_totals[current_chunk];
      }
      chunk_count = 0;
    }
    chunk_count++;

    if (readers)
    {
      // a layered chunk states how many points it holds
      if (layered && guard_last_chunk && chunk_count > layered_chunk_points) throw END_OF_DATA;
      for (U32 i = 0; i < num_items; i++) readers[i]->read(point[i], context);
    }
    else
    {
      read_first_point_of_chunk(point, context);
    }
    // a point-wise coded point whose decoding took bytes beyond the chunks was never written
    if (!layered && guard_last_chunk && chunks_end >= 0 && decoded_position() > chunks_end) throw END_OF_DATA;
    return true;
  }
  catch (int e)
  {
    if (e == END_OF_DATA)
    {
      error_message = dec ? format_text("end-of-file during chunk with index %u", current_chunk, 0) : "end-of-file";
    }
    else
    {
      error_message = format_text("chunk with index %u of %u is corrupt", current_chunk, tabled_chunks);
      if (current_chunk + 1 < tabled_chunks)
      {
        // go on with the next chunk
        if (dec) dec->done();
        instream->seek(chunk_starts[current_chunk + 1]);
        chunk_count = chunk_size;
        return false;
      }
    }
    // nowhere to go on: later reads fail with this error instead of decoding with spent coders
    if (dec) coders_spent = true;
    return false;
  }
}

void LASreadPoint::read_raw(U8* const* point)
{
  if (raw_block_next == raw_block_records) fill_raw_block();
  raw_mover(raw_layout, raw_records_at + static_cast<size_t>(raw_block_next) * raw_step, point);
  raw_block_next++;
}

void LASreadPoint::fill_raw_block()
{
  const U32 record_size = raw_layout.size();
  raw_block_next = 0;
  raw_block_records = 0;
  if ((read_ahead && read_ahead->running()) || start_read_ahead())
  {
    if (take_block_read_ahead()) return;
  }
  take_records_at(raw_block.data());
  const U32 capacity = raw_in_blocks ? static_cast<U32>(raw_block.size() / record_size) : 1;
  if (capacity < 2 || raw_records_ahead < 2)
  {
    // one record; beyond the announced records, or when a short read would lose what it consumed
    instream->getBytes(raw_block.data(), record_size);
    if (raw_records_ahead) raw_records_ahead--;
    raw_block_records = 1;
    return;
  }
  const U32 wanted = static_cast<U32>(std::min<U64>(capacity, raw_records_ahead));
  const I64 before = instream->tell();
  try
  {
    instream->getBytes(raw_block.data(), wanted * record_size);
    raw_records_ahead -= wanted;
    raw_block_records = wanted;
    raw_blocks_in_order++;
  }
  catch (int)
  {
    // the data ends inside the block: deliver its complete records; the record after them is
    // read on its own and meets the end
    const I64 arrived = instream->tell() - before;
    raw_records_ahead = 0;
    raw_block_records = arrived > 0 ? static_cast<U32>(arrived / record_size) : 0;
    if (raw_block_records == 0) throw;
  }
}

// After one block read in order, the rest of a long run is read ahead by a worker, from a file
// that reads at explicit positions; the stream itself stays where the caller's reading stands.
bool LASreadPoint::start_read_ahead()
{
  if (!raw_in_blocks || raw_blocks_in_order == 0 || coder_threads() == 0) return false;
  const U32 record_size = raw_layout.size();
  if (raw_records_ahead < 2 || raw_records_ahead * record_size < READ_AHEAD_BLOCK_BYTES) return false;
  const int descriptor = static_cast<ByteStreamInFile*>(instream)->positioned_descriptor();
  if (descriptor < 0) return false;
  if (!read_ahead) read_ahead.reset(new RawReadAhead());
  read_ahead_end = instream->tell();
  const size_t block_bytes = static_cast<size_t>(std::max<U32>(1, READ_AHEAD_BLOCK_BYTES / record_size)) * record_size;
  // a count beyond any file is read in runs of at most a terabyte, each started like this one
  const U64 run_records = std::min<U64>(raw_records_ahead, (U64(1) << 40) / record_size);
  if (!raw_layout.has_images() || coder_threads() < 2 || records_wanted)
    return read_ahead->start(descriptor, read_ahead_end, run_records * record_size, block_bytes);
  // a second worker converts the records into images of what they become in the point
  const RawRecordLayout layout = raw_layout;
  const size_t image_bytes = block_bytes / record_size * layout.image_size();
  return read_ahead->start(
      descriptor, read_ahead_end, run_records * record_size, block_bytes,
      [layout, record_size](const U8* bytes, size_t size, U8* images) {
        layout.to_images(bytes, static_cast<U32>(size / record_size), images);
      },
      image_bytes);
}

void LASreadPoint::take_records_at(const U8* records)
{
  raw_records_at = records;
  raw_mover = raw_layout.record_mover();
  raw_step = raw_layout.size();
  raw_are_records = true;
}

// The next block from the worker; the stream is moved behind it, as if it had read the block
// itself. A block cut short by the end of the file delivers its complete records, and the record
// after them is read from the stream on its own and meets the end there.
bool LASreadPoint::take_block_read_ahead()
{
  const U32 record_size = raw_layout.size();
  const U8* bytes = nullptr;
  size_t size = 0;
  const U8* images = nullptr;
  if (!read_ahead->next(bytes, size, &images))
  {
    read_ahead->stop();
    return false;
  }
  const U32 records = static_cast<U32>(size / record_size);
  read_ahead_end += static_cast<I64>(records) * record_size;
  if (!instream->seek(read_ahead_end))
  {
    read_ahead->stop();
    raw_records_ahead = 0;
    throw END_OF_DATA;
  }
  if (records * static_cast<size_t>(record_size) != size)
  {
    // the file ended inside this block: nothing follows it
    read_ahead->stop();
    raw_records_ahead = 0;
  }
  else
  {
    raw_records_ahead -= records;
  }
  if (records == 0) return false;
  if (images)
  {
    raw_records_at = images;
    raw_mover = raw_layout.image_mover();
    raw_step = raw_layout.image_size();
    raw_are_records = false;
  }
  else
  {
    take_records_at(bytes);
  }
  raw_block_records = records;
  return true;
}

void LASreadPoint::stop_read_ahead()
{
  if (read_ahead) read_ahead->stop();
}

void LASreadPoint::read_first_point_of_chunk(U8* const* point, U32& context)
{
  for (U32 i = 0; i < num_items; i++) raw_list[i]->read(point[i], context);
  if (layered)
  {
    // the layered coders read their layers themselves; the decoder only carries the stream
    dec->init(instream, false);
    U8 count[4];
    instream->get32bitsLE(count);
    std::memcpy(&layered_chunk_points, count, 4);
    for (U32 i = 0; i < num_items; i++)
    {
      if (!coded_readers[i]->read_layer_sizes()) throw CORRUPT_DATA;
    }
    // layers that the data cannot hold: when no later chunk is known to start, the data simply
    // ends inside this chunk; otherwise the chunk is damaged and reading goes on with the next one
    const int failure = (current_chunk + 1 < tabled_chunks) ? CORRUPT_DATA : END_OF_DATA;
    for (U32 i = 0; i < num_items; i++)
    {
      if (!coded_readers[i]->init(point[i], context)) throw failure;
    }
  }
  else
  {
    for (U32 i = 0; i < num_items; i++)
    {
      if (!coded_readers[i]->init(point[i], context)) throw CORRUPT_DATA;
    }
    start_chunk_decoder();
  }
  readers = coded_list.data();
}

bool LASreadPoint::take_decoded_chunk(U8* const* point)
{
  // the current chunk, when it comes next from the workers: a seek or a chunk decoded here lets
  // the chunks ahead start again from it
  if (!start_workers()) return false;
  if (chunks_ahead.empty() ? next_ahead != current_chunk : chunks_ahead.front()->chunk != current_chunk)
  {
    stop_decoding_ahead();
    next_ahead = current_chunk;
  }
  decode_ahead();
  if (!chunks_ahead.empty())
  {
    std::unique_ptr<DecodedChunk> chunk = std::move(chunks_ahead.front());
    chunks_ahead.pop_front();
    workers->wait(chunk.get());
    const bool complete = chunk->complete;
    if (complete)
    {
      raw_block.swap(chunk->records);
      take_records_at(raw_block.data());
      raw_block_records = chunk->points;
      raw_block_next = 1;
      raw_layout.to_point(raw_block.data(), point);
      worker_points_to_end = chunk->points_to_end;
      chunk_size = chunk->points;
      chunk_count = chunk->points;
      point_start = chunk_starts[current_chunk];
      chunk_started = true;
      chunk_from_worker = true;
      coders_spent = false;
      guard_last_chunk = false;
      readers = nullptr;
    }
    spare_chunks.push_back(std::move(chunk));
    if (complete)
    {
      decode_ahead();
      return true;
    }
  }
  // decoded here, from where the chunk starts
  if (stream_ahead)
  {
    stream_ahead = false;
    instream->seek(chunk_starts[current_chunk]);
  }
  return false;
}

bool LASreadPoint::start_workers()
{
  if (workers) return true;
  if (workers_failed || !ahead_possible) return false;
  const unsigned threads = coder_threads();
  if (threads == 0) return false;
  try
  {
    const U32 items = num_items;
    const LASitem* item_list = setup_items;
    const Corvex* record = setup_record;
    const U32 selective = decompress_selective;
    workers.reset(new ChunkWorkers(threads, [=]() {
      std::unique_ptr<LASreadPoint> decoder(new LASreadPoint(selective));
      if (!decoder->setup(items, item_list, record)) decoder.reset();
      return decoder;
    }));
  }
  catch (const std::exception&)
  {
    workers_failed = true;
    return false;
  }
  next_ahead = current_chunk;
  return true;
}

void LASreadPoint::decode_ahead()
{
  // the last two tabled chunks are checked point by point against the end of the data: never ahead
  while (chunks_ahead.size() < CHUNKS_AHEAD_PER_WORKER * workers->count() && next_ahead + 2 < tabled_chunks)
  {
    const I64 start = chunk_starts[next_ahead];
    const I64 size = chunk_starts[next_ahead + 1] - start;
    const U32 points =
        chunk_totals.empty() ? record_chunk_size : chunk_totals[next_ahead + 1] - chunk_totals[next_ahead];
    if (size <= 0 || size > LARGEST_CHUNK_IN_MEMORY || points == 0 || points == VARIABLE_CHUNKS ||
        static_cast<U64>(points) * point_size > LARGEST_CHUNK_RECORDS)
      return;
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
      return;
    }
    stream_ahead = true;
    if (instream->tell() != start && !instream->seek(start)) return;
    try
    {
      instream->getBytes(chunk->bytes.data(), static_cast<U32>(size));
    }
    catch (int)
    {
      // the data ends before the chunk does: it is decoded here and meets the end there
      return;
    }
    chunk->chunk = next_ahead;
    chunk->points = points;
    workers->submit(chunk.get());
    chunks_ahead.push_back(std::move(chunk));
    next_ahead++;
  }
}

void LASreadPoint::stop_decoding_ahead()
{
  for (auto& chunk : chunks_ahead)
  {
    workers->wait(chunk.get());
    spare_chunks.push_back(std::move(chunk));
  }
  chunks_ahead.clear();
  if (chunk_from_worker)
  {
    // the points of the chunk handed out can only be had again by decoding it afresh
    chunk_from_worker = false;
    raw_block_records = 0;
    raw_block_next = 0;
    coders_spent = true;
  }
}

void LASreadPoint::decode_chunk(DecodedChunk& chunk)
{
  chunk.complete = false;
  chunk.points_to_end = 0;
  ByteStreamInArrayLE stream;
  stream.setBuffer(chunk.bytes.data(), static_cast<I64>(chunk.bytes.size()));
  const I64 end = static_cast<I64>(chunk.bytes.size());
  for (auto& raw : raw_readers) raw->bind(&stream);
  // every point is decoded into the scratch point, as the caller's point would be, and kept as its record
  U8* const* point = seek_point->point;
  U8* record = chunk.records.data();
  try
  {
    U32 context = 0;
    for (U32 i = 0; i < num_items; i++) raw_list[i]->read(point[i], context);
    if (layered)
    {
      dec->init(&stream, false);
      U8 count[4];
      stream.get32bitsLE(count);
      for (U32 i = 0; i < num_items; i++)
      {
        if (!coded_readers[i]->read_layer_sizes()) throw CORRUPT_DATA;
      }
      for (U32 i = 0; i < num_items; i++)
      {
        if (!coded_readers[i]->init(point[i], context)) throw CORRUPT_DATA;
      }
    }
    else
    {
      for (U32 i = 0; i < num_items; i++)
      {
        if (!coded_readers[i]->init(point[i], context)) throw CORRUPT_DATA;
      }
      dec->init(&stream);
    }
    for (U32 n = 1;; n++)
    {
      raw_layout.from_point(point, record);
      if (chunk.points_to_end == 0 && dec->tell() == end) chunk.points_to_end = n;
      if (n == chunk.points) break;
      record += point_size;
      context = 0;
      for (U32 i = 0; i < num_items; i++) coded_list[i]->read(point[i], context);
    }
    chunk.complete = (chunk.points_to_end != 0);
  }
  catch (int)
  {}
  catch (const std::bad_alloc&)
  {}
  dec->done();
  for (auto& raw : raw_readers) raw->bind(nullptr);
}

I64 LASreadPoint::decoded_position() const
{
  // a decoder may have taken bytes ahead of what it consumed; when it is not bound, the stream's
  // position is where reading stands
  return dec->getByteStreamIn() ? dec->tell() : instream->tell();
}

void LASreadPoint::start_chunk_decoder()
{
  const I64 here = instream->tell();
  const I64 chunk_end = (current_chunk + 1 < tabled_chunks) ? chunk_starts[current_chunk + 1] : here;
  if (!chunks_in_memory || chunk_end <= here || chunk_end - here > LARGEST_CHUNK_IN_MEMORY)
  {
    dec->init(instream);
    return;
  }
  // the rest of the chunk in one read; when the data ends early the bytes that did arrive are
  // decoded and the decoder meets the end of the stream after them, as it would reading directly
  const size_t size = static_cast<size_t>(chunk_end - here);
  if (chunk_bytes.size() < size) chunk_bytes.resize(size);
  size_t arrived = size;
  try
  {
    instream->getBytes(chunk_bytes.data(), static_cast<U32>(size));
  }
  catch (int)
  {
    const I64 read = instream->tell() - here;
    arrived = read > 0 ? static_cast<size_t>(read) : 0;
  }
  dec->init(chunk_bytes.data(), arrived, instream);
}

bool LASreadPoint::start_chunk()
{
  if (table_unusable) return false;
  if (number_chunks == NOT_LOOKED_FOR)
  {
    if (!load_chunk_table())
    {
      table_unusable = true;
      number_chunks = 0;
      tabled_chunks = 0;
      chunk_starts.clear();
      chunk_totals.clear();
      return false;
    }
    current_chunk = 0;
    if (chunk_totals.size() > 1) chunk_size = chunk_totals[1];
  }
  point_start = instream->tell();
  chunk_started = true;
  coders_spent = false;
  readers = nullptr;
  // in the last chunk known, every point must come from the chunk's own data
  guard_last_chunk = current_chunk + 2 >= tabled_chunks;
  return true;
}

bool LASreadPoint::load_chunk_table()
{
  I64 table_offset = 0;
  if (!read_bytes(instream, &table_offset, 8)) return false;
  const I64 chunks_start = instream->tell();
  const bool variable = (chunk_size == VARIABLE_CHUNKS);

  if (table_offset == chunks_start - 8)
  {
    // the writer never came to write the table: build it while reading
    if (variable) return false;
    number_chunks = CHUNK_TABLE_GROWTH;
    chunk_starts.assign(CHUNK_TABLE_GROWTH + 1, 0);
    chunk_starts[0] = chunks_start;
    tabled_chunks = 1;
    return true;
  }

  if (!instream->isSeekable())
  {
    // read front to back, tabling the chunk starts on the way; the chunks end where the table begins
    if (variable) return false;
    if (table_offset >= chunks_start) chunks_end = table_offset;
    number_chunks = 0;
    tabled_chunks = 0;
    return true;
  }

  bool count_read = false;
  bool table_read = false;
  try
  {
    if (table_offset == -1)
    {
      // a writer that could not seek back put the table's offset into the last 8 bytes
      if (!instream->seekEnd(8)) throw CORRUPT_DATA;
      instream->get64bitsLE(reinterpret_cast<U8*>(&table_offset));
    }
    // a table said to lie past the end of the data (a file cut short) is not looked for there: a
    // seek beyond the end would leave a standard stream unable to seek back to the chunks
    if (!instream->seekEnd(0)) throw CORRUPT_DATA;
    const I64 data_end = instream->tell();
    if (table_offset < chunks_start || table_offset > data_end - 8 || !instream->seek(table_offset)) throw CORRUPT_DATA;

    U32 version;
    instream->get32bitsLE(reinterpret_cast<U8*>(&version));
    if (version != CHUNK_TABLE_VERSION) throw CORRUPT_DATA;
    U32 count;
    instream->get32bitsLE(reinterpret_cast<U8*>(&count));
    // every chunk holds at least a raw point and 4 more bytes before the table
    if (count == NOT_LOOKED_FOR) throw CORRUPT_DATA;
    if (static_cast<U64>(count) * (point_size + 4u) > static_cast<U64>(table_offset - chunks_start)) throw CORRUPT_DATA;

    number_chunks = count;
    count_read = true;
    chunk_totals.clear();
    if (variable) chunk_totals.assign(static_cast<size_t>(count) + 1, 0);
    chunk_starts.assign(static_cast<size_t>(count) + 1, 0);
    chunk_starts[0] = chunks_start;
    tabled_chunks = 1;
    if (count > 0)
    {
      dec->init(instream);
      IntegerCompressor ic(dec.get(), CHUNK_TABLE_BITS, CHUNK_TABLE_CONTEXTS, CHUNK_TABLE_BITS_HIGH, CHUNK_TABLE_RANGE);
      ic.initDecompressor();
      for (U32 i = 1; i <= count; i++)
      {
        if (variable)
        {
          chunk_totals[i] = static_cast<U32>(ic.decompress(i > 1 ? static_cast<I32>(chunk_totals[i - 1]) : 0, 0));
        }
        chunk_starts[i] = ic.decompress(i > 1 ? static_cast<I32>(chunk_starts[i - 1]) : 0, 1);
        tabled_chunks++;
      }
      dec->done();
    }
    table_read = true;
  }
  catch (int)
  {}
  catch (std::bad_alloc&)
  {}
  dec->done();

  // turn the byte lengths into positions; a chunk that does not lie after its predecessor and
  // before the table ends the usable part of the table
  U32 usable = tabled_chunks ? 1 : 0;
  while (usable < tabled_chunks)
  {
    I64 start = chunk_starts[usable - 1] + chunk_starts[usable];
    if (start <= chunk_starts[usable - 1] || start > table_offset) break;
    chunk_starts[usable] = start;
    usable++;
  }
  // a complete table ends where the table itself begins; one that does not is wrong throughout
  if (table_read && usable == tabled_chunks && chunk_starts[usable - 1] != table_offset) usable = 1;
  if (variable)
  {
    // turn the point counts into totals; every chunk holds at least one point
    bool totals_ok = table_read && usable == tabled_chunks;
    for (U32 i = 1; totals_ok && i < chunk_totals.size(); i++)
    {
      U64 total = static_cast<U64>(chunk_totals[i - 1]) + chunk_totals[i];
      if (chunk_totals[i] == 0 || total > 0xFFFFFFFFu)
        totals_ok = false;
      else
        chunk_totals[i] = static_cast<U32>(total);
    }
    if (!totals_ok)
    {
      chunk_totals.clear();
      return false;
    }
  }
  if (table_read && usable == tabled_chunks) chunks_end = table_offset;
  if (!table_read || usable != tabled_chunks)
  {
    if (!count_read)
    {
      number_chunks = CHUNK_TABLE_GROWTH;
      chunk_starts.assign(CHUNK_TABLE_GROWTH + 1, 0);
      chunk_starts[0] = chunks_start;
      tabled_chunks = 1;
    }
    else
    {
      tabled_chunks = usable;
    }
    warning_message = "corrupt chunk table";
  }
  return instream->seek(chunks_start);
}

U32 LASreadPoint::find_chunk(U32 target, U32 low, U32 high) const
{
  while (low + 1 < high)
  {
    U32 mid = low + (high - low) / 2;
    if (target >= chunk_totals[mid])
      low = mid;
    else
      high = mid;
  }
  return low;
}

bool LASreadPoint::seek(U32 current, U32 target)
{
  if (instream == nullptr || !instream->isSeekable()) return false;

  if (!dec)
  {
    if (current == target) return true;
    // the block read ahead holds other records now
    stop_read_ahead();
    raw_blocks_in_order = 0;
    raw_block_records = 0;
    raw_block_next = 0;
    raw_records_ahead = raw_records > target ? raw_records - target : 0;
    return instream->seek(point_start + static_cast<I64>(point_size) * target);
  }

  // the stream moves; a chunk handed out from a worker is decoded afresh up to the target
  stop_decoding_ahead();
  if (!chunk_started)
  {
    if (!start_chunk())
    {
      error_message = "cannot read chunk table";
      return false;
    }
    chunk_count = 0;
  }

  U32 delta = 0;
  if (tabled_chunks > 0)
  {
    U32 target_chunk;
    if (!chunk_totals.empty())
    {
      if (number_chunks == 0) return false;
      target_chunk = find_chunk(target, 0, number_chunks);
      chunk_size = chunk_totals[target_chunk + 1] - chunk_totals[target_chunk];
      delta = target - chunk_totals[target_chunk];
    }
    else
    {
      target_chunk = target / chunk_size;
      delta = target % chunk_size;
    }
    if (target_chunk >= tabled_chunks)
    {
      // beyond the table: go on from the last known chunk and table the others on the way
      if (current_chunk < tabled_chunks - 1 || coders_spent)
      {
        dec->done();
        current_chunk = tabled_chunks - 1;
        if (!instream->seek(chunk_starts[current_chunk]) || !start_chunk()) return false;
        chunk_count = 0;
      }
      delta += chunk_size * (target_chunk - current_chunk) - chunk_count;
    }
    else if (current_chunk != target_chunk || current > target || coders_spent)
    {
      dec->done();
      current_chunk = target_chunk;
      if (!instream->seek(chunk_starts[current_chunk]) || !start_chunk()) return false;
      chunk_count = 0;
    }
    else
    {
      delta = target - current;
    }
  }
  else if (current > target || coders_spent)
  {
    // one chunk without a table: start over
    dec->done();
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
    if (!read(seek_point->point)) return false;
  }
  return true;
}

bool LASreadPoint::check_end()
{
  if (chunk_from_worker)
  {
    // the chunk ends well when decoding stood at its end after the points handed out
    chunk_from_worker = false;
    raw_block_records = raw_block_next;
    coders_spent = true;
    current_chunk++;
    if (raw_block_next < worker_points_to_end)
    {
      error_message = format_text("chunk with index %u of %u is corrupt", current_chunk, tabled_chunks);
      return false;
    }
    return true;
  }
  if (dec && readers != nullptr && readers == coded_list.data())
  {
    const I64 chunk_end = decoded_position();
    dec->done();
    coders_spent = true;
    current_chunk++;
    if (current_chunk < tabled_chunks && chunk_end != chunk_starts[current_chunk])
    {
      error_message = format_text("chunk with index %u of %u is corrupt", current_chunk, tabled_chunks);
      return false;
    }
  }
  return true;
}

bool LASreadPoint::done()
{
  // the workers' threads end with the reading; a further init starts them again
  stop_read_ahead();
  stop_decoding_ahead();
  workers.reset();
  instream = nullptr;
  for (auto& raw : raw_readers) raw->bind(nullptr);
  return true;
}
