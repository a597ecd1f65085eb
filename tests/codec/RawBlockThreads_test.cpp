// The worker threads of the raw point path: blocks read ahead of the caller come in order, hold
// exactly the bytes of the run and end where the file ends; blocks written behind the caller reach
// the stream in order, converted first where a second worker converts them, and a failed write is
// reported and ends the writing. Their waits go on exactly when what they wait for has come,
// whether it comes while the waiter still watches or after it has gone to sleep.
#include "codec/raw_block_threads.hpp"
#include "codec/watched_wait.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/full_disk.hpp"

namespace {

typedef std::vector<U8> Bytes;

Bytes pattern(size_t size)
{
  Bytes bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<U8>(i * 7 + i / 251);
  return bytes;
}

// A file that disappears with the test, holding the given bytes.
struct TempFile
{
  explicit TempFile(const Bytes& bytes) : file(std::tmpfile())
  {
    if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (file) std::fflush(file);
  }
  ~TempFile()
  {
    if (file) std::fclose(file);
  }
  int descriptor() const { return file ? fileno(file) : -1; }
  FILE* file;
};

// every block of the run: their sizes, and their bytes one after the other
struct BlockRun
{
  std::vector<size_t> sizes;
  Bytes bytes;
};

// every block of the run and, when the blocks are converted, their images
BlockRun read_run(RawReadAhead& ahead, Bytes* images = nullptr)
{
  BlockRun run;
  const U8* block = nullptr;
  size_t size = 0;
  const U8* image = nullptr;
  while (ahead.next(block, size, images ? &image : nullptr))
  {
    run.sizes.push_back(size);
    run.bytes.insert(run.bytes.end(), block, block + size);
    if (images && image) images->insert(images->end(), image, image + size);
  }
  return run;
}

// a conversion a worker can check: every byte inverted
void invert(const U8* bytes, size_t size, U8* images)
{
  for (size_t i = 0; i < size; i++) images[i] = static_cast<U8>(~bytes[i]);
}

// a conversion of written blocks a worker can check: every second byte, inverted
size_t halve(const U8* bytes, size_t size, U8* output)
{
  for (size_t i = 0; i < size / 2; i++) output[i] = static_cast<U8>(~bytes[2 * i]);
  return size / 2;
}

Bytes halved(const Bytes& bytes)
{
  Bytes output(bytes.size() / 2);
  halve(bytes.data(), bytes.size(), output.data());
  return output;
}

}  // namespace

TEST(RawBlockThreads, ReadAheadDeliversExactlyTheRunInOrder)
{
  const Bytes bytes = pattern(10000);
  TempFile file(bytes);
  ASSERT_NE(file.file, nullptr);
  struct Case
  {
    const char* name;
    I64 position;
    U64 total;
    size_t block;
    std::vector<size_t> sizes;  // of the blocks handed out
  };
  const std::vector<Case> cases = {
      {"whole blocks", 100, 4900, 700, {700, 700, 700, 700, 700, 700, 700}},
      {"a shorter last block", 0, 5000, 700, {700, 700, 700, 700, 700, 700, 700, 100}},
      {"more blocks than the ring holds, up to the end of the file",
       4000,
       6000,
       1000,
       {1000, 1000, 1000, 1000, 1000, 1000}},
      {"one block", 9990, 10, 4096, {10}},
      {"the file ends inside a block", 9000, 5000, 700, {700, 300}},
      {"the file ends at a block boundary", 8600, 5000, 700, {700, 700, 0}},
      {"the run starts at the end of the file", 10000, 100, 64, {0}},
  };
  for (const Case& c : cases)
  {
    for (const bool converted : {false, true})
    {
      SCOPED_TRACE(std::string(c.name) + (converted ? ", converted" : ""));
      RawReadAhead ahead;
      if (converted)
        ASSERT_TRUE(ahead.start(file.descriptor(), c.position, c.total, c.block, invert, c.block));
      else
        ASSERT_TRUE(ahead.start(file.descriptor(), c.position, c.total, c.block));
      Bytes images;
      const BlockRun run = read_run(ahead, converted ? &images : nullptr);
      EXPECT_EQ(run.sizes, c.sizes);
      size_t got = 0;
      for (size_t size : c.sizes) got += size;
      EXPECT_TRUE(run.bytes == Bytes(bytes.begin() + c.position, bytes.begin() + c.position + static_cast<I64>(got)));
      if (converted)
      {
        Bytes inverted(run.bytes.size());
        invert(run.bytes.data(), run.bytes.size(), inverted.data());
        EXPECT_TRUE(images == inverted);
      }
      // the run is over: it stays over, and the reading never moved the file's own position
      const U8* block = nullptr;
      size_t size = 0;
      EXPECT_FALSE(ahead.next(block, size));
      ahead.stop();
      EXPECT_FALSE(ahead.running());
    }
  }
  EXPECT_EQ(lseek(file.descriptor(), 0, SEEK_CUR), 10000);
}

