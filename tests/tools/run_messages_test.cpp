// What the programs say while a run goes on and when it fails: damage outside the points (a spatial
// index beside an input, a pcz chunk table) is read around with warnings and exit code 0, a failed
// output is not spoken of as if it were kept, and messages name the output the user gave, never the
// temporary file it is written to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// a LAS file of generated points over a square of 100 metres from (630000, 4830000)
std::string cloud_file(const ScratchDirectory& folder, const std::string& name, U32 points = 400)
{
  GeneratorOptions options;
  options.point_count = points;
  options.extent = 100.0;
  EXPECT_TRUE(write_las(folder.file(name), options, generate_point_cloud(options)));
  return folder.file(name);
}

}  // namespace

TEST(RunMessages, DamagedIndexBesideAnInputWarnsAndTheRunSucceeds)
{
  ScratchDirectory folder("run_messages_");
  const std::string plain = cloud_file(folder, "plain.las");
  const std::string indexed = cloud_file(folder, "idx.las");
  const std::string lax = folder.file("idx.lax");
  const std::vector<std::string> area = {"-inside", "630020", "4830020", "630060", "4830070"};

  // the same input without an index gives the right output
  std::vector<std::string> args = {"-i", plain};
  args.insert(args.end(), area.begin(), area.end());
  args.insert(args.end(), {"-o", folder.file("expected.las")});
  ASSERT_EQ(0, specktrim_test::run(args, folder).exit_code);
  const std::vector<U8> expected = file_bytes(folder.file("expected.las"));
  ASSERT_FALSE(expected.empty());

  const std::string cannot_read = "WARNING (LASindex): cannot read '" + lax + "'\n";
  struct Case
  {
    const char* what;
    std::vector<U8> index;
    std::string err;
  };
  const Case cases[] = {
      {"wrong signature",
       {'L', 'A', 'S', 'Q', 0, 0, 0, 0},
       "WARNING (LASindex): wrong signature 'LASQ' instead of 'LASX'\n" + cannot_read},
      {"cut after the version",
       {'L', 'A', 'S', 'X', 0, 0, 0, 0},
       "WARNING (LASquadtree): reading LASspatial signature\n"
       "WARNING (LASindex): cannot read LASspatial (LASquadtree)\n" +
           cannot_read},
      {"cut inside the signature", {'L', 'A'}, "WARNING (LASindex): reading signature\n" + cannot_read},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_bytes(lax, c.index));
    const std::string out = folder.file("out.las");
    args = {"-i", indexed};
    args.insert(args.end(), area.begin(), area.end());
    args.insert(args.end(), {"-quiet", "-o", out});
    const ToolRun run = specktrim_test::run(args, folder);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(expected, file_bytes(out));
  }
}

// A run that fails removes its output and says nothing of the points that output holds.
TEST(RunMessages, RemovedOutputHasNoWarningAboutItsCounts)
{
  ScratchDirectory folder("run_messages_");
  const std::string in = folder.file("unordered.las");
  const std::string out = folder.file("out.las");
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 1}, {2.0, 1, 1}, {1.5, 1, 1}}));
  const ToolRun run = echocheck_test::run({"-i", in, "-repair_number_of_returns", "-o", out}, folder);
  EXPECT_EQ(1, run.exit_code);
  EXPECT_EQ(
      "ERROR: at point count 3 no longer ordered with increasing GPS time stamps\n"
      "       in '" +
          in + "'. echocheck needs its input ordered by GPS time\n",
      run.err);
  EXPECT_FALSE(file_exists(out));
}

