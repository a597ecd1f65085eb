/*
 * Codes GPS times as differences between 64-bit integers. Once a non-zero reference difference is
 * known, a symbol tells roughly how many references the new difference spans, and the integer
 * compressor corrects that prediction to the exact value; while the reference is zero, a smaller
 * model picks the case. Version 2 keeps last time, reference and outlier count for each of four
 * sequences and can switch between them. Each chunk starts with init, and the decoder must repeat
 * every state change of the encoder in the same order, or all later predictions differ.
 */
#include "codec/items_gpstime11.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>
#include <type_traits>

namespace {

// Version 1 multiplier symbols: 0 to 509 multipliers (509 also every larger one), then these.
const U32 V1_MULTI = 512;
const U32 V1_MULTI_MAX = 509;
const U32 V1_MULTI_FULL_TIME = 510;
const U32 V1_MULTI_UNCHANGED = 511;
// Version 1 zero-difference symbols.
const U32 V1_0DIFF_UNCHANGED = 0, V1_0DIFF_FITS = 1, V1_0DIFF_FULL_TIME = 2;

// Version 2 multiplier symbols: 0 to 500 multipliers (500 also every larger one), 501 to 509 the
// multipliers -1 to -9, 510 every multiplier of -10 or less, then these.
const U32 V2_MULTI = 516;
const I32 V2_MULTI_MAX = 500;
const I32 V2_MULTI_MINUS = -10;
const U32 V2_MULTI_UNCHANGED = 511;
const U32 V2_MULTI_NEW_SEQUENCE = 512;
// Shares its value with the new-sequence symbol without a clash, because at least 1 is added:
// switches use 513 to 515.
const U32 V2_MULTI_SWITCH = 512;  // + 1, 2 or 3: switch to the sequence that many slots further
// Version 2 zero-difference symbols: 3 to 5 switch to the sequence 1 to 3 slots further.
const U32 V2_0DIFF = 6;
const U32 V2_0DIFF_UNCHANGED = 0, V2_0DIFF_FITS = 1, V2_0DIFF_NEW_SEQUENCE = 2, V2_0DIFF_SWITCH = 2;

// Thrown for a coded value that no encoder can have produced.
const int CORRUPT = 4711;

I64 load_time(const U8* item)
{
  // Copying the bytes avoids any demand on the alignment of the item.
  I64 t;
  memcpy(&t, item, 8);
  return t;
}

void store_time(U8* item, I64 t) { memcpy(item, &t, 8); }

// Times far apart can exceed the signed 64-bit range, where overflow is undefined; unsigned
// arithmetic wraps, and the matching addition restores the exact time.
I64 wrapping_sub64(I64 a, I64 b) { return static_cast<I64>(static_cast<U64>(a) - static_cast<U64>(b)); }
I64 wrapping_add64(I64 a, I64 b) { return static_cast<I64>(static_cast<U64>(a) + static_cast<U64>(b)); }
// The product is only a prediction, so wrapping does no harm as long as both directions compute it
// alike.
I32 wrapping_mul(I32 a, I32 b) { return static_cast<I32>(static_cast<U32>(a) * static_cast<U32>(b)); }

// true when the 64-bit difference equals its own low 32 bits sign-extended
bool fits32(I64 diff) { return diff == static_cast<I32>(static_cast<U32>(static_cast<U64>(diff))); }

I32 high32(I64 t) { return static_cast<I32>(static_cast<U32>(static_cast<U64>(t) >> 32)); }

// Version 1 multiplier: the quotient plus one half, truncated, within 0 to 509. Compared in
// double before any conversion, so that no quotient can overflow the integer.
U32 v1_multiplier(I32 diff, I32 reference)
{
  // The reference must not be zero; callers handle that case with the zero-difference model.
  // Example: 250 against 100 gives 2.5 + 0.5 = 3, while -300 against 100 gives -2.5 and ends as 0.
  F64 q = static_cast<F64>(diff) / static_cast<F64>(reference) + 0.5;
  if (q >= V1_MULTI_MAX) return V1_MULTI_MAX;
  if (q < 1.0) return 0;
  return static_cast<U32>(q);
}

// Version 2 multiplier: the quotient rounded half away from zero, within -10 to 500.
I32 v2_multiplier(I32 diff, I32 reference)
{
  F64 q = static_cast<F64>(diff) / static_cast<F64>(reference);
  // Moves the quotient away from zero before the truncating cast: 2.5 becomes 3, -2.5 becomes -3,
  // and -0.3 becomes -0.8 and thus 0.
  q = (q >= 0 ? q + 0.5 : q - 0.5);
  if (q >= V2_MULTI_MAX) return V2_MULTI_MAX;
  if (q <= V2_MULTI_MINUS) return V2_MULTI_MINUS;
  return static_cast<I32>(q);
}

// A difference far from the reference counts as an outlier; after more than three in a row it
// becomes the new reference.
void outlier(I32 diff, I32& reference, I32& counter)
{
  // The first three outliers leave the reference alone and the fourth replaces it. Callers clear
  // the counter at multiplier 1 but not at other ordinary multipliers, so outliers separated by
  // those still add up.
  counter++;
  if (counter > 3)
  {
    reference = diff;
    counter = 0;
  }
}

}  // namespace