TEST(RawBlockThreads, ReadAheadStopsInTheMiddleAndStartsAgain)
{
  const Bytes bytes = pattern(1 << 20);
  TempFile file(bytes);
  ASSERT_NE(file.file, nullptr);
  RawReadAhead ahead;
  // the rounds alternate between blocks as read and converted blocks
  for (int round = 0; round < 4; round++)
  {
    SCOPED_TRACE(round);
    const I64 position = round * 1000;
    if (round % 2)
      ASSERT_TRUE(ahead.start(file.descriptor(), position, bytes.size() - position, 4096, invert, 4096));
    else
      ASSERT_TRUE(ahead.start(file.descriptor(), position, bytes.size() - position, 4096));
    const U8* block = nullptr;
    size_t size = 0;
    for (int i = 0; i < 2; i++)
    {
      ASSERT_TRUE(ahead.next(block, size));
      ASSERT_EQ(size, 4096u);
      EXPECT_TRUE(Bytes(block, block + size) ==
                  Bytes(bytes.begin() + position + i * 4096, bytes.begin() + position + (i + 1) * 4096));
    }
    // the worker is ahead of the caller, or waits for a free block: either way it is joined
    ahead.stop();
    EXPECT_FALSE(ahead.running());
    EXPECT_FALSE(ahead.next(block, size));
  }
}

TEST(RawBlockThreads, ReadAheadOfWhatCannotBeReadEndsAtOnce)
{
  RawReadAhead ahead;
  EXPECT_FALSE(ahead.start(-1, 0, 100, 10));
  EXPECT_FALSE(ahead.running());
  // a pipe cannot be read at positions: its first block arrives empty and nothing follows
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_TRUE(ahead.start(ends[0], 0, 100, 10));
  const BlockRun run = read_run(ahead);
  EXPECT_EQ(run.sizes, std::vector<size_t>{0});
  ahead.stop();
  close(ends[0]);
  close(ends[1]);
}

TEST(RawBlockThreads, WriteBehindWritesEveryBlockInOrder)
{
  // the blocks as filled, and converted by a second worker into blocks of half their size
  for (bool converted : {false, true})
  {
    SCOPED_TRACE(converted ? "converted" : "as filled");
    const Bytes bytes = pattern(100000);
    ByteStreamOutArrayLE out;
    RawWriteBehind behind;
    ASSERT_TRUE(converted ? behind.start(&out, 500, halve, 1000) : behind.start(&out, 1000));
    size_t done = 0;
    size_t size = 1;
    while (done < bytes.size())
    {
      // blocks of every even fill from 2 bytes to the whole block
      size = std::min<size_t>({(size * 3 % 500 + 1) * 2, bytes.size() - done});
      U8* block = behind.block();
      std::copy(bytes.begin() + static_cast<I64>(done), bytes.begin() + static_cast<I64>(done + size), block);
      ASSERT_TRUE(behind.submit(size));
      done += size;
    }
    EXPECT_TRUE(behind.finish());
    EXPECT_FALSE(behind.running());
    const Bytes expected = converted ? halved(bytes) : bytes;
    ASSERT_EQ(out.getLength(), expected.size());
    EXPECT_TRUE(Bytes(out.getBuffer(), out.getBuffer() + out.getLength()) == expected);
    // the stream is the caller's again, and a new run goes on behind what is there
    ASSERT_TRUE(behind.start(&out, 10));
    std::fill_n(behind.block(), 10, U8(0xAB));
    ASSERT_TRUE(behind.submit(10));
    EXPECT_TRUE(behind.finish());
    EXPECT_EQ(out.getLength(), expected.size() + 10);
  }
}

