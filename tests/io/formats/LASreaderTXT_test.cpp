// The text reader's fields: every field and attribute written as text comes back, extended returns,
// classes and scan angles choose a point type that holds them, fine coordinates keep their grid.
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

// A LAS header of point type 3 and a few points with every field the text formats carry.
struct Cloud
{
  LASheader header;
  std::vector<LASpoint> points;
};

std::unique_ptr<Cloud> make_cloud()
{
  std::unique_ptr<Cloud> cloud(new Cloud());
  LASheader& h = cloud->header;
  h.point_data_format = 3;
  h.point_data_record_length = 34;
  h.x_offset = 630000;
  h.y_offset = 4830000;
  h.z_offset = 0;
  struct Values
  {
    int X, Y, Z;
    double t;
    int i, r, n, c, u, p, R, G, B;
  };
  const Values values[] = {
      {12345, -6789, 1500, 345678.123456, 0, 1, 1, 2, 0, 0, 0, 0, 0},
      {-2147483000, 2147483000, -100, 0.000001, 65535, 2, 3, 31, 255, 65535, 65535, 1, 256},
      {7, 8, 9, 1e9, 4095, 5, 5, 7, 17, 12, 100, 200, 300},
      {0, 0, 0, -12.5, 1, 3, 7, 0, 1, 1, 1, 1, 1},
  };
  for (const Values& v : values)
  {
    LASpoint point;
    EXPECT_TRUE(point.init(&h, h.point_data_format, h.point_data_record_length));
    point.X = v.X;
    point.Y = v.Y;
    point.Z = v.Z;
    point.gps_time = v.t;
    point.intensity = static_cast<U16>(v.i);
    point.return_number = static_cast<U8>(v.r);
    point.number_of_returns = static_cast<U8>(v.n);
    point.classification = static_cast<U8>(v.c);
    point.user_data = static_cast<U8>(v.u);
    point.point_source_ID = static_cast<U16>(v.p);
    point.rgb[0] = static_cast<U16>(v.R);
    point.rgb[1] = static_cast<U16>(v.G);
    point.rgb[2] = static_cast<U16>(v.B);
    cloud->points.push_back(point);
  }
  return cloud;
}

TEST(TextRoundTrip, EveryFieldComesBackAtTheFileScale)
{
  ScratchDirectory dir("txt_round_");
  std::unique_ptr<Cloud> cloud = make_cloud();
  const std::string name = dir.file("points.txt");
  LASwriterTXT writer;
  ASSERT_TRUE(writer.open(name.c_str(), &cloud->header, "xyztirncupRGB", "comma"));
  for (const LASpoint& point : cloud->points) ASSERT_TRUE(writer.write_point(&point));
  EXPECT_GT(writer.close(), 0);
  EXPECT_FALSE(writer.has_error());

  for (bool populate : {false, true})
  {
    LASreaderTXT reader;
    const double scale[3] = {0.01, 0.01, 0.01};
    const double offset[3] = {630000, 4830000, 0};
    reader.set_scale_factor(scale);
    reader.set_offset(offset);
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyztirncupRGB", 0, populate));
    EXPECT_EQ(reader.header.point_data_format, 3);
    size_t k = 0;
    while (reader.read_point())
    {
      ASSERT_LT(k, cloud->points.size());
      const LASpoint& a = cloud->points[k++];
      const LASpoint& b = reader.point;
      EXPECT_EQ(b.X, a.X);
      EXPECT_EQ(b.Y, a.Y);
      EXPECT_EQ(b.Z, a.Z);
      EXPECT_EQ(b.gps_time, a.gps_time);
      EXPECT_EQ(b.intensity, a.intensity);
      EXPECT_EQ(b.return_number, a.return_number);
      EXPECT_EQ(b.number_of_returns, a.number_of_returns);
      EXPECT_EQ(b.classification, a.classification);
      EXPECT_EQ(b.user_data, a.user_data);
      EXPECT_EQ(b.point_source_ID, a.point_source_ID);
      for (int c = 0; c < 3; c++) EXPECT_EQ(b.rgb[c], a.rgb[c]);
    }
    EXPECT_EQ(k, cloud->points.size());
    EXPECT_FALSE(reader.has_error());
    EXPECT_EQ(reader.header.number_of_point_records, cloud->points.size());
    EXPECT_EQ(reader.header.number_of_points_by_return[1], 1u);
    EXPECT_DOUBLE_EQ(reader.header.min_x, 630000 - 21474830.00);
    EXPECT_DOUBLE_EQ(reader.header.max_y, 4830000 + 21474830.00);
  }
}

