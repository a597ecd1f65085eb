// How a run commits a file it keeps (StagedFile) and holds a name others write too (FileLock): a
// commit replaces exactly the file that was locked, as it was, or nothing; a fallback name never
// replaces a file; a withdrawn file is put back only where its name is free; links are written where
// they lead, also when their target does not exist yet; a second run that locks a name waits; a lock
// file is the run's own: only an empty one is taken over, and none is removed that the run did not
// make or lock.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "tests/support/error_stream_in_file.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/syscall_filter.hpp"
#include "tests/support/wait_until.hpp"

namespace {

std::vector<U8> bytes_of(const std::string& text) { return std::vector<U8>(text.begin(), text.end()); }

// stages `name` and writes `text` as its new version
bool stage_text(StagedFile* staged, const std::string& name, ExistingFile existing, const std::string& text)
{
  return staged->stage(name, name, existing) && write_bytes(staged->temporary(), bytes_of(text));
}

bool is_link(const std::string& name)
{
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string without(std::string text, const std::string& part)
{
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part)) text.replace(at, part.size(), "<F>");
  return text;
}

// how many descriptors of this process are open on the file
int descriptors_on(const std::string& name)
{
  struct stat file;
  if (stat(name.c_str(), &file) != 0) return 0;
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (dirent* entry = readdir(folder))
  {
    // looked at through its name, not the descriptor, which another thread may be opening or closing
    const std::string open_name = std::string("/proc/self/fd/") + entry->d_name;
    struct stat open_file;
    if (entry->d_name[0] != '.' && stat(open_name.c_str(), &open_file) == 0 && open_file.st_dev == file.st_dev &&
        open_file.st_ino == file.st_ino)
      count++;
  }
  closedir(folder);
  return count;
}

// whether a lock is held on the file by some open descriptor
bool locked_by_someone(const std::string& name)
{
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Runs `step` in a child process, as user nobody when `as_other_user`; its exit code, or 128 plus the
// signal that ended it. The child's standard error is this process's.
int in_child(const std::function<int()>& step, bool as_other_user = false)
{
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    const uid_t nobody = 65534;
    if (as_other_user && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                          setresuid(nobody, nobody, nobody) != 0))
      _exit(90);
    const int code = step();
    std::fflush(stderr);
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// an empty file of the given permissions
void make_empty_file(const std::string& name, mode_t mode)
{
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(0, chmod(name.c_str(), mode));
}

}  // namespace

