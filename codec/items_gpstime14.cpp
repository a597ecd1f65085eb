#include "codec/items_gpstime14.hpp"

namespace {

// Multiplier codes, coded when the current sequence has a reference difference:
// 0 the quotient rounds to 0; 1 one step; 2 to 499 that many steps; 500 that many or more;
// 501 to 509 -1 to -9 steps; 510 -10 or fewer; 511 a full new time; 512 to 514 a sequence switch.
constexpr U32 MULTI_SYMBOLS = 515;
constexpr I32 MULTI_MAX = 500;
constexpr I32 MULTI_MIN = -10;
constexpr U32 MULTI_FULL = 511;
constexpr U32 MULTI_SWITCH = 512;

// Zero-delta codes, coded while the current sequence has no reference difference yet:
// 0 a 32-bit difference follows; 1 a full new time; 2 to 4 a sequence switch.
constexpr U32 ZERO_DELTA_SYMBOLS = 5;
constexpr U32 ZERO_DELTA_FULL = 1;
constexpr U32 ZERO_DELTA_SWITCH = 2;

// Contexts of the GPS compressor.
constexpr U32 CONTEXT_FIRST_DELTA = 0;
constexpr U32 CONTEXT_ONE_STEP = 1;
constexpr U32 CONTEXT_FEW_STEPS = 2;
constexpr U32 CONTEXT_MANY_STEPS = 3;
constexpr U32 CONTEXT_MAX_STEPS = 4;
constexpr U32 CONTEXT_FEW_BACK = 5;
constexpr U32 CONTEXT_MANY_BACK = 6;
constexpr U32 CONTEXT_ZERO_STEPS = 7;
constexpr U32 CONTEXT_UPPER_HALF = 8;

// the products of steps and reference differences wrap in 32 bits
I32 times(I32 steps, I32 delta) { return static_cast<I32>(static_cast<U32>(steps) * static_cast<U32>(delta)); }

// a 64-bit difference fits when it equals its low 32 bits sign-extended
bool fits(I64 diff) { return diff == static_cast<I64>(static_cast<I32>(diff)); }

U64 plus(U64 time, I32 diff) { return time + static_cast<U64>(static_cast<I64>(diff)); }

}  // namespace

void GpsTime14Predictor::start(ArithmeticEncoder* enc)
{
  symbol_model_reset(multiplier_model, MULTI_SYMBOLS, true);
  symbol_model_reset(zero_delta_model, ZERO_DELTA_SYMBOLS, true);
  if (!gps_compressor) gps_compressor = std::make_unique<IntegerCompressor>(enc, 32, 9, 8, 0);
  gps_compressor->initCompressor();
}

void GpsTime14Predictor::start(ArithmeticDecoder* dec)
{
  symbol_model_reset(multiplier_model, MULTI_SYMBOLS, false);
  symbol_model_reset(zero_delta_model, ZERO_DELTA_SYMBOLS, false);
  if (!gps_compressor) gps_compressor = std::make_unique<IntegerCompressor>(dec, 32, 9, 8, 0);
  gps_compressor->initDecompressor();
}

void GpsTime14Predictor::symbol_model_reset(std::unique_ptr<ArithmeticModel>& slot, U32 symbols, bool compress)
{
  if (!slot) slot = std::make_unique<ArithmeticModel>(symbols, compress);
  slot->init();
}

void GpsTime14Predictor::seed(U64 gps_time)
{
  seq_current = 0;
  seq_newest = 0;
  seq_time[0] = gps_time;
  for (U32 i = 1; i < 4; i++) seq_time[i] = 0;
  for (U32 i = 0; i < 4; i++)
  {
    seq_delta[i] = 0;
    seq_outliers[i] = 0;
  }
}

void GpsTime14Predictor::count_outlier(I32 diff)
{
  seq_outliers[seq_current]++;
  if (seq_outliers[seq_current] > 3)
  {
    seq_delta[seq_current] = diff;
    seq_outliers[seq_current] = 0;
  }
}

