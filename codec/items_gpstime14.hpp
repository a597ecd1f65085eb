#ifndef CODEC_ITEMS_GPSTIME14_HPP
#define CODEC_ITEMS_GPSTIME14_HPP

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "pointlib/types.hpp"

#include <memory>

// The GPS time predictor of the LAS 1.4 point coder, one per channel context. It follows up to four
// sequences of GPS times (flight lines merged into one file interleave theirs), each with its last
// time and a reference difference, and codes a new time as a multiple of the current sequence's
// reference difference plus a correction, as a switch to another sequence, or as a full new time.
// Times are the 64-bit patterns of their F64 values and differences are integer differences of
// those patterns, so every time comes back bit for bit.
struct GpsTime14Predictor
{
  U32 seq_current = 0;  // the sequence of the last time
  U32 seq_newest = 0;   // the slot most recently filled by a full time
  U64 seq_time[4] = {};
  I32 seq_delta[4] = {};     // reference difference; 0 while a sequence has none
  I32 seq_outliers[4] = {};  // extreme multiplier codes since the last reset

  std::unique_ptr<ArithmeticModel> multiplier_model;
  std::unique_ptr<ArithmeticModel> zero_delta_model;
  std::unique_ptr<IntegerCompressor> gps_compressor;

  // Creates (first time) and restarts the models, coding with the GPS time layer's coder.
  void start(ArithmeticEncoder* enc);
  void start(ArithmeticDecoder* dec);
  // Restarts the sequences from the seed point's time.
  void seed(U64 gps_time);

  // Codes t; afterwards seq_time[seq_current] = t.
  void encode(ArithmeticEncoder* enc, U64 t);
  // Decodes the next time into seq_time[seq_current].
  void decode(ArithmeticDecoder* dec);

private:
  static void symbol_model_reset(std::unique_ptr<ArithmeticModel>& slot, U32 symbols, bool compress);
  void count_outlier(I32 diff);
};

#endif