// What another run (one that asks for no lock) does between the lock and the commit, and what the
// commit then does.
TEST(FileCommit, CommitReplacesOnlyTheFileThatWasLocked)
{
  enum class Meanwhile
  {
    NOTHING,
    REPLACED,             // renamed another file over it, or made it where there was none
    WRITTEN_IN_PLACE,     // appended to it
    REWRITTEN_IN_PLACE,   // wrote other bytes of the same size into it and put its modification time back
    WITHDRAWN_AND_MADE,   // the locked file was moved aside by this run, and another made one under its name
    WITHDRAWN_AND_LINKED  // the same, with a symbolic link to a file of its own
  };
  const struct Case
  {
    const char* name;
    bool exists;
    Meanwhile meanwhile;
    bool committed;
  } cases[] = {
      {"existing, left alone", true, Meanwhile::NOTHING, true},
      {"existing, replaced", true, Meanwhile::REPLACED, false},
      {"existing, written in place", true, Meanwhile::WRITTEN_IN_PLACE, false},
      {"existing, rewritten in place, size and time put back", true, Meanwhile::REWRITTEN_IN_PLACE, false},
      {"missing, left alone", false, Meanwhile::NOTHING, true},
      {"missing, made meanwhile", false, Meanwhile::REPLACED, false},
      {"withdrawn, made meanwhile", true, Meanwhile::WITHDRAWN_AND_MADE, false},
      {"withdrawn, link made meanwhile", true, Meanwhile::WITHDRAWN_AND_LINKED, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    if (c.exists)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    }
    FileLock lock;
    bool exists = !c.exists;
    ASSERT_TRUE(lock.lock(name, name, &exists));
    EXPECT_EQ(c.exists, exists);
    std::string there = c.exists ? "old" : "";
    const bool withdrawn =
        c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE || c.meanwhile == Meanwhile::WITHDRAWN_AND_LINKED;
    if (withdrawn)
    {
      ASSERT_TRUE(lock.withdraw());
    }
    if (c.meanwhile == Meanwhile::REPLACED || c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE)
    {
      there = "other";
      ASSERT_TRUE(write_bytes(folder.file("other"), bytes_of(there)));
      ASSERT_EQ(0, rename(folder.file("other").c_str(), name.c_str()));
    }
    else if (c.meanwhile == Meanwhile::WITHDRAWN_AND_LINKED)
    {
      there = "linked";
      ASSERT_TRUE(write_bytes(folder.file("linked"), bytes_of(there)));
      ASSERT_EQ(0, symlink("linked", name.c_str()));
    }
    else if (c.meanwhile == Meanwhile::WRITTEN_IN_PLACE)
    {
      FILE* file = fopen(name.c_str(), "ab");
      ASSERT_NE(nullptr, file);
      fputc('x', file);
      fclose(file);
      there += "x";
    }
    else if (c.meanwhile == Meanwhile::REWRITTEN_IN_PLACE)
    {
      // the file system stamps times by a coarse clock: the rewrite is done again until its
      // status-change time differs from the locked file's
      struct stat locked;
      ASSERT_EQ(0, stat(name.c_str(), &locked));
      there = "xyz";
      EXPECT_TRUE(wait_until([&] {
        const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && pwrite(fd, there.data(), there.size(), 0) == 3;
        const timespec times[2] = {locked.st_atim, locked.st_mtim};
        const bool put_back = fd >= 0 && futimens(fd, times) == 0;
        if (fd >= 0) close(fd);
        struct stat now;
        return written && put_back && stat(name.c_str(), &now) == 0 &&
               (now.st_ctim.tv_sec != locked.st_ctim.tv_sec || now.st_ctim.tv_nsec != locked.st_ctim.tv_nsec);
      }));
    }
    StagedFile staged;
    ASSERT_TRUE(stage_text(&staged, lock.target(), ExistingFile::REPLACED, "new"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.committed, staged.commit(&lock, true));
    if (c.committed) lock.drop_withdrawn_and_release();
    lock.release();
    const std::string err = without(testing::internal::GetCapturedStderr(), folder.name());
    std::string expected = c.committed ? "" : "ERROR: '<F>/g.stx' was changed by another run meanwhile\n";
    // the withdrawn file is not put back over the file or link made meanwhile
    if (withdrawn)
      expected +=
          "WARNING: '<F>/g.stx' was not put back. it stays as '<F>/g.stx." + std::to_string(getpid()) + ".old'\n";
    EXPECT_EQ(expected, err);
    EXPECT_EQ(c.committed ? "new" : there, read_text(name));
    EXPECT_EQ(c.meanwhile == Meanwhile::WITHDRAWN_AND_LINKED, is_link(name));
    // no temporary file, folder or lock file is left; a withdrawn file that could not go back stays
    std::vector<std::string> left = {"g.stx"};
    if (withdrawn) left.push_back("g.stx." + std::to_string(getpid()) + ".old");
    if (c.meanwhile == Meanwhile::WITHDRAWN_AND_LINKED) left.push_back("linked");
    EXPECT_EQ(left, folder.entries());
  }
}

TEST(FileCommit, WithdrawnFileComesBackUnlessCommitted)
{
  for (const bool committed : {false, true})
  {
    SCOPED_TRACE(committed ? "committed" : "released");
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    // a file left under the aside name by an earlier run with this process id is not replaced
    const std::string earlier = folder.file("g.stx." + std::to_string(getpid()) + ".old");
    ASSERT_TRUE(write_bytes(earlier, bytes_of("earlier")));
    {
      FileLock lock;
      bool exists = false;
      ASSERT_TRUE(lock.lock(name, name, &exists));
      ASSERT_TRUE(lock.withdraw());
      EXPECT_FALSE(file_exists(name));
      // the name stands for no file while it is withdrawn
      EXPECT_TRUE(lock.unchanged());
      if (committed)
      {
        StagedFile staged;
        ASSERT_TRUE(stage_text(&staged, lock.target(), ExistingFile::REPLACED, "new"));
        ASSERT_TRUE(staged.commit(&lock));
        lock.drop_withdrawn_and_release();
      }
    }
    EXPECT_EQ(committed ? "new" : "old", read_text(name));
    EXPECT_EQ("earlier", read_text(earlier));
    EXPECT_EQ((std::vector<std::string>{"g.stx", "g.stx." + std::to_string(getpid()) + ".old"}), folder.entries());
  }
}

// A second lock of one name waits until the first is released, also for a name without a file, and
// says once that it waits.
TEST(FileCommit, SecondLockOfANameWaits)
{
  for (const bool exists : {true, false})
  {
    SCOPED_TRACE(exists ? "existing file" : "no file yet");
    ScratchDirectory folder("file_commit_");
    ScratchDirectory streams("file_commit_err_");
    const std::string name = folder.file("g.stx");
    if (exists)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    }
    FileLock first;
    bool found = false;
    ASSERT_TRUE(first.lock(name, "g.stx", &found));
    std::atomic<bool> locked{false};
    ErrorStreamInFile err(streams.file("err"));
    std::thread second([&] {
      FileLock lock;
      bool there = false;
      if (lock.lock(name, "g.stx", &there)) locked = true;
    });
    const std::string waiting = "waiting for another run that holds 'g.stx'\n";
    EXPECT_TRUE(wait_until([&] { return err.text() == waiting; }));
    EXPECT_FALSE(locked);
    first.release();
    second.join();
    err.restore();
    EXPECT_TRUE(locked);
    EXPECT_EQ(waiting, err.text());
    // the lock file goes with the last holder
    EXPECT_EQ(exists ? std::vector<std::string>{"g.stx"} : std::vector<std::string>{}, folder.entries());
  }
}