void GpsTime14Predictor::encode(ArithmeticEncoder* enc, U64 t)
{
  for (;;)
  {
    const U32 cur = seq_current;
    const I64 diff = static_cast<I64>(t - seq_time[cur]);
    const bool has_reference = (seq_delta[cur] != 0);

    if (fits(diff))
    {
      const I32 d = static_cast<I32>(diff);
      if (!has_reference)
      {
        // the first difference of a sequence becomes its reference
        enc->putSymbol(zero_delta_model.get(), 0);
        gps_compressor->compress(0, d, CONTEXT_FIRST_DELTA);
        seq_delta[cur] = d;
        seq_outliers[cur] = 0;
        break;
      }
      // the number of reference differences, rounded half away from zero (64 bits: a difference
      // of 2^31 against a reference of 1 must not overflow)
      const F64 quotient = static_cast<F64>(d) / static_cast<F64>(seq_delta[cur]);
      const I64 q = (quotient >= 0.0) ? static_cast<I64>(quotient + 0.5) : static_cast<I64>(quotient - 0.5);
      if (q == 1)
      {
        enc->putSymbol(multiplier_model.get(), 1);
        gps_compressor->compress(seq_delta[cur], d, CONTEXT_ONE_STEP);
        seq_outliers[cur] = 0;
      }
      else if (q >= 2 && q < MULTI_MAX)
      {
        const I32 steps = static_cast<I32>(q);
        enc->putSymbol(multiplier_model.get(), static_cast<U32>(steps));
        gps_compressor->compress(times(steps, seq_delta[cur]), d, steps < 10 ? CONTEXT_FEW_STEPS : CONTEXT_MANY_STEPS);
      }
      else if (q >= MULTI_MAX)
      {
        enc->putSymbol(multiplier_model.get(), MULTI_MAX);
        gps_compressor->compress(times(MULTI_MAX, seq_delta[cur]), d, CONTEXT_MAX_STEPS);
        count_outlier(d);
      }
      else if (q < 0 && q > MULTI_MIN)
      {
        const I32 steps = static_cast<I32>(q);
        enc->putSymbol(multiplier_model.get(), static_cast<U32>(MULTI_MAX - steps));
        gps_compressor->compress(times(steps, seq_delta[cur]), d, CONTEXT_FEW_BACK);
      }
      else if (q <= MULTI_MIN)
      {
        enc->putSymbol(multiplier_model.get(), static_cast<U32>(MULTI_MAX - MULTI_MIN));
        gps_compressor->compress(times(MULTI_MIN, seq_delta[cur]), d, CONTEXT_MANY_BACK);
        count_outlier(d);
      }
      else
      {
        enc->putSymbol(multiplier_model.get(), 0);
        gps_compressor->compress(0, d, CONTEXT_ZERO_STEPS);
        count_outlier(d);
      }
      break;
    }

    // too far from the current sequence: another sequence within reach is selected with a code
    U32 other = 0;
    for (U32 i = 1; i < 4; i++)
    {
      if (fits(static_cast<I64>(t - seq_time[(cur + i) & 3])))
      {
        other = i;
        break;
      }
    }
    if (other)
    {
      if (has_reference)
        enc->putSymbol(multiplier_model.get(), MULTI_SWITCH + other - 1);
      else
        enc->putSymbol(zero_delta_model.get(), ZERO_DELTA_SWITCH + other - 1);
      seq_current = (cur + other) & 3;
      continue;
    }

    // nothing within reach: a full time in the next slot, the upper half predicted from the
    // current sequence and the lower half raw
    if (has_reference)
      enc->putSymbol(multiplier_model.get(), MULTI_FULL);
    else
      enc->putSymbol(zero_delta_model.get(), ZERO_DELTA_FULL);
    gps_compressor->compress(static_cast<I32>(seq_time[cur] >> 32), static_cast<I32>(t >> 32), CONTEXT_UPPER_HALF);
    enc->putRaw32(static_cast<U32>(t));
    seq_newest = (seq_newest + 1) & 3;
    seq_current = seq_newest;
    seq_delta[seq_current] = 0;
    seq_outliers[seq_current] = 0;
    break;
  }
  seq_time[seq_current] = t;
}

void GpsTime14Predictor::decode(ArithmeticDecoder* dec)
{
  // the encoder never switches twice for one time; a second switch can only come from corrupt data
  bool switched = false;
  for (;;)
  {
    const U32 cur = seq_current;
    U32 next;
    bool full_time = false;
    if (seq_delta[cur] == 0)
    {
      const U32 code = dec->getSymbol(zero_delta_model.get());
      if (code == 0)
      {
        seq_delta[cur] = gps_compressor->decompress(0, CONTEXT_FIRST_DELTA);
        seq_time[cur] = plus(seq_time[cur], seq_delta[cur]);
        seq_outliers[cur] = 0;
        return;
      }
      full_time = (code == ZERO_DELTA_FULL);
      next = (cur + code - 1) & 3;
    }
    else
    {
      const U32 code = dec->getSymbol(multiplier_model.get());
      if (code == 1)
      {
        seq_time[cur] = plus(seq_time[cur], gps_compressor->decompress(seq_delta[cur], CONTEXT_ONE_STEP));
        seq_outliers[cur] = 0;
        return;
      }
      if (code < MULTI_FULL)
      {
        I32 d;
        if (code == 0)
        {
          d = gps_compressor->decompress(0, CONTEXT_ZERO_STEPS);
          count_outlier(d);
        }
        else if (code < static_cast<U32>(MULTI_MAX))
        {
          d = gps_compressor->decompress(times(static_cast<I32>(code), seq_delta[cur]),
                                         code < 10 ? CONTEXT_FEW_STEPS : CONTEXT_MANY_STEPS);
        }
        else if (code == static_cast<U32>(MULTI_MAX))
        {
          d = gps_compressor->decompress(times(MULTI_MAX, seq_delta[cur]), CONTEXT_MAX_STEPS);
          count_outlier(d);
        }
        else if (code < static_cast<U32>(MULTI_MAX - MULTI_MIN))
        {
          d = gps_compressor->decompress(times(MULTI_MAX - static_cast<I32>(code), seq_delta[cur]), CONTEXT_FEW_BACK);
        }
        else
        {
          d = gps_compressor->decompress(times(MULTI_MIN, seq_delta[cur]), CONTEXT_MANY_BACK);
          count_outlier(d);
        }
        seq_time[cur] = plus(seq_time[cur], d);
        return;
      }
      full_time = (code == MULTI_FULL);
      next = (cur + code - MULTI_FULL) & 3;
    }

    if (full_time)
    {
      seq_newest = (seq_newest + 1) & 3;
      const U32 high =
          static_cast<U32>(gps_compressor->decompress(static_cast<I32>(seq_time[cur] >> 32), CONTEXT_UPPER_HALF));
      seq_time[seq_newest] = (static_cast<U64>(high) << 32) | dec->getRaw32();
      seq_current = seq_newest;
      seq_delta[seq_current] = 0;
      seq_outliers[seq_current] = 0;
      return;
    }
    if (switched) throw 4711;
    switched = true;
    seq_current = next;
  }
}
