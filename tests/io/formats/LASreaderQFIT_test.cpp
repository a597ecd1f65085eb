/*
 * Checks the QFIT reader and writer against files made word by word and against each other.
 * qfit_file() lays out two header records followed by the point records in a chosen record length
 * and byte order, and the tests compare what LASreaderQFIT makes of them with known numbers. The
 * writer tests go the other way: points are written, the writer is closed, and the file is then
 * read back or its bytes are examined. The units are thousandths for time, elevation and angles
 * and millionths of a degree for coordinates, which is where the expected values come from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/formats/LASreaderQFIT.hpp"
#include "io/formats/LASwriterQFIT.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/io/formats/side_format_support.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// With big set, the four bytes are reversed from the host order, so on a little-endian host 40
// goes from 28 00 00 00 to 00 00 00 28 in hex.
void put_word(std::string& bytes, I32 value, bool big)
{
  U8 b[4];
  std::memcpy(b, &value, 4);
  if (big) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
  bytes.append(reinterpret_cast<const char*>(b), 4);
}

// a QFIT file of `length`-byte records with the given records (words beyond those given are 0)
const I32 FIRST_RECORD_AFTER_HEADER = -2147483647 - 1;

// The header fills two records: the length word opens the first, and the second holds -9000000 and
// then the offset of the first point. The default offset is a marker replaced by 2 * length; other
// values, negative ones included, are written as given, which lets a test place a wrong one. The
// length must be at least 8 for the filler sizes to stay positive.
std::string qfit_file(I32 length, bool big, const std::vector<std::vector<I32>>& records,
                      I32 offset = FIRST_RECORD_AFTER_HEADER)
{
  std::string bytes;
  put_word(bytes, length, big);
  bytes += std::string(static_cast<size_t>(length - 4), 'h');
  put_word(bytes, -9000000, big);
  put_word(bytes, offset == FIRST_RECORD_AFTER_HEADER ? 2 * length : offset, big);
  bytes += std::string(static_cast<size_t>(length - 8), 'h');
  for (const std::vector<I32>& words : records)
  {
    // Words beyond the record length are dropped as well: a 40-byte record has ten words, so the
    // eleventh value of the test records reaches the file only at lengths 48 and 56.
    for (int w = 0; w < length / 4; w++) put_word(bytes, w < static_cast<int>(words.size()) ? words[w] : 0, big);
  }
  return bytes;
}

TEST(QfitReader, RecordsOfEveryLengthAndByteOrderReadToTheExpectedPoints)
{
  ScratchDirectory dir("qfit_forms_");
  // In the order time, latitude, longitude, elevation, with intensity at index 5, azimuth at 6
  // and, in 48-byte records, the pulse width at 10.
  const std::vector<std::vector<I32>> records = {
      {1500, 70123456, 359000000, 1234, 0, 300, 180000, -2500, 1500, 0, 7},
      {2000, -10000000, 12000000, -50, 0, 70000, 90000, 0, 0, 0, 255},
      {2500, 0, 0, 0, 0, 1, 360000, 0, 0, 0, 0},
  };
  for (I32 length : {40, 48, 56})
  {
    for (bool big : {false, true})
    {
      SCOPED_TRACE(std::to_string(length) + (big ? " big-endian" : " little-endian"));
      const std::string name = dir.file("p.qi");
      write_text(name, qfit_file(length, big, records));
      LASreaderQFIT reader;
      ASSERT_TRUE(reader.open(name.c_str()));
      EXPECT_EQ(reader.get_format(), 4);
      EXPECT_EQ(reader.header.point_data_format, 1);
      // The 48-byte form has one attribute more, the pulse width, and it takes one extra byte: 41
      // bytes per point instead of 40.
      EXPECT_EQ(reader.header.attribute_count, length == 48 ? 4 : 3);
      EXPECT_EQ(reader.header.point_data_record_length, length == 48 ? 28 + 13 : 28 + 12);
      EXPECT_GE(reader.header.find_vlr("LASF_Projection", 34735), 0);
      std::vector<LASpoint> points;
      std::vector<ReadPoint> read;
      while (reader.read_point())
      {
        const LASpoint& q = reader.point;
        read.push_back(
            {q.get_x(), q.get_y(), q.get_z(), q.gps_time, q.intensity, 0, 0, q.scan_angle_rank, 0, 0, 0, 0, 0});
      }
      ASSERT_EQ(read.size(), 3u);
      // 359000000 millionths are 359 degrees east, which comes back as 359 - 360 = -1.
      EXPECT_DOUBLE_EQ(read[0].x, -1.0);
      EXPECT_DOUBLE_EQ(read[0].y, 70.123456);
      EXPECT_DOUBLE_EQ(read[0].z, 1.234);
      EXPECT_DOUBLE_EQ(read[0].t, 1.5);
      EXPECT_EQ(read[0].i, 300);
      EXPECT_EQ(read[0].c, 0);  // azimuth 180000: scan angle 0
      // Intensity has 16 bits in the point, so 70000 keeps its low part, 70000 - 65536 = 4464.
      EXPECT_EQ(read[1].i, 70000 & 0xFFFF);
      // The scan angle is the azimuth less 180 degrees: 90 - 180 = -90.
      EXPECT_EQ(read[1].c, -90);
      EXPECT_EQ(read[2].c, 127);  // 180 limited to 127
      // The header bounds must use the wrapped longitude: with 359 left as it is, the minimum
      // would be 0 and the maximum 359.
      EXPECT_DOUBLE_EQ(reader.header.min_x, -1.0);
      EXPECT_DOUBLE_EQ(reader.header.max_x, 12.0);
      EXPECT_FALSE(reader.has_error());
    }
  }
}

TEST(QfitRoundTrip, LongitudeLatitudePointsKeepWhatQfitHolds)
{
  ScratchDirectory dir("qfit_round_");
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.x_scale_factor = header.y_scale_factor = 1e-7;
  header.min_x = -75;
  header.max_x = 10;
  header.min_y = 60;
  header.max_y = 80;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28));
  struct Values
  {
    I32 X, Y, Z;
    double t;
    U16 intensity;
    I8 angle;
  };
  // The values are chosen to survive the coarser units of the file: 612345670 at 1e-7 is 61.234567
  // degrees, which is a whole number of millionths, and 1.234 seconds are 1234 thousandths.
  const Values values[] = {{-745000000, 700000000, 12345, 1.234, 65535, -20}, {95000000, 612345670, -7, 0.0, 0, 33}};
  const std::string name = dir.file("round.qi");
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header));
  for (const Values& v : values)
  {
    point.X = v.X;
    point.Y = v.Y;
    point.Z = v.Z;
    point.gps_time = v.t;
    point.intensity = v.intensity;
    point.scan_angle_rank = v.angle;
    ASSERT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
  LASreaderQFIT reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  size_t k = 0;
  while (reader.read_point())
  {
    const Values& v = values[k++];
    const LASpoint& q = reader.point;
    EXPECT_DOUBLE_EQ(q.get_x(), v.X * 1e-7);  // millionths of a degree hold these
    EXPECT_DOUBLE_EQ(q.get_y(), v.Y * 1e-7);
    EXPECT_DOUBLE_EQ(q.get_z(), v.Z * 0.01);
    EXPECT_DOUBLE_EQ(q.gps_time, v.t);
    EXPECT_EQ(q.intensity, v.intensity);
    EXPECT_EQ(q.scan_angle_rank, v.angle);
  }
  // Without this count, a file that reads back empty would pass, as the loop would compare
  // nothing.
  EXPECT_EQ(k, 2u);
}

// A QFIT output named by the write opener gets the records its attributes need: 48 bytes where the
// points carry a pulse width, which then comes back, and 40 bytes otherwise, as before.
TEST(QfitWriter, OutputsKeepThePulseWidthOfTheirPoints)
{
  ScratchDirectory dir("qfit_pulse_");
  const std::vector<std::vector<I32>> records = {
      {1500, 70123456, 359000000, 1234, 0, 300, 180000, -2500, 1500, 0, 7},
      {2000, -10000000, 12000000, -50, 0, 70000, 90000, 0, 0, 0, 255},
  };
  for (I32 length : {40, 48, 56})
  {
    SCOPED_TRACE(length);
    const std::string in = dir.file("in.qi");
    const std::string out = dir.file("out.qi");
    write_text(in, qfit_file(length, false, records));
    LASreaderQFIT reader;
    ASSERT_TRUE(reader.open(in.c_str()));
    // No format is named, so the opener has the ending of the file name to go by.
    Arguments args({"-o", out});
    LASwriteOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv()));
    std::unique_ptr<LASwriter> writer(opener.open(&reader.header));
    ASSERT_TRUE(writer);
    while (reader.read_point()) ASSERT_TRUE(writer->write_point(&reader.point));
    writer->close();
    EXPECT_FALSE(writer->has_error());
    // Input of 56 bytes carries no pulse width attribute, so it is written in 40-byte records like
    // the shortest form.
    const I32 written = length == 48 ? 48 : 40;
    const std::string bytes = read_text(out);
    // Two header records and two points make four records, so 192 bytes at length 48 and 160 at
    // length 40.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(written) * 4);
    I32 first_word = 0;
    std::memcpy(&first_word, bytes.data(), 4);
    EXPECT_EQ(first_word, written);
    LASreaderQFIT back;
    ASSERT_TRUE(back.open(out.c_str()));
    const I32 pulse_width = back.header.get_attribute_index("pulse width");
    EXPECT_EQ(pulse_width >= 0, length == 48);
    for (const std::vector<I32>& record : records)
    {
      ASSERT_TRUE(back.read_point());
      if (pulse_width >= 0)
      {
        // The second record holds 255, which compares equal only if the byte is read as unsigned.
        EXPECT_EQ(back.point.extra_bytes[back.header.get_attribute_start(pulse_width)], record[10]);
      }
    }
  }
}

TEST(QfitWriter, TimesAndCoordinatesARecordCannotHoldFailTheWrite)
{
  ScratchDirectory dir("qfit_write_");
  LASheader header;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28));
  struct Case
  {
    double t;
    double x;
    std::string message;
  };
  // Time is kept in thousandths in a signed 32-bit word: 2147484 seconds would be 2147484000, just
  // over the limit of 2147483647. Likewise 5000 degrees would be 5000000000 millionths.
  const Case cases[] = {
      {-1.0, 0, "ERROR: GPS time -1.000000 cannot be stored in a QFIT record\n"},
      {2147484.0, 0, "ERROR: GPS time 2147484.000000 cannot be stored in a QFIT record\n"},
      {1.0, 5000.0, "ERROR: point (5000 0 0) cannot be stored in a QFIT record\n"},
  };
  for (const Case& c : cases)
  {
    // A new writer per case, because a failed write leaves has_error() set even after close().
    LASwriterQFIT writer;
    ASSERT_TRUE(writer.open(dir.file("w.qi").c_str(), &header));
    point.gps_time = c.t;
    point.X = static_cast<I32>(c.x / header.x_scale_factor);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.write_point(&point));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    writer.close();
    EXPECT_TRUE(writer.has_error());
  }
}

TEST(QfitReader, DamagedFilesEndWithAnErrorLine)
{
  std::vector<std::vector<I32>> ten(10, std::vector<I32>{1, 2, 3, 4});
  struct Case
  {
    const char* name;
    std::string bytes;
    bool opens;
    I64 points;
    std::string message;
    bool error = false;  // reading answers has_error()
  };
  // An intact file has 80 header bytes and 400 bytes of records, so offset 100000 lies behind its
  // end and offset 40 inside the header. The short header passes the length word, then fails on
  // the 40 bytes that lead to the offset at byte 44. Length 44 is a whole number of words but not
  // one of the known lengths. The partial record still yields the ten points before it.
  const Case cases[] = {
      {"short header", qfit_file(40, false, {}).substr(0, 20), false, 0,
       "ERROR: reading 40 bytes until point start offset from QFIT header\n"},
      {"empty", "", false, 0, "ERROR: reading QFIT header\n"},
      {"record length 44", qfit_file(44, false, {}), false, 0, "ERROR: corrupt QFIT header.\n"},
      {"offset beyond the file", qfit_file(40, false, ten, 100000), false, 0, "ERROR: corrupt QFIT header.\n"},
      {"offset inside the header", qfit_file(40, false, ten, 40), false, 0, "ERROR: corrupt QFIT header.\n"},
      {"negative offset", qfit_file(40, false, ten, -2000000000), false, 0, "ERROR: corrupt QFIT header.\n"},
      {"ten records", qfit_file(40, false, ten), true, 10, ""},
      {"partial last record", qfit_file(40, false, ten) + "abc", true, 10,
       "WARNING: QFIT file ends with a partial record of 3 bytes\n", true},
  };
  ScratchDirectory dir("qfit_damage_");
  const std::string name = dir.file("damaged.qi");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASreaderQFIT reader;
    const DamagedRead read = read_damaged(reader, name, c.bytes);
    EXPECT_EQ(read.messages, c.message);
    ASSERT_EQ(read.opened, c.opens);
    EXPECT_EQ(read.count, c.points);
    EXPECT_EQ(reader.has_error(), c.error);
  }
}

}  // namespace
