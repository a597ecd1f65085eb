#include "codec/raw_block_threads.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

#include "codec/interrupt_cleanup.hpp"
#include "pointlib/ByteStreamOut.hpp"

namespace {

// reads up to `size` bytes at `position`; fewer only where the file ends or a read fails. The bytes
// are copied rather than read from a mapping of the file: converting straight from mapped pages of
// the file measured three times slower for a copy of LAS 1.4 points on a virtual machine, and a
// file cut short while it is mapped would stop the process instead of ending the run.
size_t read_at(int descriptor, U8* bytes, size_t size, I64 position)
{
  size_t done = 0;
  while (done < size)
  {
    const ssize_t got =
        ::pread(descriptor, bytes + done, size - done, static_cast<off_t>(position + static_cast<I64>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

// The blocks of a ring lie in pages of 2 MiB where the system offers them: the system calls that
// copy the blocks and the caller going through them then walk a few large pages instead of hundreds
// of small ones, which measured a tenth faster for a copy. Without them the advice changes nothing.
U8* RawBlockRing::allocate_blocks(size_t bytes)
{
  const size_t LARGE_PAGE = size_t(1) << 21;
  const size_t rounded = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  void* blocks = std::aligned_alloc(LARGE_PAGE, rounded);
  if (!blocks) throw std::bad_alloc();
  madvise(blocks, rounded, MADV_HUGEPAGE);
  return static_cast<U8*>(blocks);
}

// The first write into a fresh page of memory stops the writer while the system finds the page and
// clears it, which on a virtual machine can take longer than filling the page. A worker that has
// nothing to do yet takes that wait off the caller; the advice writes nothing, so the caller may
// fill the first block meanwhile. Where the system does not know the advice, nothing changes.
void RawBlockRing::prepare_caller_ring()
{
  if (second_block_bytes)
    madvise(second_ring.get(), RING * second_block_bytes, MADV_POPULATE_WRITE);
  else
    madvise(ring.get(), RING * block_bytes, MADV_POPULATE_WRITE);
}

void RawBlockRing::FreeBlocks::operator()(U8* blocks) const { std::free(blocks); }

bool RawBlockRing::launch(size_t bytes, const std::function<void()>& work)
{
  block_bytes = bytes;
  quit = false;
  try
  {
    if (ring_bytes < RING * bytes)
    {
      ring.reset(allocate_blocks(RING * bytes));
      ring_bytes = RING * bytes;
    }
    // SIGINT, SIGTERM and SIGHUP go to the thread that tracks what the run creates
    InterruptsHeld held;
    worker = std::thread(work);
  }
  catch (const std::system_error&)
  {
    return false;
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  return true;
}

bool RawBlockRing::size_second_ring(size_t bytes)
{
  second_block_bytes = bytes;
  if (second_ring_bytes >= RING * bytes) return true;
  try
  {
    second_ring.reset(allocate_blocks(RING * bytes));
  }
  catch (const std::bad_alloc&)
  {
    second_ring_bytes = 0;
    return false;
  }
  second_ring_bytes = RING * bytes;
  return true;
}

bool RawBlockRing::launch_converter(const std::function<void()>& work)
{
  try
  {
    InterruptsHeld held;
    converter = std::thread(work);
  }
  catch (const std::system_error&)
  {
    return false;
  }
  return true;
}

void RawBlockRing::join()
{
  if (!running()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
    changes.changed();
  }
  to_worker.notify_one();
  to_converter.notify_one();
  to_caller.notify_one();
  worker.join();
  if (converter.joinable()) converter.join();
}

RawReadAhead::~RawReadAhead() { stop(); }

bool RawReadAhead::start(int descriptor, I64 position, U64 total, size_t block_bytes, Convert convert,
                         size_t image_bytes)
{
  stop();
  if (descriptor < 0 || position < 0 || total == 0 || block_bytes == 0) return false;
  this->convert = std::move(convert);
  if (!size_second_ring(this->convert ? image_bytes : 0)) return false;
  this->descriptor = descriptor;
  this->position = position;
  this->total = total;
  blocks = (total + block_bytes - 1) / block_bytes;
  filled = 0;
  taken = 0;
  given_back = 0;
  cut_short = false;
  converted = 0;
  if (!launch(block_bytes, [this] { work(); })) return false;
  if (!this->convert || launch_converter([this] { convert_blocks(); })) return true;
  stop();
  return false;
}

void RawReadAhead::convert_blocks()
{
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    // each block once it is read, until the caller stops the run or nothing more is read
    changes.wait(lock, to_converter, [this] { return quit || converted < filled || cut_short || filled == blocks; });
    if (quit || converted == filled) return;
    const U64 block = converted;
    const U8* bytes = block_at(block);
    const size_t size = size_at(block);
    lock.unlock();
    convert(bytes, size, second_block_at(block));
    lock.lock();
    converted++;
    changes.changed();
    to_caller.notify_one();
  }
}

void RawReadAhead::work()
{
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    // a block is read into the ring once the caller has given back the block that was there
    changes.wait(lock, to_worker,
                 [this] { return quit || cut_short || filled == blocks || filled - given_back < RING; });
    if (quit || cut_short || filled == blocks) return;
    const U64 block = filled;
    U8* into = block_at(block);
    const U64 offset = block * block_bytes;
    const size_t wanted = static_cast<size_t>(std::min<U64>(block_bytes, total - offset));
    lock.unlock();
    const size_t got = read_at(descriptor, into, wanted, position + static_cast<I64>(offset));
    lock.lock();
    size_at(block) = got;
    if (got < wanted) cut_short = true;
    filled++;
    changes.changed();
    if (convert)
      to_converter.notify_one();
    else
      to_caller.notify_one();
  }
}

bool RawReadAhead::next(const U8*& bytes, size_t& size, const U8** images)
{
  if (!running()) return false;
  std::unique_lock<std::mutex> lock(mutex);
  if (taken > given_back)
  {
    given_back = taken;
    changes.changed();
    to_worker.notify_one();
  }
  // a short block is the last one: filled counts it when cut_short is set
  if (taken == blocks || (cut_short && taken == filled)) return false;
  changes.wait(lock, to_caller, [this] { return (convert ? converted : filled) > taken; });
  bytes = block_at(taken);
  size = size_at(taken);
  if (images) *images = convert ? second_block_at(taken) : nullptr;
  taken++;
  return true;
}

void RawReadAhead::stop() { join(); }

RawWriteBehind::~RawWriteBehind() { finish(); }

bool RawWriteBehind::start(ByteStreamOut* stream, size_t block_bytes, Convert convert, size_t filled_bytes)
{
  finish();
  if (stream == nullptr || block_bytes == 0 || (convert && filled_bytes == 0)) return false;
  this->convert = std::move(convert);
  if (!size_second_ring(this->convert ? filled_bytes : 0)) return false;
  this->stream = stream;
  submitted = 0;
  converted = 0;
  written = 0;
  failed = false;
  if (!launch(block_bytes, [this] { work(); })) return false;
  if (!this->convert || launch_converter([this] { convert_blocks(); })) return true;
  finish();
  return false;
}

void RawWriteBehind::convert_blocks()
{
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    // every block handed over is converted before the worker quits; after a failed write there is
    // nothing to convert for
    changes.wait(lock, to_converter, [this] { return quit || converted < submitted; });
    if (converted == submitted) return;
    const U64 block = converted;
    const U8* bytes = second_block_at(block);
    const size_t size = filled_sizes[block % RING];
    const bool skip = failed;
    lock.unlock();
    const size_t output = skip ? 0 : convert(bytes, size, block_at(block));
    lock.lock();
    size_at(block) = output;
    converted++;
    changes.changed();
    to_worker.notify_one();
  }
}

void RawWriteBehind::work()
{
  prepare_caller_ring();
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    // every block handed over is written before the worker quits
    changes.wait(lock, to_worker, [this] { return written < ready() || (quit && written == submitted); });
    if (written == submitted) return;
    const U8* bytes = block_at(written);
    const size_t size = size_at(written);
    const bool skip = failed;
    lock.unlock();
    const bool ok = skip || stream->putBytes(bytes, static_cast<U32>(size));
    lock.lock();
    if (!ok) failed = true;
    written++;
    changes.changed();
    to_caller.notify_one();
  }
}

U8* RawWriteBehind::block()
{
  std::unique_lock<std::mutex> lock(mutex);
  // a block of the ring is free again once it is written: its converted block is then done too
  changes.wait(lock, to_caller, [this] { return submitted - written < RING; });
  if (convert) return second_block_at(submitted);
  return block_at(submitted);
}

bool RawWriteBehind::submit(size_t size)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed) return false;
    if (convert)
      filled_sizes[submitted % RING] = size;
    else
      size_at(submitted) = size;
    submitted++;
    changes.changed();
  }
  if (convert)
    to_converter.notify_one();
  else
    to_worker.notify_one();
  return true;
}

bool RawWriteBehind::finish()
{
  join();
  return !failed;
}
