// Throughput of the range coder and the integer compressor: symbols, bits and integers per second,
// encoding and decoding, over memory streams.
#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/IntegerCompressor.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Every pass handles 65536 values, and the item counts below are multiples of this number.
const int kValues = 1 << 16;

// Symbols skewed towards the small ones, as the point coders' change masks and classes are.
std::vector<U32> skewed_symbols(U32 symbols)
{
  // The alphabet size is the seed, so the encoding and decoding runs for one size work on the same
  // sequence.
  GeneratorRandom rnd(symbols);
  std::vector<U32> values(kValues);
  // One draw in four covers the whole alphabet and the others stay below 8, or below the alphabet
  // size if that is smaller. With 256 symbols most values are 0 to 7; with 2 both branches draw
  // from 0 and 1.
  for (U32& v : values) v = (rnd.below(4) ? rnd.below(symbols < 8 ? symbols : 8) : rnd.below(symbols));
  return values;
}

// Small steps with occasional jumps, like coordinate differences of neighbouring returns.
std::vector<I32> walk_integers()
{
  GeneratorRandom rnd(42);
  std::vector<I32> values(kValues);
  // The walk is summed unsigned, so passing the 32-bit range wraps instead of being signed
  // overflow.
  U32 v = 0;
  for (I32& x : values)
  {
    v += (rnd.below(16) ? rnd.below(200) - 100 : rnd.next15() << 8);
    x = static_cast<I32>(v);
  }
  return values;
}

void BM_EncodeSymbols(benchmark::State& state)
{
  const U32 symbols = static_cast<U32>(state.range(0));
  const std::vector<U32> values = skewed_symbols(symbols);
  ArithmeticEncoder enc;
  ArithmeticModel model(symbols, true);
  for (auto _ : state)
  {
    ByteStreamOutArrayLE out(1 << 18);
    enc.init(&out);
    // The model adapts while coding, so it starts over in each pass; otherwise later passes would
    // profit from statistics already learned.
    model.init();
    for (U32 v : values) enc.putSymbol(&model, v);
    enc.done();
    benchmark::DoNotOptimize(out.getLength());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_EncodeSymbols)->Arg(2)->Arg(16)->Arg(256)->Arg(2048);

void BM_DecodeSymbols(benchmark::State& state)
{
  const U32 symbols = static_cast<U32>(state.range(0));
  const std::vector<U32> values = skewed_symbols(symbols);
  // Encoding happens once, outside the timed loop. This stream must outlive the loop because every
  // pass reads its buffer.
  ByteStreamOutArrayLE out(1 << 18);
  ArithmeticEncoder enc;
  ArithmeticModel emodel(symbols, true);
  enc.init(&out);
  emodel.init();
  for (U32 v : values) enc.putSymbol(&emodel, v);
  enc.done();

  ArithmeticDecoder dec;
  // The decoder needs its own model, starting from the same state as the encoder's and fed the
  // same symbols in the same order.
  ArithmeticModel model(symbols, false);
  for (auto _ : state)
  {
    ByteStreamInArrayLE in;
    in.setBuffer(out.getBuffer(), out.getLength());
    dec.init(&in);
    model.init();
    U32 sum = 0;
    for (int i = 0; i < kValues; i++) sum += dec.getSymbol(&model);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DecodeSymbols)->Arg(2)->Arg(16)->Arg(256)->Arg(2048);

void BM_EncodeDecodeBits(benchmark::State& state)
{
  GeneratorRandom rnd(7);
  std::vector<U32> bits(kValues);
  // About one bit in ten is set, which gives the adaptive model a bias to learn.
  for (U32& b : bits) b = (rnd.below(10) == 0);
  ArithmeticEncoder enc;
  ArithmeticDecoder dec;
  for (auto _ : state)
  {
    ByteStreamOutArrayLE out(1 << 16);
    enc.init(&out);
    ArithmeticBitModel emodel;
    for (U32 b : bits) enc.putBit(&emodel, b);
    enc.done();
    ByteStreamInArrayLE in;
    in.setBuffer(out.getBuffer(), out.getLength());
    dec.init(&in);
    ArithmeticBitModel dmodel;
    U32 ones = 0;
    for (int i = 0; i < kValues; i++) ones += dec.getBit(&dmodel);
    benchmark::DoNotOptimize(ones);
  }
  // Each pass encodes and then decodes all the bits, so one pass counts as 131072 items.
  state.SetItemsProcessed(state.iterations() * kValues * 2);
}
BENCHMARK(BM_EncodeDecodeBits);

void BM_CompressIntegers(benchmark::State& state)
{
  const std::vector<I32> values = walk_integers();
  ArithmeticEncoder enc;
  IntegerCompressor ic(&enc, 32, 4, 8, 0);
  for (auto _ : state)
  {
    ByteStreamOutArrayLE out(1 << 19);
    enc.init(&out);
    ic.initCompressor();
    I32 previous = 0;
    U32 context = 0;
    for (I32 v : values)
    {
      ic.compress(previous, v, context);
      // The next context comes from the last k, capped at 3: a k of 2 gives 2, a k of 9 gives 3.
      // This keeps it within the four contexts set up above.
      context = (ic.last_k() < 4 ? ic.last_k() : 3);
      previous = v;
    }
    enc.done();
    benchmark::DoNotOptimize(out.getLength());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_CompressIntegers);

void BM_DecompressIntegers(benchmark::State& state)
{
  const std::vector<I32> values = walk_integers();
  ByteStreamOutArrayLE out(1 << 19);
  ArithmeticEncoder enc;
  // These settings must equal those of the decompressor below, or the stream cannot be decoded.
  IntegerCompressor eic(&enc, 32, 4, 8, 0);
  enc.init(&out);
  eic.initCompressor();
  I32 previous = 0;
  U32 context = 0;
  for (I32 v : values)
  {
    eic.compress(previous, v, context);
    context = (eic.last_k() < 4 ? eic.last_k() : 3);
    previous = v;
  }
  enc.done();

  ArithmeticDecoder dec;
  IntegerCompressor ic(&dec, 32, 4, 8, 0);
  for (auto _ : state)
  {
    ByteStreamInArrayLE in;
    in.setBuffer(out.getBuffer(), out.getLength());
    dec.init(&in);
    ic.initDecompressor();
    I32 v = 0;
    U32 context = 0;
    for (int i = 0; i < kValues; i++)
    {
      // The value just decoded is the prediction for the next one, mirroring the encoder's
      // previous value. The context rule must match too, since one differing step would derail
      // everything after it.
      v = ic.decompress(v, context);
      context = (ic.last_k() < 4 ? ic.last_k() : 3);
    }
    // Each value depends on the one before, so keeping the last one alive keeps the whole chain of
    // decoding.
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DecompressIntegers);

}  // namespace
