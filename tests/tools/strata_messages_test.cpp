// What strata says when a run fails or writes less than asked: every failed run ends with an ERROR
// line that names what was not written, no WARNING speaks of point counts that are right, a failure
// names the STX file the user asked for, never the one in the staging folder, and a mode that
// writes no point file says so when an output is named.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/full_disk.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::LAYER_PROTOTYPE_WARNING;
using tool_test::ToolRun;

namespace {

GeneratorOptions cloud_options(U8 point_type, U32 count)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = 5 + point_type;
  return options;
}

// the points with every seventh one removed
std::vector<GeneratedPoint> thinned(const std::vector<GeneratedPoint>& points)
{
  std::vector<GeneratedPoint> kept;
  for (size_t i = 0; i < points.size(); i++)
    if (i % 7 != 3) kept.push_back(points[i]);
  return kept;
}

}  // namespace

TEST(StrataMessages, ApplyingWithoutLayerFileEndsWithAnErrorThatNamesTheInput)
{
  ScratchDirectory folder("strata_messages_");
  const std::string input = folder.file("nostx.las");
  const std::string output = folder.file("x.las");
  ASSERT_TRUE(write_cloud(input, cloud_options(1, 50), generate_point_cloud(cloud_options(1, 50))));
  const ToolRun result = run({"-i", input, "-istx", "-o", output}, folder);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(LAYER_PROTOTYPE_WARNING + "ERROR: cannot open file '" + folder.file("nostx.stx") +
                "': No such file or directory\n" + "         applying the layers of '" + input +
                "' failed. no output written\n",
            result.err);
  EXPECT_EQ(std::vector<std::string>{"nostx.las"}, folder.entries());
}

// The modified file holds the points in the opposite order: more than 10000 of them count as deleted.
TEST(StrataMessages, DifferenceOfFilesInAnotherOrderEndsWithAnError)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const GeneratorOptions options = cloud_options(1, 10200);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  std::reverse(points.begin(), points.end());
  ASSERT_TRUE(write_cloud(modified, options, points));
  const ToolRun result = run({"-i", original, "-i", modified, "-diff"}, folder);
  EXPECT_EQ(1, result.exit_code);
  const std::string ending =
      "ERROR: more than 10000 deleted points. files seem to have different point order. "
      "failing ...\n"
      "         recording the differences failed. no STX file written for '" +
      original + "'\n";
  ASSERT_GE(result.err.size(), ending.size());
  EXPECT_EQ(ending, result.err.substr(result.err.size() - ending.size())) << result.err;
  EXPECT_EQ((std::vector<std::string>{"modified.las", "original.las"}), folder.entries());
}

// Runs whose outputs are right say nothing of point counts: a difference with deletions (one record
// per original point, fewer points in the modified file), a detach of LAS 1.4 points of a legacy
// type (a header layer without records) and an added projection (no records either).
TEST(StrataMessages, RightRunsGiveNoCountWarning)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const std::string legacy14 = folder.file("legacy14.las");
  const GeneratorOptions options = cloud_options(6, 3000);
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  ASSERT_TRUE(write_cloud(modified, options, thinned(points)));
  const GeneratorOptions legacy = cloud_options(1, 400);
  ASSERT_TRUE(write_cloud(legacy14, legacy, generate_point_cloud(legacy), [](LASheader& header) {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
    header.extended_number_of_point_records = header.number_of_point_records;
  }));
  const std::vector<std::vector<std::string>> runs = {
      {"-i", original, "-i", modified, "-diff"},
      {"-i", legacy14, "-detach", "-o", folder.file("legacy12.las")},
      {"-i", legacy14, "-add", "-epsg", "32633"},
  };
  for (const std::vector<std::string>& args : runs)
  {
    SCOPED_TRACE(args[2]);
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("WARNING: written ")) << result.err;
  }
  // the layers of the difference give the modified file back
  const ToolRun apply = run({"-i", original, "-istx", "-o", folder.file("applied.las")}, folder);
  ASSERT_EQ(0, apply.exit_code) << apply.err;
  EXPECT_TRUE(file_bytes(modified) == file_bytes(folder.file("applied.las")));
}

