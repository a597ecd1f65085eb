#ifndef TOOLS_ECHOCHECK_ECHOCHECK_OPTIONS_HPP
#define TOOLS_ECHOCHECK_ECHOCHECK_OPTIONS_HPP

#include <vector>

#include "pointlib/types.hpp"
#include "tools/common/layer_files.hpp"
#include "tools/common/option_table.hpp"

class LASreadOpener;

// The settings of one run of echocheck, with their defaults.
struct EchocheckSettings
{
  bool verbose = false;
  bool very_verbose = false;
  bool front_end = false;
  I32 cores = 1;
  // histograms: a bin size of 0 means no histogram; sizes and ranges as typed, in double precision
  F64 distance_bin = 0.0;
  F64 distance_min = -2e37;  // the distances are clamped to a range only when one is given
  F64 distance_max = 2e37;
  F64 angle_bin = 0.0;
  F64 detail_bin = 0.0;
  F64 detail_min = -2e37;  // the detail range is empty until given
  F64 detail_max = -2e37;
  F64 len_report = -1.0;  // pulses with a return distance below it are listed; negative: none
  F64 error = 0.75;       // position error of a return, in steps of the stored coordinates
  bool skip_incomplete = false;
  bool store_in_user_data = false;
  bool store_as_extra_bytes = false;
  bool flag_synthetic = false;
  bool flag_withheld = false;
  I32 mark_class = 12;  // 0 to 255
  bool check = false;
  bool repair = false;
  U32 ignored_classes = 0;  // bit c: class c (only layer values use it)
  // the positions in argv of "-cores" and its count: children of a run on several cores get none
  std::vector<int> not_for_children;
  LayerOptions layers;  // -istx, -istxdir, -ostx, -ostxdir
};

// the four things a run can do; the first that the settings ask for wins, in this order
enum class EchocheckMode
{
  STORE,
  CHECK,
  REPAIR,
  HISTOGRAM
};

EchocheckMode choose_mode(const EchocheckSettings& settings);

// Parses the tool's own options after the library parsers have blanked theirs; blank words are
// skipped. Prints the messages of the options itself; every error ends the parse with exit code 1,
// -h, -help and -version with 0. With "-gui" and a read opener, words that do not begin with '-'
// are input files for the front-end, as specktrim takes them; otherwise they are errors.
ParseOutcome parse_echocheck_options(int argc, char* argv[], EchocheckSettings* settings,
                                     LASreadOpener* read_opener = nullptr);

// the version line printed by -version
void print_echocheck_version();
// the usage text of the tool
void print_echocheck_usage();

#endif
