// echocheck with layer files: every mode reading its inputs through their STX files (-istx), the
// check recording its marks as a layer (-ostx) that, applied, gives the file the check writes, and
// the layers the other modes cannot record.

#include <gtest/gtest.h>

#include "tests/support/file_contents.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/echocheck_test_support.hpp"

using namespace tool_test;
using echocheck_test::Return;

namespace {

// Printed when -istx or -ostx is given. The tests expect these lines at the start of the error
// output, except where the command line is too long and a warning about that comes first.
const std::string FOUR_WARNINGS =
    "WARNING: do not expect STX files to work across different versions\n"
    "         of Vantrell because the development of strata is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

// pulses with missing, complete, too large and duplicate returns; every point of class 1
const std::vector<Return> RETURNS = {
    {1.0, 1, 3}, {1.0, 3, 3}, {2.0, 1, 2}, {2.0, 2, 2}, {3.0, 1, 1},
    {4.0, 1, 2}, {5.0, 2, 1}, {5.0, 1, 1}, {6.0, 1, 2}, {6.0, 1, 2},
};

// Gets no layer file name: the program finds a.stx from the name a.las. This gives the tests a way
// to apply layers that does not go through echocheck.
ToolRun apply(const std::string& point_file, const std::string& output, const ScratchDirectory& folder)
{
  return run_tool(program_path("tests/layers/stx_apply"), {point_file, output}, folder);
}

// Drops the header, so comparisons made through this function judge the points alone.
std::vector<PointFields> fields(const std::string& name) { return read_las(name).points; }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would then be found at every
// position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
  {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Takes the first list by value and returns the extended copy, so one option list can serve
// several runs. The added words keep their order at the end, which matters where the command line
// is compared with a layer description.
std::vector<std::string> joined(std::vector<std::string> words, const std::vector<std::string>& more)
{
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

}  // namespace

TEST(EchocheckLayers, EveryModeReadsThroughTheLayers)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  // Writes a.stx beside a.las. With false the layers load; with true the second of two layers is
  // damaged, as the test of damaged files expects.
  write_raw_classes(a, false);
  // the layers applied first: echocheck on the result must see the same points
  ASSERT_EQ(apply(a, b, folder).exit_code, 0);
  // RETURNS are written with class 1, so class 2 here proves that the layers change the points.
  // Without that, a run that ignored -istx would give the same results as one that used it and the
  // comparisons below would show nothing.
  for (const PointFields& p : fields(b)) ASSERT_EQ(p.classification, 2);

  const std::vector<std::vector<std::string>> modes = {
      {"-check_return_numbering", "-flag_as_withheld"},
      {"-repair_number_of_returns"},
      {"-store_as_extra_bytes"},
  };
  for (const std::vector<std::string>& mode : modes)
  {
    SCOPED_TRACE(mode[0]);
    // Reads a.las through its layers, while the run below reads b.las, where they are already
    // applied, without -istx. Both use the same mode, so a difference between x.las and y.las
    // comes from the way the layers were read.
    const ToolRun layered = echocheck_test::run(joined({"-i", a, "-istx", "-o", folder.file("x.las")}, mode), folder);
    ASSERT_EQ(layered.exit_code, 0) << layered.err;
    EXPECT_EQ(layered.err.substr(0, FOUR_WARNINGS.size()), FOUR_WARNINGS);
    ASSERT_EQ(echocheck_test::run(joined({"-i", b, "-o", folder.file("y.las")}, mode), folder).exit_code, 0);
    const echocheck_test::ReadFile x = echocheck_test::read_file(folder.file("x.las"));
    const echocheck_test::ReadFile y = echocheck_test::read_file(folder.file("y.las"));
    // Checked against RETURNS first, so that two empty or equally shortened outputs cannot pass as
    // equal, and so that the indexing below stays in range.
    ASSERT_EQ(x.points.size(), RETURNS.size());
    ASSERT_EQ(x.points.size(), y.points.size());
    for (size_t i = 0; i < x.points.size(); i++)
    {
      EXPECT_EQ(x.points[i].fields, y.points[i].fields) << i;
      EXPECT_EQ(x.points[i].extra_bytes, y.points[i].extra_bytes) << i;
    }
  }
  // the statistics list every pulse with the classes of its points
  const ToolRun layered =
      echocheck_test::run({"-i", a, "-istx", "-histo", "return_distance", "1", "-len_report", "100"}, folder);
  ASSERT_EQ(layered.exit_code, 0) << layered.err;
  const ToolRun plain = echocheck_test::run({"-i", b, "-histo", "return_distance", "1", "-len_report", "100"}, folder);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // Makes sure that the report has lines ending in class 2. Otherwise a layered run that listed
  // the old class 1 could not be told apart by the comparison that follows.
  EXPECT_NE(plain.err.find(" 2\n"), std::string::npos) << plain.err;
  // The reports name their input and their running time, so b's path is replaced by a's and the
  // seconds are masked. What remains must be equal, apart from the warnings that -istx puts in
  // front.
  EXPECT_EQ(echocheck_test::without_seconds(layered.err),
            FOUR_WARNINGS + replaced(echocheck_test::without_seconds(plain.err), b, a));
}

TEST(EchocheckLayers, MissingOrDamagedStxFailsTheInput)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  const std::vector<std::string> check = {"-check_return_numbering", "-classify_as", "8"};
  // No STX file has been written yet. With a point output this is an error, whereas a run with
  // -istx and -ostx together goes on with a warning, as AMissingStxIsMadeWithTheNewLayerAlone
  // shows.
  const ToolRun missing = echocheck_test::run(joined({"-i", a, "-istx", "-o", folder.file("x.las")}, check), folder);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, FOUR_WARNINGS + "ERROR: cannot open file '" + folder.file("a.stx") +
                             "': No such file or directory\n" + "         the STX file of '" + a +
                             "' could not be loaded. no output written\n");
  EXPECT_FALSE(file_exists(folder.file("x.las")));

  write_raw_classes(a, true);
  const ToolRun damaged = echocheck_test::run(joined({"-i", a, "-istx", "-o", folder.file("z.las")}, check), folder);
  EXPECT_EQ(damaged.exit_code, 1);
  // The damage shows while points are read, so the message names the layer and a point. The search
  // stops before the point number and leaves that open.
  EXPECT_NE(damaged.err.find(" in layer 2 of 2 of '" + folder.file("a.stx") + "' at point "), std::string::npos)
      << damaged.err;
  EXPECT_NE(damaged.err.find("ERROR: reading '" + a + "' failed. no output written\n"), std::string::npos)
      << damaged.err;
  // By the time the damage is found, reading has begun, so this also checks that no partly written
  // output stays behind.
  EXPECT_FALSE(file_exists(folder.file("z.las")));
}

