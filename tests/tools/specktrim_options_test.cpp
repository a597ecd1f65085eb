// specktrim's command line: what its options set, the exact texts and exit codes of refused options,
// and the options of later steps that end the run with an error for now.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/openers/LASreadOpener.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"
#include "tools/specktrim/specktrim_options.hpp"

using specktrim_test::run;
using tool_test::one_point_file;
using tool_test::ToolRun;

namespace {

// Compared character for character: it must follow the error text when no input is given or no
// display can be opened, and it closes the output of -h. A doubled backslash here is one backslash
// in the printed text.
const std::string USAGE =
    "usage:\n"
    "specktrim -i in.pcz -o out.pcz\n"
    "specktrim -i raw\\*.pcz -step 2 -isolated 3 -odir D:\\denoised -opcz\n"
    "specktrim -i *.pcz -step 4 -isolated 5 -opcz -remove_noise\n"
    "specktrim -i *.pcz -step 3 -isolated 10 -opcz -flag_as_withheld\n"
    "specktrim -i tiles\\*.pcz -step 3 -isolated 3 -classify_as 31 -odir denoised -opcz\n"
    "specktrim -h\n";

// The whole stderr of -version, and the part of the -h output just before USAGE. It has to change
// together with the number the tool prints.
const std::string VERSION = "specktrim (170828) of Vantrell by quillmarsh GmbH\n";

// parses the words as the tool's own options (the program name goes first)
struct Parsed
{
  // go_on tells whether the run may continue. The tests look at exit_code only where go_on is
  // false.
  ParseOutcome outcome;
  // Holds the defaults wherever no option touched them: isolated 5, 1000 MB, CLASSIFY with class
  // 7, an ignore mask of 0 and steps of 0. A step of 0 means none was typed; the run then grids
  // with 4 (see StepsReachTheGridAndAnEnDashActsAsHyphen).
  SpecktrimSettings settings;
  // Copied into strings of their own, because the opener they come from ends with parse().
  std::vector<std::string> inputs;
  std::string err;
};

// Runs the parser inside the test process, without starting the program. The words come by value
// since parse() puts one in front and hands out writable pointers into them, while the callers'
// tables are const.
Parsed parse(std::vector<std::string> words)
{
  // Has to come before the pointers are taken: inserting moves the strings, and pointers taken
  // earlier would dangle. With it, {"-step", "2"} reaches the parser with a count of 3.
  words.insert(words.begin(), "specktrim");
  std::vector<char*> argv;
  // The loop variable is a reference so that the pointer leads into `words`, which lives until
  // parse() returns; a copy would be gone after each turn. An empty word gives a pointer to its
  // terminating zero, so the case {"-step_xy", ""} passes a real, empty argument.
  for (std::string& word : words) argv.push_back(&word[0]);
  Parsed parsed;
  LASreadOpener read_opener;
  // GoogleTest allows one stderr capture at a time, so each start needs its GetCapturedStderr()
  // before the next parse(). Nothing between the two may return early.
  testing::internal::CaptureStderr();
  // No null pointer ends argv here, unlike in main(), so the count is the parser's only bound.
  parsed.outcome = parse_specktrim_options(static_cast<int>(argv.size()), argv.data(), &parsed.settings, &read_opener);
  parsed.err = testing::internal::GetCapturedStderr();
  for (U32 i = 0; i < read_opener.get_file_name_number(); i++) parsed.inputs.push_back(read_opener.get_file_name(i));
  return parsed;
}

}  // namespace

