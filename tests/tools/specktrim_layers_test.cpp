// specktrim with layer files: reading every input through its STX file (-istx) in both passes, and
// recording the result as a layer (-ostx) that, applied, gives exactly the file specktrim writes.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/tool_test_support.hpp"

using namespace tool_test;

namespace {

const std::string FOUR_WARNINGS =
    "WARNING: do not expect STX files to work across different versions\n"
    "         of Vantrell because the development of strata is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

ToolRun specktrim(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return run_tool(program_path("tools/specktrim/specktrim"), args, folder);
}

ToolRun apply(const std::string& point_file, const std::string& output, const ScratchDirectory& folder)
{
  return run_tool(program_path("tests/layers/stx_apply"), {point_file, output}, folder);
}

// A cloud of 3000 points with planted noise and some ground; of point type 6 its points alternate
// between classes 0 and 40 (a LAS 1.4 class that holds legacy class 0)
std::string make_cloud(const ScratchDirectory& folder, const std::string& name, U8 point_type = 1)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 3000;
  options.noise_points = 12;
  options.seed = 11;
  std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
  if (point_type == 6)
    for (size_t i = 0; i < cloud.size(); i++) cloud[i].classification = (i % 2) ? 40 : 0;
  const std::string path = folder.file(name);
  EXPECT_TRUE(write_las(path, options, cloud));
  return path;
}

}  // namespace

TEST(SpecktrimLayers, LayeredInputInBothPasses)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  write_raw_classes(a, false);
  // the layers applied first, then specktrim on the result: the same points
  ASSERT_EQ(apply(a, folder.file("b.las"), folder).exit_code, 0);
  ASSERT_EQ(specktrim({"-i", folder.file("b.las"), "-o", folder.file("y.las"), "-quiet"}, folder).exit_code, 0);
  const ToolRun run = specktrim({"-i", a, "-istx", "3", "-o", folder.file("x.las"), "-quiet"}, folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, FOUR_WARNINGS);
  const LasContent layered = read_las(folder.file("x.las"));
  const LasContent expected = read_las(folder.file("y.las"));
  const LasContent plain = read_las(a);
  ASSERT_TRUE(layered.header && expected.header);
  EXPECT_EQ(layered.points, expected.points);
  size_t changed = 0;
  for (size_t i = 0; i < plain.points.size(); i++)
    if (layered.points[i].classification != plain.points[i].classification) changed++;
  EXPECT_GT(changed, plain.points.size() / 2);
  EXPECT_EQ(std::string(layered.header->generating_software), "specktrim (170828)");
}

TEST(SpecktrimLayers, MissingOrDamagedStxFailsTheInput)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  const ToolRun missing = specktrim({"-i", a, "-istx", "-o", folder.file("x.las"), "-quiet"}, folder);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, FOUR_WARNINGS + "ERROR: cannot open file '" + folder.file("a.stx") +
                             "': No such file or directory\n" + "         the STX file of '" + a +
                             "' could not be loaded. no output written\n");
  EXPECT_FALSE(file_exists(folder.file("x.las")));

  write_raw_classes(a, true);
  const ToolRun damaged = specktrim({"-i", a, "-istx", "-o", folder.file("z.las"), "-quiet"}, folder);
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_NE(damaged.err.find(" in layer 2 of 2 of '" + folder.file("a.stx") + "' at point "), std::string::npos)
      << damaged.err;
  EXPECT_NE(damaged.err.find("ERROR: reading '" + a + "' failed. no output written\n"), std::string::npos)
      << damaged.err;
  EXPECT_FALSE(file_exists(folder.file("z.las")));
}

