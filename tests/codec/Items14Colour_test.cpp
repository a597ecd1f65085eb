// The layered colour coders of LAS 1.4 points: RGB14 and RGBNIR14.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

using namespace items14;

namespace {

// One point's four channels. coloured_points puts nir into rgb[3], which only layout 8 codes here,
// since the item list for type 7 holds a 6-byte RGB14 and nothing for near infrared.
struct Colour
{
  U16 r, g, b, nir;
};

// One point is reused, so fields other than X and the colours keep their make_point values. X
// takes the index, which keeps neighbouring points different even where the colour repeats.
std::vector<LASpoint> coloured_points(const std::vector<LASitem>& items, const std::vector<Colour>& colours)
{
  std::vector<LASpoint> points;
  LASpoint p = make_point(items);
  for (size_t i = 0; i < colours.size(); i++)
  {
    p.X = static_cast<I32>(i);
    p.rgb[0] = colours[i].r;
    p.rgb[1] = colours[i].g;
    p.rgb[2] = colours[i].b;
    p.rgb[3] = colours[i].nir;
    points.push_back(p);
  }
  return points;
}

}  // namespace

TEST(Items14Colour, ColourRunsComeBackExactAndStoreTheirLayerOnlyWhenCoded)
{
  struct Case
  {
    const char* name;
    std::vector<Colour> colours;
    bool rgb_stored, nir_stored;
  };
  // The first colour is handed over raw and never coded, so a case needs at least one later point
  // that codes something before its layer is stored. In the wrapping case the low byte of red
  // steps from 250 to 4, a difference of -246, which is 10 modulo 256.
  const std::vector<Case> cases = {
      {"one grey colour throughout", {{500, 500, 500, 9}, {500, 500, 500, 9}, {500, 500, 500, 9}}, false, false},
      {"one coloured colour throughout codes 'not grey' every point",
       {{1, 2, 3, 9}, {1, 2, 3, 9}, {1, 2, 3, 9}},
       true,
       false},
      {"grey after coloured: only red is coded",
       {{10, 20, 30, 0}, {40, 40, 40, 0}, {0x1234, 0x1234, 0x1234, 0}},
       true,
       false},
      {"red low byte wrapping from 250 to 4", {{250, 250, 250, 0}, {4, 4, 4, 0}, {0xFF04, 7, 0xFF04, 0}}, true, false},
      {"green prediction saturating high and low",
       {{0, 250, 5, 0}, {200, 255, 2, 0}, {0, 0, 255, 0}, {255, 1, 128, 0}, {0x00FF, 0xFFFF, 0x0100, 0}},
       true,
       false},
      {"near infrared changing alone",
       {{7, 7, 7, 0}, {7, 7, 7, 0xFFFF}, {7, 7, 7, 0x0100}, {7, 7, 7, 0x00FF}},
       false,
       true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (U8 type : {7, 8})
    {
      const std::vector<LASitem> items = layout(type, 0);
      const bool nir = (type == 8);
      std::vector<LASpoint> points = coloured_points(items, c.colours);
      ChunkWriter writer(items);
      const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
      // The point item owns layers 0 to 8, so RGB is layer 9 and near infrared, in type 8 only, is
      // layer 10.
      const std::vector<U32> sizes = layer_sizes(chunk, nir ? 11 : 10);
      EXPECT_EQ(sizes[9] != 0, c.rgb_stored) << "point type " << int(type);
      // For type 7 the vector has just 10 entries, so index 10 must not be read.
      if (nir)
      {
        EXPECT_EQ(sizes[10] != 0, c.nir_stored);
      }

      ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
      std::vector<LASpoint> decoded;
      ASSERT_TRUE(reader.read(chunk, points[0], decoded));
      for (size_t i = 0; i < points.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
    }
  }
}

TEST(Items14Colour, SelectiveDecodingOfRgbAndNearInfrared)
{
  struct Case
  {
    const char* name;
    U32 selective;
    bool rgb_exact, nir_exact;
  };
  // The same chunk is decoded under each mask. ChunkReader decodes into one reused point, so a
  // channel that was not requested keeps the value of points[0] throughout.
  const Case cases[] = {
      {"NIR without RGB", DECOMPRESS_SELECTIVE_NIR, false, true},
      {"RGB without NIR", DECOMPRESS_SELECTIVE_RGB, true, false},
      {"neither", 0, false, false},
  };
  const std::vector<LASitem> items = layout(8, 0);
  const std::vector<LASpoint> points = varied_points(items, 150, 21);
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ChunkReader reader(items, c.selective);
    std::vector<LASpoint> decoded;
    ASSERT_TRUE(reader.read(chunk, points[0], decoded));
    for (size_t i = 0; i < points.size(); i++)
    {
      const LASpoint& d = decoded[i];
      // RGB and near infrared choose their expected point separately, because either can be
      // skipped without the other.
      const LASpoint& rgb = c.rgb_exact ? points[i] : points[0];
      const LASpoint& nir = c.nir_exact ? points[i] : points[0];
      ASSERT_EQ(d.rgb[0], rgb.rgb[0]) << "point " << i;
      ASSERT_EQ(d.rgb[1], rgb.rgb[1]) << "point " << i;
      ASSERT_EQ(d.rgb[2], rgb.rgb[2]) << "point " << i;
      ASSERT_EQ(d.rgb[3], nir.rgb[3]) << "point " << i;
      // X has to be exact under every mask, even 0.
      ASSERT_EQ(d.X, points[i].X);
    }
  }
}
