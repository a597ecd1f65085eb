// LAS readers that rescale and reoffset on the fly: which axes change, the stored integers they
// deliver, automatic offsets, the overflow warnings at open, the refusal of points whose converted
// integers do not fit, a second open, and the classes the read opener picks for the options.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASreaderLASrescale.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Raw integer coordinates as a LAS record holds them. They are compared exactly, so a conversion
// that is off by one unit fails, which a tolerance on scaled coordinates could hide.
struct Stored
{
  I32 X, Y, Z;
  bool operator==(const Stored& o) const { return X == o.X && Y == o.Y && Z == o.Z; }
};

// Writes the points as a LAS file of point type 1 with the given scale factor and offsets; the
// header's bounds are those of the stored coordinates. Returns the stored integers.
std::vector<Stored> write_las(const std::string& name, const std::vector<GeneratedPoint>& points, F64 scale,
                              F64 x_offset, F64 y_offset, F64 z_offset)
{
  GeneratorOptions options;
  options.point_type = 1;
  LASheader header;
  EXPECT_TRUE(fill_header(&header, options, points));
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
  header.x_offset = x_offset;
  header.y_offset = y_offset;
  header.z_offset = z_offset;
  std::vector<Stored> stored;
  write_las_points(name, header, points, [&](const LASpoint& point) { stored.push_back({point.X, point.Y, point.Z}); });
  return stored;
}

// Reads from the reader's current position until read_point returns false. That happens at the end
// of the points and also at a refused one, so a caller that must tell the two apart has to ask
// has_error.
std::vector<Stored> read_stored(LASreader* reader)
{
  std::vector<Stored> points;
  while (reader->read_point()) points.push_back({reader->point.X, reader->point.Y, reader->point.Z});
  return points;
}

// a generated cloud of 2000 returns over 630000..630040 x 4830000..4830040
std::vector<GeneratedPoint> survey_points()
{
  GeneratorOptions options;
  options.point_count = 2000;
  options.seed = 21;
  options.extent = 40.0;
  // The tests work out offsets and overflows by hand from this box, so stray points outside it
  // would upset their numbers.
  options.noise_points = 0;
  return generate_point_cloud(options);
}

}  // namespace

TEST(LASreaderRescale, OnlyRequestedAxesAreConverted)
{
  ScratchDirectory dir("rescale-");
  const std::string name = dir.file("small.las");
  // stored integers at scale 0.01, offset 0: X 1234 and -1236 (rounded away from zero, not
  // truncated), Y 50, Z 12
  write_las(name, {point_at(12.34, 0.5, 0.12), point_at(-12.36, 0.5, 0.12)}, 0.01, 0.0, 0.0, 0.0);

  struct Case
  {
    const char* what;
    // An axis given 0.0 keeps the file's factor: {0.0, 0.0, 0.001} leads to header scales {0.01,
    // 0.01, 0.001}.
    F64 scale[3];
    F64 header_scale[3];
    std::vector<Stored> expected;
  };
  // A stored z of 12 means 0.12, which is 120 units of 0.001. At the coarser 0.1, x 1234 becomes
  // 123.4 and is stored as 123, while -1236 becomes -123.6 and is stored as -124.
  const Case cases[] = {
      {"z only", {0.0, 0.0, 0.001}, {0.01, 0.01, 0.001}, {{1234, 50, 120}, {-1236, 50, 120}}},
      {"own scale factors", {0.01, 0.01, 0.01}, {0.01, 0.01, 0.01}, {{1234, 50, 12}, {-1236, 50, 12}}},
      {"coarser x and y", {0.1, 0.1, 0.0}, {0.1, 0.1, 0.01}, {{123, 5, 12}, {-124, 5, 12}}},
  };
  for (const Case& c : cases)
  {
    LASreaderLASrescale reader(c.scale[0], c.scale[1], c.scale[2]);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str())) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(reader.header.x_scale_factor, c.header_scale[0]) << c.what;
    EXPECT_EQ(reader.header.y_scale_factor, c.header_scale[1]) << c.what;
    EXPECT_EQ(reader.header.z_scale_factor, c.header_scale[2]) << c.what;
    EXPECT_EQ(read_stored(&reader), c.expected) << c.what;
    // read_stored would stop in the same way at a refused point, so this confirms that the list
    // ended with the data.
    EXPECT_FALSE(reader.has_error());
  }
}

