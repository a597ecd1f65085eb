#include "codec/items_gpstime11.hpp"

#include "tests/codec/items12_chunks.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

namespace {

Item pattern(I64 t)
{
  Item item(8);
  memcpy(item.data(), &t, 8);
  return item;
}

Item seconds(F64 t)
{
  Item item(8);
  memcpy(item.data(), &t, 8);
  return item;
}

Chunk patterns(std::initializer_list<I64> times)
{
  Chunk chunk;
  for (I64 t : times) chunk.push_back(pattern(t));
  return chunk;
}

// Pulses every 10 microseconds of a week second, with 1 to 3 returns sharing a time.
Chunk regular(U32 count)
{
  Chunk chunk;
  GeneratorRandom rnd(count);
  for (U32 pulse = 0; chunk.size() < count; pulse++)
  {
    U32 returns = 1 + rnd.below(3);
    for (U32 r = 0; r < returns && chunk.size() < count; r++) chunk.push_back(seconds(345600.0 + pulse * 0.00001));
  }
  return chunk;
}

// Two to four scanners whose pulses are written interleaved; their times lie hours apart, so that
// every change of scanner leaves the 32-bit range of the other's sequence.
Chunk interleaved(U32 count, U32 scanners)
{
  Chunk chunk;
  GeneratorRandom rnd(scanners);
  F64 next[4] = {1000.0, 30000.0, 60000.0, 90000.0};
  for (U32 i = 0; i < count; i++)
  {
    U32 s = (rnd.below(4) ? i % scanners : rnd.below(scanners));
    next[s] += 0.00002 * (1 + rnd.below(3));
    chunk.push_back(seconds(next[s]));
  }
  return chunk;
}

// Regular times with outliers: tiny steps, huge steps, steps backwards and jumps past 32 bits.
Chunk jumping(U32 count)
{
  Chunk chunk;
  GeneratorRandom rnd(count + 7);
  U64 t = 0x4110000000000000ull;
  for (U32 i = 0; i < count; i++)
  {
    switch (rnd.below(12))
    {
    case 0: t += 1; break;                                       // about 1/1000 of the usual step
    case 1: t += 1000ull * (600 + rnd.below(5000)); break;       // multipliers of 500 and more
    case 2: t -= 1000ull * (1 + rnd.below(20)); break;           // negative multipliers
    case 3: t += 0x100000000ull * (1 + rnd.below(1000)); break;  // beyond 32 bits
    case 4: break;                                               // unchanged
    default: t += 1000 + rnd.below(5); break;
    }
    chunk.push_back(pattern(static_cast<I64>(t)));
  }
  return chunk;
}

}  // namespace

