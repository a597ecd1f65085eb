/*
 * Lists one directory at a time and moves between directories, next to the path and extension
 * helpers this needs. A directory given as text becomes absolute through normalize_path, and
 * refresh then reads it from disk into the list, sorting and filtering on the way. choose passes a
 * directory entry on to go, which switches and refreshes, while a file entry only yields its path.
 * A new filter changes nothing in the list until the next refresh.
 */
#include "gui/file_browser.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool is_directory(const std::string& path)
{
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// a symbolic link whose target does not exist
bool is_dangling_link(const std::string& path)
{
  struct stat status;
  // lstat looks at the link itself and stat follows it, so errno comes from the failed stat.
  // ENOENT leaves out links that fail for another reason, such as a loop or a denied permission.
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0 &&
         errno == ENOENT;
}

}  // namespace

std::string join_path(const std::string& dir, const std::string& name)
{
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Works on the text alone: "/a/b" with "../c" gives "/a/c", and ".." at the root stays there.
// Links are not resolved, so ".." after a link leads to the folder that holds the link.
std::string normalize_path(const std::string& base, const std::string& path)
{
  const std::string full = !path.empty() && path[0] == '/' ? path : join_path(base, path);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size())
  {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..")
    {
      if (!parts.empty()) parts.pop_back();
    }
    else if (!part.empty() && part != ".")
    {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool passes_filter(const std::string& name, const std::vector<std::string>& filter)
{
  if (filter.empty()) return true;
  const size_t dot = name.find_last_of('.');
  // "scan.v2.las" is judged by ".las"; a file named just ".las" is compared whole and passes the
  // same filter.
  const std::string tail = dot == std::string::npos || dot == 0 ? name : name.substr(dot);
  return std::find(filter.begin(), filter.end(), tail) != filter.end();
}

std::vector<std::string> extension_pieces(const std::string& text)
{
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size() && text[start] == '.')
  {
    // Searching from start + 1 skips the piece's own dot, so each round moves on; "..las" gives
    // "." and ".las".
    size_t end = text.find('.', start + 1);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// With no box checked the result is empty, which passes_filter takes as letting every file
// through.
std::vector<std::string> ExtensionChoices::filter() const
{
  const std::pair<bool, const char*> boxes[] = {{las, "las"}, {pcz, "pcz"}, {bin, "bin"}, {asc, "asc"}, {bil, "bil"},
                                                {dtm, "dtm"}, {txt, "txt"}, {pts, "pts"}, {xyz, "xyz"}};
  std::vector<std::string> result;
  for (const auto& box : boxes)
  {
    if (!box.first) continue;
    std::string upper = box.second;
    // The plain shift holds only because all the names above are lower case letters; a digit would
    // be garbled.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    result.push_back(std::string(".") + box.second);
    result.push_back("." + upper);
  }
  if (custom)
  {
    for (const std::string& piece : extension_pieces(custom_text)) result.push_back(piece);
  }
  return result;
}

std::vector<std::string> browse_window_filter(const std::vector<std::string>& extensions,
                                              const std::vector<bool>& checked)
{
  static const char* known[] = {".las", ".pcz", ".bin", ".shp", ".qi",  ".bil",
                                ".txt", ".pts", ".xyz", ".asc", ".csv", ".tif"};
  std::vector<std::string> result;
  for (size_t i = 0; i < extensions.size() && i < checked.size(); i++)
  {
    if (!checked[i]) continue;
    for (const char* k : known)
    {
      if (extensions[i] != k) continue;
      std::string upper = k;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      result.push_back(k);
      result.push_back(upper);
    }
  }
  return result;
}

FileBrowser::FileBrowser(const std::string& directory) : current(normalize_path("/", directory)) { refresh(); }

// Both browsers point to one set afterwards. It has to be in place before refresh, which adds to
// it.
FileBrowser::FileBrowser(const std::string& directory, const FileBrowser& named_with)
    : current(normalize_path("/", directory)), reported_links(named_with.reported_links)
{
  refresh();
}

void FileBrowser::set_filter(std::vector<std::string> extensions) { filter = std::move(extensions); }

bool FileBrowser::refresh()
{
  // Cleared before the directory is opened, so a failure leaves no entries of the previous one.
  list.clear();
  DIR* dir = opendir(current.c_str());
  if (dir == nullptr)
  {
    fprintf(stderr, "WARNING: cannot list '%s': %s\n", current.c_str(), strerror(errno));
    return false;
  }
  std::vector<std::string> directories, files;
  int listing_error = 0;
  for (;;)
  {
    // only readdir's own failure ends the listing early; a look at an entry leaves errno set
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr)
    {
      listing_error = errno;
      break;
    }
    const std::string name = entry->d_name;
    // Left out here and put in front after sorting, because a name such as "!x" would sort before
    // them.
    if (name == "." || name == "..") continue;
    const std::string path = join_path(current, name);
    if (is_directory(path))
    {
      directories.push_back(name);
      continue;
    }
    // insert reports true only for a path not yet in the set. The link itself is still listed if
    // it passes the filter.
    if (is_dangling_link(path) && reported_links->insert(path).second)
      fprintf(stderr, "WARNING: '%s' is a symbolic link to nothing\n", path.c_str());
    if (!directories_only && passes_filter(name, filter)) files.push_back(name);
  }
  // A read error midway keeps the entries found so far, and refresh still returns true.
  if (listing_error != 0)
    fprintf(stderr, "WARNING: listing '%s' stopped: %s\n", current.c_str(), strerror(listing_error));
  closedir(dir);
  std::sort(directories.begin(), directories.end());
  std::sort(files.begin(), files.end());
  list.push_back({".", true});
  list.push_back({"..", true});
  for (const std::string& name : directories) list.push_back({name, true});
  for (const std::string& name : files) list.push_back({name, false});
  return true;
}

// False also covers an index out of range and a directory that could not be entered; `picked` is
// written only for a file.
bool FileBrowser::choose(size_t entry, std::string* picked)
{
  if (entry >= list.size()) return false;
  // A copy stays valid while go rebuilds the list.
  const DirectoryEntry chosen = list[entry];
  if (!chosen.is_directory)
  {
    *picked = join_path(current, chosen.name);
    return false;
  }
  return go(chosen.name);
}

bool FileBrowser::go(const std::string& text)
{
  if (text.empty()) return false;
  const std::string target = normalize_path(current, text);
  if (!is_directory(target))
  {
    fprintf(stderr, "WARNING: cannot change to directory '%s'\n", target.c_str());
    return false;
  }
  // refresh reads `current`, so the switch comes first. A directory can pass the check above and
  // still be unreadable; then the old one is restored and listed again.
  const std::string previous = current;
  current = target;
  if (!refresh())
  {
    current = previous;
    refresh();
    return false;
  }
  return true;
}

bool FileBrowser::create(const std::string& name)
{
  if (name.empty()) return false;
  const std::string target = normalize_path(current, name);
  // Makes a single level: a missing parent or an existing name fails. The process's umask narrows
  // the mode.
  if (mkdir(target.c_str(), 0777) != 0)
  {
    fprintf(stderr, "WARNING: cannot create directory '%s': %s\n", target.c_str(), strerror(errno));
    return false;
  }
  refresh();
  return true;
}
