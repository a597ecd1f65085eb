#ifndef CODEC_CHUNK_ENCODER_POOL_HPP
#define CODEC_CHUNK_ENCODER_POOL_HPP

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/chunk_encoder.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

// Codes the chunks of one point block on worker threads while the caller gathers the next.
// The caller copies each point into the chunk being gathered and hands the chunk over when it is
// complete; a worker codes it with coders of its own into memory; the caller takes the coded
// chunks back strictly in the order they were handed over and writes them itself. Only the
// queue of handed-over chunks and their "coded" marks are shared, behind one mutex.
class ChunkEncoderPool
{
public:
  // A chunk of gathered points and the bytes it was coded into.
  class Chunk;

  // The pool for points of this layout; `most_points` bounds the points of one gathered chunk and
  // `most_chunks` the chunks held at once (the one being gathered and those handed over).
  ChunkEncoderPool(const PointImageLayout& layout, U32 most_points, U32 most_chunks);
  // Stops the workers without coding what is still queued, and joins them.
  ~ChunkEncoderPool();
  ChunkEncoderPool(const ChunkEncoderPool&) = delete;
  ChunkEncoderPool& operator=(const ChunkEncoderPool&) = delete;

  // Starts up to `workers` threads, each with coders set up like `model`; false when none could be started.
  bool start(const ChunkEncoder& model, unsigned workers);

  // Copies a point into the chunk being gathered (one pointer per item: where its bytes are).
  void gather(const U8* const* point)
  {
    if (gathering_count == gathering_room) grow();
    layout.gather(point, gathering_at + static_cast<size_t>(gathering_count) * layout.size());
    gathering_count++;
  }
  // points gathered into the current chunk so far
  U32 gathered() const { return gathering_count; }
  // the most points one gathered chunk may hold
  U32 most_points() const { return most_gathered; }
  // the item pointers of a gathered point, for coding it on the calling thread instead
  void gathered_point(U32 index, const U8** point) const
  {
    layout.pointers(gathering_at + static_cast<size_t>(index) * layout.size(), point);
  }
  // forgets the points gathered so far
  void drop_gathered() { gathering_count = 0; }

  // Hands the gathered chunk (at least one point) to the workers and starts an empty one.
  void hand_over();
  // true while chunks handed over have not been taken back
  bool busy() const { return !handed_over.empty(); }
  // true when no further chunk may be handed over before the oldest is taken back
  bool full() const { return handed_over.size() + 1 >= most_held; }

  // The oldest chunk handed over once it is coded, waiting for it when asked to; null when none is
  // handed over, or when it is not coded yet and waiting was not asked for.
  const Chunk* oldest(bool wait);
  // Takes the oldest chunk back after its bytes were written.
  void release_oldest();

  // Codes the newest chunk that no worker has started on the calling thread, with its coders;
  // false when none is waiting. Lets the caller work instead of waiting for the oldest chunk.
  bool code_waiting_chunk(ChunkEncoder& set);

private:
  void grow();
  void work(const ChunkEncoder* model);
  // codes a chunk into its bytes; false when memory ran out
  static bool code(Chunk& chunk, ChunkEncoder& set, const PointImageLayout& slots, const U8** point);

  const PointImageLayout layout;
  const U32 most_gathered;
  const U32 most_held;

  // the chunk being gathered (the caller's alone)
  std::unique_ptr<Chunk> gathering;
  U8* gathering_at = nullptr;
  U32 gathering_count = 0;
  U32 gathering_room = 0;
  // chunks handed over, oldest first, and chunks ready to gather again (the caller's alone)
  std::deque<std::unique_ptr<Chunk>> handed_over;
  std::vector<std::unique_ptr<Chunk>> spare;

  // the workers, each with coders of its own
  std::vector<std::thread> workers;
  // shared with the workers: the chunks waiting for a worker, their marks, the stop request
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable chunk_coded;
  std::deque<Chunk*> queue;
  bool stopping = false;
  size_t workers_reported = 0;  // workers that tried to set up their coders
  size_t workers_set_up = 0;    // workers that did
};

// The bytes of a coded chunk in memory; a failed allocation is remembered.
class CodedChunkBytes : public ByteStreamOutArrayLE
{
public:
  // empties the bytes, keeping the memory for the next chunk
  void restart()
  {
    seek(0);
    failed = false;
  }
  bool putByte(U8 byte) override { return track(ByteStreamOutArrayLE::putByte(byte)); }
  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    return track(ByteStreamOutArrayLE::putBytes(bytes, num_bytes));
  }
  bool has_failed() const { return failed; }

private:
  bool track(bool ok)
  {
    if (!ok) failed = true;
    return ok;
  }
  bool failed = false;
};

class ChunkEncoderPool::Chunk
{
public:
  U32 points() const { return count; }
  // false when coding ran out of memory: the bytes are incomplete
  bool coded_whole() const { return whole; }
  const U8* bytes() const { return coded.getBuffer(); }
  U32 num_bytes() const { return static_cast<U32>(coded.tell()); }

private:
  friend class ChunkEncoderPool;
  std::vector<U64> slots;  // the gathered points; U64 keeps every slot at a multiple of 8
  U32 count = 0;
  CodedChunkBytes coded;
  bool whole = false;
  bool done = false;  // coded; guarded by the pool's mutex
};

#endif
