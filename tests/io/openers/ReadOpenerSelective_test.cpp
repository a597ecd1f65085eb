// Colour and NDVI filters on compressed LAS 1.4 points read through the read opener while the
// program asks for the coordinates only: the filter's own fields must still be decoded, so that
// exactly the points of a full decode pass the filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/decompress_selective.hpp"
#include "tests/support/command_line.hpp"
#include "tests/support/las_fixture.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// A compressed file of generated points (layered chunks of 100) in a fresh directory.
class PczFile : public ScratchFile
{
public:
  PczFile(U8 point_type, U32 count) : ScratchFile("readeropenerselective_", "cloud.pcz", pcz_bytes(point_type, count))
  {}

private:
  static std::vector<U8> pcz_bytes(U8 point_type, U32 count)
  {
    FixtureCloud cloud = make_fixture_cloud(point_type, count);
    std::unique_ptr<Corvex> corvex = make_fixture_corvex(*cloud.header, 100);
    return write_las_file(*cloud.header, cloud.points, corvex.get()).bytes;
  }
};

// What a delivered point is compared by: the always-decoded coordinates, the fields the colour and
// NDVI criteria read, and Z, which the program did not ask for.
struct Seen
{
  I32 X, Y, Z;
  U16 intensity;
  U16 rgb[4];
  U8 classification;
};

Seen seen(const LASpoint& point)
{
  return Seen{point.X,
              point.Y,
              point.Z,
              point.intensity,
              {point.rgb[0], point.rgb[1], point.rgb[2], point.rgb[3]},
              point.classification};
}

F32 ndvi(I32 near_infrared, I32 red)
{
  return static_cast<F32>(near_infrared - red) / static_cast<F32>(near_infrared + red);
}

bool within(F32 value, F32 low, F32 high) { return value != value || (value >= low && value <= high); }

std::vector<Seen> read_all(LASreader* reader)
{
  std::vector<Seen> points;
  while (reader->read_point()) points.push_back(seen(reader->point));
  return points;
}

// every point, every field decoded
std::vector<Seen> full_decode(const std::string& name)
{
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(name.c_str(), 65536, false, DECOMPRESS_SELECTIVE_ALL));
  std::vector<Seen> points = read_all(&reader);
  reader.close();
  return points;
}

struct Case
{
  const char* name;
  U8 point_type;
  std::vector<std::string> options;
  std::function<bool(const Seen&)> keeps;  // the criterion's rule, on fully decoded fields
  std::vector<int> channels;               // the colour channels the rule reads (3: near infrared)
  bool reads_intensity;
};

const std::vector<Case>& cases()
{
  // the generated ground has red about 24000 to 31000, green 20500 to 26000, near infrared 22500
  // to 28500 and intensities 650 to 1100: every rule below keeps part of it
  static const std::vector<Case> all = {
      {"red channel", 7, {"-keep_RGB_red", "0", "27500"}, [](const Seen& p) { return p.rgb[0] <= 27500; }, {0}, false},
      {"green is near infrared",
       7,
       {"-keep_NDVI_green_is_NIR", "0", "-0.08"},
       [](const Seen& p) { return within(ndvi(p.rgb[1], p.rgb[0]), -0.08f, 0.0f); },
       {0, 1},
       false},
      {"intensity is near infrared",
       7,
       {"-keep_NDVI_intensity_is_NIR", "-0.94", "-0.9"},
       [](const Seen& p) { return within(ndvi(p.intensity, p.rgb[0]), -0.94f, -0.9f); },
       {0},
       true},
      {"near infrared channel",
       8,
       {"-keep_RGB_nir", "25000", "65535"},
       [](const Seen& p) { return p.rgb[3] >= 25000; },
       {3},
       false},
      {"NDVI",
       8,
       {"-keep_NDVI", "-0.05", "1"},
       [](const Seen& p) { return within(ndvi(p.rgb[3], p.rgb[0]), -0.05f, 1.0f); },
       {0, 3},
       false},
      {"colour-infrared NDVI",
       8,
       {"-keep_NDVI_from_CIR", "0.08", "0.5"},
       [](const Seen& p) { return within(ndvi(p.rgb[0], p.rgb[1]), 0.08f, 0.5f); },
       {0, 1},
       false},
      {"red and NDVI together",
       8,
       {"-keep_RGB_red", "0", "29000", "-keep_NDVI", "-0.05", "1"},
       [](const Seen& p) { return p.rgb[0] <= 29000 && within(ndvi(p.rgb[3], p.rgb[0]), -0.05f, 1.0f); },
       {0, 3},
       false},
  };
  return all;
}