// A difference whose STX file cannot be written (the file size limit of the run stands for a full
// disk) names the STX file beside the original, as the user asked for it.
TEST(StrataMessages, FullDiskDuringDifferenceNamesTheUsersLayerFile)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("a.las");
  const std::string modified = folder.file("b.las");
  const GeneratorOptions options = cloud_options(1, 20000);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  for (size_t i = 0; i < points.size(); i++)
  {
    points[i].classification = static_cast<U8>(1 + i % 9);
    points[i].x += 0.01 * static_cast<F64>((i * 7919) % 101);
  }
  ASSERT_TRUE(write_cloud(modified, options, points));
  std::unique_ptr<tool_test::ToolProcess> process;
  {
    // room for the messages, not for the layers
    const FileSizeLimit limit(4000);
    process.reset(new tool_test::ToolProcess(strata_test::strata(), {"-i", original, "-i", modified, "-diff"},
                                             folder.file("stderr.txt")));
  }
  const ToolRun result = process->wait();
  EXPECT_EQ(1, result.exit_code);
  const std::string stx = folder.file("a.stx");
  EXPECT_NE(std::string::npos,
            result.err.find("ERROR: writing '" + stx + "' failed: File too large. it stays as it was\n"))
      << result.err;
  EXPECT_EQ(std::string::npos, result.err.find("/.strata_")) << result.err;
  EXPECT_EQ((std::vector<std::string>{"a.las", "b.las"}), folder.entries());
}

// The modes that write no point file say so once when an output is named, and do their work.
TEST(StrataMessages, ModesWithoutPointFileWarnOfANamedOutput)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const std::string output = folder.file("x.las");
  const GeneratorOptions options = cloud_options(1, 300);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  points[4].classification = 9;
  ASSERT_TRUE(write_cloud(modified, options, points));
  const std::string hint = " writes no point file. use '-istx' to write the points through their layers\n";
  const struct Case
  {
    std::vector<std::string> args;
    std::string warning;
  } cases[] = {
      {{"-i", original, "-i", modified, "-diff", "-o", output}, "WARNING: recording differences" + hint},
      {{"-i", original, "-add", "-istx", "-epsg", "32633", "-o", output}, "WARNING: adding layers" + hint},
      {{"-i", original, "-del_last", "1", "-o", output}, "WARNING: deleting layers" + hint},
      {{"-i", original, "-o", output}, "WARNING: listing layers" + hint},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.warning);
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(0u, result.err.find(LAYER_PROTOTYPE_WARNING + c.warning)) << result.err;
    EXPECT_EQ(result.err.find(c.warning), result.err.rfind(c.warning)) << result.err;
    EXPECT_FALSE(file_exists(output));
  }
}

// Without -diff, two inputs and -ostx (as strata's usage shows them) list the layers of both: the run
// says once that it writes no STX file, beside the line on a point output it does not write either.
TEST(StrataMessages, ListingWithOstxWarnsThatItWritesNoLayerFile)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const std::string output = folder.file("x.las");
  const GeneratorOptions options = cloud_options(1, 300);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  points[4].classification = 9;
  ASSERT_TRUE(write_cloud(modified, options, points));
  const std::vector<std::string> before = folder.entries();
  const std::string no_stx =
      "WARNING: listing layers writes no STX file. use '-diff' to record the differences as layers\n";
  const std::string no_points =
      "WARNING: listing layers writes no point file. use '-istx' to write the points through their layers\n";
  const std::string skipped = "WARNING: could not open STX file for '" + original + "' ... skipping\n" +
                              "WARNING: could not open STX file for '" + modified + "' ... skipping\n";
  const struct Case
  {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-i", original, "-i", modified, "-ostx"}, LAYER_PROTOTYPE_WARNING + no_stx + skipped},
      {{"-i", original, "-i", modified, "-ostxdir", folder.name()}, LAYER_PROTOTYPE_WARNING + no_stx + skipped},
      {{"-i", original, "-i", modified, "-ostx", "-o", output}, LAYER_PROTOTYPE_WARNING + no_points + no_stx + skipped},
      {{"-i", original, "-i", modified}, LAYER_PROTOTYPE_WARNING + skipped},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.back());
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ(before, folder.entries());
  }
}

