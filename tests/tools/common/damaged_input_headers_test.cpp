// Point outputs made from damaged inputs count their points: a LAS 1.4 header whose legacy count by
// return contradicts its 64-bit count, an older header whose counts by return or bounds misstate its
// points, and a delete layer with a flipped bit, give outputs whose headers count and bound the points
// written; a detach of contradicting counts gives a pair that applies back. A header that already
// counts and bounds its points stays as written.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using strata_test::strata;
using tool_test::ToolRun;

namespace {

// where the legacy count of first returns stands in a LAS header
const size_t LEGACY_FIRST_RETURNS_OFFSET = 111;
// where the legacy counts, the six bounds and the 64-bit counts of a LAS 1.4 header stand
const size_t COUNTS_OFFSET = 107;
const size_t BOUNDS_OFFSET = 179;
const size_t BOUNDS_SIZE = 48;
const size_t EXTENDED_COUNTS_OFFSET = 247;
const size_t LAS14_HEADER_SIZE = 375;

// a program with the words that make it write the points of its input to `-o`
struct Program
{
  const char* name;
  std::string path;
  std::vector<std::string> words;
};

std::vector<Program> point_writing_programs()
{
  return {{"specktrim", specktrim(), {"-quiet"}},
          {"echocheck", echocheck(), {"-repair_number_of_returns"}},
          {"strata", strata(), {}}};
}

// Checks that the header counts the points in total and by return, in the 64-bit fields of a LAS 1.4
// header too, and that every point lies inside its bounds.
void expect_header_fits_points(const LASheader& h, const std::vector<PointFields>& points)
{
  ASSERT_FALSE(points.empty());
  const bool extended = h.point_data_format >= 6;
  U64 by_return[16] = {};
  for (const PointFields& p : points)
  {
    by_return[extended ? p.extended_return_number : p.return_number]++;
    EXPECT_LE(h.min_x, p.X * h.x_scale_factor + h.x_offset);
    EXPECT_GE(h.max_x, p.X * h.x_scale_factor + h.x_offset);
    EXPECT_LE(h.min_y, p.Y * h.y_scale_factor + h.y_offset);
    EXPECT_GE(h.max_y, p.Y * h.y_scale_factor + h.y_offset);
    EXPECT_LE(h.min_z, p.Z * h.z_scale_factor + h.z_offset);
    EXPECT_GE(h.max_z, p.Z * h.z_scale_factor + h.z_offset);
  }
  EXPECT_EQ(points.size(), h.get_point_count());
  for (int r = 1; r <= 5; r++)
  {
    EXPECT_EQ(extended ? 0u : by_return[r], h.number_of_points_by_return[r - 1]) << "return " << r;
    if (h.version_minor >= 4)
    {
      EXPECT_EQ(by_return[r], h.extended_number_of_points_by_return[r - 1]) << "return " << r;
    }
  }
}

// Writes a cloud with planted noise, one the noise search finds and a flipped bit in its delete layer
// often keeps, as the LAS file `name`.
void write_noisy_input(const std::string& name)
{
  GeneratorOptions options;
  options.point_count = 1500;
  options.extent = 20.0;
  options.noise_points = 200;
  options.seed = 2;
  ASSERT_TRUE(write_las(name, options, generate_point_cloud(options)));
}

// the noisy cloud, with its noise removed in a delete layer of its STX file
void write_noisy_input_with_delete_layer(const ScratchDirectory& folder, const std::string& name)
{
  write_noisy_input(name);
  const ToolRun removed = specktrim_test::run({"-i", name, "-remove_noise", "-ostx", "-quiet"}, folder);
  ASSERT_EQ(0, removed.exit_code) << removed.err;
}

// Runs the program with `args` (which name `output`) and its words; then reads the output back.
LasContent run_and_read(const Program& program, std::vector<std::string> args, const std::string& output,
                        const ScratchDirectory& folder)
{
  args.insert(args.end(), program.words.begin(), program.words.end());
  const ToolRun result = tool_test::run_tool(program.path, args, folder);
  EXPECT_EQ(0, result.exit_code) << result.err;
  return read_las(output);
}

// a cloud of 600 points of the point type as the LAS file `name`, with the header the generator gives
// it; what a reader reads of it
LasContent write_and_read_cloud(const std::string& name, U8 point_type)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 600;
  options.seed = 6;
  EXPECT_TRUE(write_las(name, options, generate_point_cloud(options)));
  return read_las(name);
}

// Runs each program that copies its input's header on the damaged input: its output holds the
// `count` points under a header made from them, which counts and bounds them exactly.
void expect_headers_made_from_points(const std::string& damaged, size_t count, const ScratchDirectory& folder)
{
  const Program programs[] = {{"specktrim", specktrim(), {"-quiet"}},
                              {"echocheck check", echocheck(), {"-check_return_numbering"}},
                              {"echocheck repair", echocheck(), {"-repair_number_of_returns"}}};
  for (const Program& program : programs)
  {
    SCOPED_TRACE(program.name);
    const std::string output = folder.file("out.las");
    const LasContent written = run_and_read(program, {"-i", damaged, "-o", output}, output, folder);
    ASSERT_TRUE(written.header);
    EXPECT_EQ(count, written.points.size());
    expect_header_describes_points(*written.header, written.points);
    std::remove(output.c_str());
  }
}