TEST(TextRoundTrip, ExtraAttributeColumnsComeBack)
{
  ScratchDirectory dir("txt_extra_");
  const std::string name = dir.file("extra.txt");
  write_text(name, "1 2 3 12.34 -7\n4 5 6 0.01 300\n");
  LASreaderTXT reader;
  reader.add_attribute(3, "height", "cm", 0.01);  // U16 with scale 0.01
  reader.add_attribute(2, "small");               // I8: 300 is clamped
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz01", 0, true));
  ASSERT_EQ(reader.header.attribute_count, 2);
  EXPECT_EQ(reader.header.point_data_record_length, 20 + 3);

  const std::string out = dir.file("extra_out.txt");
  LASwriterTXT writer;
  ASSERT_TRUE(writer.open(out.c_str(), &reader.header, "xyz01"));
  while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
  writer.close();
  // a box within 360 units counts as longitude and latitude: x and y get seven decimals
  EXPECT_EQ(read_text(out), "1.0000000 2.0000000 3.00 12.34 -7\n4.0000000 5.0000000 6.00 0.01 127\n");
}

// A value that scaling makes "nan" is no number: its line is skipped as one whose text holds none. An
// infinite value is clamped to the integer type's range like any other value beyond it.
TEST(TextReader, IntegerAttributeThatIsNoNumberSkipsItsLine)
{
  ScratchDirectory dir("txt_nan_attribute_");
  const std::string name = dir.file("nan.txt");
  write_text(name, "4 5 6 7\n1 2 3 0\n8 9 10 -1\n");
  LASreaderTXT reader;
  reader.add_attribute(6, "signed", nullptr, 1.0, 0.0, std::numeric_limits<double>::infinity(), 0.0);
  testing::internal::CaptureStderr();
  const bool opened = reader.open(name.c_str(), 0, "xyz0", 0, false);
  std::vector<double> xs, values;
  while (reader.read_point())
  {
    xs.push_back(reader.point.get_x());
    values.push_back(reader.point.get_attribute_as_float(0));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: attribute 0 of type I32 is inf. clamped to [-2147483648 2147483647] range.\n"
            "WARNING: cannot parse '1 2 3 0' with 'xyz0'. skipping ...\n"
            "WARNING: attribute 0 of type I32 is -inf. clamped to [-2147483648 2147483647] range.\n");
  ASSERT_TRUE(opened);
  EXPECT_EQ(xs, std::vector<double>({4, 8}));
  EXPECT_EQ(values, std::vector<double>({2147483647.0, -2147483648.0}));
}

TEST(TextRoundTrip, AttributesWithOneOptionBitComeBack)
{
  // descriptors that set one of the scale and offset bits and store 0 in the other slot's place
  LASheader header;
  header.point_data_format = 0;
  header.point_data_record_length = 20 + 4;
  LASattribute offset_only(LASattribute::I16_TYPE, "offset only");
  offset_only.scale[0] = 0.0;
  offset_only.set_offset(5.0);
  LASattribute scale_only(LASattribute::I16_TYPE, "scale only");
  scale_only.set_scale(0.5);
  scale_only.offset[0] = 100.0;
  ASSERT_EQ(header.add_attribute(offset_only), 0);
  ASSERT_EQ(header.add_attribute(scale_only), 1);
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, header.point_data_record_length, &header));
  const I16 stored[2] = {-2, 7};
  std::memcpy(point.extra_bytes, stored, 4);

  ScratchDirectory dir("txt_bits_");
  const std::string name = dir.file("bits.txt");
  LASwriterTXT writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "XYZ01"));
  ASSERT_TRUE(writer.write_point(&point));
  writer.close();
  EXPECT_EQ(read_text(name), "0 0 0 3 3.5\n");

  // the same values read into descriptors as the reader declares them give the stored numbers back
  LASreaderTXT reader;
  reader.add_attribute(4, "offset only", nullptr, 1.0, 5.0);
  reader.add_attribute(4, "scale only", nullptr, 0.5, 0.0);
  ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz01", 0, false));
  ASSERT_TRUE(reader.read_point());
  I16 read_back[2];
  std::memcpy(read_back, reader.point.extra_bytes, 4);
  EXPECT_EQ(read_back[0], -2);
  EXPECT_EQ(read_back[1], 7);
}

