// strata's layer files end to end: a difference recorded and applied gives the modified file back
// byte for byte, detached LAS 1.4 attributes come back, listing, deletion, and damaged layer files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/strata_layers_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;
using namespace strata_layers;

namespace {

struct DiffCase
{
  const char* name;
  U8 original_type;
  U8 modified_type;
  // makes the modified points from the original ones
  std::function<void(std::vector<GeneratedPoint>&)> modify;
  HeaderChange modified_header;
  // shapes the generated points before both files are written
  std::function<void(std::vector<GeneratedPoint>&)> shape;
};

// LAS 1.4 pulses of 12 returns (the legacy return fields stop at 7): every 12 points one pulse
void pulses_of_twelve(std::vector<GeneratedPoint>& points)
{
  for (size_t i = 0; i < points.size(); i++)
  {
    points[i].gps_time = points[i - i % 12].gps_time;
    points[i].return_number = static_cast<U8>(i % 12 + 1);
    points[i].number_of_returns = 12;
  }
}

// the 9th return of the first pulse, the 12th of the fourth and the 8th of the sixth removed
void deep_returns_deleted(std::vector<GeneratedPoint>& points)
{
  for (size_t index : {size_t(5 * 12 + 7), size_t(3 * 12 + 11), size_t(8)}) points.erase(points.begin() + index);
}

// points appended after the last one, later in time
void append_points(std::vector<GeneratedPoint>& points, U32 count)
{
  const GeneratedPoint last = points.back();
  for (U32 i = 1; i <= count; i++)
  {
    GeneratedPoint p = last;
    p.x += 0.5 * i;
    p.y -= 0.25 * i;
    p.z += 1.0;
    p.gps_time += 0.001 * i;
    p.return_number = 1;
    p.number_of_returns = 1;
    p.classification = 9;
    points.push_back(p);
  }
}

const DiffCase diff_cases[] = {
    {"classes only", 1, 1,
     [](std::vector<GeneratedPoint>& points) {
       for (size_t i = 0; i < points.size(); i += 3)
         if (points[i].classification == 2) points[i].classification = 6;
       points[1].classification = 8;
     },
     nullptr, nullptr},
    {"noise removed", 1, 1,
     [](std::vector<GeneratedPoint>& points) {
       std::vector<GeneratedPoint> kept;
       for (const GeneratedPoint& p : points)
         if (!p.planted_noise) kept.push_back(p);
       points = kept;
     },
     nullptr, nullptr},
    {"last point deleted, points appended", 1, 1,
     [](std::vector<GeneratedPoint>& points) {
       points.pop_back();
       append_points(points, 4);
     },
     nullptr, nullptr},
    {"truncated without GPS time", 0, 0, [](std::vector<GeneratedPoint>& points) { points.resize(points.size() - 17); },
     nullptr, nullptr},
    {"points moved and appended", 1, 1,
     [](std::vector<GeneratedPoint>& points) {
       for (size_t i = 0; i < points.size(); i += 5)
       {
         points[i].x += 0.37;
         points[i].y -= 1.21;
         points[i].z += 0.05;
       }
       append_points(points, 3);
     },
     nullptr, nullptr},
    {"x scale changed", 1, 1, [](std::vector<GeneratedPoint>&) {},
     [](LASheader& header) { header.x_scale_factor = 0.001; }, nullptr},
    {"format 0 to 2 with colour", 0, 2,
     [](std::vector<GeneratedPoint>& points) {
       for (size_t i = 0; i < points.size(); i++)
       {
         points[i].rgb[0] = static_cast<U16>(i * 37);
         points[i].rgb[1] = static_cast<U16>(i * 11 + 256);
         points[i].rgb[2] = static_cast<U16>(65535 - i);
       }
     },
     nullptr, nullptr},
    {"flags and user data", 1, 1,
     [](std::vector<GeneratedPoint>& points) {
       for (size_t i = 0; i < points.size(); i += 9) points[i].withheld_flag = true;
       for (size_t i = 0; i < points.size(); i += 13) points[i].keypoint_flag = !points[i].keypoint_flag;
       for (size_t i = 0; i < points.size(); i += 7) points[i].user_data = static_cast<U8>(i % 200);
     },
     nullptr, nullptr},
    {"LAS 1.4 with deletions", 6, 6,
     [](std::vector<GeneratedPoint>& points) {
       std::vector<GeneratedPoint> kept;
       for (size_t i = 0; i < points.size(); i++)
         if (i % 7 != 3) kept.push_back(points[i]);
       points = kept;
     },
     nullptr, nullptr},
    {"LAS 1.4 deep returns deleted", 6, 6, deep_returns_deleted, nullptr, pulses_of_twelve},
    {"LAS 1.4 deep returns with colour deleted", 7, 7, deep_returns_deleted, nullptr, pulses_of_twelve},
};

}  // namespace

