// The worker threads of the point reader and writer hold SIGINT and SIGTERM back. A signal then
// always reaches a thread that holds it back only while it creates a temporary file and tracks it,
// so that the handler never runs between the two and leaves the file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/coder_threads_scope.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// more points than the raw reader's ring of blocks holds, so that its worker still waits for room
// after the points read before looking
const U32 POINTS = 300000;
// chunks of this many points
const I32 CHUNK_POINTS = 10000;
// more than the first block of raw records and the first chunk, which the reader reads and decodes
// itself before its workers start
const U32 POINTS_READ = 15000;

// The other threads of the process: how many there are, and how many take SIGINT or SIGTERM.
struct OtherThreads
{
  int count = 0;
  int taking_interrupts = 0;
};

OtherThreads other_threads()
{
  OtherThreads threads;
  const std::string self = std::to_string(gettid());
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return threads;
  const unsigned long long interrupts = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  while (const dirent* task = readdir(tasks))
  {
    const std::string id = task->d_name;
    if (id == "." || id == ".." || id == self) continue;
    threads.count++;
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    unsigned long long blocked = 0;
    while (std::getline(status, line))
    {
      if (line.compare(0, 7, "SigBlk:") == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    if ((blocked & interrupts) != interrupts) threads.taking_interrupts++;
  }
  closedir(tasks);
  return threads;
}

// Writes generated points of the type with the compressor (0 raw, else pcz) and returns what the
// other threads were like just before the writer closed.
OtherThreads write_and_look(const std::string& name, U8 type, U32 compressor)
{
  GeneratorOptions options;
  options.point_type = type;
  options.point_count = POINTS;
  options.seed = 5;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header, compressor, compressor ? 2 : 0, CHUNK_POINTS));
  for (const GeneratedPoint& generated : points)
  {
    fill_point(&point, generated);
    EXPECT_TRUE(writer.write_point(&point));
  }
  const OtherThreads threads = other_threads();
  EXPECT_GT(writer.close(), 0);
  return threads;
}

// Reads the first points of the file and returns what the other threads were like then.
OtherThreads read_and_look(const std::string& name)
{
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(name.c_str()));
  for (U32 i = 0; i < POINTS_READ; i++) EXPECT_TRUE(reader.read_point());
  return other_threads();
}

}  // namespace

TEST(WorkerSignals, ReaderAndWriterWorkersHoldInterruptsBack)
{
  CoderThreads workers(3);
  ScratchDirectory folder("worker_signals_");
  const struct Case
  {
    U8 type;
    U32 compressor;
    const char* name;
  } cases[] = {{1, 0, "raw.las"}, {6, 0, "raw14.las"}, {1, 2, "chunks.pcz"}, {7, 3, "chunks14.pcz"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = folder.file(c.name);
    const OtherThreads writing = write_and_look(name, c.type, c.compressor);
    EXPECT_GT(writing.count, 0);
    EXPECT_EQ(0, writing.taking_interrupts);
    const OtherThreads reading = read_and_look(name);
    EXPECT_GT(reading.count, 0);
    EXPECT_EQ(0, reading.taking_interrupts);
  }
}