// The models are told whether they serve an encoder by the type of the coder. The compressor
// handles 32-bit values in six contexts: 0 for a first difference, 1 to 5 for the multiplier
// classes.
template <class Coder>
GpsTime11v1State::GpsTime11v1State(Coder* coder)
    : m_gpstime_multi(V1_MULTI, std::is_same<Coder, ArithmeticEncoder>::value),
      m_gpstime_0diff(3, std::is_same<Coder, ArithmeticEncoder>::value), ic_gpstime(coder, 32, 6, 8, 0)
{}

void GpsTime11v1State::init(const U8* item)
{
  // With a zero reference, the next time goes through the zero-difference model.
  last_gpstime_diff = 0;
  multi_extreme_counter = 0;
  m_gpstime_multi.init();
  m_gpstime_0diff.init();
  ic_gpstime.init();
  last_gpstime = load_time(item);
}

LASitemEncoderGPSTIME11v1::LASitemEncoderGPSTIME11v1(ArithmeticEncoder* enc) : enc(enc), s(enc) {}

bool LASitemEncoderGPSTIME11v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderGPSTIME11v1::write(const U8* item, U32&)
{
  I64 this_gpstime = load_time(item);
  I64 diff64 = wrapping_sub64(this_gpstime, s.last_gpstime);
  // Keeps the low 32 bits, which are meaningful only where fits32 holds for the full difference.
  I32 diff = static_cast<I32>(diff64);

  if (s.last_gpstime_diff == 0)
  {
    if (diff64 == 0)
    {
      enc->putSymbol(&s.m_gpstime_0diff, V1_0DIFF_UNCHANGED);
    }
    else if (fits32(diff64))
    {
      enc->putSymbol(&s.m_gpstime_0diff, V1_0DIFF_FITS);
      s.ic_gpstime.compress(0, diff, 0);
      s.last_gpstime_diff = diff;
    }
    else
    {
      enc->putSymbol(&s.m_gpstime_0diff, V1_0DIFF_FULL_TIME);
      // The reference stays zero, so the next time is coded through the zero-difference model
      // again.
      enc->putRaw64(static_cast<U64>(this_gpstime));
    }
  }
  else if (diff64 == 0)
  {
    enc->putSymbol(&s.m_gpstime_multi, V1_MULTI_UNCHANGED);
  }
  else if (fits32(diff64))
  {
    U32 multi = v1_multiplier(diff, s.last_gpstime_diff);
    enc->putSymbol(&s.m_gpstime_multi, multi);
    if (multi == 1)
    {
      s.ic_gpstime.compress(s.last_gpstime_diff, diff, 1);
      // At multiplier 1 the reference follows the newest difference, which tracks a slowly
      // drifting spacing.
      s.last_gpstime_diff = diff;
      s.multi_extreme_counter = 0;
    }
    else if (multi == 0)
    {
      // Multiplier 0 covers small and negative differences. A quarter of the reference, by
      // truncating integer division, serves as the prediction.
      s.ic_gpstime.compress(s.last_gpstime_diff / 4, diff, 2);
      outlier(diff, s.last_gpstime_diff, s.multi_extreme_counter);
    }
    else if (multi < 10)
    {
      // With reference 100 and difference 730 the multiplier is 7, the prediction 700 and the
      // correction 30. The reference stays at 100.
      s.ic_gpstime.compress(wrapping_mul(static_cast<I32>(multi), s.last_gpstime_diff), diff, 3);
    }
    else if (multi < 50)
    {
      s.ic_gpstime.compress(wrapping_mul(static_cast<I32>(multi), s.last_gpstime_diff), diff, 4);
    }
    else
    {
      s.ic_gpstime.compress(wrapping_mul(static_cast<I32>(multi), s.last_gpstime_diff), diff, 5);
      // Symbol 509 also stands for larger quotients, so such a difference counts as an outlier.
      if (multi == V1_MULTI_MAX) outlier(diff, s.last_gpstime_diff, s.multi_extreme_counter);
    }
  }
  else
  {
    // A jump beyond 32 bits costs a symbol and the raw time. The reference is kept, so the old
    // spacing can be used again after the jump.
    enc->putSymbol(&s.m_gpstime_multi, V1_MULTI_FULL_TIME);
    enc->putRaw64(static_cast<U64>(this_gpstime));
  }
  s.last_gpstime = this_gpstime;
  return true;
}