// A cloud of points of the point type under a LAS 1.4 header, as the LAS file `name`. With
// `late_returns` every 20th point of a LAS 1.4 point type is return 6 to 9 of a pulse of 9, which a
// legacy point holds only as return 6 or 7.
void write_las14_cloud(const std::string& name, U8 point_type = 1, U32 point_count = 600, U32 seed = 7,
                       bool late_returns = false)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = point_count;
  options.seed = seed;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  for (size_t i = 0; late_returns && point_type >= 6 && i < points.size(); i += 20)
  {
    points[i].number_of_returns = 9;
    points[i].return_number = static_cast<U8>(6 + (i / 20) % 4);
  }
  ASSERT_TRUE(write_cloud(name, options, points, [](LASheader& h) {
    h.version_minor = 4;
    h.offset_to_point_data += LAS14_HEADER_SIZE - h.header_size;
    h.header_size = LAS14_HEADER_SIZE;
  }));
}

// moves the F64 bound that stands at `offset` of a LAS header by `change`
void move_bound(std::vector<U8>& bytes, size_t offset, F64 change)
{
  F64 value;
  std::memcpy(&value, &bytes[offset], sizeof(value));
  value += change;
  std::memcpy(&bytes[offset], &value, sizeof(value));
}

// the offsets at which the three values stand one after the other as 32-bit numbers
std::vector<size_t> offsets_of(const std::vector<U8>& bytes, const U32 (&values)[3])
{
  std::vector<size_t> found;
  for (size_t i = 0; i + sizeof(values) <= bytes.size(); i++)
    if (std::memcmp(&bytes[i], values, sizeof(values)) == 0) found.push_back(i);
  return found;
}

// the bytes of a file from `begin` to `end`
std::vector<U8> bytes_of(const std::string& name, size_t begin, size_t end)
{
  const std::vector<U8> bytes = file_bytes(name);
  if (bytes.size() < end) return {};
  return std::vector<U8>(bytes.begin() + begin, bytes.begin() + end);
}

// a change of the bytes of a LAS 1.4 header
struct HeaderDamage
{
  const char* name;
  std::function<void(std::vector<U8>&)> apply;
  bool misstates;  // else the header still counts and bounds the points, and a detached pair keeps it
};

// the header damages a detach meets: counts by return that do not add up, a legacy count left 0 beside
// a 64-bit one it could hold, returns counted too often, bounds that leave points outside, and bounds
// wider than the points (which still hold them)
std::vector<HeaderDamage> header_damages()
{
  return {
      {"64-bit counts by return that do not add up",
       [](std::vector<U8>& bytes) {
         const U32 no_legacy[5] = {};
         std::memcpy(&bytes[LEGACY_FIRST_RETURNS_OFFSET], no_legacy, sizeof(no_legacy));
         U64 by_return[15];
         for (int i = 0; i < 15; i++) by_return[i] = static_cast<U64>(i);
         std::memcpy(&bytes[EXTENDED_COUNTS_OFFSET + sizeof(U64)], by_return, sizeof(by_return));
       },
       true},
      {"a 64-bit count of first returns that a legacy field holds",
       [](std::vector<U8>& bytes) {
         const U32 no_legacy = 0;
         const U64 first_returns = 4294967295ull;
         std::memcpy(&bytes[LEGACY_FIRST_RETURNS_OFFSET], &no_legacy, sizeof(no_legacy));
         std::memcpy(&bytes[EXTENDED_COUNTS_OFFSET + sizeof(U64)], &first_returns, sizeof(first_returns));
       },
       true},
      {"five seventh returns too many in the 64-bit count alone",
       [](std::vector<U8>& bytes) {
         U64 seventh_returns;
         const size_t at = EXTENDED_COUNTS_OFFSET + 7 * sizeof(U64);
         std::memcpy(&seventh_returns, &bytes[at], sizeof(seventh_returns));
         seventh_returns += 5;
         std::memcpy(&bytes[at], &seventh_returns, sizeof(seventh_returns));
       },
       true},
      {"max_x 5 m below the points", [](std::vector<U8>& bytes) { move_bound(bytes, BOUNDS_OFFSET, -5.0); }, true},
      {"min_z 3 m above the points", [](std::vector<U8>& bytes) { move_bound(bytes, BOUNDS_OFFSET + 40, 3.0); }, true},
      {"bounds a metre wider than the points",
       [](std::vector<U8>& bytes) {
         for (int i = 0; i < 6; i++) move_bound(bytes, BOUNDS_OFFSET + i * sizeof(F64), i % 2 == 0 ? 1.0 : -1.0);
       },
       false}};
}

}  // namespace

