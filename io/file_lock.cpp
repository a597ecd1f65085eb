#include "io/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codec/interrupt_cleanup.hpp"
#include "io/output_replacement.hpp"
#include "io/staged_file.hpp"
#include "pointlib/error_line.hpp"

namespace {

// how long a run waits for a lock without a word, in steps of LOCK_POLL_MS
const int LOCK_QUIET_MS = 1000;
const int LOCK_POLL_MS = 10;
// a lock is asked for again at most this often when its lock file was removed while it was awaited
const int LOCK_ATTEMPTS = 1000;

void sleep_ms(int ms)
{
  timespec pause{0, ms * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
  {}
}

// an exclusive flock on the descriptor, waiting for the run that holds it; says once when that takes long
int take_flock(int fd, const std::string& shown)
{
  for (int waited = 0; waited < LOCK_QUIET_MS; waited += LOCK_POLL_MS)
  {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    sleep_ms(LOCK_POLL_MS);
  }
  std::fprintf(stderr, "waiting for another run that holds '%s'\n", shown.c_str());
  int locked = 0;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR)
  {}
  return locked;
}

}  // namespace

std::string link_target(const std::string& name)
{
  struct stat info;
  if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
  return resolved_path(name);
}

void report_changed_meanwhile(const std::string& shown)
{
  print_error("ERROR: '%s' was changed by another run meanwhile\n", shown.c_str());
}

FileLock::~FileLock() { release(); }

// The lock file is made when none is there and locked; a lock file that its holder removed while
// this run waited for it is no longer the name's lock, and the run asks again.
bool FileLock::lock_name_file()
{
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; attempt++)
  {
    const int fd = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // the lock file cannot be made where the file cannot be written
    if (fd < 0)
    {
      report_not_writable(shown_name, target_name, errno);
      return false;
    }
    if (take_flock(fd, shown_name) != 0)
    {
      const int cause = errno;
      ::close(fd);
      print_error("ERROR: cannot lock '%s': %s\n", shown_name.c_str(), std::strerror(cause));
      return false;
    }
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && stat(lock_name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
    {
      lock_descriptor = fd;
      tracked_lock = track_created_file(lock_name.c_str());
      return true;
    }
    ::close(fd);
  }
  print_error("ERROR: cannot lock '%s': %s\n", shown_name.c_str(), std::strerror(EAGAIN));
  return false;
}

bool FileLock::open_target(bool* exists)
{
  struct stat info;
  if (stat(target_name.c_str(), &info) != 0 && errno == ENOENT)
  {
    *exists = false;
    return true;
  }
  // a pipe or device is no file to rewrite, and opening one could wait for a writer
  const int fd = ::open(target_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
  {
    if (fd >= 0) ::close(fd);
    print_error("ERROR: cannot open file '%s'\n", shown_name.c_str());
    return false;
  }
  held_descriptor = fd;
  locked_stamp = identify_descriptor(fd);
  *exists = true;
  return true;
}

bool FileLock::lock(const std::string& name, const std::string& shown, bool* exists)
{
  release();
  shown_name = shown;
  target_name = link_target(name);
  // a folder is no file to lock and rewrite
  struct stat info;
  if (stat(target_name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
  {
    print_error("ERROR: cannot open file '%s'\n", shown_name.c_str());
    return false;
  }
  lock_name = name_beside(target_name, ".lock");
  if (!lock_name_file()) return false;
  if (open_target(exists)) return true;
  release();
  return false;
}

bool FileLock::withdraw()
{
  if (held_descriptor < 0 || !withdrawn.empty()) return true;
  // the name the file waits under is one no file has: a run killed before it could put its file
  // back left one there, and a later run with its process id must not replace it
  withdrawn = put_aside(target_name, true);
  if (!withdrawn.empty()) return true;
  print_error("ERROR: cannot rename '%s': %s\n", shown_name.c_str(), std::strerror(errno));
  return false;
}

bool FileLock::unchanged() const
{
  struct stat now;
  if (held_descriptor < 0 || !withdrawn.empty()) return lstat(target_name.c_str(), &now) != 0 && errno == ENOENT;
  return unchanged_file(locked_stamp, identify_descriptor(held_descriptor)) &&
         same_file(locked_stamp, identify_file(target_name));
}

bool FileLock::check_unchanged() const
{
  if (unchanged()) return true;
  report_changed_meanwhile(shown_name);
  return false;
}

bool FileLock::check_read(const FileIdentity& read) const
{
  if (held_descriptor >= 0 && unchanged_file(read, locked_stamp)) return true;
  report_changed_meanwhile(shown_name);
  return false;
}

void FileLock::committed()
{
  if (!withdrawn.empty()) unlink(withdrawn.c_str());
  withdrawn.clear();
  release();
}

void FileLock::release()
{
  // the name is free only when no run put a file there meanwhile: then the withdrawn file stays aside
  if (!withdrawn.empty() && !rename_without_replacing(withdrawn.c_str(), target_name.c_str()))
  {
    report_not_put_back(shown_name, withdrawn);
  }
  withdrawn.clear();
  if (held_descriptor >= 0) ::close(held_descriptor);
  held_descriptor = -1;
  if (lock_descriptor >= 0)
  {
    // forgotten by the interrupt cleanup first: once removed, the name may be another run's lock file
    untrack_created(tracked_lock);
    tracked_lock = -1;
    unlink(lock_name.c_str());
    ::close(lock_descriptor);
  }
  lock_descriptor = -1;
  locked_stamp = FileIdentity();
}
