/*
 * Turns command-line words into an ordered list of drop tests and runs points through that list.
 * parse looks up each word in one map built from the families' option tables; the handler of the
 * row found either appends a criterion or sets mask bits in an LAScriterionParse, and those masks
 * become criteria after the last word. A combination option takes the last two criteria off the
 * list and appends one that owns both. criteria and drop_counts run in parallel, so an entry is
 * added to or removed from both together. filter stops at the first criterion that drops the
 * point, which makes list order matter for criteria with memory.
 */
#include "filter/LASfilter.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "filter/LAScriterion.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/point_field_needs.hpp"
#include "pointlib/real_text.hpp"
#include "pointlib/run_warnings.hpp"

// --- option arguments and option texts ---

I32 criterion_argument_integer(const char* text)
{
  // held at the ends of the 32-bit range: a value beyond it lies beyond every field the filter compares
  return static_cast<I32>(integer_value(text));
}

bool criterion_argument_mask(const char* option, const char* text, U32* mask)
{
  // a mask of 32 bits; a negative value gives its bits in two's complement, as "-1" for every bit
  const I64 value = integer_value(text, INT64_MIN, INT64_MAX);
  // The range reaches from -2147483648 to 4294967295, so a mask may be typed as a signed or an
  // unsigned number: "-2" and "4294967294" both give 0xFFFFFFFE. On failure *mask keeps its former
  // value.
  if (value < INT32_MIN || value > static_cast<I64>(UINT32_MAX))
  {
    print_error("ERROR: '%s' needs a mask of 32 bits, not '%s'\n", option, text);
    return false;
  }
  *mask = static_cast<U32>(static_cast<unsigned long long>(value));
  return true;
}

F64 criterion_argument_real(const char* text) { return number_value(text); }

F32 criterion_argument_single(const char* text) { return read_single_text(text); }

bool LAScriterion::prepare_input(const SourceFields& source) const
{
  // A criterion that needs none of the type-dependent fields accepts every source without building
  // its option text.
  const U16 needs = needed_fields();
  if (needs == 0) return true;
  // the option as the criterion writes it back: "keep_RGB_red", where name() says "keep_RGB"
  const std::string command = get_command();
  // Takes the first word of the command without its dash. In "-keep_RGB_red 1 1 " the first blank
  // is at index 13, so 12 characters from index 1 give "keep_RGB_red". This relies on the command
  // starting with a dash and having a blank after the word, as LAScriterionCommand writes it.
  const std::string option = command.substr(1, command.find(' ') - 1);
  return has_needed_fields(option.c_str(), needs, source);
}

LAScriterionCommand::LAScriterionCommand(const char* word) : text("-")
{
  text += word;
  text += ' ';
}

LAScriterionCommand& LAScriterionCommand::integer(I64 value)
{
  // The longest 64-bit value takes 20 characters with its sign, so the blank and the closing NUL
  // fit as well.
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%lld ", static_cast<long long>(value));
  text += buffer;
  return *this;
}

LAScriterionCommand& LAScriterionCommand::real(F64 value)
{
  text += shortest_double_text(value);
  text += ' ';
  return *this;
}

LAScriterionCommand& LAScriterionCommand::single(F32 value)
{
  text += shortest_single_text(value);
  text += ' ';
  return *this;
}

LAScriterionCommand& LAScriterionCommand::time(F64 value)
{
  // The largest finite F64 has 309 digits before the point; with sign, point and six decimals that
  // is 317 characters, so the text is not cut off.
  char buffer[400];
  snprintf(buffer, sizeof(buffer), "%.6f", value);
  // The six-decimal text is read back with the same conversion that option arguments go through.
  // 0.5 becomes "0.500000" and is kept; 0.1234567 becomes "0.123457", which reads back
  // differently, so real() writes it instead.
  if (criterion_argument_real(buffer) != value) return real(value);
  text += buffer;
  text += ' ';
  return *this;
}

// --- combinations of two criteria ---

