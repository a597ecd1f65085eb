// One reading of numbers: every parser that takes a number from the command line (filter, transform,
// read and write openers, geo options and the three programs' own options) reads the same words as the
// same numbers, truncates them toward zero where it takes an integer, and refuses the same words with
// one error line that names the option and the word as typed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "geo/GeoConverter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "tests/support/command_line.hpp"
#include "tools/echocheck/echocheck_options.hpp"
#include "tools/specktrim/specktrim_options.hpp"
#include "tools/strata/strata_options.hpp"
#include "transform/LAStransform.hpp"

namespace {

// What a parser made of "option word": the value it read as "%g", or the messages it printed.
typedef std::string (*ReadWord)(const char* option, const char* word);

std::string read(bool parsed, const std::string& messages, double value)
{
  if (!parsed) return messages;
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// the value of the only number in a written-back option text "-option value "
double written_back(const std::string& text)
{
  const size_t blank = text.find(' ');
  return blank == std::string::npos ? -1.0 : std::strtod(text.c_str() + blank + 1, nullptr);
}

// a parser of the library: the filter, the transform, an opener or the geo options
template <class Parser, class Get>
std::string library_word(const char* option, const char* word, Get get)
{
  Arguments arguments({option, word});
  Parser parser;
  testing::internal::CaptureStderr();
  const bool parsed = parser.parse(arguments.argc(), arguments.argv());
  const std::string messages = testing::internal::GetCapturedStderr();
  return read(parsed, messages, get(parser));
}

std::string filter_word(const char* option, const char* word)
{
  return library_word<LASfilter>(option, word, [](const LASfilter& f) { return written_back(f.unparse()); });
}

std::string transform_word(const char* option, const char* word)
{
  return library_word<LAStransform>(option, word, [](const LAStransform& t) { return written_back(t.unparse()); });
}

template <class Settings, class Parse, class Get>
std::string program_word(const char* option, const char* word, Parse parse, Get get)
{
  Arguments arguments({option, word});
  Settings settings;
  testing::internal::CaptureStderr();
  const ParseOutcome parsed = parse(arguments.argc(), arguments.argv(), &settings);
  return read(parsed.go_on, testing::internal::GetCapturedStderr(), get(settings));
}

std::string specktrim_word(const char* option, const char* word, double (*get)(const SpecktrimSettings&))
{
  LASreadOpener inputs;
  return program_word<SpecktrimSettings>(
      option, word,
      [&inputs](int argc, char** argv, SpecktrimSettings* s) {
        return parse_specktrim_options(argc, argv, s, &inputs);
      },
      get);
}

struct Parser
{
  const char* option;
  bool integer;  // takes an integer: a fraction is truncated toward zero
  ReadWord read;
};

const Parser parsers[] = {
    {"-keep_user_data", true, filter_word},
    {"-drop_z_below", false, filter_word},
    {"-translate_raw_z", true, transform_word},
    {"-translate_z", false, transform_word},
    {"-iskip", true,
     [](const char* o, const char* w) {
       return library_word<LASreadOpener>(o, w, [](const LASreadOpener& r) { return double(r.get_skip_lines()); });
     }},
    {"-itranslate_intensity", false,
     [](const char* o, const char* w) {
       return library_word<LASreadOpener>(o, w,
                                          [](const LASreadOpener& r) { return double(r.get_translate_intensity()); });
     }},
    {"-chunk_size", true,
     [](const char* o, const char* w) {
       return library_word<LASwriteOpener>(o, w, [](const LASwriteOpener& r) { return double(r.get_chunk_size()); });
     }},
    {"-oscale_rgb", false,
     [](const char* o, const char* w) {
       return library_word<LASwriteOpener>(o, w, [](const LASwriteOpener& r) { return double(r.get_scale_rgb()); });
     }},
    {"-ellipsoid", true,
     [](const char* o, const char* w) {
       return library_word<GeoConverter>(o, w, [](const GeoConverter& g) { return double(g.get_ellipsoid_id()); });
     }},
    {"-target_precision", false,
     [](const char* o, const char* w) {
       return library_word<GeoConverter>(o, w, [](const GeoConverter& g) { return g.get_target_precision(); });
     }},
    {"-isolated", true,
     [](const char* o, const char* w) {
       return specktrim_word(o, w, [](const SpecktrimSettings& s) { return double(s.isolated); });
     }},
    {"-step", false,
     [](const char* o, const char* w) {
       return specktrim_word(o, w, [](const SpecktrimSettings& s) { return double(s.step_xy); });
     }},
    {"-classify_as", true,
     [](const char* o, const char* w) {
       return program_word<EchocheckSettings>(
           o, w, [](int argc, char** argv, EchocheckSettings* s) { return parse_echocheck_options(argc, argv, s); },
           [](const EchocheckSettings& s) { return double(s.mark_class); });
     }},
    {"-error", false,
     [](const char* o, const char* w) {
       return program_word<EchocheckSettings>(
           o, w, [](int argc, char** argv, EchocheckSettings* s) { return parse_echocheck_options(argc, argv, s); },
           [](const EchocheckSettings& s) { return s.error; });
     }},
    {"-del_last", true,
     [](const char* o, const char* w) {
       return program_word<StrataSettings>(o, w, parse_strata_options,
                                           [](const StrataSettings& s) { return double(s.delete_last); });
     }},
};

}  // namespace

TEST(NumberWords, EveryParserReadsTheSameWordsAsTheSameNumbers)
{
  struct Case
  {
    const char* word;
    const char* real;
    const char* integer;
  };
  const Case cases[] = {
      {"12", "12", "12"},   {"+12", "12", "12"},  {"1e1", "10", "10"},   {"1.2E1", "12", "12"},
      {"0x10", "16", "16"}, {"20.0", "20", "20"}, {"2.5", "2.5", "2"},   {".5e1", "5", "5"},
      {"20.", "20", "20"},  {"0x1p3", "8", "8"},  {"2.99", "2.99", "2"},
  };
  for (const Parser& parser : parsers)
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(parser.option) + " " + c.word);
      EXPECT_EQ(parser.read(parser.option, c.word), parser.integer ? c.integer : c.real);
    }
  }
}

