/*
 * Checks how IntegerCompressor turns the difference between a prediction and a value into a
 * corrector, folds it into the value space and codes it as a class and a position inside that
 * class. The helpers encode and round_trip work in memory: values go through an ArithmeticEncoder
 * into a byte array and come back through an ArithmeticDecoder. Both sides have to be given the
 * same shape, predictions and order of contexts, because the bytes carry none of these. Expected
 * results are either written out in tables or built from plain coder calls.
 */
#include "codec/IntegerCompressor.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

namespace {

// Hands the calls an encoder already bound to a memory stream and finishes it afterwards, so the
// calls must do neither. done comes before the copy because the coder holds back its last bytes
// until then.
std::vector<U8> encode(const std::function<void(ArithmeticEncoder&)>& calls)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  EXPECT_TRUE(enc.init(&out));
  calls(enc);
  enc.done();
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

struct Shape
{
  U32 bits;
  U32 contexts;
  // 0 leaves the value space to bits; another number replaces it, so {32, 1, 3} codes values
  // modulo 3.
  U32 range;
};

// Codes the values against their predictions and decodes them again; returns the decoded values.
std::vector<I32> round_trip(const Shape& shape, const std::vector<std::pair<I32, I32>>& pred_value,
                            U32* last_k = nullptr)
{
  const std::vector<U8> bytes = encode([&](ArithmeticEncoder& enc) {
    // The 8 limits how many position bits go through a model: a class 17 position sends its upper
    // 8 bits as a symbol and its lower 9 raw.
    IntegerCompressor ic(&enc, shape.bits, shape.contexts, 8, shape.range);
    ic.initCompressor();
    U32 context = 0;
    for (const auto& pv : pred_value)
    {
      ic.compress(pv.first, pv.second, context);
      context = (context + 1) % shape.contexts;
    }
    // This is the class of the last value alone, so a caller that checks it passes a single pair.
    if (last_k) *last_k = ic.last_k();
  });
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  EXPECT_TRUE(dec.init(&in));
  IntegerCompressor ic(&dec, shape.bits, shape.contexts, 8, shape.range);
  ic.initDecompressor();
  std::vector<I32> decoded;
  U32 context = 0;
  for (const auto& pv : pred_value)
  {
    decoded.push_back(ic.decompress(pv.first, context));
    context = (context + 1) % shape.contexts;
  }
  if (last_k)
  {
    EXPECT_EQ(ic.last_k(), *last_k);
  }
  // The decoder must have taken exactly what the encoder wrote, or data placed behind it would be
  // read from the wrong position.
  EXPECT_EQ(in.tell(), static_cast<I64>(bytes.size()));
  return decoded;
}

}  // namespace

TEST(IntegerCompressor, CorrectorRangeFollowsWidthOrRange)
{
  struct Case
  {
    U32 bits;
    U32 range;
    U32 corr_bits;
    // The minimum is -(range / 2) and the maximum is minimum + range - 1: range 3 gives -1 to 1,
    // range 4 gives -2 to 1. The full 32-bit space reports 0, as 2^32 does not fit in a U32.
    U32 corr_range;
    I32 corr_min;
    I32 corr_max;
  };
  const Case cases[] = {
      {32, 0, 32, 0, INT_MIN, INT_MAX},
      {0, 0, 32, 0, INT_MIN, INT_MAX},
      {16, 0, 16, 65536, -32768, 32767},
      {8, 0, 8, 256, -128, 127},
      {1, 0, 1, 2, -1, 0},
      {32, 3, 2, 3, -1, 1},
      {32, 4, 2, 4, -2, 1},
      {8, 1000, 10, 1000, -500, 499},
  };
  // Needs no init and no stream, since the compressors built on it are only asked for their
  // ranges.
  ArithmeticEncoder enc;
  for (const Case& c : cases)
  {
    IntegerCompressor ic(&enc, c.bits, 1, 8, c.range);
    EXPECT_EQ(ic.get_corrector_bits(), c.corr_bits) << c.bits << " " << c.range;
    EXPECT_EQ(ic.get_corrector_range(), c.corr_range) << c.bits << " " << c.range;
    EXPECT_EQ(ic.get_corrector_min(), c.corr_min) << c.bits << " " << c.range;
    EXPECT_EQ(ic.get_corrector_max(), c.corr_max) << c.bits << " " << c.range;
  }
}

