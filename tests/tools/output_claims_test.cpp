// What a program's output announces must be what it holds: waveform data inside the input and
// EVLRs that a pipe cannot reach are not written, so the output header does not announce them either,
// while every point arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASwaveform13reader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/las_layout.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

using tool_test::ToolRun;

namespace {

// samples per waveform packet of the generator's one descriptor (8 bits each)
const U32 PACKET_BYTES = 256;

// the sample k of point p
U8 sample_of(U32 p, U32 k) { return static_cast<U8>(p * 37 + k * 11); }

// A LAS 1.3 file of point type 4 whose waveform data record follows the points. Each point's packet
// lies in that record; bit 1 of global_encoding and the record's start announce it.
std::vector<U8> internal_waveform_file(const std::vector<GeneratedPoint>& points, const LASheader& generated)
{
  LASheader header(generated);
  header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
  std::vector<GeneratedPoint> inside = points;
  for (size_t p = 0; p < inside.size(); p++)
  {
    // offsets count from the start of the record, whose header takes the first 60 bytes
    inside[p].wave_offset = 60 + p * PACKET_BYTES;
    inside[p].wave_size = PACKET_BYTES;
  }
  LasFixture file = write_las_file(header, inside);
  std::vector<U8>& bytes = file.bytes;
  const U64 record_start = bytes.size();
  patch_u64(bytes, las_layout::OFFSET_START_OF_WAVEFORM_DATA, record_start);
  // the record header: reserved, user id, record id 65535, length, description
  std::vector<U8> record(60, 0);
  std::memcpy(record.data() + 2, "LASF_Spec", 9);
  patch_u16(record, 18, 65535);
  patch_u64(record, 20, inside.size() * PACKET_BYTES);
  for (U32 p = 0; p < inside.size(); p++)
  {
    for (U32 k = 0; k < PACKET_BYTES; k++) record.push_back(sample_of(p, k));
  }
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// the first samples of the waveform of the file's point p, read as the read opener finds them; empty
// after the message of a file without waveform data
std::vector<U32> first_samples(const std::string& name, U32 p, std::string* messages)
{
  std::vector<U32> samples;
  LASreadOpener opener;
  opener.add_file_name(name.c_str());
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader(opener.open());
  std::unique_ptr<LASwaveform13reader> waveforms(reader ? opener.open_waveform13(&reader->header) : nullptr);
  for (U32 i = 0; waveforms && i <= p && reader->read_point(); i++)
  {
    if (i < p || !waveforms->read_waveform(&reader->point)) continue;
    while (samples.size() < 4 && waveforms->has_samples()) samples.push_back(waveforms->sample_value);
  }
  *messages = testing::internal::GetCapturedStderr();
  return samples;
}

// true when every point of the file has a zero wave packet: a point without a waveform
bool no_point_refers_to_a_waveform(const std::string& name)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return false;
  const LASwavepacket none = LASwavepacket();
  bool none_refers = reader.point.has_wavepacket;
  while (reader.read_point())
    none_refers = none_refers && std::memcmp(&reader.point.wavepacket, &none, sizeof(none)) == 0;
  return none_refers && reader.points_read == reader.point_total;
}

// the warning of an output without waveform file, which names the bits the input set
std::string no_waveform_file(const std::string& bits)
{
  return "WARNING: no waveform file is written beside the output. clearing " + bits +
         " of header->global_encoding, the wave packet descriptors and the wave packets of the points.\n";
}
const char* const INSIDE_NOT_CARRIED =
    "WARNING: waveform data inside the file is not carried over. clearing bit 1 of header->global_encoding and "
    "writing 0 as start_of_waveform_data_packet_record.\n";

}  // namespace

