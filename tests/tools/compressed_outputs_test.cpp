// The programs write the same records into a compressed output as into a LAS output for LAS 1.4
// points that their layers and repairs change: STX layers applied by strata and by specktrim, and
// echocheck's repair of the number of returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// every point record of a LAS or pcz file, as read back
std::vector<std::vector<U8>> records_of(const std::string& name)
{
  std::vector<std::vector<U8>> records;
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return records;
  while (reader.read_point())
  {
    std::vector<U8> record(reader.point.record_size);
    reader.point.copy_to(record.data());
    records.push_back(record);
  }
  EXPECT_FALSE(reader.has_error()) << name;
  reader.close();
  return records;
}

typedef ToolRun (*Program)(const std::vector<std::string>& args, const ScratchDirectory& folder);

ToolRun strata(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return strata_test::run(args, folder);
}

// Runs the program with the arguments once into `stem`.las and once into `stem`.pcz: both succeed
// and hold the same records, `count` of them.
void expect_same_records(Program program, std::vector<std::string> args, const ScratchDirectory& folder,
                         const std::string& stem, size_t count)
{
  const std::string las = folder.file(stem + ".las");
  const std::string pcz = folder.file(stem + ".pcz");
  for (const std::string& output : {las, pcz})
  {
    std::vector<std::string> with_output = args;
    with_output.push_back("-o");
    with_output.push_back(output);
    const ToolRun run = program(with_output, folder);
    ASSERT_EQ(0, run.exit_code) << run.err;
  }
  const std::vector<std::vector<U8>> expected = records_of(las);
  ASSERT_EQ(expected.size(), count);
  const std::vector<std::vector<U8>> got = records_of(pcz);
  ASSERT_EQ(got.size(), count);
  size_t differing = 0;
  for (size_t i = 0; i < count; i++)
  {
    if (got[i] != expected[i]) differing++;
  }
  EXPECT_EQ(differing, 0u) << "points of " << stem << ".pcz that differ from " << stem << ".las";
}

}  // namespace

TEST(CompressedOutputs, LayersAppliedByStrataAndSpecktrimGiveTheLasRecords)
{
  ScratchDirectory folder("compressed_outputs_");
  for (U8 type : {6, 7, 8})
  {
    SCOPED_TRACE(testing::Message() << "point type " << int(type));
    const std::string input = folder.file("input" + std::to_string(type) + ".las");
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = 1500;
    options.seed = 5 + type;
    ASSERT_TRUE(write_cloud(input, options, generate_point_cloud(options)));
    // a layer that changes classes and flags of the LAS 1.4 points
    const ToolRun add = strata_test::run({"-i", input, "-add", "-change_classification_from_to", "2", "4",
                                          "-change_classification_from_to", "6", "40", "-set_synthetic_flag", "1"},
                                         folder);
    ASSERT_EQ(0, add.exit_code) << add.err;

    expect_same_records(strata, {"-i", input, "-istx"}, folder, "strata" + std::to_string(type), 1500);
    expect_same_records(specktrim_test::run, {"-i", input, "-istx", "-step", "100000", "-isolated", "1"}, folder,
                        "specktrim" + std::to_string(type), 1500);
  }
}

TEST(CompressedOutputs, EchocheckRepairGivesTheLasRecords)
{
  using echocheck_test::Return;
  ScratchDirectory folder("compressed_outputs_");
  // pulses whose returns announce too few or too many returns, some with more than 7
  std::vector<Return> returns;
  for (U32 pulse = 0; pulse < 300; pulse++)
  {
    const F64 time = 1000.0 + pulse * 0.001;
    const U8 count = static_cast<U8>(1 + pulse % 9);
    for (U8 r = 1; r <= count; r++) returns.push_back({time, r, static_cast<U8>(1 + (pulse * 7 + r) % 10)});
  }
  for (U8 type : {6, 7, 8})
  {
    SCOPED_TRACE(testing::Message() << "point type " << int(type));
    const std::string input = folder.file("returns" + std::to_string(type) + ".las");
    ASSERT_TRUE(echocheck_test::write_returns(input, returns, type));
    expect_same_records(echocheck_test::run, {"-i", input, "-repair_number_of_returns"}, folder,
                        "repaired" + std::to_string(type), returns.size());
  }
}
