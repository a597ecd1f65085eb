// specktrim end to end on LAS files: the points it classifies, flags or removes, the header of its
// output, the classes it leaves alone, and its report lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pointlib/real_text.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

using specktrim_test::run;
using tool_test::ToolRun;

namespace {

GeneratorOptions cloud_options(U8 point_type, U32 count, U32 seed)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = seed;
  return options;
}

// a hand-made return at (x, y, z) metres
GeneratedPoint at(F64 x, F64 y, F64 z, U8 classification = 1)
{
  GeneratedPoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.classification = classification;
  p.intensity = 100;
  p.point_source_ID = 1;
  return p;
}

}  // namespace

TEST(SpecktrimNoise, TreatsExactlyThePlantedPointsInEveryMode)
{
  enum Change
  {
    CLASS_7,
    CLASS_18,
    WITHHELD,
    REMOVED
  };
  struct Case
  {
    U8 point_type;
    const char* output;  // a ".pcz" name asks for compressed output
    std::vector<std::string> options;
    Change change;
  };
  const Case cases[] = {
      {1, "out.las", {}, CLASS_7},
      {1, "out.las", {"-classify_as", "18"}, CLASS_18},
      {1, "out.las", {"-flag_as_withheld"}, WITHHELD},
      {1, "out.las", {"-remove_noise"}, REMOVED},
      {3, "out.pcz", {}, CLASS_7},
      {3, "out.pcz", {"-remove_noise"}, REMOVED},
      {6, "out.las", {"-classify_as", "18"}, CLASS_18},
      {6, "out.las", {"-flag_as_withheld"}, WITHHELD},
      {6, "out.las", {"-remove_noise"}, REMOVED},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("point type " + std::to_string(c.point_type) + " " + c.output + " change " + std::to_string(c.change));
    ScratchDirectory folder("specktrim_noise_");
    const GeneratorOptions options = cloud_options(c.point_type, 30000, 5);
    const std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
    const size_t planted =
        std::count_if(cloud.begin(), cloud.end(), [](const GeneratedPoint& p) { return p.planted_noise; });
    ASSERT_EQ(8u, planted);
    ASSERT_TRUE(write_las(folder.file("in.las"), options, cloud));
    const LasContent input = read_las(folder.file("in.las"));
    ASSERT_TRUE(input.header);

    std::vector<std::string> args = {"-i", folder.file("in.las"), "-o", folder.file(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("done with '" + folder.file(c.output) + "'. took T sec. found 8 noise points.\n",
              tool_test::without_times(result.err));

    const LasContent output = read_las(folder.file(c.output));
    ASSERT_TRUE(output.header);
    std::vector<PointFields> expected;
    for (size_t i = 0; i < cloud.size(); i++)
    {
      PointFields p = input.points[i];
      if (cloud[i].planted_noise)
      {
        if (c.change == REMOVED) continue;
        // the extended fields are stored by the LAS 1.4 point types only
        const bool extended = c.point_type >= 6;
        if (c.change == WITHHELD)
        {
          p.withheld = true;
          if (extended) p.extended_flags |= 0x04;
        }
        else
        {
          p.classification = c.change == CLASS_7 ? 7 : 18;
          if (extended) p.extended_classification = p.classification;
        }
      }
      expected.push_back(p);
    }
    ASSERT_EQ(expected.size(), output.points.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
      ASSERT_EQ(expected[i], output.points[i]) << "point " << i;
    }

    // the header describes the points written
    const LASheader& header = *output.header;
    EXPECT_STREQ("specktrim (170828)", header.generating_software);
    expect_header_describes_points(header, expected);
  }
}

// The header written to the standard output cannot be rewritten after the points: a removing run
// counts the points it keeps before it writes them, and its output is the file's, byte for byte.
TEST(SpecktrimNoise, RemovedNoiseOnTheStandardOutputIsCountedInTheHeaderWrittenFirst)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    const char* format;  // the output format word
    std::vector<std::string> words;
    bool through_layers;  // the input is read through a layer of its STX file
  };
  const Case cases[] = {
      {"point type 1", 1, "-olas", {}, false},
      {"point type 6 compressed", 6, "-opcz", {}, false},
      {"a filter", 1, "-olas", {"-keep_first"}, false},
      {"through layers", 3, "-olas", {"-istx"}, true},
  };
  const int GUARD_SECONDS = 120;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("specktrim_noise_");
    const GeneratorOptions options = cloud_options(c.point_type, 10000, 5);
    const std::string input = folder.file("in.las");
    ASSERT_TRUE(write_las(input, options, generate_point_cloud(options)));
    if (c.through_layers)
    {
      const ToolRun added = strata_test::run({"-i", input, "-add", "-epsg", "32633"}, folder);
      ASSERT_EQ(0, added.exit_code) << added.err;
    }
    std::vector<std::string> args = {"-i", input, "-remove_noise", "-quiet", c.format};
    args.insert(args.end(), c.words.begin(), c.words.end());

    std::vector<std::string> to_file = args;
    const std::string output = folder.file(std::string("out.") + (c.format + 2));
    to_file.insert(to_file.end(), {"-o", output});
    const ToolRun filed = run(to_file, folder);
    ASSERT_EQ(0, filed.exit_code) << filed.err;
    const LasContent written = read_las(output);
    ASSERT_TRUE(written.header);
    ASSERT_LT(written.points.size(), 10000u);
    expect_header_describes_points(*written.header, written.points);

    args.push_back("-stdout");
    const tool_test::GuardedRun piped =
        tool_test::run_tool_guarded(specktrim_test::specktrim(), args, folder, "", GUARD_SECONDS);
    EXPECT_EQ(0, piped.exit_code) << piped.err;
    EXPECT_EQ(c.through_layers ? tool_test::LAYER_PROTOTYPE_WARNING : "", piped.err);
    // the header with its records as in the file; compressed points on a stream that cannot seek are
    // followed by where their chunk table stands, which a file holds in front of them
    const std::vector<U8> filed_bytes = file_bytes(output);
    const size_t header_end = written.header->offset_to_point_data;
    ASSERT_GE(piped.out.size(), header_end);
    EXPECT_EQ(std::vector<U8>(filed_bytes.begin(), filed_bytes.begin() + header_end),
              std::vector<U8>(piped.out.begin(), piped.out.begin() + header_end));
    const std::string piped_output = folder.file(std::string("piped.") + (c.format + 2));
    ASSERT_TRUE(write_bytes(piped_output, piped.out));
    EXPECT_EQ(written.points, read_las(piped_output).points);
    if (c.format == std::string("-olas"))
    {
      EXPECT_EQ(filed_bytes, piped.out);
    }
  }
}

