// Layers added on top of layers: every layer records the header as the layers under it leave it, so
// that the whole STX file applied gives, point for point and in its counts and bounds, what the same
// read options and programs give when run directly on the file as the layers under it make it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "layers/STXheader.hpp"

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// one layer: the program that records it and the options that make its change
struct Layer
{
  std::string program;  // "strata", "specktrim" or "echocheck"
  std::vector<std::string> options;
};

std::string program_named(const std::string& name) { return program_path("tools/" + name + "/" + name); }

ToolRun run(const std::string& program, const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return tool_test::run_tool(program_named(program), args, folder);
}

std::vector<std::string> joined(std::vector<std::string> words, const std::vector<std::string>& more)
{
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// the run that records the layer on top of the layers the STX file holds (`first`: it holds none)
std::vector<std::string> adding(const Layer& layer, const std::string& input, bool first)
{
  std::vector<std::string> words = {"-i", input};
  if (!first) words.push_back("-istx");
  words.push_back(layer.program == "strata" ? "-add" : "-ostx");
  return joined(words, layer.options);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Adds one to the point count that the first layer of the point file's STX file sets: the layer
// record, then the modifications, which a filter layer of a LAS 1.2 file opens with the count.
void add_one_to_first_point_count(const std::string& point_file, const std::string& stx)
{
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(point_file.c_str()));
  LASreaderSTX reader;
  if (!reader.open(point_file.c_str(), inner))
  {
    delete inner;
    FAIL() << "no STX file";
  }
  const size_t at = static_cast<size_t>(reader.get_start_of_layers()) + stx_layout::LAYER_RECORD_SIZE;
  std::vector<U8> bytes = file_bytes(stx);
  ASSERT_GE(bytes.size(), at + 4);
  U32 count = 0;
  std::memcpy(&count, &bytes[at], 4);
  count++;
  std::memcpy(&bytes[at], &count, 4);
  ASSERT_TRUE(write_bytes(stx, bytes));
}

// the header fields that describe the points: counts (legacy and extended) and bounds
void expect_same_counts_and_bounds(const LASheader& expected, const LASheader& actual)
{
  EXPECT_EQ(expected.number_of_point_records, actual.number_of_point_records);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(expected.number_of_points_by_return[i], actual.number_of_points_by_return[i]) << "return " << i + 1;
  EXPECT_EQ(expected.extended_number_of_point_records, actual.extended_number_of_point_records);
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(expected.extended_number_of_points_by_return[i], actual.extended_number_of_points_by_return[i])
        << "extended return " << i + 1;
  EXPECT_EQ(expected.min_x, actual.min_x);
  EXPECT_EQ(expected.max_x, actual.max_x);
  EXPECT_EQ(expected.min_y, actual.min_y);
  EXPECT_EQ(expected.max_y, actual.max_y);
  EXPECT_EQ(expected.min_z, actual.min_z);
  EXPECT_EQ(expected.max_z, actual.max_z);
}

// 3000 points over a survey wide enough for buildings and tree stands, so that every class is there
GeneratorOptions mixed_cloud(U8 point_type)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 3000;
  options.density = 0.05;
  options.seed = 11;
  return options;
}

