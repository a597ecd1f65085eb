// The default number of worker threads: the processors the process may run on, lowered by the
// share the -cores runner gives a child, less the calling thread; and the share itself.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codec/coder_threads.hpp"

namespace {

// The process's affinity mask for the time of a test, given back at its end.
class Affinity
{
public:
  Affinity()
  {
    CPU_ZERO(&before);
    EXPECT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  }
  ~Affinity() { sched_setaffinity(0, sizeof(before), &before); }
  int allowed() const { return CPU_COUNT(&before); }
  // only the first `count` processors of the mask (fewer when it holds fewer)
  bool keep_first(int count)
  {
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; cpu++)
    {
      if (!CPU_ISSET(cpu, &before)) continue;
      CPU_SET(cpu, &kept);
      taken++;
    }
    return sched_setaffinity(0, sizeof(kept), &kept) == 0;
  }

private:
  cpu_set_t before;
};

// PROCESSORS_VARIABLE set (or unset with null) for the time of a test
class ProcessorsVariable
{
public:
  explicit ProcessorsVariable(const char* value)
  {
    const char* was = std::getenv(PROCESSORS_VARIABLE);
    had = was != nullptr;
    if (had) before = was;
    if (value)
      setenv(PROCESSORS_VARIABLE, value, 1);
    else
      unsetenv(PROCESSORS_VARIABLE);
  }
  ~ProcessorsVariable()
  {
    if (had)
      setenv(PROCESSORS_VARIABLE, before.c_str(), 1);
    else
      unsetenv(PROCESSORS_VARIABLE);
  }

private:
  bool had = false;
  std::string before;
};

}  // namespace

TEST(CoderThreads, FollowTheProcessorsTheProcessMayRunOn)
{
  Affinity affinity;
  ProcessorsVariable unset(nullptr);
  const unsigned allowed = static_cast<unsigned>(affinity.allowed());
  ASSERT_GT(allowed, 0u);
  EXPECT_EQ(processors_of_process(), allowed);
  EXPECT_EQ(coder_threads(), allowed - 1);
  // a process bound to one processor codes on its calling thread alone
  ASSERT_TRUE(affinity.keep_first(1));
  EXPECT_EQ(processors_of_process(), 1u);
  EXPECT_EQ(coder_threads(), 0u);
  if (allowed >= 2)
  {
    ASSERT_TRUE(affinity.keep_first(2));
    EXPECT_EQ(processors_of_process(), 2u);
    EXPECT_EQ(coder_threads(), 1u);
  }
}

TEST(CoderThreads, TheVariableLowersTheProcessorsAndAnythingButAWholeNumberIsPassedOver)
{
  Affinity affinity;
  const unsigned allowed = static_cast<unsigned>(affinity.allowed());
  const std::string more = std::to_string(allowed + 5);
  struct Case
  {
    const char* value;
    unsigned processors;
  };
  const Case cases[] = {
      {"1", 1},
      {"2", std::min(2u, allowed)},
      {more.c_str(), allowed},
      {"0", allowed},
      {"", allowed},
      {"two", allowed},
      {"3x", allowed},
      {"-1", allowed},
      {" 1", allowed},
      {"99999999999999999999", allowed},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string("'") + c.value + "'");
    ProcessorsVariable set(c.value);
    EXPECT_EQ(processors_of_process(), c.processors);
    EXPECT_EQ(coder_threads(), c.processors - 1);
  }
}

TEST(CoderThreads, ProcessesThatRunAtOnceShareTheProcessors)
{
  struct Case
  {
    unsigned processors;
    unsigned processes;
    unsigned share;
  };
  const Case cases[] = {{8, 1, 8},  {8, 2, 4}, {8, 3, 2},   {8, 4, 2}, {8, 8, 1},
                        {8, 64, 1}, {1, 4, 1}, {64, 4, 16}, {8, 0, 8}, {0, 4, 1}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(processors_share(c.processors, c.processes), c.share) << c.processors << " / " << c.processes;
  }
}