// A run that waited for a lock file which its holder removed at release holds the lock file that has
// the name then, not the removed one: a third run finds the name locked.
TEST(FileCommit, LockFileRemovedWhileAwaitedIsNotHeld)
{
  ScratchDirectory folder("file_commit_");
  const std::string name = folder.file("g.stx");
  const std::string lock_file = folder.file("g.stx.lock");
  FileLock first;
  bool found = false;
  ASSERT_TRUE(first.lock(name, "g.stx", &found));
  FileLock second;
  std::atomic<bool> locked{false};
  testing::internal::CaptureStderr();
  std::thread waiting([&] {
    bool there = false;
    locked = second.lock(name, "g.stx", &there);
  });
  // the second run has opened the lock file the first one holds and waits for its lock
  EXPECT_TRUE(wait_until([&] { return descriptors_on(lock_file) == 2; }));
  first.release();
  waiting.join();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(locked);
  EXPECT_EQ(std::vector<std::string>{"g.stx.lock"}, folder.entries());
  EXPECT_TRUE(locked_by_someone(lock_file));
  second.release();
  EXPECT_TRUE(folder.entries().empty());
}

// A lock file is the suite's only when it is an empty regular file; a lock file left by a run that was
// killed is taken over and removed at release, any other file of that name stays as the user has it
// and the lock fails with a line that names it.
TEST(FileCommit, OnlyAnEmptyLockFileIsTakenOver)
{
  const struct Case
  {
    const char* label;
    const char* lock_file;  // "empty", "notes", "folder", "link" (to an empty file), "dangling" (link)
    const char* err;
  } cases[] = {
      {"left by a killed run", "empty", ""},
      {"notes of the user", "notes", "ERROR: cannot lock 'g.stx': '<F>/g.stx.lock' is not an empty file\n"},
      {"a folder", "folder", "ERROR: cannot lock 'g.stx': '<F>/g.stx.lock' is not an empty file\n"},
      {"a link to an empty file", "link", "ERROR: cannot lock 'g.stx': '<F>/g.stx.lock' is a symbolic link\n"},
      {"a link to no file", "dangling", "ERROR: cannot lock 'g.stx': '<F>/g.stx.lock' is a symbolic link\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    const std::string lock_file = folder.file("g.stx.lock");
    ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    const std::string kind = c.lock_file;
    if (kind == "empty" || kind == "link") make_empty_file(folder.file(kind == "link" ? "empty" : "g.stx.lock"), 0644);
    if (kind == "notes") write_text(lock_file, "notes");
    if (kind == "folder")
    {
      ASSERT_EQ(0, mkdir(lock_file.c_str(), 0755));
    }
    if (kind == "link" || kind == "dangling")
    {
      ASSERT_EQ(0, symlink(kind == "link" ? "empty" : "nowhere", lock_file.c_str()));
    }
    const std::map<std::string, std::string> before = folder_contents(folder.name());
    FileLock lock;
    bool exists = false;
    testing::internal::CaptureStderr();
    const bool locked = lock.lock(name, "g.stx", &exists);
    lock.release();
    EXPECT_EQ(c.err, without(testing::internal::GetCapturedStderr(), folder.name()));
    EXPECT_EQ(kind == "empty", locked);
    std::map<std::string, std::string> expected = before;
    if (locked) expected.erase("g.stx.lock");
    EXPECT_EQ(expected, folder_contents(folder.name()));
  }
}

// A lock file is made with the permissions of a new file, so that a run of another user can take it
// over once no run holds it; one it cannot even read names its owner.
TEST(FileCommit, LockFilesAreSharedByTheUsersWhoMayWriteTheFile)
{
  for (const mode_t mask : {022, 002, 077})
  {
    SCOPED_TRACE(mask);
    ScratchDirectory folder("file_commit_");
    const mode_t previous = umask(mask);
    FileLock lock;
    bool exists = false;
    EXPECT_TRUE(lock.lock(folder.file("g.stx"), "g.stx", &exists));
    umask(previous);
    struct stat made;
    ASSERT_EQ(0, stat(folder.file("g.stx.lock").c_str(), &made));
    EXPECT_EQ(0666 & ~mask, made.st_mode & 07777);
  }
  // as root, the lock is taken by another user; otherwise the permissions keep the runner out
  const bool as_root = geteuid() == 0;
  const std::string owner = getpwuid(geteuid())->pw_name;
  const struct Case
  {
    mode_t mode;  // of the empty lock file left behind
    bool locked;
    std::string err;
  } cases[] = {
      {0444, true, ""},
      {0644, true, ""},
      {0000, false,
       "ERROR: cannot lock 'g.stx': cannot open '<F>/g.stx.lock' (owned by " + owner + "): Permission denied\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mode);
    ScratchDirectory folder("file_commit_");
    ASSERT_EQ(0, chmod(folder.name().c_str(), 0777));
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    ASSERT_EQ(0, chmod(name.c_str(), 0666));
    make_empty_file(folder.file("g.stx.lock"), c.mode);
    testing::internal::CaptureStderr();
    const int code = in_child(
        [&] {
          FileLock lock;
          bool exists = false;
          const bool locked = lock.lock(name, "g.stx", &exists) && exists;
          lock.release();
          return locked ? 0 : 1;
        },
        as_root);
    EXPECT_EQ(c.err, without(testing::internal::GetCapturedStderr(), folder.name()));
    EXPECT_EQ(c.locked ? 0 : 1, code);
    // a lock file taken over goes at release; one that could not be taken stays
    const std::vector<std::string> left =
        c.locked ? std::vector<std::string>{"g.stx"} : std::vector<std::string>{"g.stx", "g.stx.lock"};
    EXPECT_EQ(left, folder.entries());
  }
}

// A run that rewrites the file only where it finds one looks for it under the lock; where no lock
// file can be made (a folder the run may not write) and there is no file, it is left unlocked without
// a word, and no lock file stays in any case.
TEST(FileCommit, LockForAFileFoundUnderIt)
{
  // as root, the folder keeps out another user; otherwise its permissions keep the runner out
  const bool as_root = geteuid() == 0;
  const struct Case
  {
    const char* name;
    bool writable;  // the folder
    bool file;      // g.stx is there
    bool left;      // a lock file another run left
    bool locked;
    bool held;
    std::string err;
  } cases[] = {
      {"no file", true, false, false, true, true, ""},
      {"a file", true, true, false, true, true, ""},
      {"no file in a read-only folder", false, false, false, true, false, ""},
      {"no file in a read-only folder with a lock file left", false, false, true, true, true, ""},
      {"a file in a read-only folder", false, true, false, false, false,
       "ERROR: output file 'g.stx' cannot be written: Permission denied. no output written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    if (c.file)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    }
    if (c.left) make_empty_file(folder.file("g.stx.lock"), 0444);
    const std::vector<std::string> before = folder.entries();
    ASSERT_EQ(0, chmod(folder.name().c_str(), c.writable ? 0777 : 0555));
    testing::internal::CaptureStderr();
    const int code = in_child(
        [&] {
          FileLock lock;
          bool exists = !c.file;
          const bool locked = lock.lock_found(name, "g.stx", &exists);
          const bool right = locked == c.locked && (!locked || exists == c.file) && lock.holds_name() == c.held;
          lock.release();
          return right ? 0 : 1;
        },
        as_root && !c.writable);
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, code);
    ASSERT_EQ(0, chmod(folder.name().c_str(), 0700));
    EXPECT_EQ(before, folder.entries());
  }
}

// Gives every flock of the calling thread the seccomp answer `action`: an error (SECCOMP_RET_ERRNO
// with the error number) or SIGSYS (SECCOMP_RET_TRAP).
bool filter_locks_in_this_thread(unsigned action) { return filter_call_in_this_thread(__NR_flock, action); }

// A lock the system refuses leaves no lock file the run made, and keeps one another run made.
TEST(FileCommit, RefusedLockLeavesNoLockFileOfItsOwn)
{
  for (const bool left_by_another_run : {false, true})
  {
    SCOPED_TRACE(left_by_another_run ? "lock file of another run" : "no lock file");
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    if (left_by_another_run) make_empty_file(folder.file("g.stx.lock"), 0644);
    bool refused = false;
    int filter_refusal = 0;
    bool locked = true;
    testing::internal::CaptureStderr();
    std::thread refusing([&] {
      // as some network file systems refuse a lock
      refused = filter_locks_in_this_thread(SECCOMP_RET_ERRNO | ENOLCK);
      if (!refused)
      {
        filter_refusal = errno;
        return;
      }
      FileLock lock;
      bool exists = false;
      locked = lock.lock(name, "g.stx", &exists);
    });
    refusing.join();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!refused) GTEST_SKIP() << "seccomp filters are refused here: " << std::strerror(filter_refusal);
    EXPECT_FALSE(locked);
    EXPECT_EQ("ERROR: cannot lock 'g.stx': No locks available\n", err);
    const std::vector<std::string> left =
        left_by_another_run ? std::vector<std::string>{"g.stx", "g.stx.lock"} : std::vector<std::string>{"g.stx"};
    EXPECT_EQ(left, folder.entries());
  }
}

#if defined(__x86_64__)
// A signal that arrives while flock runs: the trapped call sends SIGTERM to the process and answers
// as a granted lock.
void signal_at_flock(int, siginfo_t*, void* context)
{
  raise(SIGTERM);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = 0;
}
#endif

// A signal that ends a run at the lock step leaves no lock file the run made.
TEST(FileCommit, SignalAtTheLockStepLeavesNoLockFileOfItsOwn)
{
#if !defined(__x86_64__)
  GTEST_SKIP() << "the answer of the trapped call is set for x86-64 only";
#else
  ScratchDirectory folder("file_commit_");
  const std::string name = folder.file("g.stx");
  const int code = in_child([&] {
    struct sigaction trap = {};
    trap.sa_sigaction = signal_at_flock;
    trap.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &trap, nullptr) != 0) return 90;
    if (!filter_locks_in_this_thread(SECCOMP_RET_TRAP)) end_filter_refused();
    FileLock lock;
    bool exists = false;
    lock.lock(name, "g.stx", &exists);
    return 0;
  });
  if (code == FILTER_REFUSED) GTEST_SKIP() << "the child's seccomp filter was refused (the cause is above)";
  EXPECT_EQ(128 + SIGTERM, code);
  EXPECT_TRUE(folder.entries().empty());
