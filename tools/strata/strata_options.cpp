#include "tools/strata/strata_options.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layers/LASwriterSTX.hpp"
#include "tools/common/tool_run.hpp"

namespace {

// a whole number as the C library's atoi reads it, kept inside the int range
int whole_number(const char* text)
{
  const long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct ParseState
{
  int argc;
  char** argv;
  int i;  // the option word; handlers that take arguments move it to their last argument
  StrataSettings* settings;
  StrataParseOutcome outcome;

  const char* word() const { return argv[i]; }
  bool has_next() const { return i + 1 < argc; }
  const char* next() const { return argv[i + 1]; }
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
  bool blanks;          // the option and its arguments are blanked for the child processes
  OptionHandler apply;
};

bool set_flag(bool* flag)
{
  *flag = true;
  return true;
}

// one index of -del: layer i sets bit i - 1
bool take_layer_index(ParseState& s)
{
  const int index = whole_number(s.take());
  if (index < 1 || index > 32)
  {
    fprintf(stderr, "ERROR: layer index must be between 1 and 32\n");
    return s.end(1);
  }
  s.settings->delete_mask |= 1u << (index - 1);
  return true;
}

bool show_help(ParseState& s)
{
  print_strata_version();
  print_strata_usage();
  return s.end(1);
}

// Rows are tried in order, so the whole words of the "-istx" and "-ostx" families stand before the
// prefix rows that take the remaining words of each family.
const ToolOption tool_options[] = {
    {"-h", Match::WHOLE, nullptr, false, show_help},
    {"-help", Match::WHOLE, nullptr, false, show_help},
    {"-v", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->verbose); }},
    {"-verbose", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->verbose); }},
    {"-version", Match::WHOLE, nullptr, false,
     [](ParseState& s) {
       print_strata_version();
       return s.end(0);
     }},
    {"-cores", Match::WHOLE, "ERROR: '%s' needs 1 argument: number\n", true,
     [](ParseState& s) {
       s.settings->not_for_children.push_back(s.i);
       s.settings->cores = whole_number(s.take());
       s.settings->not_for_children.push_back(s.i);
       return true;
     }},
    {"-istxdir", Match::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n", false,
     [](ParseState& s) {
       s.settings->reads_layers = true;
       s.settings->istx_directory = s.take();
       return true;
     }},
    // an optional number of layers follows: a word beginning with a digit, or '-' and a digit
    {"-istx", Match::WHOLE, nullptr, false,
     [](ParseState& s) {
       s.settings->reads_layers = true;
       s.settings->apply = true;
       if (s.has_next() && (is_digit(s.next()[0]) || (s.next()[0] == '-' && is_digit(s.next()[1]))))
       {
         s.settings->layer_count = whole_number(s.take());
       }
       return true;
     }},
    {"-istx", Match::PREFIX, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->reads_layers); }},
    {"-ostxdir", Match::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n", false,
     [](ParseState& s) {
       s.settings->ostx_directory = s.take();
       return true;
     }},
    {"-ostx", Match::PREFIX, nullptr, false, [](ParseState&) { return true; }},
    {"-detach", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->detach); }},
    {"-diff", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->difference); }},
    {"-add", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->add); }},
    {"-short", Match::WHOLE, nullptr, false, [](ParseState& s) { return set_flag(&s.settings->brief); }},
    // fewer than one layer names no layer to delete
    {"-del_last", Match::WHOLE, "ERROR: '%s' needs 1 argument: number of layers\n", false,
     [](ParseState& s) {
       const int count = whole_number(s.take());
       if (count < 1)
       {
         fprintf(stderr, "ERROR: '-del_last' needs a number of layers above 0 but got %d\n", count);
         return s.end(1);
       }
       s.settings->del = true;
       s.settings->delete_last = count;
       return true;
     }},
    // the first word after the option always names a layer; further words do while they begin with
    // a digit 1 to 9
    {"-del", Match::WHOLE, "ERROR: '%s' needs at least one argument: layer index\n", false,
     [](ParseState& s) {
       s.settings->del = true;
       if (!take_layer_index(s)) return false;
       while (s.has_next() && s.next()[0] >= '1' && s.next()[0] <= '9')
       {
         if (!take_layer_index(s)) return false;
       }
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

// the text of a real with "%.9f", its trailing zeros and then a trailing decimal point removed
std::string trimmed_real(F64 value)
{
  char text[512];
  snprintf(text, sizeof(text), "%.9f", value);
  std::string result = text;
  if (result.find('.') != std::string::npos)
  {
    while (!result.empty() && result.back() == '0') result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
  }
  return result;
}

}  // namespace

StrataParseOutcome parse_strata_options(int argc, char* argv[], StrataSettings* settings)
{
  ParseState state{argc, argv, 1, settings, StrataParseOutcome()};
  for (state.i = 1; state.i < argc; state.i++)
  {
    const char* word = argv[state.i];
    if (word[0] == '\0') continue;
    const ToolOption* option = find_option(word);
    if (!option)
    {
      fprintf(stderr, "ERROR: cannot understand argument '%s'\n", word);
      print_strata_usage();
      state.end(1);
      return state.outcome;
    }
    if (option->missing && state.i + 1 >= argc)
    {
      state.refuse(option->missing);
      return state.outcome;
    }
    const int first = state.i;
    if (!option->apply(state)) return state.outcome;
    if (option->blanks)
    {
      for (int k = first; k <= state.i; k++) argv[k][0] = '\0';
    }
  }
  return state.outcome;
}

std::string layer_description(int argc, char* argv[])
{
  bool wanted = false;
  for (int i = 1; i < argc; i++)
  {
    if (std::strcmp(argv[i], "-ostx") == 0 || std::strcmp(argv[i], "-detach") == 0) wanted = true;
  }
  if (!wanted) return std::string();
  return layer_description_from_command_line(argc, argv);
}

void print_strata_version() { print_tool_version("strata"); }

void print_strata_usage()
{
  fprintf(stderr, "usage:\n");
  fprintf(stderr, "strata -i lidar.pcz\n");
  fprintf(stderr, "strata -i original.pcz -i modified.pcz -ostx\n");
  fprintf(stderr, "strata -i original.pcz -istx -o modified.pcz\n");
  fprintf(stderr, "strata -i las14.las -detach -o las12.pcz\n");
  fprintf(stderr, "strata -h\n");
}

std::string format_two_doubles(F64 a, F64 b) { return trimmed_real(a) + " " + trimmed_real(b); }
