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

  void compress(I32 prediction, I32 value, U32 context);
  I32 decompress(I32 prediction, U32 context);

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
  void putCorrector(I32 c, ArithmeticModel* class_model);
  I32 getCorrector(ArithmeticModel* class_model);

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

#endif