// The programs write no waveform file: an output of waveform points whose samples lie inside the input
// or in the waveform file beside it holds no reference to samples, neither in its header (bits 1 and
// 2 of global_encoding, the wave packet descriptors, the waveform data record) nor in its points,
// and says so, while every point arrives.
TEST(OutputClaims, WaveformSamplesNotWrittenAreNotReferredTo)
{
  ScratchDirectory folder("output_claims_");
  const U32 count = 40;
  struct Input
  {
    const char* what;
    U8 type;
    U16 encoding;  // the waveform bits of global_encoding
    bool cut;      // the file ends inside its waveform data
    const char* bits;
    const char* messages;
  };
  const U16 both = las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
  const Input inputs[] = {
      {"LAS 1.3, samples inside", 4, las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL, false, "bit 1", INSIDE_NOT_CARRIED},
      {"LAS 1.3, cut inside its samples", 4, las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL, true, "bit 1",
       INSIDE_NOT_CARRIED},
      {"LAS 1.4, samples inside", 9, las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL, false, "bit 1", INSIDE_NOT_CARRIED},
      {"LAS 1.4, samples inside and beside", 9, both, false, "bits 1 and 2", INSIDE_NOT_CARRIED},
      {"LAS 1.3, samples beside", 4, las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL, false, "bit 2", ""},
      {"LAS 1.4, samples beside", 10, las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL, false, "bit 2", ""},
  };
  struct Run
  {
    std::string program;
    std::vector<std::string> options;
    const char* extension;
  };
  const Run runs[] = {
      {specktrim_test::specktrim(), {"-quiet"}, ".las"},
      {specktrim_test::specktrim(), {"-quiet"}, ".pcz"},
      {echocheck_test::echocheck(), {"-repair_number_of_returns"}, ".las"},
  };
  for (const Input& input : inputs)
  {
    SCOPED_TRACE(input.what);
    GeneratorOptions options;
    options.point_type = input.type;
    options.point_count = count;
    const std::vector<GeneratedPoint> points = generate_point_cloud(options);
    const std::string in = folder.file("in.las");
    if (input.type == 4 && input.encoding == las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL)
    {
      LASheader generated;
      ASSERT_TRUE(fill_header(&generated, options, points));
      std::vector<U8> bytes = internal_waveform_file(points, generated);
      if (input.cut) bytes.resize(bytes.size() - 3 * PACKET_BYTES / 2);
      write_bytes(in, bytes);
    }
    else
    {
      const bool inside = input.encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
      // the samples inside a LAS 1.4 file: the waveform data record among the EVLRs
      ASSERT_TRUE(write_cloud(in, options, points, [&](LASheader& h) {
        if (inside) add_fixture_evlr(h, "LASF_Spec", 65535, count * PACKET_BYTES, 0x33);
      }));
      std::vector<U8> bytes = file_bytes(in);
      patch_u16(bytes, 6, input.encoding);
      if (inside)
      {
        U64 record_start = 0;
        std::memcpy(&record_start, &bytes[las_layout::OFFSET_START_OF_FIRST_EVLR], 8);
        patch_u64(bytes, las_layout::OFFSET_START_OF_WAVEFORM_DATA, record_start);
      }
      write_bytes(in, bytes);
    }
    const LasContent read_in = read_las(in);
    ASSERT_TRUE(read_in.header);
    ASSERT_EQ(read_in.points.size(), count);
    ASSERT_TRUE(read_in.header->vlr_wave_packet_descr);
    ASSERT_FALSE(no_point_refers_to_a_waveform(in));

    for (const Run& r : runs)
    {
      SCOPED_TRACE(r.program + " " + r.extension);
      const std::string out = folder.file(std::string("out") + r.extension);
      std::vector<std::string> args = {"-i", in, "-o", out};
      args.insert(args.end(), r.options.begin(), r.options.end());
      const ToolRun run = tool_test::run_tool(r.program, args, folder);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, no_waveform_file(input.bits) + input.messages);

      const LasContent output = read_las(out);
      ASSERT_TRUE(output.header);
      EXPECT_EQ(output.points, read_in.points);
      const LASheader& h = *output.header;
      EXPECT_EQ(h.global_encoding &
                    (las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL),
                0);
      EXPECT_EQ(h.start_of_waveform_data_packet_record, 0u);
      EXPECT_FALSE(h.vlr_wave_packet_descr);
      // (a reader keeps the compressor record of a pcz file out of the list)
      EXPECT_EQ(h.number_of_variable_length_records, read_in.header->number_of_variable_length_records - 1);
      EXPECT_EQ(h.number_of_extended_variable_length_records, 0u);
      EXPECT_TRUE(no_point_refers_to_a_waveform(out));
      if (std::string(r.extension) == ".las")
      {
        EXPECT_EQ(file_bytes(out).size(), h.offset_to_point_data + count * h.point_data_record_length);
      }
      std::string messages;
      EXPECT_EQ(first_samples(out, 3, &messages), std::vector<U32>());
      EXPECT_EQ(messages, "");
      if (input.type == 9 && input.encoding == las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL &&
          r.program == echocheck_test::echocheck())
      {
        // from a pipe, where the waveform data record (the one EVLR) lies unread behind the points, the
        // output is the one the file gives (specktrim reads its input twice, which a pipe cannot give)
        const std::string piped_out = folder.file(std::string("piped") + r.extension);
        std::vector<std::string> piped_args = {"-stdin", "-o", piped_out};
        piped_args.insert(piped_args.end(), r.options.begin(), r.options.end());
        const ToolRun piped = tool_test::run_tool_piped(r.program, piped_args, folder, file_bytes(in));
        EXPECT_EQ(piped.exit_code, 0);
        EXPECT_EQ(piped.err, "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...\n" +
                                 no_waveform_file(input.bits) + input.messages);
        EXPECT_EQ(file_bytes(piped_out), file_bytes(out));
        unlink(piped_out.c_str());
      }
      unlink(out.c_str());
    }
  }
}

