// Programs that write one STX file at the same time: every run that ends with exit code 0 has its
// effect, every other run fails with an ERROR line that names the STX file, and the file holds
// exactly what the successful runs did, one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/Stratum.hpp"

#include "tests/support/file_contents.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// rounds of each pair of runs
const int ROUNDS = 3;

// one run of a program on the point file
struct Writer
{
  std::string program;  // "strata" or "specktrim"
  std::vector<std::string> options;
  bool adds;  // adds one layer on top; else removes the top layer
};

std::string program_named(const std::string& name) { return program_path("tools/" + name + "/" + name); }

std::vector<std::string> words_of(const Writer& writer, const std::string& input)
{
  std::vector<std::string> words = {"-i", input};
  words.insert(words.end(), writer.options.begin(), writer.options.end());
  return words;
}

// the descriptions of the layers of the point file's STX file, bottom first; `loaded` false when the
// file does not read
std::vector<std::string> layer_descriptions(const std::string& point_file, bool* loaded)
{
  *loaded = false;
  std::vector<std::string> descriptions;
  LASreaderLAS* inner = new LASreaderLAS();
  if (!inner->open(point_file.c_str()))
  {
    delete inner;
    return descriptions;
  }
  LASreaderSTX reader;
  if (!reader.open(point_file.c_str(), inner) || !reader.load_layers(INT_MAX))
  {
    delete inner;
    return descriptions;
  }
  for (U32 i = 0; i < reader.get_number_of_layers(); i++)
  {
    std::unique_ptr<FILE, int (*)(FILE*)> text(tmpfile(), fclose);
    if (!text || !reader.get_layer(i)->print(text.get(), true)) return descriptions;
    rewind(text.get());
    char line[8192] = {};
    if (!fgets(line, sizeof(line), text.get())) return descriptions;
    descriptions.push_back(line);
  }
  *loaded = true;
  return descriptions;
}

// the layers after the runs in the order given, or nothing when a deletion finds no layer
bool apply_in_order(std::vector<std::string> layers, const std::vector<const Writer*>& order,
                    const std::vector<std::string>& added, const std::vector<const Writer*>& writers,
                    std::vector<std::string>* result)
{
  for (const Writer* writer : order)
  {
    const size_t index = static_cast<size_t>(std::find(writers.begin(), writers.end(), writer) - writers.begin());
    if (writer->adds)
    {
      layers.push_back(added[index]);
    }
    else
    {
      if (layers.empty()) return false;
      layers.pop_back();
    }
  }
  *result = layers;
  return true;
}

// the runs of one case in a folder of their own, on a copy of the point file and its STX file
struct Arena
{
  const char* name;
  std::vector<const Writer*> writers;
  std::unique_ptr<ScratchDirectory> folder;
  std::string input;
  std::string stx;
  std::vector<std::string> added;  // the layer each adding run adds when it runs alone
  std::vector<std::unique_ptr<ToolProcess>> processes;

  // every run at once, or the first adding run alone
  void start(bool all)
  {
    processes.clear();
    for (size_t w = 0; w < writers.size(); w++)
    {
      if (!all && !writers[w]->adds) continue;
      processes.emplace_back(new ToolProcess(program_named(writers[w]->program), words_of(*writers[w], input),
                                             folder->file("err_" + std::to_string(w) + ".txt")));
      if (!all) return;
    }
  }
};

