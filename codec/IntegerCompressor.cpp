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
  mCorrector.emplace_back(2, compress); // placeholder for class 0, which codes a bit instead
  for (U32 i = 1; i <= corr_bits; i++)
  {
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

void IntegerCompressor::compress(I32 pred, I32 real, U32 context)
{
  // the corrector, folded into [corr_min, corr_max] (32-bit wrap-around)
  I32 corr = static_cast<I32>(static_cast<U32>(real) - static_cast<U32>(pred));
  if (corr < corr_min) corr = static_cast<I32>(static_cast<U32>(corr) + corr_range);
  else if (corr > corr_max) corr = static_cast<I32>(static_cast<U32>(corr) - corr_range);
  putCorrector(corr, &mBits[context]);
}

I32 IntegerCompressor::decompress(I32 pred, U32 context)
{
  // fold the result into [0, corr_range), the value space of the field
  I32 real = static_cast<I32>(static_cast<U32>(pred) + static_cast<U32>(getCorrector(&mBits[context])));
  if (real < 0) real = static_cast<I32>(static_cast<U32>(real) + corr_range);
  else if (static_cast<U32>(real) >= corr_range) real = static_cast<I32>(static_cast<U32>(real) - corr_range);
  return real;
}

void IntegerCompressor::putCorrector(I32 c, ArithmeticModel* mBit)
{
  // class k holds c in [-(2^k - 1), -2^(k-1)] and [2^(k-1) + 1, 2^k]; class 0 holds 0 and 1
  U32 c1 = (c <= 0 ? 0u - static_cast<U32>(c) : static_cast<U32>(c) - 1);
  k = 0;
  while (c1)
  {
    c1 = c1 >> 1;
    k = k + 1;
  }

  enc->putSymbol(mBit, k);

  if (k)
  {
    if (k < 32)
    {
      // position inside the class, negative correctors in the lower half
      U32 pos = (c < 0 ? static_cast<U32>(c) + ((1u << k) - 1) : static_cast<U32>(c) - 1);
      if (k <= bits_high)
      {
        enc->putSymbol(&mCorrector[k], pos);
      }
      else
      {
        U32 k1 = k - bits_high;
        enc->putSymbol(&mCorrector[k], pos >> k1);
        enc->putRawBits(k1, pos & ((1u << k1) - 1));
      }
    }
  }
  else
  {
    enc->putBit(&mCorrector0, static_cast<U32>(c));
  }
}

I32 IntegerCompressor::getCorrector(ArithmeticModel* mBit)
{
  I32 c;
  k = dec->getSymbol(mBit);

  if (k)
  {
    if (k < 32)
    {
      U32 pos;
      if (k <= bits_high)
      {
        pos = dec->getSymbol(&mCorrector[k]);
      }
      else
      {
        U32 k1 = k - bits_high;
        pos = dec->getSymbol(&mCorrector[k]);
        pos = (pos << k1) | dec->getRawBits(k1);
      }
      // back from the position inside the class to the corrector
      if (pos >= (1u << (k - 1))) c = static_cast<I32>(pos + 1);
      else c = static_cast<I32>(pos - ((1u << k) - 1));
    }
    else
    {
      c = corr_min;
    }
  }
  else
  {
    c = static_cast<I32>(dec->getBit(&mCorrector0));
  }
  return c;
}