LASitemDecoderGPSTIME11v1::LASitemDecoderGPSTIME11v1(ArithmeticDecoder* dec) : dec(dec), s(dec) {}

bool LASitemDecoderGPSTIME11v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderGPSTIME11v1::read(U8* item, U32&)
{
  if (s.last_gpstime_diff == 0)
  {
    U32 symbol = dec->getSymbol(&s.m_gpstime_0diff);
    // The unchanged symbol matches neither branch and leaves the last time to be stored again.
    if (symbol == V1_0DIFF_FITS)
    {
      s.last_gpstime_diff = s.ic_gpstime.decompress(0, 0);
      s.last_gpstime = wrapping_add64(s.last_gpstime, s.last_gpstime_diff);
    }
    else if (symbol == V1_0DIFF_FULL_TIME)
    {
      s.last_gpstime = static_cast<I64>(dec->getRaw64());
    }
  }
  else
  {
    U32 multi = dec->getSymbol(&s.m_gpstime_multi);
    if (multi < V1_MULTI_FULL_TIME)
    {
      I32 diff;
      if (multi == 1)
      {
        diff = s.ic_gpstime.decompress(s.last_gpstime_diff, 1);
        s.last_gpstime_diff = diff;
        s.multi_extreme_counter = 0;
      }
      else if (multi == 0)
      {
        // The division must match the encoder's exactly, as the correction is relative to its
        // result.
        diff = s.ic_gpstime.decompress(s.last_gpstime_diff / 4, 2);
        outlier(diff, s.last_gpstime_diff, s.multi_extreme_counter);
      }
      else
      {
        // Repeats the encoder's classes: 2 to 9, 10 to 49, and 50 to 509.
        U32 context = (multi < 10 ? 3 : multi < 50 ? 4 : 5);
        diff = s.ic_gpstime.decompress(wrapping_mul(static_cast<I32>(multi), s.last_gpstime_diff), context);
        if (multi == V1_MULTI_MAX) outlier(diff, s.last_gpstime_diff, s.multi_extreme_counter);
      }
      s.last_gpstime = wrapping_add64(s.last_gpstime, diff);
    }
    else if (multi == V1_MULTI_FULL_TIME)
    {
      s.last_gpstime = static_cast<I64>(dec->getRaw64());
    }
  }
  store_time(item, s.last_gpstime);
}