TEST(LASreaderRescale, AutomaticOffsetsAreTheBoxCentreCutToTenMillionUnits)
{
  ScratchDirectory dir("rescale-");
  const std::string name = dir.file("wide.las");
  const std::vector<GeneratedPoint> points = {point_at(630000.0, 4830000.0, 100.0),
                                              point_at(640000.0, 4840000.0, 200.0),
                                              point_at(635000.25, 4835000.5, 150.75)};
  // With offset 0 the largest integer is 4840000 / 0.01 = 484000000, which fits in 32 bits, so the
  // source file has no overflow of its own.
  write_las(name, points, 0.01, 0.0, 0.0, 0.0);

  LASreaderLASreoffset reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // x: (630000 + 640000) / 0.01 / 20000000 = 6.35, cut to 6; y: 48.35, cut to 48; z: 0.0015, cut to 0
  EXPECT_EQ(reader.header.x_offset, 600000.0);
  // 48 steps of 10000000 units of 0.01 make 4800000; in x, 6 steps make 600000.
  EXPECT_EQ(reader.header.y_offset, 4800000.0);
  EXPECT_EQ(reader.header.z_offset, 0.0);
  // Integers count units of 0.01 from the new offset: x (630000 - 600000) / 0.01 = 3000000, y
  // (4835000.5 - 4800000) / 0.01 = 3500050.
  const std::vector<Stored> expected = {
      {3000000, 3000000, 10000}, {4000000, 4000000, 20000}, {3500025, 3500050, 15075}};
  EXPECT_EQ(read_stored(&reader), expected);
}

TEST(LASreaderRescale, FinerScaleWithAutomaticOffsetsKeepsEveryCoordinate)
{
  ScratchDirectory dir("rescale-");
  const std::string name = dir.file("survey.las");
  const std::vector<GeneratedPoint> points = survey_points();
  write_las(name, points, 0.01, 630000.0, 4830000.0, 0.0);

  std::unique_ptr<LASreaderLAS> plain(new LASreaderLAS());
  ASSERT_TRUE(plain->open(name.c_str()));
  // At 0.001 a y of 4830000 counted from 0 would need 4830000000 units, beyond the 32-bit limit of
  // 2147483647, so this scale depends on a fitting offset. None is passed, which leaves the choice
  // to open.
  LASreaderLASrescalereoffset reader(0.001, 0.001, 0.001);
  ASSERT_TRUE(reader.open(name.c_str()));
  // the offsets follow the box's centre at the new scale factors
  const LASheader& h = plain->header;
  // With x from 630000 to 630040 the quotient is 1260040 / 0.001 / 20000000 = 63.002, cut to 63,
  // and 63 * 10000000 * 0.001 = 630000. The comparison is exact, so regrouping these operations
  // could change the last bit and fail the test.
  const F64 expected_offsets[3] = {std::trunc((h.min_x + h.max_x) / 0.001 / 20000000.0) * 10000000.0 * 0.001,
                                   std::trunc((h.min_y + h.max_y) / 0.001 / 20000000.0) * 10000000.0 * 0.001,
                                   std::trunc((h.min_z + h.max_z) / 0.001 / 20000000.0) * 10000000.0 * 0.001};
  EXPECT_EQ(reader.header.x_offset, expected_offsets[0]);
  EXPECT_EQ(reader.header.y_offset, expected_offsets[1]);
  EXPECT_EQ(reader.header.z_offset, expected_offsets[2]);
  EXPECT_EQ(reader.header.x_offset, 630000.0);
  EXPECT_EQ(reader.header.x_scale_factor, 0.001);

  size_t count = 0;
  while (reader.read_point())
  {
    ASSERT_TRUE(plain->read_point());
    // Half a unit of the new scale: an integer off by one would move the coordinate by 0.001 and
    // fail.
    EXPECT_NEAR(reader.point.get_x(), plain->point.get_x(), 0.0005);
    EXPECT_NEAR(reader.point.get_y(), plain->point.get_y(), 0.0005);
    EXPECT_NEAR(reader.point.get_z(), plain->point.get_z(), 0.0005);
    EXPECT_EQ(reader.point.intensity, plain->point.intensity);
    EXPECT_EQ(reader.point.gps_time, plain->point.gps_time);
    count++;
  }
  // The equal count and the exhausted plain reader together show that no point was dropped or
  // added.
  EXPECT_EQ(count, points.size());
  EXPECT_FALSE(plain->read_point());
}