// `value` as the number of base type `type` (U8_TYPE .. F64_TYPE) at `at`
void store_as(I32 type, F64 value, U8* at)
{
  auto put = [at](auto number) { std::memcpy(at, &number, sizeof(number)); };
  switch (type)
  {
  case LASattribute::U8_TYPE: put(static_cast<U8>(value)); break;
  case LASattribute::I8_TYPE: put(static_cast<I8>(value)); break;
  case LASattribute::U16_TYPE: put(static_cast<U16>(value)); break;
  case LASattribute::I16_TYPE: put(static_cast<I16>(value)); break;
  case LASattribute::U32_TYPE: put(static_cast<U32>(value)); break;
  case LASattribute::I32_TYPE: put(static_cast<I32>(value)); break;
  case LASattribute::U64_TYPE: put(static_cast<U64>(value)); break;
  case LASattribute::I64_TYPE: put(static_cast<I64>(value)); break;
  case LASattribute::F32_TYPE: put(static_cast<F32>(value)); break;
  default: put(value); break;
  }
}

TEST(TextRoundTrip, StoredAttributeNumbersComeBackForEveryTypeAndOptionBit)
{
  // The text writer prints value × scale + offset ("%g", six significant digits) under the option bits;
  // the reader, told the same type, scale and offset, must store the very number again: integers
  // rounded to the nearest, floats bit for bit. The numbers of each type are chosen so that the text
  // holds every digit of their values (10.5577 with scale 2 once came back as 21.1154).
  struct TypeCase
  {
    I32 type;
    F64 scale, offset;
    std::vector<F64> stored;
  };
  const TypeCase types[] = {
      {LASattribute::U8_TYPE, 0.01, 1000.0, {0, 1, 127, 255}},
      {LASattribute::I8_TYPE, 0.01, 1000.0, {-128, -1, 0, 127}},
      {LASattribute::U16_TYPE, 0.01, 1000.0, {0, 12345, 65535}},
      {LASattribute::I16_TYPE, 0.01, 1000.0, {-32768, -7, 32767}},
      {LASattribute::U32_TYPE, 0.01, 1000.0, {0, 99999, 123456}},
      {LASattribute::I32_TYPE, 0.01, 1000.0, {-100000, -3, 400000}},
      {LASattribute::F32_TYPE, 2.0, -100.0, {10.5577, -3.25, 0.001, 0.0, 1e20}},
      {LASattribute::F64_TYPE, 2.0, -100.0, {10.5, -3.25, 0.125, 0.0, 1e20}},
  };
  struct Bits
  {
    bool scale, offset;
  };
  const Bits bits[] = {{false, false}, {true, false}, {false, true}, {true, true}};

  ScratchDirectory dir("txt_types_");
  for (const TypeCase& t : types)
  {
    for (const Bits& b : bits)
    {
      SCOPED_TRACE("type " + std::to_string(t.type) + " scale bit " + std::to_string(b.scale) + " offset bit " +
                   std::to_string(b.offset));
      // the slot of a clear bit holds a number that must not be applied
      LASattribute attribute(static_cast<U32>(t.type), "value");
      attribute.scale[0] = 0.0;
      attribute.offset[0] = 7.0;
      if (b.scale) attribute.set_scale(t.scale);
      if (b.offset) attribute.set_offset(t.offset);
      LASheader header;
      header.point_data_format = 0;
      ASSERT_EQ(header.add_attribute(attribute), 0);
      const I32 size = header.get_attributes_size();
      header.point_data_record_length = static_cast<U16>(20 + size);

      const std::string name = dir.file("values.txt");
      LASwriterTXT writer;
      ASSERT_TRUE(writer.open(name.c_str(), &header, "XYZ0"));
      std::vector<U8> expected;
      for (F64 value : t.stored)
      {
        LASpoint point;
        ASSERT_TRUE(point.init(&header, 0, header.point_data_record_length, &header));
        store_as(t.type, value, point.extra_bytes);
        expected.insert(expected.end(), point.extra_bytes, point.extra_bytes + size);
        ASSERT_TRUE(writer.write_point(&point));
      }
      writer.close();

      LASreaderTXT reader;
      reader.add_attribute(t.type + 1, "value", nullptr, b.scale ? t.scale : 1.0, b.offset ? t.offset : 0.0);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz0", 0, false));
      std::vector<U8> read_back;
      while (reader.read_point())
        read_back.insert(read_back.end(), reader.point.extra_bytes, reader.point.extra_bytes + size);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(read_back, expected) << read_text(name);
    }
  }
}

