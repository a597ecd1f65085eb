#ifndef GUI_FILE_BROWSER_HPP
#define GUI_FILE_BROWSER_HPP

// The model behind the file and directory browsers: a listing of one directory through an
// extension filter, the extension choices of the main panel and of a BROWSE window, and the
// browse directory. The front-end never changes its own current directory: each browser keeps an
// absolute directory of its own, and every name it hands out is an absolute path.

#include <memory>
#include <set>
#include <string>
#include <vector>

struct DirectoryEntry
{
  std::string name;
  bool is_directory;
  bool operator==(const DirectoryEntry& other) const
  {
    return name == other.name && is_directory == other.is_directory;
  }
};

// "dir" and "name" joined by one '/'
std::string join_path(const std::string& dir, const std::string& name);
// an absolute path without ".", ".." or repeated '/' (a relative path is taken from `base`)
std::string normalize_path(const std::string& base, const std::string& path);

// whether a file name passes the filter: its tail from the last '.' (the whole name when it has no
// '.' after its first character) equals one extension exactly, letter case included; an empty
// filter passes everything
bool passes_filter(const std::string& name, const std::vector<std::string>& filter);

// the pieces of an "extensions:" text: read from the start while it begins with '.', each piece
// runs from a '.' to the next '.' or the end (".pts.xyz" gives ".pts" and ".xyz"; "pts" nothing)
std::vector<std::string> extension_pieces(const std::string& text);

// the check boxes of the main panel's browse rollout, in filter order
struct ExtensionChoices
{
  bool las = true, pcz = true, bin = true, asc = false, bil = false, dtm = false, txt = false, pts = false, xyz = false,
       custom = false;
  std::string custom_text = ".PTS";
  // the filter: the lower and upper case pair of every checked box, then the custom pieces
  std::vector<std::string> filter() const;
};

// the filter of a BROWSE window: the pair of every checked known extension
std::vector<std::string> browse_window_filter(const std::vector<std::string>& extensions,
                                              const std::vector<bool>& checked);

class FileBrowser
{
public:
  // lists the directory (absolute)
  explicit FileBrowser(const std::string& directory);
  // lists the directory, naming only the links to nothing that `named_with` has not named yet: the
  // BROWSE windows share the main browser's record, so that each link is named once in a run
  FileBrowser(const std::string& directory, const FileBrowser& named_with);

  // "." and "..", then the directories, then the files that pass the filter, each sorted byte by
  // byte; false (the listing empty) with a WARNING when the directory cannot be read
  bool refresh();
  void set_filter(std::vector<std::string> extensions);
  // a directory browser lists directories only
  void set_directories_only(bool value) { directories_only = value; }

  // the entry chosen: a directory is entered (true: the list changed); a file becomes the picked
  // file's absolute path in `picked`
  bool choose(size_t entry, std::string* picked);
  // changes to a directory given as text (absolute, or relative to the current one); false with a
  // WARNING, changing nothing, when it is no readable directory
  bool go(const std::string& text);
  // creates a directory inside the current one; false with a WARNING when that fails
  bool create(const std::string& name);

  const std::string& directory() const { return current; }
  const std::vector<DirectoryEntry>& entries() const { return list; }

private:
  std::string current;
  std::vector<std::string> filter;
  bool directories_only = false;
  std::vector<DirectoryEntry> list;
  // the links to nothing that were named already: each is named once, not on every refresh nor in
  // every browser that shares the record
  std::shared_ptr<std::set<std::string>> reported_links = std::make_shared<std::set<std::string>>();
};

#endif