TEST(DamagedInputHeaders, ContradictingLegacyCountsByReturnAreCountedFromThePoints)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U32 damaged_first_returns;  // the legacy count of first returns after one damaged byte
  };
  // the LAS 1.4 point types keep their legacy counts 0; the older ones keep them beside the 64-bit ones
  const Case cases[] = {{"point type 6", 6, 37120}, {"point type 1 in LAS 1.4", 1, 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchDirectory folder("damaged_input_headers_");
    const std::string good = folder.file("good.las");
    write_las14_cloud(good, c.point_type, 1349, 3);
    const LasContent input = read_las(good);
    ASSERT_TRUE(input.header);
    const U64 first_returns = input.header->extended_number_of_points_by_return[0];
    ASSERT_GT(first_returns, 0u);
    // one byte of the legacy count of first returns damaged
    std::vector<U8> bytes = file_bytes(good);
    const U32 damaged = c.damaged_first_returns ? c.damaged_first_returns : static_cast<U32>(first_returns) ^ 0x100u;
    std::memcpy(&bytes[LEGACY_FIRST_RETURNS_OFFSET], &damaged, sizeof(damaged));
    const std::string input_name = folder.file("b.las");
    ASSERT_TRUE(write_bytes(input_name, bytes));
    const std::string warning = "WARNING: number_of_points_by_return[0] " + std::to_string(damaged) +
                                " contradicts extended_number_of_points_by_return[0] " + std::to_string(first_returns) +
                                "\n";

    for (const Program& program : point_writing_programs())
    {
      if (program.name == std::string("strata")) continue;
      SCOPED_TRACE(program.name);
      const std::string output = folder.file(std::string(program.name) + ".las");
      std::vector<std::string> args = {"-i", input_name, "-o", output};
      args.insert(args.end(), program.words.begin(), program.words.end());
      const ToolRun result = tool_test::run_tool(program.path, args, folder);
      EXPECT_EQ(0, result.exit_code) << result.err;
      // warned once, although specktrim reads its input twice
      EXPECT_EQ(warning, result.err);
      const LasContent written = read_las(output);
      ASSERT_TRUE(written.header);
      EXPECT_EQ(input.points.size(), written.points.size());
      expect_header_fits_points(*written.header, written.points);

      // the header of the standard output cannot be made anew after the points: a pass before the one
      // that writes counts them, and the output is the file's
      std::vector<std::string> piped = {"-i", input_name, "-olas", "-stdout"};
      piped.insert(piped.end(), program.words.begin(), program.words.end());
      const tool_test::GuardedRun to_stdout = tool_test::run_tool_guarded(program.path, piped, folder, "", 120);
      EXPECT_EQ(0, to_stdout.exit_code);
      EXPECT_EQ(warning, to_stdout.err);
      EXPECT_EQ(file_bytes(output), to_stdout.out);
    }
  }
}

// A compressed input whose header announces fewer points than its chunks hold ends as the same damage
// in a LAS file does, in every program that writes its points: the points beyond the count are named,
// the input fails and no output is left; none of its outputs ends at the count with exit code 0.
TEST(DamagedInputHeaders, ACompressedInputHoldingMorePointsThanAnnouncedFailsAsALasFileDoes)
{
  struct Case
  {
    const char* name;
    U8 point_type;
    U8 version_minor;
  };
  const Case cases[] = {{"point type 6", 6, 4}, {"point type 1", 1, 2}, {"point type 1 in LAS 1.4", 1, 4}};
  const std::vector<Program> programs = {{"specktrim", specktrim(), {"-quiet"}},
                                         {"echocheck", echocheck(), {"-repair_number_of_returns"}},
                                         {"strata", strata(), {"-detach"}}};
  const U32 announced = 2000;
  for (const Case& c : cases)
  {
    ScratchDirectory folder("damaged_input_headers_");
    GeneratorOptions options;
    options.point_type = c.point_type;
    options.point_count = 3000;
    options.seed = 5;
    const std::vector<GeneratedPoint> points = generate_point_cloud(options);
    for (const char* extension : {".las", ".pcz"})
    {
      const std::string good = folder.file(std::string("good") + extension);
      ASSERT_TRUE(write_cloud(good, options, points, [&c](LASheader& h) {
        if (h.version_minor == c.version_minor) return;
        h.version_minor = c.version_minor;
        h.header_size = LAS14_HEADER_SIZE;
        h.offset_to_point_data = LAS14_HEADER_SIZE;
      }));
      // the legacy count lowered: in a LAS 1.4 header it then contradicts the 64-bit count
      std::vector<U8> bytes = file_bytes(good);
      std::memcpy(&bytes[COUNTS_OFFSET], &announced, sizeof(announced));
      ASSERT_TRUE(write_bytes(folder.file(std::string("short") + extension), bytes));
    }
    const std::string contradiction =
        c.version_minor < 4 ? ""
                            : "WARNING: number_of_point_records 2000 contradicts extended_number_of_point_records "
                              "3000. using 2000\n";
    for (const Program& program : programs)
    {
      // only a LAS 1.4 input is detached
      if (program.name == std::string("strata") && c.version_minor < 4) continue;
      SCOPED_TRACE(std::string(c.name) + " through " + program.name);
      std::string las_messages;
      for (const char* extension : {".las", ".pcz"})
      {
        const std::string input = folder.file(std::string("short") + extension);
        const std::string output = folder.file("out.las");
        std::vector<std::string> args = {"-i", input, "-o", output};
        args.insert(args.end(), program.words.begin(), program.words.end());
        const ToolRun result = tool_test::run_tool(program.path, args, folder);
        EXPECT_EQ(1, result.exit_code) << extension << "\n" << result.err;
        EXPECT_NE(std::string::npos,
                  result.err.find(contradiction + "WARNING: point data holds more than the 2000 points announced\n"))
            << extension << "\n"
            << result.err;
        EXPECT_FALSE(file_exists(output)) << extension;
        EXPECT_FALSE(file_exists(folder.file("out.stx"))) << extension;
        // the compressed input's messages are those of the LAS input, but for its name
        std::string messages = result.err;
        for (size_t at = messages.find(input); at != std::string::npos; at = messages.find(input))
          messages.replace(at, input.size(), "<input>");
        if (las_messages.empty())
          las_messages = messages;
        else
          EXPECT_EQ(las_messages, messages);
      }
    }
  }
}