TEST(TextWriter, AttributesWrittenInPartOrNotAtAllAreNamedWhenTheOutputOpens)
{
  // 64-bit integers and undocumented bytes have no column; of several values only the first is written
  LASheader header;
  header.point_data_format = 0;
  LASattribute undocumented;
  std::strcpy(undocumented.name, "bytes");
  undocumented.options = 3;
  ASSERT_EQ(header.add_attribute(LASattribute(LASattribute::U64_TYPE, "pulse id")), 0);
  ASSERT_EQ(header.add_attribute(LASattribute(LASattribute::U8_TYPE, "small")), 1);
  ASSERT_EQ(header.add_attribute(LASattribute(LASattribute::I64_TYPE, "signed")), 2);
  ASSERT_EQ(header.add_attribute(undocumented), 3);
  ASSERT_EQ(header.add_attribute(LASattribute(LASattribute::U16_TYPE, "echo widths", nullptr, 3)), 4);
  ASSERT_EQ(header.add_attribute(LASattribute(LASattribute::I8_TYPE, "tilt", nullptr, 2)), 5);
  header.point_data_record_length = static_cast<U16>(20 + header.get_attributes_size());
  const I32 widths_start = 8 + 1 + 8 + 3;
  const I32 tilt_start = widths_start + 6;

  ScratchDirectory dir("txt_unsupported_");
  const std::string name = dir.file("points.txt");
  LASwriterTXT writer;
  // the same writer opened twice: each output names each attribute once; one named twice in the
  // parse string is named once
  for (int output = 0; output < 2; output++)
  {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(name.c_str(), &header, "X0123454"));
    for (int k = 0; k < 3; k++)
    {
      LASpoint point;
      ASSERT_TRUE(point.init(&header, 0, header.point_data_record_length, &header));
      point.X = k;
      point.extra_bytes[8] = static_cast<U8>(10 + k);
      point.extra_bytes[widths_start] = static_cast<U8>(20 + k);
      point.extra_bytes[widths_start + 2] = 99;
      point.extra_bytes[tilt_start] = static_cast<U8>(-k);
      point.extra_bytes[tilt_start + 1] = 7;
      ASSERT_TRUE(writer.write_point(&point));
    }
    writer.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: attribute 0 'pulse id' of type U64 is not written. its column stays empty\n"
              "WARNING: attribute 2 'signed' of type I64 is not written. its column stays empty\n"
              "WARNING: attribute 3 'bytes' of type untyped is not written. its column stays empty\n"
              "WARNING: attribute 4 'echo widths' holds 3 values. only the first is written\n"
              "WARNING: attribute 5 'tilt' holds 2 values. only the first is written\n");
    EXPECT_EQ(read_text(name), "0  10   20 0 20\n1  11   21 -1 21\n2  12   22 -2 22\n");
  }
  // a parse string without those attributes names none of them
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(name.c_str(), &header, "X1"));
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TextRoundTrip, ExtendedReturnsClassesAndScanAnglesOfLas14PointsComeBack)
{
  struct Values
  {
    U8 r, n, c;
    I16 angle;  // units of 0.006 degrees
    const char* columns;
  };
  const Values values[] = {
      {9, 12, 45, -266, "9 12 45 -1.596"}, {15, 15, 200, 30000, "15 15 200 180"},   {1, 1, 0, 0, "1 1 0 0"},
      {3, 7, 31, 1, "3 7 31 0.006"},       {7, 8, 255, -30001, "7 8 255 -180.006"}, {2, 3, 6, -2500, "2 3 6 -15"},
  };
  const size_t count = sizeof(values) / sizeof(values[0]);
  std::vector<GeneratedPoint> points(count);
  for (size_t k = 0; k < count; k++)
  {
    points[k].x = 0.01 * static_cast<F64>(k);
    points[k].gps_time = 1000.5 + static_cast<F64>(k);
    points[k].return_number = values[k].r;
    points[k].number_of_returns = values[k].n;
    points[k].classification = values[k].c;
    points[k].scan_angle = values[k].angle;
  }
  GeneratorOptions options;
  options.point_type = 6;
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  ScratchDirectory dir("txt_las14_");
  const std::string las = dir.file("in.las");
  write_las_points(las, header, points);

  // LAS 1.4 to text, once with the fields alone and once with what the text reader needs
  auto las_to_text = [&](const char* parse_string) {
    const std::string text = dir.file(std::string(parse_string) + ".txt");
    LASreaderLAS reader;
    EXPECT_TRUE(reader.open(las.c_str()));
    LASwriterTXT writer;
    EXPECT_TRUE(writer.open(text.c_str(), &reader.header, parse_string));
    while (reader.read_point()) EXPECT_TRUE(writer.write_point(&reader.point));
    writer.close();
    return text;
  };
  std::string expected_text;
  for (const Values& v : values) expected_text += std::string(v.columns) + "\n";
  EXPECT_EQ(read_text(las_to_text("rnca")), expected_text);
  const std::string text = las_to_text("xyztrnca");

  // text to LAS 1.4, read back
  const std::string back = dir.file("back.las");
  {
    LASreaderTXT reader;
    const double scale[3] = {0.01, 0.01, 0.01};
    reader.set_scale_factor(scale);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(text.c_str(), 6, "xyztrnca", 0, true));
    EXPECT_EQ(reader.header.point_data_format, 6);
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(back.c_str(), &reader.header));
    while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
    EXPECT_GT(writer.close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(back.c_str()));
  size_t k = 0;
  for (; reader.read_point(); k++)
  {
    ASSERT_LT(k, count);
    const Values& v = values[k];
    SCOPED_TRACE(v.columns);
    EXPECT_DOUBLE_EQ(reader.point.get_x(), points[k].x);
    EXPECT_EQ(reader.point.gps_time, points[k].gps_time);
    EXPECT_EQ(reader.point.extended_return_number, v.r);
    EXPECT_EQ(reader.point.extended_number_of_returns, v.n);
    EXPECT_EQ(reader.point.extended_classification, v.c);
    EXPECT_EQ(reader.point.extended_scan_angle, v.angle);
  }
  EXPECT_EQ(k, count);
}

