#include "tools/echocheck/echocheck_options.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "filter/LASbin.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/real_text.hpp"
#include "tools/common/option_table.hpp"
#include "tools/common/tool_run.hpp"
#include "tools/echocheck/return_statistics.hpp"

namespace {

typedef OptionParse<EchocheckSettings> ParseState;
typedef ToolOption<EchocheckSettings> EchocheckOption;

const char* const NEEDS_NUMBER = "ERROR: '%s' needs 1 argument: number\n";
const char* const NEEDS_CLASSIFICATION = "ERROR: '%s' needs 1 at least argument: classification\n";

// A word in the place of the optional range of "-histo return_distance" is read as its minimum when
// it looks like a number; it must then be a number, as must the maximum after it.
// The bin size of a histogram, as typed in double precision: one that gives no finite number of bins
// (0, below 0, not a number, infinite or so small that its inverse is) would print nothing, or bins
// such as [3,2.7) or [-nan,inf), and is refused with the run.
bool take_bin_size(ParseState& s, const char* attribute, F64* bin_size)
{
  const F64 size = real_number(s.peek(2));
  if (!(size > 0.0 && std::isfinite(size) && std::isfinite(1.0 / size)))
  {
    print_error("ERROR: histogram of '%s' cannot have bin size %s\n", attribute, s.peek(2));
    return s.end(1);
  }
  *bin_size = size;
  return true;
}

// a histogram whose values can span more bins than the store holds is refused with the run
bool bins_hold(ParseState& s, const char* attribute, F64 bin_size, F64 low, F64 high)
{
  return histogram_bins_hold(attribute, bin_size, low, high) || s.end(1);
}

// a range whose minimum lies above its maximum is refused with the run
bool ordered_range(ParseState& s, const char* attribute, F64 min, F64 max)
{
  if (!(min > max)) return true;
  print_error("ERROR: histogram of '%s' cannot have minimum %s above maximum %s\n", attribute,
              shortest_double_text(min).c_str(), shortest_double_text(max).c_str());
  return s.end(1);
}

bool parse_histo(ParseState& s)
{
  const char* attribute = s.peek(1);
  const char* bin = s.peek(2);
  EchocheckSettings* settings = s.settings;
  if (std::strcmp(attribute, "return_distance") == 0)
  {
    if (!s.number_ahead(2) || !take_bin_size(s, attribute, &settings->distance_bin)) return false;
    s.i += 2;
    F64 first = 0.0;
    const OptionalNumber range = optional_number(s.word(), s.peek(1), &first);
    if (range == OptionalNumber::REFUSED) return s.end(1);
    if (range == OptionalNumber::NUMBER)
    {
      if (!s.peek(2))
      {
        print_error("ERROR: '%s %s %s %s' needs 1 more argument: max\n", s.word(), attribute, bin, s.peek(1));
        return s.end(1);
      }
      if (!s.number_ahead(1) || !s.number_ahead(2)) return false;
      const F64 min = real_number(s.peek(1));
      const F64 max = real_number(s.peek(2));
      if (!ordered_range(s, attribute, min, max) || !bins_hold(s, attribute, settings->distance_bin, min, max))
        return false;
      s.take();
      s.take();
      settings->distance_min = min;
      settings->distance_max = max;
    }
    return true;
  }
  if (std::strcmp(attribute, "angle_bigger_error") == 0)
  {
    // the excess of a bend lies in 0 .. 180 degrees
    if (!s.number_ahead(2) || !take_bin_size(s, attribute, &settings->angle_bin) ||
        !bins_hold(s, attribute, settings->angle_bin, 0.0, 180.0))
      return false;
    s.i += 2;
    return true;
  }
  if (std::strcmp(attribute, "scan_angle_detail") == 0)
  {
    if (!s.peek(3) || !s.peek(4))
    {
      print_error("ERROR: '%s %s %s' needs 2 more arguments: angle_min angle_max\n", s.word(), attribute, bin);
      return s.end(1);
    }
    if (!s.number_ahead(2) || !s.number_ahead(3) || !s.number_ahead(4)) return false;
    // a scan angle lies in 0 .. 180 degrees
    if (!take_bin_size(s, attribute, &settings->detail_bin) ||
        !bins_hold(s, attribute, settings->detail_bin, 0.0, 180.0))
      return false;
    settings->detail_min = real_number(s.peek(3));
    settings->detail_max = real_number(s.peek(4));
    if (!ordered_range(s, attribute, settings->detail_min, settings->detail_max)) return false;
    s.i += 4;
    return true;
  }
  // the command names the option: its line says what is wrong, without the usage
  print_error("ERROR: cannot understand argument '%s' of '%s'\n", attribute, s.word());
  return s.end(1);
}

// the first word after -ignore_class always names a class; further words do while they begin with
// a digit 1 to 9 (so that a following "0" stays a word of its own)
bool parse_ignore_class(ParseState& s)
{
  if (!s.number_ahead(1)) return false;
  do
  {
    if (!add_ignored_class(&s.settings->ignored_classes, whole_number(s.take()))) return s.end(1);
  } while (s.further_number_ahead("123456789"));
  return s.outcome.go_on;
}

bool parse_classify_as(ParseState& s)
{
  if (!s.number_ahead(1)) return false;
  const int code = whole_number(s.peek(1));
  if (code < 0 || code > 255) return s.refuse("ERROR: '%s' needs a classification between 0 and 255 as argument\n");
  s.take();
  s.settings->mark_class = code;
  s.settings->flag_synthetic = false;
  s.settings->flag_withheld = false;
  return true;
}

bool show_help(ParseState& s)
{
  print_echocheck_usage();
  return s.end(0);
}

const EchocheckOption tool_options[] = {
    {"-h", OptionMatch::WHOLE, nullptr, show_help},
    {"-help", OptionMatch::WHOLE, nullptr, show_help},
    {"-v", OptionMatch::WHOLE, nullptr, set_verbose<EchocheckSettings>},
    {"-vv", OptionMatch::WHOLE, nullptr, set_very_verbose<EchocheckSettings>},
    {"-wait", OptionMatch::WHOLE, nullptr, [](ParseState&) { return true; }},
    {"-version", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       print_echocheck_version();
       return s.end(0);
     }},
    {"-gui", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->front_end = true;
       return true;
     }},
    {"-cores", OptionMatch::WHOLE, NEEDS_NUMBER, take_cores<EchocheckSettings>},
    {"-histo", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       if (!s.peek(1) || !s.peek(2)) return s.refuse("ERROR: '%s' needs 2 arguments: attribute bin_size\n");
       return parse_histo(s);
     }},
    {"-len_report", OptionMatch::WHOLE, NEEDS_NUMBER,
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       s.settings->len_report = real_number(s.take());
       return true;
     }},
    {"-store_in_user_data", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->store_in_user_data = true;
       s.settings->store_as_extra_bytes = false;
       return true;
     }},
    {"-store_as_extra_bytes", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->store_as_extra_bytes = true;
       s.settings->store_in_user_data = false;
       return true;
     }},
    {"-skip_incomplete", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->skip_incomplete = true;
       return true;
     }},
    {"-error", OptionMatch::WHOLE, NEEDS_NUMBER,
     [](ParseState& s) {
       if (!s.number_ahead(1)) return false;
       s.settings->error = real_number(s.take());
       return true;
     }},
    {"-flag_as_synthetic", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->flag_synthetic = true;
       s.settings->flag_withheld = false;
       return true;
     }},
    {"-flag_as_withheld", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->flag_withheld = true;
       s.settings->flag_synthetic = false;
       return true;
     }},
    {"-classify_as", OptionMatch::WHOLE, NEEDS_CLASSIFICATION, parse_classify_as},
    {"-check_return_numbering", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->check = true;
       s.settings->repair = false;
       return true;
     }},
    {"-repair_number_of_returns", OptionMatch::WHOLE, nullptr,
     [](ParseState& s) {
       s.settings->repair = true;
       s.settings->store_in_user_data = false;
       s.settings->store_as_extra_bytes = false;
       return true;
     }},
    {"-ignore_class", OptionMatch::WHOLE, NEEDS_CLASSIFICATION, parse_ignore_class},
    // layer files: every word beginning with "-istx" or "-ostx"
    {"-istx", OptionMatch::PREFIX, nullptr, parse_layer_option<EchocheckSettings>},
    {"-ostx", OptionMatch::PREFIX, nullptr, parse_layer_option<EchocheckSettings>},
};

}  // namespace

EchocheckMode choose_mode(const EchocheckSettings& settings)
{
  if (settings.store_in_user_data || settings.store_as_extra_bytes) return EchocheckMode::STORE;
  if (settings.check) return EchocheckMode::CHECK;
  if (settings.repair) return EchocheckMode::REPAIR;
  return EchocheckMode::HISTOGRAM;
}

ParseOutcome parse_echocheck_options(int argc, char* argv[], EchocheckSettings* settings, LASreadOpener* read_opener)
{
  // the front-end takes its inputs as plain words, wherever "-gui" stands
  bool front_end = false;
  for (int i = 1; i < argc; i++) front_end = front_end || std::strcmp(argv[i], "-gui") == 0;
  return parse_option_table(argc, argv, settings, tool_options, [read_opener, front_end](ParseState& parse) {
    if (read_opener && front_end && parse.word()[0] != '-')
    {
      read_opener->add_file_name(parse.word(), false);
      parse.argv[parse.i][0] = '\0';
      return true;
    }
    print_error("ERROR: cannot understand argument '%s'\n", parse.word());
    print_echocheck_usage();
    return parse.end(1);
  });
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