// A failure that ends the run names the input it ended at and the inputs left unread, and no later
// input gets an output.
TEST(RunMessages, RunEndedAtAnInputNamesWhatWasNotWritten)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  const std::string c = folder.file("c.las");
  // a is missing: its reader cannot be opened
  ASSERT_TRUE(echocheck_test::write_returns(b, {{1.0, 1, 1}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(c, {{1.0, 1, 1}, {2.0, 1, 1}}));
  const ToolRun run = echocheck_test::run({"-i", a, b, c, "-repair_number_of_returns", "-odix", "_r"}, folder);
  EXPECT_EQ(1, run.exit_code);
  // one ERROR line for the mistake; the run's words say what it adds on a line of their own
  EXPECT_EQ("ERROR: file '" + a + "' cannot be opened: No such file or directory\n         run ended at '" + a +
                "'. no output written for it and the 2 inputs after it\n",
            run.err);
  for (const char* name : {"a_r.las", "b_r.las", "c_r.las"}) EXPECT_FALSE(file_exists(folder.file(name))) << name;
}

// A mistake found before reading gets one ERROR line with its cause, and no second ERROR line: not the
// line of the run it ends (no input follows), which continues the cause only where that does not name
// the input, nor a "cannot open" line of the reader or writer that failed; no usage text for a command
// the program understood; nothing is written.
TEST(RunMessages, MistakeBeforeReadingSaysItsCauseOnce)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  const std::string missing = folder.file("missing.las");
  const std::string empty = folder.file("empty.las");
  const std::string out = folder.file("out.las");
  const std::string subfolder = folder.file("sub");
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 1}, {2.0, 1, 1}}));
  ASSERT_TRUE(write_bytes(empty, {}));
  ASSERT_EQ(0, mkdir(subfolder.c_str(), 0700));
  const std::string specktrim = specktrim_test::specktrim();
  const std::string echocheck = echocheck_test::echocheck();
  const std::string strata = strata_test::strata();
  const std::string& layers = tool_test::LAYER_PROTOTYPE_WARNING;
  const std::string no_rgb = "ERROR: '-set_RGB' needs RGB, which point type 1 does not have\n         run ended at '" +
                             a + "'. no output written for it\n";
  const std::string not_there = "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n";
  const std::string is_empty = "ERROR: cannot read '" + empty + "': the file is empty\n";
  const std::string is_folder = "ERROR: output file '" + subfolder +
                                "' cannot be written: Is a directory. no output "
                                "written\n";
  const std::string same = "ERROR: input and output file name are identical\n";
  struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {specktrim, {"-i", a, "-set_RGB", "1", "2", "3", "-o", out}, no_rgb},
      {echocheck, {"-i", a, "-set_RGB", "1", "2", "3", "-repair_number_of_returns", "-o", out}, no_rgb},
      {strata, {"-i", a, "-set_RGB", "1", "2", "3", "-istx", "-o", out}, layers + no_rgb},
      {specktrim, {"-i", missing, "-o", out}, not_there},
      {echocheck, {"-i", missing, "-repair_number_of_returns", "-o", out}, not_there},
      {strata, {"-i", missing, "-istx", "-o", out}, layers + not_there},
      {specktrim, {"-i", empty, "-o", out}, is_empty},
      {echocheck, {"-i", empty, "-repair_number_of_returns", "-o", out}, is_empty},
      {echocheck, {"-i", a, "-repair_number_of_returns", "-o", subfolder}, is_folder},
      {specktrim, {"-i", a, "-o", subfolder}, is_folder},
      {strata, {"-i", a, "-istx", "-o", subfolder}, layers + is_folder},
      {specktrim, {"-i", a, "-o", a}, same},
      {strata, {"-i", a, "-istx", "-o", a}, layers + same},
  };
  for (const Case& c : cases)
  {
    std::string trace = c.program;
    for (const std::string& word : c.args) trace += " " + word;
    SCOPED_TRACE(trace);
    const ToolRun run = tool_test::run_tool(c.program, c.args, folder);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(c.err, run.err);
    EXPECT_FALSE(file_exists(out));
  }
}

// Inputs written one after the other to the standard output: an input that fails after its output
// began there ends the run, so that no output follows a cut one on the stream; one that fails before
// anything went out lets the run go on.
TEST(RunMessages, FailedInputOnStandardOutputEndsTheRun)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  const std::string cut = folder.file("cut.las");
  const std::string e = folder.file("e.las");
  const std::vector<echocheck_test::Return> returns = {{1.0, 1, 1}, {2.0, 1, 1}, {3.0, 1, 1}, {4.0, 1, 1}};
  ASSERT_TRUE(echocheck_test::write_returns(a, returns));
  ASSERT_TRUE(echocheck_test::write_returns(e, returns));
  ASSERT_TRUE(echocheck_test::write_returns(cut, returns));
  std::vector<U8> bytes = file_bytes(cut);
  bytes.resize(bytes.size() - 30);
  ASSERT_TRUE(write_bytes(cut, bytes));
  const std::string several = "WARNING: 3 inputs but one output stream. their outputs follow one another on stdout\n";
  const std::string cut_short = "WARNING: end-of-file after 2 of 4 points\n";
  const std::string echocheck_err = several + cut_short + "ERROR: reading '" + cut +
                                    "' failed. what was written to stdout is incomplete\n         run ended at '" +
                                    cut +
                                    "'. what was written to stdout is incomplete. no output written for the 1 inputs "
                                    "after it\n";
  const ToolRun echocheck = echocheck_test::run({"-i", a, cut, e, "-repair_number_of_returns", "-stdout"}, folder);
  EXPECT_EQ(1, echocheck.exit_code);
  EXPECT_EQ(echocheck_err, echocheck.err);
  // specktrim fails the cut input in its first pass, before anything of it went out
  const ToolRun specktrim = specktrim_test::run({"-i", a, cut, e, "-stdout", "-quiet"}, folder);
  EXPECT_EQ(1, specktrim.exit_code);
  EXPECT_EQ(several + cut_short + "ERROR: reading '" + cut + "' failed. no output written\n", specktrim.err);
}

// An output the writer cannot open is named as the user gave it, also in the writer's own messages,
// never by the temporary file it would have been written to: a writer that refuses the header, and
// one whose temporary file has a path longer than the system takes (the output's own path is not).
TEST(RunMessages, MessagesNameTheOutputNotItsTemporaryFile)
{
  ScratchDirectory folder("run_messages_");
  const std::string in = cloud_file(folder, "in.las");
  // a folder path of 3700 characters: the output's path fits, its temporary folder's too, the file in it not
  std::string deep = folder.name();
  while (deep.size() < 3700)
  {
    deep += "/" + std::string(std::min<size_t>(200, 3700 - deep.size() - 1), 'd');
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
  }
  const std::string long_base = deep + "/" + std::string(230, 'n');
  // the causes name the output: the run's words that name the input continue them
  const std::string ended = "         run ended at '" + in + "'. no output written for it\n";

  struct Case
  {
    std::vector<std::string> options;
    std::string out;
    std::string err;  // with %s for the output
  };
  const Case cases[] = {
      {{"-chunk_size", "0"},
       folder.file("nn.pcz"),
       "ERROR: adaptive chunking is depricated for point type 1.\n"
       "       only available for new LAS 1.4 point types 6 or higher.\n" +
           ended},
      {{}, long_base + ".las", "ERROR: cannot open file '%s'\n" + ended},
      {{}, long_base + ".txt", "ERROR: cannot open file '%s'\n" + ended},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.out.substr(c.out.size() - 6));
    std::vector<std::string> args = {"-i", in, "-quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", c.out});
    const ToolRun run = specktrim_test::run(args, folder);
    std::string err = c.err;
    for (size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, c.out);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(err, run.err);
    EXPECT_FALSE(file_exists(c.out));
  }
}