// The point type the letters choose becomes one with extended fields when the values need it (a class
// above 31, returns above 7), read with a first pass or without one; values that every type holds keep
// the type of the letters. Text from the standard input, which cannot be read twice, keeps it too.
TEST(TextReader, ValuesThatNeedExtendedFieldsGetAPointTypeThatHoldsThem)
{
  ScratchDirectory dir("txt_extended_");
  struct Case
  {
    const char* letters;
    std::string lines;
    U8 type;
    U8 version_minor;
    int last_class, last_return;
  };
  const Case cases[] = {
      {"xyzcrnt", "1 2 3 2 1 2 10.5\n4 5 6 64 10 10 11.5\n", 6, 4, 64, 10},
      {"xyzcrn", "1 2 3 40 1 1\n4 5 6 2 1 1\n", 6, 4, 2, 1},
      {"xyzcrntRGB", "1 2 3 2 9 9 10.5 1 2 3\n4 5 6 7 1 1 11.5 1 2 3\n", 7, 4, 7, 1},
      {"xyzcrnt", "1 2 3 2 1 2 10.5\n4 5 6 31 7 7 11.5\n", 1, 2, 31, 7},
  };
  for (const Case& c : cases)
  {
    const std::string name = dir.file("values.txt");
    write_text(name, c.lines);
    for (bool populate : {false, true})
    {
      SCOPED_TRACE(std::string(c.letters) + (populate ? " with a first pass" : ""));
      LASreaderTXT reader;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(name.c_str(), 0, c.letters, 0, populate));
      std::vector<int> classes, returns;
      while (reader.read_point())
      {
        classes.push_back(reader.point.extended_layout ? reader.point.extended_classification
                                                       : reader.point.classification);
        returns.push_back(reader.point.extended_layout ? reader.point.extended_return_number
                                                       : reader.point.return_number);
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_FALSE(reader.has_error());
      EXPECT_EQ(reader.header.point_data_format, c.type);
      EXPECT_EQ(reader.header.version_minor, c.version_minor);
      ASSERT_EQ(classes.size(), 2u);
      EXPECT_EQ(classes[1], c.last_class);
      EXPECT_EQ(returns[1], c.last_return);
      EXPECT_EQ(reader.header.get_point_count(), 2u);
    }
  }
  // from a stream read once the letters choose, and a value beyond the type is said
  write_text(dir.file("stream.txt"), cases[0].lines);
  FILE* stream = std::fopen(dir.file("stream.txt").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(stream, nullptr, 0, "xyzcrnt", 0, false));
  EXPECT_EQ(read_all(&reader).size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: classification 64 is out of range of five bits\n"
            "WARNING: return number 10 is out of range of three bits\n"
            "WARNING: number of returns of given pulse 10 is out of range of three bits\n");
  EXPECT_EQ(reader.header.point_data_format, 1);
  reader.close();
  std::fclose(stream);
}

