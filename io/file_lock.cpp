#include "io/file_lock.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "codec/interrupt_cleanup.hpp"
#include "io/file_system_steps.hpp"
#include "io/input_read_twice.hpp"
#include "pointlib/error_line.hpp"

namespace {

// how long a run waits for a lock without a word, by the clock, looking every LOCK_POLL_MS
const std::chrono::milliseconds LOCK_QUIET(1000);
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
  const auto quiet_until = std::chrono::steady_clock::now() + LOCK_QUIET;
  for (;;)
  {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= quiet_until) break;
    sleep_ms(LOCK_POLL_MS);
  }
  std::fprintf(stderr, "waiting for another run that holds '%s'\n", shown.c_str());
  int locked = 0;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR)
  {}
  return locked;
}

void report_lock_failure(const std::string& shown, int cause)
{
  print_error("ERROR: cannot lock '%s': %s\n", shown.c_str(), std::strerror(cause));
}

// whether the name itself (not a link's target) is the file of that identity
bool names_file(const std::string& name, const FileIdentity& file)
{
  struct stat named;
  return file.exists && lstat(name.c_str(), &named) == 0 && named.st_dev == file.device && named.st_ino == file.inode;
}

// "alice", or "user id 1001" where the system knows no name for the number
std::string user_name(uid_t uid)
{
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return "user id " + std::to_string(uid);
}

enum class LockFileOpened
{
  DONE,
  GONE,   // removed since it was found: the run asks again
  FAILED  // after an ERROR line
};

// Opens a lock file that another run made. Only an empty regular file can be one: any other file of
// that name is the user's, and the run stops without touching it. A lock needs no more than a
// descriptor for reading, so that whoever may write the locked file can also take a lock file
// another user's run left behind.
LockFileOpened open_lock_file(const std::string& lock_name, const std::string& shown, int* descriptor)
{
  struct stat found;
  if (lstat(lock_name.c_str(), &found) != 0)
  {
    if (errno == ENOENT) return LockFileOpened::GONE;
    print_error("ERROR: cannot lock '%s': cannot open '%s': %s\n", shown.c_str(), lock_name.c_str(),
                std::strerror(errno));
    return LockFileOpened::FAILED;
  }
  if (S_ISLNK(found.st_mode))
  {
    print_error("ERROR: cannot lock '%s': '%s' is a symbolic link\n", shown.c_str(), lock_name.c_str());
    return LockFileOpened::FAILED;
  }
  // a pipe or device is not opened at all: opening one could wait or act
  if (S_ISREG(found.st_mode) && found.st_size == 0)
  {
    int fd = ::open(lock_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT && errno != ELOOP)
      fd = ::open(lock_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
    {
      if (errno == ENOENT) return LockFileOpened::GONE;
      print_error("ERROR: cannot lock '%s': cannot open '%s' (owned by %s): %s\n", shown.c_str(), lock_name.c_str(),
                  user_name(found.st_uid).c_str(), std::strerror(errno));
      return LockFileOpened::FAILED;
    }
    // the name may lead to another file by now: that one too must be an empty regular file
    if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) && found.st_size == 0)
    {
      *descriptor = fd;
      return LockFileOpened::DONE;
    }
    ::close(fd);
  }
  print_error("ERROR: cannot lock '%s': '%s' is not an empty file\n", shown.c_str(), lock_name.c_str());
  return LockFileOpened::FAILED;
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