namespace {

// Drops a point when the first operand drops it and then the second drops it too.
class LAScriterionAnd : public LAScriterion
{
public:
  // Takes ownership of both operands; they are deleted with the combination.
  LAScriterionAnd(LAScriterion* one, LAScriterion* two) : one(one), two(two) {}
  const char* name() const override { return "filter_and"; }
  // Operands come first and the operator last, because combine() works on criteria already in the
  // list. Parsing the text again therefore rebuilds the same nesting, also when an operand is
  // itself a combination.
  std::string get_command() const override { return one->get_command() + two->get_command() + "-filter_and "; }
  U32 get_decompress_selective() const override
  {
    return one->get_decompress_selective() | two->get_decompress_selective();
  }
  // A point stays unless both operands drop it, so two keep tests joined this way keep what either
  // of them keeps. The second operand is asked only about points the first one drops; if it has
  // memory, that memory is built from those points alone, and swapping the operands can change the
  // result.
  bool filter(const LASpoint* point) override { return one->filter(point) && two->filter(point); }
  void reset() override
  {
    one->reset();
    two->reset();
  }
  bool prepare_input(const SourceFields& source) const override
  {
    // Asks the operands themselves, because this class does not override needed_fields() and the
    // inherited version would see 0 and accept every source. It stops at the first refusal, so the
    // second operand does not add another error line.
    return one->prepare_input(source) && two->prepare_input(source);
  }

private:
  std::unique_ptr<LAScriterion> one, two;
};

// Drops a point when the first operand drops it, or else the second drops it.
class LAScriterionOr : public LAScriterion
{
public:
  LAScriterionOr(LAScriterion* one, LAScriterion* two) : one(one), two(two) {}
  const char* name() const override { return "filter_or"; }
  std::string get_command() const override { return one->get_command() + two->get_command() + "-filter_or "; }
  U32 get_decompress_selective() const override
  {
    return one->get_decompress_selective() | two->get_decompress_selective();
  }
  // The second operand sees only the points the first lets through, just as if the two stood one
  // after the other in the list. The difference is that the pair shares one drop count.
  bool filter(const LASpoint* point) override { return one->filter(point) || two->filter(point); }
  void reset() override
  {
    one->reset();
    two->reset();
  }
  bool prepare_input(const SourceFields& source) const override
  {
    return one->prepare_input(source) && two->prepare_input(source);
  }

private:
  std::unique_ptr<LAScriterion> one, two;
};

// Both rows take no arguments, so the check for missing arguments in parse cannot fail for them
// and their null message is not printed.
const std::vector<LAScriterionOption>& combination_options()
{
  static const std::vector<LAScriterionOption> options = {
      {"-filter_and", 0, false, nullptr,
       [](LAScriterionParse& p, char* const*) { return p.combine(true, "-filter_and"); }},
      {"-filter_or", 0, false, nullptr,
       [](LAScriterionParse& p, char* const*) { return p.combine(false, "-filter_or"); }},
  };
  return options;
}

// Every option of the filter by its word, gathered once from the families' tables.
const LAScriterionOption* find_option(const char* word)
{
  // Built on the first lookup and kept for the rest of the run. It stores pointers to the rows, so
  // the families' tables must stay in place and unchanged after that.
  static const std::unordered_map<std::string, const LAScriterionOption*> options = [] {
    std::unordered_map<std::string, const LAScriterionOption*> all;
    // emplace leaves an existing entry alone, so if two tables had the same word, the row of the
    // table listed first would win.
    for (const std::vector<LAScriterionOption>* table :
         {&criteria_area_options(), &criteria_returns_options(), &criteria_values_options(),
          &criteria_sampling_options(), &criteria_colour_options(), &combination_options()})
      for (const LAScriterionOption& option : *table) all.emplace(option.word, &option);
    return all;
  }();
  const auto found = options.find(word);
  return found == options.end() ? nullptr : found->second;
}

// The renamed clip options: "-clip_z_below" and "-clip_z_above" still work with a warning (said once
// for a run on several cores, by the parent), the others are refused.
void warn_old_clip_option(const char* option)
{
  if (run_warnings_printed_by_parent()) return;
  fprintf(stderr, "WARNING: '%s' will not be supported in the future. check documentation with '-h'.\n", option);
  fprintf(stderr, "  rename '-clip_z_below' to '-drop_z_below'.\n");
  fprintf(stderr, "  rename '-clip_z_above' to '-drop_z_above'.\n");
  fprintf(stderr, "  rename '-clip_z_between' to '-drop_z'.\n");
  fprintf(stderr, "  rename '-clip' to '-keep_xy'.\n");
  fprintf(stderr, "  rename '-clip_tile' to '-keep_tile'.\n");
}

void refuse_old_clip_option(const char* option)
{
  print_error("ERROR: '%s' is no longer recognized. check documentation with '-h'.\n", option);
  fprintf(stderr, "  rename '-clip' to '-keep_xy'.\n");
  fprintf(stderr, "  rename '-clip_box' to '-keep_xyz'.\n");
  fprintf(stderr, "  rename '-clip_tile' to '-keep_tile'.\n");
  fprintf(stderr, "  rename '-clip_z_below' to '-drop_z_below'.\n");
  fprintf(stderr, "  rename '-clip_z_above' to '-drop_z_above'.\n");
  fprintf(stderr, "  rename '-clip_z_between' to '-drop_z'.\n");
  fprintf(stderr, "  etc ...\n");
}

// A drop mask and a keep mask of one kind, named by the options that gave them as typed.
void refuse_both(const std::string& drop, const std::string& keep)
{
  print_error("ERROR: cannot use '%s' and '%s' simultaneously\n", drop.c_str(), keep.c_str());
}

const char* const USAGE =
    "Filter points based on their coordinates.\n"
    "  -keep_tile 631000 4834000 1000 (ll_x ll_y size)\n"
    "  -keep_circle 630250.00 4834750.00 100 (x y radius)\n"
    "  -keep_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)\n"
    "  -drop_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)\n"
    "  -keep_x 631500.50 631501.00 (min_x max_x)\n"
    "  -drop_x 631500.50 631501.00 (min_x max_x)\n"
    "  -drop_x_below 630000.50 (min_x)\n"
    "  -drop_x_above 630500.50 (max_x)\n"
    "  -keep_y 4834500.25 4834550.25 (min_y max_y)\n"
    "  -drop_y 4834500.25 4834550.25 (min_y max_y)\n"
    "  -drop_y_below 4834500.25 (min_y)\n"
    "  -drop_y_above 4836000.75 (max_y)\n"
    "  -keep_z 11.125 130.725 (min_z max_z)\n"
    "  -drop_z 11.125 130.725 (min_z max_z)\n"
    "  -drop_z_below 11.125 (min_z)\n"
    "  -drop_z_above 130.725 (max_z)\n"
    "  -keep_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)\n"
    "  -drop_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)\n"
    "Filter points based on their return numbering.\n"
    "  -keep_first -first_only -drop_first\n"
    "  -keep_last -last_only -drop_last\n"
    "  -keep_second_last -drop_second_last\n"
    "  -keep_first_of_many -keep_last_of_many\n"
    "  -drop_first_of_many -drop_last_of_many\n"
    "  -keep_middle -drop_middle\n"
    "  -keep_return 1 2 3\n"
    "  -drop_return 3 4\n"
    "  -keep_single -drop_single\n"
    "  -keep_double -drop_double\n"
    "  -keep_triple -drop_triple\n"
    "  -keep_quadruple -drop_quadruple\n"
    "  -keep_number_of_returns 5\n"
    "  -drop_number_of_returns 0\n"
    "Filter points based on the scanline flags.\n"
    "  -drop_scan_direction 0\n"
    "  -keep_scan_direction_change\n"
    "  -keep_edge_of_flight_line\n"
    "Filter points based on their intensity.\n"
    "  -keep_intensity 20 380\n"
    "  -drop_intensity_below 20\n"
    "  -drop_intensity_above 380\n"
    "  -drop_intensity_between 4000 5000\n"
    "Filter points based on classifications or flags.\n"
    "  -keep_class 1 3 7\n"
    "  -drop_class 4 2\n"
    "  -keep_extended_class 43\n"
    "  -drop_extended_class 129 135\n"
    "  -drop_synthetic -keep_synthetic\n"
    "  -drop_keypoint -keep_keypoint\n"
    "  -drop_withheld -keep_withheld\n"
    "  -drop_overlap -keep_overlap\n"
    "Filter points based on their user data.\n"
    "  -keep_user_data 1\n"
    "  -drop_user_data 255\n"
    "  -keep_user_data_below 50\n"
    "  -keep_user_data_above 150\n"
    "  -keep_user_data_between 10 20\n"
    "  -drop_user_data_below 1\n"
    "  -drop_user_data_above 100\n"
    "  -drop_user_data_between 10 40\n"
    "Filter points based on their point source ID.\n"
    "  -keep_point_source 3\n"
    "  -keep_point_source_between 2 6\n"
    "  -drop_point_source 27\n"
    "  -drop_point_source_below 6\n"
    "  -drop_point_source_above 15\n"
    "  -drop_point_source_between 17 21\n"
    "Filter points based on their scan angle.\n"
    "  -keep_scan_angle -15 15\n"
    "  -drop_abs_scan_angle_above 15\n"
    "  -drop_abs_scan_angle_below 1\n"
    "  -drop_scan_angle_below -15\n"
    "  -drop_scan_angle_above 15\n"
    "  -drop_scan_angle_between -25 -23\n"
    "Filter points based on their gps time.\n"
    "  -keep_gps_time 11.125 130.725\n"
    "  -drop_gps_time_below 11.125\n"
    "  -drop_gps_time_above 130.725\n"
    "  -drop_gps_time_between 22.0 48.0\n"
    "Filter points based on their RGB/CIR/NIR channels.\n"
    "  -keep_RGB_red 1 1\n"
    "  -keep_RGB_green 30 100\n"
    "  -keep_RGB_blue 0 0\n"
    "  -keep_RGB_nir 64 127\n"
    "  -keep_NDVI 0.2 0.7 -keep_NDVI_from_CIR -0.1 0.5\n"
    "  -keep_NDVI_intensity_is_NIR 0.4 0.8 -keep_NDVI_green_is_NIR -0.2 0.2\n"
    "Filter points based on their wavepacket.\n"
    "  -keep_wavepacket 0\n"
    "  -drop_wavepacket 3\n"
    "Filter points based on extra attributes.\n"
    "  -keep_attribute_above 0 5.0\n"
    "  -drop_attribute_below 1 1.5\n"
    "Filter points with simple thinning.\n"
    "  -keep_every_nth 2 -drop_every_nth 3\n"
    "  -keep_random_fraction 0.1\n"
    "  -thin_with_grid 1.0\n"
    "  -thin_pulses_with_time 0.0001\n"
    "  -thin_points_with_time 0.000001\n"
    "Boolean combination of filters.\n"
    "  -filter_and\n";

}  // namespace

