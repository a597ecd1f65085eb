#ifndef POINTLIB_LASREADERLASRESCALE_HPP
#define POINTLIB_LASREADERLASRESCALE_HPP

#include "io/LASreaderLAS.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;

// LAS readers that change the file's quantizer while they read it. The header they present carries
// the new scale factors and offsets, and every point's stored integers are converted on the fly, so
// that a writer fed from such a reader writes the new quantization.
//
// Conversions are computed in double precision and rounded half away from zero; a converted integer
// that does not fit 32 bits is never stored: the reader prints one error line, refuses the point and
// every later one (read_point_default answers false), and has_error() turns true until the next open.
// At open the bounding box is checked as well, which only warns.

// Replaces the scale factors; a requested scale factor of 0 keeps the file's for that axis.
class LASreaderLASrescale : public virtual LASreaderLAS
{
public:
  LASreaderLASrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, bool warn_on_overflow = true);

  using LASreaderLAS::open;
  bool open(ByteStreamIn* stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL) override;
  bool read_point_default() override;

  // a point was refused because its converted coordinates do not fit 32 bits
  bool has_error() const override { return overflowed || LASreaderLAS::has_error(); }

protected:
  // takes the requested scale factors into the header and remembers the file's
  void take_scale_factors();
  // the body of read_point_default, noting each coordinate brought over in the grid moves or not; the
  // noting one is kept apart, so that reading points that cannot move costs what it did
  template <bool noting>
  bool convert_point();
  bool convert_noting();

  bool rescale_x = false;
  bool rescale_y = false;
  bool rescale_z = false;
  bool warn_on_overflow;
  F64 scale_factor[3];
  F64 file_x_scale_factor = 0.0;
  F64 file_y_scale_factor = 0.0;
  F64 file_z_scale_factor = 0.0;
  bool overflowed = false;
};

// Replaces the offsets: the given ones, or ones chosen from the bounding box (the centre of the box
// in stored units, cut down to a multiple of ten million units).
class LASreaderLASreoffset : public virtual LASreaderLAS
{
public:
  LASreaderLASreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  // offsets chosen from the bounding box
  LASreaderLASreoffset();

  using LASreaderLAS::open;
  bool open(ByteStreamIn* stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL) override;
  bool read_point_default() override;

  bool has_error() const override { return overflowed || LASreaderLAS::has_error(); }

protected:
  // chooses the automatic offsets with the header's current scale factors, takes the offsets into
  // the header and remembers the file's
  void take_offsets();
  // the body of read_point_default, noting each coordinate brought over in the grid moves or not; the
  // noting one is kept apart, so that reading points that cannot move costs what it did
  template <bool noting>
  bool convert_point();
  bool convert_noting();

  bool auto_reoffset;
  bool reoffset_x = false;
  bool reoffset_y = false;
  bool reoffset_z = false;
  F64 offset[3];
  F64 file_x_offset = 0.0;
  F64 file_y_offset = 0.0;
  F64 file_z_offset = 0.0;
  bool overflowed = false;
};

// Replaces both; the two variants share one LAS reader.
class LASreaderLASrescalereoffset : public LASreaderLASrescale, public LASreaderLASreoffset
{
public:
  LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset, F64 y_offset,
                              F64 z_offset);
  // offsets chosen from the bounding box with the new scale factors
  LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);

  using LASreaderLAS::open;
  bool open(ByteStreamIn* stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL) override;
  bool read_point_default() override;

  bool has_error() const override { return LASreaderLASrescale::overflowed || LASreaderLAS::has_error(); }

protected:
  // the body of read_point_default, noting each coordinate brought over in the grid moves or not; the
  // noting one is kept apart, so that reading points that cannot move costs what it did
  template <bool noting>
  bool convert_point();
  bool convert_noting();
};

// --- requantizing shared by the readers that bring points to another integer grid

// the value rounded half away from zero into `stored`; false, leaving `stored` alone, when it does
// not fit 32 bits
bool requantize_coordinate(F64 value, I32& stored);

// Makes the header's bounding box fit 32-bit stored integers, axis by axis (x, y, z): a scale factor
// that is too fine becomes ten times coarser until the box fits around its rounded centre, and an
// offset with which the box still does not fit moves to that centre. Each change is announced with
// a warning and sets the flag. An axis whose bounds are not finite numbers is left alone.
void fit_quantizer_to_bounding_box(LASheader& header, bool& scale_changed, bool& offset_changed);

#endif
