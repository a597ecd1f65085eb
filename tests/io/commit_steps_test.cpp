// The order of the file-system steps of a lock and a commit, seen at the very call that takes each
// step: a signal right after the exclusive creation of a lock file still finds it tracked and removes
// it; a signal right after a commit's rename waits until the output is recorded, and is then named;
// a lock file is removed while its lock is still held, so that no other run can take a lock on a file
// about to lose its name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_trap.hpp"

namespace {

std::vector<U8> bytes_of(const std::string& text) { return std::vector<U8>(text.begin(), text.end()); }

// a SIGTERM that arrives as soon as a lock file was made
void signal_after_lock_file_made(const syscall_trap::Call& call)
{
  if (call.answer >= 0 && syscall_trap::ends_with(call.path, ".lock")) raise(SIGTERM);
}

// a SIGTERM that arrives as soon as a file took the name "0.las"
void signal_after_output_named(const syscall_trap::Call& call)
{
  if (call.answer == 0 && syscall_trap::ends_with(call.target, "/0.las")) raise(SIGTERM);
}

// what the child saw at the removals of the lock file, in memory shared with the test
struct LockFileRemovals
{
  int count = 0;
  int while_locked = 0;  // those at which a lock on the file was still held
};

LockFileRemovals* removals = nullptr;

// looks, just before the lock file loses its name, whether its lock is still held
void look_at_lock_removal(const syscall_trap::Call& call)
{
  if (!syscall_trap::ends_with(call.path, ".lock")) return;
  removals->count++;
  const int probe = open(call.path, O_RDONLY | O_CLOEXEC);
  if (probe < 0) return;
  if (flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) removals->while_locked++;
  close(probe);
}

}  // namespace

// The lock file is tracked by the interrupt cleanup in the same step that makes it: a signal that
// arrives right after its creation removes it, whether the cleanup's handler was installed by an
// earlier file of the run or is installed by the lock file itself.
TEST(CommitSteps, ASignalRightAfterTheLockFileIsMadeRemovesIt)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  for (const bool handler_installed : {false, true})
  {
    SCOPED_TRACE(handler_installed ? "cleanup installed before" : "lock file tracked first");
    ScratchDirectory folder("commit_steps_");
    const std::string name = folder.file("g.stx");
    const forked_child::Ending ending = forked_child::run([&] {
      if (handler_installed && track_created_file(folder.file("none").c_str()) < 0) return;
      if (!syscall_trap::install(syscall_trap::EXCLUSIVE_CREATIONS, nullptr, signal_after_lock_file_made)) return;
      FileLock lock;
      bool exists = false;
      lock.lock(name, "g.stx", &exists);
    });
    if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
    EXPECT_EQ(128 + SIGTERM, ending.exit_code);
    EXPECT_EQ("", ending.err);
    EXPECT_EQ(std::vector<std::string>{}, folder.entries());
  }
}

// A signal that arrives right after the rename of a commit waits until the commit has recorded its
// output: the run then names it, and its staging folder is gone.
TEST(CommitSteps, ASignalAtTheRenameOfACommitNamesTheOutput)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  for (const bool replacing : {false, true})
  {
    SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
    ScratchDirectory folder("commit_steps_");
    const std::string name = folder.file("0.las");
    ASSERT_TRUE(!replacing || write_bytes(name, bytes_of("old")));
    const forked_child::Ending ending = forked_child::run([&] {
      StagedFile staged;
      if (!staged.stage(name, "0.las", ExistingFile::REPLACED) || !write_bytes(staged.temporary(), bytes_of("new")))
        return;
      if (!syscall_trap::install(syscall_trap::NAME_CHANGES, nullptr, signal_after_output_named)) return;
      staged.commit();
    });
    if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
    EXPECT_EQ(128 + SIGTERM, ending.exit_code);
    EXPECT_EQ("WARNING: '0.las' was written before the signal ended the run\n", ending.err);
    EXPECT_EQ(std::vector<std::string>{"0.las"}, folder.entries());
    EXPECT_EQ("new", read_text(name));
  }
}

// The release removes the lock file before it lets the lock go: a run that takes the lock in between
// would hold a lock file whose name is gone, beside a run that makes a new one.
TEST(CommitSteps, TheLockFileGoesWhileItsLockIsHeld)
{
  if (!syscall_trap::available)
  {
    GTEST_SKIP() << "the trapped call's registers are set for x86-64 only";
  }
  for (const bool file_there : {false, true})
  {
    SCOPED_TRACE(file_there ? "locked file exists" : "no locked file");
    ScratchDirectory folder("commit_steps_");
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(!file_there || write_bytes(name, bytes_of("old")));
    void* shared = mmap(nullptr, sizeof(LockFileRemovals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, shared);
    removals = new (shared) LockFileRemovals();
    const forked_child::Ending ending = forked_child::run([&] {
      FileLock lock;
      bool exists = false;
      if (!lock.lock(name, "g.stx", &exists)) return;
      if (!syscall_trap::install(syscall_trap::REMOVALS, look_at_lock_removal, nullptr)) return;
      lock.release();
      _exit(0);
    });
    const LockFileRemovals seen = *removals;
    munmap(shared, sizeof(LockFileRemovals));
    removals = nullptr;
    if (ending.exit_code == FILTER_REFUSED) GTEST_SKIP() << ending.err;
    EXPECT_EQ(0, ending.exit_code);
    EXPECT_EQ("", ending.err);
    EXPECT_EQ(1, seen.count);
    EXPECT_EQ(1, seen.while_locked);
    EXPECT_EQ(file_there ? std::vector<std::string>{"g.stx"} : std::vector<std::string>{}, folder.entries());
  }
}