// A cell of 4 x 4 x 4 metres with three ground points and one other point, and a lone other point far
// from it. With -isolated 2 a cell is isolated with at most 3 points in its block: the crowded cell
// only when the ground points are not counted. The other points are unclassified (1) in a type 1 file
// and of class 40 (legacy class 0, but not class 0) in a type 6 file.
TEST(SpecktrimNoise, IgnoredClassesAreNeitherCountedNorChanged)
{
  struct Case
  {
    U8 point_type;
    std::vector<std::string> options;
    std::vector<U8> classes;
  };
  const Case cases[] = {
      {1, {}, {2, 2, 2, 1, 7}},
      {1, {"-ignore_class", "2"}, {2, 2, 2, 7, 7}},
      {1, {"-ignore_class", "2", "1"}, {2, 2, 2, 1, 1}},
      {1, {"-ignore_class", "0", "1"}, {7, 7, 7, 1, 1}},
      {6, {"-ignore_class", "0"}, {2, 2, 2, 40, 7}},
      {6, {"-ignore_class", "2"}, {2, 2, 2, 7, 7}},
  };
  ScratchDirectory folder("specktrim_noise_");
  for (const Case& c : cases)
  {
    SCOPED_TRACE("type " + std::to_string(c.point_type) + " " +
                 (c.options.size() > 1 ? c.options[1] + " " + c.options.back() : "no classes ignored"));
    const U8 other = c.point_type == 6 ? 40 : 1;
    const std::vector<GeneratedPoint> points = {at(1000.5, 2000.5, 100.5, 2), at(1001.5, 2000.5, 100.5, 2),
                                                at(1002.5, 2001.5, 101.5, 2), at(1003.5, 2003.5, 102.5, other),
                                                at(1100.5, 2100.5, 100.5, other)};
    ASSERT_TRUE(write_las(folder.file("in.las"), cloud_options(c.point_type, 0, 1), points));
    std::vector<std::string> args = {"-i", folder.file("in.las"), "-o", folder.file("out.las"), "-isolated", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun result = run(args, folder);
    ASSERT_EQ(0, result.exit_code) << result.err;
    const LasContent output = read_las(folder.file("out.las"));
    ASSERT_EQ(c.classes.size(), output.points.size());
    for (size_t i = 0; i < c.classes.size(); i++)
    {
      const PointFields& p = output.points[i];
      EXPECT_EQ(c.classes[i], c.point_type == 6 ? p.extended_classification : p.classification) << i;
    }
  }
}

TEST(SpecktrimNoise, VeryVerboseReportsEachStepAndEveryNoisePoint)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 0, 1);
  std::vector<GeneratedPoint> points = {at(1000.5, 2000.5, 100.5, 2), at(1000.5, 2000.5, 100.5, 2),
                                        at(1010.25, 2000.5, 140.0, 1), at(1000.5, 2000.5, 100.5, 2)};
  points[2].gps_time = 1234.5;
  points[2].intensity = 77;
  points[2].return_number = 2;
  points[2].number_of_returns = 3;
  ASSERT_TRUE(write_las(folder.file("in.las"), options, points));
  const ToolRun result =
      run({"-i", folder.file("in.las"), "-o", folder.file("out.las"), "-vv", "-isolated", "2", "-ignore_class", "2"},
          folder);
  EXPECT_EQ(0, result.exit_code);
  const LasContent input = read_las(folder.file("in.las"));
  ASSERT_EQ(4u, input.points.size());
  const PointFields& noise = input.points[2];
  const std::string expected =
      "gridding 4 points with step_xy 4 units and step_z 4 units ...\n"
      "ignored 3 points (that will also survive).\n"
      "took T sec. created 1 grid layers. finding isolated cells ...\n"
      "took T sec. found 1 isolated cells. now outputting ...\n"
      "noise point 2 (" +
      std::to_string(noise.X) + " " + std::to_string(noise.Y) + " " + std::to_string(noise.Z) +
      ") 1234.5 77 1 2 3\n"
      "took T sec. 4 points were written.\n"
      "done with '" +
      folder.file("out.las") + "'. took T sec. found 1 noise points.\n";
  EXPECT_EQ(expected, tool_test::without_times(result.err));
}