TEST(IntegerCompressor, CorrectorsAreCodedAsClassThenPosition)
{
  // each case codes one value with a fresh compressor and must give the very bytes of the
  // plain coder calls that the corrector's class and position ask for
  struct Case
  {
    const char* name;
    U32 bits;
    I32 prediction;
    I32 value;
    // Class 0 holds the correctors 0 and 1. A class k from 1 to 31 holds -(2^k - 1) to -2^(k-1)
    // and 2^(k-1) + 1 to 2^k, numbered from 0 with the negative ones first: in class 3, -7 to -4
    // are 0 to 3 and 5 to 8 are 4 to 7.
    U32 k;
    std::function<void(ArithmeticEncoder&)> calls;
  };
  // The model is new on each call, which matches a fresh compressor only while a case codes a
  // single value. A position in class k takes 2^k symbols: 2 for class 1, 8 for class 3.
  auto symbol = [](ArithmeticEncoder& e, U32 symbols, U32 s) {
    ArithmeticModel m(symbols, true);
    m.init();
    e.putSymbol(&m, s);
  };
  const Case cases[] = {
      // 100000: k = 17, position 99999 split into a symbol 99999 >> 9 and 9 raw bits
      {"32 bits large", 32, 0, 100000, 17,
       [&](ArithmeticEncoder& e) {
         ArithmeticModel k_model(33, true), high(256, true);
         k_model.init();
         high.init();
         e.putSymbol(&k_model, 17);
         e.putSymbol(&high, 99999 >> 9);
         e.putRawBits(9, 99999 & 511);
       }},
      // 0 against 65535 wraps to the corrector +1: class 0 and the bit 1
      {"16 bits wrap up", 16, 65535, 0, 0,
       [&](ArithmeticEncoder& e) {
         ArithmeticModel k_model(17, true);
         k_model.init();
         ArithmeticBitModel bit;
         e.putSymbol(&k_model, 0);
         e.putBit(&bit, 1);
       }},
      // 255 against 0 folds to -1: class 1, position 0
      {"8 bits wrap down", 8, 0, 255, 1,
       [&](ArithmeticEncoder& e) {
         ArithmeticModel k_model(9, true);
         k_model.init();
         e.putSymbol(&k_model, 1);
         symbol(e, 2, 0);
       }},
      // 2: class 1, position 1
      {"plus two", 8, 10, 12, 1,
       [&](ArithmeticEncoder& e) {
         ArithmeticModel k_model(9, true);
         k_model.init();
         e.putSymbol(&k_model, 1);
         symbol(e, 2, 1);
       }},
      // -5: class 3, position -5 + 7 = 2
      {"minus five", 32, 0, -5, 3,
       [&](ArithmeticEncoder& e) {
         ArithmeticModel k_model(33, true);
         k_model.init();
         e.putSymbol(&k_model, 3);
         symbol(e, 8, 2);
       }},
      // the corrector -2^31 of a full-range compressor is its class 32 alone
      {"most negative", 32, 0, INT_MIN, 32, [&](ArithmeticEncoder& e) { symbol(e, 33, 32); }},
  };
  for (const Case& c : cases)
  {
    // 99 is no class, so the check below cannot pass on the starting value.
    U32 k = 99;
    const std::vector<U8> coded = encode([&](ArithmeticEncoder& e) {
      IntegerCompressor ic(&e, c.bits, 1, 8, 0);
      ic.initCompressor();
      ic.compress(c.prediction, c.value, 0);
      k = ic.last_k();
    });
    EXPECT_EQ(k, c.k) << c.name;
    EXPECT_EQ(coded, encode(c.calls)) << c.name;
  }
}

