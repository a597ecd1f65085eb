// How a run commits a file it keeps (StagedFile) and holds a name others write too (FileLock): a
// commit replaces exactly the file that was locked, as it was, or nothing; a fallback name never
// replaces a file; a withdrawn file is put back only where its name is free; links are written where
// they lead, also when their target does not exist yet; a second run that locks a name waits.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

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

}  // namespace

// What another run (one that asks for no lock) does between the lock and the commit, and what the
// commit then does.
TEST(FileCommit, CommitReplacesOnlyTheFileThatWasLocked)
{
  enum class Meanwhile
  {
    NOTHING,
    REPLACED,           // renamed another file over it, or made it where there was none
    WRITTEN_IN_PLACE,   // appended to it
    WITHDRAWN_AND_MADE  // the locked file was moved aside by this run, and another made one under its name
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
      {"missing, left alone", false, Meanwhile::NOTHING, true},
      {"missing, made meanwhile", false, Meanwhile::REPLACED, false},
      {"withdrawn, made meanwhile", true, Meanwhile::WITHDRAWN_AND_MADE, false},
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
    if (c.meanwhile == Meanwhile::REPLACED || c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE)
    {
      if (c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE)
      {
        ASSERT_TRUE(lock.withdraw());
      }
      there = "other";
      ASSERT_TRUE(write_bytes(folder.file("other"), bytes_of(there)));
      ASSERT_EQ(0, rename(folder.file("other").c_str(), name.c_str()));
    }
    else if (c.meanwhile == Meanwhile::WRITTEN_IN_PLACE)
    {
      FILE* file = fopen(name.c_str(), "ab");
      ASSERT_NE(nullptr, file);
      fputc('x', file);
      fclose(file);
      there += "x";
    }
    StagedFile staged;
    ASSERT_TRUE(stage_text(&staged, lock.target(), ExistingFile::REPLACED, "new"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.committed, staged.commit(&lock, true));
    if (c.committed) lock.committed();
    lock.release();
    const std::string err = without(testing::internal::GetCapturedStderr(), folder.name());
    std::string expected = c.committed ? "" : "ERROR: '<F>/g.stx' was changed by another run meanwhile\n";
    // the withdrawn file is not put back over the one made meanwhile
    if (c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE)
      expected +=
          "WARNING: '<F>/g.stx' was not put back. it stays as '<F>/g.stx." + std::to_string(getpid()) + ".old'\n";
    EXPECT_EQ(expected, err);
    EXPECT_EQ(c.committed ? "new" : there, read_text(name));
    // no temporary file, folder or lock file is left; a withdrawn file that could not go back stays
    std::vector<std::string> left = {"g.stx"};
    if (c.meanwhile == Meanwhile::WITHDRAWN_AND_MADE) left.push_back("g.stx." + std::to_string(getpid()) + ".old");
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
        lock.committed();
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
    const std::string name = folder.file("g.stx");
    if (exists)
    {
      ASSERT_TRUE(write_bytes(name, bytes_of("old")));
    }
    FileLock first;
    bool found = false;
    ASSERT_TRUE(first.lock(name, "g.stx", &found));
    std::atomic<bool> locked{false};
    testing::internal::CaptureStderr();
    std::thread second([&] {
      FileLock lock;
      bool there = false;
      if (lock.lock(name, "g.stx", &there)) locked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(locked);
    first.release();
    second.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ("waiting for another run that holds 'g.stx'\n", testing::internal::GetCapturedStderr());
    // the lock file goes with the last holder
    EXPECT_EQ(exists ? std::vector<std::string>{"g.stx"} : std::vector<std::string>{}, folder.entries());
  }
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