TEST(SpecktrimNoise, QuietRunPrintsNothingAndDefaultOutputSitsBesideTheInput)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 0, 1);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, {at(1000.5, 2000.5, 100.5)}));
  const ToolRun quiet = run({"-i", folder.file("in.las"), "-quiet"}, folder);
  EXPECT_EQ(0, quiet.exit_code);
  EXPECT_EQ("", quiet.err);
  const LasContent output = read_las(folder.file("in_1.las"));
  ASSERT_EQ(1u, output.points.size());
  EXPECT_EQ(7, output.points[0].classification);
}

TEST(SpecktrimNoise, EmptyInputGivesAnEmptyOutput)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 0, 1);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, {}));
  for (const char* mode : {"-remove_noise", "-flag_as_withheld"})
  {
    SCOPED_TRACE(mode);
    const ToolRun result = run({"-i", folder.file("in.las"), "-o", folder.file("out.las"), mode, "-vv"}, folder);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(
        "gridding 0 points with step_xy 4 units and step_z 4 units ...\n"
        "took T sec. created 0 grid layers. finding isolated cells ...\n"
        "took T sec. found 0 isolated cells. now outputting ...\n"
        "took T sec. 0 points were written.\n"
        "done with '" +
            folder.file("out.las") + "'. took T sec. found 0 noise points.\n",
        tool_test::without_times(result.err));
    const LasContent output = read_las(folder.file("out.las"));
    ASSERT_TRUE(output.header);
    EXPECT_EQ(0u, output.header->get_point_count());
    EXPECT_TRUE(output.points.empty());
  }
}

// One point near the origin and one far above it: the search visits only the two slices that hold
// points, not the empty ones between them, and both points are noise.
TEST(SpecktrimNoise, FarOutliersAreFoundWithoutVisitingTheEmptyRange)
{
  ScratchDirectory folder("specktrim_noise_");
  GeneratorOptions options = cloud_options(1, 0, 1);
  const std::vector<GeneratedPoint> points = {at(1000.5, 2000.5, 100.5), at(1000.5, 2000.5, 2.0e7),
                                              at(-2.0e7, 2000.5, 100.5)};
  ASSERT_TRUE(write_las(folder.file("in.las"), options, points));
  const ToolRun result = run({"-i", folder.file("in.las"), "-o", folder.file("out.las"), "-step", "0.5"}, folder);
  EXPECT_EQ(0, result.exit_code) << result.err;
  const LasContent output = read_las(folder.file("out.las"));
  ASSERT_EQ(3u, output.points.size());
  for (const PointFields& p : output.points) EXPECT_EQ(7, p.classification);
}

