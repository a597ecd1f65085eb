#ifndef CODEC_ARITHMETICMODEL_HPP
#define CODEC_ARITHMETICMODEL_HPP

#include "pointlib/types.hpp"

#include <vector>

class ArithmeticEncoder;
class ArithmeticDecoder;

// The interval and the precision of the range coder, the same for its encoder, its decoder and
// the models they update; part of the compressed format.
struct ArithmeticCoderConstants
{
  // Intervals shorter than this are renormalised by whole bytes.
  static const U32 AC_MIN_LENGTH = 0x01000000u;
  // Interval length right after init.
  static const U32 AC_MAX_LENGTH = 0xFFFFFFFFu;
  // Precision of bit models (length >> 13) and symbol models (length >> 15).
  static const U32 BM_LENGTH_SHIFT = 13;
  static const U32 DM_LENGTH_SHIFT = 15;
};

// Adaptive statistics of an alphabet of 2 to 2048 symbols. The coder counts every coded
// symbol and, at growing intervals, has the counts turned into a cumulative distribution
// scaled to 15 bits. Every constant here is part of the compressed format: encoder and
// decoder must update identically or the decoder loses step.
class ArithmeticModel
{
public:
  ArithmeticModel(U32 symbols, bool compress);

  // (Re)starts the statistics: 0 on success, -1 for an alphabet outside 2..2048.
  // Without initial counts every symbol starts with a count of 1.
  I32 init(const U32* initial_counts = nullptr);

  // Recomputes the distribution (and the decoder table) from the counts.
  void update();

  U32 get_symbols() const { return symbols; }
  U32 get_total_count() const { return total_count; }
  U32 get_update_cycle() const { return update_cycle; }
  U32 get_symbols_until_update() const { return symbols_until_update; }
  U32 get_table_size() const { return table_size; }
  U32 get_table_shift() const { return table_shift; }
  U32 get_distribution(U32 symbol) const { return distribution[symbol]; }

  ArithmeticModel(const ArithmeticModel&) = delete;
  ArithmeticModel& operator=(const ArithmeticModel&) = delete;
  ArithmeticModel(ArithmeticModel&&) = default;
  ArithmeticModel& operator=(ArithmeticModel&&) = default;

private:
  friend class ArithmeticEncoder;
  friend class ArithmeticDecoder;

  // one allocation: distribution, then symbol counts, then the decoder table (if any)
  std::vector<U32> storage;
  U32* distribution = nullptr;
  U32* symbol_count = nullptr;
  U32* decoder_table = nullptr;
  U32 total_count = 0;
  U32 update_cycle = 0;
  U32 symbols_until_update = 0;
  U32 symbols;
  U32 last_symbol = 0;
  U32 table_size = 0;
  U32 table_shift = 0;
  bool compress;
};

// Adaptive probability of a single bit, scaled to 13 bits.
class ArithmeticBitModel
{
public:
  ArithmeticBitModel() { init(); }

  // Restarts at one half with the shortest update cycle.
  void init();

  // Recomputes the probability of 0 from the counts.
  void update();

  U32 get_update_cycle() const { return update_cycle; }
  U32 get_probability_of_zero() const { return bit_0_prob; }
  U32 get_zero_count() const { return bit_0_count; }
  U32 get_bit_count() const { return bit_count; }

private:
  friend class ArithmeticEncoder;
  friend class ArithmeticDecoder;

  U32 update_cycle;
  U32 bits_until_update;
  U32 bit_0_prob;
  U32 bit_0_count;
  U32 bit_count;
};

// The models of one side of the coder: the encoder's (COMPRESS) or the decoder's.
template <bool COMPRESS>
class ArithmeticCoderModels : public ArithmeticCoderConstants
{
public:
  ArithmeticBitModel* newBitModel() { return new ArithmeticBitModel(); }
  void resetBitModel(ArithmeticBitModel* model) { model->init(); }
  void freeBitModel(ArithmeticBitModel* model) { delete model; }
  ArithmeticModel* newSymbolModel(U32 symbols) { return new ArithmeticModel(symbols, COMPRESS); }
  void resetSymbolModel(ArithmeticModel* model, const U32* initial_counts = nullptr) { model->init(initial_counts); }
  void freeSymbolModel(ArithmeticModel* model) { delete model; }
};

#endif