namespace {

// Every case recorded with -diff and applied with -istx gives the modified file back byte for byte.
void difference_then_apply(const std::string& extension)
{
  for (const DiffCase& c : diff_cases)
  {
    SCOPED_TRACE(std::string(c.name) + extension);
    ScratchDirectory folder("strata_layers_");
    const std::string original = folder.file("original" + extension);
    const std::string modified = folder.file("modified" + extension);
    const std::string output = folder.file("output" + extension);
    const GeneratorOptions original_options = cloud_options(c.original_type);
    std::vector<GeneratedPoint> points = generate_point_cloud(original_options);
    if (c.shape) c.shape(points);
    ASSERT_TRUE(write_cloud(original, original_options, points));
    c.modify(points);
    GeneratorOptions modified_options = original_options;
    modified_options.point_type = c.modified_type;
    ASSERT_TRUE(write_cloud(modified, modified_options, points, c.modified_header));

    const ToolRun diff = run({"-i", original, "-i", modified, "-diff"}, folder);
    ASSERT_EQ(0, diff.exit_code) << diff.err;
    EXPECT_EQ(std::string::npos, diff.err.find("ERROR")) << diff.err;
    ASSERT_TRUE(file_exists(stx_of(original)));
    const ToolRun apply = run({"-i", original, "-istx", "-o", output}, folder);
    ASSERT_EQ(0, apply.exit_code) << apply.err;
    EXPECT_TRUE(file_bytes(modified) == file_bytes(output));
  }
}

}  // namespace

TEST(StrataLayers, DifferenceThenApplyGivesTheModifiedLasFileByteForByte) { difference_then_apply(".las"); }

TEST(StrataLayers, DifferenceThenApplyGivesTheModifiedPczFileByteForByte) { difference_then_apply(".pcz"); }

TEST(StrataLayers, ClassesGiveOneReplaceLayerAndRemovedNoiseOneDeleteLayer)
{
  struct Case
  {
    const DiffCase& diff;
    const char* type;
  };
  const Case cases[] = {{diff_cases[0], "(replace)\n"}, {diff_cases[1], "(delete)\n"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.diff.name);
    ScratchDirectory folder("strata_layers_");
    const std::string original = folder.file("original.las");
    const std::string modified = folder.file("modified.las");
    const GeneratorOptions options = cloud_options(1);
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    ASSERT_TRUE(write_cloud(original, options, points));
    c.diff.modify(points);
    ASSERT_TRUE(write_cloud(modified, options, points));
    ASSERT_EQ(0, run({"-i", original, "-i", modified, "-diff", "-ostx"}, folder).exit_code);
    const ToolRun listing = run({"-i", original}, folder);
    EXPECT_EQ(0, listing.exit_code);
    EXPECT_EQ(1u, occurrences(listing.err, "Stratum 1 of 1\n")) << listing.err;
    EXPECT_EQ(1u, occurrences(listing.err, "Stratum ")) << listing.err;
    EXPECT_EQ(1u, occurrences(listing.err, c.type)) << listing.err;
    // the short listing shows the description: the command line of the difference
    const ToolRun brief = run({"-i", original, "-short"}, folder);
    EXPECT_NE(std::string::npos, brief.err.find("strata -i " + original + " -i " + modified + " -diff -ostx\n"))
        << brief.err;
    EXPECT_EQ(std::string::npos, brief.err.find("Stratum")) << brief.err;
  }
}

