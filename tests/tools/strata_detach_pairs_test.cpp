// strata -detach with read options whose filter or transform stays a layer in front: the pair read back
// through its layers gives the points the options left, for every point type and every LAS version of the
// input, with the counts a LAS 1.4 header may keep, and with waveform samples the point file cannot keep.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pointlib/las_layout.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/stx_files.hpp"
#include "tests/tools/tool_test_support.hpp"

using strata_test::run;
using tool_test::ToolRun;

namespace {

// which counts a LAS 1.4 header of a legacy point type keeps
enum class Counts
{
  BOTH,         // the legacy counts and the 64-bit ones
  LEGACY_ONLY,  // the 64-bit counts 0
  EXTENDED_ONLY
};

// the STX file of a point file beside it
std::string stx_of(const std::string& point_file) { return point_file.substr(0, point_file.size() - 3) + "stx"; }

// A file of the point type under the header of LAS 1.minor with the counts asked for; `waveform_bits`
// are set in global_encoding.
void write_input(const std::string& name, U8 point_type, U8 minor, Counts counts, U16 waveform_bits)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = 500;
  options.seed = 31 + point_type;
  std::vector<GeneratedPoint> points = generate_point_cloud(options);
  // pulses of three returns, so that -keep_number_of_returns 3 keeps some and drops others
  for (size_t i = 0; i < points.size() / 2; i++)
  {
    points[i].number_of_returns = 3;
    points[i].return_number = static_cast<U8>(i % 3 + 1);
  }
  ASSERT_TRUE(write_cloud(name, options, points, [&](LASheader& h) {
    const U16 header_size = minor >= 4 ? 375 : (minor == 3 ? 235 : 227);
    h.offset_to_point_data = static_cast<U32>(h.offset_to_point_data + header_size - h.header_size);
    h.header_size = header_size;
    h.version_minor = minor;
    h.global_encoding |= waveform_bits;
    if (minor < 4 || point_type >= 6)
    {
      h.extended_number_of_point_records = 0;
      for (U64& count : h.extended_number_of_points_by_return) count = 0;
      return;
    }
    if (counts != Counts::LEGACY_ONLY)
    {
      h.extended_number_of_point_records = h.number_of_point_records;
      for (int r = 0; r < 5; r++) h.extended_number_of_points_by_return[r] = h.number_of_points_by_return[r];
    }
    if (counts == Counts::EXTENDED_ONLY)
    {
      h.number_of_point_records = 0;
      for (U32& count : h.number_of_points_by_return) count = 0;
    }
  }));
}

}  // namespace

// Read options that stay layers in front of the detached pair (a filter that keeps every point it kept
// again, a transform that gives every point back as it was) for every point type 0 to 10 under a LAS
// 1.2, 1.3 and 1.4 header: a LAS 1.4 input that can be detached gives a pair that applies back to
// exactly the points the same options give read directly, byte for byte, whichever counts its header
// keeps; an input that cannot be detached (not LAS 1.4, NIR) is skipped with its warning.
TEST(StrataDetachPairs, LayersThatStayApplyBackForEveryPointTypeAndVersion)
{
  const std::vector<std::string> options = {"-keep_class", "2", "-set_user_data", "7"};
  ScratchDirectory folder("strata_detach_pairs_");
  const std::string input = folder.file("in.las");
  const std::string direct_input = folder.file("direct_in.las");
  const std::string out = folder.file("o.las");
  const std::string back = folder.file("back.las");
  const std::string direct = folder.file("direct.las");
  for (const U8 minor : {2, 3, 4})
  {
    for (U8 point_type = 0; point_type <= 10; point_type++)
    {
      for (const Counts counts : {Counts::BOTH, Counts::LEGACY_ONLY, Counts::EXTENDED_ONLY})
      {
        if (counts != Counts::BOTH && (minor < 4 || point_type >= 6)) continue;
        SCOPED_TRACE("LAS 1." + std::to_string(minor) + " type " + std::to_string(point_type) + " counts " +
                     std::to_string(static_cast<int>(counts)));
        write_input(input, point_type, minor, counts, 0);
        std::vector<std::string> args = {"-i", input, "-detach", "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun detach = run(args, folder);
        if (minor != 4 || point_type == 8 || point_type == 10)
        {
          EXPECT_EQ(1, detach.exit_code) << detach.err;
          EXPECT_NE(std::string::npos, detach.err.find("skipping '" + input + "'.\n")) << detach.err;
          EXPECT_FALSE(file_exists(out));
          continue;
        }
        ASSERT_EQ(0, detach.exit_code) << detach.err;
        const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
        ASSERT_EQ(0, apply.exit_code) << apply.err;
        write_input(direct_input, point_type, minor, counts, 0);
        write_stx_without_layers(direct_input);
        std::vector<std::string> direct_args = {"-i", direct_input, "-istx", "-o", direct};
        direct_args.insert(direct_args.end(), options.begin(), options.end());
        ASSERT_EQ(0, run(direct_args, folder).exit_code);
        EXPECT_GT(read_las(direct).points.size(), 0u);
        EXPECT_TRUE(file_bytes(back) == file_bytes(direct));
        for (const std::string& name : {out, stx_of(out), back, direct}) unlink(name.c_str());
      }
    }
  }
}

// A LAS 1.4 file whose waveform samples lie in the file beside it, detached with read options that stay
// layers: the point file keeps no wave packets (no waveform file is written beside it), the check of
// the pair compares the points as the point file holds them, and the pair gives back the points the
// options give read directly, their wave packets cleared as there.
TEST(StrataDetachPairs, WavePacketsThePointFileCannotKeepAreNotAskedBack)
{
  const std::string cleared =
      "WARNING: no waveform file is written beside the output. clearing bit 2 of header->global_encoding, the wave "
      "packet descriptors and the wave packets of the points.\n";
  ScratchDirectory folder("strata_detach_pairs_");
  const std::string input = folder.file("w.las");
  const std::string direct_input = folder.file("direct_w.las");
  const std::string out = folder.file("o.las");
  const std::string back = folder.file("back.las");
  const std::string direct = folder.file("direct.las");
  for (const U8 point_type : {4, 5, 9})
  {
    write_input(input, point_type, 4, Counts::BOTH, las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL);
    write_input(direct_input, point_type, 4, Counts::BOTH, las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL);
    write_stx_without_layers(direct_input);
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"-keep_class", "2"}, {"-set_user_data", "7"}, {"-keep_number_of_returns", "3"}})
    {
      SCOPED_TRACE("type " + std::to_string(point_type) + " " + options[0]);
      std::vector<std::string> args = {"-i", input, "-detach", "-o", out};
      args.insert(args.end(), options.begin(), options.end());
      const ToolRun detach = run(args, folder);
      ASSERT_EQ(0, detach.exit_code) << detach.err;
      EXPECT_EQ(tool_test::LAYER_PROTOTYPE_WARNING + cleared, detach.err);
      const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
      ASSERT_EQ(0, apply.exit_code) << apply.err;
      std::vector<std::string> direct_args = {"-i", direct_input, "-istx", "-o", direct};
      direct_args.insert(direct_args.end(), options.begin(), options.end());
      ASSERT_EQ(0, run(direct_args, folder).exit_code);
      const LasContent expected = read_las(direct);
      const LasContent restored = read_las(back);
      ASSERT_TRUE(expected.header && restored.header);
      EXPECT_GT(expected.points.size(), 0u);
      EXPECT_EQ(expected.points, restored.points);
      EXPECT_EQ(expected.header->point_data_format, restored.header->point_data_format);
      for (const std::string& name : {out, stx_of(out), back, direct}) unlink(name.c_str());
    }
  }
}

