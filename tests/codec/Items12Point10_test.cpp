#include "codec/items_point10.hpp"

#include "codec/RunningMedian5.hpp"

#include "tests/codec/items12_chunks.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

struct P10
{
  I32 x = 0, y = 0, z = 0;
  U16 intensity = 0;
  U8 return_number = 1, number_of_returns = 1;
  bool scan_direction = false, edge = false;
  U8 classification = 2;
  I8 scan_angle_rank = 0;
  U8 user_data = 0;
  U16 point_source_ID = 0;
};

Item pack(const P10& p)
{
  Item item(20);
  memcpy(&item[0], &p.x, 4);
  memcpy(&item[4], &p.y, 4);
  memcpy(&item[8], &p.z, 4);
  memcpy(&item[12], &p.intensity, 2);
  item[14] = static_cast<U8>((p.return_number & 7) | ((p.number_of_returns & 7) << 3) | (p.scan_direction << 6) |
                             (p.edge << 7));
  item[15] = p.classification;
  item[16] = static_cast<U8>(p.scan_angle_rank);
  item[17] = p.user_data;
  memcpy(&item[18], &p.point_source_ID, 2);
  return item;
}

// Pulses of a few returns along a scan line; a few fields change now and then, coordinates walk
// with an occasional jump, and every tenth pulse has an unusual return count (0, 6 or 7).
Chunk survey(U32 seed, U32 count)
{
  GeneratorRandom rnd(seed);
  Chunk chunk;
  P10 p;
  p.x = 100000;
  p.y = 200000;
  p.z = 5000;
  while (chunk.size() < count)
  {
    U8 n = static_cast<U8>(1 + rnd.below(4));
    if (rnd.below(10) == 0) n = static_cast<U8>(rnd.below(3) == 0 ? 0 : 6 + rnd.below(2));
    p.x += static_cast<I32>(rnd.below(60)) - 10;
    p.y += static_cast<I32>(rnd.below(20)) - 10;
    if (rnd.below(50) == 0) p.x = static_cast<I32>(rnd.next15() << 10);  // a new scan line far away
    if (rnd.below(20) == 0) p.scan_direction = !p.scan_direction;
    p.scan_angle_rank = static_cast<I8>(static_cast<I32>(rnd.below(61)) - 30);
    if (rnd.below(30) == 0) p.point_source_ID = static_cast<U16>(rnd.next15() * 2);
    p.edge = (rnd.below(100) == 0);
    for (U8 r = 1; r <= std::max<U8>(n, 1) && chunk.size() < count; r++)
    {
      p.return_number = (n == 0 ? 0 : r);
      p.number_of_returns = n;
      p.z += static_cast<I32>(rnd.below(400)) - 200;
      p.intensity = static_cast<U16>(rnd.below(8) ? 100 + rnd.below(50) * r : rnd.next15() * 2);
      p.classification = static_cast<U8>(r == n ? 2 : 1 + rnd.below(5));
      p.user_data = static_cast<U8>(rnd.below(4) ? 0 : rnd.below(256));
      chunk.push_back(pack(p));
    }
  }
  return chunk;
}

}  // namespace

TEST(Items12Point10, RunningMedianFollowsTheRecentDifferences)
{
  // values worked through by hand: the five kept values after each add are
  // [0 0 0 0 5] [0 0 0 5 100] [0 0 5 7 100] [0 5 7 7 100] [-3 5 7 7 100] [-3 5 6 7 7] [-3 1 5 6 7]
  const I32 added[] = {5, 100, 7, 7, -3, 6, 1};
  const I32 middle[] = {0, 0, 5, 7, 7, 6, 5};
  RunningMedian5 median;
  EXPECT_EQ(median.get(), 0);
  for (size_t i = 0; i < std::size(added); i++)
  {
    median.add(added[i]);
    EXPECT_EQ(median.get(), middle[i]) << "after adding " << added[i];
  }
  median.init();
  EXPECT_EQ(median.get(), 0);
  median.add(5);
  median.add(100);
  median.add(7);
  EXPECT_EQ(median.get(), 5);
}

