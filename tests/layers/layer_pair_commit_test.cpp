// A point file and its STX file committed as one pair (LASwriterSTX::commit_pair): a signal that
// arrives during the commit waits until the pair is committed, or, when the STX file cannot take its
// name, until the point file and then the old STX file are put back. Here the signal is SIGPIPE of
// a message written into a closed error stream, which the commit itself causes.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/staged_file.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_trap.hpp"

using namespace layers_test;

namespace {

bool classify(LASwriterSTX& writer)
{
  const F64 values[] = {2, 3, 4};
  return writer.replace_field("classification", 0x30, "classify", 3, values);
}

// the earlier run's classes, or the later run's
void change(StratumPoint& point, I64 index, bool later)
{
  point.classification = static_cast<U8>((index % 2 == 0) == later ? 3 : 4);
  point.extended_classification = point.classification;
}

void earlier_change(StratumPoint& point, I64 index) { change(point, index, false); }

// Writes new layers of the point file with a held commit, stages `new_points` as the point file's new
// version and commits both as a pair; with `stx_fails` the STX file's finished file is gone first, so
// that its commit fails after the point file's. Ends the process: a held signal ends it, else the
// exit code says how far it got.
void commit_pair(const std::string& name, const std::vector<U8>& new_points, bool stx_fails)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) _exit(80);
  LASwriterSTX writer(&reader.header);
  writer.hold_commit();
  if (!classify(writer) || !writer.open(name.c_str(), &reader, false)) _exit(81);
  StratumPoint point;
  point.init(&reader.header, reader.point.num_items, reader.point.items, &reader.header);
  for (I64 index = 0; reader.read_point(); index++)
  {
    copy_point(point, reader.point);
    point.input_point = &reader.point;
    change(point, index, true);
    if (!writer.write_point(&point)) _exit(82);
  }
  if (writer.close(true) == 0) _exit(83);
  StagedFile point_file;
  if (!point_file.stage(name, name, ExistingFile::REPLACED) || !write_bytes(point_file.temporary(), new_points))
    _exit(84);
  if (stx_fails && unlink(writer.get_finished_file_name().c_str()) != 0) _exit(85);
  _exit(writer.commit_pair(&point_file) ? 0 : 1);
}

// A point file and its STX file as an earlier run left them, in a folder of their own, and the point
// file's next version (one byte shorter).
struct EarlierPair
{
  ScratchDirectory folder{"layer_pair_commit_"};
  const std::string name = folder.file("cloud.las");
  const std::string stx = folder.file("cloud.stx");
  bool made = false;
  std::vector<U8> points;
  std::vector<U8> layers;
  std::vector<U8> new_points;

  EarlierPair()
  {
    made = make_point_file(name, 1, 100) && write_layers(name, classify, earlier_change).ok;
    if (!made) return;
    points = file_bytes(name);
    layers = file_bytes(stx);
    new_points.assign(points.begin(), points.end() - 1);
  }
};

}  // namespace

TEST(LayerPairCommit, ASignalDuringThePairWaitsUntilItIsCommittedOrPutBack)
{
  for (const bool stx_fails : {false, true})
  {
    SCOPED_TRACE(stx_fails ? "STX commit fails" : "pair committed");
    const EarlierPair earlier;
    ASSERT_TRUE(earlier.made);

    const forked_child::Ending ending = forked_child::run(
        [&] { commit_pair(earlier.name, earlier.new_points, stx_fails); }, forked_child::ErrorStream::CLOSED);
    // the replaced STX file's warning, or the failed commit's error, met the closed stream
    EXPECT_EQ(128 + SIGPIPE, ending.exit_code);
    EXPECT_TRUE(file_bytes(earlier.name) == (stx_fails ? earlier.points : earlier.new_points));
    ASSERT_TRUE(file_exists(earlier.stx));
    EXPECT_EQ(stx_fails, file_bytes(earlier.stx) == earlier.layers);
    EXPECT_EQ((std::vector<std::string>{"cloud.las", "cloud.stx"}), earlier.folder.entries());
  }
}

namespace {

// the name-changing step of the pair's commit before which the child is killed (1 for the first)
int kill_at_step = 0;
int steps_seen = 0;

void kill_before_chosen_step(const syscall_trap::Call&)
{
  if (++steps_seen == kill_at_step) raise(SIGKILL);
}

}  // namespace

// A run killed (SIGKILL, which nothing holds) before any one step of the pair's commit leaves the
// point file with its own STX file, or with none: never the new point file beside the old layers, which
// would apply to points they were not made for. Killed before the last step, the new point file stands
// alone; not killed, the pair is the new one.
TEST(LayerPairCommit, AKilledPairCommitLeavesNoStrangersLayers)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  bool new_points_alone = false;
  bool committed = false;
  for (kill_at_step = 1; kill_at_step <= 20 && !committed; kill_at_step++)
  {
    SCOPED_TRACE("killed before step " + std::to_string(kill_at_step));
    const EarlierPair earlier;
    ASSERT_TRUE(earlier.made);

    const forked_child::Ending ending = forked_child::run([&] {
      steps_seen = 0;
      if (!syscall_trap::install(syscall_trap::NAME_CHANGES, kill_before_chosen_step, nullptr)) return;
      commit_pair(earlier.name, earlier.new_points, false);
    });
    committed = ending.exit_code == 0;
    if (!committed)
    {
      ASSERT_EQ(SIGKILL, ending.signal) << ending.err;
    }
    const bool new_points_named = file_bytes(earlier.name) == earlier.new_points;
    ASSERT_TRUE(new_points_named || file_bytes(earlier.name) == earlier.points);
    if (file_exists(earlier.stx))
    {
      // the old layers with the old points, new ones with the new points
      EXPECT_EQ(new_points_named, file_bytes(earlier.stx) != earlier.layers);
    }
    else
    {
      new_points_alone = new_points_alone || new_points_named;
    }
  }
  EXPECT_TRUE(committed);
  EXPECT_TRUE(new_points_alone);
}