TEST(DamagedInputHeaders, ALegacyCountByReturnOrABoundThatMisstatesThePointsIsMadeFromThem)
{
  struct Damage
  {
    const char* name;
    size_t offset;  // of the damaged field in the header
    bool bound;     // an F64 bound moved by `change`, else a U32 count raised to `change`
    F64 change;
  };
  // counts by return that add up to 2392 for 600 points; a maximum below and a minimum above points
  const Damage damages[] = {{"first returns", LEGACY_FIRST_RETURNS_OFFSET, false, 2392},
                            {"max_x", BOUNDS_OFFSET, true, -5.0},
                            {"min_z", BOUNDS_OFFSET + 40, true, 1.0}};
  ScratchDirectory folder("damaged_input_headers_");
  const std::string good = folder.file("good.las");
  const LasContent input = write_and_read_cloud(good, 1);
  ASSERT_TRUE(input.header);
  ASSERT_EQ(2, input.header->version_minor);
  for (const Damage& damage : damages)
  {
    std::vector<U8> bytes = file_bytes(good);
    if (damage.bound)
    {
      F64 value;
      std::memcpy(&value, &bytes[damage.offset], sizeof(value));
      value += damage.change;
      std::memcpy(&bytes[damage.offset], &value, sizeof(value));
    }
    else
    {
      U32 others = 0;
      for (int i = 1; i < 5; i++) others += input.header->number_of_points_by_return[i];
      const U32 value = static_cast<U32>(damage.change) - others;
      std::memcpy(&bytes[damage.offset], &value, sizeof(value));
    }
    const std::string damaged = folder.file("damaged.las");
    ASSERT_TRUE(write_bytes(damaged, bytes));
    SCOPED_TRACE(damage.name);
    expect_headers_made_from_points(damaged, input.points.size(), folder);
  }
}

TEST(DamagedInputHeaders, AnExtendedCountOfAReturnAboveFiveThatMisstatesThePointsIsMadeFromThem)
{
  ScratchDirectory folder("damaged_input_headers_");
  const std::string good = folder.file("good.las");
  const LasContent input = write_and_read_cloud(good, 6);
  ASSERT_TRUE(input.header);
  ASSERT_EQ(4, input.header->version_minor);
  // only the 64-bit count of one return above 5 damaged; the total and returns 1 to 5 stay true
  for (int r : {6, 15})
  {
    SCOPED_TRACE("return " + std::to_string(r));
    ASSERT_EQ(0u, input.header->extended_number_of_points_by_return[r - 1]);
    std::vector<U8> bytes = file_bytes(good);
    const U64 damaged_count = 3;
    std::memcpy(&bytes[EXTENDED_COUNTS_OFFSET + r * sizeof(U64)], &damaged_count, sizeof(damaged_count));
    const std::string damaged = folder.file("damaged.las");
    ASSERT_TRUE(write_bytes(damaged, bytes));
    expect_headers_made_from_points(damaged, input.points.size(), folder);
  }
}

