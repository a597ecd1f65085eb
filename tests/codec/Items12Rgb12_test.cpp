#include "codec/items_rgb12.hpp"

#include "tests/codec/items12_chunks.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

Item rgb(U16 r, U16 g, U16 b)
{
  return {static_cast<U8>(r),      static_cast<U8>(r >> 8), static_cast<U8>(g),
          static_cast<U8>(g >> 8), static_cast<U8>(b),      static_cast<U8>(b >> 8)};
}

// Colours that drift, with a grey point now and then and occasional jumps to any colour.
Chunk colours(U32 seed, U32 count, bool grey_only)
{
  GeneratorRandom rnd(seed);
  Chunk chunk;
  I32 c[3] = {30000, 32000, 28000};
  for (U32 i = 0; i < count; i++)
  {
    if (rnd.below(20) == 0)
    {
      for (I32& v : c) v = static_cast<I32>(rnd.next15() * 2 + rnd.below(2));
    }
    else
    {
      for (I32& v : c) v = std::min(65535, std::max(0, v + static_cast<I32>(rnd.below(600)) - 300));
    }
    if (grey_only || rnd.below(5) == 0) c[1] = c[2] = c[0];
    chunk.push_back(rgb(static_cast<U16>(c[0]), static_cast<U16>(c[1]), static_cast<U16>(c[2])));
  }
  return chunk;
}

// Bytes at the ends of their range, where the predictions clamp to 0 or 255.
Chunk clamping()
{
  const U16 values[] = {0, 255, 250, 5, 0xFF00, 0x00FF, 0xFFFF, 0, 0xFAFA, 0x0505, 0xFFFF, 0x1234};
  Chunk chunk;
  for (U16 r : values)
  {
    for (U16 g : values)
    {
      chunk.push_back(rgb(r, g, static_cast<U16>(g ^ 0x0F0F)));
      chunk.push_back(rgb(g, r, r));
    }
  }
  return chunk;
}

}  // namespace

TEST(Items12Rgb12, GoldenBytesOfTwoPointChunks)
{
  // Derived by hand from the coder's arithmetic; every model is used once.
  struct Case
  {
    const char* name;
    int version;
    Item a, b;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      // symbol 85 (bits 0, 2, 4, 6); red +10; green 105 against 110 gives 251; blue 200 against
      // clamp((10 + 5) / 2 + 100) = 107 gives 93
      {"v2 colour", 2, rgb(100, 100, 100), rgb(110, 105, 200), {0xAA, 0x15, 0x9C, 0x3C, 0xD1, 0x00, 0x00}},
      // grey stays grey: symbol 21 (bit 6 clear) and only red's +10
      {"v2 grey", 2, rgb(50, 50, 50), rgb(60, 60, 60), {0x2A, 0x14, 0x66, 0x00, 0x00}},
      // only blue's high byte changes: symbol 32 and the corrector +3 (class 2, position 2)
      {"v1 blue high", 1, rgb(7, 8, 0x0009), rgb(7, 8, 0x0309), {0x81, 0x1D, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    const Chunk chunk = {c.a, c.b};
    if (c.version == 1)
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderRGB12v1>(chunk), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderRGB12v1, LASitemDecoderRGB12v1>(chunk, c.name);
    }
    else
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderRGB12v2>(chunk), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderRGB12v2, LASitemDecoderRGB12v2>(chunk, c.name);
    }
  }
}

TEST(Items12Rgb12, ColourSequencesRoundTrip)
{
  struct Case
  {
    const char* name;
    Chunk chunk;
  };
  const Case cases[] = {
      {"one point", colours(1, 1, false)},
      {"unchanged", Chunk(50, rgb(1000, 2000, 3000))},
      {"grey", colours(2, 3000, true)},
      {"coloured", colours(3, 3000, false)},
      {"clamping", clamping()},
      // a prediction above 255: previous green low 250 with red low +20
      {"above 255", {rgb(100, 250, 250), rgb(120, 255, 251), rgb(140, 252, 255)}},
      // a negative half difference: red low -3 with green unchanged
      {"negative half", {rgb(100, 50, 60), rgb(97, 50, 59), rgb(94, 50, 58)}},
  };
  for (const Case& c : cases)
  {
    expect_round_trip<LASitemEncoderRGB12v1, LASitemDecoderRGB12v1>(c.chunk, c.name);
    expect_round_trip<LASitemEncoderRGB12v2, LASitemDecoderRGB12v2>(c.chunk, c.name);
  }
}

TEST(Items12Rgb12, EveryChunkStartsAfresh)
{
  expect_restart_per_chunk<LASitemEncoderRGB12v1, LASitemDecoderRGB12v1>(colours(4, 2000, false), clamping());
  expect_restart_per_chunk<LASitemEncoderRGB12v2, LASitemDecoderRGB12v2>(colours(4, 2000, false), clamping());
}

TEST(Items12Rgb12, TruncatedChunkEndsInEndOfData)
{
  expect_truncation_detected<LASitemDecoderRGB12v1, LASitemEncoderRGB12v1>(colours(5, 500, false));
  expect_truncation_detected<LASitemDecoderRGB12v2, LASitemEncoderRGB12v2>(colours(5, 500, false));
}
