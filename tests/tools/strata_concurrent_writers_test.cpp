// Programs that rewrite one STX file through the layers they read, at the same time: each holds the
// file's lock from before it looks for the file until its own layers take their place, so that every
// run ends with exit code 0, each one's change lands on top of the one before it, and the file holds
// exactly what the runs did, one after the other. In every round a first writer (the test) holds the
// lock while the programs start, each of which must say that it waits, and commits a new version
// before it lets them go: a program that looks for or reads the file before it locks it reads the
// version that is replaced, or none while the first writer has set it aside, and fails. A first writer
// that replaces the point file and its STX file as one pair (as a detach onto the point file does)
// fails every program that opens the point file before it holds the lock: its header is not the one
// the new STX file describes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/Stratum.hpp"

#include "tests/support/file_contents.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolProcess;
using tool_test::ToolRun;

namespace {

// rounds of each case: the programs of a round collide with the first writer every time, and with
// one another as they follow it
const int ROUNDS = 2;
// how long one run may take on a busy machine, waiting for the others included
const int RUN_SECONDS = 180;

// one run of a program on the point file "g.las" of its folder
struct Writer
{
  const char* program;
  std::vector<std::string> options;
  bool adds;  // adds one layer on top; else removes the top layer
};

const Writer ADD = {"strata", {"-istx", "-add", "-drop_class", "7"}, true};
const Writer REMOVE = {"strata", {"-del_last", "1"}, false};
const Writer NOISE = {"specktrim", {"-istx", "-ostx", "-remove_noise"}, true};
const Writer MARK = {"echocheck", {"-istx", "-ostx", "-check_return_numbering", "-flag_as_withheld"}, true};

// the STX file the programs of a case start beside, which the first writer holds
enum class Held
{
  IN_PLACE,   // the file with four layers, in place until the first writer puts one with five there
  SET_ASIDE,  // the same, but set aside by the first writer meanwhile, as a detach's commit does
  NO_FILE,    // none, until the first writer makes the one with four layers
  PAIR        // the file with four layers, set aside until the first writer puts the pair of another
              // point file in place of "g.las" and "g.stx"
};

// the programs of one case, all started at once while the first writer holds the STX file
struct Case
{
  const char* name;
  Held held;
  std::vector<const Writer*> writers;
};

// what a program that waits for the lock says
const char* const WAITING = "waiting for another run that holds 'g.stx'\n";

// the program's path as seen from any folder it runs in
std::string program_named(const std::string& name)
{
  return std::filesystem::absolute(program_path("tools/" + name + "/" + name)).string();
}

// the writer started in the folder, on "g.las" there, so that its layer's description (the command
// line) is the same in every folder
std::unique_ptr<ToolProcess> start_in(const Writer& writer, const ScratchDirectory& folder, const std::string& err)
{
  std::vector<std::string> words = {"-i", "g.las"};
  words.insert(words.end(), writer.options.begin(), writer.options.end());
  return std::unique_ptr<ToolProcess>(
      new ToolProcess(program_named(writer.program), words, err, std::string(), -1, folder.name()));
}

// whether the program has ended, without collecting its end
bool has_ended(const ToolProcess& process)
{
  siginfo_t info = {};
  return waitid(P_PID, process.process_id(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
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
                    const std::map<const Writer*, std::string>& added, std::vector<std::string>* result)
{
  for (const Writer* writer : order)
  {
    if (writer->adds)
    {
      layers.push_back(added.at(writer));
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

// The point file every case starts from, its STX file with four layers, the one with five the first
// writer commits, the pair of another point file that replaces both, and the layer each adding writer
// puts on top when it runs alone.
struct Start
{
  ScratchDirectory folder{"strata_concurrent_writers_"};
  std::vector<U8> points;
  std::vector<U8> stx;
  std::vector<std::string> layers;
  std::vector<U8> stx_five;
  std::vector<std::string> layers_five;
  std::vector<U8> pair_points;
  std::vector<U8> pair_stx;
  std::vector<std::string> pair_layers;
  std::map<const Writer*, std::string> added;

  // the STX file the first writer commits, and its layers, which the programs find
  const std::vector<U8>& stx_committed(Held held) const
  {
    if (held == Held::NO_FILE) return stx;
    return held == Held::PAIR ? pair_stx : stx_five;
  }
  const std::vector<std::string>& layers_found(Held held) const
  {
    if (held == Held::NO_FILE) return layers;
    return held == Held::PAIR ? pair_layers : layers_five;
  }

  // A LAS 1.4 file of other points and bounds detached into a LAS 1.2 point file and its STX file,
  // with a layer added on top.
  void make_pair()
  {
    GeneratorOptions options;
    options.point_count = 400;
    options.point_type = 6;
    options.density = 0.05;
    options.seed = 9;
    options.min_x = 640000.0;
    const std::string source = folder.file("s2.las");
    ASSERT_TRUE(write_las(source, options, generate_point_cloud(options)));
    const std::string pair = folder.file("d.las");
    const ToolRun detached =
        tool_test::run_tool(program_named("strata"), {"-i", source, "-detach", "-o", pair}, folder);
    ASSERT_EQ(0, detached.exit_code) << detached.err;
    const ToolRun added_on_top =
        tool_test::run_tool(program_named("strata"), {"-i", pair, "-istx", "-add", "-drop_class", "3"}, folder);
    ASSERT_EQ(0, added_on_top.exit_code) << added_on_top.err;
    bool loaded = false;
    pair_layers = layer_descriptions(pair, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(2u, pair_layers.size());
    pair_points = file_bytes(pair);
    pair_stx = file_bytes(folder.file("d.stx"));
  }

  void make()
  {
    GeneratorOptions options;
    options.point_count = 300;
    options.density = 0.05;
    options.seed = 5;
    const std::string point_file = folder.file("g.las");
    ASSERT_TRUE(write_las(point_file, options, generate_point_cloud(options)));
    for (const char* dropped : {"2", "3", "4", "5"})
    {
      std::vector<std::string> words = {"-i", point_file, "-add", "-drop_class", dropped};
      if (std::string(dropped) != "2") words.insert(words.begin() + 2, "-istx");
      const ToolRun layered = tool_test::run_tool(program_named("strata"), words, folder);
      ASSERT_EQ(0, layered.exit_code) << layered.err;
    }
    bool loaded = false;
    layers = layer_descriptions(point_file, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(4u, layers.size());
    points = file_bytes(point_file);
    stx = file_bytes(folder.file("g.stx"));
    const ToolRun fifth =
        tool_test::run_tool(program_named("strata"), {"-i", point_file, "-istx", "-add", "-drop_class", "6"}, folder);
    ASSERT_EQ(0, fifth.exit_code) << fifth.err;
    layers_five = layer_descriptions(point_file, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(5u, layers_five.size());
    stx_five = file_bytes(folder.file("g.stx"));
    make_pair();
    if (testing::Test::HasFatalFailure()) return;
    for (const Writer* writer : {&ADD, &NOISE, &MARK})
    {
      ASSERT_TRUE(write_bytes(folder.file("g.stx"), stx));
      const ToolRun alone = start_in(*writer, folder, folder.file("alone.txt"))->wait_within(RUN_SECONDS);
      ASSERT_EQ(0, alone.exit_code) << writer->program << ": " << alone.err;
      const std::vector<std::string> after = layer_descriptions(point_file, &loaded);
      ASSERT_TRUE(loaded);
      ASSERT_EQ(5u, after.size());
      added[writer] = after.back();
    }
  }
};

// the runs of one case in a folder of their own
struct Arena
{
  const Case* c;
  std::unique_ptr<ScratchDirectory> folder;
  std::vector<std::unique_ptr<ToolProcess>> processes;
  std::unique_ptr<FileLock> first_writer;

  std::string err_file(size_t w) const { return folder->file("err_" + std::to_string(w) + ".txt"); }

  // the point file, its STX file when the case has one, the first writer's lock on it, and every
  // program started on them
  void start(const Start& from)
  {
    folder.reset(new ScratchDirectory("strata_concurrent_writers_"));
    ASSERT_TRUE(write_bytes(folder->file("g.las"), from.points));
    if (c->held != Held::NO_FILE)
    {
      ASSERT_TRUE(write_bytes(folder->file("g.stx"), from.stx));
    }
    first_writer.reset(new FileLock());
    bool exists = false;
    ASSERT_TRUE(first_writer->lock(folder->file("g.stx"), "g.stx", &exists));
    if (c->held == Held::SET_ASIDE || c->held == Held::PAIR)
    {
      ASSERT_TRUE(first_writer->withdraw());
    }
    processes.clear();
    for (size_t w = 0; w < c->writers.size(); w++) processes.push_back(start_in(*c->writers[w], *folder, err_file(w)));
  }

  // once every program waits for the lock, the first writer commits its version (or the pair, the
  // point file first) and lets them go
  void release(const Start& from)
  {
    SCOPED_TRACE(c->name);
    for (size_t w = 0; w < processes.size(); w++)
    {
      const auto waits = [&] { return read_text(err_file(w)).find(WAITING) != std::string::npos; };
      EXPECT_TRUE(wait_until([&] { return waits() || has_ended(*processes[w]); }) && waits())
          << c->writers[w]->program << " does not wait: " << read_text(err_file(w));
    }
    if (c->held == Held::PAIR)
    {
      StagedFile point_file;
      ASSERT_TRUE(point_file.stage(folder->file("g.las"), "g.las", ExistingFile::REPLACED));
      ASSERT_TRUE(write_bytes(point_file.temporary(), from.pair_points));
      ASSERT_TRUE(point_file.commit(nullptr, true));
    }
    StagedFile staged;
    ASSERT_TRUE(staged.stage(first_writer->target(), "g.stx", ExistingFile::REPLACED));
    ASSERT_TRUE(write_bytes(staged.temporary(), from.stx_committed(c->held)));
    ASSERT_TRUE(staged.commit(first_writer.get(), true));
    first_writer->drop_withdrawn_and_release();
  }

  // every run ended well, and the writers one after the other in some order give the layers the
  // file holds
  void check(const Start& from)
  {
    SCOPED_TRACE(c->name);
    for (size_t w = 0; w < processes.size(); w++)
    {
      const ToolRun result = processes[w]->wait_within(RUN_SECONDS);
      EXPECT_EQ(0, result.exit_code) << c->writers[w]->program << ": " << result.err;
    }
    bool loaded = false;
    const std::vector<std::string> final_layers = layer_descriptions(folder->file("g.las"), &loaded);
    ASSERT_TRUE(loaded);
    // the programs found the first writer's version
    const std::vector<std::string>& before = from.layers_found(c->held);
    std::vector<const Writer*> order = c->writers;
    std::sort(order.begin(), order.end());
    bool explained = false;
    do
    {
      std::vector<std::string> expected;
      explained = apply_in_order(before, order, from.added, &expected) && expected == final_layers;
    } while (!explained && std::next_permutation(order.begin(), order.end()));
    EXPECT_TRUE(explained) << final_layers.size() << " layers after " << processes.size() << " runs";
    // nothing but the point file and its STX file is left
    EXPECT_EQ((std::vector<std::string>{"g.las", "g.stx"}), folder->entries());
  }
};

// every case in rounds, all cases of a round at once
void run_rounds(const std::vector<Case>& cases)
{
  Start from;
  from.make();
  if (testing::Test::HasFatalFailure()) return;
  std::vector<Arena> arenas;
  for (const Case& c : cases) arenas.push_back({&c, nullptr, {}, nullptr});
  for (int round = 0; round < ROUNDS; round++)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    for (Arena& arena : arenas) arena.start(from);
    for (Arena& arena : arenas) arena.release(from);
    for (Arena& arena : arenas) arena.check(from);
  }
}

}  // namespace

TEST(StrataConcurrentWriters, AddsAndDeletionsThroughLayersAllLand)
{
  run_rounds({
      {"2 adds", Held::IN_PLACE, {&ADD, &ADD}},
      {"2 adds beside the STX file's making", Held::NO_FILE, {&ADD, &ADD}},
      {"4 adds", Held::IN_PLACE, {&ADD, &ADD, &ADD, &ADD}},
      {"4 adds beside the STX file's making", Held::NO_FILE, {&ADD, &ADD, &ADD, &ADD}},
      {"2 deletions", Held::IN_PLACE, {&REMOVE, &REMOVE}},
      {"4 deletions", Held::IN_PLACE, {&REMOVE, &REMOVE, &REMOVE, &REMOVE}},
      {"2 adds and a deletion", Held::IN_PLACE, {&ADD, &ADD, &REMOVE}},
      {"a deletion beside the STX file's making", Held::NO_FILE, {&REMOVE}},
      {"2 adds and a deletion while the STX file is aside", Held::SET_ASIDE, {&ADD, &ADD, &REMOVE}},
      {"2 adds and 2 deletions beside the pair's replacement", Held::PAIR, {&ADD, &ADD, &REMOVE, &REMOVE}},
      {"an add beside the pair's replacement", Held::PAIR, {&ADD}},
      {"a deletion beside the pair's replacement", Held::PAIR, {&REMOVE}},
  });
}

TEST(StrataConcurrentWriters, LayerOutputsOfRunsThroughLayersAllLand)
{
  run_rounds({
      {"specktrim and an add", Held::IN_PLACE, {&NOISE, &ADD}},
      {"specktrim and a deletion", Held::IN_PLACE, {&NOISE, &REMOVE}},
      {"4 specktrim", Held::IN_PLACE, {&NOISE, &NOISE, &NOISE, &NOISE}},
      {"echocheck and an add", Held::IN_PLACE, {&MARK, &ADD}},
      {"4 echocheck", Held::IN_PLACE, {&MARK, &MARK, &MARK, &MARK}},
      {"every kind", Held::IN_PLACE, {&ADD, &NOISE, &MARK, &REMOVE}},
      {"every kind beside the STX file's making", Held::NO_FILE, {&NOISE, &MARK}},
      {"every kind while the STX file is aside", Held::SET_ASIDE, {&ADD, &NOISE, &MARK, &REMOVE}},
      {"every kind beside the pair's replacement", Held::PAIR, {&ADD, &NOISE, &MARK, &REMOVE}},
  });
}

// Readers of one STX file beside runs that add and delete its layers: each reader reads the version it
// opened, whatever the writers commit meanwhile, and every run ends well; the point outputs read back
// whole. (Only the point file changing would be a changed input.)
TEST(StrataConcurrentWriters, ReadersBesideWritersAllEndWell)
{
  struct Run
  {
    const char* program;
    std::vector<std::string> options;
    const char* output;  // the point file it writes, or null
  };
  const Run runs[] = {
      {"strata", {"-istx", "-add", "-drop_class", "7"}, nullptr},
      {"strata", {"-del_last", "1"}, nullptr},
      {"strata", {"-istx", "-add", "-drop_class", "6"}, nullptr},
      {"strata", {"-istx", "-o", "applied.las"}, "applied.las"},
      {"strata", {"-istx", "-keep_z_above", "0", "-o", "counted.las"}, "counted.las"},
      {"strata", {}, nullptr},
      {"strata", {"-istx", "-o", "again.las"}, "again.las"},
      {"strata", {}, nullptr},
      {"specktrim", {"-istx", "-o", "noise.las"}, "noise.las"},
      {"echocheck", {"-istx", "-check_return_numbering", "-o", "checked.las"}, "checked.las"},
  };
  ScratchDirectory folder("strata_concurrent_writers_");
  GeneratorOptions options;
  options.point_count = 300;
  options.density = 0.05;
  options.seed = 5;
  ASSERT_TRUE(write_las(folder.file("g.las"), options, generate_point_cloud(options)));
  for (const char* dropped : {"2", "3"})
  {
    const ToolRun layered = tool_test::run_tool(
        program_named("strata"), {"-i", folder.file("g.las"), "-istx", "-add", "-drop_class", dropped}, folder);
    ASSERT_EQ(0, layered.exit_code) << layered.err;
  }
  for (int round = 0; round < 3; round++)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<ToolProcess>> processes;
    for (size_t r = 0; r < sizeof(runs) / sizeof(runs[0]); r++)
    {
      const Writer run = {runs[r].program, runs[r].options, false};
      processes.push_back(start_in(run, folder, folder.file("err_" + std::to_string(r) + ".txt")));
    }
    for (size_t r = 0; r < processes.size(); r++)
    {
      const ToolRun result = processes[r]->wait_within(RUN_SECONDS);
      EXPECT_EQ(0, result.exit_code) << runs[r].program << " " << r << ": " << result.err;
      if (runs[r].output == nullptr) continue;
      LASreaderLAS reader;
      ASSERT_TRUE(reader.open(folder.file(runs[r].output).c_str()));
      I64 points = 0;
      while (reader.read_point()) points++;
      EXPECT_FALSE(reader.has_error());
      EXPECT_EQ(reader.header.get_point_count(), static_cast<U64>(points)) << runs[r].output;
      std::remove(folder.file(runs[r].output).c_str());
    }
  }
  bool loaded = false;
  layer_descriptions(folder.file("g.las"), &loaded);
  EXPECT_TRUE(loaded);
}
