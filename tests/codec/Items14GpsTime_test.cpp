// The GPS time predictor of the LAS 1.4 point coder: sequences, switches, full times, outliers.

#include "codec/items_gpstime14.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One predictor on each side, coding the same times.
struct PredictorPair
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  GpsTime14Predictor encoder;

  explicit PredictorPair(U64 seed)
  {
    enc.init(&out);
    encoder.start(&enc);
    encoder.seed(seed);
  }

  // Encodes every time, checks the encoder's state after each, then decodes all of them and
  // checks that the decoder arrives at every time and every state the encoder had.
  void expect_round_trip(U64 seed, const std::vector<U64>& times)
  {
    currents.clear();
    for (U64 t : times)
    {
      encoder.encode(&enc, t);
      ASSERT_EQ(encoder.seq_time[encoder.seq_current], t);
      currents.push_back(encoder.seq_current);
    }
    enc.done();

    ByteStreamInArrayLE in;
    in.setBuffer(out.getBuffer(), out.getLength());
    ArithmeticDecoder dec;
    dec.init(&in, true);
    GpsTime14Predictor decoder;
    decoder.start(&dec);
    decoder.seed(seed);
    for (size_t i = 0; i < times.size(); i++)
    {
      decoder.decode(&dec);
      ASSERT_EQ(decoder.seq_current, currents[i]) << "time " << i;
      ASSERT_EQ(decoder.seq_time[decoder.seq_current], times[i]) << "time " << i;
    }
    EXPECT_EQ(in.tell(), out.getLength());
  }

  std::vector<U32> currents;  // the encoder's seq_current after each time
};

constexpr U64 START = 0x41D0000000000000ull;  // the pattern of 2^30 as a double

}  // namespace

TEST(Items14GpsTime, SequencesSwitchesAndFullTimesComeBackBitForBit)
{
  struct Case
  {
    const char* name;
    std::vector<U64> times;
    std::vector<U32> sequences;  // seq_current after each time
  };
  const U64 far = 1ull << 40;
  const std::vector<Case> cases = {
      {"steady steps, then a step of three",
       {START + 10, START + 20, START + 30, START + 60, START + 70},
       {0, 0, 0, 0, 0}},
      {"a jump beyond 2^31 opens the next slot; coming back selects the first sequence",
       {START + 10, START + far, START + far + 5, START + 20, START + far + 10},
       {0, 1, 1, 0, 1}},
      {"two interleaved lines switch without full times",
       {START + 1, START + far, START + 2, START + far + 1, START + 3, START + far + 2},
       {0, 1, 0, 1, 0, 1}},
      {"a fifth sequence overwrites the oldest slot",
       {START + far, START + 2 * far, START + 3 * far, START + 4 * far, START + 5 * far + 7},
       {1, 2, 3, 0, 1}},
      {"backward steps and a reversal",
       {START + 100, START + 200, START + 150, START - 1000, START - 50000000, START},
       {0, 0, 0, 0, 0, 0}},
      {"patterns of NaN, -0.0 and the extremes",
       {0x7FF8000000000001ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0, 0x7FF0000000000000ull},
       {1, 2, 3, 3, 3}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    PredictorPair pair(START);
    pair.expect_round_trip(START, c.times);
    EXPECT_EQ(pair.currents, c.sequences);
  }
}

TEST(Items14GpsTime, FourthExtremeStepBecomesTheNewReference)
{
  // reference 10; steps that round to 0 references count as outliers, and the fourth one makes
  // its difference the new reference
  PredictorPair pair(START);
  std::vector<U64> times = {START + 10};
  pair.encoder.encode(&pair.enc, times.back());
  EXPECT_EQ(pair.encoder.seq_delta[0], 10);
  const I32 expected_outliers[] = {1, 2, 3, 0};
  for (I32 i = 0; i < 4; i++)
  {
    times.push_back(times.back() + 3);
    pair.encoder.encode(&pair.enc, times.back());
    EXPECT_EQ(pair.encoder.seq_outliers[0], expected_outliers[i]);
  }
  EXPECT_EQ(pair.encoder.seq_delta[0], 3);
  // 10000 references is an extreme code again; one reference resets the count
  times.push_back(times.back() + 30000);
  pair.encoder.encode(&pair.enc, times.back());
  EXPECT_EQ(pair.encoder.seq_outliers[0], 1);
  times.push_back(times.back() + 3);
  pair.encoder.encode(&pair.enc, times.back());
  EXPECT_EQ(pair.encoder.seq_outliers[0], 0);
  EXPECT_EQ(pair.encoder.seq_delta[0], 3);

  PredictorPair check(START);
  check.expect_round_trip(START, times);
}

TEST(Items14GpsTime, InterleavedLinesCostFarLessThanFullTimes)
{
  // a full time stores 32 raw bits; switching between two lines codes a few bits per time
  PredictorPair pair(START);
  std::vector<U64> times;
  for (U64 i = 1; i <= 1000; i++) times.push_back((i % 2) ? START + 100 * i : START + (1ull << 40) + 100 * i);
  pair.expect_round_trip(START, times);
  EXPECT_LT(pair.out.getLength(), 1000);
}

TEST(Items14GpsTime, CorruptDataEndsInAnErrorNotALoop)
{
  // noise decoded as codes: every decode either finishes or throws the int of corrupt or ended
  // data, and the stream runs out after a bounded number of times
  std::vector<U8> noise(64);
  U32 state = 12345;
  for (U8& b : noise)
  {
    state = state * 214013u + 2531011u;
    b = static_cast<U8>(state >> 16);
  }
  ByteStreamInArrayLE in;
  in.setBuffer(noise.data(), static_cast<I64>(noise.size()));
  ArithmeticDecoder dec;
  dec.init(&in, true);
  GpsTime14Predictor decoder;
  decoder.start(&dec);
  decoder.seed(START);
  int thrown = 0;
  for (int i = 0; i < 100000 && thrown == 0; i++)
  {
    try
    {
      decoder.decode(&dec);
      ASSERT_LT(decoder.seq_current, 4u);
    }
    catch (int e)
    {
      thrown = e;
    }
  }
  EXPECT_TRUE(thrown == -1 || thrown == 4711) << thrown;
}