TEST(StrataLayers, DetachedAttributesComeBackByteForByte)
{
  struct Case
  {
    U8 point_type;
    U8 detached_type;
    U8 detached_minor;
    U16 detached_header_size;
  };
  const Case cases[] = {{6, 1, 2, 227}, {7, 3, 2, 227}, {9, 4, 3, 235}};
  for (const char* extension : {".las", ".pcz"})
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::to_string(c.point_type) + extension);
      ScratchDirectory folder("strata_layers_");
      const std::string las14 = folder.file(std::string("las14") + extension);
      const std::string las12 = folder.file(std::string("las12") + extension);
      const std::string back = folder.file(std::string("back") + extension);
      const GeneratorOptions options = cloud_options(c.point_type, 800);
      ASSERT_TRUE(write_cloud(las14, options, generate_point_cloud(options)));
      const ToolRun detach = run({"-i", las14, "-detach", "-o", las12}, folder);
      ASSERT_EQ(0, detach.exit_code) << detach.err;
      const LasContent detached = read_las(las12);
      ASSERT_TRUE(detached.header);
      EXPECT_EQ(c.detached_minor, detached.header->version_minor);
      EXPECT_EQ(c.detached_type, detached.header->point_data_format);
      EXPECT_EQ(c.detached_header_size, detached.header->header_size);
      EXPECT_EQ(800u, detached.header->number_of_point_records);
      ASSERT_TRUE(file_exists(stx_of(las12)));
      const ToolRun apply = run({"-i", las12, "-istx", "-o", back}, folder);
      ASSERT_EQ(0, apply.exit_code) << apply.err;
      EXPECT_TRUE(file_bytes(las14) == file_bytes(back));
    }
  }
}

// A LAS 1.4 file of a LAS 1.4 point type counts its points in the 64-bit fields alone (its legacy counts
// are 0): the detached file counts every return in its legacy fields, the fifth too, and its pair
// applies back to the input byte for byte.
TEST(StrataLayers, DetachFillsTheLegacyCountOfEveryReturn)
{
  for (const char* extension : {".las", ".pcz"})
  {
    SCOPED_TRACE(extension);
    ScratchDirectory folder("strata_layers_");
    const std::string las14 = folder.file(std::string("las14") + extension);
    const std::string las12 = folder.file(std::string("las12") + extension);
    const std::string back = folder.file(std::string("back") + extension);
    // pulses of 5 returns
    std::vector<GeneratedPoint> points = generate_point_cloud(cloud_options(6, 500));
    for (size_t i = 0; i < points.size(); i++)
    {
      points[i].return_number = static_cast<U8>(i % 5 + 1);
      points[i].number_of_returns = 5;
      points[i].gps_time = points[i - i % 5].gps_time;
    }
    ASSERT_TRUE(write_cloud(las14, cloud_options(6, 500), points));
    const LasContent input = read_las(las14);
    ASSERT_TRUE(input.header);
    ASSERT_EQ(0u, input.header->number_of_point_records);
    const ToolRun detach = run({"-i", las14, "-detach", "-o", las12}, folder);
    ASSERT_EQ(0, detach.exit_code) << detach.err;
    const LasContent detached = read_las(las12);
    ASSERT_TRUE(detached.header);
    EXPECT_EQ(500u, detached.header->number_of_point_records);
    for (int r = 0; r < 5; r++) EXPECT_EQ(100u, detached.header->number_of_points_by_return[r]) << "return " << r + 1;
    const ToolRun apply = run({"-i", las12, "-istx", "-o", back}, folder);
    ASSERT_EQ(0, apply.exit_code) << apply.err;
    EXPECT_TRUE(file_bytes(las14) == file_bytes(back));
  }
}