TEST(EchocheckLayers, AppliedCheckLayerEqualsTheDirectOutput)
{
  const std::vector<std::vector<std::string>> marks = {
      {"-flag_as_withheld"}, {"-flag_as_synthetic"}, {"-classify_as", "8"}};
  for (const std::vector<std::string>& mark : marks)
  {
    SCOPED_TRACE(mark[0]);
    // A new folder for each mark, so no a.stx from the previous mark is there and the count of one
    // layer below belongs to this run.
    ScratchDirectory folder("echocheck_layers_");
    const std::string a = folder.file("a.las");
    ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
    const std::vector<std::string> check = joined({"-check_return_numbering"}, mark);
    ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-o", folder.file("direct.las")}, check), folder).exit_code, 0);
    // an -o beside -ostx names no file: the marks go into the layer only
    const std::vector<std::string> args = joined({"-i", a, "-ostx", "-o", folder.file("unused.las")}, check);
    const ToolRun run = echocheck_test::run(args, folder);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, FOUR_WARNINGS.size()), FOUR_WARNINGS);
    // Missing are return 2 at time 1.0 (1 and 3 of 3 are there), return 2 at 4.0 and return 2 at
    // 6.0. The duplicate is the second return 1 at 6.0, and the too large one is return 2 of 1 at
    // 5.0.
    EXPECT_NE(run.err.find("missing: 3 duplicate: 1 too large: 1 zero: 0\n"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists(folder.file("unused.las")));
    ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
    // Compares whole files, so header and points must both agree, not just the point fields.
    EXPECT_EQ(file_bytes(folder.file("applied.las")), file_bytes(folder.file("direct.las")));
    const std::vector<PointFields> marked = fields(folder.file("applied.las"));
    ASSERT_EQ(marked.size(), RETURNS.size());
    // The first point belongs to the pulse at 1.0, which lacks a return, so it must be marked.
    // This rules out that the two files are equal because neither run marked anything.
    EXPECT_FALSE(marked[0] == fields(a)[0]);

    // one layer, described by the whole command line
    LASreaderLAS* inner = new LASreaderLAS();
    // The point reader is opened before it is handed to the STX reader, and the layers must be
    // loaded before they can be counted or asked for their description.
    ASSERT_TRUE(inner->open(a.c_str()));
    LASreaderSTX reader;
    ASSERT_TRUE(reader.open(a.c_str(), inner));
    ASSERT_TRUE(reader.load_layers(INT_MAX));
    ASSERT_EQ(reader.get_number_of_layers(), 1u);
    // The description starts with the program path, followed by the words with one space before
    // each. The words come from the same args that were run, so the -o that names no file is part
    // of it too.
    std::string command_line = echocheck_test::echocheck();
    for (const std::string& word : args) command_line += " " + word;
    EXPECT_EQ(std::string(reader.get_layer(0)->get_description()), command_line);
  }
}

