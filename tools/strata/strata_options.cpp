#include "tools/strata/strata_options.hpp"

#include <cstdio>
#include <cstring>

#include "layers/LASwriterSTX.hpp"
#include "pointlib/error_line.hpp"
#include "tools/common/option_table.hpp"
#include "tools/common/tool_run.hpp"

namespace {

typedef OptionParse<StrataSettings> ParseState;

// Only -cores blanks its words: the children of a run on several cores get all the other options.
const OptionWords KEPT = OptionWords::KEPT;

// one index of -del: layer i sets bit i - 1
bool take_layer_index(ParseState& s)
{
  if (!s.number_ahead(1)) return false;
  const int index = whole_number(s.take());
  if (index < 1 || index > static_cast<int>(STX_MOST_LAYERS))
  {
    print_error("ERROR: layer index must be between 1 and %u\n", STX_MOST_LAYERS);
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

// the word that follows -istx as its optional number of layers (optional_number)
OptionalNumber layer_count(const ParseState& s, F64* count)
{
  return s.peek(1) ? optional_number(s.word(), s.peek(1), count) : OptionalNumber::OTHER_WORD;
}

// Rows are tried in order, so the whole words of the "-istx" and "-ostx" families stand before the
// prefix rows that take the remaining words of each family.
const ToolOption<StrataSettings> tool_options[] = {
    {"-h", OptionMatch::WHOLE, nullptr, show_help, KEPT},
    {"-help", OptionMatch::WHOLE, nullptr, show_help, KEPT},
    {"-v", OptionMatch::WHOLE, nullptr, set_verbose<StrataSettings>, KEPT},
    {"-verbose", OptionMatch::WHOLE, nullptr, set_verbose<StrataSettings>, KEPT},
    {"-version", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       print_strata_version();
       return s.end(0);
     },
     KEPT},
    {"-cores", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: number\n", take_cores<StrataSettings>},
    {"-istxdir", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n",
     [](ParseState& s) {
       s.settings->reads_layers = true;
       s.settings->istx_directory = s.take();
       return true;
     },
     KEPT},
    // an optional number of layers follows
    {"-istx", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->reads_layers = true;
       s.settings->apply = true;
       F64 count = 0.0;
       const OptionalNumber number = layer_count(s, &count);
       if (number == OptionalNumber::REFUSED) return s.end(1);
       if (number == OptionalNumber::NUMBER) s.settings->layer_count = whole_number(s.take());
       return true;
     },
     KEPT},
    {"-istx", OptionMatch::PREFIX, nullptr,
     [](ParseState& s) {
       s.settings->reads_layers = true;
       return true;
     },
     KEPT},
    {"-ostxdir", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: directory name\n",
     [](ParseState& s) {
       s.settings->ostx_given = true;
       s.settings->ostx_directory = s.take();
       return true;
     },
     KEPT},
    {"-ostx", OptionMatch::PREFIX, nullptr,
     [](ParseState& s) {
       s.settings->ostx_given = true;
       return true;
     },
     KEPT},
    {"-detach", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->detach = true;
       return true;
     },
     KEPT},
    {"-diff", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->difference = true;
       return true;
     },
     KEPT},
    {"-add", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->add = true;
       return true;
     },
     KEPT},
    {"-short", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->brief = true;
       return true;
     },
     KEPT},
    // fewer than one layer names no layer to delete
    {"-del_last", OptionMatch::WHOLE, "ERROR: '%s' needs 1 argument: number of layers\n",
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       const int count = whole_number(s.take());
       if (count < 1)
       {
         print_error("ERROR: '-del_last' needs a number of layers above 0 but got %d\n", count);
         return s.end(1);
       }
       s.settings->del = true;
       s.settings->delete_last = count;
       return true;
     },
     KEPT},
    // the first word after the option always names a layer; further words do while they begin with
    // a digit 1 to 9
    {"-del", OptionMatch::WHOLE, "ERROR: '%s' needs at least one argument: layer index\n",
     [](ParseState& s) {
       s.settings->del = true;
       do
       {
         if (!take_layer_index(s)) return false;
       } while (s.further_number_ahead("123456789"));
       return s.outcome.go_on;
     },
     KEPT},
};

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

ParseOutcome parse_strata_options(int argc, char* argv[], StrataSettings* settings)
{
  return parse_option_table(argc, argv, settings, tool_options, [](ParseState& parse) {
    parse.refuse("ERROR: cannot understand argument '%s'\n");
    print_strata_usage();
    return false;
  });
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