TEST(Items12Point10, GoldenBytesOfTwoPointChunks)
{
  // Derived by hand from the coder's arithmetic: every model is used once, so each symbol is
  // coded with its model's starting distribution.
  P10 first;
  first.x = 1000;
  first.y = 2000;
  first.z = 0;
  first.scan_angle_rank = 10;
  P10 same_grey = first;
  P10 bright = first;
  bright.intensity = 7;
  P10 moved = first;
  moved.x += 3;
  moved.y -= 2;
  moved.z = 1;
  moved.scan_angle_rank = -10;

  struct Case
  {
    const char* name;
    int version;
    P10 a, b;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      // change 0; X, Y, Z correctors 0 (class 0, bit 0)
      {"v2 identical", 2, first, same_grey, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // change 16: intensity 7 against the memory 0 (class 3, position 6); X, Y, Z as above
      {"v2 identical with intensity", 2, bright, bright, {0x40, 0xE1, 0xA3, 0x6A, 0x80, 0x00, 0x00}},
      // change 4: scan angle rank 10 -> -10 is the symbol 236; X +3 (class 2, position 2, context 1),
      // Y -2 (class 2, position 1, context 3), Z 1 against the Z memory 0 (class 0, bit 1, context 3)
      {"v2 moved", 2, first, moved, {0x13, 0xAF, 0xD0, 0x09, 0xC3, 0x00, 0x00, 0x00}},
      // X +3, Y -2 (context 2), Z +1 (context 2); change 4; scan angle corrector -20 (class 5,
      // position 11, context 1)
      {"v1 moved", 1, first, moved, {0x13, 0x84, 0x95, 0x98, 0x38, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    const Chunk chunk = {pack(c.a), pack(c.b)};
    const std::vector<U8> bytes =
        (c.version == 1 ? encode_chunk<LASitemEncoderPOINT10v1>(chunk) : encode_chunk<LASitemEncoderPOINT10v2>(chunk));
    EXPECT_EQ(bytes, c.bytes) << c.name;
    if (c.version == 1)
      expect_round_trip<LASitemEncoderPOINT10v1, LASitemDecoderPOINT10v1>(chunk, c.name);
    else
      expect_round_trip<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(chunk, c.name);
  }
}

TEST(Items12Point10, GoldenBytesFollowTheReturnStructure)
{
  // Version 2 keeps intensity and Z per kind of return: return 1 of 2 (map slot 1, level 1),
  // 2 of 2 (slot 2, level 0) and 1 of 1 (slot 0, level 0) each start from an empty intensity
  // memory, so all three code the intensity 50 (change 48 each time); the last point's Z equals
  // the Z stored at level 0 by the second point and costs a corrector 0. No model is used often
  // enough to update, so the bytes follow from the models' starting distributions.
  P10 p;
  p.x = 7;
  p.y = 8;
  p.intensity = 50;
  const U8 returns[4][2] = {{1, 2}, {2, 2}, {1, 2}, {1, 1}};
  const I32 heights[4] = {0, 5, 5, 5};
  Chunk chunk;
  for (int i = 0; i < 4; i++)
  {
    p.return_number = returns[i][0];
    p.number_of_returns = returns[i][1];
    p.z = heights[i];
    chunk.push_back(pack(p));
  }
  const std::vector<U8> expected = {0xC0, 0x49, 0x2E, 0x4F, 0x94, 0x89, 0x60, 0x4C, 0x66, 0xEA,
                                    0xE1, 0x0B, 0xF8, 0xC3, 0xC5, 0x0B, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(encode_chunk<LASitemEncoderPOINT10v2>(chunk), expected);
  expect_round_trip<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(chunk, "returns");
}

TEST(Items12Point10, GoldenBytesOfVersion1MedianPrediction)
{
  // X differences 5, 100, 7, 7: predicted by the median of the last three (0, 0, 5, 7), so the
  // correctors are 5, 100, 2 and 0; Y and Z stay and the change symbol is 0. No model is used
  // often enough to update, so the bytes follow from the models' starting distributions.
  const I32 xs[] = {0, 5, 105, 112, 119};
  Chunk chunk;
  P10 p;
  for (I32 x : xs)
  {
    p.x = x;
    chunk.push_back(pack(p));
  }
  const std::vector<U8> expected = {0x1B, 0x24, 0xB4, 0x6B, 0xB5, 0xE1, 0x08, 0x09, 0x9F,
                                    0x99, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(encode_chunk<LASitemEncoderPOINT10v1>(chunk), expected);
  expect_round_trip<LASitemEncoderPOINT10v1, LASitemDecoderPOINT10v1>(chunk, "median");
}

TEST(Items12Point10, Version2MatchesAnIndependentTranscriptionOverAdaptingModels)
{
  // 120 points of one to three returns with every field changing now and then: long enough that
  // the change model, the class models and the bit models update and rescale, so that every
  // context choice shows in the bytes. The size and FNV-1a hash of the expected 857 bytes come
  // from a second, separately written transcription of the coder's arithmetic.
  GeneratorRandom rnd(2026);
  Chunk chunk;
  P10 p;
  p.x = 1000;
  p.y = 2000;
  p.z = 300;
  for (int i = 0; i < 120; i++)
  {
    p.number_of_returns = static_cast<U8>(1 + rnd.next15() % 3);
    p.return_number = static_cast<U8>(1 + rnd.next15() % p.number_of_returns);
    p.x += static_cast<I32>(rnd.next15() % 40) - 20;
    p.y += static_cast<I32>(rnd.next15() % 10) - 5;
    p.z += static_cast<I32>(rnd.next15() % 200) - 100;
    p.intensity = static_cast<U16>(100 + rnd.next15() % 8 * p.return_number);
    p.scan_direction = (rnd.next15() % 2) != 0;
    p.classification = static_cast<U8>(p.return_number == p.number_of_returns ? 2 : 1 + rnd.next15() % 3);
    p.scan_angle_rank = static_cast<I8>(static_cast<I32>(rnd.next15() % 9) - 4);
    p.user_data = static_cast<U8>(rnd.next15() % 2);
    p.point_source_ID = static_cast<U16>(7 + rnd.next15() % 2);
    chunk.push_back(pack(p));
  }
  const std::vector<U8> bytes = encode_chunk<LASitemEncoderPOINT10v2>(chunk);
  U64 hash = 0xcbf29ce484222325ull;
  for (U8 b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  EXPECT_EQ(bytes.size(), 857u);
  EXPECT_EQ(hash, 0x016f4a07305028cfull);
  expect_round_trip<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(chunk, "adapting");
}

TEST(Items12Point10, EveryReturnByteRoundTrips)
{
  // all 256 return bytes (return number and count 0 to 7, both flags) in a shuffled order, so
  // that every slot of the return map and level is used and reached from many others
  GeneratorRandom rnd(9);
  std::vector<U32> order(256 * 4);
  for (U32 i = 0; i < order.size(); i++) order[i] = i % 256;
  for (U32 i = static_cast<U32>(order.size()) - 1; i > 0; i--) std::swap(order[i], order[rnd.below(i + 1)]);
  Chunk chunk;
  P10 p;
  for (U32 byte : order)
  {
    p.return_number = byte & 7;
    p.number_of_returns = (byte >> 3) & 7;
    p.scan_direction = (byte >> 6) & 1;
    p.edge = (byte >> 7) & 1;
    p.x += static_cast<I32>(rnd.below(100)) - 50;
    p.y += static_cast<I32>(rnd.below(100)) - 50;
    p.z += static_cast<I32>(rnd.below(100)) - 50;
    p.intensity = static_cast<U16>(rnd.below(3) * 40);
    p.scan_angle_rank = static_cast<I8>(rnd.below(5) - 2);
    chunk.push_back(pack(p));
  }
  expect_round_trip<LASitemEncoderPOINT10v1, LASitemDecoderPOINT10v1>(chunk, "v1");
  expect_round_trip<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(chunk, "v2");
}

TEST(Items12Point10, SurveyAndExtremeValuesRoundTrip)
{
  Chunk extremes;
  P10 p;
  const I32 coordinates[] = {0, INT_MAX, INT_MIN, -1, INT_MAX, 0, INT_MIN, INT_MIN, 12345};
  for (I32 c : coordinates)
  {
    p.x = c;
    p.y = ~c;
    p.z = c / 3;
    p.intensity = static_cast<U16>(c);
    p.point_source_ID = static_cast<U16>(c >> 8);
    p.scan_angle_rank = static_cast<I8>(c & 0xFF);
    p.classification = static_cast<U8>(c >> 3);
    p.user_data = static_cast<U8>(c >> 5);
    extremes.push_back(pack(p));
  }
  struct Case
  {
    const char* name;
    Chunk chunk;
  };
  const Case cases[] = {{"one point", survey(1, 1)}, {"survey", survey(2, 20000)}, {"extremes", extremes}};
  for (const Case& c : cases)
  {
    expect_round_trip<LASitemEncoderPOINT10v1, LASitemDecoderPOINT10v1>(c.chunk, c.name);
    expect_round_trip<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(c.chunk, c.name);
  }
}

TEST(Items12Point10, EveryChunkStartsAfresh)
{
  expect_restart_per_chunk<LASitemEncoderPOINT10v1, LASitemDecoderPOINT10v1>(survey(3, 3000), survey(4, 500));
  expect_restart_per_chunk<LASitemEncoderPOINT10v2, LASitemDecoderPOINT10v2>(survey(3, 3000), survey(4, 500));
}

TEST(Items12Point10, TruncatedChunkEndsInEndOfData)
{
  expect_truncation_detected<LASitemDecoderPOINT10v1, LASitemEncoderPOINT10v1>(survey(5, 300));
  expect_truncation_detected<LASitemDecoderPOINT10v2, LASitemEncoderPOINT10v2>(survey(5, 300));
}
