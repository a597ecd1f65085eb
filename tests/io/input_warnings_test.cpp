// What the readers have said about an input: once per input and run, however the name is spelt and
// however often the input is opened; a rewritten file is a new input, a stream without a name always.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "io/input_warnings.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

TEST(InputWarnings, AWarningIsSaidOncePerInputWhateverItsName)
{
  ScratchDirectory dir("input_warnings_");
  const std::string name = dir.file("a.las");
  write_text(name, "points");
  ASSERT_EQ(symlink(name.c_str(), dir.file("link.las").c_str()), 0);
  EXPECT_TRUE(first_warning_for_input(name.c_str(), "short header"));
  // the same file by another spelling, by a link, and a second pass: said already
  for (const std::string& same : {name, dir.file("./a.las"), dir.file("link.las")})
    EXPECT_FALSE(first_warning_for_input(same.c_str(), "short header")) << same;
  // another kind of warning about it, and another file
  EXPECT_TRUE(first_warning_for_input(name.c_str(), "counts"));
  write_text(dir.file("b.las"), "points");
  EXPECT_TRUE(first_warning_for_input(dir.file("b.las").c_str(), "short header"));
  // the file rewritten since is another input
  write_text(name, "other points");
  EXPECT_TRUE(first_warning_for_input(name.c_str(), "short header"));
  // a stream without a name, and a name that leads to no file, by its name
  for (const char* stream : {"", static_cast<const char*>(nullptr)})
  {
    EXPECT_TRUE(first_warning_for_input(stream, "short header"));
    EXPECT_TRUE(first_warning_for_input(stream, "short header"));
  }
  const std::string missing = dir.file("missing.las");
  EXPECT_TRUE(first_warning_for_input(missing.c_str(), "short header"));
  EXPECT_FALSE(first_warning_for_input(missing.c_str(), "short header"));
}

TEST(InputWarnings, WarningsWithAPlaceAreSaidUpToTheFurthestPlaceReached)
{
  ScratchDirectory dir("input_warnings_");
  const std::string name = dir.file("p.txt");
  write_text(name, "1 2 3\n");
  EXPECT_EQ(input_warnings_said(name.c_str(), "lines"), 0u);
  note_input_warnings_said(name.c_str(), "lines", 7);
  EXPECT_EQ(input_warnings_said(name.c_str(), "lines"), 7u);
  // a pass that stopped earlier does not take back what a longer one said
  note_input_warnings_said(name.c_str(), "lines", 3);
  EXPECT_EQ(input_warnings_said(name.c_str(), "lines"), 7u);
  note_input_warnings_said(name.c_str(), "lines", 12);
  EXPECT_EQ(input_warnings_said(dir.file("./p.txt").c_str(), "lines"), 12u);
  EXPECT_EQ(input_warnings_said(name.c_str(), "values"), 0u);
  note_input_warnings_said("", "lines", 5);
  EXPECT_EQ(input_warnings_said("", "lines"), 0u);
}