// Records the layers one on top of the other. Before each layer from the second on is added, the
// program of that layer writes its change directly into a point file, reading the input through the
// layers the STX file holds. After the layer is added, the whole STX file applied must give that
// file's points, counts and bounds.
void expect_stack_applies_as_direct_runs(U8 point_type, const std::vector<Layer>& layers)
{
  ScratchDirectory folder("strata_layer_stack_");
  const std::string input = folder.file("g1.las");
  const GeneratorOptions options = mixed_cloud(point_type);
  ASSERT_TRUE(write_las(input, options, generate_point_cloud(options)));
  for (size_t n = 0; n < layers.size(); n++)
  {
    SCOPED_TRACE("layer " + std::to_string(n + 1));
    const Layer& layer = layers[n];
    const std::string direct = folder.file("direct" + std::to_string(n) + ".las");
    const std::string applied = folder.file("applied" + std::to_string(n) + ".las");
    if (n > 0)
    {
      const ToolRun written = run(layer.program, joined({"-i", input, "-istx", "-o", direct}, layer.options), folder);
      ASSERT_EQ(0, written.exit_code) << written.err;
    }
    const ToolRun added = run(layer.program, adding(layer, input, n == 0), folder);
    ASSERT_EQ(0, added.exit_code) << added.err;
    EXPECT_EQ(std::string::npos, added.err.find("ERROR")) << added.err;
    const ToolRun apply = run("strata", {"-i", input, "-istx", "-o", applied}, folder);
    ASSERT_EQ(0, apply.exit_code) << apply.err;
    const LasContent result = read_las(applied);
    ASSERT_TRUE(result.header);
    expect_header_describes_points(*result.header, result.points);
    if (n == 0) continue;
    const LasContent expected = read_las(direct);
    ASSERT_TRUE(expected.header);
    EXPECT_EQ(expected.points, result.points);
    expect_same_counts_and_bounds(*expected.header, *result.header);
  }
}

}  // namespace