// Makes the lock file where there is none (`fd` stays -1 where there is one) and tries its lock
// once, as one step that no signal cuts: the file is tracked by the interrupt cleanup from its making,
// and `taken` says whether this run holds it; where another run that found it took its lock first,
// it is that run's lock file from then on. False after an ERROR line; a lock file that the run made
// and cannot lock is removed again.
bool FileLock::make_lock_file(int* fd, bool* taken)
{
  InterruptsHeld held;
  *fd = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, new_file_mode());
  if (*fd < 0 && errno == EEXIST) return true;
  if (*fd < 0)
  {
    const int cause = errno;
    // with no lock file no run holds the name, so a name without a file has none set aside either
    struct stat info;
    nothing_to_lock = only_found && lstat(target_name.c_str(), &info) != 0 && errno == ENOENT;
    if (nothing_to_lock) return true;
    // the lock file cannot be made where the file cannot be written
    report_not_writable(shown_name, target_name, cause);
    return false;
  }
  lock_file = identify_descriptor(*fd);
  tracked_lock = track_created_file(lock_name.c_str(), lock_file.device, lock_file.inode);
  *taken = flock(*fd, LOCK_EX | LOCK_NB) == 0;
  if (*taken) return true;
  const int cause = errno;
  if (cause == EWOULDBLOCK)
  {
    forget_lock_file();
    return true;
  }
  remove_lock_file();
  ::close(*fd);
  *fd = -1;
  report_lock_failure(shown_name, cause);
  return false;
}

// A lock file that its holder removed while this run waited for it is no longer the name's lock,
// and the run asks again.
bool FileLock::lock_name_file()
{
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; attempt++)
  {
    int fd = -1;
    bool taken = false;
    if (!make_lock_file(&fd, &taken)) return false;
    if (nothing_to_lock) return true;
    if (fd < 0)
    {
      const LockFileOpened opened = open_lock_file(lock_name, shown_name, &fd);
      if (opened == LockFileOpened::GONE) continue;
      if (opened == LockFileOpened::FAILED) return false;
    }
    if (!taken && take_flock(fd, shown_name) != 0)
    {
      const int cause = errno;
      ::close(fd);
      report_lock_failure(shown_name, cause);
      return false;
    }
    const FileIdentity held = identify_descriptor(fd);
    if (names_file(lock_name, held))
    {
      lock_descriptor = fd;
      lock_file = held;
      // a lock file taken over is removed by the interrupt cleanup too, now that the run holds it
      if (tracked_lock < 0) tracked_lock = track_created_file(lock_name.c_str(), held.device, held.inode);
      return true;
    }
    forget_lock_file();
    ::close(fd);
  }
  report_lock_failure(shown_name, EAGAIN);
  return false;
}

void FileLock::remove_lock_file()
{
  if (names_file(lock_name, lock_file)) unlink(lock_name.c_str());
  forget_lock_file();
}

void FileLock::forget_lock_file()
{
  untrack_created(tracked_lock);
  tracked_lock = -1;
  lock_file = FileIdentity();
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
    // a pipe or device gets the line its readers give; any other failure names the file
    if (input_readable_twice(shown_name.c_str())) print_error("ERROR: cannot open file '%s'\n", shown_name.c_str());
    return false;
  }
  held_descriptor = fd;
  locked_stamp = identify_descriptor(fd);
  *exists = true;
  return true;
}

bool FileLock::lock(const std::string& name, const std::string& shown, bool* exists)
{
  only_found = false;
  return take(name, shown, exists);
}

bool FileLock::lock_found(const std::string& name, const std::string& shown, bool* exists)
{
  only_found = true;
  return take(name, shown, exists);
}

bool FileLock::take(const std::string& name, const std::string& shown, bool* exists)
{
  release();
  nothing_to_lock = false;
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
  if (nothing_to_lock)
  {
    *exists = false;
    return true;
  }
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
  return !rewritten_file(locked_stamp, identify_file(target_name));
}

bool FileLock::check_unchanged() const
{
  if (unchanged()) return true;
  report_changed_meanwhile(shown_name);
  return false;
}

void FileLock::drop_withdrawn_and_release()
{
  if (!withdrawn.empty()) remove_kept_aside(shown_name, withdrawn);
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
    // removed while it is locked, and only while its name is still the file locked: a lock file that
    // was removed meanwhile and made again is another run's
    remove_lock_file();
    ::close(lock_descriptor);
  }
  lock_descriptor = -1;
  locked_stamp = FileIdentity();
}
