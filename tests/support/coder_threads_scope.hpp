#ifndef TESTS_SUPPORT_CODER_THREADS_SCOPE_HPP
#define TESTS_SUPPORT_CODER_THREADS_SCOPE_HPP

#include "codec/coder_threads.hpp"

// Sets how many worker threads the point reader and writer may start, while the object lives.
class CoderThreads
{
public:
  explicit CoderThreads(unsigned threads) : before(coder_threads()) { set_coder_threads(threads); }
  ~CoderThreads() { set_coder_threads(before); }
  CoderThreads(const CoderThreads&) = delete;
  CoderThreads& operator=(const CoderThreads&) = delete;

private:
  unsigned before;
};

#endif
