// Layer writers of one STX file at the same time: a writer adding to an existing file waits for the
// one before it, and every other overlap fails with an ERROR line; no layer is lost without a word. A
// writer handed the lock its caller took before reading the layers commits under that lock, and only
// over the very file the lock holds, unwritten since.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "io/file_lock.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/error_stream_in_file.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"

using namespace layers_test;

namespace {

// one writer over its own reader of the point file, adding one classification layer
struct Session
{
  std::unique_ptr<LASreaderLAS> plain;
  std::unique_ptr<LASreaderSTX> layered;
  LASreader* source = nullptr;
  std::unique_ptr<LASwriterSTX> writer;

  // reads the point file plainly, or through the layers of its STX file
  bool start(const std::string& name, bool through_layers)
  {
    plain.reset(new LASreaderLAS());
    if (!plain->open(name.c_str())) return false;
    source = plain.get();
    if (through_layers)
    {
      layered.reset(new LASreaderSTX());
      if (!layered->open(name.c_str(), plain.release()) || !layered->load_layers(INT_MAX)) return false;
      source = layered.get();
    }
    writer.reset(new LASwriterSTX(&source->header));
    const F64 values[] = {2, 3, 4};
    return writer->replace_field("classification", 0x30, "classify", 3, values);
  }

  bool open(const std::string& name, bool append) { return writer->open(name.c_str(), source, append); }

  // every point with a class of its own; the bytes of the new layer (0 after a failure)
  I64 finish()
  {
    StratumPoint point;
    point.init(&source->header, source->point.num_items, source->point.items, &source->header);
    while (source->read_point())
    {
      copy_point(point, source->point);
      point.input_point = &source->point;
      point.classification = 3;
      if (!writer->write_point(&point)) return 0;
    }
    return writer->close();
  }
};

// the point file, with an STX file of one layer beside it
bool make_point_file_with_layer(const std::string& name, bool with_layer)
{
  if (!make_point_file(name, 1, 50)) return false;
  if (!with_layer) return true;
  Session earlier;
  return earlier.start(name, false) && earlier.open(name, false) && earlier.finish() > 0;
}

}  // namespace

TEST(StxConcurrentWrite, OverlappingWritersWaitOrFail)
{
  enum class Overlap
  {
    APPEND_TO_EXISTING,    // the second waits for the first, then adds its layer after the first one's
    BOTH_CREATE,           // no file at first: the second waits too, then adds its layer to the new file
    READ_BEFORE_APPENDED,  // a layered source read the file before another writer added a layer
    READ_BEFORE_REPLACED   // ... before another writer replaced it by a file of as many layers
  };
  const struct Case
  {
    Overlap overlap;
    U32 layers_before;
    U32 layers_after;
  } cases[] = {
      {Overlap::APPEND_TO_EXISTING, 1, 3},
      {Overlap::BOTH_CREATE, 0, 2},
      {Overlap::READ_BEFORE_APPENDED, 1, 2},
      {Overlap::READ_BEFORE_REPLACED, 1, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.overlap));
    ScratchDirectory folder("stx_concurrent_write_");
    const std::string name = folder.file("cloud.las");
    const std::string stx = folder.file("cloud.stx");
    ASSERT_TRUE(make_point_file_with_layer(name, c.layers_before > 0));

    Session first;
    Session second;
    std::string err;
    if (c.overlap == Overlap::APPEND_TO_EXISTING || c.overlap == Overlap::BOTH_CREATE)
    {
      ASSERT_TRUE(first.start(name, false) && second.start(name, false));
      ASSERT_TRUE(first.open(name, true));
      std::atomic<bool> opened{false};
      bool open_result = false;
      ScratchDirectory streams("stx_concurrent_write_err_");
      ErrorStreamInFile err_file(streams.file("err"));
      std::thread waiting([&] {
        open_result = second.open(name, true);
        opened = true;
      });
      // the second writer says that it waits, and does wait, until the first one is done
      const std::string waits = "waiting for another run that holds '" + stx + "'\n";
      EXPECT_TRUE(wait_until([&] { return err_file.text() == waits; }));
      EXPECT_FALSE(opened.load());
      EXPECT_GT(first.finish(), 0);
      waiting.join();
      err_file.restore();
      ASSERT_TRUE(open_result);
      EXPECT_GT(second.finish(), 0);
    }
    else
    {
      ASSERT_TRUE(second.start(name, true));
      testing::internal::CaptureStderr();
      ASSERT_TRUE(first.start(name, false) && first.open(name, c.overlap == Overlap::READ_BEFORE_APPENDED));
      EXPECT_GT(first.finish(), 0);
      testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
      EXPECT_FALSE(second.open(name, true));
      err = testing::internal::GetCapturedStderr();
    }

    const std::string changed = "ERROR: '" + stx + "' was changed by another run meanwhile\n";
    const bool waited = c.overlap == Overlap::APPEND_TO_EXISTING || c.overlap == Overlap::BOTH_CREATE;
    const std::string expected_err = waited ? "" : changed;
    EXPECT_EQ(err, expected_err);
    const Layered read = read_layered(name);
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(read.layers, c.layers_after);
    // nothing but the point file and its STX file is left
    EXPECT_EQ(folder.entries().size(), 2u);
  }
}

