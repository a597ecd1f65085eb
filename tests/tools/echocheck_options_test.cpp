// echocheck's command line: what its options set, the mode they choose, and the exit code of every
// way a run can end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/openers/LASreadOpener.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tools/echocheck/echocheck_options.hpp"

using tool_test::ToolRun;

namespace {

// Stderr begins with this block in the runs below that get as far as using layer files. The table
// of errors compares only the beginning of the output, so the block has to come first and appear
// once, with the error right behind it. A run that stops at '-istxdir' without its directory
// prints the error alone.
const std::string LAYER_WARNINGS =
    "WARNING: do not expect STX files to work across different versions\n"
    "         of Vantrell because the development of strata is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

// The complete usage text, compared character by character. It follows the error for a word no
// parser takes, for a missing input and for a front-end that cannot open, and it ends the output
// of -h. Errors about a bad value do not carry it in the tests that compare the whole output, so
// adding it to such an error would break them.
const std::string USAGE =
    "usage:\n"
    "echocheck -i in.pcz -repair_number_of_returns -o out.pcz\n"
    "echocheck -i in.pcz -check_return_numbering\n"
    "echocheck -i strips\\*.pcz -check_return_numbering -classify_as 8 -odix _marked -opcz\n"
    "echocheck -i strips\\*.pcz -check_return_numbering -flag_as_synthetic -odix _flagged -opcz\n"
    "echocheck -i strips\\*.pcz -check_return_numbering -flag_as_withheld -odir strips_flagged -opcz\n"
    "echocheck -i bad_files\\*.pcz -repair_number_of_returns -odir good_files -opcz\n"
    "echocheck -i in.pcz -histo return_distance 0.05\n"
    "echocheck -i in.pcz -histo return_distance 0.05 0.0 2.99\n"
    "echocheck -i in.pcz -histo angle_bigger_error 0.1\n"
    "echocheck -h\n";

// What one call of the parser leaves behind, gathered within the test process so that settings can
// be checked without starting the program or opening a file.
struct Parsed
{
  ParseOutcome outcome;
  EchocheckSettings settings;
  std::vector<std::string> left;  // the words no option took
  std::string err;
};

// Runs the parser on a command line built from the words. They are taken by value because the
// parser gets writable pointers into them and blanks the words it consumes, and the caller's table
// must stay as it was.
Parsed parse(std::vector<std::string> words)
{
  // The program name has to be in place before any pointer is taken: inserting moves the strings,
  // and short strings keep their characters inside the object, so earlier pointers would dangle.
  words.insert(words.begin(), "echocheck");
  std::vector<char*> argv;
  // An empty word still gives a valid pointer, to its terminating null. That is what the row with
  // an empty bin size relies on.
  for (std::string& word : words) argv.push_back(&word[0]);
  Parsed parsed;
  // The parser reports straight to stderr, so the capture must enclose just this call. It has to
  // be ended before the next parse, since only one capture of stderr can be open at a time.
  testing::internal::CaptureStderr();
  parsed.outcome = parse_echocheck_options(static_cast<int>(argv.size()), argv.data(), &parsed.settings);
  parsed.err = testing::internal::GetCapturedStderr();
  // Index 0 is the program name and is passed over. A consumed word has become an empty string, so
  // what still has a first character was left over; an empty word given by the test itself is
  // therefore not listed here.
  for (size_t i = 1; i < argv.size(); i++)
  {
    if (argv[i][0]) parsed.left.push_back(argv[i]);
  }
  return parsed;
}

}  // namespace

