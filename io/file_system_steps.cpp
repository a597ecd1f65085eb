/*
 * Carries out the small steps on names and folder entries by which a file is locked, set aside and
 * replaced. Names beside a file come from name_beside, and put_aside tries such names until a free
 * one takes the file, moved or linked. The renaming, setting aside and syncing steps leave the
 * cause of a failure in errno, so a cleanup call after the failure must not overwrite it. Nothing
 * is remembered between calls.
 */
#include "io/file_system_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "pointlib/error_line.hpp"

bool may_replace_file(const char* name)
{
  // A missing folder gives ENOENT too, so true does not promise that the file can be made.
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 || errno == ENOENT) return true;
  print_error("ERROR: output file '%s' cannot be written: %s. no output written\n", name, std::strerror(errno));
  return false;
}

std::string folder_of(const std::string& name)
{
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string base_of(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void report_not_writable(const std::string& shown, const std::string& name, int cause)
{
  if (cause == ENOENT || cause == ENOTDIR)
    print_error("ERROR: output file '%s' cannot be written: folder '%s' does not exist. no output written\n",
                shown.c_str(), folder_of(name).c_str());
  else
    print_error("ERROR: output file '%s' cannot be written: %s. no output written\n", shown.c_str(),
                std::strerror(cause));
}

mode_t new_file_mode()
{
  // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string name_beside(const std::string& name, const std::string& suffix)
{
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // With NAME_MAX at 255, the suffix ".lock" leaves 250 bytes for the name; the test keeps the
  // unsigned subtraction from wrapping.
  const size_t room = suffix.size() < NAME_MAX ? NAME_MAX - suffix.size() : 0;
  size_t end = name.size();
  if (end - start > room)
  {
    end = start + room;
    // no UTF-8 character is split: a continuation byte (10xxxxxx) at the cut goes with its character
    while (end > start && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) end--;
  }
  return name.substr(0, end) + suffix;
}

bool rename_without_replacing(const char* from, const char* to)
{
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // These two errors say that the flag or the call is not supported; any other, EEXIST among them,
  // is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from, to) != 0) return false;
  if (unlink(from) == 0) return true;
  // the file would have two names: the new one goes again, and the failure is told
  const int cause = errno;
  unlink(to);
  errno = cause;
  return false;
}

std::string put_aside(const std::string& name, bool move)
{
  const std::string base = "." + std::to_string(getpid());
  for (int attempt = 0; attempt < 100; attempt++)
  {
    const std::string aside = name_beside(name, base + (attempt ? "." + std::to_string(attempt) : "") + ".old");
    if (move ? rename_without_replacing(name.c_str(), aside.c_str()) : link(name.c_str(), aside.c_str()) == 0)
      return aside;
    // Only a taken name is worth another try: for process 77, ".77.old" is followed by
    // ".77.1.old". After the last try errno is still EEXIST.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

void report_not_put_back(const std::string& shown, const std::string& aside)
{
  std::fprintf(stderr, "WARNING: '%s' was not put back. it stays as '%s'\n", shown.c_str(), aside.c_str());
}

void remove_kept_aside(const std::string& shown, const std::string& aside)
{
  // A file that is already gone needs no warning.
  if (unlink(aside.c_str()) == 0 || errno == ENOENT) return;
  std::fprintf(stderr, "WARNING: the old '%s' was not removed. it stays as '%s'\n", shown.c_str(), aside.c_str());
}

void remove_second_name(const std::string& shown, const std::string& aside)
{
  if (unlink(aside.c_str()) == 0 || errno == ENOENT) return;
  std::fprintf(stderr, "WARNING: '%s' is a second name of the unchanged '%s' and was not removed\n", aside.c_str(),
               shown.c_str());
}

bool sync_folder_of(const std::string& name)
{
  const int fd = ::open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // Closing may change errno, which the caller reads when the fsync failed.
  const int cause = errno;
  ::close(fd);
  errno = cause;
  return synced;
}
