#ifndef TESTS_SUPPORT_WAIT_UNTIL_HPP
#define TESTS_SUPPORT_WAIT_UNTIL_HPP

// Waiting for an event another thread or process brings about. The limit is measured by the clock,
// so that a busy machine, which makes each look slower, only makes the wait longer; it bounds a
// hang and is no speed goal.

#include <chrono>
#include <thread>

// how long a test waits for an event before it takes it for a hang
const std::chrono::seconds HANG_LIMIT(60);

// true as soon as the condition holds; false when it still does not hold once `limit` has passed
template <class Condition>
bool wait_until(Condition condition, std::chrono::steady_clock::duration limit = HANG_LIMIT)
{
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#endif