TEST(StxConcurrentWrite, WriterCommitsUnderTheLockTakenBeforeTheRead)
{
  enum class Held
  {
    UNCHANGED,           // the layers read under the lock: the new one goes on top
    NO_FILE,             // no file at the lock: the writer makes it
    REWRITTEN_IN_PLACE,  // written between the lock and the read, its size and modification time kept
    OTHER_NAME           // the lock of another file
  };
  const struct Case
  {
    Held held;
    U32 layers_before;
    U32 layers_after;
  } cases[] = {
      {Held::UNCHANGED, 1, 2},
      {Held::NO_FILE, 0, 1},
      {Held::REWRITTEN_IN_PLACE, 1, 1},
      {Held::OTHER_NAME, 1, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.held));
    ScratchDirectory folder("stx_held_lock_");
    const std::string name = folder.file("cloud.las");
    const std::string stx = folder.file("cloud.stx");
    ASSERT_TRUE(make_point_file_with_layer(name, c.layers_before > 0));

    std::string err;
    bool opened = false;
    {
      FileLock lock;
      bool exists = false;
      const std::string locked = c.held == Held::OTHER_NAME ? folder.file("other.stx") : stx;
      ASSERT_TRUE(lock.lock(locked, locked, &exists));
      if (c.held == Held::REWRITTEN_IN_PLACE)
      {
        ASSERT_TRUE(rewrite_keeping_size_and_time(stx, file_bytes(stx), folder.file("probe")));
      }
      Session session;
      ASSERT_TRUE(session.start(name, c.layers_before > 0));
      session.writer->commit_under(&lock);
      testing::internal::CaptureStderr();
      // a writer that took a lock of its own would wait for the one this thread holds: it is let go
      // after a time limit, and the case fails
      std::mutex guard;
      std::condition_variable ended;
      bool done = false;
      std::thread writing([&] {
        const bool written = session.open(name, true) && session.finish() > 0;
        std::lock_guard<std::mutex> hold(guard);
        opened = written;
        done = true;
        ended.notify_one();
      });
      {
        std::unique_lock<std::mutex> hold(guard);
        if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return done; }))
        {
          ADD_FAILURE() << "the writer waited for the lock it was handed";
          lock.release();
        }
      }
      writing.join();
      err = testing::internal::GetCapturedStderr();
      // the commit, or the failure, released the lock of the STX file the writer was handed (its lock
      // file is gone); another file's lock is not the writer's to release
      EXPECT_EQ(file_exists(locked + ".lock"), c.held == Held::OTHER_NAME);
    }

    const bool lands = c.held == Held::UNCHANGED || c.held == Held::NO_FILE;
    EXPECT_EQ(opened, lands);
    const std::string expected_err =
        c.held == Held::REWRITTEN_IN_PLACE ? "ERROR: '" + stx + "' was changed by another run meanwhile\n"
        : c.held == Held::OTHER_NAME       ? "ERROR: the lock held is not that of '" + stx + "'\n"
                                           : "";
    EXPECT_EQ(err, expected_err);
    const Layered read = read_layered(name);
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(read.layers, c.layers_after);
    // nothing but the point file and its STX file is left
    EXPECT_EQ(folder.entries().size(), 2u);
  }
}