TEST(LASreaderRescale, ConversionsThatOverflowWarnAtOpenAndRefuseThePoints)
{
  ScratchDirectory dir("rescale-");
  const std::string name = dir.file("survey.las");
  write_las(name, survey_points(), 0.01, 630000.0, 4830000.0, 0.0);

  struct Case
  {
    std::function<LASreaderLAS*()> make;
    std::string open_messages;
    // Left empty when some points are delivered before the first refusal; the loop below then
    // takes its other branch.
    std::string read_message;
  };
  // The limit is 2147483647 units. In x, 630000 counted from -1e8 is 100630000 / 0.01, about 1e10
  // units, so both ends of the box overflow. In y, 1e-8 reaches about 21.47 above the offset
  // 4830000, so the lower end fits and the upper end, near 40, does not. In z, 1e-9 reaches about
  // 2.147 above -5, which is below the whole box.
  const Case cases[] = {
      {[] { return new LASreaderLASreoffset(-1e8, 4830000.0, 0.0); },
       "WARNING: reoffsetting from 630000 to -1e+08 causes LAS integer overflow for min_x\n"
       "WARNING: reoffsetting from 630000 to -1e+08 causes LAS integer overflow for max_x\n",
       "ERROR: reoffsetting from 630000 to -1e+08 causes LAS integer overflow for x of point 1\n"},
      {[] { return new LASreaderLASrescale(0.01, 1e-8, 0.01); },
       "WARNING: rescaling from 0.01 to 1e-08 causes LAS integer overflow for max_y\n", ""},
      {[] { return new LASreaderLASrescalereoffset(0.01, 0.01, 1e-9, 630000.0, 4830000.0, -5.0); },
       "WARNING: rescaling from 0.01 to 1e-09 and reoffsetting from 0 to -5 causes LAS integer overflow for min_z\n"
       "WARNING: rescaling from 0.01 to 1e-09 and reoffsetting from 0 to -5 causes LAS integer overflow for max_z\n",
       "ERROR: rescaling from 0.01 to 1e-09 and reoffsetting from 0 to -5 causes LAS integer overflow for z of "
       "point 1\n"},
  };
  for (const Case& c : cases)
  {
    std::unique_ptr<LASreaderLAS> reader(c.make());
    testing::internal::CaptureStderr();
    // An overflow at the box's ends is just a warning: open succeeds, and refusing is left to
    // read_point, which judges the single point.
    ASSERT_TRUE(reader->open(name.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.open_messages);
    testing::internal::CaptureStderr();
    if (c.read_message.empty())
    {
      // the box's lower half still fits: points are refused only where they overflow
      I64 delivered = 0;
      while (reader->read_point()) delivered++;
      const std::string message = testing::internal::GetCapturedStderr();
      EXPECT_GT(delivered, 0);
      EXPECT_LT(delivered, reader->point_total);
      // A backward search from position 0 can match at the very start alone, so this is a prefix
      // test. The point's number is left out because it depends on the generated cloud.
      EXPECT_EQ(message.rfind("ERROR: rescaling from 0.01 to 1e-08 causes LAS integer overflow for y of point ", 0), 0u)
          << message;
    }
    else
    {
      EXPECT_FALSE(reader->read_point());
      EXPECT_FALSE(reader->read_point());  // refused once, reported once
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.read_message);
    }
    EXPECT_TRUE(reader->has_error());
    // a new open starts afresh
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader->open(name.c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reader->has_error());
  }
}