// Nine contexts: 0 to 7 for differences, 8 for the high half of a time that opens a sequence.
template <class Coder>
GpsTime11v2State::GpsTime11v2State(Coder* coder)
    : m_gpstime_multi(V2_MULTI, std::is_same<Coder, ArithmeticEncoder>::value),
      m_gpstime_0diff(V2_0DIFF, std::is_same<Coder, ArithmeticEncoder>::value), ic_gpstime(coder, 32, 9, 8, 0)
{}

void GpsTime11v2State::init(const U8* item)
{
  last = next = 0;
  // The unused slots must start from the same zeros in both directions, since the encoder already
  // tests them as switch targets: a time of 0.0 has an all-zero pattern and fits slot 1.
  for (int i = 0; i < 4; i++)
  {
    last_gpstime[i] = 0;
    last_gpstime_diff[i] = 0;
    multi_extreme_counter[i] = 0;
  }
  m_gpstime_multi.init();
  m_gpstime_0diff.init();
  ic_gpstime.init();
  last_gpstime[0] = load_time(item);
}

LASitemEncoderGPSTIME11v2::LASitemEncoderGPSTIME11v2(ArithmeticEncoder* enc) : enc(enc), s(enc) {}

bool LASitemEncoderGPSTIME11v2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderGPSTIME11v2::write(const U8* item, U32&)
{
  write_time(load_time(item));
  return true;
}

// A time too far from its sequence opens a new one: the high half against the current
// sequence's, the low half raw.
void LASitemEncoderGPSTIME11v2::start_sequence(I64 this_gpstime)
{
  // Must run before the current slot changes, as the prediction is the high half of the sequence
  // being left.
  s.ic_gpstime.compress(high32(s.last_gpstime[s.last]), high32(this_gpstime), 8);
  enc->putRaw32(static_cast<U32>(static_cast<U64>(this_gpstime)));
  // Slots are taken in turn, so a fifth sequence overwrites the oldest one. The caller stores the
  // time in the new slot afterwards.
  s.next = (s.next + 1) & 3;
  s.last = s.next;
  s.last_gpstime_diff[s.last] = 0;
  s.multi_extreme_counter[s.last] = 0;
}

