#include "codec/coder_threads.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
const unsigned MOST_CODER_THREADS = 3;
const unsigned NOT_SET = ~0u;
std::atomic<unsigned> chosen_threads{NOT_SET};
}  // namespace

unsigned coder_threads()
{
  const unsigned chosen = chosen_threads.load(std::memory_order_relaxed);
  if (chosen != NOT_SET) return chosen;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, MOST_CODER_THREADS) : 0;
}

void set_coder_threads(unsigned threads) { chosen_threads.store(threads, std::memory_order_relaxed); }
