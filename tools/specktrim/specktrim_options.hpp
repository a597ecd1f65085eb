#ifndef TOOLS_SPECKTRIM_SPECKTRIM_OPTIONS_HPP
#define TOOLS_SPECKTRIM_SPECKTRIM_OPTIONS_HPP

#include <string>
#include <vector>

#include "pointlib/types.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/option_table.hpp"

class LASreadOpener;

// what happens to the points of isolated cells
enum class NoiseMode
{
  CLASSIFY,
  FLAG_AS_WITHHELD,
  REMOVE
};

// The settings of one run of specktrim, with their defaults.
struct SpecktrimSettings
{
  static const U32 MEGABYTE = 1048576;
  // -isolated is capped here, so that the threshold (isolated + 1) stays a positive 32-bit number
  static const I32 MAX_ISOLATED = 2147483646;

  I32 cores = 1;
  U32 memory_budget = 1000 * MEGABYTE;  // bytes the voxel tables of one input may take together
  F64 step_xy = 0.0;                    // 0: chosen per file
  F64 step_z = 0.0;
  I32 isolated = 5;
  NoiseMode mode = NoiseMode::CLASSIFY;
  U8 classify_as = 7;
  U32 ignore_mask = 0;  // bit c: points of classification c are left alone
  bool verbose = false;
  bool very_verbose = false;
  bool quiet = false;
  bool gui = false;
  bool remain_buffered = false;
  LayerOptions layers;  // -istx, -istxdir, -ostx, -ostxdir
  // the positions in argv of the input names and of "-cores" with its count: children of a run on
  // several cores get their own input and no "-cores"
  std::vector<int> not_for_children;
};

// Parses the tool's own options (after the library parsers have blanked theirs); words that do not
// begin with '-' are added to the read opener as input names. Prints the messages of the options
// itself.
ParseOutcome parse_specktrim_options(int argc, char* argv[], SpecktrimSettings* settings, LASreadOpener* read_opener);

// the version line printed by -version and -h
void print_specktrim_version();
// the usage text of the tool
void print_specktrim_usage();

#endif
