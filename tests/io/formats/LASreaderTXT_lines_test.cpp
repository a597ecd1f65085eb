// The text reader's lines and inputs: lines that parse or not, odd numbers, long lines, endless input,
// announced counts, PTX scans, warnings once per input, a byte order mark and seeking back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/formats/LASreaderTXT.hpp"
#include "io/formats/LASwriterTXT.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// A line that does not parse with the whole parse string is no point of any pass: not counted by a
// first pass, and its values choose no point type.
TEST(TextReader, ALineThatDoesNotParseIsNoPointOfAnyPass)
{
  struct Case
  {
    const char* lines;
    U8 type;
    std::vector<int> classes;
  };
  const Case cases[] = {
      {"1 2 3 NA 2 1 1 10.5\n4 5 6 7 40 1 1 11.5\n7 8 9 8 2 1 1 12.5\n", 6, {40, 2}},
      {"1 2 3 NA 40 1 1 10.5\n4 5 6 7 2 1 1 11.5\n7 8 9 8 2 9 1 12.5x\n", 1, {2}},
      {"1 2 3 7 2 1 1 10.5\n4 5 6 7 40 1\n", 1, {2}},
  };
  ScratchDirectory dir("txt_unparsed_");
  const std::string name = dir.file("t40.txt");
  for (const Case& c : cases)
  {
    write_text(name, c.lines);
    for (bool populate : {false, true})
    {
      SCOPED_TRACE(std::string(c.lines) + (populate ? " with a first pass" : ""));
      LASreaderTXT reader;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzicrnt", 0, populate));
      std::vector<int> classes;
      while (reader.read_point())
      {
        classes.push_back(reader.point.extended_layout ? reader.point.extended_classification
                                                       : reader.point.classification);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("end-of-file"), std::string::npos) << err;
      EXPECT_FALSE(reader.has_error());
      EXPECT_EQ(classes, c.classes);
      EXPECT_EQ(reader.header.point_data_format, c.type);
      EXPECT_EQ(reader.header.get_point_count(), c.classes.size());
    }
  }
}

// The quick look before the first point decides as the values do: columns it cannot vouch for at a
// glance (signs, exponents, leading zeros, coordinates near the edge of the grid) are parsed. A file
// whose header the first point cannot give is read with a first pass, which bounds every point.
TEST(TextReader, TheLookBeforeTheFirstPointDecidesAsTheValuesDo)
{
  struct Case
  {
    const char* letters;
    const char* later_line;
    U8 type;
    bool first_pass;
  };
  const Case cases[] = {
      {"xyzcrna", "2 3 4 031 07 007 -090", 0, false},
      {"xyzcrna", "2 3 4 +32 1 1 0", 6, true},
      {"xyzcrna", "2 3 4 32 1 1 0", 6, true},
      {"xyzcrna", "2 3 4 2 1 1 91", 6, true},
      {"xyzcrna", "2 3 4 3.2e1 1 1 0", 0, false},
      {"xyzcrna", "2 3 4 2 1 1 -0.5", 6, true},
      {"xyzcrna", "2 3 4 2 1 1 9e1", 0, false},
      {"xyzcrna", "2 3 4 2 1 08 0", 6, true},
      {"xyzcrna", "2 3 4 2 1 16 0", 0, false},
      {"xyzcrna", "2 3 4 2 1 1 \"45\"", 0, false},
      {"xyz", "2 3 -210", 0, false},
      {"xyz", "213.7 3 4", 0, false},
      {"xyz", "-213.7 3 4", 0, false},
      {"xyz", "-214.5 3 4", 0, true},
      {"xyz", "216 3 4", 0, true},
      {"xyz", "2 -2.3e2 4", 0, true},
      {"xyz", "2 3", 0, false},
  };
  ScratchDirectory dir("txt_glance_");
  const std::string name = dir.file("glance.txt");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.letters) + ": " + c.later_line);
    write_text(name, "1 2 3 2 1 1 0\n" + std::string(c.later_line) + "\n5 6 7 1 1 1 1\n");
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, c.letters, 0, false));
    // a first pass has bounded the last point
    EXPECT_EQ(reader.header.max_z == 7.0, c.first_pass);
    read_all(&reader);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reader.has_error());
    EXPECT_EQ(reader.header.point_data_format, c.type);
  }
}

