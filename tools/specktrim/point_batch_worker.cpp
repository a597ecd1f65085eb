#include "tools/specktrim/point_batch_worker.hpp"

#include <algorithm>

#include "codec/interrupt_cleanup.hpp"

PointBatchWorker::PointBatchWorker(Work work)
{
  works[0] = std::move(work);
  stages = 1;
  start();
}

PointBatchWorker::PointBatchWorker(Work first, Work second)
{
  works[0] = std::move(first);
  works[1] = std::move(second);
  stages = 2;
  start();
}

void PointBatchWorker::start()
{
  for (std::vector<BatchPoint>& batch : batches) batch.resize(BATCH_POINTS);
  for (std::vector<U32>& batch_notes : notes) batch_notes.resize(BATCH_POINTS);
  for (size_t stage = 0; stage < stages; stage++)
  {
    try
    {
      // SIGINT, SIGTERM and SIGHUP go to the thread that tracks what the run creates
      InterruptsHeld held;
      threads[stage] = std::thread(&PointBatchWorker::run, this, stage);
    }
    catch (...)
    {
      // the stages already running end before the failure goes on to the caller
      stop_stages();
      throw;
    }
  }
}

void PointBatchWorker::stop_stages()
{
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
    changes.changed();
  }
  for (size_t stage = 0; stage < stages; stage++) stage_may_go[stage].notify_one();
  for (size_t stage = 0; stage < stages; stage++)
  {
    if (threads[stage].joinable()) threads[stage].join();
  }
}

PointBatchWorker::~PointBatchWorker() { stop_stages(); }

BatchPoint* PointBatchWorker::next_batch()
{
  std::unique_lock<std::mutex> guard(lock);
  changes.wait(guard, batches_passed, [this] { return failed() || handed - finished() < BATCHES; });
  if (exception) std::rethrow_exception(take_exception());
  if (failed()) return nullptr;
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
    changes.changed();
  }
  stage_may_go[0].notify_one();
}

bool PointBatchWorker::wait_until_done()
{
  std::unique_lock<std::mutex> guard(lock);
  changes.wait(guard, batches_passed, [this] { return finished() == handed; });
  if (exception) std::rethrow_exception(take_exception());
  return !failed();
}

std::exception_ptr PointBatchWorker::take_exception()
{
  std::exception_ptr taken = exception;
  exception = nullptr;
  return taken;
}

void PointBatchWorker::run(size_t stage)
{
  std::unique_lock<std::mutex> guard(lock);
  // the batches this stage may take: those handed over, or those the stage before is done with
  const U64* available = stage == 0 ? &handed : &passed[stage - 1];
  for (;;)
  {
    changes.wait(guard, stage_may_go[stage], [this, stage, available] {
      return passed[stage] < *available || (stopping && passed[stage] == handed);
    });
    if (passed[stage] == *available) return;  // stopping, with nothing left
    const size_t slot = passed[stage] % BATCHES;
    const size_t count = counts[slot];
    const LASquantizer* quantizer = quantizers[slot];
    const U64 batch = passed[stage];
    const bool skip = batch >= failed_from;
    guard.unlock();
    // the batch belongs to this stage until it is counted as passed
    bool worked = true;
    std::exception_ptr thrown;
    try
    {
      if (!skip) worked = works[stage](batches[slot].data(), notes[slot].data(), count, quantizer);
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
    if (!worked) failed_from = std::min(failed_from, batch);
    passed[stage]++;
    changes.changed();
    // the next stage may take the batch; the handing thread waits for the last stage, or for a failure
    if (stage + 1 < stages) stage_may_go[stage + 1].notify_one();
    if (stage + 1 == stages || !worked) batches_passed.notify_one();
  }
}