TEST(DamagedInputHeaders, ADetachOfContradictingCountsCountsThePointsAndAppliesBack)
{
  ScratchDirectory folder("damaged_input_headers_");
  const std::string good = folder.file("good.las");
  write_las14_cloud(good);
  const LasContent input = read_las(good);
  ASSERT_TRUE(input.header);
  ASSERT_EQ(0u, input.header->extended_number_of_points_by_return[4]);
  // the high byte of the legacy count of fifth returns damaged: 486539264 fifth returns of 600 points
  std::vector<U8> bytes = file_bytes(good);
  bytes[LEGACY_FIRST_RETURNS_OFFSET + 4 * sizeof(U32) + 3] = 0x1D;
  const std::string damaged = folder.file("b.las");
  ASSERT_TRUE(write_bytes(damaged, bytes));

  // the detach, then its layers applied back: each writes every point under a header that counts them
  struct Step
  {
    std::vector<std::string> args;
    std::string output;
    U8 version_minor;
  };
  const std::string detached = folder.file("d.las");
  const std::string applied = folder.file("applied.las");
  const Step steps[] = {{{"-i", damaged, "-detach", "-o", detached}, detached, 2},
                        {{"-i", detached, "-istx", "-o", applied}, applied, 4}};
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.output);
    const ToolRun result = strata_test::run(step.args, folder);
    ASSERT_EQ(0, result.exit_code) << result.err;
    const LasContent written = read_las(step.output);
    ASSERT_TRUE(written.header);
    EXPECT_EQ(step.version_minor, written.header->version_minor);
    EXPECT_EQ(input.points.size(), written.points.size());
    expect_header_fits_points(*written.header, written.points);
  }
}

// Every pair a detach leaves at exit 0 applies back to the input's points and LAS 1.4 header: inputs of
// each point type, with legacy counts set and left 0 (as other LAS libraries write LAS 1.4: the legacy
// fields 0, the 64-bit counts true), undamaged and with each header damage, read from .las and .pcz and
// detached to the other. Where the input's header misstates the points, both headers of the pair are
// made from them; where it fits them, the pair keeps it. The types a legacy point cannot hold (8 and 10,
// with NIR) are skipped. All inputs are detached in one run, and applied back in one.
TEST(DamagedInputHeaders, EveryPairADetachLeavesAtExit0AppliesBack)
{
  struct Input
  {
    std::string name;  // without its extension
    U8 point_type;
    const HeaderDamage* damage;  // none: undamaged
  };
  const std::vector<HeaderDamage> damages = header_damages();
  std::vector<Input> inputs;
  ScratchDirectory folder("damaged_input_headers_");
  const std::vector<std::string> extensions = {"las", "pcz"};
  for (U8 point_type = 0; point_type <= 10; point_type++)
  {
    for (const std::string& extension : extensions)
    {
      const std::string good = folder.file("good." + extension);
      write_las14_cloud(good, point_type, 300, 8, true);
      const std::vector<U8> written = file_bytes(good);
      ASSERT_GT(written.size(), LAS14_HEADER_SIZE);
      for (bool legacy_counts : {true, false})
      {
        for (size_t d = 0; d <= damages.size(); d++)
        {
          const HeaderDamage* damage = d < damages.size() ? &damages[d] : nullptr;
          std::vector<U8> bytes = written;
          // the legacy total and counts of returns 1 to 5: the 64-bit ones, or 0
          U32 legacy[6] = {};
          for (int i = 0; legacy_counts && i < 6; i++)
          {
            U64 count;
            std::memcpy(&count, &bytes[EXTENDED_COUNTS_OFFSET + i * sizeof(U64)], sizeof(count));
            legacy[i] = static_cast<U32>(count);
          }
          std::memcpy(&bytes[COUNTS_OFFSET], legacy, sizeof(legacy));
          if (damage) damage->apply(bytes);
          const std::string name =
              "t" + std::to_string(point_type) + (legacy_counts ? "_set_" : "_0_") + std::to_string(d);
          ASSERT_TRUE(write_bytes(folder.file(name + "." + extension), bytes));
          if (extension == extensions.front()) inputs.push_back({name, point_type, damage});
        }
      }
    }
  }
  const size_t skipped = 2 * 2 * (damages.size() + 1);
  for (const std::string& from : extensions)
  {
    const std::string to = from == "las" ? "pcz" : "las";
    SCOPED_TRACE(from + " to " + to);
    const std::string detached_folder = folder.file(from + "_" + to);
    const std::string applied_folder = detached_folder + "_applied";
    ASSERT_EQ(0, mkdir(detached_folder.c_str(), 0700));
    ASSERT_EQ(0, mkdir(applied_folder.c_str(), 0700));
    std::vector<std::string> args = {"-i"};
    for (const Input& input : inputs) args.push_back(folder.file(input.name + "." + from));
    args.insert(args.end(), {"-detach", "-odir", detached_folder, "-o" + to});
    const ToolRun detach = strata_test::run(args, folder);
    // the inputs of types 8 and 10 are skipped, and nothing else fails
    EXPECT_EQ(1, detach.exit_code);
    const std::string skips = "ERROR: " + std::to_string(skipped) + " of " + std::to_string(inputs.size()) +
                              " inputs skipped. no output written for them\n";
    ASSERT_GE(detach.err.size(), skips.size());
    EXPECT_EQ(skips, detach.err.substr(detach.err.size() - skips.size())) << detach.err;
    EXPECT_EQ(detach.err.find("ERROR:"), detach.err.size() - skips.size()) << detach.err;

    args = {"-i"};
    for (const Input& input : inputs)
    {
      if (input.point_type != 8 && input.point_type != 10)
        args.push_back(detached_folder + "/" + input.name + "." + to);
    }
    args.insert(args.end(), {"-istx", "-odir", applied_folder, "-olas"});
    const ToolRun apply = strata_test::run(args, folder);
    EXPECT_EQ(0, apply.exit_code) << apply.err;

    for (const Input& input : inputs)
    {
      SCOPED_TRACE(input.name + (input.damage ? std::string(": ") + input.damage->name : std::string()));
      const std::string detached = detached_folder + "/" + input.name + "." + to;
      const std::string applied = applied_folder + "/" + input.name + ".las";
      if (input.point_type == 8 || input.point_type == 10)
      {
        EXPECT_FALSE(file_exists(detached));
        continue;
      }
      const std::string original = folder.file(input.name + ".las");
      const LasContent in = read_las(original);
      const LasContent written = read_las(detached);
      const LasContent back = read_las(applied);
      ASSERT_TRUE(in.header);
      ASSERT_TRUE(written.header);
      ASSERT_TRUE(back.header);
      const bool wave_packets = input.point_type == 4 || input.point_type == 5 || input.point_type == 9;
      EXPECT_EQ(wave_packets ? 3 : 2, written.header->version_minor);
      EXPECT_EQ(in.points.size(), written.points.size());
      EXPECT_EQ(4, back.header->version_minor);
      EXPECT_EQ(input.point_type, back.header->point_data_format);
      EXPECT_EQ(in.points, back.points);
      if (input.damage && input.damage->misstates)
      {
        // both headers made from the points: the LAS 1.4 one counts every return
        expect_header_describes_points(*written.header, written.points);
        expect_header_describes_points(*back.header, back.points);
        continue;
      }
      // the input's header kept: its bounds in the output, and its counts and bounds applied back (the
      // LAS writer counts the points of the LAS 1.4 point types in the 64-bit fields alone)
      EXPECT_EQ(bytes_of(original, BOUNDS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE),
                bytes_of(detached, BOUNDS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE));
      std::vector<U8> counts_and_bounds = bytes_of(original, COUNTS_OFFSET, LAS14_HEADER_SIZE);
      ASSERT_EQ(LAS14_HEADER_SIZE - COUNTS_OFFSET, counts_and_bounds.size());
      if (input.point_type >= 6) std::fill(counts_and_bounds.begin(), counts_and_bounds.begin() + 24, 0);
      EXPECT_EQ(counts_and_bounds, bytes_of(applied, COUNTS_OFFSET, LAS14_HEADER_SIZE));
    }
  }
}

