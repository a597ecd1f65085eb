#ifndef TOOLS_COMMON_RUN_FILES_HPP
#define TOOLS_COMMON_RUN_FILES_HPP

// The files one run reads and writes, so that no output of the run can be any of them: an output
// is refused when it is the same file as an input (merged inputs, neighbour files and list files
// included, however the names are spelled), as an existing companion file of an input (its STX
// file, its spatial index, a BIL file's header and world files, a shapefile's index and attribute
// table), or as an output the run writes before it.

#include <string>
#include <vector>

#include "tools/common/file_identity.hpp"

class LASreadOpener;

class RunFiles
{
public:
  // Records one file the run reads, with its companion files.
  void add_input(const std::string& name);

  // Records every file the read opener will read: its inputs, its neighbour files and its list files.
  void add_inputs(const LASreadOpener& read_opener);

  // Records an output of the run. Refuses (false, one ERROR line) an output that is a file the run
  // reads or an output recorded before: same device and inode for existing files, the same
  // normalised path otherwise.
  bool add_output(const std::string& name);

private:
  struct Entry
  {
    std::string name;
    std::string path;  // normalised
    FileIdentity identity;
    std::string owner;  // for a companion file: the input it belongs to
  };
  std::vector<Entry> inputs;
  std::vector<Entry> outputs;

  static Entry entry_of(const std::string& name);
  static bool same(const Entry& a, const Entry& b);
};

#endif
