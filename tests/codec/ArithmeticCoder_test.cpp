#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

std::vector<U8> encode(const std::function<void(ArithmeticEncoder&)>& calls)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  EXPECT_TRUE(enc.init(&out));
  calls(enc);
  enc.done();
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// One coding call of a mixed stream, with the value it coded.
struct Op
{
  enum Kind
  {
    BIT,
    SYMBOL,
    RAW_BITS,
    RAW16,
    RAW32,
    RAW64,
    INTEGER
  } kind;
  U32 which;  // model or compressor index, or the raw bit count
  U32 context;
  I32 prediction;
  U64 value;
};

// Integer compressors of several widths: bits, contexts, range.
struct CompressorShape
{
  U32 bits;
  U32 contexts;
  U32 range;
};
const CompressorShape compressor_shapes[] = {{32, 4, 0}, {16, 2, 0}, {8, 6, 0}, {32, 1, 1000}, {17, 3, 0}};

// A random mix of every coding call. Values are skewed so that the models adapt and rescale.
std::vector<Op> make_ops(U32 seed, U32 count, const std::vector<U32>& symbol_counts)
{
  GeneratorRandom rnd(seed);
  std::vector<Op> ops;
  for (U32 i = 0; i < count; i++)
  {
    Op op{static_cast<Op::Kind>(rnd.below(7)), 0, 0, 0, 0};
    switch (op.kind)
    {
    case Op::BIT:
      op.which = rnd.below(3);
      op.value = (rnd.below(10) < 2 + 3 * op.which) ? 1 : 0;
      break;
    case Op::SYMBOL: {
      op.which = rnd.below(static_cast<U32>(symbol_counts.size()));
      U32 n = symbol_counts[op.which];
      // mostly small symbols, sometimes any symbol, sometimes the last one
      U32 pick = rnd.below(10);
      op.value = (pick < 6 ? rnd.below(n < 8 ? n : 8) : pick < 9 ? rnd.below(n) : n - 1);
      break;
    }
    case Op::RAW_BITS:
      op.which = 1 + rnd.below(32);
      op.value = ((static_cast<U64>(rnd.next15()) << 30) | (rnd.next15() << 15) | rnd.next15()) &
                 ((op.which == 32) ? 0xFFFFFFFFull : ((1ull << op.which) - 1));
      break;
    case Op::RAW16: op.value = (rnd.next15() << 1 | rnd.below(2)); break;
    case Op::RAW32: op.value = (static_cast<U64>(rnd.next15()) << 17) ^ (rnd.next15() << 2) ^ rnd.below(4); break;
    case Op::RAW64:
      op.value = (static_cast<U64>(rnd.next15()) << 49) ^ (static_cast<U64>(rnd.next15()) << 34) ^
                 (static_cast<U64>(rnd.next15()) << 19) ^ (rnd.next15() << 4) ^ rnd.below(16);
      break;
    case Op::INTEGER: {
      op.which = rnd.below(static_cast<U32>(std::size(compressor_shapes)));
      const CompressorShape& s = compressor_shapes[op.which];
      op.context = rnd.below(s.contexts);
      U32 space = s.range ? s.range : (s.bits == 32 ? 0 : (1u << s.bits));
      U32 raw = (rnd.next15() << 17) ^ (rnd.next15() << 2) ^ rnd.below(4);
      U32 pred = (rnd.next15() << 17) ^ (rnd.next15() << 2) ^ rnd.below(4);
      if (space) pred %= space;
      // values near the prediction most of the time, anywhere in the value space otherwise
      U32 value = (rnd.below(4) ? pred + rnd.below(64) - 32 : raw);
      if (space) value = (value + space) % space;
      op.prediction = static_cast<I32>(pred);
      op.value = value;
      break;
    }
    }
    ops.push_back(op);
  }
  return ops;
}

// Models and compressors for one side of a mixed stream.
template <typename Coder>
struct Side
{
  explicit Side(Coder* coder, const std::vector<U32>& symbol_counts)
  {
    for (int i = 0; i < 3; i++) bits.emplace_back(coder->newBitModel());
    for (U32 n : symbol_counts)
    {
      symbols.emplace_back(coder->newSymbolModel(n));
      coder->resetSymbolModel(symbols.back().get());
    }
    for (const CompressorShape& s : compressor_shapes)
    {
      compressors.emplace_back(new IntegerCompressor(coder, s.bits, s.contexts, 8, s.range));
    }
  }
  std::vector<std::unique_ptr<ArithmeticBitModel>> bits;
  std::vector<std::unique_ptr<ArithmeticModel>> symbols;
  std::vector<std::unique_ptr<IntegerCompressor>> compressors;
};

