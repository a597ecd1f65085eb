/*
 * Remembers, for the whole run, how far each kind of warning about an input was said. All three
 * public functions turn the file name into a key and look it up in one map under one mutex;
 * unnamed inputs bypass the map.
 */
#include "io/input_warnings.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// the input a name leads to now, and the kind of warning
struct InputKey
{
  std::string name;  // only where the name leads to no file
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_seconds = 0;
  long modified_nanoseconds = 0;
  std::string kind;

  // Every field takes part, since two keys that differ only in a field left out would share one
  // entry.
  bool operator<(const InputKey& other) const
  {
    return std::tie(name, device, inode, size, modified_seconds, modified_nanoseconds, kind) <
           std::tie(other.name, other.device, other.inode, other.size, other.modified_seconds,
                    other.modified_nanoseconds, other.kind);
  }
};

InputKey key_of(const char* file_name, const char* kind)
{
  InputKey key;
  key.kind = kind;
  struct stat status;
  if (stat(file_name, &status) != 0)
  {
    key.name = file_name;
    return key;
  }
  key.device = status.st_dev;
  key.inode = status.st_ino;
  key.size = status.st_size;
  key.modified_seconds = static_cast<long long>(status.st_mtim.tv_sec);
  key.modified_nanoseconds = status.st_mtim.tv_nsec;
  return key;
}

std::mutex guard;
std::map<InputKey, std::uint64_t>& said()
{
  // Built on the first call; callers hold the guard while they use the map.
  static std::map<InputKey, std::uint64_t> extents;
  return extents;
}

bool named(const char* file_name) { return file_name != nullptr && file_name[0] != '\0'; }

}  // namespace

bool first_warning_for_input(const char* file_name, const char* kind)
{
  if (!named(file_name)) return true;
  // The file is looked up before locking, so a slow file system does not hold up other threads.
  const InputKey key = key_of(file_name, kind);
  std::lock_guard<std::mutex> lock(guard);
  // An existing entry is left as it is, and second is true only for a new one.
  return said().emplace(key, 1).second;
}

std::uint64_t input_warnings_said(const char* file_name, const char* kind)
{
  if (!named(file_name)) return 0;
  const InputKey key = key_of(file_name, kind);
  std::lock_guard<std::mutex> lock(guard);
  const auto found = said().find(key);
  return found == said().end() ? 0 : found->second;
}

void note_input_warnings_said(const char* file_name, const char* kind, std::uint64_t extent)
{
  if (!named(file_name) || extent == 0) return;
  const InputKey key = key_of(file_name, kind);
  std::lock_guard<std::mutex> lock(guard);
  // A new key starts at 0, so its first extent is stored. After 120, a later 80 leaves 120.
  std::uint64_t& recorded = said()[key];
  if (extent > recorded) recorded = extent;
}