// A strata run that fails for a missing input or an output it cannot write ends as the other
// programs end theirs: one ERROR line with the cause; where that line does not say what was not
// written (the input whose detach failed, the STX file of a difference, the inputs after it), a line
// of its own that is no ERROR line follows and says it; no usage text follows, and nothing is left
// behind.
TEST(StrataMessages, FailedRunsEndWithTheLineThatNamesWhatWasNotWritten)
{
  ScratchDirectory folder("strata_messages_");
  const std::string a = folder.file("a.las");
  const std::string b = folder.file("b.las");
  const std::string las14 = folder.file("l14.las");
  const std::string missing = folder.file("missing.las");
  const std::string nowhere = folder.file("nodir/o.las");
  ASSERT_TRUE(write_cloud(a, cloud_options(1, 50), generate_point_cloud(cloud_options(1, 50))));
  ASSERT_TRUE(write_cloud(b, cloud_options(1, 50), generate_point_cloud(cloud_options(1, 50))));
  ASSERT_TRUE(write_cloud(las14, cloud_options(6, 50), generate_point_cloud(cloud_options(6, 50))));
  ASSERT_EQ(0, run({"-i", a, "-add", "-drop_class", "9"}, folder).exit_code);
  const std::vector<std::string> before = folder.entries();

  const std::string not_found = "ERROR: file '" + missing + "' cannot be opened: No such file or directory\n";
  const std::string& no_reader = not_found;
  const std::string no_folder =
      "' cannot be written: folder '" + folder.file("nodir") + "' does not exist. no output written\n";
  const std::string no_writer = "ERROR: output file '" + nowhere + no_folder;
  const std::string no_differences = "         recording the differences failed. no STX file written for '";
  const std::string ended = "         run ended at '";
  const struct Case
  {
    std::vector<std::string> args;
    std::string err;  // after the prototype warning
  } cases[] = {
      {{"-i", a, "-i", missing, "-diff", "-ostx"}, not_found + no_differences + a + "'\n"},
      {{"-i", missing, "-i", a, "-diff", "-ostx"}, not_found + no_differences + missing + "'\n"},
      {{"-i", a, "-i", b, "-diff", "-inside", "0", "0", "1", "1"},
       "ERROR: inside queries and '-diff' cannot currently be combined.\n" + no_differences + a + "'\n"},
      // the layers would record the differences on another grid than that of the original
      {{"-i", a, "-i", b, "-diff", "-ostx", "-rescale_xy", "0.02", "0.02"},
       "ERROR: rescaling and '-diff' cannot currently be combined.\n" + no_differences + a + "'\n"},
      {{"-i", a, "-i", b, "-diff", "-ostx", "-reoffset", "0", "0", "0"},
       "ERROR: reoffsetting and '-diff' cannot currently be combined.\n" + no_differences + a + "'\n"},
      {{"-i", a, b, "-merged", "-diff", "-ostx"},
       "ERROR: on-the-fly merging and '-diff' cannot currently be combined.\n" + no_differences + a + "'\n"},
      {{"-i", missing, "-istx", "-o", folder.file("o.las")}, no_reader},
      {{"-i", missing, "-detach", "-o", folder.file("o.las")}, no_reader},
      {{"-i", missing, a, "-add", "-drop_class", "3"},
       no_reader + ended + missing + "'. no output written for it and the 1 inputs after it\n"},
      // the cause names the output: the run's words name the input
      {{"-i", a, "-istx", "-o", nowhere}, no_writer + ended + a + "'. no output written for it\n"},
      {{"-i", las14, "-detach", "-o", nowhere},
       "ERROR: output file '" + folder.file("nodir/o.stx") + no_folder + "         detaching '" + las14 +
           "' failed. no output written\n"},
  };
  for (const Case& c : cases)
  {
    std::string words;
    for (const std::string& word : c.args) words += word + " ";
    SCOPED_TRACE(words);
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(LAYER_PROTOTYPE_WARNING + c.err, result.err);
    EXPECT_EQ(before, folder.entries());
  }
}

