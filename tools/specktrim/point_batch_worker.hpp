#ifndef TOOLS_SPECKTRIM_POINT_BATCH_WORKER_HPP
#define TOOLS_SPECKTRIM_POINT_BATCH_WORKER_HPP

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/watched_wait.hpp"
#include "pointlib/types.hpp"

class LASquantizer;

// The stored coordinates of one point.
struct StoredCoordinates
{
  I32 X;
  I32 Y;
  I32 Z;
};

// The voxel of one point: its cell column and row and its slice.
struct PointVoxel
{
  I32 col;
  I32 row;
  I32 slice;
};

// One point of a batch: its stored coordinates as the handing thread fills them in, its voxel once
// a stage has turned them into one.
union BatchPoint
{
  StoredCoordinates stored;
  PointVoxel voxel;
};

// Worker threads that apply a function, or two one after the other, to batches of points while the
// thread that hands them over reads on. Each stage has a thread of its own and works on the batches
// in the order they were handed over, so the work sees the points in the order of the file, and a
// batch reaches the second stage once the first is done with it. A few batches circulate: the
// handing thread waits while all of them are in the stages. The quantizer handed over with a batch
// turns its stored coordinates into coordinates.
//
// Beside its points, each batch has room for BATCH_POINTS indices that a stage may fill in for the
// stage after it (the point search notes there where each run of points in one voxel ends).
//
// Once a stage fails on a batch, that batch and the ones after it are dropped unworked; `next_batch`
// then answers null and `wait_until_done` false. An exception a stage throws ends the work the same
// way and is thrown again, once, from `next_batch` or `wait_until_done` in the handing thread.
// Whatever the stages change may be looked at by the handing thread after `wait_until_done`.
class PointBatchWorker
{
public:
  static const size_t BATCH_POINTS = 16384;

  // work(points, notes, count, quantizer): false when the work failed
  typedef std::function<bool(BatchPoint*, U32*, size_t, const LASquantizer*)> Work;
  // one stage
  explicit PointBatchWorker(Work work);
  // two stages: `second` works on a batch after `first`
  PointBatchWorker(Work first, Work second);
  // waits for the batches handed over and ends the threads
  ~PointBatchWorker();
  PointBatchWorker(const PointBatchWorker&) = delete;
  PointBatchWorker& operator=(const PointBatchWorker&) = delete;

  // the batch to fill next, with room for BATCH_POINTS; null once the work failed
  BatchPoint* next_batch();
  // hands the batch that next_batch gave over, with its first `count` entries filled
  void hand_over(size_t count, const LASquantizer* quantizer);
  // waits until every batch handed over is done; false when the work failed on one
  bool wait_until_done();

private:
  static const size_t BATCHES = 4;
  static const size_t MOST_STAGES = 2;

  Work works[MOST_STAGES];
  size_t stages = 0;
  std::vector<BatchPoint> batches[BATCHES];
  std::vector<U32> notes[BATCHES];
  size_t counts[BATCHES] = {0, 0, 0, 0};
  const LASquantizer* quantizers[BATCHES] = {nullptr, nullptr, nullptr, nullptr};
  std::mutex lock;
  // each thread waits on its own: a stage for the batches it may take next (or for the end), the
  // handing thread for batches that every stage is done with
  std::condition_variable stage_may_go[MOST_STAGES];
  std::condition_variable batches_passed;
  // every change below is also told here, so that a thread about to wait watches for it a moment
  // before it sleeps
  WatchedWait changes;
  U64 handed = 0;                    // batches handed over so far
  U64 passed[MOST_STAGES] = {0, 0};  // batches each stage is done with (worked on or dropped)
  // the first batch a stage failed on: it and the batches after it are dropped by every stage
  U64 failed_from = NO_FAILURE;
  static const U64 NO_FAILURE = ~0ull;
  std::exception_ptr exception;  // thrown by a stage and not yet thrown again
  bool stopping = false;
  std::thread threads[MOST_STAGES];

  void start();
  // lets the stages finish the batches handed over and joins them
  void stop_stages();
  void run(size_t stage);
  // batches done with by every stage
  U64 finished() const { return passed[stages - 1]; }
  bool failed() const { return failed_from != NO_FAILURE; }
  std::exception_ptr take_exception();
};

#endif
