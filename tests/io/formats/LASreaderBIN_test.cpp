/*
 * Checks the BIN reader and writer, alone, against each other and through LASreadOpener with
 * merged files. Reader tests build a file as a byte string, with bin_header giving the header and
 * records appended behind it, and write it to a scratch folder. Writer tests send LASpoint values
 * through LASwriterBIN and, except for the pipe, read the file back with LASreaderBIN. The writer
 * must be closed before the file is read, since closing also corrects the point count in the
 * header. Damaged or odd input is compared by exact message, point count and error flag.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/formats/LASreaderBIN.hpp"
#include "io/formats/LASwriterBIN.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Appends a value's bytes as they lie in memory. The calls name the type because its width decides
// the layout: a literal 0 would otherwise add four bytes where two are meant.
template <typename T>
void put(std::string& bytes, T value)
{
  bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Builds a header of 56 bytes: 12 for three integers, 4 letters, 8 for count and units, 24 for the
// origin and 8 for the time and colour flags. The recognition value is a parameter only so that a
// test can pass a wrong one.
std::string bin_header(I32 version, I32 points, I32 units, double ox, double oy, double oz, I32 time, I32 colour,
                       I32 recognition = 970401)
{
  std::string bytes;
  put<I32>(bytes, 56);
  put<I32>(bytes, version);
  put<I32>(bytes, recognition);
  bytes += "CXYZ";
  put<I32>(bytes, points);
  put<I32>(bytes, units);
  put<double>(bytes, ox);
  put<double>(bytes, oy);
  put<double>(bytes, oz);
  put<I32>(bytes, time);
  put<I32>(bytes, colour);
  return bytes;
}

// a BIN file of one point of the record form of 20020715 in the given units, its x origin given
std::string one_point_bin(I32 units, double x_origin, I32 x, I32 y, I32 z)
{
  std::string bytes = bin_header(20020715, 1, units, x_origin, 0, 0, 0, 0);
  put<I32>(bytes, x);
  put<I32>(bytes, y);
  put<I32>(bytes, z);
  // The eight zero bytes fill up the 20-byte record: code, echo, two unused bytes, line and
  // intensity. Time and colour are absent because their header flags are 0.
  return bytes + std::string(8, '\0');
}

TEST(BinReader, BothRecordFormsReadToTheExpectedPoints)
{
  ScratchDirectory dir("bin_forms_");
  // the same two points in 16-byte and 20-byte records, with time and colour
  std::string old_form = bin_header(20010712, 2, 100, 1000, 2000, 0, 1, 1);
  std::string new_form = bin_header(20020715, 2, 100, 1000, 2000, 0, 1, 1);
  // The values both record forms must be able to hold: the 16-byte form has 8 bits for the line
  // and 14 for the intensity, so line must stay below 256 and intensity below 16384.
  struct Record
  {
    I32 X, Y, Z;
    U8 code, echo;
    U16 line, intensity;
    U32 time;
    U8 r, g, b;
  };
  const Record records[] = {{1100, 2500, -300, 2, 0, 7, 300, 5000, 255, 1, 0},
                            {900, 2000, 12345, 33, 2, 12, 16383, 10, 0, 0, 9}};
  for (const Record& r : records)
  {
    // The 16-byte form puts the attributes before the coordinates, the 20-byte form after them.
    put<U8>(old_form, r.code);
    put<U8>(old_form, static_cast<U8>(r.line));
    // Echo takes the two bits above the intensity. For the second record this is 16383 + 2 * 16384
    // = 49151.
    put<U16>(old_form, static_cast<U16>(r.intensity | (r.echo << 14)));
    put<I32>(old_form, r.X);
    put<I32>(old_form, r.Y);
    put<I32>(old_form, r.Z);
    put<I32>(new_form, r.X);
    put<I32>(new_form, r.Y);
    put<I32>(new_form, r.Z);
    put<U8>(new_form, r.code);
    put<U8>(new_form, r.echo);
    // Two filler bytes that bring the record to 20; without them the line and intensity would be
    // read from the wrong place.
    put<U16>(new_form, 0);
    put<U16>(new_form, r.line);
    put<U16>(new_form, r.intensity);
    // Time and colour follow the record in the same way in both forms: four bytes of time, three
    // of colour and one to fill up, so a record grows by 8 bytes.
    for (std::string* form : {&old_form, &new_form})
    {
      put<U32>(*form, r.time);
      put<U8>(*form, r.r);
      put<U8>(*form, r.g);
      put<U8>(*form, r.b);
      put<U8>(*form, 0);
    }
  }
  // Both forms go through the same checks, so a difference in decoding one of them shows up
  // against the same numbers.
  for (const std::string* form : {&old_form, &new_form})
  {
    const std::string name = dir.file("p.bin");
    write_text(name, *form);
    LASreaderBIN reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(reader.get_format(), 3);
    EXPECT_EQ(reader.header.point_data_format, 3);
    EXPECT_EQ(reader.header.point_data_record_length, 34);
    EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.01);
    // The header's origin is in units, and the LAS offset is its negative in coordinates: -1000 /
    // 100 = -10.
    EXPECT_DOUBLE_EQ(reader.header.x_offset, -10);
    const std::vector<ReadPoint> points = read_all(&reader);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].x, 1);  // (1100 - 1000) / 100
    EXPECT_DOUBLE_EQ(points[0].y, 5);
    EXPECT_DOUBLE_EQ(points[0].z, -3);
    EXPECT_EQ(points[0].c, 2);
    EXPECT_EQ(points[0].r, 1);
    EXPECT_EQ(points[0].n, 1);
    EXPECT_EQ(points[0].p, 7);
    EXPECT_EQ(points[0].i, 300);
    // 5000 stored time units make 1.0, so one unit is 0.0002.
    EXPECT_DOUBLE_EQ(points[0].t, 1.0);
    // A colour byte becomes the high byte of the 16-bit value: 255 * 256 = 65280, and 1 gives 256
    // below.
    EXPECT_EQ(points[0].R, 65280);
    EXPECT_EQ(points[0].G, 256);
    EXPECT_EQ(points[1].c, 1);  // code 33 keeps its low five bits
    EXPECT_EQ(points[1].r, 2);  // echo 2: return 2 of 3
    EXPECT_EQ(points[1].n, 3);
    EXPECT_EQ(points[1].i, 16383);
    EXPECT_DOUBLE_EQ(points[1].z, 123.45);
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(BinRoundTrip, LasPointsKeepWhatBinHolds)
{
  ScratchDirectory dir("bin_round_");
  LASheader header;
  header.point_data_format = 3;
  header.point_data_record_length = 34;
  header.x_scale_factor = header.y_scale_factor = 0.01;
  header.z_scale_factor = 0.001;
  header.x_offset = 500000;
  header.y_offset = 5000000;
  header.number_of_point_records = 7;  // three arrive: the count is put right at close
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 3, 34));
  // A point as written, with back_r and back_n for the returns expected after reading. BIN has
  // only the echo code for returns, so the pair is not always kept: 3 of 3 comes back as 2 of 2,
  // and 2 of 4 as 2 of 3.
  struct Values
  {
    I32 X, Y, Z;
    U16 intensity;
    U8 r, n, c;
    U16 source;
    double t;
    U16 R, G, B;
    U8 back_r, back_n;
  };
  const Values values[] = {{123456, -98765, 4321, 20000, 1, 1, 2, 300, 1.0, 65535, 256, 0, 1, 1},
                           {0, 0, -5, 7, 3, 3, 31, 12, 12345.6788, 512, 0, 65280, 2, 2},
                           {-50, 50, 999999, 0, 2, 4, 6, 65535, 0.0, 0, 0, 0, 2, 3}};
  // The two names select the record form: ts8 writes the narrow fields for line and intensity,
  // ts16 the full 16-bit ones.
  for (const char* parse : {"ts8", "ts16"})
  {
    SCOPED_TRACE(parse);
    const std::string name = dir.file("round.bin");
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, parse));
    for (const Values& v : values)
    {
      point.X = v.X;
      point.Y = v.Y;
      point.Z = v.Z;
      point.intensity = v.intensity;
      point.return_number = v.r;
      point.number_of_returns = v.n;
      point.classification = v.c;
      point.point_source_ID = v.source;
      point.gps_time = v.t;
      point.rgb[0] = v.R;
      point.rgb[1] = v.G;
      point.rgb[2] = v.B;
      ASSERT_TRUE(writer.write_point(&point));
    }
    // Has to come before the reader opens the file: it changes the count in the header from the 7
    // announced to the 3 written.
    EXPECT_GT(writer.close(), 0);
    const bool wide = std::string(parse) == "ts16";
    LASreaderBIN reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(reader.point_total, 3);
    EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.001);  // the finest scale factor gives the units
    size_t k = 0;
    while (reader.read_point())
    {
      const Values& v = values[k++];
      const LASpoint& q = reader.point;
      EXPECT_DOUBLE_EQ(q.get_x(), v.X * 0.01 + 500000);
      EXPECT_DOUBLE_EQ(q.get_y(), v.Y * 0.01 + 5000000);
      EXPECT_DOUBLE_EQ(q.get_z(), v.Z * 0.001);
      // The narrow form keeps the low 14 bits, so 20000 comes back as 20000 - 16384 = 3616.
      EXPECT_EQ(q.intensity, wide ? v.intensity : (v.intensity & 0x3FFF));
      EXPECT_EQ(q.return_number, v.back_r);
      EXPECT_EQ(q.number_of_returns, v.back_n);
      EXPECT_EQ(q.classification, v.c);
      // The narrow form keeps the low 8 bits of the source: 300 comes back as 44, and 65535 as
      // 255.
      EXPECT_EQ(q.point_source_ID, wide ? v.source : (v.source & 255));
      // Half of the 0.0002 time step is the most that rounding to a step can cost. The value
      // 12345.6788 is a whole number of steps, 61728394.
      EXPECT_NEAR(q.gps_time, v.t, 0.0001);
      // Only the high byte of a colour survives, so 65535 comes back as 65280 while 512 is kept.
      EXPECT_EQ(q.rgb[0], v.R & 0xFF00);
      EXPECT_EQ(q.rgb[2], v.B & 0xFF00);
    }
    EXPECT_EQ(k, 3u);
  }
}

TEST(BinWriter, ScaleFactorsAboveOneAndValuesBeyondTheRecordsRange)
{
  ScratchDirectory dir("bin_write_");
  LASheader header;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 10.0;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28));
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  // The block ends the writer's life before the same file is opened for reading.
  const std::string name = dir.file("coarse.bin");
  {
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
    point.X = 3;
    point.Y = -4;
    point.Z = 5;
    ASSERT_TRUE(writer.write_point(&point));
    // The time field is unsigned, so a negative time has no stored form. The point must be
    // refused, not wrapped around to a large time.
    point.gps_time = -1.0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.write_point(&point));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: GPS time -1.000000 cannot be stored in a BIN record\n");
    writer.close();
    // The failed write has to stay visible after close, for callers that look at the flag only
    // once at the end.
    EXPECT_TRUE(writer.has_error());
  }
  LASreaderBIN reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  // The point accepted before the refusal is still in the file. Its 3 steps of 10 must come back
  // as 30, which a step finer than the scale factor can hold exactly.
  ASSERT_TRUE(reader.read_point());
  EXPECT_DOUBLE_EQ(reader.point.get_x(), 30);
  EXPECT_DOUBLE_EQ(reader.point.get_y(), -40);
}

// BIN keeps one step for all three axes, the finest scale factor: a step whose inverse is a whole
// number of units, and the other scale factors whole multiples of it. Points come back exactly, or
// the output is refused when it is opened, before a point is written.
TEST(BinWriter, TheStepOfTheFinestScaleFactorHoldsThePointsOrIsRefused)
{
  struct Case
  {
    double x, y, z;  // scale factors
    const char* refusal;
  };
  // A null refusal means the header is accepted. With 0.01 and 0.3 the step is 0.01 and 0.3 is 30
  // steps, so it fits; with 0.25 and 0.1 the ratio is 2.5, so it does not. Alone, 0.3 fails
  // because 1 / 0.3 is not whole.
  const Case cases[] = {
      {0.01, 0.01, 0.001, nullptr},
      {0.25, 0.25, 0.25, nullptr},
      {1e-7, 1e-7, 0.001, nullptr},
      {1e-5, 1e-5, 1e-5, nullptr},
      {0.3, 0.3, 0.3, "ERROR: scale factor 0.3 cannot be written as BIN units\n"},
      {0.01, 0.01, 0.3, nullptr},
      {2.5, 2.5, 2.5, "ERROR: scale factor 2.5 cannot be written as BIN units\n"},
      {0.25, 0.25, 0.1, "ERROR: scale factors 0.25 0.25 0.1 cannot be written as BIN units of one step\n"},
  };
  ScratchDirectory dir("bin_steps_");
  const std::string name = dir.file("steps.bin");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    LASheader header;
    header.point_data_format = 1;
    header.point_data_record_length = 28;
    header.x_scale_factor = c.x;
    header.y_scale_factor = c.y;
    header.z_scale_factor = c.z;
    header.x_offset = 0.0;
    header.y_offset = 0.0;
    header.z_offset = 0.0;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, 1, 28));
    // The z values must also fit 32 bits once they are counted in the finest step: for 1e-7 beside
    // 0.001 the last one becomes 99999 * 10000 = 999990000.
    const I32 stored[2][3] = {{1234567, -76543, 1001}, {-3, 7, 99999}};
    LASwriterBIN writer;
    testing::internal::CaptureStderr();
    const bool opened = writer.open(name.c_str(), &header, nullptr);
    // The capture spans open alone, which proves that the refusal comes before a point is offered.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.refusal ? c.refusal : "");
    EXPECT_EQ(opened, c.refusal == nullptr);
    if (!opened) continue;
    for (const auto& xyz : stored)
    {
      point.X = xyz[0];
      point.Y = xyz[1];
      point.Z = xyz[2];
      ASSERT_TRUE(writer.write_point(&point));
    }
    writer.close();
    LASreaderBIN reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    for (const auto& xyz : stored)
    {
      // the same multiple of each scale factor, to the last bit a double of it can differ in
      ASSERT_TRUE(reader.read_point());
      // The expected coordinate is computed from the header given to the writer, not from the one
      // read back, so an error in the stored units or origin cannot cancel out.
      EXPECT_DOUBLE_EQ(reader.point.get_x(), header.get_x(xyz[0]));
      EXPECT_DOUBLE_EQ(reader.point.get_y(), header.get_y(xyz[1]));
      EXPECT_DOUBLE_EQ(reader.point.get_z(), header.get_z(xyz[2]));
    }
  }
}

// Records the header does not count, and a version other than the two known, are said once when the
// file is opened; the points the header counts are read as before.
TEST(BinReader, CountsAndVersionsThatDisagreeWithTheDataAreSaid)
{
  // A whole record of the 16-byte form, without time and colour. The unknown version is read in
  // this form too, so its data fits.
  const std::string record = std::string(16, '\0');
  struct Case
  {
    const char* name;
    std::string bytes;
    I64 points;
    std::string message;
  };
  const Case cases[] = {
      {"count of the records", bin_header(20010712, 3, 100, 0, 0, 0, 0, 0) + record + record + record, 3, ""},
      {"count below the records", bin_header(20010712, 1, 100, 0, 0, 0, 0, 0) + record + record + record, 1,
       "WARNING: BIN file holds 2 record(s) after the 1 its header counts. they are not read\n"},
      {"unknown version", bin_header(12345, 1, 100, 0, 0, 0, 0, 0) + record, 1,
       "WARNING: BIN version 12345 is unknown. it is read as version 20010712\n"},
  };
  ScratchDirectory dir("bin_counts_");
  const std::string name = dir.file("counted.bin");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderBIN reader;
    // The reader is passed in rather than made by the helper, so that its error flag can still be
    // asked for after the read.
    const DamagedRead read = read_damaged(reader, name, c.bytes);
    EXPECT_EQ(read.messages, c.message);
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.count, c.points);
    // Surplus records and an unknown version are warnings; neither may make the read count as
    // failed.
    EXPECT_FALSE(reader.has_error());
  }
}

// A pipe cannot seek, so the header that has already gone out with the count 2 can no longer be
// changed to 1. The output then disagrees with its header, and close must report this.
TEST(BinWriter, ACountThatCannotBePutRightOnAPipeIsAnError)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over the write end, so fclose closes it and only the read end is closed by
  // hand. Header and record are far smaller than a pipe's buffer, so nobody has to read for the
  // write to finish.
  FILE* out = fdopen(fds[1], "wb");
  ASSERT_NE(out, nullptr);
  LASheader header;
  header.number_of_point_records = 2;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, 20));
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(out, &header, nullptr));
  ASSERT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: stream not seekable. cannot update header from 2 to 1 points.\n");
  EXPECT_TRUE(writer.has_error());
  // The stream was opened by the test and is closed by it, after the writer is done. The read end
  // stays open until then, because flushing into a pipe without a reader raises SIGPIPE.
  std::fclose(out);
  close(fds[0]);
}

TEST(BinReader, DamagedFilesEndWithAnErrorLine)
{
  struct Case
  {
    const char* name;
    std::string bytes;
    bool opens;
    I64 points;
    std::string message;
  };
  const std::string one_record = std::string(16, '\0');
  // Faults in the header are refused at open; missing records are found only while reading. The
  // cut record has the time flag set, so its records take 24 bytes: 30 bytes hold one and a
  // quarter, which gives one point and then the error. The message says row for the 16-byte form
  // and point for the 20-byte form.
  const Case cases[] = {
      {"short header", bin_header(20010712, 1, 100, 0, 0, 0, 0, 0).substr(0, 30), false, 0,
       "ERROR: reading terrasolid header\n"},
      {"wrong recognition value", bin_header(20010712, 1, 100, 0, 0, 0, 0, 0, 12345) + one_record, false, 0,
       "ERROR: corrupt BIN header. recognition value 12345 is not 970401\n"},
      {"negative count", bin_header(20010712, -4, 100, 0, 0, 0, 0, 0) + one_record, false, 0,
       "ERROR: corrupt terrasolid header. number of points -4 is negative\n"},
      {"zero units", bin_header(20010712, 1, 0, 0, 0, 0, 0, 0) + one_record, false, 0,
       "ERROR: corrupt terrasolid header. units 0 are not positive\n"},
      {"huge count", bin_header(20010712, 2000000000, 100, 0, 0, 0, 0, 0) + one_record, true, 1,
       "ERROR: reading terrasolid row after 1 of 2000000000\n"},
      {"cut record", bin_header(20020715, 2, 100, 0, 0, 0, 1, 0) + std::string(30, '\0'), true, 1,
       "ERROR: reading terrasolid point after 1 of 2\n"},
  };
  ScratchDirectory dir("bin_damage_");
  const std::string name = dir.file("damaged.bin");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderBIN reader;
    const DamagedRead read = read_damaged(reader, name, c.bytes);
    EXPECT_EQ(read.messages, c.message);
    ASSERT_EQ(read.opened, c.opens);
    EXPECT_EQ(read.count, c.points);
    // The files that open all run out of data and must set the flag, while the refused ones report
    // by open's result and leave it clear, so the flag equals opened.
    EXPECT_EQ(reader.has_error(), read.opened);
  }
}

TEST(BinReader, MergedFilesWithDifferentUnitsGiveRightCoordinates)
{
  ScratchDirectory dir("bin_merged_");
  const std::string a = dir.file("a.bin");
  const std::string b = dir.file("b.bin");
  // With 1000 units the coordinates are 1.234, 5.678 and -0.009. The other file's steps of 0.1 are
  // whole multiples of 0.001, so one grid can hold both files without moving a point.
  const std::string fine = one_point_bin(1000, 0, 1234, 5678, -9);
  const std::string coarse = one_point_bin(10, 50, 75, 31, 2);  // x (75 - 50) / 10 = 2.5
  write_text(a, fine);
  write_text(b, coarse);
  Arguments args({"-i", a, b, "-merged"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
  // The opener hands over the reader it creates, and the unique_ptr deletes it at the end of the
  // test.
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_TRUE(reader);
  const std::vector<ReadPoint> points = read_all(reader.get());
  EXPECT_FALSE(reader->has_error());
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].x, 1.234);
  EXPECT_DOUBLE_EQ(points[0].y, 5.678);
  EXPECT_DOUBLE_EQ(points[0].z, -0.009);
  // Taking the units or origin of the first file for the second would give 0.075 or 0.025 here
  // instead of 2.5.
  EXPECT_DOUBLE_EQ(points[1].x, 2.5);
  EXPECT_DOUBLE_EQ(points[1].y, 3.1);
  EXPECT_DOUBLE_EQ(points[1].z, 0.2);
}

// Merged BIN files whose grids no common decimal grid holds within 32 bits are read on the first
// file's; the points that moved say the largest move once they have been read.
TEST(BinReader, MergedFilesOfGridsNoCommonGridHoldsSayTheLargestMove)
{
  ScratchDirectory dir("bin_merged_");
  const std::string a = dir.file("a.bin");
  const std::string b = dir.file("b.bin");
  const std::string fine = one_point_bin(1000, 0, 1234, 5678, -9);
  // thirds: 0.3333333333333333, 0.6666666666666666 and 0.9999999999999999 as their decimals
  const std::string thirds = one_point_bin(3, 0, 1, 2, 3);
  write_text(a, fine);
  write_text(b, thirds);
  Arguments args({"-i", a, b, "-merged"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
  // The capture must run until the points have been read, because the largest move is known only
  // after the last point.
  testing::internal::CaptureStderr();
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_TRUE(reader);
  // Compared exactly: the merged header has to carry the first file's own scale factor, not a
  // finer one chosen to hold the thirds.
  EXPECT_EQ(reader->header.x_scale_factor, 0.001);
  const std::vector<ReadPoint> points = read_all(reader.get());
  // The middle part that the three axis warnings share. The moves behind it are the distances to
  // the nearest 0.001: one third goes down to 0.333, two thirds go up to 0.667, and the z just
  // below 1 goes up to 1.
  const std::string moved = "' moved onto the merged grid of scale factor 0.001, the largest move ";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: x coordinates of '" + b + moved + "0.0003333333333333\nWARNING: y coordinates of '" + b + moved +
                "0.0003333333333334\nWARNING: z coordinates of '" + b + moved + "0.0000000000000001\n");
  EXPECT_FALSE(reader->has_error());
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[1].x, 0.333);
  EXPECT_DOUBLE_EQ(points[1].y, 0.667);
  EXPECT_DOUBLE_EQ(points[1].z, 1.0);
}

}  // namespace