bool LAScriterionParse::add(LAScriterion* criterion)
{
  filter.add_criterion(criterion);
  return true;
}

bool LAScriterionParse::combine(bool both, const char* option)
{
  // Criteria left by an earlier parse call count as operands too. Return and classification masks
  // do not, since they join the list only at the end of the call.
  if (filter.criteria.size() < 2)
  {
    print_error("ERROR: '%s' needs to be preceeded by at least two filters\n", option);
    return false;
  }
  // The last criterion is the second operand, the one before it the first: a list of A, B, C
  // becomes A, (B, C). release() comes before pop_back(), which would otherwise delete the
  // operand.
  LAScriterion* second = filter.criteria.back().release();
  filter.criteria.pop_back();
  // The operands' counts go with them to keep the indexes aligned; the combination starts again at
  // 0.
  filter.drop_counts.pop_back();
  LAScriterion* first = filter.criteria.back().release();
  filter.criteria.pop_back();
  filter.drop_counts.pop_back();
  if (both)
    filter.add_criterion(new LAScriterionAnd(first, second));
  else
    filter.add_criterion(new LAScriterionOr(first, second));
  return true;
}

// --- the filter ---

LASfilter::LASfilter() = default;

// Defined here and not in the header, because deleting the criteria needs the complete
// LAScriterion type and the header only declares its name.
LASfilter::~LASfilter() = default;