// An output name whose point file extension is spelt in mixed case is written as text: the run says
// so once for that output, and not for the outputs named after later inputs.
TEST(RunMessages, APointExtensionInMixedCaseIsSaidToBeWrittenAsText)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = cloud_file(folder, "a.las");
  const std::string b = cloud_file(folder, "b.las");
  const std::string out = folder.file("out.Las");
  const ToolRun specktrim = specktrim_test::run({"-i", a, b, "-quiet", "-cores", "2", "-o", out}, folder);
  EXPECT_EQ(0, specktrim.exit_code);
  EXPECT_EQ(
      "WARNING: one output name for several inputs. ignoring '-cores 2' ...\n"
      "WARNING: 2 inputs but one output name '" +
          out + "'. later inputs get output names of their own\n" + "         '" + b + "' is written to '" +
          folder.file("b_1.txt") + "'\n" + "WARNING: the extension of '" + out +
          "' is neither '.las' nor '.LAS'. it is written as ASCII text\n",
      specktrim.err);
  EXPECT_EQ(0u, read_text(out).find("630"));

  const std::string repaired = folder.file("repaired.Pcz");
  const ToolRun echocheck = echocheck_test::run({"-i", a, "-repair_number_of_returns", "-o", repaired}, folder);
  EXPECT_EQ(0, echocheck.exit_code);
  EXPECT_EQ("WARNING: the extension of '" + repaired + "' is neither '.pcz' nor '.PCZ'. it is written as ASCII text\n",
            echocheck.err);
  EXPECT_EQ(0u, read_text(repaired).find("630"));
}

// A pcz file of fixed-size chunks whose chunk table is cut or damaged holds every point whole: it is
// read chunk after chunk in order after a warning, and the run succeeds with the right output.
TEST(RunMessages, DamagedChunkTableIsReadInOrderAfterAWarning)
{
  ScratchDirectory folder("run_messages_");
  GeneratorOptions options;
  options.point_count = 3000;
  options.extent = 100.0;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  LASpoint point;
  ASSERT_TRUE(init_point(&point, &header));
  const std::string whole = folder.file("whole.pcz");
  {
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(whole.c_str(), &header, 2, 2, 500));
    for (const GeneratedPoint& p : points)
    {
      fill_point(&point, p);
      ASSERT_TRUE(writer.write_point(&point));
    }
    ASSERT_GT(writer.close(), 0);
  }
  ASSERT_EQ(0, specktrim_test::run({"-i", whole, "-quiet", "-o", folder.file("expected.las")}, folder).exit_code);
  const std::vector<U8> expected = file_bytes(folder.file("expected.las"));
  const std::vector<U8> bytes = file_bytes(whole);
  U32 offset_to_point_data = 0;
  std::memcpy(&offset_to_point_data, bytes.data() + 96, 4);
  I64 table = 0;
  std::memcpy(&table, bytes.data() + offset_to_point_data, 8);
  ASSERT_GT(table, static_cast<I64>(offset_to_point_data));
  ASSERT_LT(table, static_cast<I64>(bytes.size()));

  struct Case
  {
    const char* what;
    std::vector<U8> bytes;
  };
  std::vector<U8> wrong_version = bytes;
  wrong_version[static_cast<size_t>(table)] ^= 0x55;
  const Case cases[] = {
      {"table cut", std::vector<U8>(bytes.begin(), bytes.end() - 4)},
      {"table gone", std::vector<U8>(bytes.begin(), bytes.begin() + table)},
      {"table version", wrong_version},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string damaged = folder.file("damaged.pcz");
    ASSERT_TRUE(write_bytes(damaged, c.bytes));
    const std::string out = folder.file("out.las");
    const ToolRun run = specktrim_test::run({"-i", damaged, "-quiet", "-o", out}, folder);
    EXPECT_EQ(0, run.exit_code);
    // once for each of specktrim's two passes
    EXPECT_EQ("WARNING: 'corrupt chunk table'\nWARNING: 'corrupt chunk table'\n", run.err);
    EXPECT_EQ(expected, file_bytes(out));
  }
}

