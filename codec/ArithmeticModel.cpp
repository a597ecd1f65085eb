#include "codec/ArithmeticModel.hpp"

// Precision of the multi-symbol distribution: cumulative counts are scaled to 2^15.
static const U32 DM_LENGTH_SHIFT = ArithmeticCoderConstants::DM_LENGTH_SHIFT;
// Counts are halved when their total exceeds this limit.
static const U32 DM_MAX_COUNT = 1u << DM_LENGTH_SHIFT;
// Precision of the binary model: the probability of 0 is scaled to 2^13.
static const U32 BM_LENGTH_SHIFT = ArithmeticCoderConstants::BM_LENGTH_SHIFT;
// Bit counts are halved when they exceed this limit.
static const U32 BM_MAX_COUNT = 1u << BM_LENGTH_SHIFT;
// Largest alphabet a model accepts.
static const U32 DM_MAX_SYMBOLS = 2048;
// Decoding models of more symbols than this get a coarse look-up table.
static const U32 DM_TABLE_MIN_SYMBOLS = 16;

ArithmeticModel::ArithmeticModel(U32 symbols, bool compress) : symbols(symbols), compress(compress) {}

I32 ArithmeticModel::init(const U32* initial_counts)
{
  if (storage.empty())
  {
    if ((symbols < 2) || (symbols > DM_MAX_SYMBOLS)) return -1;
    last_symbol = symbols - 1;
    U32 words = 2 * symbols;
    if ((!compress) && (symbols > DM_TABLE_MIN_SYMBOLS))
    {
      U32 table_bits = 3;
      while (symbols > (1u << (table_bits + 2))) table_bits++;
      table_size = 1u << table_bits;
      table_shift = DM_LENGTH_SHIFT - table_bits;
      words += table_size + 2;
    }
    else
    {
      table_size = 0;
      table_shift = 0;
    }
    storage.assign(words, 0);
    distribution = storage.data();
    symbol_count = distribution + symbols;
    decoder_table = (table_size ? symbol_count + symbols : nullptr);
  }

  total_count = 0;
  update_cycle = symbols;
  for (U32 k = 0; k < symbols; k++) symbol_count[k] = (initial_counts ? initial_counts[k] : 1);

  update();
  symbols_until_update = update_cycle = (symbols + 6) >> 1;
  return 0;
}

void ArithmeticModel::update()
{
  // halve the counts when their total grows too large, so that the model keeps adapting
  total_count += update_cycle;
  if (total_count > DM_MAX_COUNT)
  {
    total_count = 0;
    for (U32 n = 0; n < symbols; n++)
    {
      symbol_count[n] = (symbol_count[n] + 1) >> 1;
      total_count += symbol_count[n];
    }
  }

  // cumulative distribution scaled to 15 bits
  U32 sum = 0;
  U32 scale = 0x80000000u / total_count;
  if (decoder_table == nullptr)
  {
    for (U32 k = 0; k < symbols; k++)
    {
      distribution[k] = (scale * sum) >> (31 - DM_LENGTH_SHIFT);
      sum += symbol_count[k];
    }
  }
  else
  {
    // table[t] holds the first symbol whose scaled start may fall in slot t
    U32 s = 0;
    for (U32 k = 0; k < symbols; k++)
    {
      distribution[k] = (scale * sum) >> (31 - DM_LENGTH_SHIFT);
      sum += symbol_count[k];
      U32 w = distribution[k] >> table_shift;
      while (s < w) decoder_table[++s] = k - 1;
    }
    decoder_table[0] = 0;
    while (s <= table_size) decoder_table[++s] = symbols - 1;
  }

  // update less often as the statistics settle
  update_cycle = (5 * update_cycle) >> 2;
  U32 max_cycle = (symbols + 6) << 3;
  if (update_cycle > max_cycle) update_cycle = max_cycle;
  symbols_until_update = update_cycle;
}

void ArithmeticBitModel::init()
{
  bit_0_count = 1;
  bit_count = 2;
  bit_0_prob = 1u << (BM_LENGTH_SHIFT - 1);
  update_cycle = bits_until_update = 4;
}

void ArithmeticBitModel::update()
{
  // halve the counts when they grow too large; the probability of 1 must never reach 0
  if ((bit_count += update_cycle) > BM_MAX_COUNT)
  {
    bit_count = (bit_count + 1) >> 1;
    bit_0_count = (bit_0_count + 1) >> 1;
    if (bit_0_count == bit_count) ++bit_count;
  }

  U32 scale = 0x80000000u / bit_count;
  bit_0_prob = (bit_0_count * scale) >> (31 - BM_LENGTH_SHIFT);

  update_cycle = (5 * update_cycle) >> 2;
  if (update_cycle > 64) update_cycle = 64;
  bits_until_update = update_cycle;
}