// Odd number texts and lines: which lines give a point, and the point they give.
TEST(TextReader, OddNumberTextsGiveTheDecidedResults)
{
  struct Case
  {
    const char* line;
    const char* parse;
    bool parses;
    double x, y, z;
    int intensity;
  };
  const Case cases[] = {
      {"1,2,3", "xyz", true, 1, 2, 3, 0},      {"1;2;3", "xyz", true, 1, 2, 3, 0},
      {"1\t2\t3", "xyz", true, 1, 2, 3, 0},    {"+1 .5 5.", "xyz", true, 1, 0.5, 5, 0},
      {"1e3 2 3", "xyz", true, 1000, 2, 3, 0}, {"-0 2 3", "xyz", true, 0, 2, 3, 0},
      {"1 2 3\r", "xyz", true, 1, 2, 3, 0},    {"1 2 3 70000", "xyzi", true, 1, 2, 3, 65535},
      {"1 2 3 -5", "xyzi", true, 1, 2, 3, 0},  {"1 2 3 \"0A0B0C\"", "xyzH", true, 1, 2, 3, 0},
      {"1e400 2 3", "xyz", false, 0, 0, 0, 0}, {"nan 2 3", "xyz", false, 0, 0, 0, 0},
      {"1 inf 3", "xyz", false, 0, 0, 0, 0},   {"0x1A 2 3", "xyz", false, 0, 0, 0, 0},
      {"1 2", "xyz", false, 0, 0, 0, 0},       {"1 2 3abc", "xyz", false, 0, 0, 0, 0},
      {"1 2 3 AB", "xyzH", false, 0, 0, 0, 0}, {"1 2 3 4.5", "xyzr", false, 0, 0, 0, 0},
  };
  ScratchDirectory dir("txt_odd_");
  const std::string name = dir.file("odd.txt");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    write_text(name, std::string(c.line) + "\n");
    LASreaderTXT reader;
    const bool opened = reader.open(name.c_str(), 0, c.parse, 0, false);
    EXPECT_EQ(opened, c.parses);
    if (!opened) continue;
    ASSERT_TRUE(reader.read_point());
    EXPECT_DOUBLE_EQ(reader.point.get_x(), c.x);
    EXPECT_DOUBLE_EQ(reader.point.get_y(), c.y);
    EXPECT_DOUBLE_EQ(reader.point.get_z(), c.z);
    if (std::string(c.parse) == "xyzi")
    {
      EXPECT_EQ(reader.point.intensity, c.intensity);
    }
    if (std::string(c.parse) == "xyzH")
    {
      EXPECT_EQ(reader.point.rgb[0], 10);
      EXPECT_EQ(reader.point.rgb[1], 11);
      EXPECT_EQ(reader.point.rgb[2], 12);
    }
    EXPECT_FALSE(reader.read_point());
    EXPECT_FALSE(reader.has_error());
  }
  // an empty line is no point: text of it alone holds none
  write_text(name, "\n");
  LASreaderTXT reader;
  EXPECT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, false));
  EXPECT_FALSE(reader.read_point());
  EXPECT_FALSE(reader.has_error());
}

TEST(TextReader, LongAndNulLedLinesAreSkipped)
{
  ScratchDirectory dir("txt_lines_");
  const std::string name = dir.file("lines.txt");
  std::string text = std::string(599, '0') + "3 1 1\n";  // a long line that parses
  text += std::string("\0 2 3\n", 6);                    // a NUL-led line
  text += std::string((1 << 20) + 10, '1') + "\n";       // a line over 1 MiB
  text += "4 5 6";                                       // a last line without line end
  write_text(name, text);
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, true));
  std::vector<ReadPoint> points = read_all(&reader);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].x, 3);
  EXPECT_DOUBLE_EQ(points[1].x, 4);
  EXPECT_EQ(reader.header.number_of_point_records, 2u);
}

// A stream that gives `start` and then `filler` again and again, as a device does without end. It ends
// only after four times the bound of the text reader, so that a reader that misses the bound fails
// its test instead of hanging it.
struct EndlessSource
{
  std::string start;
  std::string filler;
  size_t at = 0;
  static const size_t GUARD = size_t(256) << 20;
};

