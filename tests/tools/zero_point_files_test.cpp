// LAS 1.4 files of no points whose EVLRs (or internal waveform data) start right at the point data,
// as a run that drops every point writes them: every program writes them and reads them again, as
// LAS and as pcz.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// what a LAS or pcz file holds, as read back
struct ReadBack
{
  bool opened = false;
  I64 announced = -1;
  I64 points = 0;
  bool failed = false;
  U32 evlrs = 0;
  std::string first_evlr_user_id;
  std::string messages;
};

ReadBack read_back(const std::string& name)
{
  ReadBack back;
  LASreaderLAS reader;
  testing::internal::CaptureStderr();
  back.opened = reader.open(name.c_str());
  if (back.opened)
  {
    back.announced = reader.point_total;
    back.evlrs = reader.header.number_of_extended_variable_length_records;
    if (back.evlrs) back.first_evlr_user_id = reader.header.evlrs[0].user_id;
    while (reader.read_point()) back.points++;
    back.failed = reader.has_error();
    reader.close();
  }
  back.messages = testing::internal::GetCapturedStderr();
  return back;
}

U64 u64_at(const std::string& name, size_t offset)
{
  const std::vector<U8> bytes = file_bytes(name);
  U64 value = 0;
  if (bytes.size() >= offset + 8) std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

U32 u32_at(const std::string& name, size_t offset)
{
  const std::vector<U8> bytes = file_bytes(name);
  U32 value = 0;
  if (bytes.size() >= offset + 4) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// a LAS 1.4 file of 100 points of type 6 with GPS times in order, far apart from each other, and
// two EVLRs after them
void write_input(const std::string& name)
{
  GeneratorOptions options;
  options.point_type = 6;
  std::vector<GeneratedPoint> points;
  for (int i = 0; i < 100; i++)
  {
    GeneratedPoint p = point_at(630000.0 + 50.0 * (i % 10), 4830000.0 + 50.0 * (i / 10), 100.0 + i);
    p.gps_time = 1000.0 + i;
    p.return_number = 1;
    p.number_of_returns = 1;
    points.push_back(p);
  }
  ASSERT_TRUE(write_cloud(name, options, points, [](LASheader& header) {
    add_fixture_evlr(header, "own evlr", 7, 300, 'e');
    add_fixture_evlr(header, "other evlr", 8, 20, 'o');
  }));
}

// the file of no points with 100 bytes of waveform data between the point data and the EVLRs,
// announced inside the file
void add_waveform_data(const std::string& from, const std::string& to)
{
  std::vector<U8> bytes = file_bytes(from);
  const U32 offset = u32_at(from, las_fixture_offsets::OFFSET_TO_POINT_DATA);
  bytes.insert(bytes.begin() + offset, 100, 0x5a);
  patch_u16(bytes, 6, 2);
  patch_u64(bytes, 227, offset);
  patch_u64(bytes, las_fixture_offsets::START_OF_FIRST_EVLR, offset + 100);
  write_bytes(to, bytes);
}

typedef ToolRun (*Program)(const std::vector<std::string>& args, const ScratchDirectory& folder);

ToolRun specktrim(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return specktrim_test::run(args, folder);
}
ToolRun echocheck(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return echocheck_test::run(args, folder);
}
ToolRun strata(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return strata_test::run(args, folder);
}

}  // namespace

TEST(ZeroPointFiles, RunsThatDropEveryPointWriteFilesEveryProgramReads)
{
  ScratchDirectory folder("zero_points_");
  const std::string input = folder.file("in.las");
  write_input(input);

  // the runs of the report: a filter that drops every point, and noise removal of points that are all
  // isolated, into LAS and pcz
  const std::string dropped = folder.file("zero.las");
  const std::string dropped_pcz = folder.file("zero.pcz");
  const std::string denoised = folder.file("denoised.las");
  for (const std::string& output : {dropped, dropped_pcz})
  {
    const ToolRun run = specktrim({"-i", input, "-drop_z_above", "-100000", "-o", output, "-quiet"}, folder);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  const ToolRun noise = specktrim({"-i", input, "-step", "1", "-remove_noise", "-o", denoised, "-quiet"}, folder);
  ASSERT_EQ(noise.exit_code, 0) << noise.err;
  // the EVLRs of the LAS files start where the (empty) point data does
  for (const std::string& written : {dropped, denoised})
  {
    EXPECT_EQ(u64_at(written, las_fixture_offsets::START_OF_FIRST_EVLR),
              u32_at(written, las_fixture_offsets::OFFSET_TO_POINT_DATA));
  }
  const std::string waveform = folder.file("waveform.las");
  add_waveform_data(dropped, waveform);

  for (const std::string& name : {dropped, dropped_pcz, denoised, waveform})
  {
    SCOPED_TRACE(name);
    const ReadBack back = read_back(name);
    ASSERT_TRUE(back.opened) << back.messages;
    EXPECT_EQ(back.announced, 0);
    EXPECT_EQ(back.points, 0);
    EXPECT_FALSE(back.failed);
    EXPECT_EQ(back.evlrs, 2u);
    EXPECT_EQ(back.first_evlr_user_id, "own evlr");
    EXPECT_EQ(back.messages, "");
  }

  // every program reads each of them whole and writes what it holds: no points, the EVLRs kept
  struct Step
  {
    const char* name;
    Program program;
    std::vector<std::string> options;
  };
  const Step steps[] = {
      {"specktrim", specktrim, {"-quiet"}},
      {"specktrim -remove_noise", specktrim, {"-remove_noise", "-quiet"}},
      {"echocheck -repair_number_of_returns", echocheck, {"-repair_number_of_returns"}},
      {"echocheck -check_return_numbering", echocheck, {"-check_return_numbering"}},
      {"strata -diff, then -istx", strata, {}},
  };
  int made = 0;
  for (const std::string& name : {dropped, dropped_pcz, waveform})
  {
    for (const Step& step : steps)
    {
      for (const char* extension : {".las", ".pcz"})
      {
        SCOPED_TRACE(name + " through " + step.name + " into " + extension);
        const std::string output = folder.file("out" + std::to_string(made++) + extension);
        if (step.program == strata)
        {
          // the differences of the file and a copy of it recorded as layers, then applied
          const std::string copy = folder.file("copy" + std::to_string(made) + ".las");
          const std::string original = folder.file("original" + std::to_string(made) + ".las");
          write_bytes(original, file_bytes(name));
          write_bytes(copy, file_bytes(name));
          const ToolRun diff = strata({"-i", original, "-i", copy, "-diff", "-ostx"}, folder);
          ASSERT_EQ(diff.exit_code, 0) << diff.err;
          const ToolRun apply = strata({"-i", original, "-istx", "-o", output}, folder);
          ASSERT_EQ(apply.exit_code, 0) << apply.err;
        }
        else
        {
          std::vector<std::string> args = {"-i", name, "-o", output};
          args.insert(args.end(), step.options.begin(), step.options.end());
          const ToolRun run = step.program(args, folder);
          ASSERT_EQ(run.exit_code, 0) << run.err;
          EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
          EXPECT_EQ(run.err.find("more than the"), std::string::npos) << run.err;
        }
        const ReadBack back = read_back(output);
        ASSERT_TRUE(back.opened) << back.messages;
        EXPECT_EQ(back.announced, 0);
        EXPECT_EQ(back.points, 0);
        EXPECT_FALSE(back.failed) << back.messages;
        EXPECT_EQ(back.evlrs, 2u);
      }
    }
  }
}

// A run that keeps no point of a LAS 1.4 input with EVLRs writes to a pipe the bytes it writes into a
// file: the count is known (0, counted first or read from the header), and so is where the EVLRs start.
TEST(ZeroPointFiles, NoPointAndEvlrsGoToAPipeAsIntoAFile)
{
  ScratchDirectory folder("zero_points_stdout_");
  const std::string input = folder.file("in.las");
  write_input(input);
  const std::string zero = folder.file("zero.las");
  const ToolRun dropped = specktrim({"-i", input, "-drop_z_above", "-100000", "-o", zero, "-quiet"}, folder);
  ASSERT_EQ(dropped.exit_code, 0) << dropped.err;

  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"echocheck dropping every point",
       echocheck_test::echocheck(),
       {"-i", input, "-drop_z_above", "-100000", "-repair_number_of_returns"}},
      {"specktrim of a file of no point", specktrim_test::specktrim(), {"-i", zero, "-quiet"}},
  };
  int made = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string output = folder.file("out" + std::to_string(made++) + ".las");
    std::vector<std::string> to_file = c.options;
    to_file.insert(to_file.end(), {"-o", output});
    const ToolRun into_file = tool_test::run_tool(c.program, to_file, folder);
    ASSERT_EQ(into_file.exit_code, 0) << into_file.err;
    std::vector<std::string> to_pipe = c.options;
    to_pipe.insert(to_pipe.end(), {"-stdout", "-olas"});
    const tool_test::GuardedRun piped = tool_test::run_tool_guarded(c.program, to_pipe, folder, "", 60);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err.find("ERROR"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out, file_bytes(output));
    EXPECT_EQ(u32_at(output, las_fixture_offsets::NUMBER_OF_EVLRS), 2u);
  }
}

// A pcz file of no point read from a pipe ends well, as it does by name: a tile whose filter kept no
// point is an ordinary input.
TEST(ZeroPointFiles, APczOfNoPointIsReadFromAPipe)
{
  ScratchDirectory folder("zero_points_pipe_");
  const std::string input = tool_test::one_point_file(folder, "one.las");
  const std::string zero = folder.file("zero.pcz");
  const ToolRun dropped = specktrim({"-i", input, "-drop_z_above", "-100000", "-o", zero, "-quiet"}, folder);
  ASSERT_EQ(dropped.exit_code, 0) << dropped.err;
  const std::string output = folder.file("out.las");
  const ToolRun piped = tool_test::run_tool_piped(
      echocheck_test::echocheck(), {"-stdin", "-check_return_numbering", "-o", output}, folder, file_bytes(zero));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.err.find("more than the"), std::string::npos) << piped.err;
  const ReadBack back = read_back(output);
  EXPECT_TRUE(back.opened);
  EXPECT_EQ(back.announced, 0);
  EXPECT_FALSE(back.failed);
}
