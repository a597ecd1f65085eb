#include "codec/chunk_encoder_pool.hpp"

#include <algorithm>
#include <new>
#include <system_error>

#include "codec/interrupt_cleanup.hpp"

namespace {
// a chunk being gathered first makes room for this many points, then doubles its room
const U32 FIRST_ROOM = 1024;
}  // namespace

ChunkEncoderPool::ChunkEncoderPool(const PointImageLayout& layout, U32 most_points, U32 most_chunks)
    : layout(layout), most_gathered(std::max<U32>(1, most_points)), most_held(std::max<U32>(2, most_chunks)),
      gathering(new Chunk())
{}

ChunkEncoderPool::~ChunkEncoderPool()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& worker : workers) worker.join();
}

bool ChunkEncoderPool::start(const ChunkEncoder& model, unsigned count)
{
  for (unsigned i = 0; i < count; i++)
  {
    try
    {
      // SIGINT, SIGTERM and SIGHUP go to the thread that tracks what the run creates
      InterruptsHeld held;
      workers.emplace_back(&ChunkEncoderPool::work, this, &model);
    }
    catch (const std::system_error&)
    {
      // the system refuses further threads: the ones started do the work
      break;
    }
  }
  // the model is read while the workers set up their coders, which they report either way
  std::unique_lock<std::mutex> lock(mutex);
  chunk_coded.wait(lock, [this] { return workers_reported == workers.size(); });
  return workers_set_up > 0;
}

void ChunkEncoderPool::grow()
{
  // the room doubles up to the most points of a chunk, and beyond only when asked to (never runs over)
  const U32 room = std::max(gathering_count + 1, std::min(most_gathered, std::max(FIRST_ROOM, 2 * gathering_room)));
  const size_t slot_words = layout.size() / sizeof(U64);
  gathering->slots.resize(static_cast<size_t>(room) * slot_words);
  gathering_at = reinterpret_cast<U8*>(gathering->slots.data());
  gathering_room = room;
}

void ChunkEncoderPool::hand_over()
{
  if (gathering_count == 0) return;
  Chunk* chunk = gathering.get();
  chunk->count = gathering_count;
  chunk->done = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(chunk);
  }
  work_ready.notify_one();
  handed_over.push_back(std::move(gathering));

  if (spare.empty())
  {
    gathering.reset(new Chunk());
  }
  else
  {
    gathering = std::move(spare.back());
    spare.pop_back();
  }
  gathering_count = 0;
  gathering_at = reinterpret_cast<U8*>(gathering->slots.data());
  gathering_room = static_cast<U32>(gathering->slots.size() / (layout.size() / sizeof(U64)));
}

const ChunkEncoderPool::Chunk* ChunkEncoderPool::oldest(bool wait)
{
  if (handed_over.empty()) return nullptr;
  Chunk* chunk = handed_over.front().get();
  std::unique_lock<std::mutex> lock(mutex);
  if (wait) chunk_coded.wait(lock, [chunk] { return chunk->done; });
  return chunk->done ? chunk : nullptr;
}

void ChunkEncoderPool::release_oldest()
{
  if (handed_over.empty()) return;
  spare.push_back(std::move(handed_over.front()));
  handed_over.pop_front();
}

bool ChunkEncoderPool::code_waiting_chunk(ChunkEncoder& set)
{
  Chunk* chunk = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) return false;
    // the newest: the workers go on with the older ones, which the caller needs first
    chunk = queue.back();
    queue.pop_back();
  }
  std::vector<const U8*> point(set.size());
  const bool whole = code(*chunk, set, layout, point.data());
  std::lock_guard<std::mutex> lock(mutex);
  chunk->whole = whole;
  chunk->done = true;
  return true;
}

bool ChunkEncoderPool::code(Chunk& chunk, ChunkEncoder& set, const PointImageLayout& slots, const U8** point)
{
  // the chunk exactly as the calling thread would code it: the first point raw, the rest coded
  try
  {
    chunk.coded.restart();
    const U8* slot = reinterpret_cast<const U8*>(chunk.slots.data());
    const U32 count = chunk.count;
    slots.pointers(slot, point);
    set.start(&chunk.coded, point);
    for (U32 i = 1; i < count; i++)
    {
      slot += slots.size();
      slots.pointers(slot, point);
      set.add(point);
    }
    set.finish(count);
    return !chunk.coded.has_failed();
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

void ChunkEncoderPool::work(const ChunkEncoder* model)
{
  // The worker's own coders, set up on its own thread: their memory then comes from the thread's
  // own part of the heap instead of lying between the data of other threads, in cache lines that
  // another thread changes for every point. So is the worker's own copy of the layout: the pool's
  // members share cache lines with what the caller changes for every point.
  std::unique_ptr<ChunkEncoder> set;
  std::unique_ptr<PointImageLayout> own_layout;
  std::vector<const U8*> point;
  try
  {
    set = model->copy_setup();
    own_layout.reset(new PointImageLayout(layout));
    if (set) point.resize(set->size());
  }
  catch (const std::bad_alloc&)
  {
    set.reset();
  }
  std::unique_lock<std::mutex> lock(mutex);
  workers_reported++;
  if (set) workers_set_up++;
  chunk_coded.notify_all();
  if (!set) return;
  for (;;)
  {
    work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
    if (stopping) return;
    Chunk* chunk = queue.front();
    queue.pop_front();
    lock.unlock();
    const bool whole = code(*chunk, *set, *own_layout, point.data());
    lock.lock();
    chunk->whole = whole;
    chunk->done = true;
    chunk_coded.notify_all();
  }
}
