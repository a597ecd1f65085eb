// strata's command line: what its options set, the exact texts and exit codes of refused options,
// the usage text, the exit codes of the run's checks and the start without arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command_line.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/strata/strata_options.hpp"

using strata_test::run;
using tool_test::one_point_file;
using tool_test::ToolRun;

namespace {

const std::string USAGE =
    "usage:\n"
    "strata -i lidar.pcz\n"
    "strata -i original.pcz -i modified.pcz -ostx\n"
    "strata -i original.pcz -istx -o modified.pcz\n"
    "strata -i las14.las -detach -o las12.pcz\n"
    "strata -h\n";

const std::string VERSION = "strata (170828) of Vantrell by quillmarsh GmbH\n";

const std::string NO_POINT_FILE =
    "WARNING: listing layers writes no point file. use '-istx' to write the points through their layers\n";

const std::string PROTOTYPE = tool_test::LAYER_PROTOTYPE_WARNING;

struct Parsed
{
  ParseOutcome outcome;
  StrataSettings settings;
  std::string untouched;
  std::string err;
};

Parsed parse(const std::vector<std::string>& words)
{
  Arguments arguments(words);
  Parsed parsed;
  testing::internal::CaptureStderr();
  parsed.outcome = parse_strata_options(arguments.argc(), arguments.argv(), &parsed.settings);
  parsed.err = testing::internal::GetCapturedStderr();
  parsed.untouched = arguments.untouched();
  return parsed;
}

}  // namespace