void LASfilter::clean()
{
  // Clearing the criteria deletes them, as the list owns them. The counts are cleared too, so that
  // no index reports a count without a criterion.
  criteria.clear();
  criteria.shrink_to_fit();
  drop_counts.clear();
  drop_counts.shrink_to_fit();
}

void LASfilter::add_criterion(LAScriterion* criterion)
{
  criteria.emplace_back(criterion);
  drop_counts.push_back(0);
}

bool LASfilter::parse(int argc, char* argv[])
{
  // Gathered afresh for each call. Masks given in two calls make two criteria, and a clash of keep
  // and drop options is noticed only within one call.
  LAScriterionParse gathered(*this);

  for (int i = 1; i < argc; i++)
  {
    char* argument = argv[i];
    if (argument[0] == '\0') continue;  // consumed by another parser
    // Help ends the parse at once with success. The words after it are not looked at, and masks
    // gathered before it do not become criteria.
    if (strcmp(argument, "-h") == 0 || strcmp(argument, "-help") == 0)
    {
      usage();
      return true;
    }
    if (strncmp(argument, "-clip_", 6) == 0)
    {
      // These two words share the prefix but are not filter options; they are passed over
      // unblanked, so another parser can still find them.
      if (strcmp(argument, "-clip_to_bounding_box") == 0 || strcmp(argument, "-clip_to_bb") == 0) continue;
      if (strcmp(argument, "-clip_z_below") == 0 || strcmp(argument, "-clip_z_above") == 0)
      {
        warn_old_clip_option(argument);
      }
      else
      {
        refuse_old_clip_option(argument);
        return false;
      }
    }
    const LAScriterionOption* option = find_option(argument);
    if (option == nullptr) continue;  // left for other parsers
    // The last argument needed is at i + arguments and must lie below argc: with argc 5, an option
    // at index 3 that needs two arguments is refused, as only index 4 follows. A list row must ask
    // for at least one argument, because its loop below reads the first value without a further
    // check.
    if (i + option->arguments >= argc)
    {
      print_message(option->missing, argument);
      return false;
    }
    // Copied before the word is blanked, since both the messages and gives() need the option as
    // typed.
    gathered.option = argument;
    if (option->list)
    {
      // the first value is always taken; further ones while they begin with a digit (a path is a
      // word of its own)
      argument[0] = '\0';
      int value = i + 1;
      OptionalNumber further = OptionalNumber::NUMBER;
      do
      {
        // Each value is checked, applied and blanked before the next is looked at, so a handler
        // works on one value per call. After a failure, the values already taken stay blanked.
        if (!number_argument(gathered.option.c_str(), argv[value])) return false;
        if (!option->apply(gathered, &argv[value])) return false;
        argv[value][0] = '\0';
        value++;
        F64 number = 0.0;
        further = value < argc ? further_number(gathered.option.c_str(), argv[value], "0123456789", &number)
                               : OptionalNumber::OTHER_WORD;
        if (further == OptionalNumber::REFUSED) return false;
      } while (further == OptionalNumber::NUMBER);
      // value is now the first index not taken, and the loop's own increment moves on to it. For
      // "-keep_return 1 2" at indexes 1 to 3, value ends at 4 and i is set to 3.
      i = value - 1;
    }
    else
    {
      // every argument of a criterion is a number
      for (int a = 1; a <= option->arguments; a++)
      {
        // All arguments are checked before apply runs, so a handler is not started on a half-valid
        // set.
        if (!number_argument(argument, argv[i + a])) return false;
      }
      if (!option->apply(gathered, &argv[i + 1])) return false;
      // Blanking starts with the option itself and must follow apply, which still reads the
      // argument texts.
      for (int a = 0; a <= option->arguments; a++) argv[i + a][0] = '\0';
      i += option->arguments;
    }
  }

  // The masks become criteria after all others of this call. An option that was given makes its
  // criterion even when its mask keeps every value or none (a keep mask of every return keeps all,
  // "-keep_class 0 1 ... 31" still drops the classes above 31).
  if (!gathered.keep_return_given.empty() && !gathered.drop_return_given.empty())
  {
    refuse_both(gathered.drop_return_given, gathered.keep_return_given);
    return false;
  }
  if (!gathered.keep_return_given.empty() || !gathered.drop_return_given.empty())
  {
    // Both forms are brought to a keep mask and then inverted. A drop mask of 0x18 becomes the
    // keep mask 0xFFE7, and make_keep_returns receives 0xFFFF0018; a keep mask of 0x6 is passed on
    // as 0xFFFFFFF9.
    const U32 keep_returns =
        gathered.keep_return_given.empty() ? ~gathered.drop_return_mask & 0xFFFFu : gathered.keep_return_mask;
    add_criterion(make_keep_returns(~keep_returns));
  }

  if (!gathered.keep_classification_given.empty() && !gathered.drop_classification_given.empty())
  {
    refuse_both(gathered.drop_classification_given, gathered.keep_classification_given);
    return false;
  }
  // A keep mask is passed as its complement: 0x4 becomes 0xFFFFFFFB. The flag tells the two
  // origins apart, since the same drop mask must also drop the classes above 31 when it came from
  // a keep option.
  if (!gathered.keep_classification_given.empty())
    add_criterion(make_drop_classifications(~gathered.keep_classification_mask, true));
  else if (gathered.drop_classification_mask != 0)
    add_criterion(make_drop_classifications(gathered.drop_classification_mask, false));

  if (!gathered.keep_extended_classification_given.empty() && !gathered.drop_extended_classification_given.empty())
  {
    refuse_both(gathered.drop_extended_classification_given, gathered.keep_extended_classification_given);
    return false;
  }
  U32* drop_extended = gathered.drop_extended_classification_mask;
  if (!gathered.keep_extended_classification_given.empty())
  {
    // Overwriting the drop words is possible because the check above ruled out that both kinds
    // were given. A keep word of 0x800 becomes 0xFFFFF7FF, and an untouched word of 0 becomes
    // 0xFFFFFFFF, which drops all of its classes.
    for (int i = 0; i < 8; i++) drop_extended[i] = ~gathered.keep_extended_classification_mask[i];
  }
  bool any = false;
  for (int i = 0; i < 8; i++) any = any || drop_extended[i] != 0;
  // Eight zero words would drop nothing, so no criterion is made. The array belongs to this call
  // and is gone once parse returns.
  if (any) add_criterion(make_drop_extended_classifications(drop_extended));
  return true;
}

