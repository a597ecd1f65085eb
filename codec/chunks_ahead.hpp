#ifndef CODEC_CHUNKS_AHEAD_HPP
#define CODEC_CHUNKS_AHEAD_HPP

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/chunk_decoder.hpp"
#include "codec/raw_record.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class ChunkTableReader;
class Corvex;

// Worker threads, each with a chunk decoder of its own set up like the caller's, that decode the
// chunks handed to them, oldest first. The caller hands a chunk over with submit and may touch it
// again only after wait returned for it; the queue, the counters and every chunk's `finished` live
// behind the one mutex. A chunk that fails to decode comes back incomplete, never as an exception.
class ChunkWorkers
{
public:
  // how a worker makes its decoder; null when it cannot
  typedef std::function<std::unique_ptr<ChunkDecoder>()> MakeDecoder;

  // Starts `count` workers, each of which makes its decoder on its own thread: the decoder's memory
  // then comes from the thread's own part of the heap instead of lying between the data of other
  // threads, in cache lines that another thread changes all the time. Throws std::system_error when
  // a thread cannot be started and std::bad_alloc when no worker could make its decoder (the started
  // ones are stopped either way). The chunks decode into records of `layout`, `point_size` apart.
  ChunkWorkers(unsigned count, const MakeDecoder& make, const RawRecordLayout& layout, U32 point_size);
  ~ChunkWorkers() { stop(); }
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // the workers with a decoder
  size_t count() const { return decoders; }

  void submit(DecodedChunk* chunk);
  void wait(DecodedChunk* chunk);

private:
  void run(const MakeDecoder* make);
  void stop();

  const RawRecordLayout layout;
  const U32 point_size;
  std::vector<std::thread> threads;
  size_t reported = 0;  // workers that tried to make their decoder
  size_t decoders = 0;  // workers that did
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable finished;
  std::deque<DecodedChunk*> waiting;
  bool stopping = false;
};

// The chunks of a seekable compressed file whose chunk table is known, read by the caller's thread
// and decoded ahead on workers (as many as coder_threads() allows and the memory set aside for
// chunks ahead can keep busy) into raw records that the point reader then hands out in order. Only
// a chunk that decoded completely and ended exactly where the table says is taken from a worker;
// the last two tabled chunks are never decoded ahead, as they are checked point by point against
// the end of the data.
//
// Used by the point reader's thread; the workers touch only the chunks handed to them.
class ChunksAhead
{
public:
  ChunksAhead();
  ~ChunksAhead();
  ChunksAhead(const ChunksAhead&) = delete;
  ChunksAhead& operator=(const ChunksAhead&) = delete;

  // for a new layout: the workers end; what they need to make their own decoders and the size of a
  // chunk's records
  void setup(U32 num_items, const LASitem* items, const Corvex* record, U32 decompress_selective,
             const RawRecordLayout& layout, U32 point_size, U32 chunk_size);
  // after stop: whether the chunks of the stream bound now can be read ahead
  void init(bool possible);

  // Chunk `current` when a worker decoded it completely: its records, to be handed out and then
  // given back by taken before any other call; null otherwise, with the stream where the chunk
  // starts, to be decoded by the caller. When the chunks ahead are not the ones from `current` on
  // (after a seek, or a chunk decoded by the caller), they start again from it.
  DecodedChunk* take(U32 current, ByteStreamIn* instream, const ChunkTableReader& table);
  // the chunk taken is handed out: its buffers serve again, and further chunks go to the workers
  void taken(ByteStreamIn* instream, const ChunkTableReader& table);
  // waits for the chunks handed to the workers and drops them
  void stop();
  // stops and ends the workers' threads; the next take starts them again
  void end();

private:
  bool start_workers(U32 current, const ChunkTableReader& table);
  void decode_ahead(ByteStreamIn* instream, const ChunkTableReader& table);
  // a chunk to read the bytes of `size` into, with room for the records of `points`; null without memory
  std::unique_ptr<DecodedChunk> spare_chunk(I64 size, U32 points);

  // what the workers need to set up their own decoders
  U32 num_items = 0;
  const LASitem* setup_items = nullptr;
  const Corvex* setup_record = nullptr;
  U32 decompress_selective = 0;
  RawRecordLayout layout;
  U32 point_size = 0;
  U32 record_chunk_size = 0;  // points per chunk of fixed chunk sizes
  std::unique_ptr<ChunkWorkers> workers;
  bool possible = false;        // a seekable file: its chunks can be read ahead
  bool workers_failed = false;  // no worker thread could be started: decode on the caller's thread
  // the chunks handed to the workers in chunk order, the chunk taken, and finished ones kept for
  // their buffers
  std::deque<std::unique_ptr<DecodedChunk>> chunks_ahead;
  U64 bytes_ahead = 0;  // the coded bytes and records of the chunks ahead
  std::unique_ptr<DecodedChunk> taken_chunk;
  std::vector<std::unique_ptr<DecodedChunk>> spare_chunks;
  U32 next_ahead = 0;         // the next chunk to hand to a worker
  bool stream_ahead = false;  // reading chunks ahead moved the stream from where decoding stands
};

#endif