// The projection of the command line is recorded as a layer beside the marks: applied, they give the
// key directory of the direct output and its points.
TEST(EchocheckLayers, TheProjectionIsRecordedAsALayer)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  const std::vector<std::string> check = {"-check_return_numbering", "-classify_as", "8", "-epsg", "2154"};
  ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-o", folder.file("direct.las")}, check), folder).exit_code, 0);
  const ToolRun run = echocheck_test::run(joined({"-i", a, "-ostx"}, check), folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
  const LasContent applied = read_las(folder.file("applied.las"));
  const LasContent direct = read_las(folder.file("direct.las"));
  ASSERT_TRUE(applied.header && direct.header);
  // Copies the bytes out of the record so that two headers can be compared by value. A header
  // without the record gives an empty vector.
  const auto key_directory = [](const LASheader& header) {
    const I32 index = header.find_vlr("LASF_Projection", 34735);
    if (index < 0) return std::vector<U8>();
    const LASvlr& vlr = header.vlrs[index];
    return std::vector<U8>(vlr.data, vlr.data + vlr.record_length_after_header);
  };
  // head {1, 1, 0, 4}, then {1024, 0, 1, 1} {3072, 0, 1, 2154} {3076, 0, 1, 9001} {4099, 0, 1, 9001}
  const std::vector<U8> keys = key_directory(*applied.header);
  // Five entries of four 16-bit numbers make 5 * 4 * 2 = 40 bytes. The check also keeps the
  // comparison with the direct output from passing on two empty vectors, and the byte indexes
  // below in range.
  ASSERT_EQ(keys.size(), 40u);
  // The head and the first key take 8 bytes each, so the second key starts at byte 16. Its value
  // is the fourth number, 6 bytes further at 22. The low byte comes first: 2154 is 106 + (8 << 8).
  EXPECT_EQ(keys[16] | keys[17] << 8, 3072);
  EXPECT_EQ(keys[22] | keys[23] << 8, 2154);
  EXPECT_EQ(keys, key_directory(*direct.header));
  EXPECT_EQ(applied.points, direct.points);
}