TEST(NumberWords, EveryParserRefusesTheSameWordsNamingThemAsTyped)
{
  const char* const words[] = {"2abc", "5x", "1e", "0x", "1,5", "nan", "-nan", "NAN", "", " 5", "5 ", "x5", "--5"};
  for (const Parser& parser : parsers)
  {
    for (const char* word : words)
    {
      SCOPED_TRACE(std::string(parser.option) + " '" + word + "'");
      EXPECT_EQ(parser.read(parser.option, word),
                std::string("ERROR: '") + parser.option + "' needs a number, not '" + word + "'\n");
    }
  }
}

namespace {

// What a parser made of a word after an option whose number is optional: "number" when it took the
// word, "name" when it left it as a word of its own (an input name, or a word the program does not
// understand), else the messages of the refusal.
typedef std::string (*TakeWord)(std::vector<std::string> words);

// the last word of a library parser's command line, left or taken
template <class Parser>
std::string library_last_word(std::vector<std::string> words)
{
  Arguments arguments(words);
  Parser parser;
  testing::internal::CaptureStderr();
  const bool parsed = parser.parse(arguments.argc(), arguments.argv());
  const std::string messages = testing::internal::GetCapturedStderr();
  if (!parsed) return messages;
  return arguments.argv()[arguments.argc() - 1][0] ? "name" : "number";
}

// the last word of echocheck's or strata's own options: a word they do not understand is left
template <class Settings>
std::string program_last_word(std::vector<std::string> words,
                              ParseOutcome (*parse)(int argc, char* argv[], Settings* settings))
{
  Arguments arguments(words);
  Settings settings;
  testing::internal::CaptureStderr();
  const ParseOutcome parsed = parse(arguments.argc(), arguments.argv(), &settings);
  const std::string messages = testing::internal::GetCapturedStderr();
  if (parsed.go_on) return "number";
  const std::string left = "ERROR: cannot understand argument '" + words.back() + "'\n";
  return messages.compare(0, left.size(), left) == 0 ? "name" : messages;
}

// the last word of specktrim's own options: an input name, or taken
std::string specktrim_last_word(std::vector<std::string> words)
{
  Arguments arguments(words);
  SpecktrimSettings settings;
  LASreadOpener inputs;
  testing::internal::CaptureStderr();
  const ParseOutcome parsed = parse_specktrim_options(arguments.argc(), arguments.argv(), &settings, &inputs);
  const std::string messages = testing::internal::GetCapturedStderr();
  if (!parsed.go_on) return messages;
  return inputs.get_file_name_number() == 1 && words.back() == inputs.get_file_name(0) ? "name" : "number";
}

ParseOutcome parse_echocheck(int argc, char* argv[], EchocheckSettings* settings)
{
  return parse_echocheck_options(argc, argv, settings);
}

}  // namespace