// Compares the points the opener's reader delivered with the full decode filtered by the rule.
void expect_same_points(const Case& c, const std::vector<Seen>& full, const std::vector<Seen>& delivered)
{
  std::vector<Seen> expected;
  for (const Seen& p : full)
  {
    if (c.keeps(p)) expected.push_back(p);
  }
  // the rule keeps some points and drops others, else the comparison shows little
  ASSERT_GT(expected.size(), 0u);
  ASSERT_LT(expected.size(), full.size());
  ASSERT_EQ(delivered.size(), expected.size());
  size_t other_z = 0;
  for (size_t i = 0; i < expected.size(); i++)
  {
    const Seen& got = delivered[i];
    const Seen& want = expected[i];
    ASSERT_EQ(got.X, want.X) << "kept point " << i;
    ASSERT_EQ(got.Y, want.Y) << "kept point " << i;
    for (int channel : c.channels)
    {
      EXPECT_EQ(got.rgb[channel], want.rgb[channel]) << "kept point " << i;
    }
    if (c.reads_intensity)
    {
      EXPECT_EQ(got.intensity, want.intensity) << "kept point " << i;
    }
    other_z += got.Z != want.Z;
  }
  // the narrow mask did reach the decoder: elevations were not decoded
  EXPECT_GT(other_z, 0u);
}

}  // namespace

TEST(ReadOpenerSelective, ColourAndNdviFiltersKeepThePointsOfAFullDecode)
{
  for (U8 point_type : {7, 8})
  {
    PczFile file(point_type, 400);
    const std::vector<Seen> full = full_decode(file.name);
    ASSERT_EQ(full.size(), 400u);
    for (const Case& c : cases())
    {
      if (c.point_type != point_type) continue;
      SCOPED_TRACE(c.name);
      std::vector<std::string> words = c.options;
      words.insert(words.end(), {"-i", file.name});
      Arguments arguments(words);
      LASreadOpener opener;
      ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
      // the program itself needs only x and y
      opener.set_decompress_selective(0);
      std::unique_ptr<LASreader> reader(opener.open());
      ASSERT_NE(reader, nullptr);
      const std::vector<Seen> delivered = read_all(reader.get());
      reader->close();
      expect_same_points(c, full, delivered);
    }
  }
}

TEST(ReadOpenerSelective, NarrowMaskSetBeforeTheFilterIsParsedStillDecodesTheFiltersFields)
{
  PczFile file(8, 400);
  const std::vector<Seen> full = full_decode(file.name);
  const Case& ndvi_case = cases()[4];
  ASSERT_STREQ(ndvi_case.name, "NDVI");
  std::vector<std::string> words = ndvi_case.options;
  words.insert(words.end(), {"-i", file.name});
  Arguments arguments(words);
  LASreadOpener opener;
  opener.set_decompress_selective(0);
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  const std::vector<Seen> delivered = read_all(reader.get());
  reader->close();
  expect_same_points(ndvi_case, full, delivered);
}

TEST(ReadOpenerSelective, FilteredTransformChangesThePointsAFullDecodeSelects)
{
  // the filter now only chooses the points the transform changes; every point is delivered
  PczFile file(8, 400);
  const std::vector<Seen> full = full_decode(file.name);
  ASSERT_EQ(full.size(), 400u);
  const Case& ndvi_case = cases()[4];
  ASSERT_STREQ(ndvi_case.name, "NDVI");
  std::vector<std::string> words = ndvi_case.options;
  words.insert(words.end(), {"-filtered_transform", "-set_classification", "9", "-i", file.name});
  Arguments arguments(words);
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  opener.set_decompress_selective(0);
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  const std::vector<Seen> delivered = read_all(reader.get());
  reader->close();
  ASSERT_EQ(delivered.size(), full.size());
  size_t changed = 0;
  for (size_t i = 0; i < full.size(); i++)
  {
    ASSERT_EQ(delivered[i].X, full[i].X) << "point " << i;
    ASSERT_NE(full[i].classification, 9) << "point " << i;
    EXPECT_EQ(delivered[i].classification == 9, ndvi_case.keeps(full[i])) << "point " << i;
    changed += delivered[i].classification == 9;
  }
  EXPECT_GT(changed, 0u);
  EXPECT_LT(changed, full.size());
}