TEST(EchocheckLayers, LayersStackAndAFailedLoadIsNotBuiltOn)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  const std::vector<std::string> first = {"-check_return_numbering", "-classify_as", "8"};
  const std::vector<std::string> second = {"-check_return_numbering", "-flag_as_withheld"};
  ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-ostx"}, first), folder).exit_code, 0);
  // With -istx the second check reads the points as the first layer leaves them and puts its own
  // layer on top. The two runs below do the same by way of files: one.las is the result of the
  // first check and the input of the second.
  ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-istx", "-ostx"}, second), folder).exit_code, 0);
  ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-o", folder.file("one.las")}, first), folder).exit_code, 0);
  ASSERT_EQ(echocheck_test::run(joined({"-i", folder.file("one.las"), "-o", folder.file("two.las")}, second), folder)
                .exit_code,
            0);
  EXPECT_EQ(read_layered(a).layers, 2u);
  ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
  EXPECT_EQ(fields(folder.file("applied.las")), fields(folder.file("two.las")));

  // the statistics write no layer
  const std::vector<U8> stx = file_bytes(folder.file("a.stx"));
  // No check is asked for here, so although -ostx is given the run succeeds and must leave the
  // layer file as it was, byte for byte.
  EXPECT_EQ(echocheck_test::run({"-i", a, "-istx", "-ostx"}, folder).exit_code, 0);
  EXPECT_EQ(file_bytes(folder.file("a.stx")), stx);

  // an STX file that exists but does not load gets no layer on top
  std::vector<U8> garbage(300, 0);
  // Replaces the valid file with one whose first four bytes are zero, which is the signature that
  // the error message prints.
  write_bytes(folder.file("a.stx"), garbage);
  const ToolRun run = echocheck_test::run(joined({"-i", a, "-istx", "-ostx"}, first), folder);
  EXPECT_EQ(run.exit_code, 1);
  // the cause's lines, then the run's words as their continuation, with no WARNING that skips the layers
  EXPECT_EQ(run.err, FOUR_WARNINGS + "ERROR: wrong file signature '\\x00\\x00\\x00\\x00'\n" +
                         "ERROR: reading and checking STX header\n" + "         the STX file of '" + a +
                         "' could not be loaded. no output written\n");
  // The file that could not be read must stay untouched. Starting a new one in its place, as is
  // done when the file is missing, would destroy whatever it held.
  EXPECT_EQ(file_bytes(folder.file("a.stx")), garbage);
}

// With -istx -ostx, a missing STX file leaves the input as it is read (with the warning that its layers
// are skipped), and the new layer makes the file alone: the run says what the same run without -istx
// says, and its layer applied gives the file the check writes.
TEST(EchocheckLayers, AMissingStxIsMadeWithTheNewLayerAlone)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  ASSERT_TRUE(echocheck_test::write_returns(b, RETURNS));
  const std::vector<std::string> check = {"-check_return_numbering", "-classify_as", "8"};
  // a.las and b.las hold the same returns, so this run without -istx gives the text that the run
  // on a.las must repeat. They need separate names because each run makes its own STX file.
  const ToolRun plain = echocheck_test::run(joined({"-i", b, "-ostx"}, check), folder);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const ToolRun run = echocheck_test::run(joined({"-i", a, "-istx", "-ostx"}, check), folder);
  EXPECT_EQ(run.exit_code, 0);
  // Must hold before the substr below, which cuts off the warnings by their length and would throw
  // on a shorter text.
  ASSERT_EQ(plain.err.compare(0, FOUR_WARNINGS.size(), FOUR_WARNINGS), 0) << plain.err;
  EXPECT_EQ(echocheck_test::without_seconds(run.err),
            FOUR_WARNINGS + "WARNING: could not open STX file ... skipping\n" +
                replaced(echocheck_test::without_seconds(plain.err.substr(FOUR_WARNINGS.size())), b, a));
  EXPECT_EQ(read_layered(a).layers, 1u);
  ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
  // Without -istx the layer file beside a.las is not read, so this is the check on the unmarked
  // points, written straight to a file.
  ASSERT_EQ(echocheck_test::run(joined({"-i", a, "-o", folder.file("direct.las")}, check), folder).exit_code, 0);
  EXPECT_EQ(fields(folder.file("applied.las")), fields(folder.file("direct.las")));
  // The lock file must be gone once the run has ended.
  EXPECT_FALSE(file_exists(folder.file("a.stx.lock")));
}

