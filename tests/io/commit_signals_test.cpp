// A signal that ends a run after it committed outputs keeps the exit code 128 + signal and names each
// output that took its name before it, also when the signal arrived during the commit and waited for
// its end; a commit undone before the signal is not named. The temporary files and folders go, a
// folder made inside another first.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/staged_file.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// stages the output "<n>.las" in the folder and writes `text` as its new version
bool stage_output(StagedFile* staged, const ScratchDirectory& folder, int n, const std::string& text)
{
  const std::string name = std::to_string(n) + ".las";
  return staged->stage(folder.file(name), name, ExistingFile::REPLACED) &&
         write_bytes(staged->temporary(), std::vector<U8>(text.begin(), text.end()));
}

std::string written_line(int n)
{
  return "WARNING: '" + std::to_string(n) + ".las' was written before the signal ended the run\n";
}

}  // namespace

TEST(CommitSignals, ASignalAfterACommitNamesWhatWasCommitted)
{
  enum class Commit
  {
    NONE,   // staged only
    PLAIN,  // committed, then the signal
    HELD,   // the signal arrives while the commit holds it
    PAIR_SETTLED,
    PAIR_UNDONE
  };
  const struct Case
  {
    const char* label;
    Commit commit;
    int outputs;
    std::vector<std::string> left;  // the folder's entries after the run
    std::string err;
  } cases[] = {
      {"staged only", Commit::NONE, 1, {}, ""},
      {"committed before the signal", Commit::PLAIN, 2, {"0.las", "1.las"}, written_line(0) + written_line(1)},
      {"signal held by the commit", Commit::HELD, 1, {"0.las"}, written_line(0)},
      {"pair settled", Commit::PAIR_SETTLED, 1, {"0.las"}, written_line(0)},
      {"pair undone", Commit::PAIR_UNDONE, 1, {}, ""},
      // the first two names are written over and counted
      {"more outputs than are named",
       Commit::PLAIN,
       COMMITS_NAMED + 2,
       {},
       "WARNING: 2 earlier outputs were written before the signal ended the run\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    ScratchDirectory folder("commit_signals_");
    const forked_child::Ending ending = forked_child::run([&] {
      for (int n = 0; n < c.outputs; n++)
      {
        StagedFile staged;
        if (!stage_output(&staged, folder, n, "new")) return;
        if (c.commit == Commit::NONE)
        {
          raise(SIGTERM);
          return;
        }
        InterruptsHeld held;
        if (c.commit == Commit::HELD) raise(SIGTERM);
        if (!staged.commit(nullptr, false, c.commit == Commit::PAIR_SETTLED || c.commit == Commit::PAIR_UNDONE)) return;
        if (c.commit == Commit::PAIR_SETTLED) staged.drop_replaced();
        if (c.commit == Commit::PAIR_UNDONE) staged.undo_commit();
      }
      raise(SIGTERM);
    });
    EXPECT_EQ(128 + SIGTERM, ending.exit_code);
    std::string expected = c.err;
    if (c.outputs > COMMITS_NAMED)
    {
      for (int n = 2; n < c.outputs; n++) expected += written_line(n);
    }
    EXPECT_EQ(expected, ending.err);
    if (c.outputs <= COMMITS_NAMED)
    {
      EXPECT_EQ(c.left, folder.entries());
    }
    else
    {
      EXPECT_EQ(static_cast<size_t>(c.outputs), folder.entries().size());
    }
  }
}

// A staging folder made inside another tracked folder goes before it, so that both go.
TEST(CommitSignals, FoldersInsideOthersAreRemovedFirst)
{
  ScratchDirectory folder("commit_signals_");
  const std::string outer = folder.file("outer");
  const std::string inner = outer + "/inner";
  const forked_child::Ending ending = forked_child::run([&] {
    if (mkdir(outer.c_str(), 0700) != 0 || track_created_folder(outer.c_str()) < 0) return;
    if (mkdir(inner.c_str(), 0700) != 0 || track_created_folder(inner.c_str()) < 0) return;
    raise(SIGINT);
  });
  EXPECT_EQ(128 + SIGINT, ending.exit_code);
  EXPECT_EQ("", ending.err);
  EXPECT_TRUE(folder.entries().empty());
}