// Coordinates at the decimals of fine scale factors (1e-6, 1e-7) whose first point looks like degrees
// and whose later ones lie beyond the 214 units that 1e-7 holds around it are read whole: the scale
// factors and offsets come from the bounds of them all.
TEST(TextReader, FineCoordinatesBeyondTheFirstPointsGridAreHeld)
{
  ScratchDirectory dir("txt_fine_");
  const std::string name = dir.file("fine.txt");
  std::string text;
  for (int i = 0; i < 2000; i++)
  {
    char line[96];
    std::snprintf(line, sizeof(line), "%.6f %.7f %.3f\n", 1.5 + i * 0.1121234, 2.25 + i * 0.05, 100 + i * 0.01);
    text += line;
  }
  write_text(name, text);
  for (bool populate : {false, true})
  {
    SCOPED_TRACE(populate);
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, populate));
    const std::vector<ReadPoint> points = read_all(&reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(points.size(), 2000u);
    EXPECT_FALSE(reader.has_error());
    EXPECT_EQ(reader.header.x_scale_factor, 1e-7);
    // the last line's coordinates as written, to the last decimal
    EXPECT_NEAR(points[1999].x, 225.634677, 1e-9);
    EXPECT_NEAR(points[1999].y, 102.2, 1e-9);
  }
}

