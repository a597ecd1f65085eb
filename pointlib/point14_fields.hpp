#ifndef POINTLIB_POINT14_FIELDS_HPP
#define POINTLIB_POINT14_FIELDS_HPP

#include <algorithm>

#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

// A LAS 1.4 point holds its class, its classification flags, its returns and its scan angle twice: in
// the legacy fields and in the extended ones. Its record holds each once; these are the rules between
// the two forms, shared by the record conversion of the codec and by everything that changes a point.

namespace point14_fields {

// The legacy return byte (return number in bits 0-2, number of returns in bits 3-5) for each
// return byte of a LAS 1.4 record (return number in the low nibble, number of returns in the high).
// More than 7 returns become 7; a return number that no longer fits becomes 6 while returns follow
// it and 7 for the last.
struct LegacyReturns
{
  U8 of[256];

  constexpr LegacyReturns() : of()
  {
    for (U32 byte = 0; byte < 256; byte++)
    {
      const U32 return_number = byte & 0x0F;
      const U32 number_of_returns = byte >> 4;
      U32 legacy_return = return_number & 7;
      U32 legacy_number = number_of_returns;
      if (number_of_returns > 7)
      {
        legacy_number = 7;
        if (return_number <= 6)
          legacy_return = return_number;
        else if (return_number < number_of_returns)
          legacy_return = 6;
        else
          legacy_return = 7;
      }
      of[byte] = static_cast<U8>(legacy_return | (legacy_number << 3));
    }
  }
};

inline constexpr LegacyReturns legacy_returns;

// The legacy scan angle rank in whole degrees for each LAS 1.4 scan angle in steps of 0.006 degree
// (indexed by the angle's 16 bits): the nearest whole degree, halves away from zero, held to
// -128..127. The degrees are 3 * steps / 500, rounded on the magnitude in whole numbers.
struct ScanAngleRanks
{
  I8 of[65536];

  constexpr ScanAngleRanks() : of()
  {
    for (I32 steps = -32768; steps <= 32767; steps++)
    {
      const I32 magnitude = steps < 0 ? -steps : steps;
      const I32 degrees = (magnitude * 3 + 250) / 500;
      of[static_cast<U16>(steps)] = static_cast<I8>(steps < 0 ? std::max(-degrees, -128) : std::min(degrees, 127));
    }
  }
};

// built once, at compile time, beside the point
extern const ScanAngleRanks scan_angle_ranks;

inline I8 scan_angle_rank_from(I16 scan_angle) { return scan_angle_ranks.of[static_cast<U16>(scan_angle)]; }

// the LAS 1.4 scan angle in steps of 0.006 degree from the legacy scan angle rank in whole degrees
inline I16 scan_angle_from(I8 scan_angle_rank)
{
  F32 steps = static_cast<F32>(scan_angle_rank) * 166.66667f;
  return (steps >= 0.0f) ? static_cast<I16>(steps + 0.5f) : static_cast<I16>(steps - 0.5f);
}

// The class byte of a LAS 1.4 record: the extended class when it is above 31, else the legacy class.
inline U8 record_class(U8 legacy_class_byte, U8 extended_classification)
{
  return extended_classification > 31 ? extended_classification : static_cast<U8>(legacy_class_byte & 0x1F);
}

}  // namespace point14_fields

// Gives a point the class `value` in both forms. The extended class takes it whole; the legacy class
// takes its low five bits, except on a LAS 1.4 point, which holds a class above 31 with a legacy class
// of 0, as its record is read.
inline void set_point_class(LASpoint* point, U8 value)
{
  point->extended_classification = value;
  point->classification = (point->extended_layout && value > 31) ? 0 : (value & 0x1F);
}

// The class a point holds: a LAS 1.4 point's extended class (a class above 31 holds a legacy class of
// 0 and is not class 0), the legacy class of a point of an older type.
inline U8 point_class(const LASpoint* point)
{
  return point->extended_layout ? point->extended_classification : point->classification;
}

// The return number and number of returns a point holds: a LAS 1.4 point's own (up to 15 returns), the
// legacy ones of a point of an older type.
inline U8 point_return_number(const LASpoint* point)
{
  return point->extended_layout ? point->extended_return_number : point->return_number;
}

inline U8 point_number_of_returns(const LASpoint* point)
{
  return point->extended_layout ? point->extended_number_of_returns : point->number_of_returns;
}

// The legacy returns and scan angle rank of a LAS 1.4 point as its record gives them: from the extended
// ones, which the record holds. A point of an older type is left as it is.
inline void settle_legacy_returns(LASpoint* point)
{
  if (!point->extended_layout) return;
  const U8 legacy =
      point14_fields::legacy_returns.of[point->extended_return_number | (point->extended_number_of_returns << 4)];
  point->return_number = legacy & 0x07;
  point->number_of_returns = (legacy >> 3) & 0x07;
}

inline void settle_legacy_scan_angle(LASpoint* point)
{
  if (point->extended_layout) point->scan_angle_rank = point14_fields::scan_angle_rank_from(point->extended_scan_angle);
}

#endif