// Each row parses into fresh settings and checks all the fields of the row, including those its
// options should not touch, so an option that spills into a neighbouring setting fails here.
TEST(EchocheckOptions, SetTheSettingsAndChooseTheMode)
{
  struct Case
  {
    std::vector<std::string> words;
    EchocheckMode mode;
    F64 distance_bin, distance_min, distance_max, angle_bin, detail_bin;
    F64 detail_min, detail_max;
    I32 mark_class;
    bool flag_synthetic, flag_withheld;
    U32 ignored_classes;
  };
  // The limits of the distance range while none is typed, -FAR and FAR, so that no range is the
  // same as a very wide one. The comparison is exact and in double precision; a setting that had
  // passed through a single would no longer equal 2e37.
  const F64 FAR = 2e37;
  // Both limits of the detail histogram stay at this one value until '-histo scan_angle_detail'
  // sets them.
  const F64 EMPTY = -2e37;
  // The rows pair options in both orders to show what depends on order. Checking wins over
  // repairing whichever comes first, and storing wins over repairing too. Marking does depend on
  // it: '-flag_as_withheld -classify_as 9' ends with the flag off, while '-classify_as 9
  // -flag_as_withheld' ends with the flag on and the class still 9. Without a mode option the
  // result is HISTOGRAM, even with no '-histo'. Ignored classes are bits: 2, 9 and 7 give 4 + 512
  // + 128 = 644, and class 31 needs the unsigned 1u for its shift.
  const Case cases[] = {
      {{"-histo", "return_distance", "0.05", "0.0", "2.99"},
       EchocheckMode::HISTOGRAM,
       0.05,
       0.0,
       2.99,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      // the limits are taken as typed, a negative minimum too
      {{"-histo", "return_distance", "0.05", "-1", "2"},
       EchocheckMode::HISTOGRAM,
       0.05,
       -1.0,
       2.0,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      {{"-histo", "angle_bigger_error", "0.1", "-histo", "scan_angle_detail", "1", "10", "20"},
       EchocheckMode::HISTOGRAM,
       0,
       -FAR,
       FAR,
       0.1,
       1.0,
       10.0,
       20.0,
       12,
       false,
       false,
       0},
      {{"-check_return_numbering", "-repair_number_of_returns"},
       EchocheckMode::CHECK,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      {{"-repair_number_of_returns", "-check_return_numbering"},
       EchocheckMode::CHECK,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      {{"-store_as_extra_bytes", "-repair_number_of_returns"},
       EchocheckMode::REPAIR,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      {{"-repair_number_of_returns", "-store_in_user_data"},
       EchocheckMode::STORE,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       0},
      {{"-flag_as_withheld", "-classify_as", "9"},
       EchocheckMode::HISTOGRAM,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       9,
       false,
       false,
       0},
      {{"-classify_as", "9", "-flag_as_withheld"},
       EchocheckMode::HISTOGRAM,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       9,
       false,
       true,
       0},
      {{"-flag_as_synthetic"}, EchocheckMode::HISTOGRAM, 0, -FAR, FAR, 0, 0, EMPTY, EMPTY, 12, true, false, 0},
      {{"-ignore_class", "2", "9", "7"},
       EchocheckMode::HISTOGRAM,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       (1u << 2) | (1u << 9) | (1u << 7)},
      {{"-ignore_class", "2", "0"},
       EchocheckMode::HISTOGRAM,
       0,
       -FAR,
       FAR,
       0,
       0,
       EMPTY,
       EMPTY,
       12,
       false,
       false,
       1u << 2},
      {{"-ignore_class", "31"}, EchocheckMode::HISTOGRAM, 0, -FAR, FAR, 0, 0, EMPTY, EMPTY, 12, false, false, 1u << 31},
  };
  for (const Case& c : cases)
  {
    // The joined words name the failing row. Several rows begin with the same option, so the first
    // word alone would not tell them apart.
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    const Parsed parsed = parse(c.words);
    // The mode is worked out from the finished settings, not fixed while parsing, which is why the
    // order of the mode options does not matter. The outcome is not asserted in this loop because
    // the row '-ignore_class 2 0' sets its bit and still ends in an error.
    EXPECT_EQ(c.mode, choose_mode(parsed.settings));
    // Exact comparison is intended: the text 0.05 must become the same double as the literal 0.05.
    EXPECT_EQ(c.distance_bin, parsed.settings.distance_bin);
    EXPECT_EQ(c.distance_min, parsed.settings.distance_min);
    EXPECT_EQ(c.distance_max, parsed.settings.distance_max);
    EXPECT_EQ(c.angle_bin, parsed.settings.angle_bin);
    EXPECT_EQ(c.detail_bin, parsed.settings.detail_bin);
    EXPECT_EQ(c.detail_min, parsed.settings.detail_min);
    EXPECT_EQ(c.detail_max, parsed.settings.detail_max);
    EXPECT_EQ(c.mark_class, parsed.settings.mark_class);
    EXPECT_EQ(c.flag_synthetic, parsed.settings.flag_synthetic);
    EXPECT_EQ(c.flag_withheld, parsed.settings.flag_withheld);
    EXPECT_EQ(c.ignored_classes, parsed.settings.ignored_classes);
  }
  // the words left over fail as words no parser takes
  const Parsed zero = parse({"-ignore_class", "2", "0"});
  // '-ignore_class' takes the 2 and leaves the 0, which then fails like any unknown word. A list
  // of classes can thus go on with 9 or 7 but not with 0.
  EXPECT_EQ("ERROR: cannot understand argument '0'\n" + USAGE, zero.err);
}

// Each row has a word where a number belongs. The message names the option and the offending word,
// and the exact comparison also shows that no usage text follows.
TEST(EchocheckOptions, ValueThatIsNoNumberEndsWithCode1)
{
  struct Case
  {
    std::vector<std::string> words;
    std::string err;
  };
  // The entire word has to be a number, so '2abc', '7x' and '1.2.3' are refused although a number
  // begins them. In the row with 'inf' and '-remove' the error names '-remove': 'inf' begins like
  // a number and opens the optional range, which then demands a maximum. A plain '-remove' right
  // after the bin size would have meant that no range was given.
  const Case cases[] = {
      {{"-cores", "abc"}, "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-len_report", "-v"}, "ERROR: '-len_report' needs a number, not '-v'\n"},
      {{"-error", "half"}, "ERROR: '-error' needs a number, not 'half'\n"},
      {{"-classify_as", "-repair_number_of_returns"},
       "ERROR: '-classify_as' needs a number, not '-repair_number_of_returns'\n"},
      {{"-ignore_class", "ground"}, "ERROR: '-ignore_class' needs a number, not 'ground'\n"},
      {{"-histo", "return_distance", "wide"}, "ERROR: '-histo' needs a number, not 'wide'\n"},
      {{"-histo", "angle_bigger_error", ""}, "ERROR: '-histo' needs a number, not ''\n"},
      {{"-histo", "scan_angle_detail", "1", "-10", "max"}, "ERROR: '-histo' needs a number, not 'max'\n"},
      {{"-histo", "scan_angle_detail", "2abc", "-10", "20"}, "ERROR: '-histo' needs a number, not '2abc'\n"},
      // a word in the place of the optional range that begins like a number must be one, and so must
      // the maximum after it
      {{"-histo", "return_distance", "0.3", "0", "nan"}, "ERROR: '-histo' needs a number, not 'nan'\n"},
      {{"-histo", "return_distance", "0.3", "nan", "1"}, "ERROR: '-histo' needs a number, not 'nan'\n"},
      {{"-histo", "return_distance", "0.3", "1.2.3", "4"}, "ERROR: '-histo' needs a number, not '1.2.3'\n"},
      {{"-histo", "return_distance", "0.3", "inf", "-remove"}, "ERROR: '-histo' needs a number, not '-remove'\n"},
      {{"-classify_as", "7x"}, "ERROR: '-classify_as' needs a number, not '7x'\n"},
      {{"-ignore_class", "2", "7x"}, "ERROR: '-ignore_class' needs a number, not '7x'\n"},
      {{"-error", "nan"}, "ERROR: '-error' needs a number, not 'nan'\n"},
  };
  for (const Case& c : cases)
  {
    // The trace shows the option only; the expected message tells apart the rows that share one.
    SCOPED_TRACE(c.words[0]);
    const Parsed parsed = parse(c.words);
    // The caller must stop on go_on being false and end with exit_code, so both are checked
    // together.
    EXPECT_FALSE(parsed.outcome.go_on);
    EXPECT_EQ(1, parsed.outcome.exit_code);
    EXPECT_EQ(c.err, parsed.err);
  }
  // exponents, negative and hexadecimal numbers read as numbers, for integers too, which are
  // truncated; the optional limits of "-histo return_distance" are passed over when the next word is
  // no number and begins like none
  const Parsed parsed = parse({"-cores", "4.0", "-len_report", "-5e-1", "-error", "1E1", "-classify_as", "8.7",
                               "-histo", "scan_angle_detail", "0x2", "-1e1", "+20"});
  // '-5e-1', '-1e1' and '+20' begin with a sign as options do, yet count as values because they
  // are complete numbers.
  EXPECT_TRUE(parsed.outcome.go_on);
  EXPECT_EQ(4, parsed.settings.cores);
  EXPECT_EQ(-0.5, parsed.settings.len_report);
  EXPECT_EQ(10.0, parsed.settings.error);
  // 8.7 becomes 8; rounding would give 9.
  EXPECT_EQ(8, parsed.settings.mark_class);
  // The hexadecimal 0x2 is read as 2.
  EXPECT_EQ(2.0, parsed.settings.detail_bin);
  EXPECT_EQ(-10.0, parsed.settings.detail_min);
  EXPECT_EQ(20.0, parsed.settings.detail_max);
  const Parsed limits = parse({"-histo", "return_distance", "5e-2", "-remove", "2"});
  EXPECT_EQ(0.05, limits.settings.distance_bin);
  // Neither word is consumed. '-remove' shows that no range follows, and the 2 behind it must not
  // be picked up as a maximum.
  EXPECT_EQ(std::vector<std::string>({"-remove", "2"}), limits.left);
}

// A forgotten value does not take the next option as 0: the run ends with code 1 before any output
// is written.
TEST(EchocheckOptions, ProgramRefusesAValueInWhichNoNumberBegins)
{
  // These runs start the real program, so that the refusal is seen to come before any file is
  // created and not only to be reported by the parser.
  ScratchDirectory folder("echocheck_numbers_");
  const std::string in = folder.file("f3.las");
  const std::string second = folder.file("second.las");
  const std::string out = folder.file("out.las");
  // Each input is a valid file with a single return, 1 of 1 at time 1.0. Only the arguments can
  // make these runs fail.
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(second, {{1.0, 1, 1}}));
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  };
  // The rows cover options of echocheck and options such as '-keep_xy' and '-iscale_intensity',
  // which must refuse in the same words. '-keep_xy' is given three of its four numbers, so the
  // next option stands in the place of the fourth. The row with two inputs uses '-odix', which
  // would give each input an output of its own.
  const Case cases[] = {
      {{"-i", in, "-keep_xy", "0", "0", "100", "-repair_number_of_returns", "-o", out},
       "ERROR: '-keep_xy' needs a number, not '-repair_number_of_returns'\n"},
      {{"-i", in, second, "-cores", "abc", "-repair_number_of_returns", "-odix", "_out"},
       "ERROR: '-cores' needs a number, not 'abc'\n"},
      {{"-i", in, "-classify_as", "-check_return_numbering", "-o", out},
       "ERROR: '-classify_as' needs a number, not '-check_return_numbering'\n"},
      {{"-i", in, "-repair_number_of_returns", "-iscale_intensity", "-o", out},
       "ERROR: '-iscale_intensity' needs a number, not '-o'\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.err);
    const ToolRun run = echocheck_test::run(c.args, folder);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(c.err, run.err);
    // All three possible output names are checked for every row: out.las for the rows with '-o',
    // the other two for the row with '-odix'. Since the folder is shared, a file left by one row
    // would also fail the rows after it.
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(folder.file("f3_out.las")));
    EXPECT_FALSE(file_exists(folder.file("second_out.las")));
  }
}

// Checks which layer options switch reading or writing on, which folder they set and which words
// they consume. Naming a folder is enough to switch the matching direction on.
TEST(EchocheckOptions, LayerFileOptions)
{
  struct Case
  {
    std::vector<std::string> words;
    bool reads_layers;
    std::string istx_directory;
    bool writes_layers;
    std::string ostx_directory;
    std::vector<std::string> left;
  };
  // '-istx' consumes a following number, negative ones included, but leaves 'a.las' alone. '-ostx'
  // consumes nothing, so its 5 is left over.
  const Case cases[] = {
      {{"-istx", "3"}, true, "", false, "", {}},
      {{"-istx", "-2"}, true, "", false, "", {}},
      {{"-istx", "a.las"}, true, "", false, "", {"a.las"}},
      {{"-istx_all"}, true, "", false, "", {}},
      {{"-istxdir", "in", "-ostx"}, true, "in", true, "", {}},
      {{"-ostxdir", "out"}, false, "", true, "out", {}},
      {{"-ostx", "5"}, false, "", true, "", {"5"}},
  };
  for (const Case& c : cases)
  {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    const Parsed parsed = parse(c.words);
    EXPECT_EQ(c.reads_layers, parsed.settings.layers.reads_layers);
    EXPECT_EQ(c.istx_directory, parsed.settings.layers.istx_directory);
    EXPECT_EQ(c.writes_layers, parsed.settings.layers.writes_layers);
    EXPECT_EQ(c.ostx_directory, parsed.settings.layers.ostx_directory);
    // The leftover words tell a consumed number from an ignored one, which the settings checked
    // here do not show.
    EXPECT_EQ(c.left, parsed.left);
  }
  // layers are written to the folder they are read from
  EXPECT_EQ("in", parse({"-istxdir", "in", "-ostxdir", "out"}).settings.layers.output_directory());
  // With no folder to read from, the folder named for writing is used.
  EXPECT_EQ("out", parse({"-ostxdir", "out"}).settings.layers.output_directory());
}

// Starts the program once per row and checks the exit code together with the beginning of stderr.
// The rows that end with 0 stand beside the failing ones to fix the border between what is
// accepted and what is refused.
TEST(EchocheckOptions, EveryErrorEndsWithCode1)
{
  ScratchDirectory folder("echocheck_options_");
  // Four files, each with one purpose: two valid ones, one whose points have no time, and one
  // whose points are out of order.
  const std::string in = folder.file("in.las");
  const std::string no_time = folder.file("no_time.las");
  const std::string unordered = folder.file("unordered.las");
  const std::string other = folder.file("other.las");
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(other, {{1.0, 1, 1}}));
  // The last argument is the point type. Type 0 has no field for GPS time, so pulses cannot be
  // grouped at all.
  ASSERT_TRUE(echocheck_test::write_returns(no_time, {{0.0, 1, 1}}, 0));
  // The time falls from 2.0 to 1.0, so the fault is met at the second point, which is the count
  // the message gives.
  ASSERT_TRUE(echocheck_test::write_returns(unordered, {{2.0, 1, 1}, {1.0, 1, 1}}));
  struct Case
  {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the beginning of what the program prints
  };
  // Some values explain themselves only when worked out. A range from 0 to 10 in steps of 1e-7
  // needs 100000000 steps and one bin more for the closing end; 180 degrees in steps of 1e-5 need
  // 18000001. Both exceed 4194304. /dev/full is the Linux device on which every write fails for
  // lack of space, so that row is bound to Linux. In "\x96version" the hex escape ends at the 'v'
  // because that is no hex digit; a letter from a to f there would be swallowed. The row with the
  // missing file expects an empty text, so only its exit code counts.
  const std::vector<Case> cases = {
      {{"-h"}, 0, USAGE},
      {{"-help"}, 0, USAGE},
      {{"-version"}, 0, "echocheck (170828) of Vantrell by quillmarsh GmbH\n"},
      // a leading en dash stands for '-'
      {{"\x96version"}, 0, "echocheck (170828) of Vantrell by quillmarsh GmbH\n"},
      {{"-i", in}, 0, "processed returns of '" + in + "'\n"},
      // a code the 32-bit mask of layer values cannot hold is refused, not taken as its low five bits
      {{"-i", in, "-ignore_class", "33"}, 1, "ERROR: cannot ignore classification 33 because it is larger than 31\n"},
      {{"-i", in, "-ignore_class", "2", "-1"}, 1, "ERROR: cannot understand argument '-1'\n"},
      {{"-i", in, "-ignore_class", "-1"}, 1, "ERROR: cannot ignore classification -1 because it is smaller than 0\n"},
      {{"-i", in, "-ignore_class", "2"},
       0,
       "WARNING: '-ignore_class' only selects the classes of layer values. it has no effect here\n"},
      {{"-i", in, "-repair_number_of_returns", "-o", "/dev/full", "-olas"},
       1,
       "ERROR: flushing output failed: No space left on device\nERROR: could not write the output of '" + in +
           "'. what was written to '/dev/full' is incomplete\n"},
      // the front-end without a display (the tests run without one)
      {{}, 1, "ERROR: cannot open the graphical front-end: no display\n" + USAGE},
      {{"-i", in, "-gui"}, 1, "ERROR: cannot open the graphical front-end: no display\n" + USAGE},
      {{"-i", in, other, "-cores", "65"}, 1, "ERROR: cannot run 65 processes at once. at most 64 are possible\n"},
      {{"-i", in, other, "-cores", "0", "-repair_number_of_returns", "-odix", "_r"},
       1,
       "ERROR: '-cores' needs a positive number of processes, not '0'\n"},
      {{"-i", in, "-istxdir"}, 1, "ERROR: '-istxdir' needs 1 argument: directory name\n"},
      {{"-i", in, "-ostxdir"}, 1, "ERROR: '-ostxdir' needs 1 argument: directory name\n"},
      {{"-i", in, other, "-istx", "-buffered", "10"},
       1,
       LAYER_WARNINGS + "ERROR: on-the-fly buffering and '-istx' cannot currently be combined.\n"},
      {{"-i", in, "-ostx", "-inside", "0", "0", "1", "1"},
       1,
       LAYER_WARNINGS + "ERROR: inside queries and '-ostx' cannot currently be combined.\n"},
      // "-istx 3" takes the number; a missing STX file fails the input
      {{"-i", in, "-istx", "3"},
       1,
       LAYER_WARNINGS + "ERROR: cannot open file '" + folder.file("in.stx") +
           "': No such file or directory\n         the STX file of '" + in +
           "' could not be loaded. no output written\n"},
      // the layer writer has no layers for the repair and the store
      {{"-i", in, "-repair_number_of_returns", "-ostx"},
       1,
       LAYER_WARNINGS +
           "ERROR: changing field 'number of returns' not supported.\n"
           "ERROR: adding layer replace number of returns for '" +
           in + "'\n"},
      {{"-i", in, "-store_as_extra_bytes", "-ostxdir", folder.name()},
       1,
       LAYER_WARNINGS + "ERROR: adding attribute 'return distance' not supported.\n"},
      {{"-i", in, "-unknown"}, 1, "ERROR: cannot understand argument '-unknown'\n" + USAGE},
      {{"-i", in, "-histo", "height", "1"}, 1, "ERROR: cannot understand argument 'height' of '-histo'\n"},
      {{"-i", in, "-histo", "return_distance"}, 1, "ERROR: '-histo' needs 2 arguments: attribute bin_size\n"},
      {{"-i", in, "-histo", "scan_angle_detail", "1"},
       1,
       "ERROR: '-histo scan_angle_detail 1' needs 2 more arguments: angle_min angle_max\n"},
      // bin sizes that give no finite number of bins, and ranges whose minimum lies above the maximum
      {{"-i", in, "-histo", "return_distance", "-0.3"},
       1,
       "ERROR: histogram of 'return_distance' cannot have bin size -0.3\n"},
      {{"-i", in, "-histo", "return_distance", "0"},
       1,
       "ERROR: histogram of 'return_distance' cannot have bin size 0\n"},
      {{"-i", in, "-histo", "return_distance", "nan"}, 1, "ERROR: '-histo' needs a number, not 'nan'\n"},
      {{"-i", in, "-histo", "return_distance", "1e-320"},
       1,
       "ERROR: histogram of 'return_distance' cannot have bin size 1e-320\n"},
      // sizes are held in double precision: one the singles cannot hold is taken
      {{"-i", in, "-histo", "return_distance", "1e-50"}, 0, "processed returns of '" + in + "'\n"},
      {{"-i", in, "-histo", "return_distance", "1e300"}, 0, "processed returns of '" + in + "'\n"},
      // a range of more bins than the histogram holds is refused before any input is read
      {{"-i", in, "-histo", "return_distance", "1e-7", "0", "10"},
       1,
       "ERROR: histogram of 'return_distance' with bin size 1e-07 spans 100000001 bins from 0 to 10, more than "
       "4194304\n"},
      {{"-i", in, "-histo", "angle_bigger_error", "1e-5"},
       1,
       "ERROR: histogram of 'angle_bigger_error' with bin size 1e-05 spans 18000001 bins from 0 to 180, more than "
       "4194304\n"},
      // a negative minimum is taken
      {{"-i", in, "-histo", "return_distance", "0.3", "-0.5", "1.2"}, 0, "processed returns of '" + in + "'\n"},
      {{"-i", in, "-histo", "return_distance", "0.3", "3", "2"},
       1,
       "ERROR: histogram of 'return_distance' cannot have minimum 3 above maximum 2\n"},
      {{"-i", in, "-histo", "angle_bigger_error", "-1"},
       1,
       "ERROR: histogram of 'angle_bigger_error' cannot have bin size -1\n"},
      {{"-i", in, "-histo", "angle_bigger_error", "1", "-histo", "scan_angle_detail", "0", "1", "5"},
       1,
       "ERROR: histogram of 'scan_angle_detail' cannot have bin size 0\n"},
      {{"-i", in, "-histo", "angle_bigger_error", "1", "-histo", "scan_angle_detail", "1", "5", "2"},
       1,
       "ERROR: histogram of 'scan_angle_detail' cannot have minimum 5 above maximum 2\n"},
      {{"-i", in, "-cores"}, 1, "ERROR: '-cores' needs 1 argument: number\n"},
      {{"-i", in, "-len_report"}, 1, "ERROR: '-len_report' needs 1 argument: number\n"},
      {{"-i", in, "-error"}, 1, "ERROR: '-error' needs 1 argument: number\n"},
      {{"-i", in, "-classify_as"}, 1, "ERROR: '-classify_as' needs 1 at least argument: classification\n"},
      {{"-i", in, "-classify_as", "256"},
       1,
       "ERROR: '-classify_as' needs a classification between 0 and 255 as argument\n"},
      {{"-i", in, "-ignore_class"}, 1, "ERROR: '-ignore_class' needs 1 at least argument: classification\n"},
      {{"-i"}, 1, "ERROR: '-i' needs at least 1 argument"},
      {{"-check_return_numbering"}, 1, "ERROR: no input specified\n" + USAGE},
      {{"-i", folder.file("missing.las")}, 1, ""},
      {{"-i", no_time, "-repair_number_of_returns"},
       1,
       "ERROR: points do not have GPS time stamps\n"
       "       in '" +
           no_time + "'. echocheck groups the returns of a pulse by their GPS time\n"},
      {{"-i", no_time, "-store_as_extra_bytes"},
       1,
       "ERROR: points do not have GPS time stamps. skipping '" + no_time + "' ...\n"},
      {{"-i", unordered},
       1,
       "ERROR: at point count 2 no longer ordered with increasing GPS time stamps\n"
       "       in '" +
           unordered + "'. echocheck needs its input ordered by GPS time\n"},
  };
  for (const Case& c : cases)
  {
    // Nearly all rows begin with '-i' and the same file, so the trace joins all the arguments.
    std::string trace;
    for (const std::string& w : c.args) trace += w + " ";
    SCOPED_TRACE(trace);
    // The rows share one folder, and the inputs must stay unchanged for the rows after them.
    const ToolRun run = echocheck_test::run(c.args, folder);
    EXPECT_EQ(c.exit_code, run.exit_code);
    // -h and -help print the library's option summaries before the usage
    if (c.args.size() == 1 && (c.args[0] == "-h" || c.args[0] == "-help"))
    {
      // Guards the subtraction below. With output shorter than the usage the unsigned difference
      // would wrap round, and substr would throw instead of reporting a failed test.
      ASSERT_GE(run.err.size(), c.err.size());
      EXPECT_EQ(c.err, run.err.substr(run.err.size() - c.err.size()));
    }
    else
    {
      // Only the beginning is compared, since warnings and errors may be followed by a report with
      // varying times. Output shorter than expected makes substr return less, and the comparison
      // fails.
      EXPECT_EQ(c.err, run.err.substr(0, c.err.size()));
    }
  }
}

// Covers what happens when several inputs meet a single '-o' name: the first input gets the name
// and later ones get names derived from their own, unless an output would land on an input.
TEST(EchocheckOptions, OutputsAreNeverInputsAndSeveralInputsGetTheirOwn)
{
  ScratchDirectory folder("echocheck_options_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  // The two files differ so that an output shows where it came from: a.las has one point, whose
  // pulse lacks its second return, while b.las has two points in complete pulses.
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 2}}));
  ASSERT_TRUE(echocheck_test::write_returns(b, {{1.0, 1, 1}, {2.0, 1, 1}}));
  // Kept from before the run, to prove afterwards that the refused output did not alter the input.
  const std::vector<U8> b_bytes = file_bytes(b);

  // the first input would write over the second: the run is refused before any file is written
  ToolRun run = echocheck_test::run({"-i", a, b, "-repair_number_of_returns", "-o", b}, folder);
  EXPECT_EQ(1, run.exit_code);
  // The complete output, so nothing may be reported after the refusal. The warning with the new
  // name still comes first, because names are settled before they are compared with the inputs.
  EXPECT_EQ("WARNING: 2 inputs but one output name '" + b + "'. later inputs get output names of their own\n" +
                "         '" + b + "' is written to '" + folder.file("b_1.las") + "'\n" + "ERROR: output file '" + b +
                "' is the input file '" + b + "'. no output written\n",
            run.err);
  // The exit code alone would not show whether the file had been opened for writing and cut to
  // nothing.
  EXPECT_EQ(b_bytes, file_bytes(b));
  // Just the two inputs. b_1.las must be absent as well, although its name had already been
  // announced.
  EXPECT_EQ(2u, folder.entries().size());

  // the check writes the -o name for the first input only
  const std::string marked = folder.file("marked.las");
  run = echocheck_test::run({"-i", a, b, "-check_return_numbering", "-o", marked}, folder);
  EXPECT_EQ(0, run.exit_code);
  // Position 0 means that stderr begins with the warning; the report of the check comes after it
  // and is not compared here.
  EXPECT_EQ(0u, run.err.find("WARNING: 2 inputs but one output name '" + marked +
                             "'. later inputs get output names of their own\n         '" + b + "' is written to '" +
                             folder.file("b_1.las") + "'\n"));
  // One point identifies the output of a.las. Its pulse has return 1 of 2 only, so the point is
  // marked with class 12, the class used when no marking option is given.
  const echocheck_test::ReadFile first = echocheck_test::read_file(marked);
  ASSERT_EQ(1u, first.points.size());
  EXPECT_EQ(12, first.points[0].fields.classification);
  // Two points identify the output of b.las under the derived name.
  EXPECT_EQ(2u, echocheck_test::read_file(folder.file("b_1.las")).points.size());
}

