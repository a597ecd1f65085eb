#ifndef TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
#define TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP

// A directory of its own for the files of one test, created exclusively under the temporary
// directory and removed with everything in it when the test ends.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchDirectory
{
public:
  // the directory's name starts with the prefix and ends in six random characters
  explicit ScratchDirectory(const std::string& prefix)
  {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    const char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    if (made) path = made;
  }
  ~ScratchDirectory()
  {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // the path of a file in the directory
  std::string file(const std::string& name) const { return path + "/" + name; }
  // the path of the directory itself
  const std::string& name() const { return path; }

private:
  std::string path;
};

#endif