// A text file read without '-populate' counts no points in its header, which the layers of a
// difference must name: the run refuses before it reads a point and says what to add. With
// '-populate' the same files get their STX file.
TEST(StrataMessages, DifferenceOfTextFilesNeedsPopulate)
{
  ScratchDirectory folder("strata_messages_");
  const std::string original = folder.file("a.txt");
  const std::string modified = folder.file("b.txt");
  std::string original_text;
  std::string modified_text;
  for (int i = 0; i < 20; i++)
  {
    const std::string xy = std::to_string(100 + i) + " " + std::to_string(200 + i) + " ";
    original_text += xy + std::to_string(10 + i) + " " + std::to_string(i) + "\n";
    modified_text += xy + std::to_string(i == 5 ? 99 : 10 + i) + " " + std::to_string(i) + "\n";
  }
  write_text(original, original_text);
  write_text(modified, modified_text);
  const std::vector<std::string> args = {"-i", original, "-i", modified, "-iparse", "xyzt", "-diff"};

  const ToolRun refused = run(args, folder);
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_EQ(LAYER_PROTOTYPE_WARNING +
                "ERROR: text inputs need '-populate' with '-diff': the layers keep the point count of the original\n"
                "         recording the differences failed. no STX file written for '" +
                original + "'\n",
            refused.err);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), folder.entries());

  std::vector<std::string> populated = args;
  populated.push_back("-populate");
  const ToolRun recorded = run(populated, folder);
  EXPECT_EQ(0, recorded.exit_code) << recorded.err;
  EXPECT_EQ((std::vector<std::string>{"a.stx", "a.txt", "b.txt"}), folder.entries());
}