#endif
}

// The release and the interrupt cleanup remove the lock file only while its name is the file that
// was locked: one that was removed meanwhile and made again by another run stays that run's.
TEST(FileCommit, LockFileIsRemovedOnlyWhileItIsTheOneLocked)
{
  for (const bool by_signal : {false, true})
  {
    for (const bool made_again : {false, true})
    {
      SCOPED_TRACE(std::string(by_signal ? "SIGTERM" : "release") + (made_again ? ", made again" : ""));
      ScratchDirectory folder("file_commit_");
      const std::string name = folder.file("g.stx");
      const std::string lock_file = folder.file("g.stx.lock");
      const int code = in_child([&] {
        FileLock lock;
        bool exists = false;
        if (!lock.lock(name, "g.stx", &exists)) return 1;
        if (made_again && (unlink(lock_file.c_str()) != 0 || !write_bytes(lock_file, {}))) return 2;
        if (by_signal) raise(SIGTERM);
        lock.release();
        return 0;
      });
      EXPECT_EQ(by_signal ? 128 + SIGTERM : 0, code);
      EXPECT_EQ(made_again ? std::vector<std::string>{"g.stx.lock"} : std::vector<std::string>{}, folder.entries());
    }
  }
}

// A run stopped while it waits for another run's lock leaves that run's lock file.
TEST(FileCommit, SignalWhileWaitingLeavesTheHoldersLockFile)
{
  ScratchDirectory folder("file_commit_");
  const std::string name = folder.file("g.stx");
  const std::string lock_file = folder.file("g.stx.lock");
  // the other run's lock file, made and locked as a run of the suite makes and locks it
  const int other_run = open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(0, flock(other_run, LOCK_EX));
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    FileLock lock;
    bool exists = false;
    lock.lock(name, "g.stx", &exists);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  // the child has opened the lock file and waits for it
  const std::string child_descriptors = "/proc/" + std::to_string(pid) + "/fd";
  EXPECT_TRUE(wait_until([&] {
    DIR* descriptors = opendir(child_descriptors.c_str());
    bool open_there = false;
    while (descriptors && !open_there)
    {
      const dirent* entry = readdir(descriptors);
      if (entry == nullptr) break;
      char target[4096];
      const std::string link = child_descriptors + "/" + entry->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
      open_there = length > 0 && std::string(target, static_cast<size_t>(length)) == lock_file;
    }
    if (descriptors) closedir(descriptors);
    return open_there;
  }));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // ended by the handler, or by the signal itself where no handler was installed yet
  EXPECT_EQ(128 + SIGTERM, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
  EXPECT_EQ(std::vector<std::string>{"g.stx.lock"}, folder.entries());
  EXPECT_TRUE(locked_by_someone(lock_file));
  close(other_run);
}

// The commit of one output by its name: a fallback name is taken only while it is free; a given
// name replaces what is there; a link is written where it leads, also when its target does not exist.
TEST(FileCommit, NamesAndLinks)
{
  const struct Case
  {
    const char* label;
    ExistingFile existing;
    const char* before;     // "file", "link" (to real/new.las, missing) or nothing, made before stage
    const char* meanwhile;  // "file" or nothing, made between stage and commit
    bool staged;
    bool committed;
    const char* err;
  } cases[] = {
      {"fallback, free", ExistingFile::KEPT, nullptr, nullptr, true, true, ""},
      {"fallback, taken before", ExistingFile::KEPT, "file", nullptr, false, false,
       "ERROR: output file '<F>/o.las' already exists. no output written\n"},
      {"fallback, dangling link before", ExistingFile::KEPT, "link", nullptr, false, false,
       "ERROR: output file '<F>/o.las' already exists. no output written\n"},
      {"fallback, taken meanwhile", ExistingFile::KEPT, nullptr, "file", true, false,
       "ERROR: output file '<F>/o.las' already exists. no output written\n"},
      {"given, taken before", ExistingFile::REPLACED, "file", nullptr, true, true, ""},
      {"given, taken meanwhile", ExistingFile::REPLACED, nullptr, "file", true, true, ""},
      {"given, dangling link", ExistingFile::REPLACED, "link", nullptr, true, true, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    ScratchDirectory folder("file_commit_");
    ASSERT_EQ(0, mkdir(folder.file("real").c_str(), 0755));
    const std::string name = folder.file("o.las");
    const std::string before = c.before ? c.before : "";
    if (before == "file")
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("user")));
    }
    if (before == "link")
    {
      ASSERT_EQ(0, symlink("real/new.las", name.c_str()));
    }
    testing::internal::CaptureStderr();
    StagedFile staged;
    const bool was_staged = stage_text(&staged, name, c.existing, "new");
    EXPECT_EQ(c.staged, was_staged);
    if (c.meanwhile)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("user")));
    }
    if (was_staged)
    {
      EXPECT_EQ(c.committed, staged.commit());
    }
    EXPECT_EQ(c.err, without(testing::internal::GetCapturedStderr(), folder.name()));
    if (before == "link")
    {
      EXPECT_TRUE(is_link(name));
      EXPECT_EQ(c.committed ? "new" : "", c.committed ? read_text(folder.file("real/new.las")) : "");
      EXPECT_EQ(c.committed, file_exists(folder.file("real/new.las")));
    }
    else if (c.before || c.meanwhile)
    {
      EXPECT_EQ(c.committed ? "new" : "user", read_text(name));
    }
    else
    {
      EXPECT_EQ("new", read_text(name));
    }
    EXPECT_EQ((std::vector<std::string>{"o.las", "real"}), folder.entries());
  }
}

