#ifndef POINTLIB_LASQUANTIZER_HPP
#define POINTLIB_LASQUANTIZER_HPP

#include "pointlib/types.hpp"

// Scale factors and offsets that turn stored integer coordinates into real coordinates and back:
// coordinate = stored integer * scale factor + offset.
class LASquantizer
{
public:
  F64 x_scale_factor = 0.01;
  F64 y_scale_factor = 0.01;
  F64 z_scale_factor = 0.01;
  F64 x_offset = 0.0;
  F64 y_offset = 0.0;
  F64 z_offset = 0.0;

  F64 get_x(const I32 X) const { return x_scale_factor * X + x_offset; }
  F64 get_y(const I32 Y) const { return y_scale_factor * Y + y_offset; }
  F64 get_z(const I32 Z) const { return z_scale_factor * Z + z_offset; }

  // the stored integer nearest to a coordinate, halves rounded away from the offset
  I32 get_X(const F64 x) const { return quantize(x, x_offset, x_scale_factor); }
  I32 get_Y(const F64 y) const { return quantize(y, y_offset, y_scale_factor); }
  I32 get_Z(const F64 z) const { return quantize(z, z_offset, z_scale_factor); }

  // d = (value - offset) / scale, half a step further from the offset: d + 0.5 when value >= offset,
  // else d - 0.5. Truncated toward zero it is the stored integer nearest to the value, halves rounded
  // away from the offset; a NaN stays a NaN.
  static F64 rounding_steps(const F64 value, const F64 offset, const F64 scale)
  {
    const F64 d = (value - offset) / scale;
    return (value >= offset) ? d + 0.5 : d - 0.5;
  }

  // rounding_steps truncated. Values beyond the 32-bit range saturate and a NaN gives 0, so no
  // conversion is undefined.
  static I32 quantize(const F64 value, const F64 offset, const F64 scale)
  {
    const F64 r = rounding_steps(value, offset, scale);
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<I32>(r);
  }
};

#endif
