#include "codec/ArithmeticModel.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The model's constants are part of the compressed format: these values are derived by hand
// from the update rule and pin it.

TEST(ArithmeticModel, RefusesAlphabetsOutsideTwoTo2048)
{
  for (U32 symbols : {0u, 1u, 2049u, 100000u})
  {
    ArithmeticModel m(symbols, false);
    EXPECT_EQ(m.init(), -1) << symbols;
  }
  for (U32 symbols : {2u, 2048u})
  {
    ArithmeticModel m(symbols, false);
    EXPECT_EQ(m.init(), 0) << symbols;
  }
}

TEST(ArithmeticModel, TwoSymbolModelStartsAtOneHalf)
{
  ArithmeticModel m(2, true);
  ASSERT_EQ(m.init(), 0);
  EXPECT_EQ(m.get_total_count(), 2u);
  EXPECT_EQ(m.get_distribution(0), 0u);
  EXPECT_EQ(m.get_distribution(1), 16384u);
  EXPECT_EQ(m.get_update_cycle(), 4u);
  EXPECT_EQ(m.get_symbols_until_update(), 4u);
}

TEST(ArithmeticModel, DecoderTableOnlyForDecodingModelsOfMoreThan16Symbols)
{
  struct Case
  {
    U32 symbols;
    bool compress;
    U32 table_size;
    U32 table_shift;
    U32 update_cycle;
  };
  const Case cases[] = {
      {256, false, 64, 9, 131}, {256, true, 0, 0, 131},  {17, false, 8, 12, 11},      {16, false, 0, 0, 11},
      {32, false, 8, 12, 19},   {33, false, 16, 11, 19}, {2048, false, 512, 6, 1027},
  };
  for (const Case& c : cases)
  {
    ArithmeticModel m(c.symbols, c.compress);
    ASSERT_EQ(m.init(), 0);
    EXPECT_EQ(m.get_table_size(), c.table_size) << c.symbols;
    EXPECT_EQ(m.get_table_shift(), c.table_shift) << c.symbols;
    EXPECT_EQ(m.get_update_cycle(), c.update_cycle) << c.symbols;
  }
}

TEST(ArithmeticModel, UniformStartSplitsTheScaleEvenly)
{
  // 256 symbols of count 1: scale 2^31 / 256 = 2^23, so symbol k starts at k * 128
  ArithmeticModel m(256, false);
  ASSERT_EQ(m.init(), 0);
  EXPECT_EQ(m.get_total_count(), 256u);
  for (U32 k : {0u, 1u, 100u, 255u}) EXPECT_EQ(m.get_distribution(k), k * 128) << k;
}

TEST(ArithmeticModel, InitialCountsShapeTheDistribution)
{
  // the counts are expected to sum to the number of symbols: 3 + 1 = 4
  const U32 counts[] = {3, 1};
  ArithmeticModel m(2, true);
  ASSERT_EQ(m.init(counts), 0);
  EXPECT_EQ(m.get_total_count(), 2u);        // the total accounts the update cycle, not the counts
  EXPECT_EQ(m.get_distribution(1), 49152u);  // (2^31 / 2) * 3 >> 16
}

TEST(ArithmeticModel, UpdateCycleGrowsByAQuarterUpToItsCap)
{
  // after init the cycle is (64 + 6) / 2 = 35; each update multiplies by 5/4, capped at 8 * 64 + 48
  ArithmeticModel m(64, false);
  ASSERT_EQ(m.init(), 0);
  std::vector<U32> cycles;
  for (int i = 0; i < 14; i++)
  {
    m.update();
    cycles.push_back(m.get_update_cycle());
  }
  const std::vector<U32> expected = {43, 53, 66, 82, 102, 127, 158, 197, 246, 307, 383, 478, 560, 560};
  EXPECT_EQ(cycles, expected);
}

TEST(ArithmeticModel, RescaleHalvesCountsAndKeepsTotal)
{
  // with every count 1 the updates only add the cycle to the total; once it passes 2^15 the
  // counts are halved ((1 + 1) / 2 = 1) and the total becomes their sum again
  ArithmeticModel m(4, true);
  ASSERT_EQ(m.init(), 0);
  U32 updates = 0;
  U32 highest = 0;
  do
  {
    highest = std::max(highest, m.get_total_count());
    m.update();
    updates++;
  } while (m.get_total_count() > highest && updates < 100000);
  EXPECT_EQ(m.get_total_count(), 4u);
  EXPECT_LE(highest, 32768u);
  EXPECT_GT(updates, 400u);  // at most 8 * 4 + 48 = 80 per update
  EXPECT_EQ(m.get_distribution(2), 16384u);
}

TEST(ArithmeticBitModel, StartsAtOneHalf)
{
  ArithmeticBitModel m;
  EXPECT_EQ(m.get_probability_of_zero(), 4096u);
  EXPECT_EQ(m.get_update_cycle(), 4u);
  EXPECT_EQ(m.get_zero_count(), 1u);
  EXPECT_EQ(m.get_bit_count(), 2u);
}

TEST(ArithmeticBitModel, UpdateCycleRunsUpTo64)
{
  ArithmeticBitModel m;
  std::vector<U32> cycles = {m.get_update_cycle()};
  for (int i = 0; i < 16; i++)
  {
    m.update();
    cycles.push_back(m.get_update_cycle());
  }
  const std::vector<U32> expected = {4, 5, 6, 7, 8, 10, 12, 15, 18, 22, 27, 33, 41, 51, 63, 64, 64};
  EXPECT_EQ(cycles, expected);
}

TEST(ArithmeticBitModel, OnlyZerosNeverMakeOneImpossible)
{
  // after a rescale the bit count is kept above the zero count, so the probability of 0 stays
  // below 8192 and a 1 can still be coded
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  ASSERT_TRUE(enc.init(&out));
  ArithmeticBitModel m;
  for (int i = 0; i < 100000; i++) enc.putBit(&m, 0);
  EXPECT_GT(m.get_probability_of_zero(), 8100u);
  EXPECT_LT(m.get_probability_of_zero(), 8192u);
  EXPECT_LE(m.get_bit_count(), 8192u);
  enc.putBit(&m, 1);
  enc.done();

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  ArithmeticDecoder dec;
  ASSERT_TRUE(dec.init(&in));
  ArithmeticBitModel d;
  for (int i = 0; i < 100000; i++) ASSERT_EQ(dec.getBit(&d), 0u) << i;
  EXPECT_EQ(dec.getBit(&d), 1u);
  EXPECT_EQ(in.tell(), out.getLength());
}
