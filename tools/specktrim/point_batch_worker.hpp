#ifndef TOOLS_SPECKTRIM_POINT_BATCH_WORKER_HPP
#define TOOLS_SPECKTRIM_POINT_BATCH_WORKER_HPP

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pointlib/types.hpp"

class LASquantizer;

// The stored coordinates of one point, which the quantizer of its batch turns into x, y and z.
// They take half the bytes of the coordinates themselves, and every batch moves from the cache of
// the thread that fills it to the worker's.
struct StoredCoordinates
{
  I32 X;
  I32 Y;
  I32 Z;
};

// One worker thread that applies a function to batches of stored point coordinates while the thread that
// hands them over reads on. The batches are worked on one after the other in the order they were
// handed over, so the work sees the points in the order of the file. A few batches circulate: the
// handing thread waits while all of them wait for the worker.
//
// Once the function fails on a batch, the batches after it are dropped unworked; `next_batch` then
// answers null and `wait_until_done` false. An exception the function throws ends the work the same
// way and is thrown again, once, from `next_batch` or `wait_until_done` in the handing thread.
// Whatever the function changes may be looked at by the handing thread after `wait_until_done`.
class PointBatchWorker
{
public:
  static const size_t BATCH_POINTS = 4096;

  // work(coordinates, count, quantizer): false when the work failed
  typedef std::function<bool(const StoredCoordinates*, size_t, const LASquantizer*)> Work;
  explicit PointBatchWorker(Work work);
  // waits for the batches handed over and ends the thread
  ~PointBatchWorker();
  PointBatchWorker(const PointBatchWorker&) = delete;
  PointBatchWorker& operator=(const PointBatchWorker&) = delete;

  // the batch to fill next, with room for BATCH_POINTS; null once the work failed
  StoredCoordinates* next_batch();
  // hands the batch that next_batch gave over, with its first `count` entries filled; the quantizer
  // turns them into coordinates
  void hand_over(size_t count, const LASquantizer* quantizer);
  // waits until every batch handed over is done; false when the work failed on one
  bool wait_until_done();


private:
  static const size_t BATCHES = 4;

  Work work;
  std::vector<StoredCoordinates> batches[BATCHES];
  size_t counts[BATCHES] = {0, 0, 0, 0};
  const LASquantizer* quantizers[BATCHES] = {nullptr, nullptr, nullptr, nullptr};
  std::mutex lock;
  std::condition_variable handed_over;  // a batch was handed over, or the worker is to stop
  std::condition_variable done;         // a batch is done
  U64 handed = 0;                       // batches handed over so far
  U64 finished = 0;                     // batches done so far (worked on or dropped)
  bool failed = false;
  std::exception_ptr exception;  // thrown by the work and not yet thrown again
  bool stopping = false;
  std::thread thread;

  void run();
  std::exception_ptr take_exception();
};

#endif
