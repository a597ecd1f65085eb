/*
 * Turns the command line into SpecktrimSettings by means of one table that pairs option words with
 * small handlers. parse_option_table gets the table and a fallback for other words, which refuses
 * those starting with a dash and passes the rest to the read opener as inputs. Handlers share the
 * ParseState: they look at the word after the option, check it, consume it with take() and store
 * the result. Settings are overwritten as options are handled, so the order of words can matter.
 */
#include "tools/specktrim/specktrim_options.hpp"

#include <cstdio>
#include <cstring>

#include "io/openers/LASreadOpener.hpp"
#include "tools/common/option_table.hpp"
#include "tools/common/tool_run.hpp"

namespace {

typedef OptionParse<SpecktrimSettings> ParseState;
typedef ToolOption<SpecktrimSettings> SpecktrimOption;

const char* const NEEDS_POSITIVE = "ERROR: '%s' needs positive number as argument\n";

// a step is held as typed: a cell border lies on a multiple of the decimal step, however far from
// the origin
bool take_step(ParseState& state, F64* first, F64* second)
{
  // The value is read at i + 1 without being consumed; take() runs only once the step has passed
  // its check.
  if (!state.number_ahead(1)) return false;
  const F64 step = real_number(state.argv[state.i + 1]);
  // The negated comparison also refuses NaN, which a test for step <= 0.0 would let through.
  if (!(step > 0.0)) return state.refuse(NEEDS_POSITIVE);
  state.take();
  *first = step;
  // With -step both targets are given, so -step 4 followed by -step_z 1 ends with 4 in xy and 1 in
  // z; in the reverse order both become 4.
  if (second) *second = step;
  return true;
}

bool show_help(ParseState& s)
{
  print_specktrim_version();
  print_specktrim_usage();
  return s.end(0);
}

// WHOLE keeps -step, -step_xy and -step_z apart although the first is the beginning of the other
// two. Handlers without captures fit here because they reach everything through the ParseState.
const SpecktrimOption tool_options[] = {
    {"-h", OptionMatch::WHOLE, nullptr, show_help},
    {"-help", OptionMatch::WHOLE, nullptr, show_help},
    {"-v", OptionMatch::WHOLE, nullptr, set_verbose<SpecktrimSettings>},
    {"-verbose", OptionMatch::WHOLE, nullptr, set_verbose<SpecktrimSettings>},
    {"-vv", OptionMatch::WHOLE, nullptr, set_very_verbose<SpecktrimSettings>},
    {"-quiet", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->quiet = true;
       return true;
     }},
    {"-version", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       print_specktrim_version();
       return s.end(0);
     }},
    {"-gui", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->gui = true;
       return true;
     }},
    {"-cores", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: number\n", take_cores<SpecktrimSettings>},
    {"-mem", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: number\n",
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       // Out-of-range sizes are clamped rather than refused, so the word can be consumed at once:
       // 300 becomes 500 and 4000 becomes 2000, even when the warning is held back.
       I32 megabytes = whole_number(s.take());
       // the children of a run on several cores leave the warning to their parent
       const bool warn = !run_warnings_printed_by_parent();
       if (megabytes < 500)
       {
         if (warn) fprintf(stderr, "WARNING: requesting less than 500 MB of memory not possible\n");
         megabytes = 500;
       }
       else if (megabytes > 2000)
       {
         if (warn) fprintf(stderr, "WARNING: requesting more than 2000 MB of memory not possible\n");
         megabytes = 2000;
       }
       // The clamp has to come before this cast: a negative number would otherwise wrap to a huge
       // unsigned value.
       s.settings->memory_budget = static_cast<U32>(megabytes) * SpecktrimSettings::MEGABYTE;
       return true;
     }},
    {"-step", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_xy, &s.settings->step_z); }},
    {"-step_xy", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: xy step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_xy, nullptr); }},
    {"-step_z", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_z, nullptr); }},
    {"-isolated", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: threshold\n",
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       const I32 isolated = whole_number(s.argv[s.i + 1]);
       if (isolated < 1) return s.refuse(NEEDS_POSITIVE);
       s.take();
       // Values below 1 are refused above, but values over MAX_ISOLATED are lowered to it without
       // a message.
       s.settings->isolated = isolated > SpecktrimSettings::MAX_ISOLATED ? SpecktrimSettings::MAX_ISOLATED : isolated;
       return true;
     }},
    {"-classify_as", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: classification code\n",
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       const I32 code = whole_number(s.argv[s.i + 1]);
       if (code < 1 || code > 31) return s.refuse("ERROR: '%s' needs a code between 1 and 31 as argument\n");
       s.take();
       // The mode is a single setting shared with -remove_noise and -flag_as_withheld, so the one
       // handled last decides. After -classify_as 31 -remove_noise the mode is REMOVE, while
       // classify_as still holds 31.
       s.settings->mode = NoiseMode::CLASSIFY;
       s.settings->classify_as = static_cast<U8>(code);
       return true;
     }},
    {"-remove_noise", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->mode = NoiseMode::REMOVE;
       return true;
     }},
    {"-flag_as_withheld", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->mode = NoiseMode::FLAG_AS_WITHHELD;
       return true;
     }},
    {"-remain_buffered", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->remain_buffered = true;
       return true;
     }},
    // the first word after the option always names a class; further words do while they begin with
    // a digit 1 to 9 (so that a following "0" is an input name)
    {"-ignore_class", OptionMatch::WHOLE, "ERROR: '%s' needs 1 at least argument: classification\n",
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       do
       {
         // A class that add_ignored_class rejects ends the parse with 1; classes taken before it
         // are already in the mask. For example, 7 18 0 takes 7 and 18 and leaves the 0.
         if (!add_ignored_class(&s.settings->ignore_mask, whole_number(s.take()))) return s.end(1);
       } while (s.further_number_ahead("123456789"));
       return s.outcome.go_on;
     }},
    // layer files: every word beginning with "-istx" or "-ostx"
    {"-istx", OptionMatch::PREFIX, nullptr, parse_layer_option<SpecktrimSettings>},
    {"-ostx", OptionMatch::PREFIX, nullptr, parse_layer_option<SpecktrimSettings>},
};

}  // namespace