// A detach that converts the GPS time (-adjusted_to_week, -week_to_adjusted) writes the times converted,
// labelled as a direct run labels them (bit 0 of global_encoding): the point file and the LAS 1.4 file
// its layers give back carry the label of the times they hold, for every point type that can be
// detached, and the pair applies back to the bytes the same conversion gives read directly.
TEST(StrataDetachPairs, GpsTimeConversionsLabelThePair)
{
  ScratchDirectory folder("strata_detach_pairs_");
  const std::string input = folder.file("in.las");
  const std::string out = folder.file("o.las");
  const std::string back = folder.file("back.las");
  const std::string direct = folder.file("direct.las");
  const struct Conversion
  {
    std::vector<std::string> words;
    U16 bit0_before;
  } conversions[] = {{{"-adjusted_to_week"}, 1}, {{"-week_to_adjusted", "1671"}, 0}};
  for (const Conversion& conversion : conversions)
  {
    for (const U8 point_type : {1, 3, 4, 5, 6, 7, 9})
    {
      SCOPED_TRACE(conversion.words[0] + " type " + std::to_string(point_type));
      // the input labelled as the times the conversion takes (global_encoding is bytes 6 and 7)
      const auto write_labelled = [&](const std::string& name) {
        write_input(name, point_type, 4, Counts::BOTH, 0);
        std::vector<U8> bytes = file_bytes(name);
        bytes[6] = static_cast<U8>((bytes[6] & ~1) | conversion.bit0_before);
        ASSERT_TRUE(write_bytes(name, bytes));
      };
      write_labelled(input);
      std::vector<std::string> args = {"-i", input, "-detach", "-o", out};
      args.insert(args.end(), conversion.words.begin(), conversion.words.end());
      const ToolRun detach = run(args, folder);
      ASSERT_EQ(0, detach.exit_code) << detach.err;
      const LasContent detached = read_las(out);
      ASSERT_TRUE(detached.header);
      EXPECT_EQ(1 - conversion.bit0_before, detached.header->global_encoding & 1);
      const ToolRun apply = run({"-i", out, "-istx", "-o", back}, folder);
      ASSERT_EQ(0, apply.exit_code) << apply.err;
      write_labelled(input);
      write_stx_without_layers(input);
      std::vector<std::string> direct_args = {"-i", input, "-istx", "-o", direct};
      direct_args.insert(direct_args.end(), conversion.words.begin(), conversion.words.end());
      ASSERT_EQ(0, run(direct_args, folder).exit_code);
      const LasContent applied = read_las(back);
      ASSERT_TRUE(applied.header);
      EXPECT_EQ(1 - conversion.bit0_before, applied.header->global_encoding & 1);
      EXPECT_TRUE(file_bytes(back) == file_bytes(direct));
      for (const std::string& name : {out, stx_of(out), back, direct, stx_of(input)}) unlink(name.c_str());
    }
  }
}
