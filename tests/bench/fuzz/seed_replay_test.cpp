#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// a program of the build, from the POINTSUITE_BIN the tests are run with
std::string built_program(const std::string& relative)
{
  const char* bin = std::getenv("POINTSUITE_BIN");
  return (bin ? std::string(bin) : std::string(".")) + "/" + relative;
}

size_t files_in(const std::string& folder)
{
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
  {
    if (entry.is_regular_file(error)) count++;
  }
  return count;
}

// the replay program prints "<file> <variant>" before each input
struct ReplayLog
{
  size_t whole = 0;
  size_t damaged = 0;
  std::string last;
};

ReplayLog read_log(const std::string& name)
{
  ReplayLog log;
  std::ifstream file(name);
  std::string line;
  while (std::getline(file, line))
  {
    const bool whole = line.size() >= 6 && line.compare(line.size() - 6, 6, " whole") == 0;
    (whole ? log.whole : log.damaged)++;
    log.last = line;
  }
  return log;
}

// Writes the seeds, then replays every seed of the targets' folders and its damaged variants
// (cuts and inverted bytes) through each target's replay program. A crash or a sanitizer report
// ends the program with a code other than 0; the log names the input it was given last.
void replay_seeds(const std::vector<std::string>& targets)
{
  ScratchDirectory dir("fuzz_seeds_");
  ASSERT_EQ(run_program_in(dir.name(), {built_program("bench/fuzz/make_seeds"), dir.name()}), 0);
  for (const std::string& target : targets)
  {
    SCOPED_TRACE(target);
    const std::string seeds = dir.file(target);
    const size_t count = files_in(seeds);
    ASSERT_GT(count, 0u);
    const std::string log_name = dir.file(target + ".log");
    const int code =
        run_program_in(dir.name(), {built_program("bench/fuzz/replay_" + target), "-damaged", seeds}, log_name);
    const ReplayLog log = read_log(log_name);
    EXPECT_EQ(code, 0) << "last input: " << log.last;
    EXPECT_EQ(log.whole, count);
    EXPECT_GE(log.damaged, 4 * count);
  }
}

}  // namespace

TEST(SeedReplay, PointReaderSeedsAndDamagedVariants) { replay_seeds({"point_reader"}); }

TEST(SeedReplay, LasReaderSeedsAndDamagedVariants) { replay_seeds({"las_reader"}); }

TEST(SeedReplay, SideReaderSeedsAndDamagedVariants)
{
  replay_seeds({"side_bin", "side_qi", "side_txt", "side_dtm", "side_bil", "side_asc", "side_shp", "side_dbf"});
}

// An input of no bytes, which a replay hands over as a null pointer, is taken by every target.
TEST(SeedReplay, EveryTargetTakesAnEmptyInput)
{
  ScratchDirectory dir("fuzz_empty_");
  const std::string empty = dir.file("empty");
  std::ofstream(empty, std::ios::binary).close();
  for (const char* target : {"point_reader", "las_reader", "side_bin", "side_qi", "side_txt", "side_dtm", "side_bil",
                             "side_asc", "side_shp", "side_dbf"})
  {
    SCOPED_TRACE(target);
    const std::string log_name = dir.file(std::string(target) + ".log");
    EXPECT_EQ(run_program_in(dir.name(), {built_program(std::string("bench/fuzz/replay_") + target), empty}, log_name),
              0);
    EXPECT_EQ(read_log(log_name).whole, 1u);
  }
}