// A projection option beside -detach is recorded as layers, as -add records it: the file applied back
// holds the keys the same option gives through -add, while the detached point file keeps the input's.
TEST(StrataLayers, DetachRecordsTheProjectionAsAddDoes)
{
  const auto key_directory = [](const std::string& file) {
    const LasContent content = read_las(file);
    if (!content.header) return std::vector<U8>();
    const I32 index = content.header->find_vlr("LASF_Projection", 34735);
    if (index < 0) return std::vector<U8>();
    const LASvlr& vlr = content.header->vlrs[index];
    return std::vector<U8>(vlr.data, vlr.data + vlr.record_length_after_header);
  };
  // the head (1, 1, 0, 4) and the keys of UTM zone 33 north on WGS 84 in metres
  const std::vector<U16> words = {1, 1, 0, 4, 1024, 0, 1, 1, 3072, 0, 1, 32633, 3076, 0, 1, 9001, 4099, 0, 1, 9001};
  std::vector<U8> expected(words.size() * 2);
  std::memcpy(expected.data(), words.data(), expected.size());
  for (const U8 point_type : {6, 9})
  {
    SCOPED_TRACE(static_cast<int>(point_type));
    ScratchDirectory folder("strata_layers_");
    const std::string las14 = folder.file("las14.las");
    const std::string added = folder.file("added.las");
    const std::string las12 = folder.file("las12.las");
    const GeneratorOptions options = cloud_options(point_type, 300);
    ASSERT_TRUE(write_cloud(las14, options, generate_point_cloud(options)));
    ASSERT_TRUE(write_cloud(added, options, generate_point_cloud(options)));
    ASSERT_TRUE(key_directory(las14).empty());

    const ToolRun detach = run({"-i", las14, "-detach", "-epsg", "32633", "-o", las12}, folder);
    ASSERT_EQ(0, detach.exit_code) << detach.err;
    EXPECT_TRUE(key_directory(las12).empty());
    const ToolRun apply = run({"-i", las12, "-istx", "-o", folder.file("back.las")}, folder);
    ASSERT_EQ(0, apply.exit_code) << apply.err;
    EXPECT_EQ(expected, key_directory(folder.file("back.las")));

    ASSERT_EQ(0, run({"-i", added, "-add", "-epsg", "32633"}, folder).exit_code);
    ASSERT_EQ(0, run({"-i", added, "-istx", "-o", folder.file("back_added.las")}, folder).exit_code);
    EXPECT_EQ(expected, key_directory(folder.file("back_added.las")));
  }
}

