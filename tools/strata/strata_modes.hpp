#ifndef TOOLS_STRATA_STRATA_MODES_HPP
#define TOOLS_STRATA_STRATA_MODES_HPP

// The modes of strata. Each runs over the inputs of the read opener and answers the exit code of the
// run: 0 when every input was done completely, 1 after any error.

#include <string>
#include <vector>

#include "pointlib/LASvlr.hpp"
#include "pointlib/types.hpp"
#include "tools/common/input_run.hpp"
#include "tools/strata/strata_options.hpp"

class GeoConverter;
class LASreadOpener;
class LASwriteOpener;

// What the modes share: the settings, the option objects of the run, the description of the layers
// they create, the projection records of the command line and the inputs in the order the read
// opener opens them, with the names of their point outputs (detach and apply write them).
struct StrataRun
{
  const StrataSettings& settings;
  LASreadOpener& read_opener;
  LASwriteOpener& write_opener;
  GeoConverter& geo;
  std::string description;  // empty: the layers carry no description
  bool has_geo_keys = false;
  std::vector<LASvlr_key_entry> geo_keys;
  std::vector<F64> geo_double_params;
  std::vector<RunInput> inputs;

  // the name of the input with that number as the read opener opens it; empty for the standard input
  const std::string& input_name(size_t input) const { return input < inputs.size() ? inputs[input].input_name : none; }
  // the name of the point output of the input with that number; empty for standard or nil output
  const std::string& output_name(size_t input) const
  {
    return input < inputs.size() ? inputs[input].output_name : none;
  }
  // the STX file the modes that write layers rewrite for the input with that number; empty when none is
  const std::string& layer_name(size_t input) const { return input < inputs.size() ? inputs[input].layer_name : none; }
  // whether that name may replace a file: a fallback name replaces none
  ExistingFile output_existing(size_t input) const
  {
    return input < inputs.size() ? inputs[input].output_existing : ExistingFile::REPLACED;
  }

  const char* layer_description() const { return description.empty() ? nullptr : description.c_str(); }

private:
  static inline const std::string none;
};

// Prints the usage text and answers the exit code of a run that ends through it.
int end_with_usage();

int run_detach(StrataRun& run);
int run_add(StrataRun& run);
int run_difference(StrataRun& run);
// apply, delete or list, per input
int run_layer_files(StrataRun& run);

#endif