// echocheck without a check or repair reports statistics only: an output name gets one WARNING that
// no point file is written, and none is.
TEST(RunMessages, EchocheckStatisticsWarnThatTheyWriteNoPointFile)
{
  ScratchDirectory folder("run_messages_");
  const std::string in = folder.file("f.las");
  ASSERT_TRUE(echocheck_test::write_returns(in, {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}}));
  const std::string warning =
      "WARNING: reporting return statistics writes no point file. use "
      "'-check_return_numbering' or '-repair_number_of_returns' to write the points\n";
  const ToolRun named = echocheck_test::run({"-i", in, "-o", folder.file("conv.pcz")}, folder);
  EXPECT_EQ(0, named.exit_code) << named.err;
  EXPECT_EQ(0u, named.err.find(warning)) << named.err;
  EXPECT_EQ(named.err.find(warning), named.err.rfind(warning)) << named.err;
  EXPECT_EQ(std::vector<std::string>{"f.las"}, folder.entries());
  // without an output name, nothing to warn of
  const ToolRun unnamed = echocheck_test::run({"-i", in}, folder);
  EXPECT_EQ(0, unnamed.exit_code) << unnamed.err;
  EXPECT_EQ(std::string::npos, unnamed.err.find("WARNING")) << unnamed.err;
}

// A merged or neighbour run reads every file it names or none: a file that cannot be opened, one
// of another kind than the first, or one whose fields, attributes or coordinate system the first
// file's header cannot describe, ends the run before a point is read, once with its cause and
// last with the input whose output is missing; no output is left. specktrim says the same, however
// it goes on (it prints its usage text before the last line).
TEST(RunMessages, AnUnreadableMergedOrNeighbourFileEndsTheRun)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  const std::string missing = folder.file("missing.las");
  const std::string text = folder.file("p.txt");
  const std::string out = folder.file("o.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 1}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(b, {{3.0, 1, 1}, {4.0, 1, 1}}));
  ASSERT_TRUE(write_bytes(text, {'1', ' ', '2', ' ', '3', '\n'}));
  // LAS 1.4 points, whose returns above 7 and classes above 31 the points of a and b cannot hold
  const std::string extended = folder.file("e.las");
  ASSERT_TRUE(echocheck_test::write_returns(extended, {{5.0, 1, 1}, {6.0, 1, 1}}, 6));
  // the same kind of points with other attributes, and in other coordinate systems
  const std::string width = folder.file("w.las");
  const std::string height = folder.file("h.las");
  ASSERT_TRUE(echocheck_test::write_returns(width, {{7.0, 1, 1}, {8.0, 1, 1}}, 1, 1));
  ASSERT_TRUE(echocheck_test::write_returns(height, {{9.0, 1, 1}, {10.0, 1, 1}}, 1, 2));
  const std::string zone10 = folder.file("z10.las");
  const std::string zone11 = folder.file("z11.las");
  const std::string zone10_pcz = folder.file("z10.pcz");
  const std::string zone11_pcz = folder.file("z11.pcz");
  for (const std::string& zone : {zone10, zone11, zone10_pcz, zone11_pcz})
  {
    const U16 code = zone == zone10 || zone == zone10_pcz ? 32610 : 32611;
    GeneratorOptions options;
    const HeaderChange in_zone = [code](LASheader& h) {
      const LASvlr_key_entry keys[] = {{1024, 0, 1, 1}, {3072, 0, 1, code}};
      h.set_geo_keys(2, keys);
    };
    ASSERT_TRUE(write_cloud(zone, options, echocheck_test::returns_to_points({{11.0, 1, 1}, {12.0, 1, 1}}), in_zone));
  }
  ASSERT_EQ(0, strata_test::run({"-i", a, "-add", "-drop_class", "9"}, folder).exit_code);
  const std::vector<std::string> before = folder.entries();

  const std::string not_opened = "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n";
  const std::string not_mixed = "ERROR: cannot mix LAS with TXT. skipping '" + text + "' ...\n";
  const std::string not_held = "ERROR: point type 6 of '" + extended + "' has fields that point type 1 of '" + a +
                               "' does not hold. the " + "files are not merged\n";
  const std::string other_attribute = "ERROR: attribute 'height above ground' of '" + height +
                                      "' is not an attribute of '" + width + "'. the files are not merged\n";
  const std::string other_system = "ERROR: coordinate system EPSG 32611 of '" + zone11 +
                                   "' differs from EPSG 32610 of '" + zone10 + "'. the files are not merged\n";
  const std::string other_system_pcz = "ERROR: coordinate system EPSG 32611 of '" + zone11_pcz +
                                       "' differs from EPSG 32610 of '" + zone10_pcz + "'. the files are not merged\n";
  struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::string err;  // the one ERROR line of the file that is refused
  };
  const std::string repair = "-repair_number_of_returns";
  const Case cases[] = {
      {echocheck_test::echocheck(), {"-i", a, missing, "-merged", repair}, not_opened},
      {echocheck_test::echocheck(), {"-i", missing, a, "-merged", repair}, not_opened},
      {echocheck_test::echocheck(), {"-i", a, "-neighbors", missing, "-buffered", "10", repair}, not_opened},
      {echocheck_test::echocheck(), {"-i", a, text, "-merged", repair}, not_mixed},
      {echocheck_test::echocheck(), {"-i", a, "-neighbors", text, "-buffered", "10", repair}, not_mixed},
      {specktrim_test::specktrim(), {"-i", a, missing, "-merged"}, not_opened},
      // the text file is named, whether it stands alone or after a good neighbour
      {specktrim_test::specktrim(), {"-i", a, "-neighbors", text, "-buffered", "10", "-remove_noise"}, not_mixed},
      {specktrim_test::specktrim(), {"-i", a, "-neighbors", b, text, "-buffered", "10", "-remove_noise"}, not_mixed},
      {specktrim_test::specktrim(), {"-i", a, "-neighbors", missing, "-buffered", "10"}, not_opened},
      {strata_test::strata(),
       {"-i", a, missing, "-merged", "-detach"},
       tool_test::LAYER_PROTOTYPE_WARNING + not_opened},
      // a later point type whose fields the first one does not hold
      {echocheck_test::echocheck(), {"-i", a, extended, "-merged", repair}, not_held},
      {specktrim_test::specktrim(), {"-i", a, "-neighbors", extended, "-buffered", "10"}, not_held},
      {strata_test::strata(), {"-i", a, extended, "-merged", "-detach"}, tool_test::LAYER_PROTOTYPE_WARNING + not_held},
      // an attribute of a later file that the first one does not have
      {echocheck_test::echocheck(), {"-i", width, height, "-merged", repair}, other_attribute},
      {specktrim_test::specktrim(), {"-i", width, "-neighbors", height, "-buffered", "10"}, other_attribute},
      // another coordinate system
      {specktrim_test::specktrim(), {"-i", zone10, zone11, "-merged"}, other_system},
      {echocheck_test::echocheck(), {"-i", zone10, "-neighbors", zone11, "-buffered", "10", repair}, other_system},
      {strata_test::strata(),
       {"-i", zone10_pcz, zone11_pcz, "-merged", "-detach"},
       tool_test::LAYER_PROTOTYPE_WARNING + other_system_pcz},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[3]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    const ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(1, run.exit_code);
    // no line of the merged or buffered reader, nor of the run, after the cause
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(before, folder.entries());
  }
}

