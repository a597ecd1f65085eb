#ifndef TOOLS_STRATA_STRATA_OPTIONS_HPP
#define TOOLS_STRATA_STRATA_OPTIONS_HPP

#include <optional>
#include <string>
#include <vector>

#include "pointlib/types.hpp"
#include "tools/common/option_table.hpp"

// The settings of one run of strata, filled from its own options, with their defaults.
struct StrataSettings
{
  // layer_count when no number follows -istx: every layer
  static const I32 ALL_LAYERS = 2147483647;

  bool verbose = false;
  I32 cores = 1;
  // the positions in argv of "-cores" and its count: children of a run on several cores get none
  std::vector<int> not_for_children;
  bool reads_layers = false;  // any word beginning with "-istx"
  std::optional<std::string> istx_directory;
  bool apply = false;  // the word "-istx" itself
  I32 layer_count = ALL_LAYERS;
  std::optional<std::string> ostx_directory;
  bool ostx_given = false;  // any word beginning with "-ostx"
  bool detach = false;
  bool difference = false;
  bool add = false;
  bool brief = false;
  bool del = false;
  I32 delete_last = 0;
  U32 delete_mask = 0;  // bit i - 1 for layer i

  // the folder of the layer files that a mode creates or extends
  const char* writer_directory() const
  {
    const std::optional<std::string>& folder = reads_layers ? istx_directory : ostx_directory;
    return folder ? folder->c_str() : nullptr;
  }
  // the folder of the layer files that a mode reads
  const char* reader_directory() const { return istx_directory ? istx_directory->c_str() : nullptr; }
};

// Parses the tool's own options (after the library parsers have blanked theirs). Only -cores blanks
// its words, so that a child process started per input does not get them again. Prints the messages
// of the options itself.
ParseOutcome parse_strata_options(int argc, char* argv[], StrataSettings* settings);

// The description of the layers a run creates: the whole command line, words separated by one blank,
// cut to at most 4095 bytes with a WARNING. Empty when no word is exactly "-ostx" or "-detach".
std::string layer_description(int argc, char* argv[]);

// the version line printed by -version and -h
void print_strata_version();
// the usage text of the tool
void print_strata_usage();

// Two reals in the shortest of their "%.9f" texts (trailing zeros and a trailing point removed),
// separated by one blank: 0.01 and 0.001 give "0.01 0.001".
std::string format_two_doubles(F64 a, F64 b);

#endif