// A pair commits together: an undone commit puts back the file it replaced, or removes the one it made.
TEST(FileCommit, UndoneCommitLeavesWhatWasThere)
{
  for (const bool existed : {true, false})
  {
    SCOPED_TRACE(existed ? "replaced" : "made");
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("d.las");
    if (existed)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    }
    StagedFile staged;
    ASSERT_TRUE(stage_text(&staged, name, ExistingFile::REPLACED, "new"));
    ASSERT_TRUE(staged.commit(nullptr, false, true));
    EXPECT_EQ("new", read_text(name));
    staged.undo_commit();
    EXPECT_EQ(existed, file_exists(name));
    if (existed)
    {
      EXPECT_EQ("old", read_text(name));
    }
    EXPECT_EQ(existed ? std::vector<std::string>{"d.las"} : std::vector<std::string>{}, folder.entries());
  }
}

// A failure that comes from the system names its cause.
TEST(FileCommit, FailuresNameTheirCause)
{
  ScratchDirectory folder("file_commit_");
  StagedFile staged;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(staged.stage(folder.file("nosuchdir/x.las"), "nosuchdir/x.las", ExistingFile::REPLACED));
  EXPECT_EQ(
      "ERROR: output file 'nosuchdir/x.las' cannot be written: folder '<F>/nosuchdir' does not exist. no "
      "output written\n",
      without(testing::internal::GetCapturedStderr(), folder.name()));
  EXPECT_TRUE(folder.entries().empty());
}