// An input detached from the standard input is named as the other messages name it.
TEST(StrataMessages, DetachNamesTheStandardInput)
{
  ScratchDirectory folder("strata_messages_");
  const std::string las12 = folder.file("l12.las");
  const std::string las14 = folder.file("l14.las");
  ASSERT_TRUE(write_cloud(las12, cloud_options(1, 50), generate_point_cloud(cloud_options(1, 50))));
  ASSERT_TRUE(write_cloud(las14, cloud_options(6, 50), generate_point_cloud(cloud_options(6, 50))));
  const std::vector<std::string> before = folder.entries();
  const struct Case
  {
    std::string input;
    std::vector<std::string> args;
    std::string err;  // after the prototype warning
  } cases[] = {
      {las12,
       {"-stdin", "-detach", "-o", folder.file("o.las")},
       "WARNING: encountered LAS 1.2 ... skipping the standard input.\n"
       "ERROR: 1 of 1 inputs skipped. no output written for them\n"},
      {las14,
       {"-stdin", "-detach", "-o", folder.file("nodir/o.las")},
       "ERROR: output file '" + folder.file("nodir/o.stx") + "' cannot be written: folder '" + folder.file("nodir") +
           "' does not exist. no output written\n         detaching the standard input failed. no output written\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.input);
    const std::vector<U8> bytes = file_bytes(c.input);
    const ToolRun result = run(c.args, folder, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(LAYER_PROTOTYPE_WARNING + c.err, result.err);
    EXPECT_EQ(before, folder.entries());
  }
}

namespace {

// the end of every difference whose layers cannot give the modified file back
std::string unreproduced_ending(const std::string& original, const std::string& modified)
{
  return "ERROR: layers do not reproduce '" + modified +
         "'\n         recording the differences failed. no STX file written for '" + original + "'\n";
}

bool ends_with(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// "original.las" of generated points in the folder, and "modified.las" of the points as `change` leaves
// them; false when a file cannot be written
bool original_and_copy(const ScratchDirectory& folder, const GeneratorOptions& options,
                       const std::function<void(std::vector<GeneratedPoint>&)>& change, std::string* original,
                       std::string* modified)
{
  *original = folder.file("original.las");
  *modified = folder.file("modified.las");
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  if (!write_cloud(*original, options, points)) return false;
  change(points);
  return write_cloud(*modified, options, points);
}

}  // namespace

// An append layer keeps the legacy record and the GPS time of each point: an appended point that holds
// more is named by what the layer cannot keep, and no STX file is written. Appended points that hold
// nothing more are recorded.
TEST(StrataMessages, AppendedPointsNameWhatTheAppendLayerCannotKeep)
{
  struct Case
  {
    const char* field;  // null: the appended points are recorded
    U8 point_type;
    U16 extra_bytes;
    void (*change)(GeneratedPoint&);
  };
  const Case cases[] = {
      {nullptr, 3, 0, [](GeneratedPoint&) {}},
      {nullptr, 6, 0, [](GeneratedPoint&) {}},
      {nullptr, 8, 2, [](GeneratedPoint&) {}},
      {"RGB", 3, 0, [](GeneratedPoint& p) { p.rgb[1] = 300; }},
      {"RGB", 7, 0, [](GeneratedPoint& p) { p.rgb[0] = 1; }},
      {"NIR", 8, 0, [](GeneratedPoint& p) { p.rgb[3] = 500; }},
      {"extra bytes", 1, 2,
       [](GeneratedPoint& p) {
         p.extra_bytes = {0, 7};
       }},
      {"overlap_flag", 6, 0, [](GeneratedPoint& p) { p.overlap_flag = true; }},
      {"scanner_channel", 6, 0, [](GeneratedPoint& p) { p.scanner_channel = 2; }},
      {"extended_classification", 6, 0, [](GeneratedPoint& p) { p.classification = 40; }},
      {"extended return numbers", 6, 0,
       [](GeneratedPoint& p) {
         p.return_number = 9;
         p.number_of_returns = 12;
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.field ? c.field : "nothing more") + " in type " + std::to_string(c.point_type));
    ScratchDirectory folder("strata_messages_");
    GeneratorOptions options = cloud_options(c.point_type, 300);
    options.extra_bytes = c.extra_bytes;
    std::string original, modified;
    ASSERT_TRUE(original_and_copy(
        folder, options,
        [&](std::vector<GeneratedPoint>& points) {
          // three points later in time, of fields an append layer keeps, the second changed by the case
          GeneratedPoint appended = points.back();
          appended.return_number = appended.number_of_returns = 1;
          appended.classification = 2;
          appended.overlap_flag = false;
          appended.scanner_channel = 0;
          appended.scan_angle_rank = 0;
          appended.scan_angle = 0;
          std::fill(std::begin(appended.rgb), std::end(appended.rgb), 0);
          appended.extra_bytes.assign(c.extra_bytes, 0);
          for (int i = 1; i <= 3; i++)
          {
            appended.gps_time += 0.001;
            appended.x += 0.5;
            points.push_back(appended);
            if (i == 2) c.change(points.back());
          }
        },
        &original, &modified));
    const ToolRun result = run({"-i", original, "-i", modified, "-diff"}, folder);
    EXPECT_NE(std::string::npos, result.err.find("WARNING: 3 points appended.\n")) << result.err;
    if (!c.field)
    {
      EXPECT_EQ(0, result.exit_code) << result.err;
      EXPECT_EQ(std::string::npos, result.err.find("cannot record")) << result.err;
      continue;
    }
    EXPECT_EQ(1, result.exit_code);
    const std::string warning = std::string("WARNING: layers cannot record the ") + c.field + " of appended points\n";
    EXPECT_NE(std::string::npos, result.err.find(warning)) << result.err;
    // nothing else is named
    EXPECT_EQ(result.err.find("cannot record"), result.err.rfind("cannot record")) << result.err;
    EXPECT_TRUE(ends_with(result.err, unreproduced_ending(original, modified))) << result.err;
    EXPECT_EQ((std::vector<std::string>{"modified.las", "original.las"}), folder.entries());
  }
}

// A copy with points deleted and others appended says how many were appended, and by how many points
// it holds more or fewer than the original: none where the deletions make up for the appended points.
TEST(StrataMessages, DeletedAndAppendedPointsCountTheAppendedOnes)
{
  const struct
  {
    int deleted;
    int appended;
    std::string counts;  // the line that compares the numbers of points, after the copy's name
  } cases[] = {
      {10, 3, " (293) has 7 fewer points than "},
      {0, 3, " (303) has 3 more points than "},
      {3, 3, ""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.deleted) + " deleted, " + std::to_string(c.appended) + " appended");
    ScratchDirectory folder("strata_messages_");
    std::string original, modified;
    ASSERT_TRUE(original_and_copy(
        folder, cloud_options(1, 300),
        [&](std::vector<GeneratedPoint>& points) {
          points.erase(points.begin() + 100, points.begin() + 100 + c.deleted);
          GeneratedPoint p = points.back();
          for (int i = 1; i <= c.appended; i++)
          {
            p.gps_time += 0.001;
            points.push_back(p);
          }
        },
        &original, &modified));
    const ToolRun result = run({"-i", original, "-i", modified, "-diff"}, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    const std::string counts = c.counts.empty() ? "" : modified + c.counts + original + " (300)\n";
    EXPECT_NE(std::string::npos, result.err.find("\n" + counts + "WARNING: 3 points appended.\n")) << result.err;
    // one line compares the numbers, or none
    const size_t compared = result.err.find(" points than ");
    EXPECT_EQ(c.counts.empty(), compared == std::string::npos) << result.err;
    EXPECT_EQ(compared, result.err.rfind(" points than ")) << result.err;
  }
}

// Points without GPS time are paired by their position: a point deleted before the end of the copy
// cannot be found, and the run that fails says so. Points removed from the end are recorded (the
// difference cases of the layer tests).
TEST(StrataMessages, DeletionWithoutGpsTimeNamesItsCause)
{
  for (U8 point_type : {U8(0), U8(2)})
  {
    SCOPED_TRACE("type " + std::to_string(point_type));
    ScratchDirectory folder("strata_messages_");
    std::string original, modified;
    ASSERT_TRUE(original_and_copy(
        folder, cloud_options(point_type, 300),
        [](std::vector<GeneratedPoint>& points) { points.erase(points.begin() + 100); }, &original, &modified));
    const ToolRun result = run({"-i", original, "-i", modified, "-diff"}, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_NE(std::string::npos, result.err.find(modified + " (299) has 1 fewer points than " + original + " (300)\n"));
    EXPECT_TRUE(ends_with(result.err,
                          "WARNING: points without GPS time are paired by their position: points deleted "
                          "before the end of '" +
                              modified + "' cannot be recorded\n" + unreproduced_ending(original, modified)))
        << result.err;
    EXPECT_EQ((std::vector<std::string>{"modified.las", "original.las"}), folder.entries());
  }
}

// A detached point file is LAS or pcz: an output that a name or option makes another format is refused
// before anything is written, so that the LAS 1.4 attributes never stand in a pair that cannot give
// them back.
TEST(StrataMessages, DetachRefusesAnOutputThatIsNeitherLasNorPcz)
{
  ScratchDirectory folder("strata_messages_");
  const std::string las14 = folder.file("l14.las");
  ASSERT_TRUE(write_cloud(las14, cloud_options(6, 50), generate_point_cloud(cloud_options(6, 50))));
  const std::vector<std::string> before = folder.entries();
  const std::string ends = "' would be written as ";
  const std::string refused = ", but '-detach' writes LAS or pcz files only. no output written\n";
  // a name and a format option that contradict each other are refused with the options, before strata
  // says anything
  const auto contradicted = [&](const std::string& name, const char* says, const char* asks) {
    return "ERROR: the name '" + folder.file(name) + "' says " + says + " but the format option asks for " + asks +
           ". no output written\n";
  };
  const struct Case
  {
    std::vector<std::string> output;
    std::string err;  // after the prototype warning, where the options were taken
    bool options_taken;
  } cases[] = {
      {{"-o", folder.file("t.txt")}, "ERROR: '" + folder.file("t.txt") + ends + "txt" + refused, true},
      // a point file's extension in mixed case names text
      {{"-o", folder.file("t.Las")}, "ERROR: '" + folder.file("t.Las") + ends + "txt" + refused, true},
      {{"-o", folder.file("t.las"), "-otxt"}, contradicted("t.las", "las", "txt"), false},
      {{"-obin"}, "ERROR: '" + folder.file("l14_1.bin") + ends + "bin" + refused, true},
      // LAS or pcz bytes under a name that the readers take for another format
      {{"-olas", "-o", folder.file("t.txt")}, contradicted("t.txt", "txt", "las"), false},
      {{"-opcz", "-o", folder.file("t.txt")}, contradicted("t.txt", "txt", "pcz"), false},
      {{"-o", folder.file("t.bin"), "-opcz"}, contradicted("t.bin", "bin", "pcz"), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.output.back());
    std::vector<std::string> args = {"-i", las14, "-detach"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ((c.options_taken ? LAYER_PROTOTYPE_WARNING : std::string()) + c.err, result.err);
    EXPECT_EQ(before, folder.entries());
  }
  // LAS or pcz bytes under a name read as text are read back as LAS by their signature, as every other
  // output is: the pair is written and applies back
  for (const char* format : {"-olas", "-opcz"})
  {
    SCOPED_TRACE(format);
    const std::string detached = folder.file(std::string("t") + format + ".Las");
    const ToolRun result = run({"-i", las14, "-detach", format, "-o", detached}, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    const ToolRun applied = run({"-i", detached, "-istx", "-o", folder.file("back.las")}, folder);
    EXPECT_EQ(0, applied.exit_code) << applied.err;
    EXPECT_EQ(read_las(las14).points, read_las(folder.file("back.las")).points);
  }
}

// An add without a filter, a transform or a projection to record would write an STX file without
// layers (or the layers there again): one ERROR, exit code 1, and the folder as it was, with -istx, with
// several inputs on several cores, and beside an STX file there.
TEST(StrataMessages, AddWithNothingToRecordIsRefused)
{
  const std::string refusal =
      "ERROR: '-add' has nothing to record: no filter, transform or projection given. no STX file written\n";
  ScratchDirectory folder("strata_messages_");
  const std::string first = tool_test::one_point_file(folder, "first.las");
  const std::string second = tool_test::one_point_file(folder, "second.las");
  ASSERT_EQ(0, run({"-i", second, "-add", "-keep_class", "1"}, folder).exit_code);
  const std::vector<U8> layers = file_bytes(folder.file("second.stx"));
  const std::vector<std::string> before = folder.entries();
  const std::vector<std::vector<std::string>> runs = {
      {"-i", first, "-add"},
      {"-i", second, "-istx", "-add"},
      {"-i", first, "-i", second, "-add", "-cores", "2"},
  };
  for (const std::vector<std::string>& args : runs)
  {
    SCOPED_TRACE(args.back());
    const ToolRun added = run(args, folder);
    EXPECT_EQ(1, added.exit_code);
    // the refusal is the one ERROR line
    ASSERT_NE(std::string::npos, added.err.find(refusal)) << added.err;
    EXPECT_EQ(added.err.find("ERROR"), added.err.find(refusal)) << added.err;
    EXPECT_EQ(std::string::npos, added.err.find("ERROR", added.err.find(refusal) + 1)) << added.err;
    EXPECT_EQ(before, folder.entries());
    EXPECT_TRUE(file_bytes(folder.file("second.stx")) == layers);
  }
  // a projection alone is something to record
  EXPECT_EQ(0, run({"-i", first, "-add", "-epsg", "32633"}, folder).exit_code);
}