TEST(DamagedInputHeaders, ADetachRefusesA64BitCountThatNoLegacyFieldHolds)
{
  ScratchDirectory folder("damaged_input_headers_");
  const std::string good = folder.file("good.las");
  write_las14_cloud(good);
  // no legacy count of first returns, and a 64-bit one above the largest 32-bit count
  std::vector<U8> bytes = file_bytes(good);
  const U32 no_legacy = 0;
  const U64 too_many = 4294967301ull;
  std::memcpy(&bytes[LEGACY_FIRST_RETURNS_OFFSET], &no_legacy, sizeof(no_legacy));
  std::memcpy(&bytes[EXTENDED_COUNTS_OFFSET + sizeof(U64)], &too_many, sizeof(too_many));
  const std::string damaged = folder.file("b.las");
  ASSERT_TRUE(write_bytes(damaged, bytes));

  const std::string detached = folder.file("d.las");
  const ToolRun detach = strata_test::run({"-i", damaged, "-detach", "-o", detached}, folder);
  EXPECT_EQ(1, detach.exit_code);
  EXPECT_NE(std::string::npos,
            detach.err.find("ERROR: extended_number_of_points_by_return[0] is 4294967301 but LAS 1.2 counts at most "
                            "4294967295\n         detaching '" +
                            damaged + "' failed. no output written\n"))
      << detach.err;
  EXPECT_FALSE(file_exists(detached));
  EXPECT_FALSE(file_exists(folder.file("d.stx")));
}

