// Which file a name leads to: every symbolic link on the way is followed, of the folders and of the
// file itself, also a link to a file that does not exist yet.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
