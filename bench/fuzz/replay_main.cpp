// Replays inputs through a fuzz target without libFuzzer: linked with one target's source, it calls
// LLVMFuzzerTestOneInput once for every file named on the command line and every regular file in
// the folders named there (in name order). With "-damaged" it also replays variants of each input
// made in memory: the input cut at a quarter, half and three quarters of its length and one byte
// short, and the input with one byte inverted at each of sixteen evenly spread positions, so that
// the error paths of the readers run as well as their main paths.
//
// Usage: replay_<target> [-damaged] <file or folder> ...
// Before each input it prints "<file> <variant>" on standard output, so that the last line there
// names the input of a crash. Exits 0 after replaying everything, 1 when an input cannot be read or
// no input was given; a crash or a sanitizer report ends it on its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// positions of the inverted bytes: the input is split into this many stretches
const size_t FLIP_COUNT = 16;

bool read_input(const std::string& name, std::vector<uint8_t>& bytes)
{
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

void replay(const std::string& name, const char* variant, const std::vector<uint8_t>& bytes)
{
  std::printf("%s %s\n", name.c_str(), variant);
  std::fflush(stdout);
  // a copy of exactly the input's length, so that the sanitizers catch a read beyond its end
  std::vector<uint8_t> input(bytes);
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

void replay_damaged(const std::string& name, const std::vector<uint8_t>& bytes)
{
  const size_t size = bytes.size();
  if (size == 0) return;
  const size_t cuts[4] = {size / 4, size / 2, size - size / 4, size - 1};
  for (size_t cut : cuts)
  {
    const std::string variant = "cut at " + std::to_string(cut);
    replay(name, variant.c_str(),
           std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  std::vector<uint8_t> flipped(bytes);
  for (size_t k = 0; k < FLIP_COUNT; k++)
  {
    const size_t position = size * k / FLIP_COUNT;
    if (k > 0 && position == size * (k - 1) / FLIP_COUNT) continue;
    flipped[position] = static_cast<uint8_t>(~flipped[position]);
    const std::string variant = "inverted at " + std::to_string(position);
    replay(name, variant.c_str(), flipped);
    flipped[position] = bytes[position];
  }
}

// the regular files of a folder in name order, or the name itself when it is no folder
std::vector<std::string> inputs_of(const std::string& name, bool& failed)
{
  std::error_code error;
  if (!std::filesystem::is_directory(name, error)) return {name};
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(name, error))
  {
    if (entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  if (error)
  {
    std::fprintf(stderr, "ERROR: cannot list folder '%s'\n", name.c_str());
    failed = true;
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv)
{
  bool damaged = false;
  bool failed = false;
  size_t replayed = 0;
  for (int i = 1; i < argc; i++)
  {
    if (std::strcmp(argv[i], "-damaged") == 0)
    {
      damaged = true;
      continue;
    }
    for (const std::string& name : inputs_of(argv[i], failed))
    {
      std::vector<uint8_t> bytes;
      if (!read_input(name, bytes))
      {
        std::fprintf(stderr, "ERROR: cannot read input '%s'\n", name.c_str());
        failed = true;
        continue;
      }
      replay(name, "whole", bytes);
      if (damaged) replay_damaged(name, bytes);
      replayed++;
    }
  }
  std::fprintf(stderr, "%zu inputs replayed%s\n", replayed, damaged ? " with their damaged variants" : "");
  if (replayed == 0)
  {
    std::fprintf(stderr, "ERROR: no input to replay\n");
    return 1;
  }
  return failed ? 1 : 0;
}