// Cells begin on the multiples of the step as typed. At scale 0.01 and step 0.2 the points at x 1.00
// lie in cell 5 and the one at 0.79 in cell 3, two apart: with -isolated 1 all three are noise (a
// step held as the float 0.2 put 1.00 into cell 4, beside 3, and none). At a northing of 4 100 000
// and step 0.3 the borders lie on multiples of 0.3 too: 4100000.00 and .01 in cell 13666666,
// 4100000.50 in 13666668 (a float step moved the borders 0.163 and put .50 into 13666667).
// Borders are decided exactly: a northing of 4099999.9999993, 7e-7 below the border at 4100000 of the
// default step 4, lies in cell 1024999, two cells from 4100004.9999993 and 4100005.0199993 (taken as
// on the border it lay beside them, and none was noise); z 113.25 at scale 0.0025 and offset 250.17
// begins cell 453 of step 0.25 (113.24999999999997 in doubles), two slices from 112.80.
TEST(SpecktrimNoise, CellsBeginOnTheMultiplesOfTheTypedStep)
{
  struct Case
  {
    const char* step;  // null for the default step
    F64 y_offset, z_scale, z_offset;
    std::vector<GeneratedPoint> points;
  };
  const Case cases[] = {
      {"0.2", 0.0, 0.01, 0.0, {at(1.00, 0.00, 0.10), at(1.00, 0.01, 0.10), at(0.79, 0.00, 0.10)}},
      {"0.3", 0.0, 0.01, 0.0, {at(1.00, 4100000.00, 0.10), at(1.00, 4100000.01, 0.10), at(1.00, 4100000.50, 0.10)}},
      {nullptr,
       4099999.9999993,
       0.01,
       0.0,
       {at(600000.0, 4099999.9999993, 10.0), at(600000.0, 4100004.9999993, 10.0), at(600000.0, 4100005.0199993, 10.0)}},
      {"0.25", 0.0, 0.0025, 250.17, {at(1.00, 1.00, 113.25), at(1.00, 1.00, 112.80), at(1.00, 1.01, 112.80)}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.step ? c.step : "default step");
    ScratchDirectory folder("specktrim_noise_");
    const GeneratorOptions options = cloud_options(1, 0, 1);
    ASSERT_TRUE(write_cloud(folder.file("in.las"), options, c.points, [&c](LASheader& header) {
      header.x_scale_factor = header.y_scale_factor = 0.01;
      header.z_scale_factor = c.z_scale;
      header.x_offset = 0.0;
      header.y_offset = c.y_offset;
      header.z_offset = c.z_offset;
    }));
    std::vector<std::string> arguments = {"-i", folder.file("in.las"), "-o", folder.file("out.las"), "-isolated", "1"};
    if (c.step) arguments.insert(arguments.end(), {"-step", c.step});
    const ToolRun result = run(arguments, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ("done with '" + folder.file("out.las") + "'. took T sec. found 3 noise points.\n",
              tool_test::without_times(result.err));
    const LasContent output = read_las(folder.file("out.las"));
    ASSERT_EQ(3u, output.points.size());
    for (const PointFields& p : output.points) EXPECT_EQ(7, p.classification);
  }
}

TEST(SpecktrimNoise, OutputThatIsTheInputUnderAnotherNameIsRefused)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 0, 1);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, {at(1000.5, 2000.5, 100.5)}));
  const std::vector<U8> before = file_bytes(folder.file("in.las"));
  const std::string other_name = folder.name() + "/./in.las";
  const ToolRun result = run({"-i", folder.file("in.las"), "-o", other_name}, folder);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(
      "ERROR: output file '" + other_name + "' is the input file '" + folder.file("in.las") + "'. no output written\n",
      result.err);
  EXPECT_EQ(before, file_bytes(folder.file("in.las")));
}