std::vector<U8> encode_ops(const std::vector<Op>& ops, const std::vector<U32>& symbol_counts)
{
  return encode([&](ArithmeticEncoder& enc) {
    Side<ArithmeticEncoder> side(&enc, symbol_counts);
    for (auto& ic : side.compressors) ic->initCompressor();
    for (const Op& op : ops)
    {
      switch (op.kind)
      {
      case Op::BIT: enc.putBit(side.bits[op.which].get(), static_cast<U32>(op.value)); break;
      case Op::SYMBOL: enc.putSymbol(side.symbols[op.which].get(), static_cast<U32>(op.value)); break;
      case Op::RAW_BITS: enc.putRawBits(op.which, static_cast<U32>(op.value)); break;
      case Op::RAW16: enc.putRaw16(static_cast<U32>(op.value)); break;
      case Op::RAW32: enc.putRaw32(static_cast<U32>(op.value)); break;
      case Op::RAW64: enc.putRaw64(op.value); break;
      case Op::INTEGER:
        side.compressors[op.which]->compress(op.prediction, static_cast<I32>(op.value), op.context);
        break;
      }
    }
  });
}

// Decodes the ops and compares every value; returns the number of bytes the decoder consumed.
I64 decode_ops(const std::vector<U8>& bytes, const std::vector<Op>& ops, const std::vector<U32>& symbol_counts)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  EXPECT_TRUE(dec.init(&in));
  Side<ArithmeticDecoder> side(&dec, symbol_counts);
  for (auto& ic : side.compressors) ic->initDecompressor();
  for (size_t i = 0; i < ops.size(); i++)
  {
    const Op& op = ops[i];
    U64 got = 0;
    switch (op.kind)
    {
    case Op::BIT: got = dec.getBit(side.bits[op.which].get()); break;
    case Op::SYMBOL: got = dec.getSymbol(side.symbols[op.which].get()); break;
    case Op::RAW_BITS: got = dec.getRawBits(op.which); break;
    case Op::RAW16: got = dec.getRaw16(); break;
    case Op::RAW32: got = dec.getRaw32(); break;
    case Op::RAW64: got = dec.getRaw64(); break;
    case Op::INTEGER: got = static_cast<U32>(side.compressors[op.which]->decompress(op.prediction, op.context)); break;
    }
    if (got != op.value)
    {
      ADD_FAILURE() << "op " << i << " kind " << op.kind << " decoded " << got << " instead of " << op.value;
      break;
    }
  }
  dec.done();
  return in.tell();
}

const std::vector<U32> mixed_symbol_counts = {2, 3, 16, 17, 64, 256, 257, 1000, 2048};

}  // namespace

