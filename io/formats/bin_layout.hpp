#ifndef POINTLIB_FORMATS_BIN_LAYOUT_HPP
#define POINTLIB_FORMATS_BIN_LAYOUT_HPP

#include "pointlib/types.hpp"

// The binary point records of BIN files: a 56-byte little-endian header, then fixed-size records,
// each optionally followed by a time (U32, steps of 0.0002 s) and a colour (red, green, blue, 0).
namespace bin_layout {
const I32 HEADER_SIZE = 56;
const I32 VERSION_16 = 20010712;  // 16-byte records: code, line, echo and intensity, X, Y, Z
const I32 VERSION_20 = 20020715;  // 20-byte records: X, Y, Z, code, echo, flag, mark, line, intensity
const I32 RECOGNITION_VALUE = 970401;
const char* const RECOGNITION_TEXT = "CXYZ";
const F64 TIME_STEP = 0.0002;
const F64 TIME_STEPS_PER_SECOND = 5000.0;

// header field offsets
const int OFFSET_VERSION = 4;
const int OFFSET_RECOGNITION_VALUE = 8;
const int OFFSET_RECOGNITION_TEXT = 12;
const int OFFSET_POINTS = 16;
const int OFFSET_UNITS = 20;
const int OFFSET_ORIGIN = 24;
const int OFFSET_TIME_FLAG = 48;
const int OFFSET_COLOUR_FLAG = 52;

inline U32 record_size(I32 version, bool time, bool colour)
{
  return (version == VERSION_20 ? 20u : 16u) + (time ? 4u : 0u) + (colour ? 4u : 0u);
}
}  // namespace bin_layout

#endif