// With -istx -ostx, a missing STX file leaves the input as it is read (with the warning that its layers
// are skipped), and the new layer makes the file alone: beside the input, or in the -istxdir folder.
TEST(SpecktrimLayers, AMissingStxIsMadeWithTheNewLayerAlone)
{
  for (const bool in_folder : {false, true})
  {
    SCOPED_TRACE(in_folder ? "in the -istxdir folder" : "beside the input");
    ScratchDirectory folder("specktrim_layers_");
    const std::string a = make_cloud(folder, "a.las");
    const std::string stx_folder = in_folder ? folder.file("layers") : folder.name();
    ASSERT_EQ(mkdir(folder.file("layers").c_str(), 0700), 0);
    std::vector<std::string> words = {"-i", a, "-quiet", "-remove_noise", "-ostx"};
    const std::vector<std::string> layered_input =
        in_folder ? std::vector<std::string>{"-istxdir", stx_folder} : std::vector<std::string>{"-istx"};
    words.insert(words.end(), layered_input.begin(), layered_input.end());
    const ToolRun run = specktrim(words, folder);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, FOUR_WARNINGS + "WARNING: could not open STX file ... skipping\n");
    const Layered read = read_layered(a, INT_MAX, stx_folder.c_str());
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.layers, 1u);
    ASSERT_EQ(
        run_tool(program_path("tests/layers/stx_apply"), {a, folder.file("applied.las"), stx_folder}, folder).exit_code,
        0);
    ASSERT_EQ(specktrim({"-i", a, "-o", folder.file("direct.las"), "-quiet", "-remove_noise"}, folder).exit_code, 0);
    EXPECT_EQ(file_bytes(folder.file("applied.las")), file_bytes(folder.file("direct.las")));
    // the STX file lies where the layers are read from, without its lock file
    EXPECT_FALSE(file_exists(stx_folder + "/a.stx.lock"));
    EXPECT_EQ(in_folder, !file_exists(folder.file("a.stx")));
  }
}

// The layer of every mode, with and without ignored classes, applied by strata gives the file specktrim
// writes directly. The last input is a LAS 1.4 file whose points hold classes 0 and 40 (legacy class
// 0): with class 0 ignored the search counts and changes the class-40 points, and the layer records them.
TEST(SpecktrimLayers, AppliedLayerEqualsTheDirectOutput)
{
  struct Input
  {
    U8 point_type;
    std::vector<std::string> ignored;
  };
  const Input inputs[] = {{1, {}}, {1, {"-ignore_class", "2"}}, {6, {"-ignore_class", "0"}}};
  const std::vector<std::vector<std::string>> modes = {{"-classify_as", "7"}, {"-remove_noise"}, {"-flag_as_withheld"}};
  for (const std::vector<std::string>& mode : modes)
  {
    for (const Input& input : inputs)
    {
      SCOPED_TRACE(mode[0] + " type " + std::to_string(input.point_type) +
                   (input.ignored.empty() ? "" : " -ignore_class " + input.ignored[1]));
      ScratchDirectory folder("specktrim_layers_");
      const std::string a = make_cloud(folder, "a.las", input.point_type);
      std::vector<std::string> options_words = mode;
      options_words.insert(options_words.end(), input.ignored.begin(), input.ignored.end());
      std::vector<std::string> direct = {"-i", a, "-o", folder.file("direct.las"), "-quiet"};
      direct.insert(direct.end(), options_words.begin(), options_words.end());
      ASSERT_EQ(specktrim(direct, folder).exit_code, 0);
      std::vector<std::string> layered = {"-i", a, "-ostx", "-quiet"};
      layered.insert(layered.end(), options_words.begin(), options_words.end());
      const ToolRun run = specktrim(layered, folder);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
      EXPECT_EQ(file_bytes(folder.file("applied.las")), file_bytes(folder.file("direct.las")));
      // the layer's description is the command line
      const Layered read = read_layered(a);
      ASSERT_EQ(read.layers, 1u);
    }
  }
}