// Calls itself after a switch, at most one level deep: the chosen slot lies within 32 bits of the
// time, so the second call cannot reach a switch again.
void LASitemEncoderGPSTIME11v2::write_time(I64 this_gpstime)
{
  I64 diff64 = wrapping_sub64(this_gpstime, s.last_gpstime[s.last]);
  I32 diff = static_cast<I32>(diff64);

  if (s.last_gpstime_diff[s.last] == 0)
  {
    if (diff64 == 0)
    {
      enc->putSymbol(&s.m_gpstime_0diff, V2_0DIFF_UNCHANGED);
    }
    else if (fits32(diff64))
    {
      enc->putSymbol(&s.m_gpstime_0diff, V2_0DIFF_FITS);
      s.ic_gpstime.compress(0, diff, 0);
      s.last_gpstime_diff[s.last] = diff;
      s.multi_extreme_counter[s.last] = 0;
    }
    else
    {
      // the time may continue one of the other sequences
      for (U32 i = 1; i < 4; i++)
      {
        // Slots are tried in order of distance from the current one, and the first that fits wins,
        // even if a later one lies nearer to the time.
        if (fits32(wrapping_sub64(this_gpstime, s.last_gpstime[(s.last + i) & 3])))
        {
          enc->putSymbol(&s.m_gpstime_0diff, V2_0DIFF_SWITCH + i);
          s.last = (s.last + i) & 3;
          write_time(this_gpstime);
          return;
        }
      }
      enc->putSymbol(&s.m_gpstime_0diff, V2_0DIFF_NEW_SEQUENCE);
      start_sequence(this_gpstime);
    }
    // The current slot may have just been moved by start_sequence, so this fills the new one.
    s.last_gpstime[s.last] = this_gpstime;
    return;
  }

  if (diff64 == 0)
  {
    enc->putSymbol(&s.m_gpstime_multi, V2_MULTI_UNCHANGED);
    return;
  }
  if (fits32(diff64))
  {
    I32& reference = s.last_gpstime_diff[s.last];
    I32 multi = v2_multiplier(diff, reference);
    if (multi == 1)
    {
      enc->putSymbol(&s.m_gpstime_multi, 1);
      s.ic_gpstime.compress(reference, diff, 1);
      // Unlike version 1, multiplier 1 clears the outlier count but leaves the reference
      // unchanged.
      s.multi_extreme_counter[s.last] = 0;
    }
    else if (multi > 0)
    {
      enc->putSymbol(&s.m_gpstime_multi, static_cast<U32>(multi));
      if (multi < V2_MULTI_MAX)
      {
        // Context 2 takes multipliers 2 to 9, context 3 those from 10 to 499.
        s.ic_gpstime.compress(wrapping_mul(multi, reference), diff, multi < 10 ? 2 : 3);
      }
      else
      {
        s.ic_gpstime.compress(wrapping_mul(V2_MULTI_MAX, reference), diff, 4);
        outlier(diff, reference, s.multi_extreme_counter[s.last]);
      }
    }
    else if (multi < 0)
    {
      if (multi > V2_MULTI_MINUS)
      {
        // Negative multipliers follow the positive ones: -3 becomes symbol 500 + 3 = 503.
        enc->putSymbol(&s.m_gpstime_multi, static_cast<U32>(V2_MULTI_MAX - multi));
        s.ic_gpstime.compress(wrapping_mul(multi, reference), diff, 5);
      }
      else
      {
        enc->putSymbol(&s.m_gpstime_multi, static_cast<U32>(V2_MULTI_MAX - V2_MULTI_MINUS));
        s.ic_gpstime.compress(wrapping_mul(V2_MULTI_MINUS, reference), diff, 6);
        outlier(diff, reference, s.multi_extreme_counter[s.last]);
      }
    }
    else
    {
      enc->putSymbol(&s.m_gpstime_multi, 0);
      // The quotient lies strictly between -0.5 and 0.5 here, so zero is the prediction and the
      // difference counts as an outlier.
      s.ic_gpstime.compress(0, diff, 7);
      outlier(diff, reference, s.multi_extreme_counter[s.last]);
    }
  }
  else
  {
    for (U32 i = 1; i < 4; i++)
    {
      if (fits32(wrapping_sub64(this_gpstime, s.last_gpstime[(s.last + i) & 3])))
      {
        enc->putSymbol(&s.m_gpstime_multi, V2_MULTI_SWITCH + i);
        s.last = (s.last + i) & 3;
        write_time(this_gpstime);
        return;
      }
    }
    enc->putSymbol(&s.m_gpstime_multi, V2_MULTI_NEW_SEQUENCE);
    // None of the four sequences is within 32 bits of the time.
    start_sequence(this_gpstime);
  }
  s.last_gpstime[s.last] = this_gpstime;
}

LASitemDecoderGPSTIME11v2::LASitemDecoderGPSTIME11v2(ArithmeticDecoder* dec) : dec(dec), s(dec) {}

bool LASitemDecoderGPSTIME11v2::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderGPSTIME11v2::start_sequence()
{
  s.next = (s.next + 1) & 3;
  // Reads the high half before the raw low half, in the order of writing. The current slot is
  // still the one being left, which gives the encoder's prediction.
  U32 high = static_cast<U32>(s.ic_gpstime.decompress(high32(s.last_gpstime[s.last]), 8));
  U32 low = dec->getRaw32();
  // The low half is unsigned, so widening it cannot spill sign bits into the high half.
  s.last_gpstime[s.next] = static_cast<I64>((static_cast<U64>(high) << 32) | low);
  s.last = s.next;
  s.last_gpstime_diff[s.last] = 0;
  s.multi_extreme_counter[s.last] = 0;
}