TEST(IntegerCompressor, DecompressFoldsIntoTheValueSpace)
{
  struct Case
  {
    const char* name;
    Shape shape;
    I32 prediction;
    I32 value;
    // Differs from value when a negative number enters a narrower space: in 16 bits, 5 and -3 give
    // the corrector -8 in class 4, and 5 - 8 = -3 is folded up by 65536 to 65533.
    I32 decoded;
    U32 k;
  };
  const Case cases[] = {
      {"16 bits up", {16, 1, 0}, 65535, 0, 0, 0},
      {"16 bits down", {16, 1, 0}, 0, 65535, 65535, 1},
      {"16 bits signed value", {16, 1, 0}, 5, -3, 65533, 4},
      {"8 bits", {8, 1, 0}, 255, 0, 0, 0},
      {"32 bits extremes", {32, 1, 0}, INT_MIN, INT_MAX, INT_MAX, 1},
      {"32 bits most negative", {32, 1, 0}, 0, INT_MIN, INT_MIN, 32},
      {"32 bits wrap", {32, 1, 0}, INT_MAX, INT_MIN, INT_MIN, 0},
      {"range 3", {32, 1, 3}, 2, 0, 0, 0},
      {"range 1000", {32, 1, 1000}, 999, 500, 500, 9},
  };
  for (const Case& c : cases)
  {
    U32 k = 0;
    EXPECT_EQ(round_trip(c.shape, {{c.prediction, c.value}}, &k), std::vector<I32>{c.decoded}) << c.name;
    EXPECT_EQ(k, c.k) << c.name;
  }
}

TEST(IntegerCompressor, RandomValuesRoundTripInEveryWidth)
{
  const Shape shapes[] = {{32, 20, 0}, {16, 4, 0}, {8, 2, 0}, {12, 3, 0}, {32, 2, 65535}};
  for (const Shape& shape : shapes)
  {
    GeneratorRandom rnd(shape.bits * 7 + shape.range);
    // 0 stands for the full 32-bit space, which needs no modulo and where 1u << 32 would be
    // undefined.
    const U32 space = shape.range ? shape.range : (shape.bits == 32 ? 0 : (1u << shape.bits));
    std::vector<std::pair<I32, I32>> pv;
    std::vector<I32> expected;
    I32 previous = 0;
    for (int i = 0; i < 20000; i++)
    {
      U32 value = (rnd.next15() << 17) ^ (rnd.next15() << 2) ^ rnd.below(4);
      // small steps most of the time, jumps across the whole space otherwise
      if (rnd.below(5)) value = static_cast<U32>(previous) + rnd.below(200) - 100;
      // Decoded values lie in 0 to space - 1, so the input must too if it is to compare equal. A
      // step of -100 from 0 wraps to 4294967196, which in 16 bits becomes 65436.
      if (space) value %= space;
      pv.emplace_back(previous, static_cast<I32>(value));
      expected.push_back(static_cast<I32>(value));
      previous = static_cast<I32>(value);
    }
    EXPECT_EQ(round_trip(shape, pv), expected) << shape.bits << " " << shape.range;
  }
}

TEST(IntegerCompressor, InitRestartsEveryModel)
{
  // the same values coded twice by one compressor, re-initialised in between, give the same
  // bytes: nothing learnt in the first run survives init
  ArithmeticEncoder enc;
  IntegerCompressor ic(&enc, 32, 3, 8, 0);
  std::vector<std::vector<U8>> runs;
  for (int run = 0; run < 2; run++)
  {
    ByteStreamOutArrayLE out;
    ASSERT_TRUE(enc.init(&out));
    ic.initCompressor();
    // The step of 7 flips the parity of v, so contexts 1 and 2 take turns. The correctors run from
    // -1500 to 1500 and reach class 11, which also brings raw bits into the comparison.
    for (I32 v = -3000; v < 3000; v += 7) ic.compress(v / 2, v, static_cast<U32>(v & 1) + 1);
    enc.done();
    runs.emplace_back(out.getBuffer(), out.getBuffer() + out.getLength());
  }
  EXPECT_EQ(runs[0], runs[1]);
}