TEST(DamagedInputHeaders, AFlippedBitInADeleteLayerGivesAHeaderThatFitsThePoints)
{
  ScratchDirectory folder("damaged_input_headers_");
  // two inputs of the same points, for the children of a run on two cores
  const std::vector<std::string> inputs = {folder.file("a.las"), folder.file("b.las")};
  const std::vector<std::string> stx_files = {folder.file("a.stx"), folder.file("b.stx")};
  write_noisy_input(inputs[1]);
  write_noisy_input_with_delete_layer(folder, inputs[0]);
  const std::vector<U8> recorded = file_bytes(stx_files[0]);
  ASSERT_GT(recorded.size(), 6u);
  std::vector<Program> programs = point_writing_programs();
  programs.push_back({"specktrim on two cores", specktrim(), {"-quiet", "-cores", "2"}});
  const std::string cores_folder = folder.file("cores");
  ASSERT_EQ(0, mkdir(cores_folder.c_str(), 0700));

  // Every bit of two bytes near the layer's end flipped in turn (where flips delete other points than
  // the noise): a run either fails, or writes a header that counts and bounds its points.
  int written_outputs = 0;
  for (size_t at = recorded.size() - 6; at < recorded.size() - 4; at++)
  {
    for (int bit = 0; bit < 8; bit++)
    {
      std::vector<U8> damaged = recorded;
      damaged[at] ^= static_cast<U8>(1u << bit);
      for (const std::string& stx : stx_files) ASSERT_TRUE(write_bytes(stx, damaged));
      for (const Program& program : programs)
      {
        SCOPED_TRACE(std::string(program.name) + " byte " + std::to_string(at) + " bit " + std::to_string(bit));
        const bool on_cores = program.words.size() > 1 && program.words[1] == "-cores";
        std::vector<std::string> outputs = {folder.file("out.las")};
        std::vector<std::string> args = {"-i", inputs[0], "-istx", "-o", outputs[0]};
        if (on_cores)
        {
          outputs = {cores_folder + "/a.las", cores_folder + "/b.las"};
          args = {"-i", inputs[0], inputs[1], "-istx", "-odir", cores_folder, "-olas"};
        }
        args.insert(args.end(), program.words.begin(), program.words.end());
        const ToolRun result = tool_test::run_tool(program.path, args, folder);
        if (result.exit_code != 0)
        {
          EXPECT_EQ(1, result.exit_code) << result.err;
          EXPECT_NE(std::string::npos, result.err.find("ERROR: ")) << result.err;
        }
        for (const std::string& output : outputs)
        {
          if (result.exit_code != 0) break;
          written_outputs++;
          const LasContent written = read_las(output);
          ASSERT_TRUE(written.header);
          expect_header_fits_points(*written.header, written.points);
        }
        for (const std::string& output : outputs) std::remove(output.c_str());
      }
    }
  }
  EXPECT_GT(written_outputs, 0);
}

TEST(DamagedInputHeaders, ADamagedCountRecordedByALayerIsCountedFromThePoints)
{
  ScratchDirectory folder("damaged_input_headers_");
  const std::string input = folder.file("a.las");
  const std::string stx = folder.file("a.stx");
  write_noisy_input_with_delete_layer(folder, input);
  const std::string applied = folder.file("applied.las");
  const ToolRun apply = strata_test::run({"-i", input, "-istx", "-o", applied}, folder);
  ASSERT_EQ(0, apply.exit_code) << apply.err;
  const LasContent expected = read_las(applied);
  ASSERT_TRUE(expected.header);
  // the counts the delete layer recorded, the count of first returns one less: the bounds still hold
  const U32 recorded_counts[3] = {expected.header->number_of_point_records,
                                  expected.header->number_of_points_by_return[0],
                                  expected.header->number_of_points_by_return[1]};
  std::vector<U8> bytes = file_bytes(stx);
  const std::vector<size_t> found = offsets_of(bytes, recorded_counts);
  ASSERT_EQ(1u, found.size());
  bytes[found[0] + 4] ^= 1;
  ASSERT_TRUE(write_bytes(stx, bytes));

  for (const Program& program : point_writing_programs())
  {
    SCOPED_TRACE(program.name);
    const std::string output = folder.file(std::string(program.name) + ".las");
    const LasContent written = run_and_read(program, {"-i", input, "-istx", "-o", output}, output, folder);
    ASSERT_TRUE(written.header);
    EXPECT_EQ(expected.points.size(), written.points.size());
    expect_header_fits_points(*written.header, written.points);
  }
}