void LASitemDecoderGPSTIME11v2::read(U8* item, U32&)
{
  // the encoder switches sequence at most once per point: a second switch is corrupt data
  // (and looping on it would never end)
  bool switched = false;
  // Makes a second pass only after a switch, to decode the time within the chosen sequence.
  for (;;)
  {
    if (s.last_gpstime_diff[s.last] == 0)
    {
      U32 symbol = dec->getSymbol(&s.m_gpstime_0diff);
      if (symbol == V2_0DIFF_FITS)
      {
        s.last_gpstime_diff[s.last] = s.ic_gpstime.decompress(0, 0);
        s.last_gpstime[s.last] = wrapping_add64(s.last_gpstime[s.last], s.last_gpstime_diff[s.last]);
        s.multi_extreme_counter[s.last] = 0;
      }
      else if (symbol == V2_0DIFF_NEW_SEQUENCE)
      {
        start_sequence();
      }
      else if (symbol > V2_0DIFF_NEW_SEQUENCE)
      {
        if (switched) throw CORRUPT;
        switched = true;
        // From slot 3, symbol 4 means two slots further: (3 + 4 - 2) & 3 = 1.
        s.last = (s.last + symbol - V2_0DIFF_SWITCH) & 3;
        continue;
      }
      break;
    }

    U32 multi = dec->getSymbol(&s.m_gpstime_multi);
    I32& reference = s.last_gpstime_diff[s.last];
    if (multi == 1)
    {
      s.last_gpstime[s.last] = wrapping_add64(s.last_gpstime[s.last], s.ic_gpstime.decompress(reference, 1));
      s.multi_extreme_counter[s.last] = 0;
    }
    else if (multi < V2_MULTI_UNCHANGED)
    {
      I32 diff;
      if (multi == 0)
      {
        diff = s.ic_gpstime.decompress(0, 7);
        // May replace the reference, which is harmless here because the difference is already
        // decoded.
        outlier(diff, reference, s.multi_extreme_counter[s.last]);
      }
      else if (multi < static_cast<U32>(V2_MULTI_MAX))
      {
        diff = s.ic_gpstime.decompress(wrapping_mul(static_cast<I32>(multi), reference), multi < 10 ? 2 : 3);
      }
      else if (multi == static_cast<U32>(V2_MULTI_MAX))
      {
        diff = s.ic_gpstime.decompress(wrapping_mul(V2_MULTI_MAX, reference), 4);
        outlier(diff, reference, s.multi_extreme_counter[s.last]);
      }
      else if (multi < static_cast<U32>(V2_MULTI_MAX - V2_MULTI_MINUS))
      {
        // Recovers the negative multiplier: symbol 503 gives 500 - 503 = -3.
        diff = s.ic_gpstime.decompress(wrapping_mul(V2_MULTI_MAX - static_cast<I32>(multi), reference), 5);
      }
      else
      {
        diff = s.ic_gpstime.decompress(wrapping_mul(V2_MULTI_MINUS, reference), 6);
        outlier(diff, reference, s.multi_extreme_counter[s.last]);
      }
      s.last_gpstime[s.last] = wrapping_add64(s.last_gpstime[s.last], diff);
    }
    else if (multi == V2_MULTI_NEW_SEQUENCE)
    {
      start_sequence();
    }
    else if (multi > V2_MULTI_NEW_SEQUENCE)
    {
      if (switched) throw CORRUPT;
      switched = true;
      // Symbol 513 moves one slot on, 515 three.
      s.last = (s.last + multi - V2_MULTI_SWITCH) & 3;
      continue;
    }
    break;
  }
  // Symbol 511 changes nothing above, so the sequence's last time is repeated.
  store_time(item, s.last_gpstime[s.last]);
}