// Each neighbour file is held against the main file, not against the neighbour before it: type 1 and
// type 6 neighbours of a type 7 main file are read in either order (echocheck's returns in GPS time
// order).
TEST(RunMessages, NeighboursAreEachHeldAgainstTheMainFile)
{
  ScratchDirectory folder("run_messages_");
  const std::string main = folder.file("m7.las");
  const std::string n1 = folder.file("n1.las");
  const std::string n6 = folder.file("n6.las");
  const std::string out = folder.file("o.las");
  ASSERT_TRUE(echocheck_test::write_returns(main, {{1.0, 1, 1}, {2.0, 1, 1}}, 7));
  ASSERT_TRUE(echocheck_test::write_returns(n1, {{3.0, 1, 1}, {4.0, 1, 1}}, 1));
  ASSERT_TRUE(echocheck_test::write_returns(n6, {{5.0, 1, 1}, {6.0, 1, 1}}, 6));
  struct Case
  {
    std::string program;
    std::vector<std::string> neighbors;
    std::string mode;
  };
  const Case cases[] = {
      {specktrim_test::specktrim(), {n1, n6}, "-remove_noise"},
      {specktrim_test::specktrim(), {n6, n1}, "-remove_noise"},
      {echocheck_test::echocheck(), {n1, n6}, "-repair_number_of_returns"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.neighbors[0] + " " + c.neighbors[1]);
    const ToolRun run = tool_test::run_tool(
        c.program, {"-i", main, "-neighbors", c.neighbors[0], c.neighbors[1], "-buffered", "1000", c.mode, "-o", out},
        folder);
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("ERROR")) << run.err;
  }
}

// The standard input has no name: the messages about it call it the standard input (a failed
// output of the standard input is a case of text_input_outputs_test).
TEST(RunMessages, MessagesNameTheStandardInputAsSuch)
{
  ScratchDirectory folder("run_messages_");
  const std::string timed = folder.file("timed.las");
  ASSERT_TRUE(echocheck_test::write_returns(timed, std::vector<echocheck_test::Return>(300, {1.0, 1, 1})));
  GeneratorOptions untimed_options;
  untimed_options.point_type = 0;
  untimed_options.point_count = 50;
  const std::string untimed = folder.file("untimed.las");
  ASSERT_TRUE(write_las(untimed, untimed_options, generate_point_cloud(untimed_options)));
  const std::string out = folder.file("out.las");
  struct Case
  {
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    std::string line;
  };
  const Case cases[] = {
      {{}, timed, 0, "processed returns of the standard input\n"},
      {{"-store_as_extra_bytes", "-o", out},
       untimed,
       1,
       "ERROR: points do not have GPS time stamps. skipping the standard input ...\n"},
      {{"-istx"},
       timed,
       1,
       "ERROR: the standard input ('-stdin') has no STX file. layers need a point file named with '-i'\n"
       "         the STX file of the standard input could not be loaded. no output written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"-stdin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = tool_test::run_tool_piped(echocheck_test::echocheck(), args, folder, file_bytes(c.input));
    EXPECT_EQ(c.exit_code, run.exit_code) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.line)) << run.err;
    EXPECT_FALSE(file_exists(out));
  }
}

