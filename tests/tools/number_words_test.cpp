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