bool LASfilter::parse(char* text)
{
  // argument 0 stands for the program's name and is never looked at
  static char program[] = "";
  // The words are pointers into the caller's text, not copies, so blanking a consumed word also
  // changes that text. An empty text leaves only the placeholder, and the parse succeeds without
  // adding a criterion.
  std::vector<char*> arguments{program};
  char* c = text;
  while (*c)
  {
    while (*c == ' ') c++;
    // Blanks at the end of the text would otherwise produce an empty last word.
    if (*c == '\0') break;
    arguments.push_back(c);
    while (*c && *c != ' ') c++;
    // Ends the word in place and steps past the blank. Only blanks separate words; a tab stays
    // part of its word.
    if (*c == ' ') *c++ = '\0';
  }
  return parse(static_cast<int>(arguments.size()), arguments.data());
}

std::string LASfilter::unparse() const
{
  std::string text;
  // No separator is added, because each command already ends with a blank.
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) text += criterion->get_command();
  return text;
}

void LASfilter::usage() const { fputs(USAGE, stderr); }

bool LASfilter::filter(const LASpoint* point)
{
  for (size_t i = 0; i < criteria.size(); i++)
  {
    // Criteria after the one that drops the point are not asked, so a criterion with memory
    // further down the list knows only the points that got past those before it. A dropped point
    // is counted once, for the criterion that dropped it.
    if (criteria[i]->filter(point))
    {
      drop_counts[i]++;
      return true;
    }
  }
  return false;
}

void LASfilter::reset()
{
  // Only the criteria start afresh; the drop counts are left as they are and go on adding up over
  // further passes.
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) criterion->reset();
}

bool LASfilter::prepare_input(const SourceFields& source) const
{
  for (const std::unique_ptr<LAScriterion>& criterion : criteria)
  {
    // Stops at the first criterion that refuses, so the remaining ones do not print error lines
    // for the same source.
    if (!criterion->prepare_input(source)) return false;
  }
  return true;
}

U32 LASfilter::get_decompress_selective() const
{
  U32 mask = 0;
  // The union is needed because a point may get as far as the last criterion, and the fields read
  // by each one on the way must have been decompressed.
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) mask |= criterion->get_decompress_selective();
  return mask;
}

void LASfilter::addClipCircle(F64 x, F64 y, F64 radius) { add_criterion(make_keep_circle(x, y, radius)); }

void LASfilter::addClipBox(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z)
{
  add_criterion(make_keep_xyz(min_x, min_y, min_z, max_x, max_y, max_z));
}

// Appended at the end like any other criterion, so it is asked only about points that the criteria
// already in the list let through.
void LASfilter::addKeepScanDirectionChange() { add_criterion(make_keep_scan_direction_change()); }
