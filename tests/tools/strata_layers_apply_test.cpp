// strata's layer stacks end to end: deleting layers keeps what the layers above need, damaged layer
// files end every mode with an error, and added layers (projection, filter, transform) are applied in
// order, also to an input without a layer file beside inputs with one.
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

TEST(StrataLayers, DeletionKeepsTheLowerLayersByteForByte)
{
  ScratchDirectory folder("strata_layers_");
  std::string original;
  two_layer_files(folder, false, &original);
  const std::string stx = stx_of(original);
  const std::vector<U8> before = file_bytes(stx);

  // more layers than the file holds: refused, the file untouched
  const ToolRun refused = run({"-i", original, "-del_last", "3"}, folder);
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_NE(std::string::npos,
            refused.err.find("ERROR: cannot delete last 3 layers. only 2 layers in '" + stx + "'.\n"));
  EXPECT_TRUE(before == file_bytes(stx));

  const ToolRun deleted = run({"-i", original, "-del_last", "1", "-v"}, folder);
  EXPECT_EQ(0, deleted.exit_code) << deleted.err;
  EXPECT_NE(std::string::npos, deleted.err.find("keeping 1 layers from '" + stx + "'\n"));
  const std::vector<U8> after = file_bytes(stx);
  EXPECT_EQ(1u, stored_layer_count(stx));
  // the header (but its layer count) and the first layer are the bytes they were
  ASSERT_LT(after.size(), before.size());
  std::vector<U8> expected(before.begin(), before.begin() + after.size());
  expected[16] = 1;
  EXPECT_TRUE(expected == after);
  // the listing sees one layer, and nothing but the layer file is left in the folder
  EXPECT_EQ(1u, occurrences(run({"-i", original}, folder).err, "Stratum "));
  EXPECT_EQ(3u, folder.entries().size());
}

TEST(StrataLayers, DeletionInTheMiddleKeepsWhatLayersAboveNeed)
{
  {
    SCOPED_TRACE("independent layers");
    ScratchDirectory folder("strata_layers_");
    std::string original;
    two_layer_files(folder, false, &original);
    const ToolRun deleted = run({"-i", original, "-del", "1"}, folder);
    EXPECT_EQ(0, deleted.exit_code) << deleted.err;
    EXPECT_EQ(1u, stored_layer_count(stx_of(original)));
    const ToolRun listing = run({"-i", original}, folder);
    EXPECT_EQ(1u, occurrences(listing.err, "(user_data)")) << listing.err;
    EXPECT_EQ(0u, occurrences(listing.err, "(classification)")) << listing.err;
  }
  {
    SCOPED_TRACE("a delete layer below");
    ScratchDirectory folder("strata_layers_");
    std::string original;
    two_layer_files(folder, true, &original);
    const std::string stx = stx_of(original);
    const std::vector<U8> before = file_bytes(stx);
    const ToolRun refused = run({"-i", original, "-del", "1"}, folder);
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_NE(std::string::npos, refused.err.find("ERROR: cannot delete layer 1 of 2 in '" + stx +
                                                  "'. layer is of type 'delete' and in middle of stack.\n"))
        << refused.err;
    EXPECT_TRUE(before == file_bytes(stx));
    // from the top it may go
    EXPECT_EQ(0, run({"-i", original, "-del", "1", "2"}, folder).exit_code);
    EXPECT_EQ(0u, stored_layer_count(stx));
  }  // a layer above that reads what the layers below give keeps them: the refusal says how it reads them
  struct Reader
  {
    const char* name;
    std::string program;
    std::vector<std::string> options;  // after "-i" and the point file
    const char* reason;
  };
  const Reader readers[] = {
      {"a filter layer",
       strata_test::strata(),
       {"-istx", "-add", "-keep_class", "1", "2", "6"},
       "keeps or drops points by the values the layers below give"},
      {"a layer with ignored classes",
       specktrim_test::specktrim(),
       {"-istx", "-ostx", "-classify_as", "11", "-ignore_class", "2"},
       "passes points over by the classification the layers below give"},
  };
  for (const Reader& reader : readers)
  {
    SCOPED_TRACE(reader.name);
    ScratchDirectory folder("strata_layers_");
    std::string original;
    two_layer_files(folder, false, &original);
    std::vector<std::string> args = {"-i", original};
    args.insert(args.end(), reader.options.begin(), reader.options.end());
    ASSERT_EQ(0, tool_test::run_tool_in(reader.program, args, folder).exit_code);
    const std::string stx = stx_of(original);
    ASSERT_EQ(3u, stored_layer_count(stx));
    const std::vector<U8> before = file_bytes(stx);
    const ToolRun refused = run({"-i", original, "-del", "1"}, folder);
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_NE(std::string::npos, refused.err.find("ERROR: cannot delete layer 1 of 3 in '" + stx +
                                                  "'. layer 3 above depends on it: it " + reader.reason + ".\n"))
        << refused.err;
    EXPECT_TRUE(before == file_bytes(stx));
    // the reading layer itself, on top, may go
    EXPECT_EQ(0, run({"-i", original, "-del", "3"}, folder).exit_code);
    EXPECT_EQ(2u, stored_layer_count(stx));
  }
}

