#include "tools/specktrim/specktrim_options.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pointlib/LASreadOpener.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/common/unsupported.hpp"

namespace {

// a whole number as the C library's atoi reads it, kept inside the int range
int whole_number(const char* text)
{
  const long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// a real number as atof reads it (0 for a text that is none)
F64 real_number(const char* text) { return strtod(text, nullptr); }

struct ParseState
{
  int argc;
  char** argv;
  int i;  // the option word; handlers that take arguments move it to their last argument
  SpecktrimSettings* settings;
  ParseOutcome outcome;

  const char* word() const { return argv[i]; }
  // the next argument (the table made sure that there is one); it is consumed
  const char* take() { return argv[++i]; }
  bool refuse(const char* format)
  {
    fprintf(stderr, format, word());
    outcome.go_on = false;
    outcome.exit_code = 1;
    return false;
  }
  bool end(int code)
  {
    outcome.go_on = false;
    outcome.exit_code = code;
    return false;
  }
};

// a handler applies one option; false ends the parse with the outcome it set
typedef bool (*OptionHandler)(ParseState& state);

enum class Match
{
  WHOLE,  // the word is the option
  PREFIX  // the word begins with the option
};

struct ToolOption
{
  const char* word;
  Match match;
  const char* missing;  // the message when the word stands last but needs an argument, else null
  OptionHandler apply;
};

const char* const NEEDS_POSITIVE = "ERROR: '%s' needs positive number as argument\n";

bool take_step(ParseState& state, F32* first, F32* second)
{
  const F64 step = real_number(state.argv[state.i + 1]);
  if (!(step > 0.0)) return state.refuse(NEEDS_POSITIVE);
  state.take();
  *first = static_cast<F32>(step);
  if (second) *second = static_cast<F32>(step);
  return true;
}

const ToolOption tool_options[] = {
    {"-h", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_specktrim_version();
       print_specktrim_usage();
       return s.end(0);
     }},
    {"-help", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_specktrim_version();
       print_specktrim_usage();
       return s.end(0);
     }},
    {"-v", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->verbose = true;
       return true;
     }},
    {"-verbose", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->verbose = true;
       return true;
     }},
    {"-vv", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->verbose = true;
       s.settings->very_verbose = true;
       return true;
     }},
    {"-quiet", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->quiet = true;
       return true;
     }},
    {"-version", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_specktrim_version();
       return s.end(0);
     }},
    {"-gui", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->gui = true;
       return true;
     }},
    {"-cores", Match::WHOLE, "ERROR: '%s' needs 1 argument: number\n",
     [](ParseState& s) {
       s.settings->not_for_children.push_back(s.i);
       s.settings->cores = whole_number(s.take());
       s.settings->not_for_children.push_back(s.i);
       return true;
     }},
    {"-mem", Match::WHOLE, "ERROR: '%s' needs 1 argument: number\n",
     [](ParseState& s) {
       I32 megabytes = whole_number(s.take());
       if (megabytes < 500)
       {
         fprintf(stderr, "WARNING: requesting less than 500 MB of memory not possible\n");
         megabytes = 500;
       }
       else if (megabytes > 2000)
       {
         fprintf(stderr, "WARNING: requesting more than 2000 MB of memory not possible\n");
         megabytes = 2000;
       }
       s.settings->memory_budget = static_cast<U32>(megabytes) * SpecktrimSettings::MEGABYTE;
       return true;
     }},
    {"-step", Match::WHOLE, "ERROR: '%s' needs 1 argument: step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_xy, &s.settings->step_z); }},
    {"-step_xy", Match::WHOLE, "ERROR: '%s' needs 1 argument: xy step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_xy, nullptr); }},
    {"-step_z", Match::WHOLE, "ERROR: '%s' needs 1 argument: step size\n",
     [](ParseState& s) { return take_step(s, &s.settings->step_z, nullptr); }},
    {"-isolated", Match::WHOLE, "ERROR: '%s' needs 1 argument: threshold\n",
     [](ParseState& s) {
       const I32 isolated = whole_number(s.argv[s.i + 1]);
       if (isolated < 1) return s.refuse(NEEDS_POSITIVE);
       s.take();
       s.settings->isolated = isolated > SpecktrimSettings::MAX_ISOLATED ? SpecktrimSettings::MAX_ISOLATED : isolated;
       return true;
     }},
    {"-classify_as", Match::WHOLE, "ERROR: '%s' needs 1 argument: classification code\n",
     [](ParseState& s) {
       const I32 code = whole_number(s.argv[s.i + 1]);
       if (code < 1 || code > 31) return s.refuse("ERROR: '%s' needs a code between 1 and 31 as argument\n");
       s.take();
       s.settings->mode = NoiseMode::CLASSIFY;
       s.settings->classify_as = static_cast<U8>(code);
       return true;
     }},
    {"-remove_noise", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->mode = NoiseMode::REMOVE;
       return true;
     }},
    {"-flag_as_withheld", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->mode = NoiseMode::FLAG_AS_WITHHELD;
       return true;
     }},
    {"-remain_buffered", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->remain_buffered = true;
       return true;
     }},
    // the first word after the option always names a class; further words do while they begin with
    // a digit 1 to 9 (so that a following "0" is an input name)
    {"-ignore_class", Match::WHOLE, "ERROR: '%s' needs 1 at least argument: classification\n",
     [](ParseState& s) {
       s.settings->ignore_mask |= 1u << (static_cast<U32>(whole_number(s.take())) & 31);
       while (s.i + 1 < s.argc && s.argv[s.i + 1][0] >= '1' && s.argv[s.i + 1][0] <= '9')
       {
         s.settings->ignore_mask |= 1u << (static_cast<U32>(whole_number(s.take())) & 31);
       }
       return true;
     }},
    // layer files: the folders first, since every other word beginning with "-istx" or "-ostx"
    // asks for layered input or layer output
    {"-istxdir", Match::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n",
     [](ParseState& s) {
       s.settings->layered_input = true;
       s.settings->layered_input_directory = s.take();
       return true;
     }},
    {"-ostxdir", Match::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n",
     [](ParseState& s) {
       s.settings->layer_output = true;
       s.settings->layer_output_directory = s.take();
       return true;
     }},
    // "-istx n": all layers are always applied, the number is taken and has no effect
    {"-istx", Match::PREFIX, nullptr,
     [](ParseState& s) {
       s.settings->layered_input = true;
       if (std::strcmp(s.word(), "-istx") == 0 && s.i + 1 < s.argc)
       {
         const char* next = s.argv[s.i + 1];
         if ((next[0] >= '0' && next[0] <= '9') || (next[0] == '-' && next[1] >= '0' && next[1] <= '9')) s.take();
       }
       return true;
     }},
    {"-ostx", Match::PREFIX, nullptr,
     [](ParseState& s) {
       s.settings->layer_output = true;
       return true;
     }},
};

