#ifndef TESTS_SUPPORT_WAIT_UNTIL_HPP
#define TESTS_SUPPORT_WAIT_UNTIL_HPP

// Waiting for an event another thread or process brings about. The limit is measured by the clock,
// so that a busy machine, which makes each look slower, only makes the wait longer; it bounds a
// hang and is no speed goal.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

// how long a test waits for an event before it takes it for a hang, on a machine with a processor
// for every runnable process
const std::chrono::seconds HANG_LIMIT(60);

// The limit as long again as the machine has more runnable processes than processors (the load of
// the last minute): each process then gets that much less time, and a run under test that much
// longer to bring the event about.
inline std::chrono::steady_clock::duration on_this_machine(std::chrono::steady_clock::duration limit)
{
  double load = 0.0;
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (getloadavg(&load, 1) != 1 || processors <= 0) return limit;
  const double busy = std::max(1.0, load / static_cast<double>(processors));
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit * busy);
}

// true as soon as the condition holds; false when it still does not hold once `limit` (as long
// again as the machine is busy) has passed
template <class Condition>
bool wait_until(Condition condition, std::chrono::steady_clock::duration limit = HANG_LIMIT)
{
  const auto give_up = std::chrono::steady_clock::now() + on_this_machine(limit);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#endif
