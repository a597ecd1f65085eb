// A point file and its STX file committed as one pair (LASwriterSTX::commit_pair): a signal that
// arrives during the commit waits until the pair is committed, or, when the STX file cannot take its
// name, until the point file and then the old STX file are put back. Here the signal is SIGPIPE of
// a message written into a closed error stream, which the commit itself causes. A signal after the
// commit names the two files in the order they took their names; a point file that cannot be put back
// is left under the name, and the caller learns so.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/staged_file.hpp"
#include "tests/layers/layers_test_support.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_filter.hpp"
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

// what the child does beside the pair's commit
enum class Beside
{
  NOTHING,
  SIGNAL_AFTER,   // SIGTERM once the commit returned
  PUT_BACK_FAILS  // the second rename of the process fails (trap_renames)
};

bool trap_renames();

// Writes new layers of the point file with a held commit, stages `new_points` as the point file's new
// version and commits both as a pair; with `stx_fails` the STX file's finished file is gone first, so
// that its commit fails after the point file's. Ends the process: a held signal ends it, else the
// exit code says how far it got (0 committed, 1 failed, 2 failed with the new point file left).
void commit_pair(const std::string& name, const std::vector<U8>& new_points, bool stx_fails,
                 Beside beside = Beside::NOTHING)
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
  if (beside == Beside::PUT_BACK_FAILS && !trap_renames()) _exit(86);
  bool point_file_left = false;
  const bool committed = writer.commit_pair(&point_file, &point_file_left);
  if (beside == Beside::SIGNAL_AFTER) raise(SIGTERM);
  _exit(committed ? 0 : (point_file_left ? 2 : 1));
}

// The pair as an earlier run left it in a folder, and the point file's new version.
struct EarlierPair
{
  std::string name;
  std::string stx;
  std::vector<U8> old_points;
  std::vector<U8> old_layers;
  std::vector<U8> new_points;

  explicit EarlierPair(const ScratchDirectory& folder) : name(folder.file("cloud.las")), stx(folder.file("cloud.stx"))
  {}
  // made in a child of its own: the commit of the earlier layers is not this process's to name, as a
  // later test's child, forked from it, would after its signal
  bool make()
  {
    const forked_child::Ending made = forked_child::run(
        [&] { _exit(make_point_file(name, 1, 100) && write_layers(name, classify, earlier_change).ok ? 0 : 1); });
    if (made.exit_code != 0) return false;
    old_points = file_bytes(name);
    old_layers = file_bytes(stx);
    new_points.assign(old_points.begin(), old_points.end() - 1);
    return true;
  }
};

}  // namespace

TEST(LayerPairCommit, ASignalDuringThePairWaitsUntilItIsCommittedOrPutBack)
{
  for (const bool stx_fails : {false, true})
  {
    SCOPED_TRACE(stx_fails ? "STX commit fails" : "pair committed");
    ScratchDirectory folder("layer_pair_commit_");
    EarlierPair pair(folder);
    ASSERT_TRUE(pair.make());

    const forked_child::Ending ending = forked_child::run([&] { commit_pair(pair.name, pair.new_points, stx_fails); },
                                                          forked_child::ErrorStream::CLOSED);
    // the replaced STX file's warning, or the failed commit's error, met the closed stream
    EXPECT_EQ(128 + SIGPIPE, ending.exit_code);
    EXPECT_TRUE(file_bytes(pair.name) == (stx_fails ? pair.old_points : pair.new_points));
    ASSERT_TRUE(file_exists(pair.stx));
    EXPECT_EQ(stx_fails, file_bytes(pair.stx) == pair.old_layers);
    EXPECT_EQ((std::vector<std::string>{"cloud.las", "cloud.stx"}), folder.entries());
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
    ScratchDirectory folder("layer_pair_commit_");
    EarlierPair earlier(folder);
    ASSERT_TRUE(earlier.make());

    const forked_child::Ending ending = forked_child::run([&] {
      steps_seen = 0;
      if (!syscall_trap::install(syscall_trap::NAME_CHANGES, kill_before_chosen_step, nullptr)) return;
      commit_pair(earlier.name, earlier.new_points, false);
    });
    if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
    committed = ending.exit_code == 0;
    if (!committed)
    {
      ASSERT_EQ(SIGKILL, ending.signal) << ending.err;
    }
    const bool new_points_named = file_bytes(earlier.name) == earlier.new_points;
    ASSERT_TRUE(new_points_named || file_bytes(earlier.name) == earlier.old_points);
    if (file_exists(earlier.stx))
    {
      // the old layers with the old points, new ones with the new points
      EXPECT_EQ(new_points_named, file_bytes(earlier.stx) != earlier.old_layers);
    }
    else
    {
      new_points_alone = new_points_alone || new_points_named;
    }
  }
  EXPECT_TRUE(committed);
  EXPECT_TRUE(new_points_alone);
}

