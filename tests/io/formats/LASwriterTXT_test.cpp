#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/formats/LASreaderTXT.hpp"
#include "io/formats/LASwriterTXT.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// the payload of the record the text reader keeps a PTX scan's lines in
std::vector<U8> ptx_record_of(const LASheader& header)
{
  const I32 index = header.find_vlr("Vantrell", 2001);
  if (index < 0) return {};
  const LASvlr& record = header.vlrs[index];
  return std::vector<U8>(record.data, record.data + record.record_length_after_header);
}

// A point type 0 header of one point and the PTS count line 1, written as a count of 3 points.
struct PtsOutput
{
  LASheader header;
  LASpoint point;
  PtsOutput()
  {
    header.number_of_point_records = 3;
    EXPECT_TRUE(point.init(&header, 0, 20));
  }
};

}  // namespace

// The pose and the matrix of a scan come back as the values the reader kept, however many digits they
// need: a scanner at 634567.891 4834567.891 150.789 stays there.
TEST(TextWriter, PtxPoseIsWrittenInTheShortestTextThatReadsBack)
{
  ScratchDirectory dir("txt_writer_ptx_");
  const std::string pose_lines =
      "634567.891 4834567.891 150.789\n"
      "0.99999999999 -4.4e-06 1234567\n"
      "4.4e-06 0.99999999999 0\n"
      "0 0 1\n"
      "0.99999999999 -4.4e-06 0 0\n"
      "4.4e-06 0.99999999999 0 0\n"
      "0 0 1 0\n"
      "634567.891 4834567.891 150.789 1\n";
  const std::string name = dir.file("scan.ptx");
  write_text(name, "2\n1\n" + pose_lines + "1 2 3 0.5\n4 5 6 1\n");
  LASreaderTXT reader;
  reader.set_ptx(true);
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzi", 0, true));
  const std::vector<U8> record = ptx_record_of(reader.header);
  ASSERT_EQ(record.size(), 272u);

  const std::string out = dir.file("out.ptx");
  LASwriterTXT writer;
  writer.set_ptx(true);
  ASSERT_TRUE(writer.open(out.c_str(), &reader.header, "xyz"));
  while (reader.read_point()) EXPECT_TRUE(writer.write_point(&reader.point));
  EXPECT_GT(writer.close(), 0);
  reader.close();
  EXPECT_EQ(read_text(out), "2     \n1     \n" + pose_lines + "1.0000000 2.0000000 3.00\n4.0000000 5.0000000 6.00\n");

  LASreaderTXT again;
  again.set_ptx(true);
  ASSERT_TRUE(again.open(out.c_str(), 0, "xyz", 0, true));
  // the columns, the rows, the pose and the matrix, after the parse string
  const std::vector<U8> scan = ptx_record_of(again.header);
  ASSERT_EQ(scan.size(), record.size());
  EXPECT_EQ(std::vector<U8>(scan.begin() + 32, scan.end()), std::vector<U8>(record.begin() + 32, record.end()));
}

// A PTS count line that announced another count than the points written is rewritten only where the
// output's positions are its own: in a file of its own, not behind the bytes of an earlier command on
// the same standard output (those are kept) and not in a file opened for appending (where the new
// count would land after the points). There a WARNING says what the line announces.
TEST(TextWriter, CountLineIsRewrittenOnlyWhereTheOutputIsItsOwn)
{
  ScratchDirectory dir("txt_writer_pts_");
  // the header holds no PTS record of a text input: the count line is the header's
  const std::string no_record = "WARNING: found no VLR with PTS or PTX info.\n";
  const std::string warning = no_record + "WARNING: the PTS count line announces 3 points but 1 were written\n";
  struct Case
  {
    const char* name;
    const char* before;  // the bytes in the file before the writer's
    const char* mode;    // how the stream is opened; null: the writer creates the file
    const char* text;
    const char* messages;
  };
  const Case cases[] = {
      {"own file", "", nullptr, "1       \n0.00 0.00 0.00\n", no_record.c_str()},
      {"own stream", "", "w", "1       \n0.00 0.00 0.00\n", no_record.c_str()},
      {"behind other bytes", "JUNK", "r+", "JUNK3       \n0.00 0.00 0.00\n", warning.c_str()},
      {"appended", "JUNK", "a", "JUNK3       \n0.00 0.00 0.00\n", warning.c_str()},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = dir.file(std::string(c.name) + ".pts");
    write_text(name, c.before);
    PtsOutput output;
    LASwriterTXT writer;
    writer.set_pts(true);
    FILE* stream = nullptr;
    testing::internal::CaptureStderr();
    if (c.mode == nullptr)
    {
      ASSERT_TRUE(writer.open(name.c_str(), &output.header, "xyz"));
    }
    else
    {
      stream = std::fopen(name.c_str(), c.mode);
      ASSERT_NE(stream, nullptr);
      ASSERT_EQ(std::fseek(stream, 0, SEEK_END), 0);
      ASSERT_TRUE(writer.open(stream, &output.header, "xyz"));
    }
    EXPECT_TRUE(writer.write_point(&output.point));
    EXPECT_GT(writer.close(), 0);
    EXPECT_FALSE(writer.has_error());
    if (stream) std::fclose(stream);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(read_text(name), c.text);
  }
}
