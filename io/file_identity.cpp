/*
 * Tells files apart by what the system reports of them, and turns names into absolute paths. The
 * identify functions take a snapshot with stat or fstat, and the comparisons work on two such
 * snapshots without asking the system again, except the same_file that takes names. Paths go two
 * ways: normalised_path folds the text, while resolved_path asks the file system and falls back on
 * that folding for parts that do not exist. No state is kept between calls, so an answer holds for
 * the moment it was asked.
 */
#include "io/file_identity.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// as many links as the system follows for one name before it gives up (ELOOP)
const int MAX_LINKS = 40;

// the name resolved, with `links` links of a chain already followed
std::string resolved_after(const std::string& name, int links)
{
  std::vector<char> buffer(PATH_MAX + 1);
  if (realpath(name.c_str(), buffer.data())) return buffer.data();
  // Once absolute, the path has a '/' that the search for the last one is sure to find.
  std::string path = name.empty() || name[0] != '/' ? normalised_path(".") + "/" + name : name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = path.substr(slash + 1);
  // a link whose target is missing leads where the target would be
  struct stat info;
  // Past MAX_LINKS a link counts as a plain name, which ends a ring of links that lead to each
  // other.
  if (links < MAX_LINKS && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
  {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length > 0)
    {
      const std::string target(buffer.data(), static_cast<size_t>(length));
      return resolved_after(target[0] == '/' ? target : folder + "/" + target, links + 1);
    }
  }
  // The root is its own folder, so going on with it would recurse without end.
  if (path == "/" || base == "." || base == "..") return normalised_path(path);
  // With /a/l a link to the folder /b, the missing /a/l/new becomes /b/new.
  return normalised_path(resolved_after(folder, links) + "/" + base);
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

FileIdentity identity_of(const struct stat& info)
{
  FileIdentity identity;
  identity.exists = true;
  identity.regular = S_ISREG(info.st_mode);
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  identity.status_changed = info.st_ctim;
  identity.links = info.st_nlink;
  return identity;
}

}  // namespace

FileIdentity identify_file(const std::string& name)
{
  struct stat info;
  if (name.empty() || stat(name.c_str(), &info) != 0) return FileIdentity();
  return identity_of(info);
}

FileIdentity identify_descriptor(int descriptor)
{
  struct stat info;
  if (descriptor < 0 || fstat(descriptor, &info) != 0) return FileIdentity();
  return identity_of(info);
}

bool same_file(const FileIdentity& a, const FileIdentity& b)
{
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool same_file(const std::string& a, const std::string& b) { return same_file(identify_file(a), identify_file(b)); }

bool rewritten_file(const FileIdentity& before, const FileIdentity& now)
{
  // Two identities that do not exist count as rewritten too, since same_file needs both to exist.
  return !same_file(before, now) || before.size != now.size || !same_time(before.modified, now.modified) ||
         !same_time(before.status_changed, now.status_changed);
}

std::string normalised_path(const std::string& name)
{
  std::string path = name;
  if (path.empty() || path[0] != '/')
  {
    std::vector<char> folder(4096);
    if (getcwd(folder.data(), folder.size())) path = std::string(folder.data()) + "/" + path;
  }
  // fold the steps one by one
  std::vector<std::string> steps;
  size_t start = 0;
  while (start <= path.size())
  {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string step = path.substr(start, end - start);
    if (step == "..")
    {
      // A ".." at the root is dropped: /../a gives /a, and /a/./b/../c gives /a/c.
      if (!steps.empty()) steps.pop_back();
    }
    else if (!step.empty() && step != ".")
    {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string folded;
  for (const std::string& step : steps) folded += "/" + step;
  return folded.empty() ? "/" : folded;
}

std::string resolved_path(const std::string& name) { return resolved_after(name, 0); }

bool written_since_opened(const FileIdentity& before, const FileIdentity& now)
{
  // Removing a name changes the status-change time as well, so that time is left out here: links
  // going from 1 to 0 with size and modification time kept is no write.
  const bool only_unnamed = now.links == 0 && before.links > 0 && same_file(before, now) && before.size == now.size &&
                            same_time(before.modified, now.modified);
  return !only_unnamed && rewritten_file(before, now);
}
