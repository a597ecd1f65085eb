// The header of a point file written through layers counts and bounds the points written: bounds
// that a damaged layer recorded are made anew from the points, and a layer added to the points of
// the LAS 1.4 types in an older header counts them where that header can hold the count, and a
// conversion of the GPS time recorded as a layer labels the time it leaves.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;

namespace {

std::string stx_of(const std::string& point_file) { return point_file.substr(0, point_file.size() - 3) + "stx"; }

// the offset of the only place the bytes of the value stand in the file; 0 when none or several
size_t only_offset_of(const std::vector<U8>& bytes, F64 value)
{
  U8 pattern[sizeof(value)];
  std::memcpy(pattern, &value, sizeof(value));
  size_t found = 0;
  int count = 0;
  for (size_t i = 0; i + sizeof(value) <= bytes.size(); i++)
  {
    if (std::memcmp(&bytes[i], pattern, sizeof(value)) == 0)
    {
      found = i;
      count++;
    }
  }
  return count == 1 ? found : 0;
}

// the value with one bit flipped
F64 flipped(F64 value, int bit)
{
  U64 bits;
  std::memcpy(&bits, &value, sizeof(bits));
  bits ^= U64(1) << bit;
  std::memcpy(&value, &bits, sizeof(bits));
  return value;
}

// the lowest set bit of the value's mantissa: flipped, it makes a positive value a little smaller
int lowest_set_mantissa_bit(F64 value)
{
  U64 bits;
  std::memcpy(&bits, &value, sizeof(bits));
  for (int bit = 0; bit < 52; bit++)
    if (bits & (U64(1) << bit)) return bit;
  return 52;
}

}  // namespace

TEST(StrataLayeredOutputHeaders, DamagedRecordedBoundsAreMadeFromThePointsWritten)
{
  ScratchDirectory folder("strata_layered_headers_");
  const std::string original = folder.file("original.las");
  const std::string modified = folder.file("modified.las");
  GeneratorOptions options;
  options.point_count = 2000;
  options.seed = 5;
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  ASSERT_TRUE(write_las(original, options, points));
  // every point moved: the difference layer records new bounds
  std::vector<GeneratedPoint> moved = points;
  for (GeneratedPoint& p : moved)
  {
    p.x += 1.0;
    p.z += 10.0;
  }
  ASSERT_TRUE(write_las(modified, options, moved));
  const LasContent expected = read_las(modified);
  ASSERT_TRUE(expected.header);
  const ToolRun diff = run({"-i", original, "-i", modified, "-diff", "-ostx"}, folder);
  ASSERT_EQ(0, diff.exit_code) << diff.err;
  const std::vector<U8> recorded = file_bytes(stx_of(original));

  struct Case
  {
    const char* what;
    F64 bound;         // the recorded bound that gets damaged
    F64 wrong;         // what it becomes
    bool from_points;  // the output header is made from the points; else it stays as recorded
  };
  const F64 max_x = expected.header->max_x;
  const F64 max_z = expected.header->max_z;
  const Case cases[] = {
      // below the lowest point: the bounding box is invalid too
      {"max_z negative", max_z, flipped(max_z, 63), true},
      // a step below the highest x, still above the lowest
      {"max_x a step smaller", max_x, max_x - expected.header->x_scale_factor, true},
      // the lowest bit of its mantissa flipped: a fraction of a step below the highest x, which it still
      // rounds to, and so still bounds
      {"max_x a little smaller", max_x, flipped(max_x, lowest_set_mantissa_bit(max_x)), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const size_t offset = only_offset_of(recorded, c.bound);
    ASSERT_NE(0u, offset);
    ASSERT_LT(c.wrong, c.bound);
    std::vector<U8> damaged = recorded;
    std::memcpy(&damaged[offset], &c.wrong, sizeof(c.wrong));
    ASSERT_TRUE(write_bytes(stx_of(original), damaged));

    const std::string applied = folder.file("applied.las");
    const ToolRun apply = run({"-i", original, "-istx", "-o", applied}, folder);
    EXPECT_EQ(0, apply.exit_code) << apply.err;
    const LasContent written = read_las(applied);
    ASSERT_TRUE(written.header);
    EXPECT_TRUE(written.points == expected.points);
    if (c.from_points)
    {
      expect_header_describes_points(*written.header, written.points);
    }
    else
    {
      EXPECT_EQ(c.wrong, written.header->max_x);
    }
    std::remove(applied.c_str());

    // the standard output cannot get its header made anew: the run fails unless the header holds
    const ToolRun piped = run({"-i", original, "-istx", "-olas", "-stdout"}, folder);
    if (c.from_points)
    {
      EXPECT_EQ(1, piped.exit_code);
      EXPECT_NE(std::string::npos, piped.err.find("ERROR: the header written to stdout does not count and bound the "
                                                  "2000 points written and cannot be updated\n"))
          << piped.err;
    }
    else
    {
      EXPECT_EQ(0, piped.exit_code) << piped.err;
    }
  }
}

TEST(StrataLayeredOutputHeaders, ExtendedPointTypesInAnOlderHeaderKeepTheirCounts)
{
  struct Case
  {
    U8 version_minor;
    U16 header_size;
  };
  for (const Case& c : {Case{2, 227}, Case{3, 235}})
  {
    SCOPED_TRACE(static_cast<int>(c.version_minor));
    ScratchDirectory folder("strata_layered_headers_");
    const std::string source = folder.file("source.las");
    GeneratorOptions options;
    options.point_type = 6;
    options.point_count = 3000;
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    for (size_t i = 0; i < points.size(); i += 7) points[i].classification = 5;
    // the counts of a LAS 1.4 header moved into the legacy fields of the older one
    ASSERT_TRUE(write_cloud(source, options, points, [&](LASheader& h) {
      h.version_minor = c.version_minor;
      h.header_size = c.header_size;
      h.offset_to_point_data = c.header_size;
      h.number_of_point_records = static_cast<U32>(h.extended_number_of_point_records);
      for (int i = 0; i < 5; i++)
        h.number_of_points_by_return[i] = static_cast<U32>(h.extended_number_of_points_by_return[i]);
    }));
    const LasContent read = read_las(source);
    ASSERT_TRUE(read.header);
    ASSERT_EQ(3000u, read.header->number_of_point_records);
    std::vector<PointFields> kept;
    for (const PointFields& p : read.points)
      if (p.classification != 5) kept.push_back(p);
    ASSERT_LT(kept.size(), read.points.size());

    const ToolRun add = run({"-i", source, "-add", "-drop_class", "5"}, folder);
    ASSERT_EQ(0, add.exit_code) << add.err;
    const std::string applied = folder.file("applied.las");
    const ToolRun apply = run({"-i", source, "-istx", "-o", applied}, folder);
    EXPECT_EQ(0, apply.exit_code) << apply.err;
    EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING, apply.err);
    const LasContent written = read_las(applied);
    ASSERT_TRUE(written.header);
    EXPECT_EQ(c.version_minor, written.header->version_minor);
    EXPECT_EQ(kept.size(), written.header->number_of_point_records);
    EXPECT_TRUE(written.points == kept);
  }
}