namespace {

// Truncated and random copies of a layer file in place of the real one: each run in the given mode
// ends with an ERROR line and exit code 1, and writes no output.
void damaged_layer_files_fail(const std::vector<std::string>& mode_options, bool with_output = false)
{
  ScratchDirectory folder("strata_layers_");
  std::string original;
  two_layer_files(folder, false, &original);
  const std::string stx = stx_of(original);
  const std::vector<U8> whole = file_bytes(stx);
  const std::string output = folder.file("output.las");

  std::vector<std::vector<U8>> damaged;
  for (size_t length : {size_t(0), size_t(100), size_t(290), whole.size() / 2, whole.size() - 1})
  {
    damaged.emplace_back(whole.begin(), whole.begin() + std::min(length, whole.size()));
  }
  GeneratorRandom random(4711);
  for (size_t first : {size_t(300), size_t(0)})
  {
    // random bytes behind the file header, then random bytes everywhere
    std::vector<U8> bytes = whole;
    for (size_t i = first; i < bytes.size(); i++) bytes[i] = static_cast<U8>(random.next15());
    damaged.push_back(bytes);
  }
  std::vector<std::string> args = {"-i", original};
  args.insert(args.end(), mode_options.begin(), mode_options.end());
  if (with_output) args.insert(args.end(), {"-o", output});
  for (size_t d = 0; d < damaged.size(); d++)
  {
    SCOPED_TRACE("damage " + std::to_string(d));
    write_bytes(stx, damaged[d]);
    const ToolRun result = run(args, folder);
    EXPECT_EQ(1, result.exit_code) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("ERROR")) << result.err;
    EXPECT_FALSE(file_exists(output));
  }
}

}  // namespace

TEST(StrataLayers, DamagedLayerFilesEndWithAnErrorWhenListed) { damaged_layer_files_fail({}); }

TEST(StrataLayers, DamagedLayerFilesEndWithAnErrorWhenApplied) { damaged_layer_files_fail({"-istx"}, true); }

TEST(StrataLayers, DamagedLayerFilesEndWithAnErrorWhenLayersAreDeleted)
{
  damaged_layer_files_fail({"-del_last", "1"});
}

TEST(StrataLayers, DamagedLayerFilesEndWithAnErrorWhenLayersAreAdded)
{
  damaged_layer_files_fail({"-istx", "-add", "-keep_class", "1", "2"});
}

TEST(StrataLayers, AddedProjectionFilterAndTransformAreAppliedInOrder)
{
  ScratchDirectory folder("strata_layers_");
  const std::string input = folder.file("input.las");
  const std::string output = folder.file("output.las");
  const GeneratorOptions options = cloud_options(1, 700);
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_cloud(input, options, points));
  const ToolRun projection = run({"-i", input, "-add", "-epsg", "32633"}, folder);
  ASSERT_EQ(0, projection.exit_code) << projection.err;
  // a second add extends the layer file
  const ToolRun filter =
      run({"-i", input, "-add", "-istxdir", folder.name(), "-keep_class", "2", "-translate_z", "10"}, folder);
  ASSERT_EQ(0, filter.exit_code) << filter.err;
  const ToolRun listing = run({"-i", input}, folder);
  EXPECT_EQ(1u, occurrences(listing.err, "(add VRL)")) << listing.err;
  EXPECT_EQ(1u, occurrences(listing.err, "(filter)")) << listing.err;
  EXPECT_EQ(1u, occurrences(listing.err, "(transform)")) << listing.err;
  EXPECT_EQ(1u, occurrences(listing.err, "Stratum 3 of 3")) << listing.err;

  const ToolRun apply = run({"-i", input, "-istx", "-o", output}, folder);
  ASSERT_EQ(0, apply.exit_code) << apply.err;
  const LasContent applied = read_las(output);
  ASSERT_TRUE(applied.header);
  EXPECT_GE(applied.header->find_vlr("LASF_Projection", 34735), 0);
  const LasContent original = read_las(input);
  std::vector<PointFields> expected;
  for (PointFields p : original.points)
  {
    if (p.classification != 2) continue;
    p.Z += 1000;
    expected.push_back(p);
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, applied.points);
  EXPECT_EQ(expected.size(), applied.header->number_of_point_records);

  // only the first layer: the projection without filter and transform
  const ToolRun first = run({"-i", input, "-istx", "1", "-o", output}, folder);
  ASSERT_EQ(0, first.exit_code) << first.err;
  EXPECT_EQ(original.points, read_las(output).points);
}