TEST(StrataOptions, SetTheSettingsOfTheRun)
{
  struct Case
  {
    std::vector<std::string> words;
    bool reads_layers, apply;
    I32 layer_count;
    bool del;
    I32 delete_last;
    U32 delete_mask;
    std::string untouched;  // what is left for the child processes
  };
  const I32 ALL = StrataSettings::ALL_LAYERS;
  const Case cases[] = {
      {{"-istx"}, true, true, ALL, false, 0, 0, "-istx "},
      {{"-istx", "2"}, true, true, 2, false, 0, 0, "-istx 2 "},
      {{"-istx", "-2", "-v"}, true, true, -2, false, 0, 0, "-istx -2 -v "},
      {{"-istx", "-v"}, true, true, ALL, false, 0, 0, "-istx -v "},
      {{"-istxdir", "layers"}, true, false, ALL, false, 0, 0, "-istxdir layers "},
      {{"-istx_any"}, true, false, ALL, false, 0, 0, "-istx_any "},
      {{"-del", "3", "5"}, false, false, ALL, true, 0, (1u << 2) | (1u << 4), "-del 3 5 "},
      {{"-del", "32", "1"}, false, false, ALL, true, 0, (1u << 31) | 1u, "-del 32 1 "},
      {{"-del_last", "2"}, false, false, ALL, true, 2, 0, "-del_last 2 "},
      {{"-cores", "4", "-istx"}, true, true, ALL, false, 0, 0, "-istx "},
      // exponents and hexadecimal numbers read as numbers, for integers too, which are truncated
      {{"-istx", "3.0"}, true, true, 3, false, 0, 0, "-istx 3.0 "},
      {{"-del", "2.0", "4e0"}, false, false, ALL, true, 0, (1u << 1) | (1u << 3), "-del 2.0 4e0 "},
      {{"-del_last", "1e1"}, false, false, ALL, true, 10, 0, "-del_last 1e1 "},
      {{"-del", "0x3"}, false, false, ALL, true, 0, 1u << 2, "-del 0x3 "},
      {{"-cores", "2.5", "-istx"}, true, true, ALL, false, 0, 0, "-istx "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const Parsed parsed = parse(c.words);
    EXPECT_TRUE(parsed.outcome.go_on);
    EXPECT_EQ("", parsed.err);
    EXPECT_EQ(c.reads_layers, parsed.settings.reads_layers);
    EXPECT_EQ(c.apply, parsed.settings.apply);
    EXPECT_EQ(c.layer_count, parsed.settings.layer_count);
    EXPECT_EQ(c.del, parsed.settings.del);
    EXPECT_EQ(c.delete_last, parsed.settings.delete_last);
    EXPECT_EQ(c.delete_mask, parsed.settings.delete_mask);
    EXPECT_EQ(c.untouched, parsed.untouched);
  }
  // the flags and folders
  const Parsed flags = parse({"-v", "-detach", "-diff", "-add", "-short", "-ostx", "-ostxdir", "out", "-cores", "3"});
  EXPECT_TRUE(flags.settings.verbose && flags.settings.detach && flags.settings.difference && flags.settings.add &&
              flags.settings.brief);
  EXPECT_EQ(3, flags.settings.cores);
  ASSERT_TRUE(flags.settings.ostx_directory.has_value());
  EXPECT_EQ("out", *flags.settings.ostx_directory);
  EXPECT_EQ(std::string("out"), flags.settings.writer_directory());
  EXPECT_EQ(nullptr, flags.settings.reader_directory());
  // with layers read, the writers use the folder of the layers read
  const Parsed both = parse({"-istxdir", "in", "-ostxdir", "out"});
  EXPECT_EQ(std::string("in"), both.settings.writer_directory());
  EXPECT_EQ(std::string("in"), both.settings.reader_directory());
}

TEST(StrataOptions, RefusedOptionsPrintTheirTextAndEndWithCode1)
{
  struct Case
  {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"-cores"}, "ERROR: '-cores' needs 1 argument: number\n"},
      {{"-istxdir"}, "ERROR: '-istxdir' needs 1 argument: directory name\n"},
      {{"-ostxdir"}, "ERROR: '-ostxdir' needs 1 argument: directory name\n"},
      {{"-del_last"}, "ERROR: '-del_last' needs 1 argument: number of layers\n"},
      {{"-del_last", "0"}, "ERROR: '-del_last' needs a number of layers above 0 but got 0\n"},
      {{"-del_last", "-2"}, "ERROR: '-del_last' needs a number of layers above 0 but got -2\n"},
      {{"-del"}, "ERROR: '-del' needs at least one argument: layer index\n"},
      {{"-del", "0"}, "ERROR: layer index must be between 1 and 32\n"},
      {{"-del", "33"}, "ERROR: layer index must be between 1 and 32\n"},
      {{"-del", "2", "40"}, "ERROR: layer index must be between 1 and 32\n"},
      {{"-del", "3", "5", "abc"}, "ERROR: cannot understand argument 'abc'\n" + USAGE},
      {{"-istx", "3abc"}, "ERROR: '-istx' needs a number, not '3abc'\n"},
      {{"-unknown"}, "ERROR: cannot understand argument '-unknown'\n" + USAGE},
      {{"-h"}, VERSION + USAGE},
      {{"-help"}, VERSION + USAGE},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words[0]);
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.outcome.go_on);
    EXPECT_EQ(1, parsed.outcome.exit_code);
    EXPECT_EQ(c.err, parsed.err);
  }
  const Parsed version = parse({"-version", "-bogus"});
  EXPECT_FALSE(version.outcome.go_on);
  EXPECT_EQ(0, version.outcome.exit_code);
  EXPECT_EQ(VERSION, version.err);
}

TEST(StrataOptions, ValueThatIsNoNumberEndsWithCode1)
{
  struct Case
  {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"-cores", "abc", "-istx"}, "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-cores", "-istx"}, "ERROR: '-cores' needs a number, not '-istx'\n"},
      {{"-del_last", "-short"}, "ERROR: '-del_last' needs a number, not '-short'\n"},
      {{"-del", "all"}, "ERROR: '-del' needs a number, not 'all'\n"},
      {{"-del", ""}, "ERROR: '-del' needs a number, not ''\n"},
      {{"-del", "2", "4abc"}, "ERROR: '-del' needs a number, not '4abc'\n"},
      {{"-del_last", "2x"}, "ERROR: '-del_last' needs a number, not '2x'\n"},
      {{"-cores", "nan"}, "ERROR: '-cores' needs a number, not 'nan'\n"},
      {{"-cores", "0", "-istx"}, "ERROR: '-cores' needs a positive number of processes, not '0'\n"},
      {{"-istx", "-2x"}, "ERROR: '-istx' needs a number, not '-2x'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.outcome.go_on);
    EXPECT_EQ(1, parsed.outcome.exit_code);
    EXPECT_EQ(c.err, parsed.err);
  }
  EXPECT_EQ(2, parse({"-cores", "2.5"}).settings.cores);
}