// A conversion of the GPS time recorded as a layer (strata -add, specktrim -ostx, strata -detach) gives
// the file applied back the global_encoding bit 0 the conversion leaves, as the same conversion applied
// directly gives its output: the times and their label agree.
TEST(StrataLayeredOutputHeaders, GpsTimeConversionsRecordedAsLayersLabelTheHeader)
{
  struct Case
  {
    U8 point_type;   // types 6 and above start with adjusted standard GPS time (bit 0 set), the others without
    bool specktrim;  // recorded by specktrim -ostx, else by strata
    std::vector<std::string> conversion;
    U16 bit0_after;
  };
  const Case cases[] = {
      {6, false, {"-adjusted_to_week"}, 0},
      {1, false, {"-week_to_adjusted", "1671"}, 1},
      {1, true, {"-week_to_adjusted", "1671"}, 1},
      {6, true, {"-adjusted_to_week"}, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.point_type) + (c.specktrim ? " specktrim " : " strata ") + c.conversion[0]);
    ScratchDirectory folder("strata_layered_headers_");
    const std::string source = folder.file("source.las");
    const std::string twin = folder.file("twin.las");
    GeneratorOptions options;
    options.point_type = c.point_type;
    options.point_count = 300;
    options.noise_points = 0;
    ASSERT_TRUE(write_cloud(source, options, generate_point_cloud(options)));
    ASSERT_TRUE(write_cloud(twin, options, generate_point_cloud(options)));
    const U16 bit0_before = read_las(source).header->global_encoding & 1;
    ASSERT_NE(bit0_before, c.bit0_after);

    std::vector<std::string> record = {"-i", source, c.specktrim ? "-ostx" : "-add"};
    record.insert(record.end(), c.conversion.begin(), c.conversion.end());
    const ToolRun recorded =
        c.specktrim ? tool_test::run_tool(specktrim_test::specktrim(), record, folder) : run(record, folder);
    ASSERT_EQ(0, recorded.exit_code) << recorded.err;
    const std::string applied = folder.file("applied.las");
    ASSERT_EQ(0, run({"-i", source, "-istx", "-o", applied}, folder).exit_code);
    // the conversion applied directly, to the twin through a layer file without layers
    write_stx_without_layers(twin);
    const std::string direct = folder.file("direct.las");
    std::vector<std::string> apply_directly = {"-i", twin, "-istx", "-o", direct};
    apply_directly.insert(apply_directly.end(), c.conversion.begin(), c.conversion.end());
    ASSERT_EQ(0, run(apply_directly, folder).exit_code);

    const LasContent layered = read_las(applied);
    const LasContent expected = read_las(direct);
    ASSERT_TRUE(layered.header && expected.header);
    EXPECT_EQ(c.bit0_after, expected.header->global_encoding & 1);
    EXPECT_EQ(expected.header->global_encoding, layered.header->global_encoding);
    ASSERT_EQ(expected.points.size(), layered.points.size());
    for (size_t i = 0; i < expected.points.size(); i++)
      ASSERT_EQ(expected.points[i].gps_time, layered.points[i].gps_time) << i;
  }
}
