// Points of the LAS 1.4 point types in a LAS 1.0 to 1.3 header: such a header has no 64-bit counts,
// so the outputs whose points differ from the input's count them in the legacy fields, and the
// suite's reader reads them back whole.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using echocheck_test::echocheck;
using specktrim_test::specktrim;
using tool_test::ToolRun;

namespace {

// the fixed header fields of LAS 1.2, and those that LAS 1.3 and 1.4 add
const U16 LAS12_HEADER_SIZE = 227;
const U16 LAS14_FIELDS_SIZE = 148;

// Writes a cloud of point type 6 with planted noise under a LAS 1.2 header that counts its points in
// the legacy fields.
void write_type6_in_las12(const std::string& name)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 5000;
  options.noise_points = 40;
  options.seed = 5;
  ASSERT_TRUE(write_cloud(name, options, generate_point_cloud(options), [](LASheader& h) {
    h.version_minor = 2;
    h.header_size = LAS12_HEADER_SIZE;
    h.offset_to_point_data -= LAS14_FIELDS_SIZE;
    h.number_of_point_records = static_cast<U32>(h.extended_number_of_point_records);
    for (int i = 0; i < 5; i++)
      h.number_of_points_by_return[i] = static_cast<U32>(h.extended_number_of_points_by_return[i]);
    h.extended_number_of_point_records = 0;
    for (U64& by_return : h.extended_number_of_points_by_return) by_return = 0;
  }));
}

// Reads the file with the suite's reader: every point it announces is read without error, and its
// legacy counts count them in total and by return.
void expect_legacy_counts_count_points(const std::string& name, U32 fewer_than)
{
  SCOPED_TRACE(name);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(2, reader.header.version_minor);
  EXPECT_EQ(6, reader.header.point_data_format);
  U64 points = 0;
  U64 by_return[16] = {};
  while (reader.read_point())
  {
    points++;
    by_return[reader.point.extended_return_number]++;
  }
  EXPECT_FALSE(reader.has_error());
  EXPECT_GT(points, 0u);
  EXPECT_LT(points, fewer_than);
  EXPECT_EQ(points, reader.header.number_of_point_records);
  for (int r = 1; r <= 5; r++)
    EXPECT_EQ(by_return[r], reader.header.number_of_points_by_return[r - 1]) << "return " << r;
}

}  // namespace

TEST(LegacyHeaderCounts, OutputsWithFewerPointsCountThemInTheLegacyFields)
{
  ScratchDirectory folder("legacy_header_counts_");
  const std::string input = folder.file("t6.las");
  const std::string twin = folder.file("t6b.las");
  write_type6_in_las12(input);
  write_type6_in_las12(twin);
  const std::string cores_folder = folder.file("cores");
  ASSERT_EQ(0, mkdir(cores_folder.c_str(), 0700));

  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"noise removed",
       specktrim(),
       {"-i", input, "-remove_noise", "-quiet", "-o", folder.file("rm.las")},
       {folder.file("rm.las")}},
      {"class dropped",
       specktrim(),
       {"-i", input, "-drop_class", "2", "-quiet", "-o", folder.file("dc.las")},
       {folder.file("dc.las")}},
      {"returns repaired, class dropped",
       echocheck(),
       {"-i", input, "-repair_number_of_returns", "-drop_class", "2", "-o", folder.file("rp.las")},
       {folder.file("rp.las")}},
      {"noise removed into pcz",
       specktrim(),
       {"-i", input, "-remove_noise", "-quiet", "-o", folder.file("rm.pcz")},
       {folder.file("rm.pcz")}},
      {"noise removed on two cores",
       specktrim(),
       {"-i", input, twin, "-remove_noise", "-quiet", "-cores", "2", "-odir", cores_folder, "-olas"},
       {cores_folder + "/t6.las", cores_folder + "/t6b.las"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const ToolRun result = tool_test::run_tool(c.program, c.args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
    if (result.exit_code != 0) continue;
    for (const std::string& output : c.outputs) expect_legacy_counts_count_points(output, 5000);
  }
}