// The layer specktrim records, applied by strata, gives the header specktrim writes directly: when
// every point is removed (no point counted, bounds at the origin of the coordinates), and for LAS 1.4
// point type 6 whose legacy counts are set (kept when nothing is removed, 0 when counted anew).
TEST(SpecktrimLayers, StrataAppliesTheHeaderOfTheDirectOutput)
{
  struct Case
  {
    const char* what;
    U8 point_type;
    bool far_apart;  // every point alone in its voxel
    std::vector<std::string> mode;
    U32 legacy_count;  // of the applied header
  };
  const Case cases[] = {
      {"all removed", 1, true, {"-step", "0.001", "-isolated", "2", "-remove_noise"}, 0},
      {"some removed", 1, false, {"-remove_noise"}, 2995},
      // a LAS 1.4 file of the new point types counts its points in the 64-bit fields alone
      {"type 6 classified", 6, false, {"-classify_as", "7"}, 0},
      {"type 6 some removed", 6, false, {"-remove_noise"}, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory folder("specktrim_layers_");
    GeneratorOptions options;
    options.point_type = c.point_type;
    options.point_count = c.far_apart ? 300 : 3000;
    options.noise_points = c.far_apart ? 0 : 10;
    options.seed = 5;
    if (c.far_apart)
    {
      options.extent = 30.0;
      options.min_x = options.min_y = 10.0;
    }
    const std::string a = folder.file("a.las");
    // a LAS 1.4 file that also fills its legacy counts
    ASSERT_TRUE(write_cloud(a, options, generate_point_cloud(options), [](LASheader& h) {
      if (h.version_minor < 4) return;
      h.number_of_point_records = static_cast<U32>(h.extended_number_of_point_records);
      for (int i = 0; i < 5; i++)
        h.number_of_points_by_return[i] = static_cast<U32>(h.extended_number_of_points_by_return[i]);
    }));
    std::vector<std::string> direct = {"-i", a, "-o", folder.file("direct.las"), "-quiet"};
    direct.insert(direct.end(), c.mode.begin(), c.mode.end());
    ASSERT_EQ(specktrim(direct, folder).exit_code, 0);
    std::vector<std::string> layered = {"-i", a, "-ostx", "-quiet"};
    layered.insert(layered.end(), c.mode.begin(), c.mode.end());
    ASSERT_EQ(specktrim(layered, folder).exit_code, 0);
    const ToolRun applied =
        run_tool(program_path("tools/strata/strata"), {"-i", a, "-istx", "-o", folder.file("applied.las")}, folder);
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.err, FOUR_WARNINGS);
    EXPECT_EQ(file_bytes(folder.file("applied.las")), file_bytes(folder.file("direct.las")));
    const LasContent content = read_las(folder.file("applied.las"));
    ASSERT_TRUE(content.header);
    EXPECT_EQ(content.header->number_of_point_records, c.legacy_count);
    if (c.far_apart)
    {
      EXPECT_TRUE(content.points.empty());
      for (U32 count : content.header->number_of_points_by_return) EXPECT_EQ(count, 0u);
      EXPECT_EQ(content.header->max_x, content.header->x_offset);
      EXPECT_EQ(content.header->min_z, content.header->z_offset);
    }
  }
}

// The projection of the command line is recorded as layers: applied, they give the projection records
// of the direct output (the records' descriptions say that a layer added them) and the same points.
TEST(SpecktrimLayers, TheProjectionIsRecordedAsLayers)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  const std::vector<std::string> options = {"-classify_as", "7", "-epsg", "2154", "-quiet"};
  std::vector<std::string> direct = {"-i", a, "-o", folder.file("direct.las")};
  direct.insert(direct.end(), options.begin(), options.end());
  ASSERT_EQ(specktrim(direct, folder).exit_code, 0);
  std::vector<std::string> layered = {"-i", a, "-ostx"};
  layered.insert(layered.end(), options.begin(), options.end());
  const ToolRun run = specktrim(layered, folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, FOUR_WARNINGS);
  ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
  const LasContent applied = read_las(folder.file("applied.las"));
  const LasContent expected = read_las(folder.file("direct.las"));
  ASSERT_TRUE(applied.header && expected.header);
  const I32 keys = applied.header->find_vlr("LASF_Projection", 34735);
  const I32 expected_keys = expected.header->find_vlr("LASF_Projection", 34735);
  ASSERT_GE(keys, 0);
  ASSERT_GE(expected_keys, 0);
  const LASvlr& record = applied.header->vlrs[keys];
  const LASvlr& expected_record = expected.header->vlrs[expected_keys];
  ASSERT_EQ(record.record_length_after_header, expected_record.record_length_after_header);
  EXPECT_EQ(std::vector<U8>(record.data, record.data + record.record_length_after_header),
            std::vector<U8>(expected_record.data, expected_record.data + expected_record.record_length_after_header));
  // {1024, 0, 1, 1} {3072, 0, 1, 2154}: the code of the command line
  ASSERT_EQ(record.record_length_after_header, 8u + 4 * 8u);
  U16 projected[4];
  std::memcpy(projected, record.data + 16, 8);
  EXPECT_EQ(projected[0], 3072);
  EXPECT_EQ(projected[3], 2154);
  EXPECT_EQ(applied.header->number_of_variable_length_records, expected.header->number_of_variable_length_records);
  EXPECT_EQ(applied.points, expected.points);
}