// A detach with read options writes the points the options leave, and its pair gives back exactly
// those points, byte for byte as the same options give them read directly. A reader of the pair does not
// judge or transform its points a second time where that would not give them back: a filter on LAS 1.4
// fields (returns above 7, a class above 31, the scanner channel, a fractional scan angle), one that keeps
// a share of the points and a transform that moves them leave no layer; a filter that keeps every point
// again stays a layer in front, as it always was.
TEST(StrataLayers, DetachWithReadOptionsGivesBackThePointsTheyLeft)
{
  ScratchDirectory folder("strata_layers_");
  const std::string las14 = folder.file("las14.las");
  const GeneratorOptions options = cloud_options(6, 600);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  pulses_of_twelve(points);
  const I16 angles[] = {-160, -83, 0, 40, 83, 120};
  for (size_t i = 0; i < points.size(); i++)
  {
    if (i % 5 == 0) points[i].classification = 40;
    if (i % 3 == 0) points[i].scanner_channel = 2;
    points[i].scan_angle = angles[i % 6];
  }
  ASSERT_TRUE(write_cloud(las14, options, points));
  // the same options read directly, through an STX file of no layers beside a copy
  const std::string direct_input = folder.file("direct_input.las");
  ASSERT_TRUE(write_cloud(direct_input, options, points));
  write_stx_without_layers(direct_input);
  const struct Case
  {
    std::vector<std::string> options;
    const char* listed;  // the type of the pair's first layer
  } cases[] = {
      {{"-keep_return", "9", "10"}, "1 (replace)"},
      {{"-keep_extended_class", "40"}, "1 (replace)"},
      {{"-keep_scanner_channel", "2"}, "1 (replace)"},
      {{"-drop_abs_scan_angle_below", "0.498"}, "1 (replace)"},
      {{"-keep_every_nth", "2"}, "1 (replace)"},
      {{"-translate_x", "100"}, "1 (replace)"},
      {{"-keep_first", "-translate_z", "2"}, "1 (replace)"},
      {{"-keep_class", "2"}, "64 (filter)"},
      {{"-set_user_data", "7"}, "128 (transform)"},
  };
  for (const Case& c : cases)
  {
    std::string joined;
    for (const std::string& option : c.options) joined += option + " ";
    SCOPED_TRACE(joined);
    const std::string las12 = folder.file("las12.las");
    const std::string back = folder.file("back.las");
    const std::string direct = folder.file("direct.las");
    std::vector<std::string> direct_args = {"-i", direct_input, "-istx", "-o", direct};
    direct_args.insert(direct_args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(0, run(direct_args, folder).exit_code);
    const LasContent expected = read_las(direct);
    ASSERT_TRUE(expected.header);
    ASSERT_GT(expected.header->extended_number_of_point_records, 0u);

    std::vector<std::string> detach_args = {"-i", las14, "-detach", "-o", las12};
    detach_args.insert(detach_args.end(), c.options.begin(), c.options.end());
    const ToolRun detach = run(detach_args, folder);
    ASSERT_EQ(0, detach.exit_code) << detach.err;
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING, detach.err);
    // the type of the first layer listed
    const ToolRun listing = run({"-i", las12}, folder);
    const size_t type = listing.err.find("  type ");
    ASSERT_NE(std::string::npos, type) << listing.err;
    const std::string line = listing.err.substr(type, listing.err.find('\n', type) - type);
    EXPECT_EQ(c.listed, line.substr(line.find_first_not_of(' ', 6))) << listing.err;
    const ToolRun apply = run({"-i", las12, "-istx", "-o", back}, folder);
    ASSERT_EQ(0, apply.exit_code) << apply.err;
    EXPECT_TRUE(file_bytes(direct) == file_bytes(back));
    for (const std::string& name : {las12, stx_of(las12), back, direct}) unlink(name.c_str());
  }
}

// An input that cannot be detached is skipped with its warning; the other inputs are done, and the
// run ends with exit code 1, so that a script sees that an output it asked for is missing.
TEST(StrataLayers, DetachSkipsWhatItCannotKeepAndEndsWithAnError)
{
  ScratchDirectory folder("strata_layers_");
  const std::string las12 = folder.file("las12.las");
  const std::string nir = folder.file("nir.las");
  const std::string e6 = folder.file("e6.las");
  const GeneratorOptions legacy = cloud_options(1, 50);
  ASSERT_TRUE(write_cloud(las12, legacy, generate_point_cloud(legacy)));
  const GeneratorOptions with_nir = cloud_options(8, 50);
  ASSERT_TRUE(write_cloud(nir, with_nir, generate_point_cloud(with_nir)));
  const GeneratorOptions extended = cloud_options(6, 50);
  ASSERT_TRUE(write_cloud(e6, extended, generate_point_cloud(extended)));
  const std::string legacy_skipped = "WARNING: encountered LAS 1.2 ... skipping '" + las12 + "'.\n";
  const std::string nir_skipped =
      "WARNING: point_data_format 8 has NIR that LAS 1.2 and 1.3 cannot keep ... skipping '" + nir + "'.\n";
  const std::string out = folder.file("out.las");
  const struct Case
  {
    std::vector<std::string> inputs;
    bool named_output;  // -o out.las
    std::string err;    // after the prototype warning
    std::vector<std::string> written;
  } cases[] = {
      {{las12, nir},
       false,
       legacy_skipped + nir_skipped + "ERROR: 2 of 2 inputs skipped. no output written for them\n",
       {}},
      {{nir}, true, nir_skipped + "ERROR: 1 of 1 inputs skipped. no output written for them\n", {}},
      {{las12, e6},
       false,
       legacy_skipped + "ERROR: 1 of 2 inputs skipped. no output written for them\n",
       {"e6_1.las", "e6_1.stx"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.inputs.back() + (c.named_output ? " -o" : ""));
    std::vector<std::string> args;
    for (const std::string& input : c.inputs) args.insert(args.end(), {"-i", input});
    args.push_back("-detach");
    if (c.named_output) args.insert(args.end(), {"-o", out});
    const ToolRun result = run(args, folder);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + c.err, result.err);
    std::vector<std::string> expected{"e6.las", "las12.las", "nir.las"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, folder.entries());
    for (const std::string& name : c.written) unlink(folder.file(name).c_str());
  }
}

