#include "tools/echocheck/echocheck_options.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  EchocheckSettings* settings;
  EchocheckParseOutcome outcome;

  const char* word() const { return argv[i]; }
  // the argument `ahead` places after the option word, or null past the command line
  const char* peek(int ahead) const { return i + ahead < argc ? argv[i + ahead] : nullptr; }
  // the next argument (the table made sure that there is one); it is consumed
  const char* take() { return argv[++i]; }
  bool refuse(const char* format)
  {
    fprintf(stderr, format, word());
    return end(1);
  }
  bool end(int code)
  {
    outcome.go_on = false;
    outcome.exit_code = code;
    return false;
  }
  bool usage_error(const char* format)
  {
    fprintf(stderr, format, word());
    print_echocheck_usage();
    return end(1);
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

const char* const NEEDS_NUMBER = "ERROR: '%s' needs 1 argument: number\n";
const char* const NEEDS_CLASSIFICATION = "ERROR: '%s' needs 1 at least argument: classification\n";

// a limit of "-histo return_distance" is taken when it is above 0 or exactly "0" or "0.0"
bool accepted_limit(const char* word)
{
  return word && (real_number(word) > 0.0 || std::strcmp(word, "0") == 0 || std::strcmp(word, "0.0") == 0);
}

bool parse_histo(ParseState& s)
{
  const char* attribute = s.peek(1);
  const char* bin = s.peek(2);
  EchocheckSettings* settings = s.settings;
  if (std::strcmp(attribute, "return_distance") == 0)
  {
    settings->distance_bin = static_cast<F32>(real_number(bin));
    s.i += 2;
    if (accepted_limit(s.peek(1)) && accepted_limit(s.peek(2)))
    {
      settings->distance_min = static_cast<F32>(real_number(s.take()));
      settings->distance_max = static_cast<F32>(real_number(s.take()));
    }
    return true;
  }
  if (std::strcmp(attribute, "angle_bigger_error") == 0)
  {
    settings->angle_bin = static_cast<F32>(real_number(bin));
    s.i += 2;
    return true;
  }
  if (std::strcmp(attribute, "scan_angle_detail") == 0)
  {
    if (!s.peek(3) || !s.peek(4))
    {
      fprintf(stderr, "ERROR: '%s %s %s' needs 2 more arguments: angle_min angle_max\n", s.word(), attribute, bin);
      return s.end(1);
    }
    settings->detail_bin = static_cast<F32>(real_number(bin));
    settings->detail_min = real_number(s.peek(3));
    settings->detail_max = real_number(s.peek(4));
    s.i += 4;
    return true;
  }
  fprintf(stderr, "ERROR: cannot understand argument '%s' of '%s'\n", attribute, s.word());
  print_echocheck_usage();
  return s.end(1);
}

// the first word after -ignore_class always names a class; further words do while they begin with
// a digit 1 to 9 (so that a following "0" stays a word of its own)
bool parse_ignore_class(ParseState& s)
{
  s.settings->ignored_classes |= 1u << (static_cast<U32>(whole_number(s.take())) & 31);
  while (s.peek(1) && s.peek(1)[0] >= '1' && s.peek(1)[0] <= '9')
  {
    s.settings->ignored_classes |= 1u << (static_cast<U32>(whole_number(s.take())) & 31);
  }
  return true;
}

bool parse_classify_as(ParseState& s)
{
  const int code = whole_number(s.peek(1));
  if (code < 0 || code > 255) return s.refuse("ERROR: '%s' needs a classification between 0 and 255 as argument\n");
  s.take();
  s.settings->mark_class = code;
  s.settings->flag_synthetic = false;
  s.settings->flag_withheld = false;
  return true;
}

const ToolOption tool_options[] = {
    {"-h", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_echocheck_usage();
       return s.end(0);
     }},
    {"-help", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_echocheck_usage();
       return s.end(0);
     }},
    {"-v", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->verbose = true;
       return true;
     }},
    {"-vv", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->verbose = true;
       s.settings->very_verbose = true;
       return true;
     }},
    {"-wait", Match::WHOLE, nullptr, [](ParseState&) { return true; }},
    {"-version", Match::WHOLE, nullptr,
     [](ParseState& s) {
       print_echocheck_version();
       return s.end(0);
     }},
    {"-gui", Match::WHOLE, nullptr, [](ParseState& s) {
       s.settings->front_end = true;
       return true;
     }},
    {"-cores", Match::WHOLE, NEEDS_NUMBER,
     [](ParseState& s) {
       s.settings->cores = whole_number(s.take());
       return true;
     }},
    {"-histo", Match::WHOLE, nullptr,
     [](ParseState& s) {
       if (!s.peek(1) || !s.peek(2)) return s.refuse("ERROR: '%s' needs 2 arguments: attribute bin_size\n");
       return parse_histo(s);
     }},
    {"-len_report", Match::WHOLE, NEEDS_NUMBER,
     [](ParseState& s) {
       s.settings->len_report = real_number(s.take());
       return true;
     }},
    {"-store_in_user_data", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->store_in_user_data = true;
       s.settings->store_as_extra_bytes = false;
       return true;
     }},
    {"-store_as_extra_bytes", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->store_as_extra_bytes = true;
       s.settings->store_in_user_data = false;
       return true;
     }},
    {"-skip_incomplete", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->skip_incomplete = true;
       return true;
     }},
    {"-error", Match::WHOLE, NEEDS_NUMBER,
     [](ParseState& s) {
       s.settings->error = real_number(s.take());
       return true;
     }},
    {"-flag_as_synthetic", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->flag_synthetic = true;
       s.settings->flag_withheld = false;
       return true;
     }},
    {"-flag_as_withheld", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->flag_withheld = true;
       s.settings->flag_synthetic = false;
       return true;
     }},
    {"-classify_as", Match::WHOLE, NEEDS_CLASSIFICATION, parse_classify_as},
    {"-check_return_numbering", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->check = true;
       s.settings->repair = false;
       return true;
     }},
    {"-repair_number_of_returns", Match::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->repair = true;
       s.settings->store_in_user_data = false;
       s.settings->store_as_extra_bytes = false;
       return true;
     }},
    {"-ignore_class", Match::WHOLE, NEEDS_CLASSIFICATION, parse_ignore_class},
    // layer files come with the layer step
    {"-istx", Match::PREFIX, nullptr,
     [](ParseState& s) {
       refuse_layer_option(s.word());
       return s.end(1);
     }},
    {"-ostx", Match::PREFIX, nullptr,
     [](ParseState& s) {
       refuse_layer_option(s.word());
       return s.end(1);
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

EchocheckMode choose_mode(const EchocheckSettings& settings)
{
  if (settings.store_in_user_data || settings.store_as_extra_bytes) return EchocheckMode::STORE;
  if (settings.check) return EchocheckMode::CHECK;
  if (settings.repair) return EchocheckMode::REPAIR;
  return EchocheckMode::HISTOGRAM;
}

EchocheckParseOutcome parse_echocheck_options(int argc, char* argv[], EchocheckSettings* settings)
{
  ParseState state{argc, argv, 1, settings, EchocheckParseOutcome()};
  for (state.i = 1; state.i < argc; state.i++)
  {
    const char* word = argv[state.i];
    if (word[0] == '\0') continue;
    const ToolOption* option = find_option(word);
    if (!option)
    {
      state.usage_error("ERROR: cannot understand argument '%s'\n");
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

void print_echocheck_version() { print_tool_version("echocheck"); }

void print_echocheck_usage()
{
  fprintf(stderr, "usage:\n");
  fprintf(stderr, "echocheck -i in.pcz -repair_number_of_returns -o out.pcz\n");
  fprintf(stderr, "echocheck -i in.pcz -check_return_numbering\n");
  fprintf(stderr, "echocheck -i strips\\*.pcz -check_return_numbering -classify_as 8 -odix _marked -opcz\n");
  fprintf(stderr, "echocheck -i strips\\*.pcz -check_return_numbering -flag_as_synthetic -odix _flagged -opcz\n");
  fprintf(stderr, "echocheck -i strips\\*.pcz -check_return_numbering -flag_as_withheld -odir strips_flagged -opcz\n");
  fprintf(stderr, "echocheck -i bad_files\\*.pcz -repair_number_of_returns -odir good_files -opcz\n");
  fprintf(stderr, "echocheck -i in.pcz -histo return_distance 0.05\n");
  fprintf(stderr, "echocheck -i in.pcz -histo return_distance 0.05 0.0 2.99\n");
  fprintf(stderr, "echocheck -i in.pcz -histo angle_bigger_error 0.1\n");
  fprintf(stderr, "echocheck -h\n");
}
