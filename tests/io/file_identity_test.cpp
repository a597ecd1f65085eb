// Which file a name leads to: every symbolic link on the way is followed, of the folders and of the
// file itself, also a link to a file that does not exist yet.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_identity.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

TEST(FileIdentity, ResolvedPathFollowsEveryLink)
{
  ScratchDirectory folder("file_identity_");
  // the folder as the system names it, without the links of the temporary folder's own path
  const std::string real = std::filesystem::canonical(folder.name()).string();
  ASSERT_EQ(0, mkdir(folder.file("sub").c_str(), 0755));
  write_bytes(folder.file("sub/base.las"), std::vector<U8>(8, 1));
  ASSERT_EQ(0, symlink(".", folder.file("dl").c_str()));
  ASSERT_EQ(0, symlink("sub/base.las", folder.file("link.las").c_str()));
  ASSERT_EQ(0, symlink("in.stx", folder.file("o.stx").c_str()));
  ASSERT_EQ(0, symlink("o.stx", folder.file("chain.stx").c_str()));
  ASSERT_EQ(0, symlink((real + "/sub/gone.lax").c_str(), folder.file("absolute.lax").c_str()));
  ASSERT_EQ(0, symlink("loop_b", folder.file("loop_a").c_str()));
  ASSERT_EQ(0, symlink("loop_a", folder.file("loop_b").c_str()));

  const struct Case
  {
    std::string name;      // in the folder
    std::string resolved;  // in the real folder
  } cases[] = {
      {"sub/base.las", "sub/base.las"},
      {"link.las", "sub/base.las"},
      {"dl/sub/base.las", "sub/base.las"},
      // files that do not exist (yet)
      {"dl/in.stx", "in.stx"},
      {"dl/dl/sub/new.las", "sub/new.las"},
      {"o.stx", "in.stx"},
      {"chain.stx", "in.stx"},
      {"absolute.lax", "sub/gone.lax"},
      {"missing/dl/x.las", "missing/dl/x.las"},
      {"sub/../dl/x.las", "x.las"},
      // a circle of links ends where it started
      {"loop_a", "loop_a"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(real + "/" + c.resolved, resolved_path(folder.file(c.name)));
  }
}

// Whether a file is still the one seen before: every write counts, also one that put the size and the
// modification time back, and so does a change of its status or of the file the name leads to.
TEST(FileIdentity, RewrittenFileSeesEveryChange)
{
  const struct Case
  {
    const char* change;
    bool rewritten;
  } cases[] = {
      {"none", false},       {"read", false},    {"appended", true}, {"put back", true},
      {"permissions", true}, {"replaced", true}, {"removed", true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.change);
    ScratchDirectory folder("file_identity_");
    const std::string name = folder.file("g.stx");
    ASSERT_TRUE(write_bytes(name, std::vector<U8>(8, 1)));
    const FileIdentity before = identify_file(name);
    const std::string change = c.change;
    // the file system stamps times by a coarse clock: a change is made again until a time it sets differs
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    FileIdentity now;
    do
    {
      if (change == "read") read_text(name);
      if (change == "appended") write_text(name, std::string(9, 'x'));
      if (change == "put back")
      {
        const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(8, pwrite(fd, "xxxxxxxx", 8, 0));
        const timespec times[2] = {before.modified, before.modified};
        EXPECT_EQ(0, futimens(fd, times));
        close(fd);
      }
      if (change == "permissions") chmod(name.c_str(), 0600);
      if (change == "replaced")
      {
        ASSERT_TRUE(write_bytes(folder.file("other"), std::vector<U8>(8, 1)));
        ASSERT_EQ(0, rename(folder.file("other").c_str(), name.c_str()));
      }
      if (change == "removed") unlink(name.c_str());
      now = identify_file(name);
    } while (c.rewritten && now.exists && now.status_changed.tv_sec == before.status_changed.tv_sec &&
             now.status_changed.tv_nsec == before.status_changed.tv_nsec && std::chrono::steady_clock::now() < limit);
    EXPECT_EQ(c.rewritten, rewritten_file(before, now));
    if (change == "put back")
    {
      EXPECT_EQ(before.size, now.size);
      EXPECT_EQ(before.modified.tv_nsec, now.modified.tv_nsec);
    }
  }
}