TEST(StrataLayers, DifferencesNoLayerRecordsKeepNoLayerFile)
{
  for (const bool existing : {false, true})
  {
    SCOPED_TRACE(existing ? "an STX file was there" : "no STX file");
    ScratchDirectory folder("strata_layers_");
    const std::string original = folder.file("original.las");
    const std::string modified = folder.file("modified.las");
    const GeneratorOptions options = cloud_options(1, 300);
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    ASSERT_TRUE(write_cloud(original, options, points));
    for (size_t i = 0; i < points.size(); i += 10) points[i].intensity += 5;
    ASSERT_TRUE(write_cloud(modified, options, points));
    if (existing)
    {
      ASSERT_EQ(0, run({"-i", original, "-add", "-drop_class", "2"}, folder).exit_code);
    }
    const std::vector<U8> before = file_bytes(stx_of(original));
    const ToolRun diff = run({"-i", original, "-i", modified, "-diff"}, folder);
    EXPECT_EQ(1, diff.exit_code);
    EXPECT_NE(std::string::npos, diff.err.find("  intensity: "));
    EXPECT_NE(std::string::npos, diff.err.find("WARNING: fields 8 not zero\n"));
    EXPECT_NE(std::string::npos, diff.err.find("ERROR: layers do not reproduce '" + modified + "'\n"));
    EXPECT_EQ(std::string::npos, diff.err.find("WARNING: replacing")) << diff.err;
    EXPECT_EQ(existing, file_exists(stx_of(original)));
    EXPECT_TRUE(before == file_bytes(stx_of(original)));
    EXPECT_EQ(existing ? 3u : 2u, folder.entries().size());
  }
}

// A difference that fails on a damaged compressed input, in either place, removes the folder it
// wrote its layers in, whichever step failed: the first pass, the second, or the check.
TEST(StrataLayers, FailedDifferenceLeavesNoFolderBehind)
{
  ScratchDirectory folder("strata_layers_");
  const std::string original = folder.file("original.las");
  const std::string damaged = folder.file("damaged.pcz");
  const GeneratorOptions options = cloud_options(1, 1500);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  diff_cases[0].modify(points);
  ASSERT_TRUE(write_cloud(damaged, options, points));
  const std::vector<U8> whole = file_bytes(damaged);
  const size_t size = whole.size();
  // the offset of the point data format in the header
  const size_t point_format = 104;
  const struct Damage
  {
    const char* name;
    size_t at;
    bool cut;  // else the byte there is inverted
  } damages[] = {
      {"a point format no layer can describe", point_format, false},
      {"the point count", point_format + 3, false},
      {"the first chunk", 400, false},
      {"the middle", size / 2, false},
      {"the chunk table", size - 3, false},
      {"cut in the header", 200, true},
      {"cut in the points", size / 2, true},
      {"cut in the chunk table", size - 5, true},
  };
  for (const Damage& d : damages)
  {
    SCOPED_TRACE(d.name);
    std::vector<U8> bytes = whole;
    if (d.cut)
      bytes.resize(d.at);
    else
      bytes[d.at] ^= 0xFF;
    ASSERT_TRUE(write_bytes(damaged, bytes));
    for (const bool damaged_first : {false, true})
    {
      const ToolRun diff = damaged_first ? run({"-i", damaged, "-i", original, "-diff"}, folder)
                                         : run({"-i", original, "-i", damaged, "-diff"}, folder);
      EXPECT_EQ(diff.exit_code != 0, diff.err.find("ERROR: ") != std::string::npos) << diff.err;
      // a difference read whole, after a warning, keeps its layers beside the first input
      const std::string layers = stx_of(damaged_first ? damaged : original);
      std::vector<std::string> expected{"damaged.pcz", "original.las"};
      if (diff.exit_code == 0) expected.push_back(damaged_first ? "damaged.stx" : "original.stx");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, folder.entries()) << diff.err;
      unlink(layers.c_str());
    }
  }
}