// Each case gives the expected value of every setting in its table, not just of the option it
// names, so an option that also disturbs another setting fails. The number of processes is not a
// column; ValueThatIsNoNumberEndsWithCode1 checks it at its end.
TEST(SpecktrimOptions, SetTheSettingsOfTheRun)
{
  struct Case
  {
    std::vector<std::string> words;
    // 64-bit, and compared for exact equality below: a 32-bit float would turn 0.2 into about
    // 0.200000003 and 1e-50 into 0.
    F64 step_xy, step_z;
    // A threshold too large for 32 bits is held at 2147483646, one below the largest I32, as the
    // case with 99999999999 shows.
    I32 isolated;
    // In bytes, while -mem counts in MB. The upper limit of 2000 MB is 2097152000 bytes and fits;
    // 5000 MB would be 5242880000, more than a U32 holds.
    U32 memory_budget;
    NoiseMode mode;
    U8 classify_as;
    // Bit n stands for class n: ignoring 2 and 9 gives 4 + 512 = 516. Class 31 takes the top bit,
    // which is why the shifts below start from the unsigned 1u.
    U32 ignore_mask;
    // The words the parser took as file names, in their order. This shows where an option with a
    // variable number of values stops: after "-ignore_class 2 9" the word "x" is an input.
    std::vector<std::string> inputs;
    std::string err;
  };
  const U32 MB = 1048576;
  const Case cases[] = {
      {{"a.las"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {"a.las"}, ""},
      {{"-step", "2"}, 2, 2, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-step_xy", "3", "-step_z", "1"}, 3, 1, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      // steps are held as typed, also those a 32-bit float does not hold
      {{"-step", "0.2"}, 0.2, 0.2, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-step_xy", "0.3", "-step_z", "0.01"}, 0.3, 0.01, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-step", "1e-50"}, 1e-50, 1e-50, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-isolated", "3", "-classify_as", "31"}, 0, 0, 3, 1000 * MB, NoiseMode::CLASSIFY, 31, 0, {}, ""},
      {{"-isolated", "99999999999"}, 0, 0, 2147483646, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-remove_noise"}, 0, 0, 5, 1000 * MB, NoiseMode::REMOVE, 7, 0, {}, ""},
      {{"-flag_as_withheld"}, 0, 0, 5, 1000 * MB, NoiseMode::FLAG_AS_WITHHELD, 7, 0, {}, ""},
      {{"-mem", "700"}, 0, 0, 5, 700 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-mem", "300"},
       0,
       0,
       5,
       500 * MB,
       NoiseMode::CLASSIFY,
       7,
       0,
       {},
       "WARNING: requesting less than 500 MB of memory not possible\n"},
      {{"-mem", "5000"},
       0,
       0,
       5,
       2000 * MB,
       NoiseMode::CLASSIFY,
       7,
       0,
       {},
       "WARNING: requesting more than 2000 MB of memory not possible\n"},
      // the first word after -ignore_class always names a class, later ones while they begin with 1 to 9
      {{"-ignore_class", "2", "9", "x"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, (1u << 2) | (1u << 9), {"x"}, ""},
      {{"-ignore_class", "0", "2"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, (1u << 0) | (1u << 2), {}, ""},
      {{"-ignore_class", "2", "0"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 1u << 2, {"0"}, ""},
      {{"-ignore_class", "31"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 1u << 31, {}, ""},
      // exponents and hexadecimal numbers read as numbers, for integers too, which are truncated
      {{"-step", "2.5e-1", "-isolated", "3.0"}, 0.25, 0.25, 3, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {}, ""},
      {{"-mem", "7e2", "-classify_as", "9.9"}, 0, 0, 5, 700 * MB, NoiseMode::CLASSIFY, 9, 0, {}, ""},
      // the optional count of layers after -istx is a number; a name that does not look like one is an input
      {{"-istx", "3", "a.las"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {"a.las"}, ""},
      {{"-istx", "tile_2019.las"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, 0, {"tile_2019.las"}, ""},
      {{"-ignore_class", "0x2", "1e1"}, 0, 0, 5, 1000 * MB, NoiseMode::CLASSIFY, 7, (1u << 2) | (1u << 10), {}, ""},
  };
  for (const Case& c : cases)
  {
    // The second word is read only where there is one; the case "a.las" has a single word.
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const Parsed parsed = parse(c.words);
    EXPECT_TRUE(parsed.outcome.go_on);
    EXPECT_EQ(c.step_xy, parsed.settings.step_xy);
    EXPECT_EQ(c.step_z, parsed.settings.step_z);
    EXPECT_EQ(c.isolated, parsed.settings.isolated);
    EXPECT_EQ(c.memory_budget, parsed.settings.memory_budget);
    EXPECT_EQ(c.mode, parsed.settings.mode);
    EXPECT_EQ(c.classify_as, parsed.settings.classify_as);
    EXPECT_EQ(c.ignore_mask, parsed.settings.ignore_mask);
    EXPECT_EQ(c.inputs, parsed.inputs);
    EXPECT_EQ(c.err, parsed.err);
  }
}

// Covers three kinds of refusal: a missing value, a number outside the option's range and an
// unknown option. Each has its own wording, and the whole text is compared.
TEST(SpecktrimOptions, RefusedOptionsPrintTheirTextAndEndWithCode1)
{
  struct Case
  {
    std::vector<std::string> words;
    std::string err;
  };
  // A leading hyphen does not stop a word from being a number: -1e-3 is read and then refused for
  // its sign, whereas nan is refused as no number before any check of the range. Later classes are
  // checked like the first, so "2 200" fails on 200. The low five bits of 33 are 1, so masking it
  // would silently ignore class 1.
  const Case cases[] = {
      {{"-mem"}, "ERROR: '-mem' needs 1 argument: number\n"},
      {{"-cores"}, "ERROR: '-cores' needs 1 argument: number\n"},
      {{"-step"}, "ERROR: '-step' needs 1 argument: step size\n"},
      {{"-step", "0"}, "ERROR: '-step' needs positive number as argument\n"},
      {{"-step", "nan"}, "ERROR: '-step' needs a number, not 'nan'\n"},
      {{"-step_xy"}, "ERROR: '-step_xy' needs 1 argument: xy step size\n"},
      {{"-step_xy", "-1"}, "ERROR: '-step_xy' needs positive number as argument\n"},
      {{"-step_z"}, "ERROR: '-step_z' needs 1 argument: step size\n"},
      {{"-step_z", "-1e-3"}, "ERROR: '-step_z' needs positive number as argument\n"},
      {{"-isolated"}, "ERROR: '-isolated' needs 1 argument: threshold\n"},
      {{"-isolated", "0"}, "ERROR: '-isolated' needs positive number as argument\n"},
      {{"-classify_as"}, "ERROR: '-classify_as' needs 1 argument: classification code\n"},
      {{"-classify_as", "0"}, "ERROR: '-classify_as' needs a code between 1 and 31 as argument\n"},
      {{"-classify_as", "32"}, "ERROR: '-classify_as' needs a code between 1 and 31 as argument\n"},
      {{"-ignore_class"}, "ERROR: '-ignore_class' needs 1 at least argument: classification\n"},
      // a code the 32-bit mask cannot hold is refused, not taken as its low five bits
      {{"-ignore_class", "33"}, "ERROR: cannot ignore classification 33 because it is larger than 31\n"},
      {{"-ignore_class", "2", "200"}, "ERROR: cannot ignore classification 200 because it is larger than 31\n"},
      {{"-ignore_class", "-2"}, "ERROR: cannot ignore classification -2 because it is smaller than 0\n"},
      {{"-unknown"}, "ERROR: cannot understand argument '-unknown'\n"},
      {{"-istxdir"}, "ERROR: '-istxdir' needs 1 argument: directory name\n"},
      {{"-ostxdir"}, "ERROR: '-ostxdir' needs 1 argument: directory name\n"},
  };
  for (const Case& c : cases)
  {
    // Several cases share their first word; the expected text in the failure message tells them
    // apart.
    SCOPED_TRACE(c.words[0]);
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.outcome.go_on);
    EXPECT_EQ(1, parsed.outcome.exit_code);
    EXPECT_EQ(c.err, parsed.err);
  }
}

// The whole word must be a number: "2x" and "0.5m" are refused, not read as 2 and 0.5. The message
// quotes the word as it was typed, so 0.5 processes are reported as '0.5' and not as 0.
TEST(SpecktrimOptions, ValueThatIsNoNumberEndsWithCode1)
{
  struct Case
  {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"-cores", "abc", "a.las"}, "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-mem", "-remove_noise"}, "ERROR: '-mem' needs a number, not '-remove_noise'\n"},
      {{"-step", "fine"}, "ERROR: '-step' needs a number, not 'fine'\n"},
      {{"-step_xy", ""}, "ERROR: '-step_xy' needs a number, not ''\n"},
      {{"-step_z", "abc"}, "ERROR: '-step_z' needs a number, not 'abc'\n"},
      {{"-isolated", "-quiet"}, "ERROR: '-isolated' needs a number, not '-quiet'\n"},
      {{"-classify_as", "noise"}, "ERROR: '-classify_as' needs a number, not 'noise'\n"},
      {{"-ignore_class", "-remove_noise"}, "ERROR: '-ignore_class' needs a number, not '-remove_noise'\n"},
      {{"-cores", "2x"}, "ERROR: '-cores' needs a number, not '2x'\n"},
      {{"-isolated", "3abc"}, "ERROR: '-isolated' needs a number, not '3abc'\n"},
      {{"-step", "0.5m"}, "ERROR: '-step' needs a number, not '0.5m'\n"},
      {{"-ignore_class", "2", "9abc"}, "ERROR: '-ignore_class' needs a number, not '9abc'\n"},
      // in the place of the optional count of layers, a word that looks like a number but is none
      {{"-istx", "2019_tile.las"},
       "ERROR: '-istx' needs a number, not '2019_tile.las'. to name a file, write '-i 2019_tile.las' or "
       "'./2019_tile.las'\n"},
      {{"-istx", "nan"}, "ERROR: '-istx' needs a number, not 'nan'\n"},
      // a number of processes below 1 runs none
      {{"-cores", "0"}, "ERROR: '-cores' needs a positive number of processes, not '0'\n"},
      {{"-cores", "-3"}, "ERROR: '-cores' needs a positive number of processes, not '-3'\n"},
      {{"-cores", "0.5"}, "ERROR: '-cores' needs a positive number of processes, not '0.5'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.words[0]);
    const Parsed parsed = parse(c.words);
    EXPECT_FALSE(parsed.outcome.go_on);
    EXPECT_EQ(1, parsed.outcome.exit_code);
    EXPECT_EQ(c.err, parsed.err);
  }
  // a count of processes is truncated toward zero
  EXPECT_EQ(3, parse({"-cores", "3.9"}).settings.cores);
  // The prefix selects base 16. Read as decimal, the word would stop at the x and be refused as
  // "2x" is.
  EXPECT_EQ(16, parse({"-cores", "0x10"}).settings.cores);
}

// A forgotten value does not take the next option as 0: the run ends with code 1 before any output
// is written.
TEST(SpecktrimOptions, ProgramRefusesAValueInWhichNoNumberBegins)
{
  ScratchDirectory folder("specktrim_numbers_");
  const std::string in = one_point_file(folder, "f3.las");
  // Needed by the case with -cores, which names two inputs and no -o, so that its outputs would be
  // named after the inputs with "_out" added.
  const std::string second = one_point_file(folder, "second.las");
  const std::string out = folder.file("out.las");
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  };
  // Most of these options are not among the tool's own settings; the same rule about numbers has
  // to hold for them. In the first case -keep_z has its first value, and it is the second that is
  // missing.
  const Case cases[] = {
      {{"-i", in, "-keep_z", "100", "-remove_noise", "-o", out},
       "ERROR: '-keep_z' needs a number, not '-remove_noise'\n"},
      {{"-i", in, second, "-cores", "abc", "-odix", "_out"}, "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-i", in, "-translate_z", "-o", out}, "ERROR: '-translate_z' needs a number, not '-o'\n"},
      {{"-i", in, "-epsg", "-o", out}, "ERROR: '-epsg' needs a number, not '-o'\n"},
      {{"-i", in, "-chunk_size", "-o", out}, "ERROR: '-chunk_size' needs a number, not '-o'\n"},
  };
  for (const Case& c : cases)
  {
    // Every case begins with -i, so the expected text serves as the label.
    SCOPED_TRACE(c.err);
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(c.err, result.err);
    // Nothing is deleted between the cases, so a file written by one of them makes the later ones
    // fail as well.
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(folder.file("f3_out.las")));
    EXPECT_FALSE(file_exists(folder.file("second_out.las")));
  }
}

// Runs the program itself, so it also covers what is decided after parsing: whether there is an
// input, whether input and output are the same file, and how many processes may run.
TEST(SpecktrimOptions, ProgramEndsWithTheExpectedTextAndCode)
{
  ScratchDirectory folder("specktrim_options_");
  const std::string in = one_point_file(folder, "in.las");
  const std::string second = one_point_file(folder, "second.las");
  struct Case
  {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // Usage follows only where no input is given or the front-end cannot open; a wrong option prints
  // its error alone. The case of 65 processes needs two inputs, because with a single one -cores
  // is ignored with a warning and the run goes on.
  const Case cases[] = {
      {{"-version"}, 0, VERSION},
      {{"-step", "0", "-i", in}, 1, "ERROR: '-step' needs positive number as argument\n"},
      {{"-i", in, "-mem"}, 1, "ERROR: '-mem' needs 1 argument: number\n"},
      {{"-i", in, "-bogus"}, 1, "ERROR: cannot understand argument '-bogus'\n"},
      {{"-v"}, 1, "ERROR: no input specified\n" + USAGE},
      {{"-i", in, "-o", in}, 1, "ERROR: input and output file name are identical\n"},
      // the front-end without a display (the tests run without one)
      {{}, 1, "ERROR: cannot open the graphical front-end: no display\n" + USAGE},
      {{"-i", in, "-gui"}, 1, "ERROR: cannot open the graphical front-end: no display\n" + USAGE},
      {{"-i", in, "-i", second, "-cores", "65"},
       1,
       "ERROR: cannot run 65 processes at once. at most 64 are possible\n"},
      {{"-i", in, "-ignore_class"}, 1, "ERROR: '-ignore_class' needs 1 at least argument: classification\n"},
      // a failing parser of the library ends the run with code 1 too
      {{"-i", in, "-o"}, 1, "ERROR: '-o' needs 1 argument: file_name\n"},
  };
  for (const Case& c : cases)
  {
    // back() on an empty vector is undefined, and one case has no arguments at all.
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ(c.err, result.err);
  }
  // -h prints the library's option summaries, then the version line and the usage
  const ToolRun help = run({"-h"}, folder);
  EXPECT_EQ(0, help.exit_code);
  const std::string tail = VERSION + USAGE;
  // ASSERT, not EXPECT, because the next line subtracts these sizes: with a shorter text the
  // unsigned difference would wrap and substr() would throw. Strictly greater also demands that
  // something is printed before the tail.
  ASSERT_GT(help.err.size(), tail.size());
  EXPECT_EQ(tail, help.err.substr(help.err.size() - tail.size()));
}

TEST(SpecktrimOptions, WarningsLeaveTheRunGoing)
{
  ScratchDirectory folder("specktrim_options_");
  const std::string in = one_point_file(folder, "in.las");
  const std::string out = folder.file("out.las");
  // T is what without_times() leaves in place of the measured seconds. The only point of the file
  // has no neighbours to reach the default threshold of 5, so it counts as noise.
  const std::string done = "done with '" + out + "'. took T sec. found 1 noise points.\n";
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-i", in, "-o", out, "-mem", "300"}, "WARNING: requesting less than 500 MB of memory not possible\n" + done},
      {{"-i", in, "-o", out, "-mem", "5000"}, "WARNING: requesting more than 2000 MB of memory not possible\n" + done},
      {{"-i", in, "-o", out, "-cores", "4"}, "WARNING: only 1 input files. ignoring '-cores 4' ...\n" + done},
  };
  for (const Case& c : cases)
  {
    // Relies on every case starting with -i, in, -o, out, which puts the option under test at
    // index 4 and its value at 5.
    SCOPED_TRACE(c.args[4] + " " + c.args[5]);
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(c.err, tool_test::without_times(result.err));
    EXPECT_TRUE(file_exists(out));
    // Removed so that file_exists() in the next case can only be true through that case's own run.
    unlink(out.c_str());
  }
}

// Follows the steps from the command line to the line printed when the points are gridded,
// including the 4 used when none is typed.
TEST(SpecktrimOptions, StepsReachTheGridAndAnEnDashActsAsHyphen)
{
  ScratchDirectory folder("specktrim_options_");
  const std::string in = one_point_file(folder, "in.las");
  const std::string out = folder.file("out.las");
  struct Case
  {
    std::vector<std::string> args;
    std::string gridding;
  };
  // \x96 is the en dash of Windows code page 1252. A hexadecimal escape takes in every hex digit
  // after it, so it works before "step" and "vv", but an option starting with a letter from a to f
  // would need the literal split after \x96.
  const Case cases[] = {
      {{}, "gridding 1 points with step_xy 4 units and step_z 4 units ...\n"},
      {{"-step", "2"}, "gridding 1 points with step_xy 2 units and step_z 2 units ...\n"},
      {{"-step_xy", "3", "-step_z", "1"}, "gridding 1 points with step_xy 3 units and step_z 1 units ...\n"},
      {{"\x96step", "2.5"}, "gridding 1 points with step_xy 2.5 units and step_z 2.5 units ...\n"},
      // the steps as typed, not as a 32-bit float holds them (0.30000001)
      {{"-step_xy", "0.3", "-step_z", "0.7"}, "gridding 1 points with step_xy 0.3 units and step_z 0.7 units ...\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.gridding);
    // The en dash before vv makes every case depend on it being accepted: without -vv the gridding
    // line would not be printed.
    std::vector<std::string> args = {"-i", in, "-o", out, "\x96vv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code);
    // Compares the first line with its line break. If there is none, find() returns npos, adding 1
    // wraps to 0, and the comparison fails on an empty string instead of throwing.
    EXPECT_EQ(c.gridding, result.err.substr(0, result.err.find('\n') + 1));
  }
}
