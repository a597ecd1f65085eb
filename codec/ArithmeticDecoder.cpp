#include "codec/ArithmeticDecoder.hpp"

// Intervals shorter than this are renormalised by whole bytes.
static const U32 AC_MIN_LENGTH = 0x01000000u;
// Interval length right after init.
static const U32 AC_MAX_LENGTH = 0xFFFFFFFFu;
// Precision of bit models (length >> 13) and symbol models (length >> 15).
static const U32 BM_LENGTH_SHIFT = 13;
static const U32 DM_LENGTH_SHIFT = 15;
// Thrown for a coded value that no encoder can have produced.
static const int AC_CORRUPT = 4711;

bool ArithmeticDecoder::init(ByteStreamIn* in, bool read_start)
{
  if (in == nullptr) return false;
  instream = in;
  length = AC_MAX_LENGTH;
  if (read_start)
  {
    value = (instream->getByte() << 24);
    value |= (instream->getByte() << 16);
    value |= (instream->getByte() << 8);
    value |= (instream->getByte());
  }
  return true;
}

void ArithmeticDecoder::done() { instream = nullptr; }

ArithmeticBitModel* ArithmeticDecoder::newBitModel() { return new ArithmeticBitModel(); }

void ArithmeticDecoder::resetBitModel(ArithmeticBitModel* model) { model->init(); }

void ArithmeticDecoder::freeBitModel(ArithmeticBitModel* model) { delete model; }

ArithmeticModel* ArithmeticDecoder::newSymbolModel(U32 symbols) { return new ArithmeticModel(symbols, false); }

void ArithmeticDecoder::resetSymbolModel(ArithmeticModel* model, const U32* initial_counts)
{
  model->init(initial_counts);
}

void ArithmeticDecoder::freeSymbolModel(ArithmeticModel* model) { delete model; }

U32 ArithmeticDecoder::getBit(ArithmeticBitModel* m)
{
  U32 x = m->bit_0_prob * (length >> BM_LENGTH_SHIFT);
  U32 sym = (value >= x);
  if (sym == 0)
  {
    length = x;
    ++m->bit_0_count;
  }
  else
  {
    value -= x;
    length -= x;
  }
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  if (--m->bits_until_update == 0) m->update();
  return sym;
}

U32 ArithmeticDecoder::getSymbol(ArithmeticModel* m)
{
  U32 n, sym, x, y = length;

  if (m->decoder_table)
  {
    // the table narrows the search to the symbols whose scaled start falls in this slot
    U32 dv = value / (length >>= DM_LENGTH_SHIFT);
    U32 t = dv >> m->table_shift;
    // a valid stream keeps value below length, so t never passes the table's last slot;
    // anything else is corrupt data and would index past the table
    if (t > m->table_size) throw AC_CORRUPT;
    sym = m->decoder_table[t];
    n = m->decoder_table[t + 1] + 1;
    while (n > sym + 1)
    {
      U32 k = (sym + n) >> 1;
      if (m->distribution[k] > dv) n = k;
      else sym = k;
    }
    x = m->distribution[sym] * length;
    if (sym != m->last_symbol) y = m->distribution[sym + 1] * length;
  }
  else
  {
    // bisection over the whole alphabet
    x = sym = 0;
    length >>= DM_LENGTH_SHIFT;
    U32 k = (n = m->symbols) >> 1;
    do
    {
      U32 z = length * m->distribution[k];
      if (z > value)
      {
        n = k;
        y = z;
      }
      else
      {
        sym = k;
        x = z;
      }
    } while ((k = (sym + n) >> 1) != sym);
  }

  value -= x;
  length = y - x;
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
  return sym;
}

U32 ArithmeticDecoder::getRawBits(U32 bits)
{
  if (bits > 19)
  {
    U32 low = getRaw16();
    U32 high = getRawBits(bits - 16);
    return (high << 16) | low;
  }
  U32 sym = value / (length >>= bits);
  value -= length * sym;
  if (length < AC_MIN_LENGTH) renorm_dec_interval();
  if (sym >= (1u << bits)) throw AC_CORRUPT;
  return sym;
}

U32 ArithmeticDecoder::getRaw16()
{
  U32 sym = value / (length >>= 16);
  value -= length * sym;
  renorm_dec_interval();
  if (sym >= (1u << 16)) throw AC_CORRUPT;
  return sym;
}

U32 ArithmeticDecoder::getRaw32()
{
  U32 low = getRaw16();
  U32 high = getRaw16();
  return (high << 16) | low;
}

U64 ArithmeticDecoder::getRaw64()
{
  U64 low = getRaw32();
  U64 high = getRaw32();
  return (high << 32) | low;
}

void ArithmeticDecoder::renorm_dec_interval()
{
  do
  {
    value = (value << 8) | instream->getByte();
  } while ((length <<= 8) < AC_MIN_LENGTH);
}