ParseOutcome parse_specktrim_options(int argc, char* argv[], SpecktrimSettings* settings, LASreadOpener* read_opener)
{
  // words that are no option name inputs
  return parse_option_table(argc, argv, settings, tool_options, [read_opener, settings](ParseState& parse) {
    if (parse.word()[0] == '-') return parse.refuse("ERROR: cannot understand argument '%s'\n");
    read_opener->add_file_name(parse.word(), false);
    // The index is recorded because the word itself is emptied next; the opener must have been
    // given the name before that.
    settings->not_for_children.push_back(parse.i);
    parse.argv[parse.i][0] = '\0';
    return true;
  });
}

void print_specktrim_version() { print_tool_version("specktrim"); }

// These strings are printf formats: a backslash is doubled for the compiler, and a literal percent
// sign would have to be doubled too.
void print_specktrim_usage()
{
  fprintf(stderr, "usage:\n");
  fprintf(stderr, "specktrim -i in.pcz -o out.pcz\n");
  fprintf(stderr, "specktrim -i raw\\*.pcz -step 2 -isolated 3 -odir D:\\denoised -opcz\n");
  fprintf(stderr, "specktrim -i *.pcz -step 4 -isolated 5 -opcz -remove_noise\n");
  fprintf(stderr, "specktrim -i *.pcz -step 3 -isolated 10 -opcz -flag_as_withheld\n");
  fprintf(stderr, "specktrim -i tiles\\*.pcz -step 3 -isolated 3 -classify_as 31 -odir denoised -opcz\n");
  fprintf(stderr, "specktrim -h\n");
}