TEST(DamagedInputHeaders, AHeaderThatFitsItsPointsStaysAsWritten)
{
  // point type 6 in a LAS 1.4 header, and point type 1 in a LAS 1.2 header (without 64-bit counts)
  for (U8 point_type : {6, 1})
  {
    SCOPED_TRACE("point type " + std::to_string(point_type));
    ScratchDirectory folder("damaged_input_headers_");
    const std::string input = folder.file("wide.las");
    GeneratorOptions options;
    options.point_type = point_type;
    options.point_count = 2000;
    options.seed = 4;
    // bounds a metre wider than the points: a rewrite from the points would narrow them
    ASSERT_TRUE(write_cloud(input, options, generate_point_cloud(options), [](LASheader& h) {
      h.min_x -= 1.0;
      h.max_x += 1.0;
      h.min_y -= 1.0;
      h.max_y += 1.0;
      h.min_z -= 1.0;
      h.max_z += 1.0;
    }));
    const std::vector<U8> counts = bytes_of(input, COUNTS_OFFSET, BOUNDS_OFFSET);
    const std::vector<U8> bounds = bytes_of(input, BOUNDS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE);
    const bool las14 = point_type >= 6;
    const std::vector<U8> extended_counts = bytes_of(input, EXTENDED_COUNTS_OFFSET, LAS14_HEADER_SIZE);
    // a layer that changes no point: the points read through it are those of the file
    const ToolRun added = strata_test::run({"-i", input, "-add", "-epsg", "32633"}, folder);
    ASSERT_EQ(0, added.exit_code) << added.err;

    std::vector<Program> programs = point_writing_programs();
    programs.push_back({"echocheck check", echocheck(), {"-check_return_numbering"}});
    for (bool through_layers : {false, true})
    {
      for (const Program& program : programs)
      {
        if (!through_layers && program.name == std::string("strata")) continue;
        SCOPED_TRACE(std::string(program.name) + (through_layers ? " through layers" : ""));
        const std::string output = folder.file("out.las");
        std::vector<std::string> args = {"-i", input, "-o", output};
        if (through_layers) args.push_back("-istx");
        args.insert(args.end(), program.words.begin(), program.words.end());
        const ToolRun result = tool_test::run_tool(program.path, args, folder);
        ASSERT_EQ(0, result.exit_code) << result.err;
        EXPECT_EQ(counts, bytes_of(output, COUNTS_OFFSET, BOUNDS_OFFSET));
        EXPECT_EQ(bounds, bytes_of(output, BOUNDS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE));
        if (las14)
        {
          EXPECT_EQ(extended_counts, bytes_of(output, EXTENDED_COUNTS_OFFSET, LAS14_HEADER_SIZE));
        }
        std::remove(output.c_str());
      }
    }
  }
}

TEST(DamagedInputHeaders, ABoundThatRoundsToTheExtremePointBoundsIt)
{
  struct Case
  {
    const char* name;
    F64 steps_inside;  // how far every bound lies inside its extreme point, in scale steps
    bool centred;      // offsets amid the points in x and y and above them in z: bounds below an offset
    bool stays;        // the header stays as written
  };
  const Case cases[] = {{"a fraction of a step inside", 0.4, false, true},
                        {"a fraction of a step inside, below the offsets", 0.4, true, true},
                        {"a step inside", 1.0, false, false},
                        {"a step inside, below the offsets", 1.0, true, false},
                        {"bounds that are not numbers", std::nan(""), false, false}};
  const std::vector<Program> programs = {{"specktrim", specktrim(), {"-quiet"}},
                                         {"echocheck", echocheck(), {"-repair_number_of_returns"}}};
  for (const Case& c : cases)
  {
    ScratchDirectory folder("damaged_input_headers_");
    const std::string input = folder.file("near.las");
    GeneratorOptions options;
    options.point_count = 1000;
    options.seed = 9;
    // each bound computed as another writer might: the extreme point's coordinate moved inside
    ASSERT_TRUE(write_cloud(input, options, generate_point_cloud(options), [&c](LASheader& h) {
      if (c.centred)
      {
        // whole metres, on the grid of the points
        h.x_offset = std::floor(0.5 * (h.min_x + h.max_x));
        h.y_offset = std::floor(0.5 * (h.min_y + h.max_y));
        h.z_offset = std::floor(h.max_z) + 100.0;
      }
      h.min_x += c.steps_inside * h.x_scale_factor;
      h.max_x -= c.steps_inside * h.x_scale_factor;
      h.min_y += c.steps_inside * h.y_scale_factor;
      h.max_y -= c.steps_inside * h.y_scale_factor;
      h.min_z += c.steps_inside * h.z_scale_factor;
      h.max_z -= c.steps_inside * h.z_scale_factor;
    }));
    const std::vector<U8> header_fields = bytes_of(input, COUNTS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE);
    for (const Program& program : programs)
    {
      SCOPED_TRACE(std::string(c.name) + " through " + program.name);
      const std::string output = folder.file("out.las");
      const LasContent written = run_and_read(program, {"-i", input, "-o", output}, output, folder);
      ASSERT_TRUE(written.header);
      EXPECT_EQ(1000u, written.points.size());
      if (c.stays)
      {
        EXPECT_EQ(header_fields, bytes_of(output, COUNTS_OFFSET, BOUNDS_OFFSET + BOUNDS_SIZE));
      }
      else
      {
        expect_header_describes_points(*written.header, written.points);
      }

      std::vector<std::string> piped = {"-i", input, "-olas", "-stdout"};
      piped.insert(piped.end(), program.words.begin(), program.words.end());
      const tool_test::GuardedRun to_stdout = tool_test::run_tool_guarded(program.path, piped, folder, "", 120);
      if (c.stays)
      {
        EXPECT_EQ(0, to_stdout.exit_code) << to_stdout.err;
        EXPECT_EQ(file_bytes(output), to_stdout.out);
      }
      else
      {
        EXPECT_EQ(1, to_stdout.exit_code);
        EXPECT_NE(std::string::npos, to_stdout.err.find("ERROR: the header written to stdout does not count and "
                                                        "bound the 1000 points written and cannot be updated\n"))
            << to_stdout.err;
      }
      std::remove(output.c_str());
    }
  }
}