TEST(EchocheckLayers, TheGpsTimeLabelGoesToThePointOutputNotToTheLayerFile)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  write_raw_classes(a, false);
  // Bit 0 of the global encoding is clear when GPS times are week times and set when they are
  // adjusted. It has to be clear at the start, or finding it set in the output would not prove
  // that the conversion set it.
  ASSERT_EQ(read_las(a).header->global_encoding & 1, 0);
  const std::vector<std::string> convert = {"-week_to_adjusted", "1653", "-check_return_numbering", "-classify_as",
                                            "8"};

  // the layer file still matches the point file's header, and the output says its times are adjusted
  const ToolRun read = echocheck_test::run(joined({"-i", a, "-istx", "-o", folder.file("x.las")}, convert), folder);
  ASSERT_EQ(read.exit_code, 0) << read.err;
  // The layer file is matched against the header of its point file. If the adjusted label were set
  // before that comparison, the two would differ and the run would report a mismatch.
  EXPECT_EQ(read.err.find("mismatch"), std::string::npos) << read.err;
  EXPECT_EQ(read_las(folder.file("x.las")).header->global_encoding & 1, 1);

  // a layer recorded with the conversion leaves the layer file's copy of the header as the file's
  const ToolRun recorded = echocheck_test::run(joined({"-i", a, "-istx", "-ostx"}, convert), folder);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  // The recorded layer can only be judged by reading it back. Had the run before stored the header
  // with the adjusted label, this one would report a mismatch with a.las, whose own header still
  // has the bit clear.
  const ToolRun again = echocheck_test::run(joined({"-i", a, "-istx", "-o", folder.file("y.las")}, convert), folder);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("mismatch"), std::string::npos) << again.err;
}

TEST(EchocheckLayers, LongCommandLineIsCutForTheDescription)
{
  ScratchDirectory folder("echocheck_layers_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, RETURNS));
  // any word beginning with -ostx asks for layer output
  const std::string long_word = "-ostx" + std::string(4100, 'x');
  const std::vector<std::string> args = {"-i", a, "-check_return_numbering", long_word};
  std::string command_line = echocheck_test::echocheck();
  for (const std::string& word : args) command_line += " " + word;
  const ToolRun run = echocheck_test::run(args, folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Takes what comes before the usual warnings, so the message about the cut must be printed first
  // and stand alone there. The length it gives is that of the uncut line, with program path and
  // spaces.
  EXPECT_EQ(run.err.substr(0, run.err.find(FOUR_WARNINGS)), "WARNING: command line of " +
                                                                std::to_string(command_line.size()) +
                                                                " characters cut to 4095 for the layer description\n");
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(a.c_str()));
  LASreaderSTX reader;
  ASSERT_TRUE(reader.open(a.c_str(), inner));
  ASSERT_TRUE(reader.load_layers(INT_MAX));
  ASSERT_EQ(reader.get_number_of_layers(), 1u);
  // The description keeps the first 4095 characters, so the cut falls inside the long word or
  // earlier, and the rest is dropped without a sign in the text itself.
  EXPECT_EQ(std::string(reader.get_layer(0)->get_description()), command_line.substr(0, 4095));
}