// Every option whose number is optional reads the word after its numbers through the one rule: a number
// is taken, a word with a '/' is a path and never a number, and a word that begins like a number but is
// none is refused, with the way to name a file when it is named like one.
TEST(NumberWords, PathAfterAnOptionalNumberIsAName)
{
  struct Option
  {
    std::vector<std::string> words;  // the option and the arguments it always takes
    TakeWord take;
  };
  const Option options[] = {
      {{"-istx"}, specktrim_last_word},
      {{"-ignore_class", "2"}, specktrim_last_word},
      {{"-istx"}, [](std::vector<std::string> w) { return program_last_word<EchocheckSettings>(w, parse_echocheck); }},
      {{"-ignore_class", "2"},
       [](std::vector<std::string> w) { return program_last_word<EchocheckSettings>(w, parse_echocheck); }},
      {{"-histo", "return_distance", "0.1"},
       [](std::vector<std::string> w) { return program_last_word<EchocheckSettings>(w, parse_echocheck); }},
      {{"-istx"},
       [](std::vector<std::string> w) { return program_last_word<StrataSettings>(w, parse_strata_options); }},
      {{"-del", "1"},
       [](std::vector<std::string> w) { return program_last_word<StrataSettings>(w, parse_strata_options); }},
      {{"-iadd_extra", "4", "v", "d"}, library_last_word<LASreadOpener>},
      {{"-iadd_attribute", "4", "v", "d", "0.1"}, library_last_word<LASreadOpener>},
      {{"-keep_class", "2"}, library_last_word<LASfilter>},
  };
  struct Case
  {
    const char* word;
    const char* outcome;  // null: refused with the way to name a file
  };
  const Case cases[] = {
      {"./g1.las", "name"}, {"../dir/g1.las", "name"}, {"1/a.las", "name"},        {"./2019_tile.las", "name"},
      {"3", "number"},      {"g1.las", "name"},        {"2019_tile.las", nullptr}, {"1.5.txt", nullptr},
  };
  for (const Option& option : options)
  {
    // -histo return_distance takes a minimum and a maximum
    const bool range = option.words[0] == "-histo";
    for (const Case& c : cases)
    {
      std::vector<std::string> words = option.words;
      words.push_back(c.word);
      if (range && std::string(c.word) == "3") words.push_back("4");
      SCOPED_TRACE(words[0] + " " + c.word);
      const std::string refused = "ERROR: '" + option.words[0] + "' needs a number, not '" + c.word +
                                  "'. to name a file, write '-i " + c.word + "' or './" + c.word + "'\n";
      const std::string outcome = option.take(words);
      EXPECT_EQ(outcome, c.outcome ? c.outcome : refused);
    }
  }
}
