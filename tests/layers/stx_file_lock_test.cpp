// The lock every writer of an STX file holds: a commit replaces exactly the file that was locked, as
// it was, or nothing; a linked STX file is written where the link leads.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "layers/stx_file_lock.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

std::vector<U8> bytes_of(const std::string& text) { return std::vector<U8>(text.begin(), text.end()); }

// a file of 20 bytes whose layer count (at offset 16) is `layers`
std::vector<U8> stx_bytes(U8 layers)
{
  // The 8 signature bytes are padded with zeros to 20, so bytes 16 to 19 read as a little-endian
  // layer count: `stx_bytes(2)` gives 2, 0, 0, 0 there.
  std::vector<U8> bytes = bytes_of("STXFBIN\n");
  bytes.resize(20, 0);
  bytes[16] = layers;
  return bytes;
}

}  // namespace

TEST(STXfileLock, CommitReplacesOnlyTheFileThatWasLocked)
{
  // what another run does between the lock and the commit
  enum class Meanwhile
  {
    NOTHING,
    REPLACED,         // renamed another file over it
    WRITTEN_IN_PLACE  // appended to it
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
      {"missing, created", false, Meanwhile::REPLACED, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("stx_file_lock_");
    const std::string stx = folder.file("g.stx");
    const std::string temporary = folder.file("g.stx.tmp");
    const std::string other = folder.file("other");
    if (c.exists)
    {
      ASSERT_TRUE(write_bytes(stx, stx_bytes(2)));
    }
    STXfileLock lock;
    // Starts as the opposite of the expected answer, so the comparison below fails if `lock`
    // leaves it unset.
    bool exists = !c.exists;
    ASSERT_TRUE(lock.lock(stx, stx, &exists));
    EXPECT_EQ(c.exists, exists);
    EXPECT_EQ(c.exists, lock.holds_file());
    // Keeps the bytes another run would leave under the name. A refused commit must preserve
    // exactly these, not the bytes that were there when the lock was taken.
    std::vector<U8> there = c.exists ? stx_bytes(2) : std::vector<U8>();
    if (c.meanwhile == Meanwhile::REPLACED)
    {
      there = stx_bytes(3);
      ASSERT_TRUE(write_bytes(other, there));
      // The rename puts a different file under the locked name. In the "missing" case it makes a
      // file appear where the lock had found none, which must also stop the commit.
      ASSERT_EQ(0, rename(other.c_str(), stx.c_str()));
    }
    else if (c.meanwhile == Meanwhile::WRITTEN_IN_PLACE)
    {
      // Append mode keeps the same file and grows it from 20 to 21 bytes, so recognising the file
      // by its identity alone would not reveal this change.
      FILE* file = fopen(stx.c_str(), "ab");
      ASSERT_NE(nullptr, file);
      fputc('x', file);
      fclose(file);
      there.push_back('x');
    }
    ASSERT_TRUE(write_bytes(temporary, stx_bytes(1)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.committed, lock.commit(temporary));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.committed ? "" : "ERROR: '" + stx + "' was changed by another run meanwhile\n", err);
    EXPECT_TRUE(file_bytes(stx) == (c.committed ? stx_bytes(1) : there));
    // A commit uses up the temporary file. A refused one leaves it in place, so removing it stays
    // with the caller.
    EXPECT_EQ(!c.committed, file_exists(temporary));
  }
}

TEST(STXfileLock, LinkedFileIsWrittenWhereTheLinkLeads)
{
  ScratchDirectory folder("stx_file_lock_");
  ScratchDirectory shared("stx_file_lock_shared_");
  const std::string link = folder.file("g.stx");
  const std::string target = shared.file("g.stx");
  ASSERT_TRUE(write_bytes(target, stx_bytes(2)));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  STXfileLock lock;
  bool exists = false;
  ASSERT_TRUE(lock.lock(link, link, &exists));
  EXPECT_TRUE(exists);
  // The lock is asked for by the link's name but resolves it to the real file. The warning below
  // still names the link, which is the path the caller gave.
  EXPECT_EQ(target, lock.target());
  testing::internal::CaptureStderr();
  lock.warn_replacing();
  EXPECT_EQ("WARNING: replacing '" + link + "' that holds 2 layers\n", testing::internal::GetCapturedStderr());
  // The temporary file is made in the target's folder, not the link's: a rename works only within
  // one file system, and the link may lead to another.
  const std::string temporary = shared.file("g.stx.tmp");
  ASSERT_TRUE(write_bytes(temporary, stx_bytes(3)));
  ASSERT_TRUE(lock.commit(temporary));
  struct stat info;
  // `lstat` looks at the link itself, where `stat` would follow it. A commit that renamed over the
  // link would leave a regular file here and the shared file with its 2 old layers.
  ASSERT_EQ(0, lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(file_bytes(link) == stx_bytes(3));
  EXPECT_EQ(std::vector<std::string>{"g.stx"}, shared.entries());
}

TEST(STXfileLock, WithdrawnFileComesBackUnlessCommitted)
{
  for (const bool committed : {false, true})
  {
    SCOPED_TRACE(committed ? "committed" : "released");
    ScratchDirectory folder("stx_file_lock_");
    const std::string stx = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(stx, stx_bytes(2)));
    {
      // The lock lives in a block of its own so that its destructor has run before the final
      // checks. Without a commit, it is the destructor that brings the withdrawn file back.
      STXfileLock lock;
      bool exists = false;
      ASSERT_TRUE(lock.lock(stx, stx, &exists));
      ASSERT_TRUE(lock.withdraw());
      EXPECT_FALSE(file_exists(stx));
      // the name stands for no file while it is withdrawn
      EXPECT_TRUE(lock.unchanged());
      if (committed)
      {
        ASSERT_TRUE(write_bytes(folder.file("g.stx.tmp"), stx_bytes(1)));
        ASSERT_TRUE(lock.commit(folder.file("g.stx.tmp")));
      }
    }
    EXPECT_TRUE(file_bytes(stx) == stx_bytes(committed ? 1 : 2));
    // Neither a set-aside copy, a temporary file nor a lock file may remain, whichever way the
    // lock ended.
    EXPECT_EQ(std::vector<std::string>{"g.stx"}, folder.entries());
  }
}