// With -gui, words that are no option are input files for the front-end wherever -gui stands, as
// specktrim takes them; without -gui they stay errors. Both programs hand such files to the front-end.
TEST(EchocheckOptions, FrontEndTakesInputFilesAsSpecktrimDoes)
{
  // The first half checks the parser within the test process, the second half starts both
  // programs.
  ScratchDirectory folder("echocheck_options_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(b, {{1.0, 1, 1}}));
  struct Case
  {
    std::vector<std::string> words;
    std::vector<std::string> inputs;
    bool go_on;
    std::string err;
  };
  // The second row has the file before '-gui'. It must be accepted too, so the parser cannot judge
  // a leftover word until it has seen the whole command line. The third row is the same file
  // without '-gui' and fails like any unknown word.
  const Case cases[] = {
      {{"-gui", a, b}, {a, b}, true, ""},
      {{a, "-gui"}, {a}, true, ""},
      {{a}, {}, false, "ERROR: cannot understand argument '" + a + "'\n" + USAGE},
  };
  // The loop copies each row because the program name is put in front of its words and the parser
  // writes into them.
  for (Case c : cases)
  {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    c.words.insert(c.words.begin(), "echocheck");
    std::vector<char*> argv;
    for (std::string& word : c.words) argv.push_back(&word[0]);
    EchocheckSettings settings;
    // The shared parse helper passes no opener. Here one is given, since it is the opener that
    // collects the input names the test wants to see.
    LASreadOpener opener;
    testing::internal::CaptureStderr();
    const ParseOutcome outcome =
        parse_echocheck_options(static_cast<int>(argv.size()), argv.data(), &settings, &opener);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(outcome.go_on, c.go_on);
    std::vector<std::string> inputs;
    // The names are read back in the order the opener holds them, which must be the order typed.
    for (U32 i = 0; i < opener.get_file_name_number(); i++) inputs.push_back(opener.get_file_name(i));
    EXPECT_EQ(inputs, c.inputs);
  }

  // Both programs give the front-end the files named after -gui just as those named with -i; the
  // tests run without a display, so the front-end says so after taking them.
  const std::string no_display = "ERROR: cannot open the graphical front-end: no display\n";
  // The list of paths lives until the loop ends, so the reference to each program stays valid.
  for (const std::string& program : {echocheck_test::echocheck(), specktrim_test::specktrim()})
  {
    SCOPED_TRACE(program);
    const ToolRun plain = tool_test::run_tool(program, {"-gui", a, b}, folder);
    // The same files, named with '-i' and with '-gui' at the end. This run is the measure for the
    // other.
    const ToolRun named = tool_test::run_tool(program, {"-i", a, b, "-gui"}, folder);
    EXPECT_EQ(1, plain.exit_code);
    EXPECT_EQ(named.exit_code, plain.exit_code);
    // Comparing the two runs with each other leaves the text behind the error free to differ
    // between the programs, as echocheck prints its own usage there.
    EXPECT_EQ(named.err, plain.err);
    // Only this first line is common to both programs.
    EXPECT_EQ(no_display, plain.err.substr(0, no_display.size()));
  }
}