// An angle the rank holds (whole degrees from -90 to 90) keeps the type of the letters; any other needs
// the extended scan angle and gets a type that has it, as a class above 31 does. A legacy type asked
// for keeps the rank and says what it cuts.
TEST(TextReader, ScanAnglesFillTheFieldsOfThePointType)
{
  struct Case
  {
    U8 point_type;
    const char* angle;
    I16 extended_scan_angle;
    I8 scan_angle_rank;
    const char* messages;
    U8 type_read;
  };
  const Case cases[] = {
      {6, "-1.596", -266, -1, "", 6},
      {6, "150", 25000, 127, "", 6},
      {6, "200", 32767, 127, "WARNING: scan angle 200 is out of range of the extended scan angle\n", 6},
      {6, "-197", -32768, -128, "WARNING: scan angle -197 is out of range of the extended scan angle\n", 6},
      {0, "-1.596", -266, -1, "", 6},
      {0, "150", 25000, 127, "", 6},
      {0, "-90.5", -15083, -90, "", 6},
      {0, "-90", -15000, -90, "", 0},
      {0, "90.0", 15000, 90, "", 0},
      {0, "200", 21167, 127, "WARNING: scan angle 200 is out of range of char\n", 0},
      {1, "-1.596", -266, -1,
       "WARNING: scan angle -1.596 is truncated to -1. the scan angle rank holds whole degrees\n", 1},
      {1, "150", 21167, 127, "WARNING: scan angle 150 is out of range of char\n", 1},
  };
  ScratchDirectory dir("txt_angle_");
  const std::string name = dir.file("angle.txt");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.angle) + " as type " + std::to_string(c.point_type));
    write_text(name, std::string("1 2 3 ") + c.angle + "\n");
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), c.point_type, "xyza", 0, false));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(reader.header.point_data_format, c.type_read);
    EXPECT_EQ(reader.point.extended_scan_angle, c.extended_scan_angle);
    EXPECT_EQ(reader.point.scan_angle_rank, c.scan_angle_rank);
  }
}

// A LAS 1.4 file's scan angles written as text come back whole, whatever other columns the text has:
// by name with or without a first pass. Text read once keeps the type of the letters and says that
// it cuts the fractions.
TEST(TextRoundTrip, FractionalScanAnglesComeBackInATypeThatHoldsThem)
{
  const I16 angles[] = {6289, -266, 0, 20000, -15000, 2500};  // 37.734, -1.596, 0, 120, -90, 15 degrees
  std::vector<GeneratedPoint> points(sizeof(angles) / sizeof(angles[0]));
  for (size_t k = 0; k < points.size(); k++)
  {
    points[k].x = 630000.0 + 0.25 * static_cast<F64>(k);
    points[k].y = 4830000.0;
    points[k].gps_time = 1000.5 + static_cast<F64>(k);
    points[k].scan_angle = angles[k];
  }
  GeneratorOptions options;
  options.point_type = 6;
  LASheader header;
  ASSERT_TRUE(fill_header(&header, options, points));
  ScratchDirectory dir("txt_angles_");
  const std::string las = dir.file("in.las");
  write_las_points(las, header, points);
  const std::string text = dir.file("xyzta.txt");
  {
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(las.c_str()));
    LASwriterTXT writer;
    ASSERT_TRUE(writer.open(text.c_str(), &reader.header, "xyzta"));
    while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
    writer.close();
  }
  for (bool populate : {false, true})
  {
    SCOPED_TRACE(populate ? "with a first pass" : "without a first pass");
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(text.c_str(), 0, "xyzta", 0, populate));
    EXPECT_EQ(reader.header.point_data_format, 6);
    size_t k = 0;
    for (; reader.read_point(); k++)
    {
      ASSERT_LT(k, points.size());
      EXPECT_EQ(reader.point.extended_scan_angle, angles[k]);
    }
    EXPECT_EQ(k, points.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(reader.has_error());
  }
  FILE* stream = std::fopen(text.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(stream, nullptr, 0, "xyzta", 0, false));
  EXPECT_EQ(read_all(&reader).size(), points.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: scan angle 37.734 is truncated to 37. the scan angle rank holds whole degrees\n"
            "WARNING: scan angle -1.596 is truncated to -1. the scan angle rank holds whole degrees\n");
  EXPECT_EQ(reader.header.point_data_format, 1);
  reader.close();
  std::fclose(stream);
}
}  // namespace
