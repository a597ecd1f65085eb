/*
 * Derives the interval into which corrections to a prediction are folded, and builds and restarts
 * the adaptive models that code them. Both constructors settle the interval first, because the
 * number and size of the models depend on corr_bits. The first init call creates the models; later
 * calls only restart their statistics.
 */
#include "codec/IntegerCompressor.hpp"

#include <cstdint>

IntegerCompressor::IntegerCompressor(ArithmeticEncoder* enc, U32 bits, U32 contexts, U32 bits_high, U32 range)
    : contexts(contexts), bits_high(bits_high), bits(bits), range(range), enc(enc)
{
  setup_corrector_range();
}

IntegerCompressor::IntegerCompressor(ArithmeticDecoder* dec, U32 bits, U32 contexts, U32 bits_high, U32 range)
    : contexts(contexts), bits_high(bits_high), bits(bits), range(range), dec(dec)
{
  setup_corrector_range();
}

IntegerCompressor::~IntegerCompressor() = default;

// The value space of the coded field and the interval its correctors are folded into.
void IntegerCompressor::setup_corrector_range()
{
  if (range)
  {
    // the bit length of range, one less for a power of two
    corr_bits = 0;
    corr_range = range;
    for (U32 r = range; r; r >>= 1) corr_bits++;
    // A range of 8 counts 4 bits and drops to 3, with correctors -4 to 3; a range of 10 keeps 4
    // bits, with -5 to 4.
    if (corr_range == (1u << (corr_bits - 1))) corr_bits--;
    corr_min = -static_cast<I32>(corr_range / 2);
    corr_max = static_cast<I32>(static_cast<U32>(corr_min) + corr_range - 1);
  }
  else if (bits && bits < 32)
  {
    corr_bits = bits;
    corr_range = 1u << bits;
    corr_min = -static_cast<I32>(corr_range / 2);
    corr_max = static_cast<I32>(corr_range / 2 - 1);
  }
  else
  {
    corr_bits = 32;
    // Adding or subtracting 0 makes the folding in decompress a no-op, leaving plain 32-bit
    // wrap-around.
    corr_range = 0;
    corr_min = INT32_MIN;
    corr_max = INT32_MAX;
  }
}

void IntegerCompressor::create_models(bool compress)
{
  mBits.reserve(contexts);
  for (U32 i = 0; i < contexts; i++) mBits.emplace_back(corr_bits + 1, compress);
  mCorrector.reserve(corr_bits + 1);
  mCorrector.emplace_back(2, compress);  // placeholder for class 0, which codes a bit instead
  for (U32 i = 1; i <= corr_bits; i++)
  {
    // Class i has 2^i positions; with bits_high 8, class 10 models its top 8 bits as 256 symbols
    // and leaves 2 raw bits.
    mCorrector.emplace_back(i <= bits_high ? (1u << i) : (1u << bits_high), compress);
  }
}

void IntegerCompressor::initCompressor()
{
  if (mBits.empty()) create_models(true);
  for (auto& m : mBits) m.init();
  mCorrector0.init();
  for (U32 i = 1; i <= corr_bits; i++) mCorrector[i].init();
}

void IntegerCompressor::initDecompressor()
{
  if (mBits.empty()) create_models(false);
  for (auto& m : mBits) m.init();
  mCorrector0.init();
  for (U32 i = 1; i <= corr_bits; i++) mCorrector[i].init();
}
