#ifndef CODEC_RAW_BLOCK_THREADS_HPP
#define CODEC_RAW_BLOCK_THREADS_HPP

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "codec/watched_wait.hpp"
#include "pointlib/types.hpp"

class ByteStreamOut;

// The two worker threads of the raw point path. Each moves blocks of raw records through a ring of
// a few buffers, so that the system calls that move the bytes overlap with the caller converting
// records: one reads the blocks ahead of the caller, the other writes them behind it. Both hand
// out the blocks strictly in order, and all their shared counters live behind one mutex.

// The ring of blocks and the worker thread that moves them; where the blocks are converted, a second
// ring of as many blocks on the other side of the conversion and the converter thread.
class RawBlockRing
{
public:
  RawBlockRing() = default;
  RawBlockRing(const RawBlockRing&) = delete;
  RawBlockRing& operator=(const RawBlockRing&) = delete;

  bool running() const { return worker.joinable(); }

protected:
  ~RawBlockRing() = default;

  // sizes the ring for blocks of `bytes` and starts `work` on the worker; false when no thread could
  // be started
  bool launch(size_t bytes, const std::function<void()>& work);
  // sizes the second ring for blocks of `bytes`; false when there is no memory for it
  bool size_second_ring(size_t bytes);
  // starts `work` on the converter; false when no thread could be started
  bool launch_converter(const std::function<void()>& work);
  // tells the worker and the converter to quit once they have nothing more to do, and joins them
  void join();
  U8* block_at(U64 index) { return ring.get() + static_cast<size_t>(index % RING) * block_bytes; }
  size_t& size_at(U64 index) { return sizes[index % RING]; }
  U8* second_block_at(U64 index) { return second_ring.get() + static_cast<size_t>(index % RING) * second_block_bytes; }
  // has the system give the ring that the caller fills (the second one where there is one) its
  // memory now, without touching a byte, so that the caller does not wait for it page by page
  void prepare_caller_ring();

  // blocks of a ring: with six, a thread of the copy that is held up for a while (on a busy machine
  // the workers, converters and caller do not always get a core at once) finds work waiting when it
  // goes on, and the others find room; three measured slower for the copies of LAS 1.4 points
  static const size_t RING = 6;
  size_t block_bytes = 0;
  std::mutex mutex;
  // one waiter each: a change wakes only the thread that waits for it, so that no thread is woken
  // to find nothing to do
  std::condition_variable to_worker;
  std::condition_variable to_converter;
  std::condition_variable to_caller;
  // every change of the counters is also told here, so that a thread about to wait watches for it
  // a moment before it sleeps
  WatchedWait changes;
  bool quit = false;

private:
  // blocks from allocate_blocks, given back with free
  struct FreeBlocks
  {
    void operator()(U8* blocks) const;
  };
  typedef std::unique_ptr<U8[], FreeBlocks> Blocks;
  static U8* allocate_blocks(size_t bytes);
  // RING blocks of block_bytes; left uninitialized, as every byte handed out was written first
  Blocks ring;
  size_t ring_bytes = 0;
  size_t sizes[RING] = {};
  std::thread worker;
  Blocks second_ring;
  size_t second_block_bytes = 0;
  size_t second_ring_bytes = 0;
  std::thread converter;
};

// Reads one run of bytes of a file ahead of the caller: the worker fills the blocks of the ring at
// explicit positions of the descriptor (pread), so neither the caller's stream nor its file
// position moves, and it reads no byte beyond the run. A second worker may convert each block as
// soon as it is read, before the caller gets it.
class RawReadAhead : public RawBlockRing
{
public:
  ~RawReadAhead();

  // What the worker may do with each block it has read: convert(bytes, size, images) puts what the
  // caller wants of the block's bytes into `images`, which has room for image_bytes.
  typedef std::function<void(const U8* bytes, size_t size, U8* images)> Convert;

  // Starts reading `total` bytes from `position` of `descriptor`, in blocks of `block_bytes` (the
  // last one shorter), each converted by a second worker when `convert` is given. False when the
  // workers could not be started: the caller then reads by itself.
  bool start(int descriptor, I64 position, U64 total, size_t block_bytes, Convert convert = nullptr,
             size_t image_bytes = 0);

  // The next block of the run, waiting until it has arrived, with its images when the blocks are
  // converted; the block handed out before goes back to the worker. A block is shorter than asked
  // for only where the run ends or where the file ended or failed; nothing follows such a block.
  // False once the run has no more blocks.
  bool next(const U8*& bytes, size_t& size, const U8** images = nullptr);

  // Ends the run: waits for a read in progress and joins the worker. What was read ahead is dropped.
  void stop();

private:
  void work();
  // the second worker of a converted run: converts the blocks in order as they arrive
  void convert_blocks();

  int descriptor = -1;
  Convert convert;    // with it, the second ring holds the images of the blocks
  U64 converted = 0;  // blocks converted
  I64 position = 0;
  U64 total = 0;
  U64 blocks = 0;          // blocks of the run
  U64 filled = 0;          // blocks the worker has read
  U64 taken = 0;           // blocks handed to the caller
  U64 given_back = 0;      // blocks the caller is done with
  bool cut_short = false;  // a block came back short: the file ended or failed
};

// Writes blocks behind the caller: the caller fills one block of the ring while the worker hands
// the blocks before it to the stream, in order. A second worker may first convert each block the
// caller fills into the bytes that are written. While the workers run the stream is theirs alone:
// the caller touches it again only after finish().
class RawWriteBehind : public RawBlockRing
{
public:
  ~RawWriteBehind();

  // What the second worker does with each block the caller fills: convert(bytes, size, output)
  // puts what is to be written of the block's `size` bytes into `output`, which has room for
  // block_bytes, and returns how many bytes that is.
  typedef std::function<size_t(const U8* bytes, size_t size, U8* output)> Convert;

  // Starts the worker over `stream` with blocks of `block_bytes` written. With `convert`, the
  // caller fills blocks of `filled_bytes` that a second worker converts. False when the workers
  // could not be started: the caller then writes by itself.
  bool start(ByteStreamOut* stream, size_t block_bytes, Convert convert = nullptr, size_t filled_bytes = 0);

  // The block to fill next, waiting until the workers are done with what it held before.
  U8* block();

  // Hands the first `size` bytes of the block from block() to the worker. False once a write of an
  // earlier block has failed; blocks after a failure are not written.
  bool submit(size_t size);

  // Waits until every block handed over is written and joins the worker. False when a write failed.
  bool finish();

private:
  void work();
  // the second worker of a converted run: converts the blocks in order as they are handed over
  void convert_blocks();
  // blocks the writing worker may write
  U64 ready() const { return convert ? converted : submitted; }

  ByteStreamOut* stream = nullptr;
  Convert convert;  // with it, the caller fills the blocks of the second ring
  size_t filled_sizes[RING] = {};
  U64 submitted = 0;  // blocks handed to the workers
  U64 converted = 0;  // blocks converted
  U64 written = 0;    // blocks the writing worker is done with
  bool failed = false;
};

#endif
