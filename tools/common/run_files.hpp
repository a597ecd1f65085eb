#ifndef TOOLS_COMMON_RUN_FILES_HPP
#define TOOLS_COMMON_RUN_FILES_HPP

// The files one run reads and writes, so that no output of the run can be any of them: an output
// is refused when it is the same file as an input (merged inputs, neighbour files and list files
// included, however the names are spelled), as a companion file of an input (its STX file, its
// spatial index, a BIL file's header and world files, a shapefile's index and attribute table),
// whether that companion exists yet or not: the next read of the input looks for it there. Names
// are compared as the files they lead to, with every symbolic link followed (of the folders, of the
// file, also of a link to a file that does not exist yet), and an input's companions count both
// beside the name as given and beside the file it resolves to. An output is also refused when it
// is an output the run writes before it. Every program that writes applies this one rule.
//
// An output's own companions are no outputs: a point file written as g1.pcz beside the input g1.las
// shares g1.stx and g1.lax with it, but writes neither, and a later read of g1.pcz checks that a
// layer file or index it finds belongs to it. Only where a run writes a companion beside an output
// (the STX file of a detached file) is that companion recorded as an output of its own.
//
// An STX file that a run writes layers into for an input is an output like any other, with one
// difference: it may be that input's own STX file, since adding a layer on top of the input's layers
// is what layer output is for. It may be the STX file of no other input, and no two inputs may
// write one STX file.

#include <string>
#include <vector>

#include "io/file_identity.hpp"

class LASreadOpener;

class RunFiles
{
public:
  // The folder the run reads the inputs' STX files from (-istxdir); none: beside each input. An
  // STX file beside an input counts as its companion either way.
  explicit RunFiles(const std::string& stx_directory = std::string()) : stx_directory(stx_directory) {}

  // Records one file the run reads, with its companion files.
  void add_input(const std::string& name);

  // Records every file the read opener will read: its inputs, its neighbour files and its list files.
  void add_inputs(const LASreadOpener& read_opener);

  // Records an output of the run. Refuses (false, one ERROR line) an output that is a file the run
  // reads, a companion of one, or an output recorded before: same device and inode for existing
  // files, the same resolved path otherwise. An output may be one of the files `own` (the inputs it
  // is made of, with -oforce): it replaces that file once the run has read it. `made_of`, the input
  // the output is written for (none: the standard input, or an output of the whole run), names the two
  // inputs of an output written twice: "ERROR: output file 'o/t.las' of 'b/t.las' is also the output
  // file 'o/t.las' of 'a/t.las'. no output written".
  bool add_output(const std::string& name, const std::vector<std::string>& own = {},
                  const std::string& made_of = std::string());

  // Records the STX file the run writes the layers of the input `input` (recorded before) into.
  // Refused as add_output refuses, except when it is a companion of that input itself.
  bool add_layer_output(const std::string& name, const std::string& input);

private:
  struct Entry
  {
    std::string name;
    std::string path;  // resolved (resolved_path)
    FileIdentity identity;
    std::string owner;       // for a companion file: the input it belongs to
    size_t owner_entry = 0;  // for a companion file: where that input is in `inputs`
    std::string made_of;     // for an output: the input it is written for, when there is one
  };
  std::string stx_directory;
  std::vector<Entry> inputs;
  std::vector<Entry> outputs;

  std::vector<std::string> companions_of(const std::string& name) const;
  static Entry entry_of(const std::string& name);
  static bool same(const Entry& a, const Entry& b);
  // add_output, allowing the companions of the input `own` when there is one, and the files `replaced`
  bool add_checked_output(const std::string& name, const Entry* own, const std::vector<std::string>& replaced = {},
                          const std::string& made_of = std::string());
};

#endif