TEST(StrataOptions, DescriptionIsTheWholeCommandLineWhenLayersAreCreated)
{
  Arguments with({"-i", "a.las", "-ostx", "-v"});
  EXPECT_EQ("program -i a.las -ostx -v", layer_description(with.argc(), with.argv()));
  Arguments detach({"-detach"});
  EXPECT_EQ("program -detach", layer_description(detach.argc(), detach.argv()));
  Arguments without({"-i", "a.las", "-ostxdir", "x"});
  EXPECT_EQ("", layer_description(without.argc(), without.argv()));
  // a command line longer than the buffer is cut to 4095 bytes
  Arguments long_line({"-ostx", std::string(5000, 'x')});
  const std::string cut = layer_description(long_line.argc(), long_line.argv());
  EXPECT_EQ(4095u, cut.size());
  EXPECT_EQ("program -ostx xxx", cut.substr(0, 17));
}

TEST(StrataOptions, TwoDoublesAreWrittenInTheirShortestFixedForm)
{
  EXPECT_EQ("0.01 0.001", format_two_doubles(0.01, 0.001));
  EXPECT_EQ("2 1.5", format_two_doubles(2.0, 1.5));
  EXPECT_EQ("-630000.25 100", format_two_doubles(-630000.25, 100.0));
  EXPECT_EQ("0 0.000000001", format_two_doubles(0.0, 1e-9));
}

TEST(StrataOptions, ProgramEndsWithTheExpectedTextAndCode)
{
  ScratchDirectory folder("strata_options_");
  const std::string in = one_point_file(folder, "in.las");
  const std::string second = one_point_file(folder, "second.las");
  const std::string third = one_point_file(folder, "third.las");
  const std::string in_stx = folder.file("in.stx");
  const std::string nothing_to_delete = "ERROR: nothing to delete, zero layers in '" + in_stx +
                                        "'\n         run ended at '" + in + "'. no output written for it\n";
  const std::string no_stx = "WARNING: could not open STX file for '" + in + "' ... skipping\n";
  const std::string out = folder.file("out.las");
  struct Case
  {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"-version"}, 0, VERSION},
      {{"-i", in, "-del"}, 1, "ERROR: '-del' needs at least one argument: layer index\n"},
      {{"-i", in, "-del", "33"}, 1, "ERROR: layer index must be between 1 and 32\n"},
      {{"-i", in, "-bogus"}, 1, "ERROR: cannot understand argument '-bogus'\n" + USAGE},
      {{"-v"}, 1, "ERROR: no input specified\n" + USAGE},
      {{"-i", in, "-o", in}, 1, PROTOTYPE + "ERROR: input and output file name are identical\n"},
      // the layer file of an input is no output either
      {{"-i", in, "-istx", "-o", in_stx},
       1,
       PROTOTYPE + "ERROR: output file '" + in_stx + "' is '" + in_stx + "' of the input file '" + in +
           "'. no output written\n"},
      // nor is the input under another spelling
      {{"-i", in, "-istx", "-o", folder.file("./in.las")},
       1,
       PROTOTYPE + "ERROR: output file '" + folder.file("./in.las") + "' is the input file '" + in +
           "'. no output written\n"},
      {{"-i", second, "-i", in, "-o", in}, 1, PROTOTYPE + "ERROR: input and output file name are identical\n"},
      // the run's warnings come first, as in a run of one process
      {{"-i", in, "-i", second, "-i", third, "-cores", "65"},
       1,
       PROTOTYPE + "ERROR: cannot run 65 processes at once. at most 64 are possible\n"},
      // a forgotten value does not take the next word as 0
      {{"-i", in, "-i", second, "-cores", "abc", "-istx", "-o", out}, 1, "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-i", in, "-istx", "-keep_z", "1", "-o", out}, 1, "ERROR: '-keep_z' needs a number, not '-o'\n"},
      // a failing parser of the library ends the run with code 1
      {{"-i", in, "-o"}, 1, "ERROR: '-o' needs 1 argument: file_name\n"},
      // a missing layer file skips the input when listing, which is no error
      {{"-i", in}, 0, PROTOTYPE + no_stx},
      // a deletion from an input without layer file deletes more layers than there are; the command
      // was understood, and no usage text follows; the cause names the STX file, the run's words the input
      {{"-i", in, "-del_last", "9"}, 1, PROTOTYPE + nothing_to_delete},
      {{"-i", in, "-del", "1"}, 1, PROTOTYPE + nothing_to_delete},
      {{"-i", in, "-cores", "4"}, 0, "WARNING: only 1 input files. ignoring '-cores 4' ...\n" + PROTOTYPE + no_stx},
      {{"\x96i", in, "\x96short"}, 0, PROTOTYPE + no_stx},
      // a listing writes no point file, whatever output is asked for
      {{"-i", in, "-o", out}, 0, PROTOTYPE + NO_POINT_FILE + no_stx},
      {{"-i", in, "-odir", folder.name(), "-olas"}, 0, PROTOTYPE + NO_POINT_FILE + no_stx},
      {{"-i", in, "-short", "-stdout"}, 0, PROTOTYPE + NO_POINT_FILE + no_stx},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.err, result.err);
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(in_stx));
  }
  // -h prints the library's option summaries, then the version line and the usage
  const ToolRun help = run({"-h"}, folder);
  EXPECT_EQ(1, help.exit_code);
  const std::string tail = VERSION + USAGE;
  ASSERT_GT(help.err.size(), tail.size());
  EXPECT_EQ(tail, help.err.substr(help.err.size() - tail.size()));
}

