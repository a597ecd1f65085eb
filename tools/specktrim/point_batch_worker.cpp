#include "tools/specktrim/point_batch_worker.hpp"

PointBatchWorker::PointBatchWorker(Work work) : work(std::move(work))
{
  for (std::vector<StoredCoordinates>& batch : batches) batch.resize(BATCH_POINTS);
  thread = std::thread(&PointBatchWorker::run, this);
}

PointBatchWorker::~PointBatchWorker()
{
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  handed_over.notify_one();
  thread.join();
}

StoredCoordinates* PointBatchWorker::next_batch()
{
  std::unique_lock<std::mutex> guard(lock);
  done.wait(guard, [this] { return failed || handed - finished < BATCHES; });
  if (exception) std::rethrow_exception(take_exception());
  if (failed) return nullptr;
  return batches[handed % BATCHES].data();
}

void PointBatchWorker::hand_over(size_t count, const LASquantizer* quantizer)
{
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    counts[handed % BATCHES] = count;
    quantizers[handed % BATCHES] = quantizer;
    handed++;
  }
  handed_over.notify_one();
}

bool PointBatchWorker::wait_until_done()
{
  std::unique_lock<std::mutex> guard(lock);
  done.wait(guard, [this] { return finished == handed; });
  if (exception) std::rethrow_exception(take_exception());
  return !failed;
}

std::exception_ptr PointBatchWorker::take_exception()
{
  std::exception_ptr taken = exception;
  exception = nullptr;
  return taken;
}

void PointBatchWorker::run()
{
  std::unique_lock<std::mutex> guard(lock);
  for (;;)
  {
    handed_over.wait(guard, [this] { return stopping || finished < handed; });
    if (finished == handed) return;  // stopping, with nothing left
    const size_t slot = finished % BATCHES;
    const size_t count = counts[slot];
    const LASquantizer* quantizer = quantizers[slot];
    const bool skip = failed;
    guard.unlock();
    // the batch belongs to this thread until it is counted as finished
    bool worked = true;
    std::exception_ptr thrown;
    try
    {
      if (!skip) worked = work(batches[slot].data(), count, quantizer);
    }
    catch (...)
    {
      thrown = std::current_exception();
    }
    guard.lock();
    if (thrown && !exception)
    {
      exception = thrown;
      worked = false;
    }
    if (!worked) failed = true;
    finished++;
    done.notify_one();
  }
}