// On a full disk every program says first why its output could not be written, and then, in its last
// line, what was not written.
TEST(RunMessages, AnOutputOnAFullDiskIsNamedAfterItsCause)
{
  ScratchDirectory folder("run_messages_");
  const std::string in = cloud_file(folder, "in.las", 3000);
  const ToolRun added = tool_test::run_tool(strata_test::strata(), {"-i", in, "-add", "-epsg", "32633"}, folder);
  ASSERT_EQ(0, added.exit_code) << added.err;
  const std::string cause = "ERROR: writing point records: No space left on device\n";
  const std::string incomplete = "'. what was written to '/dev/full' is incomplete\n";
  struct Case
  {
    std::string program;
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {specktrim_test::specktrim(), {"-quiet"}, cause + "ERROR: could not write the output of '" + in + incomplete},
      {echocheck_test::echocheck(),
       {"-repair_number_of_returns"},
       cause + "ERROR: could not write the output of '" + in + incomplete},
      {strata_test::strata(),
       {"-istx"},
       tool_test::LAYER_PROTOTYPE_WARNING + cause + "ERROR: applying the layers of '" + in + "' failed. " +
           incomplete.substr(3)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program);
    std::vector<std::string> args = {"-i", in, "-olas", "-o", "/dev/full"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ToolRun run = tool_test::run_tool(c.program, args, folder);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(c.err, run.err);
  }
}

// A run that echocheck ends at an input whose output went out as it was written says so in its last
// line, also when inputs are left after it.
TEST(RunMessages, ARunEndedAtAnOutputThatWentOutSaysItIsIncomplete)
{
  ScratchDirectory folder("run_messages_");
  const std::string unordered = folder.file("unordered.las");
  const std::string ordered = folder.file("ordered.las");
  ASSERT_TRUE(echocheck_test::write_returns(unordered, {{1.0, 1, 1}, {2.0, 1, 1}, {1.5, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(ordered, {{1.0, 1, 1}, {2.0, 1, 1}}));
  const std::string unordered_lines =
      "ERROR: at point count 3 no longer ordered with increasing GPS time stamps\n"
      "       in '" +
      unordered + "'. echocheck needs its input ordered by GPS time\n";
  struct Case
  {
    std::vector<std::string> inputs;
    std::string err;
  };
  const Case cases[] = {
      {{unordered},
       unordered_lines + "         run ended at '" + unordered + "'. what was written to stdout is incomplete\n"},
      {{unordered, ordered},
       "WARNING: 2 inputs but one output stream. their outputs follow one another on stdout\n" + unordered_lines +
           "         run ended at '" + unordered +
           "'. what was written to stdout is incomplete. no output written for the 1 inputs after it\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.inputs.size());
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"-repair_number_of_returns", "-olas", "-stdout"});
    const tool_test::GuardedRun run = tool_test::run_tool_guarded(echocheck_test::echocheck(), args, folder, "", 120);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(c.err, run.err);
  }
}

// Named input files and -stdin: the named files are read, and the standard input is said not to be,
// before anything is read.
TEST(RunMessages, TheStandardInputBesideNamedFilesIsSaidNotToBeRead)
{
  ScratchDirectory folder("run_messages_");
  const std::string named = cloud_file(folder, "named.las", 400);
  const std::string piped = cloud_file(folder, "piped.las", 300);
  const size_t named_points = read_las(named).points.size();
  ASSERT_NE(named_points, read_las(piped).points.size());
  const ToolRun added = tool_test::run_tool(strata_test::strata(), {"-i", named, "-add", "-epsg", "32633"}, folder);
  ASSERT_EQ(0, added.exit_code) << added.err;
  const std::string warning = "WARNING: input files are named. the standard input ('-stdin') is not read\n";
  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {"specktrim", specktrim_test::specktrim(), {"-quiet"}, warning},
      {"specktrim merged", specktrim_test::specktrim(), {"-quiet", "-merged"}, warning},
      {"echocheck", echocheck_test::echocheck(), {"-repair_number_of_returns"}, warning},
      {"echocheck merged", echocheck_test::echocheck(), {"-repair_number_of_returns", "-merged"}, warning},
      {"strata", strata_test::strata(), {"-istx"}, tool_test::LAYER_PROTOTYPE_WARNING + warning},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string out = folder.file("out.las");
    std::vector<std::string> args = {"-i", named, "-stdin", "-o", out};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ToolRun run = tool_test::run_tool_piped(c.program, args, folder, file_bytes(piped));
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(named_points, read_las(out).points.size());
    unlink(out.c_str());
  }
}

// A spatial index older than its point file is not used, and said so once per file, also where merged
// inputs are read in several passes (each pass opens every file anew).
TEST(RunMessages, AStaleIndexOfAMergedFileIsNamedOnce)
{
  ScratchDirectory folder("run_messages_");
  GeneratorOptions options;
  options.point_count = 300;
  const std::vector<std::string> files = {folder.file("a.las"), folder.file("b.las")};
  std::string expected;
  for (const std::string& name : files)
  {
    options.seed++;
    ASSERT_TRUE(write_las(name, options, generate_point_cloud(options)));
    const std::string index = name.substr(0, name.size() - 3) + "lax";
    write_bytes(index, std::vector<U8>(64, 'x'));
    // made a day before its point file
    struct stat point_file;
    ASSERT_EQ(0, stat(name.c_str(), &point_file));
    timespec times[2] = {point_file.st_mtim, point_file.st_mtim};
    times[0].tv_sec -= 86400;
    times[1].tv_sec -= 86400;
    ASSERT_EQ(0, utimensat(AT_FDCWD, index.c_str(), times, 0));
    expected += "WARNING: spatial index '" + index + "' is older than '" + name + "'. reading without it\n";
  }
  const std::string out = folder.file("m.las");
  // specktrim reads its input twice
  const ToolRun run = specktrim_test::run({"-i", files[0], files[1], "-merged", "-quiet", "-o", out}, folder);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_EQ(expected, run.err);
  EXPECT_TRUE(file_exists(out));
}

// specktrim reads every input twice: the count of scan angle ranks a transform held is said once, at
// the end of the first pass
TEST(RunMessages, WhatATransformHeldIsSaidOncePerInput)
{
  ScratchDirectory folder("run_messages_");
  GeneratorOptions options;
  options.point_type = 1;
  options.point_count = 400;
  options.extent = 100.0;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  for (size_t i = 0; i < points.size(); i++) points[i].scan_angle_rank = static_cast<I8>(i % 3 == 0 ? -60 : 10);
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(write_las(a, options, points));
  const ToolRun run = specktrim_test::run({"-i", a, "-scale_scan_angle", "2", "-o", folder.file("o.las")}, folder);
  ASSERT_EQ(0, run.exit_code) << run.err;
  const std::string held =
      "WARNING: '-scale_scan_angle' gave 134 scan angle ranks beyond -90 to 90 degrees. they were held at -90 or 90\n";
  const size_t at = run.err.find(held);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(held, at + 1), std::string::npos) << run.err;
}

// A mistake the command shows says its cause on one line, without the usage text and without further
// ERROR lines: an STX file that is a named pipe, for every writer of layers (the line its readers give),
// a list of files or an STX folder that is not there, a pattern that matches no file where no input is
// left, a histogram of an unknown attribute, -diff with one input. Nothing is written.
TEST(RunMessages, MistakeInTheCommandSaysItsCauseOnceWithoutUsage)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  const std::string stx = folder.file("a.stx");
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 1}, {2.0, 1, 1}}));
  ASSERT_TRUE(echocheck_test::write_returns(b, {{1.0, 1, 1}, {2.0, 1, 1}}));
  ASSERT_EQ(0, mkfifo(stx.c_str(), 0600));
  const std::string specktrim = specktrim_test::specktrim();
  const std::string echocheck = echocheck_test::echocheck();
  const std::string strata = strata_test::strata();
  const std::string& layers = tool_test::LAYER_PROTOTYPE_WARNING;
  const std::string pipe = "ERROR: input '" + stx + "' is not a regular file and cannot be read twice\n";
  const std::string no_list =
      "ERROR: cannot load list of files '" + folder.file("nolist.txt") + "': No such file or directory\n";
  const std::string no_folder = "ERROR: STX folder '" + folder.file("sd") + "' does not exist. no STX file written\n";
  // an STX file that is a pipe in the folder the layers go into, and beside a detached output
  ASSERT_EQ(0, mkdir(folder.file("pd").c_str(), 0700));
  const std::string piped_stx = folder.file("pd/b.stx");
  ASSERT_EQ(0, mkfifo(piped_stx.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(folder.file("d.stx").c_str(), 0600));
  const std::string e = folder.file("e.las");
  ASSERT_TRUE(echocheck_test::write_returns(e, {{1.0, 1, 1}, {2.0, 1, 1}}, 6));
  const std::string pipe_in_folder =
      "ERROR: input '" + piped_stx + "' is not a regular file and cannot be read twice\n";
  const std::string pipe_detached =
      "ERROR: input '" + folder.file("d.stx") + "' is not a regular file and cannot be read twice\n";
  const std::string no_match = "ERROR: no file matches '" + folder.file("*.xyz") + "'\n";
  const auto ended_at = [](const std::string& input) {
    return "         run ended at '" + input + "'. no output written for it\n";
  };
  struct Case
  {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // the cause names the STX file: the run's words that name the input continue it
      {specktrim, {"-i", a, "-ostx"}, layers + pipe + ended_at(a)},
      {specktrim, {"-i", a, "-istx", "-ostx"}, layers + pipe},
      {echocheck, {"-i", a, "-check_return_numbering", "-ostx"}, layers + pipe + ended_at(a)},
      {strata, {"-i", a, "-add", "-drop_class", "9"}, layers + pipe},
      {strata, {"-i", a, "-istx", "-add", "-drop_class", "9"}, layers + pipe},
      {specktrim, {"-lof", folder.file("nolist.txt"), "-o", folder.file("o.las")}, no_list},
      {echocheck, {"-lof", folder.file("nolist.txt"), "-repair_number_of_returns"}, no_list},
      {strata, {"-lof", folder.file("nolist.txt"), "-istx"}, no_list},
      {specktrim, {"-i", b, "-ostxdir", folder.file("sd"), "-ostx"}, layers + no_folder},
      {echocheck, {"-i", b, "-check_return_numbering", "-ostxdir", folder.file("sd"), "-ostx"}, layers + no_folder},
      {echocheck, {"-i", b, "-histo", "foo", "0.1"}, "ERROR: cannot understand argument 'foo' of '-histo'\n"},
      {echocheck,
       {"-i", b, "-histo", "intensity", "10"},
       "ERROR: cannot understand argument 'intensity' of '-histo'\n"},
      {strata,
       {"-i", a, "-i", b, "-diff", "-ostx"},
       layers + "headers are identical.\n" + pipe +
           "         recording the differences failed. no STX file written for '" + a + "'\n"},
      {specktrim, {"-i", b, "-ostxdir", folder.file("pd"), "-ostx"}, layers + pipe_in_folder + ended_at(b)},
      {strata, {"-i", b, "-ostxdir", folder.file("pd"), "-add", "-drop_class", "9"}, layers + pipe_in_folder},
      {strata,
       {"-i", e, "-detach", "-o", folder.file("d.las")},
       layers + pipe_detached + "         detaching '" + e + "' failed. no output written\n"},
      {strata, {"-i", b, "-ostxdir", folder.file("sd"), "-add", "-drop_class", "9"}, layers + no_folder},
      {specktrim, {"-i", folder.file("*.xyz"), "-o", folder.file("o.las")}, no_match},
      {echocheck, {"-i", folder.file("*.xyz"), "-repair_number_of_returns"}, no_match},
      {strata, {"-i", folder.file("*.xyz"), "-istx", "-o", folder.file("o.las")}, no_match},
      {strata,
       {"-i", b, "-diff"},
       layers +
           "ERROR: need to specify two input files original and\n       modified version to produce diff STX file\n"},
  };
  const std::vector<std::string> before = folder.entries();
  for (const Case& c : cases)
  {
    std::string trace = c.program;
    for (const std::string& word : c.args) trace += " " + word;
    SCOPED_TRACE(trace);
    const ToolRun run = tool_test::run_tool(c.program, c.args, folder);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(before, folder.entries());
  }
  // beside them, the same runs with an STX file that is a regular one, or none, go on, and a pattern
  // that matches nothing beside an input that is there is a WARNING
  ASSERT_EQ(0, unlink(stx.c_str()));
  const ToolRun beside =
      tool_test::run_tool(specktrim, {"-i", b, folder.file("*.xyz"), "-quiet", "-o", folder.file("o.las")}, folder);
  EXPECT_EQ(0, beside.exit_code);
  EXPECT_EQ("WARNING: no file matches '" + folder.file("*.xyz") + "'\n", beside.err);
  EXPECT_EQ(0, tool_test::run_tool(strata, {"-i", a, "-add", "-drop_class", "9"}, folder).exit_code);
  EXPECT_EQ(0, tool_test::run_tool(specktrim, {"-i", a, "-istx", "-ostx"}, folder).exit_code);
}