// The standard input has no name and so no STX file: each mode that needs one ends with exit code 1
// after the ERROR line that says so, and nothing is written.
TEST(StrataOptions, StandardInputHasNoLayersAndFailsTheRun)
{
  ScratchDirectory folder("strata_options_");
  const std::vector<U8> bytes = file_bytes(one_point_file(folder, "in.las"));
  const std::string points(bytes.begin(), bytes.end());
  const std::string out = folder.file("out.las");
  const std::string no_name =
      "ERROR: the standard input ('-stdin') has no STX file. layers need a point file named with '-i'\n";
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-stdin"}, PROTOTYPE + no_name},
      {{"-stdin", "-o", out}, PROTOTYPE + NO_POINT_FILE + no_name},
      {{"-stdin", "-istx", "-o", out}, PROTOTYPE + no_name},
      {{"-stdin", "-istx", "-stdout"}, PROTOTYPE + no_name},
      {{"-stdin", "-del", "1"}, PROTOTYPE + no_name},
      {{"-stdin", "-add", "-keep_class", "2"}, PROTOTYPE + no_name},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.back());
    const ToolRun result = run(c.args, folder, points);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(c.err, result.err);
    EXPECT_FALSE(file_exists(out));
  }
}

TEST(StrataOptions, StartedWithoutArgumentsItAsksForTheNamesAndWaits)
{
  ScratchDirectory folder("strata_options_");
  const std::string in = one_point_file(folder, "in.las");
  const std::string blank = one_point_file(folder, "blank.las ");
  // answers that are not typed on a terminal show no line end: each prompt gets one of its own, so
  // that what follows starts a line
  const std::string asked = "strata.exe is better run in the command line\nenter input file: \nenter output file: \n";
  struct Case
  {
    std::string typed;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      // the typed input is listed (its layer file is missing), then the program waits for ENTER
      {in + "\r\n" + folder.file("out.las") + "\n", 0,
       asked + PROTOTYPE + NO_POINT_FILE + "WARNING: could not open STX file for '" + in +
           "' ... skipping\n<press ENTER>\n"},
      // only the line end goes: a name that ends in blanks keeps them
      {blank + "\n\n", 0,
       asked + PROTOTYPE + "WARNING: could not open STX file for '" + blank + "' ... skipping\n<press ENTER>\n"},
      // the end of the input names no file
      {"", 1, asked + "ERROR: no input specified\n" + USAGE + "<press ENTER>\n"},
      // a last answer without its line end is still taken
      {in + "\n" + folder.file("out.las"), 0,
       asked + PROTOTYPE + NO_POINT_FILE + "WARNING: could not open STX file for '" + in +
           "' ... skipping\n<press ENTER>\n"},
      {in + "\n" + in + "\n", 1,
       asked + PROTOTYPE + "ERROR: input and output file name are identical\n<press ENTER>\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.typed);
    const ToolRun result = run({}, folder, c.typed);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.err, result.err);
  }
}