TEST(LASreaderRescale, TheOpenerPicksTheClassAndASecondPassDeliversTheSamePoints)
{
  ScratchDirectory dir("rescale-");
  const std::string name = dir.file("survey.pcz");
  {
    // a compressed file, so that the variants read through the compressed point reader too
    const std::string raw = dir.file("survey.las");
    write_las(raw, survey_points(), 0.01, 630000.0, 4830000.0, 0.0);
    LASreaderLAS in;
    ASSERT_TRUE(in.open(raw.c_str()));
    LASwriterLAS out;
    ASSERT_TRUE(out.open(name.c_str(), &in.header, 2));
    while (in.read_point()) ASSERT_TRUE(out.write_point(&in.point));
    // The compressed file has to be finished before the opener below reads it.
    ASSERT_GT(out.close(), 0);
  }
  struct Case
  {
    std::vector<std::string> options;
    std::function<bool(LASreader*)> is_expected_class;
    F64 x_scale, x_offset;
  };
  auto plain = [](LASreader* r) {
    return dynamic_cast<LASreaderLASrescale*>(r) == nullptr && dynamic_cast<LASreaderLASreoffset*>(r) == nullptr;
  };
  // A cast also succeeds for a derived class, so the single-purpose checks demand in addition that
  // the other cast fails. Otherwise a combined reader could pass for either.
  auto rescale_only = [](LASreader* r) {
    return dynamic_cast<LASreaderLASrescale*>(r) && !dynamic_cast<LASreaderLASreoffset*>(r);
  };
  auto reoffset_only = [](LASreader* r) {
    return dynamic_cast<LASreaderLASreoffset*>(r) && !dynamic_cast<LASreaderLASrescale*>(r);
  };
  auto both = [](LASreader* r) { return dynamic_cast<LASreaderLASrescalereoffset*>(r) != nullptr; };
  // Automatic offsets are worked out at the new scale: with 0.001 the quotient is 63.002, cut to
  // 63, which gives 630000 and not the 600000 found at 0.01.
  const Case cases[] = {
      {{}, plain, 0.01, 630000.0},
      {{"-rescale", "0.001", "0.001", "0.001"}, rescale_only, 0.001, 630000.0},
      {{"-reoffset", "600000", "4800000", "0"}, reoffset_only, 0.01, 600000.0},
      // 630000..630040 / 0.01 / 20000000 = 6.3, cut to 6
      {{"-auto_reoffset"}, reoffset_only, 0.01, 600000.0},
      {{"-rescale_xy", "0.005", "0.005", "-reoffset", "630010", "4830010", "0"}, both, 0.005, 630010.0},
      {{"-rescale", "0.001", "0.001", "0.001", "-auto_reoffset"}, both, 0.001, 630000.0},
  };
  for (const Case& c : cases)
  {
    // The class filter is on in each case, so conversion and filtering must work together, on the
    // first pass and after reopen.
    std::vector<std::string> words = {"program", "-i", name, "-keep_class", "2"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change while these pointers are in
    // use.
    for (std::string& word : words) argv.push_back(&word[0]);
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader(opener.open());
    const std::string message = testing::internal::GetCapturedStderr();
    ASSERT_NE(reader, nullptr) << message;
    EXPECT_TRUE(c.is_expected_class(reader.get())) << words.back();
    EXPECT_EQ(reader->header.x_scale_factor, c.x_scale) << words.back();
    EXPECT_EQ(reader->header.x_offset, c.x_offset) << words.back();
    const std::vector<Stored> first = read_stored(reader.get());
    // Two empty lists would compare equal, so the second pass proves something only if the first
    // delivered points.
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(opener.reopen(reader.get()));
    EXPECT_EQ(read_stored(reader.get()), first) << words.back();
  }
}