const ToolOption* find_option(const char* word)
{
  for (const ToolOption& option : tool_options)
  {
    const bool matches = option.match == Match::WHOLE ? std::strcmp(word, option.word) == 0
                                                      : std::strncmp(word, option.word, std::strlen(option.word)) == 0;
    if (matches) return &option;
  }
  return nullptr;
}

}  // namespace

ParseOutcome parse_specktrim_options(int argc, char* argv[], SpecktrimSettings* settings, LASreadOpener* read_opener)
{
  ParseState state{argc, argv, 1, settings, ParseOutcome()};
  for (state.i = 1; state.i < argc; state.i++)
  {
    const char* word = argv[state.i];
    if (word[0] == '\0') continue;
    if (word[0] != '-')
    {
      read_opener->add_file_name(word, false);
      settings->not_for_children.push_back(state.i);
      argv[state.i][0] = '\0';
      continue;
    }
    const ToolOption* option = find_option(word);
    if (!option)
    {
      state.refuse("ERROR: cannot understand argument '%s'\n");
      return state.outcome;
    }
    if (option->missing && state.i + 1 >= argc)
    {
      state.refuse(option->missing);
      return state.outcome;
    }
    const int first = state.i;
    if (!option->apply(state)) return state.outcome;
    // the option and its arguments are taken
    for (int k = first; k <= state.i; k++) argv[k][0] = '\0';
  }
  return state.outcome;
}

void print_specktrim_version() { print_tool_version("specktrim"); }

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