TEST(ArithmeticCoder, GoldenBytesOfShortStreams)
{
  struct Case
  {
    const char* name;
    std::function<void(ArithmeticEncoder&)> calls;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      {"nothing", [](ArithmeticEncoder&) {}, {0x01, 0x00, 0x00, 0x00}},
      {"bit 1",
       [](ArithmeticEncoder& e) {
         ArithmeticBitModel m;
         e.putBit(&m, 1);
       },
       {0x80, 0x00, 0x00, 0x00}},
      {"raw16 0x1234", [](ArithmeticEncoder& e) { e.putRaw16(0x1234); }, {0x12, 0x33, 0xEE, 0x00, 0x00, 0x00}},
      // the interval ends at most 2^25 long: two settling bytes and two padding bytes
      {"7 raw bits 5", [](ArithmeticEncoder& e) { e.putRawBits(7, 5); }, {0x0A, 0x7F, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(encode(c.calls), c.bytes) << c.name;
  }
}

TEST(ArithmeticCoder, EmptyStreamDecodesToItsEnd)
{
  const std::vector<U8> bytes = encode([](ArithmeticEncoder&) {});
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  ASSERT_TRUE(dec.init(&in));
  EXPECT_EQ(in.tell(), 4);
}

TEST(ArithmeticCoder, InitRefusesMissingStream)
{
  ArithmeticEncoder enc;
  EXPECT_FALSE(enc.init(nullptr));
  enc.done();  // nothing bound, nothing to write
  EXPECT_EQ(enc.getByteStreamOut(), nullptr);
  ArithmeticDecoder dec;
  EXPECT_FALSE(dec.init(nullptr));

  // a decoder bound without reading the start reads nothing
  const U8 bytes[] = {0x01, 0x00, 0x00, 0x00};
  ByteStreamInArrayLE in;
  in.setBuffer(bytes, 4);
  ASSERT_TRUE(dec.init(&in, false));
  EXPECT_EQ(in.tell(), 0);
  EXPECT_EQ(dec.getByteStreamIn(), &in);
  dec.done();
  EXPECT_EQ(dec.getByteStreamIn(), nullptr);
}

TEST(ArithmeticCoder, RandomMixRoundTripEndsAtTheLastByte)
{
  struct Case
  {
    U32 seed;
    U32 ops;
  };
  const Case cases[] = {{1, 1}, {2, 10}, {3, 1000}, {4, 60000}};
  for (const Case& c : cases)
  {
    const std::vector<Op> ops = make_ops(c.seed, c.ops, mixed_symbol_counts);
    const std::vector<U8> bytes = encode_ops(ops, mixed_symbol_counts);
    EXPECT_EQ(decode_ops(bytes, ops, mixed_symbol_counts), static_cast<I64>(bytes.size())) << c.seed;
  }
}

TEST(ArithmeticCoder, LongStreamsPassThroughTheRingBuffer)
{
  // more than twice the ring buffer, so both halves are flushed several times
  const std::vector<Op> ops = make_ops(77, 200000, mixed_symbol_counts);
  const std::vector<U8> bytes = encode_ops(ops, mixed_symbol_counts);
  ASSERT_GT(bytes.size(), 8u * 2048u);
  EXPECT_EQ(decode_ops(bytes, ops, mixed_symbol_counts), static_cast<I64>(bytes.size()));
}

TEST(ArithmeticCoder, TruncatedStreamThrowsEndOfData)
{
  const std::vector<Op> ops = make_ops(5, 3000, mixed_symbol_counts);
  std::vector<U8> bytes = encode_ops(ops, mixed_symbol_counts);
  for (size_t cut : {size_t(1), size_t(2), bytes.size() / 2})
  {
    std::vector<U8> shorter(bytes.begin(), bytes.end() - static_cast<long>(cut));
    int thrown = 0;
    try
    {
      decode_ops(shorter, ops, mixed_symbol_counts);
    }
    catch (int e)
    {
      thrown = e;
    }
    EXPECT_EQ(thrown, -1) << "cut " << cut;
  }
}

TEST(ArithmeticCoder, RawBitsAbove19AreRaw16ThenTheRest)
{
  for (U32 bits = 20; bits <= 32; bits++)
  {
    const U32 value = 0xDEADBEEFu & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1));
    const std::vector<U8> whole = encode([&](ArithmeticEncoder& e) { e.putRawBits(bits, value); });
    const std::vector<U8> split = encode([&](ArithmeticEncoder& e) {
      e.putRaw16(value & 0xFFFF);
      e.putRawBits(bits - 16, value >> 16);
    });
    EXPECT_EQ(whole, split) << bits;

    ByteStreamInArrayLE in;
    in.setBuffer(whole.data(), static_cast<I64>(whole.size()));
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    EXPECT_EQ(dec.getRawBits(bits), value) << bits;
    EXPECT_EQ(in.tell(), static_cast<I64>(whole.size()));
  }
}

TEST(ArithmeticCoder, RawValuesThatCannotHaveBeenWrittenThrow4711)
{
  // a value of all ones lies at the very top of the interval: above every raw symbol
  struct Case
  {
    const char* name;
    std::function<void(ArithmeticDecoder&)> read;
  };
  const Case cases[] = {
      {"raw16", [](ArithmeticDecoder& d) { d.getRaw16(); }},
      {"8 raw bits", [](ArithmeticDecoder& d) { d.getRawBits(8); }},
      {"19 raw bits", [](ArithmeticDecoder& d) { d.getRawBits(19); }},
      {"raw32", [](ArithmeticDecoder& d) { d.getRaw32(); }},
  };
  const U8 bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const Case& c : cases)
  {
    ByteStreamInArrayLE in;
    in.setBuffer(bytes, sizeof(bytes));
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    int thrown = 0;
    try
    {
      c.read(dec);
    }
    catch (int e)
    {
      thrown = e;
    }
    EXPECT_EQ(thrown, 4711) << c.name;
  }
}