// Once the pair stands, a signal names the point file first and then the STX file: the order in
// which they took their names.
TEST(LayerPairCommit, ASignalAfterThePairNamesItsFilesInTheOrderTheyTookTheirNames)
{
  ScratchDirectory folder("layer_pair_commit_");
  EarlierPair pair(folder);
  ASSERT_TRUE(pair.make());
  const forked_child::Ending ending =
      forked_child::run([&] { commit_pair(pair.name, pair.new_points, false, Beside::SIGNAL_AFTER); });
  EXPECT_EQ(128 + SIGTERM, ending.exit_code);
  EXPECT_EQ("WARNING: replacing '" + pair.stx + "' that holds 1 layer\n" + "WARNING: '" + pair.name +
                "' was written before the signal ended the run\n" + "WARNING: '" + pair.stx +
                "' was written before the signal ended the run\n",
            ending.err);
  EXPECT_TRUE(file_bytes(pair.name) == pair.new_points);
}

#if defined(__x86_64__)
namespace {

std::atomic<int> renames_seen{0};

// The first rename of the process is done, every later one fails with EIO.
void rename_once(int, siginfo_t*, void* context)
{
  greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (renames_seen++ == 0)
  {
    const long done = syscall(SYS_renameat, AT_FDCWD, reinterpret_cast<const char*>(registers[REG_RDI]), AT_FDCWD,
                              reinterpret_cast<const char*>(registers[REG_RSI]));
    registers[REG_RAX] = done == 0 ? 0 : -errno;
  }
  else
  {
    registers[REG_RAX] = -EIO;
  }
}

// Traps every rename(2) of the calling thread into rename_once (renameat2, which the no-replace
// renames use, passes); a filter the system refuses ends the child (end_filter_refused).
bool trap_renames()
{
  struct sigaction trap = {};
  trap.sa_sigaction = rename_once;
  trap.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSYS, &trap, nullptr) != 0) return false;
  if (!filter_call_in_this_thread(__NR_rename, SECCOMP_RET_TRAP)) end_filter_refused();
  return true;
}

}  // namespace
#else
namespace {
bool trap_renames() { return false; }
}  // namespace
#endif

// When the STX file cannot take its name and the point file it replaced cannot take its own again,
// the new point file stays under the name: the caller learns so, and a WARNING names where the
// replaced file stays.
TEST(LayerPairCommit, APointFileThatCannotBePutBackIsLeftAndSaidSo)
{
#if !defined(__x86_64__)
  GTEST_SKIP() << "the answer of the trapped call is set for x86-64 only";
#else
  ScratchDirectory folder("layer_pair_commit_");
  EarlierPair pair(folder);
  ASSERT_TRUE(pair.make());
  pid_t child = 0;
  const forked_child::Ending ending =
      forked_child::run([&] { commit_pair(pair.name, pair.new_points, true, Beside::PUT_BACK_FAILS); },
                        forked_child::ErrorStream::READ, [&](pid_t pid) { child = pid; });
  if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
  const std::string aside = pair.name + "." + std::to_string(child) + ".old";
  EXPECT_EQ(2, ending.exit_code);
  EXPECT_EQ("ERROR: cannot write '" + pair.stx + "': No such file or directory\n" + "WARNING: '" + pair.name +
                "' was not put back. it stays as '" + aside + "'\n",
            ending.err);
  EXPECT_TRUE(file_bytes(pair.name) == pair.new_points);
  EXPECT_TRUE(file_bytes(aside) == pair.old_points);
  EXPECT_TRUE(file_bytes(pair.stx) == pair.old_layers);
#endif
}
