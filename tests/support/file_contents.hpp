#ifndef TESTS_SUPPORT_FILE_CONTENTS_HPP
#define TESTS_SUPPORT_FILE_CONTENTS_HPP

// Whole files as bytes or text for tests: read, written and looked for by name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Writes the bytes over the file in place and puts its modification time back, once the file
// system's clock has moved on from the file's status-change time (a probe file, removed after, is
// written until its own stamp is later, however coarse the clock): with as many bytes as it had,
// the file then differs from what it was only in what it holds and its status-change time. False
// when that cannot be done within ten seconds.
inline bool rewrite_keeping_size_and_time(const std::string& name, const std::vector<U8>& bytes,
                                          const std::string& probe)
{
  struct stat seen;
  if (stat(name.c_str(), &seen) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat touched;
  bool later = false;
  while (!later && std::chrono::steady_clock::now() < deadline)
  {
    later = write_bytes(probe, {1}) && stat(probe.c_str(), &touched) == 0 &&
            (touched.st_ctim.tv_sec != seen.st_ctim.tv_sec || touched.st_ctim.tv_nsec != seen.st_ctim.tv_nsec);
  }
  std::remove(probe.c_str());
  const timespec times[2] = {seen.st_atim, seen.st_mtim};
  return later && write_bytes(name, bytes) && utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

#endif