TEST(ArithmeticCoder, CarryThroughRunOfFFAcrossTheBufferWrap)
{
  // With the interval 0xFFFF << 16 long, every 16 raw bits v settle two bytes: with b the
  // top 16 bits of base, the bytes are b + v - 1 (v > 0) or b (v = 0), and base becomes
  // (65536 - v) << 16 or 0. That lets the test choose every byte pair it produces.
  std::vector<U32> values;
  std::vector<U8> expected;
  U32 b = 0;
  auto put_word = [&](U32 word, U32 v) {
    values.push_back(v);
    expected.push_back(static_cast<U8>(word >> 8));
    expected.push_back(static_cast<U8>(word));
    b = (v ? 0x10000 - v : 0);
  };
  // 1022 filler pairs fill the ring buffer up to its last four bytes
  for (int i = 0; i < 511; i++)
  {
    put_word(0x0101, 0x0102);  // b = 0xFEFE
    put_word(0xFEFE, 0);       // b = 0
  }
  put_word(0x1212, 0x1213);          // bytes 2044 and 2045; b = 0xEDED
  put_word(0xFFFF, 0xFFFF - b + 1);  // bytes 2046 and 2047, the end of the ring buffer
  put_word(0xFFFF, 0xFFFF - b + 1);  // bytes 0 and 1 of the ring buffer after the wrap
  ASSERT_EQ(b, 0xEDEDu);
  // this addition wraps base: the carry clears the four 0xFF bytes and reaches byte 2045
  values.push_back(0x2000);
  expected.push_back(0x0D);
  expected.push_back(0xEC);
  expected[2045] += 1;
  for (size_t i = 2046; i < 2050; i++) expected[i] = 0;
  // done: base 0xE0000000 + 2^24 settles one byte, three padding bytes follow
  for (U8 tail : {0xE1, 0x00, 0x00, 0x00}) expected.push_back(tail);

  const std::vector<U8> bytes = encode([&](ArithmeticEncoder& e) {
    for (U32 v : values) e.putRaw16(v);
  });
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::vector<U8>(bytes.begin() + 2044, bytes.begin() + 2052),
            (std::vector<U8>{0x12, 0x13, 0x00, 0x00, 0x00, 0x00, 0x0D, 0xEC}));

  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  ASSERT_TRUE(dec.init(&in));
  for (size_t i = 0; i < values.size(); i++) ASSERT_EQ(dec.getRaw16(), values[i]) << i;
  EXPECT_EQ(in.tell(), static_cast<I64>(bytes.size()));
}

TEST(ArithmeticCoder, GarbageInputOnlyThrowsTheCodecInts)
{
  // random bytes decoded with large table-guided models: every failure is one of the two
  // thrown ints, and nothing is read outside the models' tables
  const std::vector<U32> counts = {2048, 1000, 256, 17, 5};
  U32 failures = 0;
  for (U32 seed = 1; seed <= 300; seed++)
  {
    GeneratorRandom rnd(seed);
    std::vector<U8> garbage(64 + rnd.below(256));
    for (U8& byte : garbage) byte = static_cast<U8>(rnd.next15() >> 3);
    if (seed % 3 == 0) garbage[0] = 0xFF;  // values at the top of the interval
    ByteStreamInArrayLE in;
    in.setBuffer(garbage.data(), static_cast<I64>(garbage.size()));
    ArithmeticDecoder dec;
    Side<ArithmeticDecoder> side(&dec, counts);
    for (auto& ic : side.compressors) ic->initDecompressor();
    try
    {
      ASSERT_TRUE(dec.init(&in));
      for (int i = 0; i < 10000; i++)
      {
        switch (rnd.below(4))
        {
        case 0: dec.getSymbol(side.symbols[rnd.below(5)].get()); break;
        case 1: dec.getBit(side.bits[0].get()); break;
        case 2: dec.getRawBits(1 + rnd.below(32)); break;
        case 3: side.compressors[rnd.below(5)]->decompress(0, 0); break;
        }
      }
    }
    catch (int e)
    {
      EXPECT_TRUE(e == -1 || e == 4711) << e;
      failures++;
    }
  }
  EXPECT_EQ(failures, 300u);  // 10000 reads always run past the end of such short data
}

TEST(ArithmeticCoder, ValueAboveTheIntervalThrows4711InsteadOfLeavingTheTable)
{
  // all ones start the value at the top of the interval; decoding the last symbol lets it
  // outgrow the interval (no encoder produces that) until its table slot lies past the
  // decoder table of a 256-symbol model, at the fifth symbol
  const std::vector<U8> bytes(64, 0xFF);
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  ASSERT_TRUE(dec.init(&in));
  ArithmeticModel m(256, false);
  ASSERT_EQ(m.init(), 0);
  int thrown = 0;
  int decoded = 0;
  try
  {
    for (; decoded < 100; decoded++) EXPECT_EQ(dec.getSymbol(&m), 255u);
  }
  catch (int e)
  {
    thrown = e;
  }
  EXPECT_EQ(thrown, 4711);
  EXPECT_EQ(decoded, 4);
}