// One rule for an output name and its options, in every program: a name the suite reads but does not
// write, two outputs and a name that says another format than the option are refused before anything is
// written; a name whose extension is spelt in mixed case takes the option's format and reads back.
TEST(RunMessages, OutputNameAndItsOptionsFollowOneRule)
{
  ScratchDirectory folder("run_messages_");
  const std::string a = folder.file("a.las");
  ASSERT_TRUE(echocheck_test::write_returns(a, {{1.0, 1, 1}, {2.0, 1, 1}}));
  const std::string repair = "-repair_number_of_returns";
  struct Program
  {
    std::string path;
    std::vector<std::string> args;
  };
  const Program programs[] = {{specktrim_test::specktrim(), {"-i", a, "-quiet"}},
                              {echocheck_test::echocheck(), {"-i", a, repair}}};
  struct Case
  {
    std::vector<std::string> options;
    std::string err;  // empty: the run writes the output, which reads back
  };
  const std::string shp = folder.file("o.shp");
  const std::string las = folder.file("o.las");
  const Case cases[] = {
      {{"-o", shp},
       "ERROR: '" + shp +
           "' is named as a SHP file, which the suite reads but does not write. no output "
           "written\n"},
      {{"-o", las, "-o", folder.file("b.las")},
       "ERROR: two output names '" + las + "' and '" + folder.file("b.las") + "'. no output written\n"},
      {{"-stdout", "-o", las}, "ERROR: '-o " + las + "' and '-stdout' name two outputs. no output written\n"},
      {{"-opts", "-o", las},
       "ERROR: the name '" + las +
           "' says las but the format option asks for txt. no output "
           "written\n"},
      {{"-opcz", "-o", folder.file("c.Las")}, ""},
      {{"-olas", "-o", folder.file("o.Txt")}, ""},
  };
  for (const Program& program : programs)
  {
    for (const Case& c : cases)
    {
      std::vector<std::string> args = program.args;
      args.insert(args.end(), c.options.begin(), c.options.end());
      SCOPED_TRACE(program.path + " " + c.options[0] + " " + c.options[1]);
      const std::vector<std::string> before = folder.entries();
      const ToolRun run = tool_test::run_tool(program.path, args, folder);
      if (!c.err.empty())
      {
        EXPECT_EQ(1, run.exit_code);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(before, folder.entries());
        continue;
      }
      EXPECT_EQ(0, run.exit_code) << run.err;
      const std::string written = c.options.back();
      EXPECT_EQ(0, specktrim_test::run({"-i", written, "-quiet", "-o", folder.file("back.las")}, folder).exit_code);
      ASSERT_EQ(0, unlink(written.c_str()));
      ASSERT_EQ(0, unlink(folder.file("back.las").c_str()));
    }
  }
}
