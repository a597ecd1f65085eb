#include "codec/coder_threads.hpp"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <thread>

const char* const PROCESSORS_VARIABLE = "POINTSUITE_PROCESSORS";

namespace {
const unsigned NOT_SET = ~0u;
std::atomic<unsigned> chosen_threads{NOT_SET};

// the processors of the affinity mask; those the system reports where the mask cannot be read
unsigned processors_allowed()
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
  {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

// the whole number of PROCESSORS_VARIABLE, 0 when it is not set or holds anything else
unsigned processors_given()
{
  const char* text = std::getenv(PROCESSORS_VARIABLE);
  if (text == nullptr || *text == '\0') return 0;
  unsigned long value = 0;
  for (const char* digit = text; *digit; digit++)
  {
    if (*digit < '0' || *digit > '9') return 0;
    value = 10 * value + static_cast<unsigned long>(*digit - '0');
    if (value > 1u << 20) return 0;
  }
  return static_cast<unsigned>(value);
}
}  // namespace

unsigned processors_of_process()
{
  unsigned processors = processors_allowed();
  const unsigned given = processors_given();
  if (given > 0 && (processors == 0 || given < processors)) processors = given;
  return processors > 0 ? processors : 1;
}

unsigned processors_share(unsigned processors, unsigned processes)
{
  const unsigned share = processes > 0 ? processors / processes : processors;
  return share > 0 ? share : 1;
}

unsigned coder_threads()
{
  const unsigned chosen = chosen_threads.load(std::memory_order_relaxed);
  if (chosen != NOT_SET) return chosen;
  // the calling thread works too
  return processors_of_process() - 1;
}

void set_coder_threads(unsigned threads) { chosen_threads.store(threads, std::memory_order_relaxed); }
