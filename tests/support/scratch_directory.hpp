#ifndef TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
#define TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP

// A directory of its own for the files of one test, created exclusively under the temporary
// directory and removed with everything in it when the test ends; and a file of given bytes alone
// in such a directory.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
  // the names of the files and folders in the directory, sorted
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::string path;
};

// A file of the given bytes, created exclusively in a scratch directory of its own; `name` is its path.
class ScratchFile
{
public:
  ScratchFile(const std::string& prefix, const std::string& file_name, const std::vector<uint8_t>& bytes)
      : directory(prefix), name(directory.file(file_name))
  {
    FILE* file = std::fopen(name.c_str(), "wbx");
    EXPECT_NE(file, nullptr) << name;
    if (file == nullptr) return;
    if (!bytes.empty())
    {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << name;
    }
    std::fclose(file);
  }

  ScratchDirectory directory;
  std::string name;
};

#endif
