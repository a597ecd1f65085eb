#ifndef TESTS_SUPPORT_FILE_CONTENTS_HPP
#define TESTS_SUPPORT_FILE_CONTENTS_HPP

// Whole files as bytes or text for tests: read, written and looked for by name.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

// the bytes of the file; none when it cannot be read
inline std::vector<U8> file_bytes(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// writes the bytes as the whole file; false when it cannot be written
inline bool write_bytes(const std::string& name, const std::vector<U8>& bytes)
{
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// the text of the file; empty when it cannot be read
inline std::string read_text(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::string& name, const std::string& text)
{
  std::ofstream(name, std::ios::binary) << text;
}

inline bool file_exists(const std::string& name)
{
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// every file below the folder (named from the folder on) with its bytes, and every link with its
// target: what a user has there, to compare before and after a run
inline std::map<std::string, std::string> folder_contents(const std::string& folder)
{
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
  {
    const std::string name = entry.path().string().substr(folder.size() + 1);
    if (entry.is_symlink())
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      contents[name] = read_text(entry.path().string());
    else
      contents[name] = "folder";
  }
  return contents;
}

#endif