TEST(StrataLayers, DifferenceRefusesAnAreaAndIgnoresCores)
{
  ScratchDirectory folder("strata_layers_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  const GeneratorOptions options = cloud_options(1, 200);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(original, options, points));
  points[3].classification = 7;
  ASSERT_TRUE(write_cloud(modified, options, points));
  const ToolRun area = run({"-i", original, "-i", modified, "-diff", "-inside", "0", "0", "1", "1"}, folder);
  EXPECT_EQ(1, area.exit_code);
  EXPECT_NE(std::string::npos, area.err.find("ERROR: inside queries and '-diff' cannot currently be combined.\n"));
  EXPECT_FALSE(file_exists(stx_of(original)));
  const ToolRun cores = run({"-i", original, "-i", modified, "-diff", "-cores", "4"}, folder);
  EXPECT_EQ(0, cores.exit_code) << cores.err;
  EXPECT_EQ(0u, cores.err.find("WARNING: '-diff' compares two files in one process. ignoring '-cores 4' ...\n"));
  EXPECT_TRUE(file_exists(stx_of(original)));
  // one input only
  const ToolRun single = run({"-i", original, "-diff"}, folder);
  EXPECT_EQ(1, single.exit_code);
  EXPECT_NE(std::string::npos, single.err.find("ERROR: need to specify two input files original and\n"
                                               "       modified version to produce diff STX file\n"));
}

TEST(StrataLayers, LayersCanBeAddedThroughADetachedFile)
{
  ScratchDirectory folder("strata_layers_");
  const std::string las14 = folder.file("las14.las");
  const std::string las12 = folder.file("las12.las");
  const GeneratorOptions options = cloud_options(6, 200);
  ASSERT_TRUE(write_cloud(las14, options, generate_point_cloud(options), [](LASheader& header) {
    // a WKT bit that a LAS 1.2 file does not keep
    header.global_encoding |= 16;
  }));
  ASSERT_EQ(0, run({"-i", las14, "-detach", "-o", las12}, folder).exit_code);
  const ToolRun added = run({"-i", las12, "-istx", "-add", "-epsg", "32633"}, folder);
  EXPECT_EQ(0, added.exit_code) << added.err;
  EXPECT_EQ(2u, stored_layer_count(stx_of(las12)));
}

// A layer writer that cannot open its STX file (here the name is a folder) ends the run with the one
// message that names the STX file; a difference that cannot lock the STX file names that file.
TEST(StrataLayers, LayerFileThatCannotBeOpenedIsNamedAnSTXFile)
{
  ScratchDirectory folder("strata_layers_");
  const std::string input = folder.file("input.las");
  const std::string modified = folder.file("modified.las");
  const std::string las14 = folder.file("las14.las");
  const std::vector<GeneratedPoint> points = generate_point_cloud(cloud_options(1, 300));
  ASSERT_TRUE(write_cloud(input, cloud_options(1, 300), points));
  ASSERT_TRUE(write_cloud(modified, cloud_options(1, 300), points));
  ASSERT_TRUE(write_cloud(las14, cloud_options(6, 300), generate_point_cloud(cloud_options(6, 300))));
  ASSERT_EQ(0, mkdir(folder.file("input.stx").c_str(), 0700));
  ASSERT_EQ(0, mkdir(folder.file("las12.stx").c_str(), 0700));

  const std::string prototype =
      "WARNING: do not expect STX files to work across different versions\n"
      "         of Vantrell because the development of strata is still\n"
      "         not completed. this is just an awesome prototype as proof\n"
      "         of concept. we continue to gather community input ... (-;\n";
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-i", input, "-add", "-epsg", "32633"}, "ERROR: cannot open file '" + folder.file("input.stx") + "'\n"},
      {{"-i", las14, "-detach", "-o", folder.file("las12.las")},
       "ERROR: cannot open file '" + folder.file("las12.stx") + "'\n         detaching '" + las14 +
           "' failed. no output written\n"},
      {{"-i", input, "-i", modified, "-diff"},
       "headers are identical.\nERROR: cannot open file '" + folder.file("input.stx") +
           "'\n         recording the differences failed. no STX file written for '" + input + "'\n"},
  };
  for (const Case& c : cases)
  {
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(1, result.exit_code) << c.args[2];
    EXPECT_EQ(prototype + c.err, result.err) << c.args[2];
  }
  EXPECT_FALSE(file_exists(folder.file("las12.las")));
}