TEST(Items12GpsTime11, GoldenBytesOfShortSequences)
{
  // Derived by hand from the coder's arithmetic (every model is used below its update cycle).
  struct Case
  {
    const char* name;
    int version;
    Chunk chunk;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      // constant: zero-difference symbol 0 for every later point
      {"v1 constant", 1, patterns({77, 77, 77}), {0x01, 0x00, 0x00, 0x00}},
      // +10 +10: symbol 1 and the corrector 10 (the new reference), then multiplier 1 and corrector 0
      {"v1 regular", 1, patterns({1000, 1010, 1020}), {0x61, 0x1F, 0xA4, 0x88, 0x00, 0x00, 0x00}},
      {"v2 regular", 2, patterns({1000, 1010, 1020}), {0x30, 0x8F, 0x63, 0x4F, 0x00, 0x00, 0x00}},
      // +25 against reference 10: multiplier 3 (2.5 rounded up), prediction 30, corrector -5
      {"v1 multiplier 3", 1, patterns({1000, 1010, 1035}), {0x61, 0x1F, 0xCF, 0xF1, 0x00, 0x00, 0x00}},
      {"v2 multiplier 3", 2, patterns({1000, 1010, 1035}), {0x30, 0x8F, 0x78, 0xD2, 0x00, 0x00, 0x00}},
      // -35 against reference 10: multiplier -4 (symbol 504), prediction -40, corrector 5
      {"v2 multiplier -4", 2, patterns({1000, 1010, 975}), {0x30, 0xA3, 0x87, 0x1B, 0x00, 0x00, 0x00}},
      // a difference beyond 32 bits: symbol 2 and the full time as 64 raw bits
      {"v1 full time",
       1,
       patterns({0, I64(1) << 40}),
       {0xAA, 0xA9, 0xAA, 0xAB, 0x00, 0x55, 0x56, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // a new sequence (symbol 2: high half 256 against 0, low half raw), then back near 0: the
      // empty slot 2 (time 0) is the first that fits, so symbol 3 switches there and codes +5
      {"v2 sequences",
       2,
       patterns({0, I64(1) << 40, 5}),
       {0x60, 0xF4, 0x6D, 0x1B, 0x00, 0x00, 0xEE, 0x49, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    if (c.version == 1)
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderGPSTIME11v1>(c.chunk), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderGPSTIME11v1, LASitemDecoderGPSTIME11v1>(c.chunk, c.name);
    }
    else
    {
      EXPECT_EQ(encode_chunk<LASitemEncoderGPSTIME11v2>(c.chunk), c.bytes) << c.name;
      expect_round_trip<LASitemEncoderGPSTIME11v2, LASitemDecoderGPSTIME11v2>(c.chunk, c.name);
    }
  }
}

TEST(Items12GpsTime11, MatchesAnIndependentTranscriptionOverAdaptingModels)
{
  // 150 times of three interleaved scanners with regular steps, switches, large multipliers and
  // steps back: long enough for the models to update, and every multiplier range and sequence
  // rule shows in the bytes. Sizes and FNV-1a hashes come from a second, separately written
  // transcription of the coder's arithmetic.
  GeneratorRandom rnd(77);
  I64 scanner[3] = {0x4110000000000000ll, 0x4120000000000000ll, 0x4130000000000000ll};
  U32 current = 0;
  Chunk chunk;
  for (int i = 0; i < 150; i++)
  {
    const U32 pick = rnd.next15() % 10;
    if (pick < 6)
      scanner[current] += 1000 + rnd.next15() % 3;
    else if (pick == 6)
    {
      current = rnd.next15() % 3;
      scanner[current] += 1000;
    }
    else if (pick == 7)
      scanner[current] += 1000 * (1 + rnd.next15() % 600);
    else if (pick == 8)
      scanner[current] -= rnd.next15() % 40000;
    chunk.push_back(pattern(scanner[current]));
  }
  auto fnv1a = [](const std::vector<U8>& bytes) {
    U64 hash = 0xcbf29ce484222325ull;
    for (U8 b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
  };
  const std::vector<U8> v1 = encode_chunk<LASitemEncoderGPSTIME11v1>(chunk);
  EXPECT_EQ(v1.size(), 376u);
  EXPECT_EQ(fnv1a(v1), 0x4ac50c8580c32b82ull);
  const std::vector<U8> v2 = encode_chunk<LASitemEncoderGPSTIME11v2>(chunk);
  EXPECT_EQ(v2.size(), 305u);
  EXPECT_EQ(fnv1a(v2), 0xbc75c68a11959f4full);
  expect_round_trip<LASitemEncoderGPSTIME11v1, LASitemDecoderGPSTIME11v1>(chunk, "v1");
  expect_round_trip<LASitemEncoderGPSTIME11v2, LASitemDecoderGPSTIME11v2>(chunk, "v2");
}

TEST(Items12GpsTime11, TimeSequencesRoundTrip)
{
  const I64 lowest = std::numeric_limits<I64>::min();
  const I64 highest = std::numeric_limits<I64>::max();
  const I64 min32 = INT_MIN;
  const I64 max32 = INT_MAX;
  struct Case
  {
    const char* name;
    Chunk chunk;
  };
  const Case cases[] = {
      {"one point", regular(1)},
      {"constant", patterns({5, 5, 5, 5, 5, 5, 5, 5})},
      {"regular", regular(5000)},
      {"two scanners", interleaved(5000, 2)},
      {"four scanners", interleaved(5000, 4)},
      {"jumping", jumping(5000)},
      // quotients far outside any integer multiplier: reference -1 and a difference of -2^31,
      // reference 1 and 2^31 - 1, and differences of opposite sign
      {"extreme quotients",
       patterns({0, -1, -1 + min32, -2 + min32, -2 + min32 + max32, 1, 2, 2 + max32, 2 + max32 + min32})},
      {"extreme patterns", patterns({lowest, highest, lowest, 0, highest, highest - 1, lowest + 1, -1, 1})},
  };
  for (const Case& c : cases)
  {
    expect_round_trip<LASitemEncoderGPSTIME11v1, LASitemDecoderGPSTIME11v1>(c.chunk, c.name);
    expect_round_trip<LASitemEncoderGPSTIME11v2, LASitemDecoderGPSTIME11v2>(c.chunk, c.name);
  }
}

TEST(Items12GpsTime11, InterleavedScannersCostASwitchNotAFullTime)
{
  // after each sequence has been opened once, version 2 switches between them for the price of a
  // symbol, while version 1 writes 64 raw bits at every change of scanner
  const Chunk chunk = interleaved(4000, 3);
  const size_t v1 = encode_chunk<LASitemEncoderGPSTIME11v1>(chunk).size();
  const size_t v2 = encode_chunk<LASitemEncoderGPSTIME11v2>(chunk).size();
  EXPECT_LT(v2 * 3, v1);
}

TEST(Items12GpsTime11, EveryChunkStartsAfresh)
{
  expect_restart_per_chunk<LASitemEncoderGPSTIME11v1, LASitemDecoderGPSTIME11v1>(jumping(2000), regular(300));
  expect_restart_per_chunk<LASitemEncoderGPSTIME11v2, LASitemDecoderGPSTIME11v2>(interleaved(2000, 4), jumping(300));
}

TEST(Items12GpsTime11, TruncatedChunkEndsInEndOfData)
{
  expect_truncation_detected<LASitemDecoderGPSTIME11v1, LASitemEncoderGPSTIME11v1>(jumping(400));
  expect_truncation_detected<LASitemDecoderGPSTIME11v2, LASitemEncoderGPSTIME11v2>(interleaved(400, 4));
}

TEST(Items12GpsTime11, SecondSequenceSwitchInOnePointIsCorrupt)
{
  // the encoder switches at most once per point, to a sequence the time fits; a stream that asks
  // for a second switch cannot have been written
  struct Case
  {
    const char* name;
    std::vector<U32> symbols;  // zero-difference symbols the stream holds
  };
  const Case cases[] = {{"switch twice", {3, 4}}, {"switch and back", {5, 3}}};
  for (const Case& c : cases)
  {
    ByteStreamOutArrayLE out;
    ArithmeticEncoder enc;
    ASSERT_TRUE(enc.init(&out));
    ArithmeticModel zero_difference(6, true);
    zero_difference.init();
    for (U32 s : c.symbols) enc.putSymbol(&zero_difference, s);
    enc.done();
    const std::vector<U8> bytes(out.getBuffer(), out.getBuffer() + out.getLength());

    int thrown = 0;
    try
    {
      decode_chunk<LASitemDecoderGPSTIME11v2>(pattern(1000), bytes, 2, nullptr);
    }
    catch (int e)
    {
      thrown = e;
    }
    EXPECT_EQ(thrown, 4711) << c.name;
  }
}