ssize_t read_endless(void* cookie, char* buffer, size_t size)
{
  EndlessSource* source = static_cast<EndlessSource*>(cookie);
  if (source->at >= EndlessSource::GUARD) return 0;
  size_t done = 0;
  while (done < size)
  {
    // the rest of the start, else the rest of the current filler
    const std::string& from = source->at < source->start.size() ? source->start : source->filler;
    const size_t at =
        source->at < source->start.size() ? source->at : (source->at - source->start.size()) % source->filler.size();
    const size_t n = std::min(size - done, from.size() - at);
    std::memcpy(buffer + done, from.data() + at, n);
    done += n;
    source->at += n;
  }
  return static_cast<ssize_t>(size);
}

FILE* open_endless(EndlessSource* source)
{
  cookie_io_functions_t functions = {read_endless, nullptr, nullptr, nullptr};
  return fopencookie(source, "r", functions);
}

TEST(TextReader, EndlessInputThatIsNoTextEndsAfterABoundOfBytesWithoutAPoint)
{
  const std::string BOUND = "67108864";
  // endless streams, named as a device or without a name as the standard input: NUL bytes without a
  // line end, lines that do not parse, and either after points that do
  struct Case
  {
    const char* name;
    const char* file_name;
    std::string start;
    std::string filler;
    size_t points;
    const char* parse;
    I32 skip_lines;
  };
  const Case cases[] = {
      {"NUL bytes of a device", "/dev/zero", "", std::string(4096, '\0'), 0, "xyz", 0},
      {"NUL bytes", nullptr, "", std::string(4096, '\0'), 0, "xyz", 0},
      {"NUL bytes after lines to skip", nullptr, "", std::string(4096, '\0'), 0, "xyz", 1000},
      {"points, then NUL bytes", nullptr, "1 2 3\n4 5 6\n", std::string(4096, '\0'), 2, "xyz", 0},
      {"points, then lines that do not parse", nullptr, "1 2 3 7\n", "1 2" + std::string(1020, ' ') + "\n", 1, "xyzi",
       0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EndlessSource source{c.start, c.filler};
    FILE* stream = open_endless(&source);
    ASSERT_NE(stream, nullptr);
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    const bool opened = reader.open(stream, c.file_name, 0, c.parse, c.skip_lines, false);
    const size_t read = opened ? read_all(&reader).size() : 0;
    const std::string messages = testing::internal::GetCapturedStderr();
    std::fclose(stream);
    EXPECT_EQ(opened, c.points > 0);
    EXPECT_EQ(read, c.points);
    const std::string bound_line = "ERROR: no line of '" + std::string(c.file_name ? c.file_name : "stdin") +
                                   "' parses with '" + c.parse + "' in " + BOUND + " bytes. it is not read further\n";
    if (c.points == 0)
    {
      // the line that gives the input up says why no line parsed: it is the one ERROR line
      EXPECT_EQ(messages, bound_line);
      continue;
    }
    EXPECT_TRUE(reader.has_error());
    std::string expected;
    if (c.filler[0] == '1')
    {
      // the first ten lines that do not parse are shown, the others counted
      const std::string line = c.filler.substr(0, c.filler.size() - 1);
      for (int i = 0; i < 10; i++) expected += "WARNING: cannot parse '" + line + "' with 'xyzi'. skipping ...\n";
      const long long lines = std::stoll(BOUND) / static_cast<long long>(c.filler.size());
      expected += bound_line + "WARNING: " + std::to_string(lines - 10) +
                  " more lines that could not be parsed were not printed\n";
    }
    else
    {
      expected = bound_line;
    }
    EXPECT_EQ(messages, expected);
  }
}

TEST(TextReader, AnnouncedCountsThatAreNotReachedFailTheRead)
{
  ScratchDirectory dir("txt_pts_");
  const std::string name = dir.file("short.pts");
  std::string text = "100\n";
  for (int i = 0; i < 98; i++) text += "1 2 3 0\n";
  write_text(name, text);
  for (bool populate : {false, true})
  {
    LASreaderTXT reader;
    reader.set_pts(true);
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzi", 0, populate));
    EXPECT_EQ(read_all(&reader).size(), 98u);
    EXPECT_TRUE(reader.has_error());
  }
  // a count that is no non-negative number refuses the file
  for (const char* first : {"-5\n", "ten\n", "1e400\n"})
  {
    write_text(name, std::string(first) + "1 2 3 0\n");
    LASreaderTXT reader;
    reader.set_pts(true);
    EXPECT_FALSE(reader.open(name.c_str(), 0, "xyzi", 0, false)) << first;
  }
}

// A coordinate that the scale factors asked for cannot store ends the read. Chosen automatically, they
// hold every coordinate of a named file, also when its first point looks like degrees and a later one
// lies far beyond: the finest scale factor whose grid holds them all.
TEST(TextReader, ACoordinateThatCannotBeStoredEndsTheRead)
{
  ScratchDirectory dir("txt_range_");
  const std::string name = dir.file("far.txt");
  write_text(name, "1 2 3\n1 2 3\n1e9 2 3\n5 5 5\n");
  {
    LASreaderTXT reader;
    const F64 scale[3] = {1e-7, 1e-7, 0.01};
    reader.set_scale_factor(scale);
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, false));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_all(&reader).size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: coordinate 1e+09 cannot be stored with scale factor 1e-07 and offset 1. try '-rescale' or "
              "'-reoffset'\n");
    EXPECT_TRUE(reader.has_error());
  }
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, false));
  const std::vector<ReadPoint> points = read_all(&reader);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points[2].x, 1e9);
  EXPECT_DOUBLE_EQ(points[3].x, 5);
  EXPECT_FALSE(reader.has_error());
  EXPECT_EQ(reader.header.x_scale_factor, 1.0);
  EXPECT_EQ(reader.header.y_scale_factor, 0.01);
}