TEST(StrataLayerStack, LayersOnLayersApplyAsTheirRunsWriteDirectly)
{
  const struct Case
  {
    const char* name;
    U8 point_type;
    std::vector<Layer> layers;
  } cases[] = {
      {"a filter on a filter", 1, {{"strata", {"-drop_class", "2"}}, {"strata", {"-drop_class", "3"}}}},
      {"a transform on a filter", 1, {{"strata", {"-drop_class", "2"}}, {"strata", {"-translate_z", "5"}}}},
      {"a filter of another class on a filter",
       1,
       {{"strata", {"-drop_class", "2"}}, {"strata", {"-drop_class", "5"}}}},
      {"a third layer",
       1,
       {{"strata", {"-drop_class", "2"}}, {"strata", {"-translate_z", "5"}}, {"strata", {"-keep_class", "1", "5"}}}},
      {"LAS 1.4 points", 6, {{"strata", {"-drop_class", "2"}}, {"strata", {"-drop_class", "5"}}}},
      {"a transform of LAS 1.4 points", 6, {{"strata", {"-drop_class", "2"}}, {"strata", {"-translate_z", "5"}}}},
      {"a filter on removed noise", 1, {{"specktrim", {"-remove_noise"}}, {"strata", {"-drop_class", "2"}}}},
      {"removed noise on a filter", 1, {{"strata", {"-drop_class", "2"}}, {"specktrim", {"-remove_noise"}}}},
      {"removed noise behind a filter on a filter",
       1,
       {{"strata", {"-drop_class", "2"}}, {"specktrim", {"-drop_class", "5", "-remove_noise"}}}},
      {"return marks on a filter",
       1,
       {{"strata", {"-drop_class", "2"}}, {"echocheck", {"-check_return_numbering", "-flag_as_withheld"}}}},
      {"a filter on return marks behind a filter",
       1,
       {{"echocheck", {"-drop_class", "5", "-check_return_numbering", "-flag_as_withheld"}},
        {"strata", {"-drop_class", "2"}}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    expect_stack_applies_as_direct_runs(c.point_type, c.layers);
  }
}

// Layers that do not read to their end get no layer on top: the run fails after the line that says why,
// and the STX file stays as it was. A layer of the file only (a projection) reads no point and is added.
TEST(StrataLayerStack, LayersThatDoNotReadGetNoLayerOnTop)
{
  enum class Damage
  {
    CORRUPT_POINTS,  // a raw classification layer whose data end in an index beyond its list
    WRONG_COUNT      // a filter layer whose point count is one more than the points it lets through
  };
  const struct Case
  {
    const char* name;
    Damage damage;
    std::vector<std::string> options;
    int exit_code;
    std::string cause;  // the line before the last one
  } cases[] = {
      {"corrupt points under a filter",
       Damage::CORRUPT_POINTS,
       {"-drop_class", "3"},
       1,
       "ERROR: corrupt data in layer 2 of 2 of '%stx' at point 3\n"},
      {"corrupt points under a transform",
       Damage::CORRUPT_POINTS,
       {"-translate_z", "5"},
       1,
       "ERROR: corrupt data in layer 2 of 2 of '%stx' at point 3\n"},
      {"a wrong count under a filter",
       Damage::WRONG_COUNT,
       {"-drop_class", "3"},
       1,
       "ERROR: the layers of '%stx' set number_of_point_records %count but deliver %delivered points\n"},
      {"a wrong count under a projection", Damage::WRONG_COUNT, {"-epsg", "32633"}, 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("strata_layer_stack_");
    const std::string input = folder.file("g1.las");
    const std::string stx = folder.file("g1.stx");
    GeneratorOptions options;
    options.point_count = 300;
    ASSERT_TRUE(write_las(input, options, generate_point_cloud(options)));
    std::string cause = replaced(c.cause, "%stx", stx);
    if (c.damage == Damage::CORRUPT_POINTS)
    {
      write_raw_classes(input, true);
    }
    else
    {
      ASSERT_EQ(0, run("strata", {"-i", input, "-add", "-drop_class", "2"}, folder).exit_code);
      const Layered layered = read_layered(input);
      ASSERT_FALSE(layered.error);
      add_one_to_first_point_count(input, stx);
      cause = replaced(replaced(cause, "%count", std::to_string(layered.points.size() + 1)), "%delivered",
                       std::to_string(layered.points.size()));
    }
    const std::vector<U8> before = file_bytes(stx);
    const ToolRun result = run("strata", joined({"-i", input, "-istx", "-add"}, c.options), folder);
    EXPECT_EQ(c.exit_code, result.exit_code) << result.err;
    if (c.exit_code == 0)
    {
      EXPECT_EQ(std::string::npos, result.err.find("ERROR")) << result.err;
      EXPECT_NE(before, file_bytes(stx));
      continue;
    }
    // the cause is the one ERROR line: no line of the input follows
    const std::string ending = cause;
    ASSERT_GE(result.err.size(), ending.size()) << result.err;
    EXPECT_EQ(ending, result.err.substr(result.err.size() - ending.size())) << result.err;
    EXPECT_EQ(before, file_bytes(stx));
    EXPECT_EQ((std::vector<std::string>{"g1.las", "g1.stx"}), folder.entries());
  }
}

// The number after -istx applies the first n layers of the stack, or with -n all but the last n: a
// number beyond the layers there is refused with the count of the stack, as -del_last refuses to
// delete more layers than there are, and no output is written; the numbers within it apply.
TEST(StrataLayerStack, ANumberOfLayersBeyondTheStackIsRefused)
{
  ScratchDirectory folder("strata_layer_stack_");
  const std::string input = folder.file("in.las");
  const std::string out = folder.file("out.las");
  ASSERT_TRUE(make_point_file(input, 1, 200));
  for (const char* z : {"1", "2", "4"})
    ASSERT_EQ(0, run("strata", {"-i", input, "-istx", "-add", "-translate_z", z}, folder).exit_code);
  const std::string stx = folder.file("in.stx");
  const I32 raw_z = read_las(input).points[0].Z;
  const F64 scale = read_las(input).header->z_scale_factor;
  const struct Case
  {
    const char* count;
    std::string refusal;  // empty: applied
    F64 moved;            // the translations of the layers applied
  } cases[] = {
      {"3", "", 7.0},
      {"2", "", 3.0},
      {"0", "", 0.0},
      {"-1", "", 3.0},
      {"-3", "", 0.0},
      {"4", "ERROR: cannot apply 4 layers. only 3 layers in '" + stx + "'.\n", 0.0},
      {"30", "ERROR: cannot apply 30 layers. only 3 layers in '" + stx + "'.\n", 0.0},
      {"-4", "ERROR: cannot leave out the last 4 layers. only 3 layers in '" + stx + "'.\n", 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.count);
    const ToolRun applied = run("strata", {"-i", input, "-istx", c.count, "-o", out}, folder);
    if (!c.refusal.empty())
    {
      EXPECT_EQ(1, applied.exit_code);
      EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + c.refusal + "ERROR: applying the layers of '" + input +
                    "' failed. no output written\n",
                applied.err);
      EXPECT_FALSE(file_exists(out));
      continue;
    }
    ASSERT_EQ(0, applied.exit_code) << applied.err;
    EXPECT_EQ(raw_z + static_cast<I32>(c.moved / scale + 0.5), read_las(out).points[0].Z);
    unlink(out.c_str());
  }
}

// strata -del names layers 1 to 32, one bit each of its mask, so a stack holds at most 32 layers: a
// stack is built up to 32, and every writer that would pass them (strata -add, specktrim and echocheck
// with -ostx) refuses with one ERROR line and leaves the STX file as it was. -del names each layer of
// a full stack; on a higher stack made elsewhere it deletes the layers it names and no other.
TEST(StrataLayerStack, AStackHoldsTheLayersDelCanName)
{
  ScratchDirectory folder("strata_layer_stack_");
  const std::string input = folder.file("in.las");
  const std::string stx = folder.file("in.stx");
  ASSERT_TRUE(make_point_file(input, 1, 200));
  write_header_layers(input, 31);
  const ToolRun added = run("strata", {"-i", input, "-istx", "-add", "-translate_z", "1"}, folder);
  ASSERT_EQ(0, added.exit_code) << added.err;
  ASSERT_EQ(32u, stored_layer_count(stx));
  const std::vector<U8> full = file_bytes(stx);
  const struct Case
  {
    std::string program;
    std::vector<std::string> options;
    U32 adding;
  } cases[] = {
      {"strata", {"-istx", "-add", "-translate_z", "1"}, 1},
      {"strata", {"-istx", "-add", "-keep_z", "0", "100000", "-translate_z", "1"}, 2},
      {"specktrim", {"-istx", "-ostx", "-quiet"}, 1},
      {"echocheck", {"-istx", "-ostx", "-check_return_numbering"}, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.program + " " + c.options.back());
    const ToolRun refused = run(c.program, joined({"-i", input}, c.options), folder);
    EXPECT_EQ(1, refused.exit_code);
    const std::string line = "ERROR: cannot add " + std::to_string(c.adding) + " layers to the 32 layers in '" + stx +
                             "'. an STX file holds at most 32 layers\n";
    EXPECT_NE(std::string::npos, refused.err.find(line)) << refused.err;
    EXPECT_EQ(refused.err.find("ERROR: cannot add"), refused.err.rfind("ERROR: cannot add")) << refused.err;
    EXPECT_TRUE(full == file_bytes(stx));
    EXPECT_EQ((std::vector<std::string>{"in.las", "in.stx"}), folder.entries());
  }
  const ToolRun beyond = run("strata", {"-i", input, "-del", "33"}, folder);
  EXPECT_EQ(1, beyond.exit_code);
  EXPECT_EQ("ERROR: layer index must be between 1 and 32\n", beyond.err);
  const ToolRun top = run("strata", {"-i", input, "-del", "32"}, folder);
  EXPECT_EQ(0, top.exit_code) << top.err;
  EXPECT_EQ(31u, stored_layer_count(stx));

  // 40 layers: -del 3 deletes the third, whatever layers above 32 the mask cannot name
  write_header_layers(input, 40);
  const ToolRun third = run("strata", {"-i", input, "-del", "3"}, folder);
  EXPECT_EQ(0, third.exit_code) << third.err;
  EXPECT_EQ(39u, stored_layer_count(stx));
  const std::string listing = run("strata", {"-i", input, "-short"}, folder).err;
  for (U32 layer = 1; layer <= 40; layer++)
  {
    const bool kept = listing.find("layer " + std::to_string(layer) + "\n") != std::string::npos;
    EXPECT_EQ(layer != 3, kept) << layer << "\n" << listing;
  }
}