// A transform layer that moves a coordinate beyond the 32-bit grid of the point file (here an STX file
// whose stored transform was edited) fails the apply with the line that names the coordinate and the
// line that names the layer, and writes no output.
TEST(StrataLayers, ATransformLayerBeyondTheGridFailsTheApply)
{
  ScratchDirectory folder("strata_layers_");
  const std::string input = folder.file("input.las");
  const std::string output = folder.file("output.las");
  const GeneratorOptions options = cloud_options(1, 300);
  ASSERT_TRUE(write_cloud(input, options, generate_point_cloud(options)));
  const ToolRun add = run({"-i", input, "-add", "-translate_x", "1000"}, folder);
  ASSERT_EQ(0, add.exit_code) << add.err;
  const ToolRun fitting = run({"-i", input, "-istx", "-o", output}, folder);
  ASSERT_EQ(0, fitting.exit_code) << fitting.err;
  ASSERT_EQ(0, std::remove(output.c_str()));

  const std::string stx = stx_of(input);
  std::string bytes;
  for (U8 b : file_bytes(stx)) bytes.push_back(static_cast<char>(b));
  const std::string stored = "-translate_x 1000 ";
  const std::string beyond = "-translate_x 9e12 ";
  for (size_t at = bytes.find(stored); at != std::string::npos; at = bytes.find(stored, at))
  {
    bytes.replace(at, stored.size(), beyond);
  }
  ASSERT_TRUE(write_bytes(stx, std::vector<U8>(bytes.begin(), bytes.end())));

  const ToolRun apply = run({"-i", input, "-istx", "-o", output}, folder);
  EXPECT_EQ(1, apply.exit_code);
  EXPECT_NE(std::string::npos,
            apply.err.find("use '-rescale' to make room for it\n"
                           "ERROR: a transformed coordinate beyond the 32-bit grid in layer 1 of 1 of '" +
                           stx + "' at point 1\n"))
      << apply.err;
  EXPECT_FALSE(file_exists(output));
}

TEST(StrataLayers, ApplyWithProjectionReplacesTheKeysOfTheLayers)
{
  ScratchDirectory folder("strata_layers_");
  const std::string input = folder.file("input.las");
  const std::string output = folder.file("output.las");
  const GeneratorOptions options = cloud_options(1, 100);
  ASSERT_TRUE(write_cloud(input, options, generate_point_cloud(options)));
  ASSERT_EQ(0, run({"-i", input, "-add", "-epsg", "32633"}, folder).exit_code);
  const ToolRun apply = run({"-i", input, "-istx", "-epsg", "25832", "-o", output}, folder);
  ASSERT_EQ(0, apply.exit_code) << apply.err;
  const LasContent applied = read_las(output);
  ASSERT_TRUE(applied.header);
  const I32 keys = applied.header->find_vlr("LASF_Projection", 34735);
  ASSERT_GE(keys, 0);
  const LASvlr& record = applied.header->vlrs[keys];
  ASSERT_GE(record.record_length_after_header, 8);
  const U16* words = reinterpret_cast<const U16*>(record.data);
  EXPECT_EQ(8 + 8 * words[3], record.record_length_after_header);
  bool found = false;
  for (U16 k = 0; k < words[3]; k++)
  {
    if (words[4 + 4 * k] == 3072) found = words[4 + 4 * k + 3] == 25832;
  }
  EXPECT_TRUE(found);
  EXPECT_LT(applied.header->find_vlr("LASF_Projection", 34737), 0);
}

// An input without layer file fails with the line of its cause and apply's words as its continuation,
// with no warning that it is skipped; the inputs after it are applied.
TEST(StrataLayers, ApplyFailsAnInputWithoutLayerFileAndAppliesTheOthers)
{
  ScratchDirectory folder("strata_layers_");
  const std::string first = folder.file("first.las");
  const std::string second = folder.file("second.las");
  const GeneratorOptions options = cloud_options(1, 100);
  ASSERT_TRUE(write_cloud(first, options, generate_point_cloud(options)));
  ASSERT_TRUE(write_cloud(second, options, generate_point_cloud(options)));
  ASSERT_EQ(0, run({"-i", second, "-add", "-epsg", "32633"}, folder).exit_code);
  const ToolRun apply = run({"-i", first, "-i", second, "-istx", "-odix", "_applied"}, folder);
  // the input without layer file has no output, which the exit code says
  EXPECT_EQ(1, apply.exit_code);
  EXPECT_NE(std::string::npos, apply.err.find("\nERROR: cannot open file '" + stx_of(first) +
                                              "': No such file or directory\n"
                                              "         applying the layers of '" +
                                              first + "' failed. no output written\n"))
      << apply.err;
  EXPECT_EQ(std::string::npos, apply.err.find("could not open STX file")) << apply.err;
  EXPECT_FALSE(file_exists(folder.file("first_applied.las")));
  EXPECT_TRUE(file_exists(folder.file("second_applied.las")));
}

// A difference whose layers cannot reproduce the modified file keeps no layer file, and an STX file
// that was there stays as it was, without a word that it would be replaced.