TEST(RawBlockThreads, WriteBehindReportsAFailedWriteAndWritesNothingAfterIt)
{
  for (bool converted : {false, true})
  {
    SCOPED_TRACE(converted ? "converted" : "as filled");
    const Bytes bytes = pattern(20 * 1000);
    const Bytes expected = converted ? halved(bytes) : bytes;
    FullDisk out(4 * 500 + 499);
    RawWriteBehind behind;
    ASSERT_TRUE(converted ? behind.start(&out, 500, halve, 1000) : behind.start(&out, 500));
    // blocks that are written as 500 bytes each
    const size_t fill = converted ? 1000 : 500;
    U32 accepted = 0;
    for (U32 i = 0; i < 20; i++)
    {
      U8* block = behind.block();
      std::copy(bytes.begin() + i * fill, bytes.begin() + (i + 1) * fill, block);
      if (!behind.submit(fill)) break;
      accepted++;
    }
    // the worker may not have met the failure before the caller handed over the last block
    EXPECT_GE(accepted, 5u);
    EXPECT_FALSE(behind.finish());
    EXPECT_FALSE(behind.finish());
    ASSERT_EQ(out.getLength(), 4u * 500u);
    EXPECT_TRUE(Bytes(out.getBuffer(), out.getBuffer() + out.getLength()) ==
                Bytes(expected.begin(), expected.begin() + 2000));
    // a new run over a stream that takes its bytes succeeds again
    ByteStreamOutArrayLE fine;
    ASSERT_TRUE(behind.start(&fine, 500));
    behind.block()[0] = 1;
    ASSERT_TRUE(behind.submit(1));
    EXPECT_TRUE(behind.finish());
    EXPECT_EQ(fine.getLength(), 1u);
  }
}

// Two threads take turns, each waiting for the other's; the other makes a change that is not the
// turn first, then hands the turn over at once, a little later, or long after the waiter has gone to
// sleep. Every wait must end with the turn its own, and none may be lost.
TEST(WatchedWait, AWaitEndsWithWhatItWaitsForWhenItComesWhileWatchingOrAfterSleeping)
{
  const std::chrono::microseconds delays[] = {std::chrono::microseconds(0), std::chrono::microseconds(50),
                                              std::chrono::microseconds(2000)};
  for (const std::chrono::microseconds delay : delays)
  {
    std::mutex mutex;
    std::condition_variable to_thread[2];
    WatchedWait changes;
    U32 turn = 0;
    U32 unrelated = 0;
    const U32 TURNS = 40;
    U32 wrong_turns = 0;
    const auto take_turns = [&](U32 side) {
      for (U32 mine = side; mine < TURNS; mine += 2)
      {
        std::unique_lock<std::mutex> lock(mutex);
        changes.wait(lock, to_thread[side], [&] { return turn == mine; });
        if (turn != mine) wrong_turns++;
        lock.unlock();
        {
          std::lock_guard<std::mutex> guard(mutex);
          unrelated++;
          changes.changed();
        }
        to_thread[1 - side].notify_one();
        std::this_thread::sleep_for(delay);
        {
          std::lock_guard<std::mutex> guard(mutex);
          turn++;
          changes.changed();
        }
        to_thread[1 - side].notify_one();
      }
    };
    std::thread other(take_turns, 1);
    take_turns(0);
    other.join();
    EXPECT_EQ(turn, TURNS) << delay.count() << " us";
    EXPECT_EQ(unrelated, TURNS) << delay.count() << " us";
    EXPECT_EQ(wrong_turns, 0u) << delay.count() << " us";
  }
}