// An STX file that is a symbolic link into a shared folder of layer files is written where the link
// leads, by every run that writes it: the link stays, its target gets the change, and nothing else is
// left in either folder.
TEST(StrataLayers, LayerFileBehindALinkIsWrittenWhereTheLinkLeads)
{
  ScratchDirectory folder("strata_layers_");
  ScratchDirectory shared("strata_layers_shared_");
  const std::string input = folder.file("g.las");
  const std::string modified = folder.file("m.las");
  const std::string link = folder.file("g.stx");
  const std::string target = shared.file("g.stx");
  const GeneratorOptions options = cloud_options(1, 600);
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(input, options, points));
  for (size_t i = 0; i < points.size(); i += 4) points[i].classification = 6;
  ASSERT_TRUE(write_cloud(modified, options, points));
  ASSERT_EQ(0, run({"-i", input, "-add", "-drop_class", "2"}, folder).exit_code);
  ASSERT_EQ(0, rename(link.c_str(), target.c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));

  const struct Case
  {
    std::vector<std::string> args;
    U32 layers_after;
    std::string warning;  // a line the run prints, or empty
  } cases[] = {
      {{"-i", input, "-istx", "-add", "-drop_class", "3"}, 2, ""},
      {{"-i", input, "-del_last", "1"}, 1, ""},
      {{"-i", input, "-i", modified, "-diff"}, 1, "WARNING: replacing '" + link + "' that holds 1 layer\n"},
      {{"-i", input, "-add", "-drop_class", "4"}, 1, "WARNING: replacing '" + link + "' that holds 1 layer\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
    const ToolRun result = run(c.args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    if (!c.warning.empty())
    {
      EXPECT_NE(std::string::npos, result.err.find(c.warning)) << result.err;
    }
    struct stat info;
    ASSERT_EQ(0, lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(c.layers_after, stored_layer_count(target));
    EXPECT_EQ((std::vector<std::string>{"g.las", "g.stx", "m.las"}), folder.entries());
    EXPECT_EQ(std::vector<std::string>{"g.stx"}, shared.entries());
  }
}

// A file given as both original and modified, however its name is spelled, is refused before the
// STX file is touched: it has no difference to record, and its STX file would lose its layers.
TEST(StrataLayers, DifferenceRefusesAFileComparedWithItself)
{
  ScratchDirectory folder("strata_layers_");
  std::string original;
  two_layer_files(folder, false, &original);
  const std::string stx = stx_of(original);
  const std::vector<U8> before = file_bytes(stx);
  const std::string strata = strata_test::strata();
  for (const std::string& again : {std::string("original.las"), std::string("./original.las")})
  {
    const ToolRun refused = tool_test::run_tool_in(strata, {"-i", "original.las", "-i", again, "-diff"}, folder);
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + "ERROR: original 'original.las' and modified '" + again +
                  "' are the same file\n         recording the differences failed. no STX file written for "
                  "'original.las'\n",
              refused.err);
    EXPECT_TRUE(before == file_bytes(stx));
  }
  // the STX file that another difference replaces is named with the layers it holds
  const ToolRun replaced = run({"-i", original, "-i", folder.file("modified.las"), "-diff"}, folder);
  EXPECT_EQ(0, replaced.exit_code) << replaced.err;
  EXPECT_NE(std::string::npos, replaced.err.find("WARNING: replacing '" + stx + "' that holds 2 layers\n"))
      << replaced.err;
  EXPECT_EQ(2u, stored_layer_count(stx));
}
