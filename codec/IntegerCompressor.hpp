#ifndef CODEC_INTEGERCOMPRESSOR_HPP
#define CODEC_INTEGERCOMPRESSOR_HPP

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "pointlib/types.hpp"

#include <vector>

// Codes an integer against a prediction: first the corrector's magnitude class k with a
// model chosen by the caller's context, then its position inside the class (one model per
// class for the high bits, raw bits for the rest). One instance either encodes or decodes.
class IntegerCompressor
{
public:
  IntegerCompressor(ArithmeticEncoder* enc, U32 bits, U32 contexts, U32 bits_high, U32 range);
  IntegerCompressor(ArithmeticDecoder* dec, U32 bits, U32 contexts, U32 bits_high, U32 range);
  ~IntegerCompressor();

  // Create the models on first use, then restart all of them (at every chunk start).
  void initCompressor();
  void initDecompressor();
  // the one of the two for the side this instance codes
  void init() { enc ? initCompressor() : initDecompressor(); }

  inline void compress(I32 prediction, I32 value, U32 context);
  inline I32 decompress(I32 prediction, U32 context);

  // bit count k of the last coded corrector (0 to 32)
  U32 last_k() const { return k; }

  U32 get_corrector_bits() const { return corr_bits; }
  U32 get_corrector_range() const { return corr_range; }
  I32 get_corrector_min() const { return corr_min; }
  I32 get_corrector_max() const { return corr_max; }

  IntegerCompressor(const IntegerCompressor&) = delete;
  IntegerCompressor& operator=(const IntegerCompressor&) = delete;

private:
  void setup_corrector_range();
  void create_models(bool compress);
  inline void putCorrector(I32 c, ArithmeticModel* class_model);
  inline I32 getCorrector(ArithmeticModel* class_model);

  U32 k = 0;
  U32 contexts;
  U32 bits_high;
  U32 bits;
  U32 range;
  U32 corr_bits = 0;
  U32 corr_range = 0;
  I32 corr_min = 0;
  I32 corr_max = 0;
  ArithmeticEncoder* enc = nullptr;
  ArithmeticDecoder* dec = nullptr;
  // one class model per context, for k
  std::vector<ArithmeticModel> mBits;
  // k = 0: one bit; k >= 1: the high bits of the corrector inside class k (entry 0 unused)
  ArithmeticBitModel mCorrector0;
  std::vector<ArithmeticModel> mCorrector;
};

inline I32 IntegerCompressor::getCorrector(ArithmeticModel* mBit)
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
      if (pos >= (1u << (k - 1)))
        c = static_cast<I32>(pos + 1);
      else
        c = static_cast<I32>(pos - ((1u << k) - 1));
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

inline I32 IntegerCompressor::decompress(I32 pred, U32 context)
{
  // fold the result into [0, corr_range), the value space of the field
  I32 real = static_cast<I32>(static_cast<U32>(pred) + static_cast<U32>(getCorrector(&mBits[context])));
  if (real < 0)
    real = static_cast<I32>(static_cast<U32>(real) + corr_range);
  else if (static_cast<U32>(real) >= corr_range)
    real = static_cast<I32>(static_cast<U32>(real) - corr_range);
  return real;
}

inline void IntegerCompressor::putCorrector(I32 c, ArithmeticModel* mBit)
{
  // class k holds c in [-(2^k - 1), -2^(k-1)] and [2^(k-1) + 1, 2^k]; class 0 holds 0 and 1
  // k is the bit length of c1
  const U32 c1 = (c <= 0 ? 0u - static_cast<U32>(c) : static_cast<U32>(c) - 1);
  k = c1 ? 32 - static_cast<U32>(__builtin_clz(c1)) : 0;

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

inline void IntegerCompressor::compress(I32 pred, I32 real, U32 context)
{
  // the corrector, folded into [corr_min, corr_max] (32-bit wrap-around)
  I32 corr = static_cast<I32>(static_cast<U32>(real) - static_cast<U32>(pred));
  if (corr < corr_min)
    corr = static_cast<I32>(static_cast<U32>(corr) + corr_range);
  else if (corr > corr_max)
    corr = static_cast<I32>(static_cast<U32>(corr) - corr_range);
  putCorrector(corr, &mBits[context]);
}

#endif
