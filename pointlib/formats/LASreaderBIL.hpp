#ifndef POINTLIB_FORMATS_LASREADERBIL_HPP
#define POINTLIB_FORMATS_LASREADERBIL_HPP

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// Reads a BIL raster (".bil") as one point per cell. Declared for the read opener, which picks this
// reader by the input name; the reader itself is not built in this version, so the read opener refuses
// these inputs with an error line.
class LASreaderBIL : public LASreader
{
public:
  LASreaderBIL();
  ~LASreaderBIL() override;

  // opens the raster and fills the header; false after a message of its own
  virtual bool open(const char* file_name);
  // back to the first point for a further pass; the header is not read again
  bool reopen(const char* file_name);

  I32 get_format() const override;
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;
};

// The same points with the given scale factors (x, y, z); 0 leaves an axis as it is.
class LASreaderBILrescale : public virtual LASreaderBIL
{
public:
  LASreaderBILrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  bool open(const char* file_name) override;

protected:
  F64 scale_factor[3];
};

// The same points with the given offsets (x, y, z).
class LASreaderBILreoffset : public virtual LASreaderBIL
{
public:
  LASreaderBILreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;

protected:
  F64 offset[3];
};

// The same points with the given scale factors and offsets, scale factors first.
class LASreaderBILrescalereoffset : public LASreaderBILrescale, public LASreaderBILreoffset
{
public:
  LASreaderBILrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset,
                              F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;
};

#endif