// The EVLRs of an input read from a pipe lie behind its points: an output of its points would lose
// them, and is refused before its first byte; the null output writes nothing that could lose them.
TEST(OutputClaims, EvlrsAPipeCannotReachRefuseEveryPointOutput)
{
  ScratchDirectory folder("output_claims_");
  const std::string in = folder.file("in.las");
  const std::vector<echocheck_test::Return> returns = {{1.0, 1, 2}, {1.0, 2, 2}, {2.0, 1, 1}, {3.0, 1, 3},
                                                       {3.0, 2, 3}, {3.0, 3, 3}, {4.0, 1, 1}};
  GeneratorOptions options;
  options.point_type = 6;
  ASSERT_TRUE(write_cloud(in, options, echocheck_test::returns_to_points(returns),
                          [](LASheader& h) { add_fixture_evlr(h, "example", 7, 100, 0x5A); }));
  const LasContent input = read_las(in);
  ASSERT_TRUE(input.header);
  ASSERT_EQ(input.header->number_of_extended_variable_length_records, 1u);
  const std::vector<U8> bytes = file_bytes(in);

  struct Case
  {
    std::vector<std::string> output;
    std::string name;  // the file written, or none
  };
  const Case cases[] = {
      {{"-o", folder.file("out.las")}, folder.file("out.las")},
      {{"-o", folder.file("out.pcz")}, folder.file("out.pcz")},
      {{"-nil"}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.output[0] + (c.name.empty() ? "" : " " + c.name));
    std::vector<std::string> args = {"-stdin", "-repair_number_of_returns"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ToolRun run = tool_test::run_tool_piped(echocheck_test::echocheck(), args, folder, bytes);
    if (c.name.empty())
    {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...\n");
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...\n"
              "ERROR: the header announces 1 EVLRs that were not read. they follow the points of an input that "
              "cannot seek: read it from a file to keep them\n"
              "         run ended at the standard input. no output written\n");
    EXPECT_FALSE(file_exists(c.name));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.las"});
  }
}

// A LAS 1.4 output of the point types 6 to 10 counts its points in the 64-bit fields alone, as LAS and
// as pcz, even when it copies an input that carries legacy counts; a legacy point type keeps them.
TEST(OutputClaims, NewPointTypesClaimNoLegacyCounts)
{
  struct Case
  {
    U8 type;
    bool legacy_kept;
  };
  const Case cases[] = {{6, false}, {7, false}, {8, false}, {9, false}, {10, false}, {1, true}};
  ScratchDirectory folder("output_claims_");
  const U32 count = 3000;
  for (const Case& c : cases)
  {
    const std::string in = folder.file("in" + std::to_string(c.type) + ".las");
    ASSERT_TRUE(make_point_file(in, c.type, count));
    std::vector<U8> bytes = file_bytes(in);
    ASSERT_GT(bytes.size(), 375u);
    // the first returns as the generator counted them, in the legacy or the 64-bit field
    U32 first_returns = 0;
    std::memcpy(&first_returns, bytes.data() + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS + 4, sizeof(first_returns));
    if (c.type > 5)
      std::memcpy(&first_returns, bytes.data() + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS + 8,
                  sizeof(first_returns));
    ASSERT_GT(first_returns, 0u);
    // legacy counts as a file of another maker may carry them, also beside LAS 1.4 point types
    const U32 legacy[6] = {count, first_returns, 0, 0, 0, 0};
    std::memcpy(bytes.data() + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS, legacy, sizeof(legacy));
    ASSERT_TRUE(write_bytes(in, bytes));
    for (const char* extension : {".las", ".pcz"})
    {
      SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " " << extension);
      const std::string out = folder.file("out" + std::to_string(c.type) + extension);
      const ToolRun result = tool_test::run_tool(specktrim_test::specktrim(), {"-i", in, "-o", out, "-quiet"}, folder);
      ASSERT_EQ(0, result.exit_code) << result.err;
      const std::vector<U8> written = file_bytes(out);
      ASSERT_GT(written.size(), 375u);
      U32 counts[6];
      std::memcpy(counts, written.data() + las_layout::OFFSET_NUMBER_OF_POINT_RECORDS, sizeof(counts));
      EXPECT_EQ(c.legacy_kept ? count : 0, counts[0]);
      EXPECT_EQ(c.legacy_kept ? first_returns : 0, counts[1]);
      if (c.type > 5)
      {
        U64 extended = 0;
        std::memcpy(&extended, written.data() + las_layout::OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS, 8);
        EXPECT_EQ(count, extended);
      }
      // and read back, the file holds every point
      LASreadOpener opener;
      opener.set_file_name(out.c_str());
      std::unique_ptr<LASreader> reader(opener.open());
      ASSERT_TRUE(reader);
      EXPECT_EQ(count, reader->header.get_point_count());
      reader->close();
    }
  }
}

