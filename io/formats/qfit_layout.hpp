#ifndef POINTLIB_FORMATS_QFIT_LAYOUT_HPP
#define POINTLIB_FORMATS_QFIT_LAYOUT_HPP

#include "pointlib/types.hpp"

// QFIT files: header record 0 (the record length, then text), header record 1 (-9000000, the byte
// offset of the first point record, then text), then point records of 10, 12 or 14 32-bit words.
namespace qfit_layout {
const I32 HEADER_MARK = -9000000;
const I32 MAX_RECORD = 56;
const F64 TIME_UNIT = 0.001;   // word 0: milliseconds
const F64 ANGLE_UNIT = 0.001;  // words 6 to 8: thousandths of a degree
const I64 FULL_CIRCLE = 360000000;
const I64 HALF_CIRCLE = 180000000;

inline bool valid_record_length(I32 length) { return length == 40 || length == 48 || length == 56; }
}  // namespace qfit_layout

#endif