// An undone commit whose replaced file cannot take its name again (a folder was made under the name
// meanwhile) says where that file stays, and leaves it there.
TEST(FileCommit, AFileThatCannotBePutBackIsNamedWhereItStays)
{
  ScratchDirectory folder("file_commit_");
  const std::string name = folder.file("d.las");
  const std::string aside = name + "." + std::to_string(getpid()) + ".old";
  ASSERT_TRUE(write_bytes(name, bytes_of("old")));
  StagedFile staged;
  ASSERT_TRUE(stage_text(&staged, name, ExistingFile::REPLACED, "new"));
  ASSERT_TRUE(staged.commit(nullptr, false, true));
  ASSERT_EQ(0, unlink(name.c_str()));
  ASSERT_EQ(0, mkdir(name.c_str(), 0755));
  ASSERT_TRUE(write_bytes(name + "/x", bytes_of("user")));
  testing::internal::CaptureStderr();
  staged.undo_commit();
  EXPECT_EQ("WARNING: '" + name + "' was not put back. it stays as '" + aside + "'\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ("old", read_text(aside));
  EXPECT_EQ((std::vector<std::string>{"d.las", "d.las." + std::to_string(getpid()) + ".old"}), folder.entries());
}

// A file the commit kept aside, or the private folder of a staged file, that cannot be removed (here a
// folder with a file in it stands where the file was) stays, and a WARNING names where.
TEST(FileCommit, FilesLeftBehindAreNamed)
{
  const std::string pid = std::to_string(getpid());
  enum class Left
  {
    WITHDRAWN,  // the locked file withdrawn until the commit
    REPLACED,   // the file an undoable commit replaced
    FOLDER      // the private folder of an abandoned file
  };
  const struct Case
  {
    const char* label;
    Left left;
    std::string kept;  // the name that stays, in the folder
  } cases[] = {
      {"withdrawn file", Left::WITHDRAWN, "g.stx." + pid + ".old"},
      {"replaced file", Left::REPLACED, "g.stx." + pid + ".old"},
      {"staging folder", Left::FOLDER, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    ScratchDirectory folder("file_commit_");
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    const auto occupy = [](const std::string& path) {
      return (unlink(path.c_str()) == 0 || errno == ENOENT) && mkdir(path.c_str(), 0755) == 0 &&
             write_bytes(path + "/x", bytes_of("user"));
    };
    // messages name the file as the user gave it
    const auto stage_new = [&](StagedFile* staged) {
      return staged->stage(name, "g.stx", ExistingFile::REPLACED) && write_bytes(staged->temporary(), bytes_of("new"));
    };
    StagedFile staged;
    FileLock lock;
    std::string kept = folder.file(c.kept);
    testing::internal::CaptureStderr();
    if (c.left == Left::WITHDRAWN)
    {
      bool exists = false;
      ASSERT_TRUE(lock.lock(name, "g.stx", &exists));
      ASSERT_TRUE(lock.withdraw());
      ASSERT_TRUE(stage_new(&staged));
      ASSERT_TRUE(staged.commit(&lock));
      ASSERT_TRUE(occupy(kept));
      lock.drop_withdrawn_and_release();
    }
    else if (c.left == Left::REPLACED)
    {
      ASSERT_TRUE(stage_new(&staged));
      ASSERT_TRUE(staged.commit(nullptr, false, true));
      ASSERT_TRUE(occupy(kept));
      staged.drop_replaced();
    }
    else
    {
      ASSERT_TRUE(stage_new(&staged));
      kept = staged.staging_folder();
      ASSERT_TRUE(write_bytes(kept + "/x", bytes_of("user")));
      staged.abandon();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.left == Left::FOLDER)
      EXPECT_EQ("WARNING: the temporary folder of 'g.stx' was not removed. it stays as '" + kept + "'\n", err);
    else
      EXPECT_EQ("WARNING: the old 'g.stx' was not removed. it stays as '" + kept + "'\n", err);
    EXPECT_EQ(c.left == Left::FOLDER ? "old" : "new", read_text(name));
    EXPECT_TRUE(file_exists(kept + "/x"));
  }
}

// In a shared folder with the sticky bit, another user's file may be written but not renamed over or
// unlinked: the failed commit of a run that may write it leaves the second name it gave that file,
// and names it as what it is: the unchanged file, not an old version of it.
TEST(FileCommit, AFailedCommitInAStickyFolderNamesTheNameItLeaves)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a step as another user";
  ScratchDirectory folder("file_commit_");
  ASSERT_EQ(0, chmod(folder.name().c_str(), 01777));
  const std::string name = folder.file("d.las");
  ASSERT_TRUE(write_bytes(name, bytes_of("old")));
  ASSERT_EQ(0, chmod(name.c_str(), 0666));
  testing::internal::CaptureStderr();
  const int code = in_child(
      [&] {
        StagedFile staged;
        if (!stage_text(&staged, name, ExistingFile::REPLACED, "new")) return 92;
        return staged.commit(nullptr, false, true) ? 93 : 0;
      },
      true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, code);
  EXPECT_EQ("old", read_text(name));
  const std::vector<std::string> entries = folder.entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("d.las", entries[0]);
  const std::string kept = folder.file(entries[1]);
  EXPECT_EQ("ERROR: cannot rename the temporary file to '" + name + "': Operation not permitted\n" + "WARNING: '" +
                kept + "' is a second name of the unchanged '" + name + "' and was not removed\n",
            err);
  EXPECT_EQ("old", read_text(kept));
}