// A LAS 1.3 file whose header holds only the fields of LAS 1.2 is read after the reader's warning, and
// every program's output of it, LAS or pcz, gets the header LAS 1.3 needs: 235 bytes, with the start of
// the waveform data 0 and the point data 8 bytes further on. The points are those the program writes
// for the same file as LAS 1.2, and the output reads without a warning.
TEST(OutputClaims, AShortLas13HeaderGetsTheFieldsItsVersionNeedsInEveryOutput)
{
  ScratchDirectory folder("output_claims_");
  GeneratorOptions options;
  options.point_count = 2000;
  options.seed = 13;
  const std::string as_12 = folder.file("g12.las");
  const std::string as_13 = folder.file("g13.las");
  ASSERT_TRUE(write_las(as_12, options, generate_point_cloud(options)));
  std::vector<U8> bytes = file_bytes(as_12);
  ASSERT_EQ(227, bytes[las_fixture_offsets::HEADER_SIZE]);
  bytes[las_fixture_offsets::VERSION_MINOR] = 3;
  ASSERT_TRUE(write_bytes(as_13, bytes));
  const std::string read_warning = "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n";
  auto times_said = [&read_warning](const std::string& err) {
    const std::vector<std::string> lines = tool_test::text_lines(err);
    return std::count(lines.begin(), lines.end(), read_warning);
  };
  // the layers strata applies: one that keeps every point
  for (const std::string* input : {&as_12, &as_13})
  {
    const ToolRun layer =
        tool_test::run_tool(strata_test::strata(), {"-i", *input, "-add", "-drop_class", "31"}, folder);
    ASSERT_EQ(0, layer.exit_code) << layer.err;
  }

  struct Case
  {
    const char* name;
    std::string program;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"specktrim", specktrim_test::specktrim(), {"-quiet"}},
      {"echocheck", echocheck_test::echocheck(), {"-repair_number_of_returns"}},
      {"strata", strata_test::strata(), {"-istx"}},
  };
  for (const Case& c : cases)
    for (const char* extension : {".las", ".pcz"})
    {
      SCOPED_TRACE(std::string(c.name) + " to " + extension);
      const std::string out_12 = folder.file(std::string("out12") + extension);
      const std::string out_13 = folder.file(std::string("out13") + extension);
      for (const std::string* input : {&as_12, &as_13})
      {
        std::vector<std::string> args = {"-i", *input, "-o", input == &as_12 ? out_12 : out_13};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = tool_test::run_tool(c.program, args, folder);
        EXPECT_EQ(0, run.exit_code) << run.err;
        // once, however often the program reads its input
        EXPECT_EQ(input == &as_13 ? 1 : 0, times_said(run.err)) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("ERROR")) << run.err;
      }
      const std::vector<U8> written = file_bytes(out_13);
      ASSERT_GT(written.size(), 235u);
      EXPECT_EQ(3, written[las_fixture_offsets::VERSION_MINOR]);
      U16 header_size = 0;
      U64 waveform_start = 1;
      std::memcpy(&header_size, &written[las_fixture_offsets::HEADER_SIZE], sizeof(header_size));
      std::memcpy(&waveform_start, &written[las_layout::OFFSET_START_OF_WAVEFORM_DATA], sizeof(waveform_start));
      EXPECT_EQ(235, header_size);
      EXPECT_EQ(0u, waveform_start);

      const LasContent expected = read_las(out_12);
      ASSERT_TRUE(expected.header);
      testing::internal::CaptureStderr();
      const LasContent output = read_las(out_13);
      EXPECT_EQ("", testing::internal::GetCapturedStderr());
      ASSERT_TRUE(output.header);
      EXPECT_EQ(235, output.header->header_size);
      EXPECT_EQ(expected.header->offset_to_point_data + 8, output.header->offset_to_point_data);
      EXPECT_EQ(options.point_count, output.points.size());
      EXPECT_EQ(expected.points, output.points);
      unlink(out_12.c_str());
      unlink(out_13.c_str());
    }
  // specktrim reads its input three times to count the points before the header goes to stdout
  const ToolRun piped =
      tool_test::run_tool(specktrim_test::specktrim(), {"-i", as_13, "-remove_noise", "-stdout", "-olas"}, folder);
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_EQ(1, times_said(piped.err)) << piped.err;
}
