/*
 * Tests both versions of the extra-byte item coder, which codes each byte of an item against the
 * same byte of the item before it. The chunks are either pairs from a table with their expected
 * coded bytes or sequences generated by attributes. They pass through shared templates that take
 * the encoder and decoder types, and the item size given there has to match the items in the
 * chunk.
 */
#include "codec/items_byte.hpp"

#include "tests/codec/items12_chunks.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Extra bytes of n attributes: counters, slowly drifting values, noise and constants.
Chunk attributes(U32 seed, U32 count, U32 n)
{
  GeneratorRandom rnd(seed);
  Chunk chunk;
  // Lives outside the loop because the drifting and constant bytes build on the previous point's
  // values.
  Item item(n);
  for (U32 i = 0; i < count; i++)
  {
    for (U32 b = 0; b < n; b++)
    {
      switch (b % 4)
      {
      // Wraps after 255, so a chunk of more than 256 points also codes the step from 255 to 0.
      case 0: item[b] = static_cast<U8>(i); break;
      case 1: item[b] = static_cast<U8>(item[b] + rnd.below(5) - 2); break;
      case 2: item[b] = static_cast<U8>(rnd.next15()); break;
      default: break;
      }
    }
    chunk.push_back(item);
  }
  return chunk;
}

}  // namespace

TEST(Items12Byte, GoldenBytesOfTwoPointChunks)
{
  // Derived by hand from the coder's arithmetic; every model is used once.
  struct Case
  {
    const char* name;
    int version;
    // b is predicted from a; a's own bytes do not lead the expected output.
    Item a, b;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      // unchanged bytes: the symbol 0 with each byte's model
      {"v2 unchanged", 2, {1, 2, 3}, {1, 2, 3}, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // 255 to 0 is the symbol 1
      {"v2 wrap", 2, {255, 7}, {0, 7}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      // unchanged bytes: the corrector 0 (class 0, bit 0) with each byte's context
      {"v1 unchanged", 1, {9, 9}, {9, 9}, {0x00, 0x01, 0x00, 0x00, 0x00}},
      // 255 to 0 folds to the corrector +1 (class 0, bit 1)
      {"v1 wrap", 1, {255, 7}, {0, 7}, {0x0E, 0x38, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    const Chunk chunk = {c.a, c.b};
    const U32 n = static_cast<U32>(c.a.size());
    // The coders are template arguments while the version is a run-time value, so each version
    // needs its own branch.
    if (c.version == 1)
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderBYTEv1>(chunk, n), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderBYTEv1, LASitemDecoderBYTEv1>(chunk, c.name, n);
    }
    else
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderBYTEv2>(chunk, n), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderBYTEv2, LASitemDecoderBYTEv2>(chunk, c.name, n);
    }
  }
}

TEST(Items12Byte, ExtraBytesOfAnyCountRoundTrip)
{
  struct Case
  {
    U32 n;
    U32 points;
  };
  const Case cases[] = {{1, 1}, {1, 3000}, {3, 2000}, {16, 500}, {100, 200}, {255, 40}};
  for (const Case& c : cases)
  {
    // The byte count doubles as the seed. The case {1, 1} is a first item alone, with no earlier
    // one to code against.
    const Chunk chunk = attributes(c.n, c.points, c.n);
    const std::string name = std::to_string(c.n) + " bytes";
    expect_round_trip<LASitemEncoderBYTEv1, LASitemDecoderBYTEv1>(chunk, name.c_str(), c.n);
    expect_round_trip<LASitemEncoderBYTEv2, LASitemDecoderBYTEv2>(chunk, name.c_str(), c.n);
  }
}

TEST(Items12Byte, EveryChunkStartsAfresh)
{
  // With 5 bytes, bytes 0 and 4 count alike in both chunks, while the drift and noise in bytes 1
  // and 2 depend on the seed and differ.
  expect_restart_per_chunk<LASitemEncoderBYTEv1, LASitemDecoderBYTEv1>(attributes(1, 1000, 5), attributes(2, 200, 5),
                                                                       5u);
  expect_restart_per_chunk<LASitemEncoderBYTEv2, LASitemDecoderBYTEv2>(attributes(1, 1000, 5), attributes(2, 200, 5),
                                                                       5u);
}

TEST(Items12Byte, TruncatedChunkEndsInEndOfData)
{
  // The decoder comes first in this template's arguments, the reverse of the other helpers. Four
  // bytes per item cover each pattern of attributes once.
  expect_truncation_detected<LASitemDecoderBYTEv1, LASitemEncoderBYTEv1>(attributes(3, 300, 4), 4u);
  expect_truncation_detected<LASitemDecoderBYTEv2, LASitemEncoderBYTEv2>(attributes(3, 300, 4), 4u);
}
