#include "layers/stx_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/output_replacement.hpp"
#include "layers/STXheader.hpp"
#include "pointlib/error_line.hpp"

namespace {

// a lock is asked for again at most this often when the file was replaced while it was awaited
const int LOCK_ATTEMPTS = 100;

// the file a symbolic link leads to; the name itself for any other file, and for a link that leads nowhere
std::string followed(const std::string& name)
{
  struct stat info;
  if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
  std::vector<char> resolved(PATH_MAX + 1);
  return realpath(name.c_str(), resolved.data()) ? std::string(resolved.data()) : name;
}

}  // namespace

STXfileLock::~STXfileLock() { release(); }

bool STXfileLock::lock(const std::string& name, const std::string& shown, bool* exists)
{
  release();
  shown_name = shown;
  target_name = followed(name);
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; attempt++)
  {
    struct stat info;
    if (stat(target_name.c_str(), &info) != 0 && errno == ENOENT)
    {
      *exists = false;
      return true;
    }
    // a pipe or device is no STX file, and opening one could wait for a writer
    const int fd = ::open(target_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) break;
    int locked = 0;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR)
    {}
    struct stat held;
    if (locked != 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
    {
      ::close(fd);
      break;
    }
    // the file may have been replaced while the lock was awaited: then the new one is locked
    if (stat(target_name.c_str(), &info) == 0 && info.st_dev == held.st_dev && info.st_ino == held.st_ino)
    {
      held_descriptor = fd;
      locked_stamp = identify_descriptor(fd);
      locked_mode = held.st_mode & 07777;
      *exists = true;
      return true;
    }
    ::close(fd);
  }
  print_error("ERROR: cannot open file '%s'\n", shown_name.c_str());
  return false;
}

void STXfileLock::warn_replacing() const
{
  U8 bytes[4];
  if (held_descriptor >= 0 && pread(held_descriptor, bytes, 4, stx_layout::NUM_LAYERS_OFFSET) == 4)
  {
    const U32 layers = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<U32>(bytes[3]) << 24);
    std::fprintf(stderr, "WARNING: replacing '%s' that holds %u layers\n", shown_name.c_str(), layers);
  }
  else
  {
    std::fprintf(stderr, "WARNING: replacing '%s'\n", shown_name.c_str());
  }
}

bool STXfileLock::withdraw()
{
  if (held_descriptor < 0 || !withdrawn.empty()) return true;
  const std::string name = name_beside(target_name, "." + std::to_string(getpid()) + ".old");
  if (std::rename(target_name.c_str(), name.c_str()) != 0)
  {
    print_error("ERROR: cannot rename '%s' to '%s'\n", shown_name.c_str(), name.c_str());
    return false;
  }
  withdrawn = name;
  return true;
}

bool STXfileLock::unchanged() const
{
  struct stat now;
  if (held_descriptor < 0 || !withdrawn.empty()) return stat(target_name.c_str(), &now) != 0 && errno == ENOENT;
  return unchanged_file(locked_stamp, identify_descriptor(held_descriptor)) &&
         same_file(locked_stamp, identify_file(target_name));
}

bool STXfileLock::commit(const std::string& temporary)
{
  if (!unchanged())
  {
    print_error("ERROR: '%s' was changed by another run meanwhile\n", shown_name.c_str());
    return false;
  }
  // a file that did not exist must not replace one that another run created meanwhile
  const bool renamed = held_descriptor < 0 || !withdrawn.empty()
                           ? rename_without_replacing(temporary.c_str(), target_name.c_str())
                           : std::rename(temporary.c_str(), target_name.c_str()) == 0;
  if (!renamed)
  {
    print_error("ERROR: cannot rename the temporary file to '%s'\n", shown_name.c_str());
    return false;
  }
  if (!withdrawn.empty())
  {
    unlink(withdrawn.c_str());
    withdrawn.clear();
  }
  release();
  return true;
}

void STXfileLock::release()
{
  if (!withdrawn.empty() && std::rename(withdrawn.c_str(), target_name.c_str()) == 0) withdrawn.clear();
  withdrawn.clear();
  if (held_descriptor >= 0) ::close(held_descriptor);
  held_descriptor = -1;
  locked_stamp = FileIdentity();
  locked_mode = 0;
}