// a line that begins with "ERROR: " and names the file in quotes
bool error_names(const std::string& err, const std::string& name)
{
  for (size_t at = err.find("ERROR: "); at != std::string::npos; at = err.find("ERROR: ", at + 1))
  {
    if ((at == 0 || err[at - 1] == '\n') &&
        err.substr(at, err.find('\n', at) - at).find("'" + name + "'") != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

TEST(StrataConcurrentWriters, EveryRunThatSucceedsHasItsEffect)
{
  const Writer add = {"strata", {"-istx", "-add", "-drop_class", "7"}, true};
  const Writer remove = {"strata", {"-del_last", "1"}, false};
  const Writer noise = {"specktrim", {"-istx", "-ostx", "-remove_noise"}, true};
  std::vector<Arena> arenas;
  arenas.push_back({"add against delete", {&add, &remove}, nullptr, "", "", {}, {}});
  arenas.push_back({"delete against delete", {&remove, &remove}, nullptr, "", "", {}, {}});
  arenas.push_back({"-ostx against delete", {&noise, &remove}, nullptr, "", "", {}, {}});
  arenas.push_back({"add against add and delete", {&add, &add, &remove}, nullptr, "", "", {}, {}});

  // the point file with three layers to start with
  ScratchDirectory made("strata_concurrent_writers_");
  const std::string point_file = made.file("g.las");
  GeneratorOptions options;
  options.point_count = 300;
  options.density = 0.05;
  options.seed = 5;
  ASSERT_TRUE(write_las(point_file, options, generate_point_cloud(options)));
  for (const char* dropped : {"2", "3", "4"})
  {
    std::vector<std::string> words = {"-i", point_file, "-add", "-drop_class", dropped};
    if (std::string(dropped) != "2") words.insert(words.begin() + 2, "-istx");
    const ToolRun layered = tool_test::run_tool(program_named("strata"), words, made);
    ASSERT_EQ(0, layered.exit_code) << layered.err;
  }
  bool loaded = false;
  const std::vector<std::string> start_layers = layer_descriptions(point_file, &loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(3u, start_layers.size());
  const std::vector<U8> start_points = file_bytes(point_file);
  const std::vector<U8> start = file_bytes(made.file("g.stx"));

  // an adding run alone, all cases at once
  for (Arena& arena : arenas)
  {
    arena.folder.reset(new ScratchDirectory("strata_concurrent_writers_"));
    arena.input = arena.folder->file("g.las");
    arena.stx = arena.folder->file("g.stx");
    ASSERT_TRUE(write_bytes(arena.input, start_points));
    ASSERT_TRUE(write_bytes(arena.stx, start));
    arena.start(false);
  }
  for (Arena& arena : arenas)
  {
    SCOPED_TRACE(arena.name);
    if (arena.processes.empty()) continue;
    const ToolRun alone = arena.processes[0]->wait();
    ASSERT_EQ(0, alone.exit_code) << alone.err;
    const std::vector<std::string> after = layer_descriptions(arena.input, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(4u, after.size());
    // the cases add with one kind of run each
    arena.added.assign(arena.writers.size(), after.back());
  }

  for (int round = 0; round < ROUNDS; round++)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    for (Arena& arena : arenas)
    {
      ASSERT_TRUE(write_bytes(arena.stx, start));
      arena.start(true);
    }
    for (Arena& arena : arenas)
    {
      SCOPED_TRACE(arena.name);
      std::vector<const Writer*> succeeded;
      for (size_t w = 0; w < arena.writers.size(); w++)
      {
        const ToolRun result = arena.processes[w]->wait();
        if (result.exit_code == 0)
        {
          succeeded.push_back(arena.writers[w]);
          continue;
        }
        // a run that fails says so, naming the STX file
        EXPECT_EQ(1, result.exit_code) << result.err;
        EXPECT_TRUE(error_names(result.err, arena.stx)) << result.err;
      }
      EXPECT_FALSE(succeeded.empty());

      const std::vector<std::string> final_layers = layer_descriptions(arena.input, &loaded);
      ASSERT_TRUE(loaded);
      // the successful runs, in some order one after the other, give the layers the file holds
      std::vector<const Writer*> order = succeeded;
      std::sort(order.begin(), order.end());
      bool explained = false;
      do
      {
        std::vector<std::string> expected;
        if (apply_in_order(start_layers, order, arena.added, arena.writers, &expected) && expected == final_layers)
          explained = true;
      } while (!explained && std::next_permutation(order.begin(), order.end()));
      EXPECT_TRUE(explained) << final_layers.size() << " layers after " << succeeded.size() << " successful runs";
      // nothing but the point file and its STX file is left
      EXPECT_EQ((std::vector<std::string>{"g.las", "g.stx"}), arena.folder->entries());
    }
  }
}
