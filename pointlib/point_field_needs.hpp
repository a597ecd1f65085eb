#ifndef POINTLIB_POINT_FIELD_NEEDS_HPP
#define POINTLIB_POINT_FIELD_NEEDS_HPP

// The fields only some point types have. What reads or sets one of them (a transform operation, a
// filter criterion) looks at the points of each input before they are read and refuses an input
// whose points lack it: their values there would be made-up zeros.

#include "pointlib/types.hpp"

class LASpoint;

namespace point_field {
constexpr U16 GPS_TIME = 1 << 0;          // the points must have a GPS time
constexpr U16 RGB = 1 << 1;               // ... red, green and blue
constexpr U16 NIR = 1 << 2;               // ... a near-infrared channel
constexpr U16 SCANNER_CHANNEL = 1 << 3;   // ... a scanner channel
constexpr U16 OVERLAP_FLAG = 1 << 4;      // ... an overlap flag
constexpr U16 WAVE_PACKET = 1 << 5;       // ... a wave packet
constexpr U16 EXTENDED_RETURNS = 1 << 6;  // ... the returns of LAS 1.4 (up to 15)
}  // namespace point_field

// True when the points have every field of `needs` (point_field bits). Otherwise prints "ERROR:
// '-<option>' needs <field>, which point type <point_type> does not have" for the first field they
// lack and returns false.
bool has_needed_fields(const char* option, U16 needs, const LASpoint& point, int point_type);

#endif