// The points of every scan are read and counted, each scan's header lines skipped: the count the file
// announces is summed over its scans, with a first pass and without.
TEST(TextReader, PtxKeepsThePoseAndSkipsLaterScanHeaders)
{
  ScratchDirectory dir("txt_ptx_");
  const std::string name = dir.file("scan.ptx");
  const std::string scan_header = "2\n1\n10 20 30\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n10 20 30 1\n";
  const std::string later_scan = "3\n1\n10 20 30\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n10 20 30 1\n";
  write_text(name, scan_header + "1 2 3 0.5\n4 5 6 1\n" + later_scan + "7 8 9 0\n1 1 1 0\n2 2 2 0\n");
  for (bool populate : {false, true})
  {
    SCOPED_TRACE(populate);
    LASreaderTXT reader;
    reader.set_ptx(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzi", 0, populate));
    std::vector<ReadPoint> points = read_all(&reader);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0].i, 2048);
    EXPECT_EQ(points[1].i, 4095);
    EXPECT_DOUBLE_EQ(points[2].x, 7);
    EXPECT_DOUBLE_EQ(points[4].x, 2);
    EXPECT_FALSE(reader.has_error());
    EXPECT_EQ(reader.header.number_of_point_records, 5u);
    ASSERT_GE(reader.header.find_vlr("Vantrell", 2001), 0);

    // the lines of the first scan would describe the points of both: the writer refuses them
    const std::string out = dir.file(populate ? "both_populated.ptx" : "both.ptx");
    LASwriterTXT writer;
    writer.set_ptx(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(out.c_str(), &reader.header, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: 5 points are no PTX scan of 2 cols and 1 rows. write them with '-opts'\n");
  }

  // the points of one scan get the scan's header lines back
  write_text(name, scan_header + "1 2 3 0.5\n4 5 6 1\n");
  LASreaderTXT reader;
  reader.set_ptx(true);
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzi", 0, true));
  const std::vector<ReadPoint> points = read_all(&reader);
  const std::string out = dir.file("out.ptx");
  LASwriterTXT writer;
  writer.set_ptx(true);
  ASSERT_TRUE(writer.open(out.c_str(), &reader.header, nullptr));
  LASpoint point;
  ASSERT_TRUE(point.init(&reader.header, 0, 20));
  for (size_t i = 0; i < points.size(); i++) EXPECT_TRUE(writer.write_point(&point));
  EXPECT_GT(writer.close(), 0);
  EXPECT_FALSE(writer.has_error());
  const std::string lines = "2     \n1     \n" + scan_header.substr(4);
  EXPECT_EQ(read_text(out).substr(0, lines.size()), lines);

  // a scan that got fewer points than it holds (a filter thinned it) does not read back: the output fails
  LASwriterTXT thinned;
  thinned.set_ptx(true);
  ASSERT_TRUE(thinned.open(dir.file("thinned.ptx").c_str(), &reader.header, nullptr));
  EXPECT_TRUE(thinned.write_point(&point));
  testing::internal::CaptureStderr();
  EXPECT_EQ(thinned.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: 1 points are no PTX scan of 2 points. the output does not read back. write them with '-opts'\n");
  EXPECT_TRUE(thinned.has_error());
}

TEST(TextReader, PtxFileThatStartsWithAPtsCountLineIsReadAsItsPointLines)
{
  // what the writer gives a PTX output without the pose of a scan: the PTS count line, then the points with
  // PTX intensities
  ScratchDirectory dir("txt_ptx_pts_");
  const std::string name = dir.file("e.ptx");
  write_text(name, "3       \n1 2 3 0.5\n4 5 6 1\n7 8 9 0\n");
  for (bool populate : {false, true})
  {
    SCOPED_TRACE(populate);
    LASreaderTXT reader;
    reader.set_ptx(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyzi", 0, populate));
    for (int pass = 0; pass < 2; pass++)
    {
      const std::vector<ReadPoint> points = read_all(&reader);
      ASSERT_EQ(points.size(), 3u);
      EXPECT_DOUBLE_EQ(points[0].x, 1);
      EXPECT_EQ(points[0].i, 2048);
      EXPECT_EQ(points[1].i, 4095);
      EXPECT_DOUBLE_EQ(points[2].z, 9);
      EXPECT_FALSE(reader.has_error());
      ASSERT_TRUE(reader.reopen(name.c_str()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reader.header.number_of_point_records, 3u);
    EXPECT_GE(reader.header.find_vlr("Vantrell", 2000), 0);
    EXPECT_LT(reader.header.find_vlr("Vantrell", 2001), 0);
  }
}

TEST(TextReader, PtxCountsWhoseProductCannotBeCountedAreRefused)
{
  ScratchDirectory dir("txt_ptx_counts_");
  const std::string pose = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
  const std::string name = dir.file("big.ptx");
  // one scan beyond 64 bits
  write_text(name, "4294967295\n4294967295\n" + pose + "1 2 3\n");
  {
    LASreaderTXT reader;
    reader.set_ptx(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(name.c_str(), 0, "xyz", 0, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: a PTX scan of 4294967295 cols and 4294967295 rows "
              "announces more points than can be counted\n");
  }
  // a later scan beyond 64 bits ends the read after the points of the first
  write_text(name, "1\n1\n" + pose + "1 2 3\n4294967295\n4294967295\n" + pose + "4 5 6\n");
  LASreaderTXT reader;
  reader.set_ptx(true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, false));
  EXPECT_EQ(read_all(&reader).size(), 1u);
  EXPECT_TRUE(reader.has_error());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: a PTX scan of 4294967295 cols and 4294967295 rows announces more points than can be counted\n");
}

TEST(TextReader, WarningsAboutLinesComeOncePerInputHoweverOftenItIsRead)
{
  ScratchDirectory dir("txt_once_");
  const std::string name = dir.file("points.txt");
  // a header line, then lines of which every other holds no point, and one value out of range of every
  // point type
  std::string text = "x y z c\n";
  for (int i = 0; i < 30; i++) text += i % 2 ? std::to_string(i) + " 2 3 4\n" : "none\n";
  text += "5 5 5 300\n";
  write_text(name, text);
  std::string expected = "WARNING: cannot parse 'x y z c' with 'xyzc'. skipping ...\n";
  for (int line = 0; line < 9; line++) expected += "WARNING: cannot parse 'none' with 'xyzc'. skipping ...\n";
  expected += "WARNING: classification 300 is out of range of five bits\n";
  expected += "WARNING: 6 more lines that could not be parsed were not printed\n";
  // the passes of a run: a reader that fills its header first (a pass of its own), a second reader of
  // the same input, a reopen, a seek back; only the first pass that reaches a line speaks of it
  testing::internal::CaptureStderr();
  LASreaderTXT first;
  ASSERT_TRUE(first.open(name.c_str(), 0, "xyzc", 0, true));
  EXPECT_EQ(read_all(&first).size(), 16u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  testing::internal::CaptureStderr();
  LASreaderTXT second;
  ASSERT_TRUE(second.open(name.c_str(), 0, "xyzc", 0, false));
  EXPECT_EQ(read_all(&second).size(), 16u);
  ASSERT_TRUE(second.reopen(name.c_str()));
  EXPECT_EQ(read_all(&second).size(), 16u);
  ASSERT_TRUE(second.seek(3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // a pass that stopped early leaves the lines it did not reach to the next pass
  const std::string other = dir.file("other.txt");
  write_text(other, "1 2 3\nbad one\n4 5 6\nbad two\n7 8 9\n");
  testing::internal::CaptureStderr();
  LASreaderTXT early;
  ASSERT_TRUE(early.open(other.c_str(), 0, "xyz", 0, false));
  ASSERT_TRUE(early.read_point());
  ASSERT_TRUE(early.read_point());
  early.close();
  LASreaderTXT whole;
  ASSERT_TRUE(whole.open(other.c_str(), 0, "xyz", 0, false));
  EXPECT_EQ(read_all(&whole).size(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: cannot parse 'bad one' with 'xyz'. skipping ...\n"
            "WARNING: cannot parse 'bad two' with 'xyz'. skipping ...\n");
}

TEST(TextReader, AByteOrderMarkBeforeTheFirstLineIsSkipped)
{
  ScratchDirectory dir("txt_bom_");
  const std::string name = dir.file("marked.txt");
  write_text(name,
             "\xEF\xBB\xBF"
             "1.5 2 3\n4 5 6\n");
  testing::internal::CaptureStderr();
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, false));
  const std::vector<ReadPoint> points = read_all(&reader);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].x, 1.5);
  EXPECT_FALSE(reader.has_error());
}

TEST(TextReader, DigitsBelowTheAutomaticScaleFactorsAreSaidOncePerInput)
{
  ScratchDirectory dir("txt_digits_");
  struct Case
  {
    const char* text;
    const double* rescale;  // requested scale factors, or none
    const char* said;       // the rounding said, or empty
  };
  static const double fine[3] = {0.001, 0.001, 0.001};
  static const double fine_xy[3] = {0.001, 0.001, 0};
  static const double coarse[3] = {0.01, 0.01, 0.01};
  const Case cases[] = {
      {"630000.12 5400000.46 12.35\n630000.5 5400000 12\n", nullptr, ""},
      {"630000.12 5400000.46 12.35\n630000.123 5400000.456 12.345\n", nullptr, "(630000.123 is stored as 630000.12)"},
      {"630000.12 5400000.46 12.346\n", nullptr, "(12.346 is stored as 12.35)"},
      {"630000.123 5400000.456 12.345\n", fine, ""},
      // an axis left automatic is still checked
      {"630000.123 5400000.456 12.346\n", fine_xy, "(12.346 is stored as 12.35)"},
      // the rounding to scale factors asked for is what was asked: not said, on every axis or on some
      {"630000.123 5400000.456 12.345\n", coarse, ""},
      {"630000.1234 5400000.4567 12.35\n", fine_xy, ""},
      // longitude and latitude get 1e-7
      {"13.4050001 52.5200001 34.5\n", nullptr, ""},
      {"13.40500012 52.5200001 34.5\n", nullptr, "(13.40500012 is stored as 13.4050001)"},
  };
  int number = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    const std::string name = dir.file("p" + std::to_string(number++) + ".txt");
    write_text(name, c.text);
    testing::internal::CaptureStderr();
    // two passes over the input: the second says nothing again
    for (int pass = 0; pass < 2; pass++)
    {
      LASreaderTXT reader;
      reader.set_scale_factor(c.rescale);
      ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, pass == 0));
      read_all(&reader);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.said == '\0')
    {
      EXPECT_EQ(err, "");
      continue;
    }
    const bool geographic = c.text[0] == '1';
    EXPECT_EQ(err, "WARNING: coordinates of '" + name + "' have digits below the scale factors " +
                       (geographic  ? "1e-07 1e-07 0.01"
                        : c.rescale ? "0.001 0.001 0.01"
                                    : "0.01 0.01 0.01") +
                       " and are rounded to them " + c.said +
                       ". to keep them, read with finer ones: '-rescale' (or '-rescale_xy', '-rescale_z')\n");
  }
}

TEST(TextReader, SeekingBackReadsTheFileAgain)
{
  ScratchDirectory dir("txt_seek_");
  const std::string name = dir.file("seek.txt");
  std::string text;
  for (int i = 0; i < 10; i++) text += std::to_string(i) + " 0 0\n";
  write_text(name, text);
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, true));
  for (int i = 0; i < 8; i++) ASSERT_TRUE(reader.read_point());
  ASSERT_TRUE(reader.seek(5));
  ASSERT_TRUE(reader.read_point());
  EXPECT_DOUBLE_EQ(reader.point.get_x(), 5);
}

}  // namespace