TEST(SpecktrimNoise, DamagedInputsEndTheRunWithAnError)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 2000, 7);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, generate_point_cloud(options)));
  const std::vector<U8> whole = file_bytes(folder.file("in.las"));

  // a header cut short cannot be opened
  write_bytes(folder.file("short.las"), std::vector<U8>(whole.begin(), whole.begin() + 100));
  const ToolRun cut = run({"-i", folder.file("short.las"), "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(1, cut.exit_code);
  // one ERROR line, the reader's cause, which does not name the input: the run's words continue it
  EXPECT_EQ(cut.err, "ERROR: reading header.number_of_variable_length_records\n         run ended at '" +
                         folder.file("short.las") + "'. no output written for it\n");
  EXPECT_EQ(0u, cut.err.find("ERROR: ")) << cut.err;
  EXPECT_EQ(std::string::npos, cut.err.find("usage:")) << cut.err;
  EXPECT_FALSE(file_exists(folder.file("out.las")));

  // a missing input likewise
  const ToolRun missing = run({"-i", folder.file("missing.las"), "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(1, missing.exit_code);
  EXPECT_EQ("ERROR: file '" + folder.file("missing.las") + "' cannot be opened: No such file or directory\n",
            missing.err);

  // point data cut short: the input is incomplete and gets no output
  write_bytes(folder.file("cut.las"), std::vector<U8>(whole.begin(), whole.begin() + 227 + 28 * 1000 + 5));
  const ToolRun truncated = run({"-i", folder.file("cut.las"), "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(1, truncated.exit_code) << truncated.err;
  EXPECT_NE(std::string::npos, truncated.err.find("WARNING: end-of-file after 1000 of 2000 points\n")) << truncated.err;
  EXPECT_FALSE(file_exists(folder.file("out.las")));
}

// A transform that moves coordinates beyond the 32-bit grid of the file's scale factor and offset ends
// the input with an error naming the first such coordinate: nothing is written and the run fails. A
// new offset that holds the input and the moved points lets it through.
TEST(SpecktrimNoise, TransformBeyondTheThirtyTwoBitGridFailsTheInput)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 0, 1);
  ASSERT_TRUE(write_las(folder.file("in.las"), options,
                        {at(1000.5, 2000.5, 100.5), at(1001.5, 2000.5, 100.5), at(1002.5, 2000.5, 100.5)}));
  const LasContent input = read_las(folder.file("in.las"));
  ASSERT_TRUE(input.header);
  const std::string offset = shortest_double_text(input.header->x_offset);
  const ToolRun moved =
      run({"-i", folder.file("in.las"), "-translate_x", "30000000", "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(1, moved.exit_code);
  EXPECT_EQ("ERROR: transformed x coordinate 30001000.5 does not fit into 32 bits with scale factor 0.01 and offset " +
                offset + ". use '-rescale' or '-reoffset' to make room for it\nERROR: reading '" +
                folder.file("in.las") + "' failed. no output written\n",
            moved.err);
  EXPECT_FALSE(file_exists(folder.file("out.las")));

  const ToolRun reoffset = run({"-i", folder.file("in.las"), "-translate_x", "30000000", "-reoffset", "15000000", "0",
                                "0", "-o", folder.file("out.las"), "-quiet"},
                               folder);
  EXPECT_EQ(0, reoffset.exit_code) << reoffset.err;
  const LasContent output = read_las(folder.file("out.las"));
  ASSERT_TRUE(output.header);
  ASSERT_EQ(3u, output.points.size());
  EXPECT_EQ(1500100050, output.points[0].X);
}

TEST(SpecktrimNoise, ReaderThatStopsShortFailsTheInput)
{
  ScratchDirectory folder("specktrim_noise_");
  const GeneratorOptions options = cloud_options(1, 2000, 7);
  ASSERT_TRUE(write_las(folder.file("in.las"), options, generate_point_cloud(options)));
  // an offset this far from the data leaves no stored x inside 32 bits: the reader refuses the
  // first point, so the input is incomplete and must not produce an output
  const ToolRun result =
      run({"-i", folder.file("in.las"), "-reoffset", "-1e8", "0", "0", "-o", folder.file("out.las")}, folder);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_NE(std::string::npos,
            result.err.find("ERROR: reading '" + folder.file("in.las") + "' failed. no output written\n"))
      << result.err;
  EXPECT_FALSE(file_exists(folder.file("out.las")));
}
