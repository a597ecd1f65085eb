#ifndef POINTLIB_WATCHED_WAIT_HPP
#define POINTLIB_WATCHED_WAIT_HPP

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pointlib/types.hpp"

// Waiting for the threads of a pipeline. Handing a block from one thread to the next takes a
// fraction of a millisecond, and a thread that waits for a block that is almost ready loses more
// to falling asleep and being woken by a system call (on a virtual machine, an interrupt between
// processors) than to the wait itself. So a thread about to wait first watches a counter of
// changes for a moment, without the mutex, and sleeps on the condition variable only when nothing
// it waits for has come by then.
//
// The counter belongs to the mutex it sits beside: every change that a waiter may wait for is
// made under that mutex and followed by changed(), and still by the notification of the condition
// variable, for a waiter that has gone to sleep.
class WatchedWait
{
public:
  void changed() { changes.fetch_add(1, std::memory_order_release); }

  // waits until ready() holds, with `lock` held on the mutex whenever ready() is called
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Ready ready)
  {
    if (ready()) return;
    const auto until = std::chrono::steady_clock::now() + WATCH;
    for (;;)
    {
      const U32 seen = changes.load(std::memory_order_acquire);
      lock.unlock();
      const bool in_time = watch(seen, until);
      lock.lock();
      if (ready()) return;
      if (!in_time) break;
    }
    condition.wait(lock, ready);
  }

private:
  // how long a thread watches before it sleeps: longer than most waits of a busy pipeline
  static constexpr std::chrono::microseconds WATCH{300};

  // true once the counter has moved on from `seen`, false when `until` came first
  bool watch(U32 seen, std::chrono::steady_clock::time_point until) const
  {
    for (U32 round = 1; changes.load(std::memory_order_acquire) == seen; round++)
    {
      pause();
      if (round % 16 == 0)
      {
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() > until) return false;
      }
    }
    return true;
  }

  static void pause()
  {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<U32> changes{0};
};

#endif
