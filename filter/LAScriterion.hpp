#ifndef FILTER_LASCRITERION_HPP
#define FILTER_LASCRITERION_HPP

#include <string>
#include <vector>

#include "pointlib/decompress_selective.hpp"
#include "pointlib/types.hpp"

class LASpoint;
class LASfilter;
struct SourceFields;

// One test of the filter: answers whether a point is to be dropped.
class LAScriterion
{
public:
  virtual ~LAScriterion() = default;
  // the option that creates the criterion, without its leading dash
  virtual const char* name() const = 0;
  // the option text that recreates the criterion, ending with one blank
  virtual std::string get_command() const = 0;
  // the point fields the criterion reads
  virtual U32 get_decompress_selective() const = 0;
  // true when the point is to be dropped; stateful criteria update their memory
  virtual bool filter(const LASpoint* point) = 0;
  // starts the memory of a stateful criterion afresh
  virtual void reset() {}
  // the fields only some point types have that the criterion reads (point_field bits)
  virtual U16 needed_fields() const { return 0; }
  // before the points of an input are read, once for each source of its points: false after an error
  // line when the criterion reads a field or an attribute the points of the source do not have
  virtual bool prepare_input(const SourceFields& source) const;
};

// Builds an option text word by word: "-word value value ". Reals are written in the shortest form
// that reads back to the same value, so that a parsed-again text makes the same decisions.
class LAScriterionCommand
{
public:
  explicit LAScriterionCommand(const char* word);
  LAScriterionCommand& integer(I64 value);
  LAScriterionCommand& real(F64 value);
  // a value stored in single precision: the shortest text whose conversion to F32 gives it back
  LAScriterionCommand& single(F32 value);
  // a GPS time: six decimals when they hold the value exactly, else the shortest exact form
  LAScriterionCommand& time(F64 value);
  operator std::string() const { return text; }

private:
  std::string text;
};

// Conversions of option arguments, which the parser has checked to begin with a number (text after
// it is passed over). Integers beyond the 32-bit range are held at its ends, so that they compare with
// a point's field as typed.
I32 criterion_argument_integer(const char* text);
// a mask of 32 bits for `option`; false after an error line for a value that 32 bits cannot hold
bool criterion_argument_mask(const char* option, const char* text, U32* mask);
F64 criterion_argument_real(const char* text);
// a real stored in single precision; values beyond its range become infinities
F32 criterion_argument_single(const char* text);

// What one call of LASfilter::parse gathers besides the criteria it appends: the return and
// classification masks become criteria only after the last argument.
struct LAScriterionParse
{
  explicit LAScriterionParse(LASfilter& filter) : filter(filter) {}
  // appends a criterion to the filter; always true, so that option handlers can return it
  bool add(LAScriterion* criterion);
  // replaces the last two criteria by their combination; false after a message when there are fewer
  bool combine(bool both, const char* option);

  // notes the option being applied as the one that gave a mask, unless an earlier option did
  void gives(std::string& given) const
  {
    if (given.empty()) given = option;
  }

  LASfilter& filter;
  // the option being applied, as typed
  std::string option;
  // the option that first gave each mask, as typed, or empty: a mask may be given with no bit set,
  // or with every bit set
  std::string keep_return_given;
  std::string drop_return_given;
  std::string keep_classification_given;
  std::string drop_classification_given;
  std::string keep_extended_classification_given;
  std::string drop_extended_classification_given;
  U32 keep_return_mask = 0;
  U32 drop_return_mask = 0;
  U32 keep_classification_mask = 0;
  U32 drop_classification_mask = 0;
  U32 keep_extended_classification_mask[8] = {};
  U32 drop_extended_classification_mask[8] = {};
};

// One row of the filter's option table.
struct LAScriterionOption
{
  const char* word;     // the option as typed
  I32 arguments;        // arguments that must follow the option
  bool list;            // one or more values: further arguments are taken while they begin with a digit
  const char* missing;  // message when too few arguments follow; "%s" is the option as typed
  // creates the criterion or fills a mask from the arguments (a list option: once per value);
  // false after printing its own error line
  bool (*apply)(LAScriterionParse& parse, char* const* args);
};

// The option rows of each family of criteria.
const std::vector<LAScriterionOption>& criteria_area_options();
const std::vector<LAScriterionOption>& criteria_returns_options();
const std::vector<LAScriterionOption>& criteria_values_options();
const std::vector<LAScriterionOption>& criteria_sampling_options();
const std::vector<LAScriterionOption>& criteria_colour_options();

// Criteria the filter makes itself, outside the option rows.
LAScriterion* make_keep_returns(U32 drop_mask);
// keeps_named: made from "-keep_class", which drops the classes above 31 too
LAScriterion* make_drop_classifications(U32 drop_mask, bool keeps_named);
LAScriterion* make_drop_extended_classifications(const U32 drop_masks[8]);
LAScriterion* make_keep_circle(F64 center_x, F64 center_y, F64 radius);
LAScriterion* make_keep_xyz(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z);
LAScriterion* make_keep_scan_direction_change();

#endif