TEST(SpecktrimLayers, TwoRunsStackTwoLayers)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  ASSERT_EQ(specktrim({"-i", a, "-ostx", "-quiet", "-classify_as", "9"}, folder).exit_code, 0);
  ASSERT_EQ(specktrim({"-i", a, "-istx", "-ostx", "-quiet", "-flag_as_withheld", "-isolated", "8"}, folder).exit_code,
            0);
  ASSERT_EQ(specktrim({"-i", a, "-o", folder.file("one.las"), "-quiet", "-classify_as", "9"}, folder).exit_code, 0);
  ASSERT_EQ(specktrim({"-i", folder.file("one.las"), "-o", folder.file("two.las"), "-quiet", "-flag_as_withheld",
                       "-isolated", "8"},
                      folder)
                .exit_code,
            0);
  const Layered read = read_layered(a);
  EXPECT_EQ(read.layers, 2u);
  ASSERT_EQ(apply(a, folder.file("applied.las"), folder).exit_code, 0);
  EXPECT_EQ(read_las(folder.file("applied.las")).points, read_las(folder.file("two.las")).points);
  size_t classified = 0, withheld = 0;
  for (const PointFields& p : read.points)
  {
    if (p.classification == 9) classified++;
    if (p.withheld) withheld++;
  }
  EXPECT_GT(classified, 0u);
  EXPECT_GT(withheld, 0u);
}

TEST(SpecktrimLayers, LayerOnAnStxThatFailedToLoadIsRefused)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  std::vector<U8> bytes(300, 0);
  write_bytes(folder.file("a.stx"), bytes);
  const ToolRun run = specktrim({"-i", a, "-istx", "-ostx", "-quiet"}, folder);
  EXPECT_EQ(run.exit_code, 1);
  // the cause's lines, then the run's words as their continuation, with no WARNING that skips the layers
  EXPECT_EQ(run.err, FOUR_WARNINGS + "ERROR: wrong file signature '\\x00\\x00\\x00\\x00'\n" +
                         "ERROR: reading and checking STX header\n" + "         the STX file of '" + a +
                         "' could not be loaded. no output written\n");
  EXPECT_EQ(file_bytes(folder.file("a.stx")), bytes);
}

TEST(SpecktrimLayers, StxFolders)
{
  ScratchDirectory folder("specktrim_layers_");
  const std::string a = make_cloud(folder, "a.las");
  const std::string stx_folder = folder.file("layers");
  ASSERT_EQ(mkdir(stx_folder.c_str(), 0700), 0);
  ASSERT_EQ(specktrim({"-i", a, "-ostxdir", stx_folder, "-quiet", "-classify_as", "9"}, folder).exit_code, 0);
  EXPECT_TRUE(file_exists(stx_folder + "/a.stx"));
  EXPECT_FALSE(file_exists(folder.file("a.stx")));
  ASSERT_EQ(
      run_tool(program_path("tests/layers/stx_apply"), {a, folder.file("applied.las"), stx_folder}, folder).exit_code,
      0);
  ASSERT_EQ(specktrim({"-i", a, "-o", folder.file("direct.las"), "-quiet", "-classify_as", "9"}, folder).exit_code, 0);
  EXPECT_EQ(file_bytes(folder.file("applied.las")), file_bytes(folder.file("direct.las")));
  // -istxdir reads the layers from there in both passes
  ASSERT_EQ(
      specktrim({"-i", a, "-istxdir", stx_folder, "-o", folder.file("x.las"), "-quiet", "-flag_as_withheld"}, folder)
          .exit_code,
      0);
  ASSERT_EQ(
      specktrim({"-i", folder.file("direct.las"), "-o", folder.file("y.las"), "-quiet", "-flag_as_withheld"}, folder)
          .exit_code,
      0);
  EXPECT_EQ(read_las(folder.file("x.las")).points, read_las(folder.file("y.las")).points);
  unlink((stx_folder + "/a.stx").c_str());
  rmdir(stx_folder.c_str());
}
