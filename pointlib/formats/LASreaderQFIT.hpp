#ifndef POINTLIB_FORMATS_LASREADERQFIT_HPP
#define POINTLIB_FORMATS_LASREADERQFIT_HPP

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// Reads QFIT records (".qi"). Declared for the read opener, which picks this reader by the input name;
// the reader itself is not built in this version, so the read opener refuses these inputs with an
// error line.
class LASreaderQFIT : public LASreader
{
public:
  LASreaderQFIT();
  ~LASreaderQFIT() override;

  // adds a GeoKeys record to the header, then reads the QFIT header; false after a message of its own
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
class LASreaderQFITrescale : public virtual LASreaderQFIT
{
public:
  LASreaderQFITrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  bool open(const char* file_name) override;

protected:
  F64 scale_factor[3];
};

// The same points with the given offsets (x, y, z).
class LASreaderQFITreoffset : public virtual LASreaderQFIT
{
public:
  LASreaderQFITreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;

protected:
  F64 offset[3];
};

// The same points with the given scale factors and offsets, scale factors first.
class LASreaderQFITrescalereoffset : public LASreaderQFITrescale, public LASreaderQFITreoffset
{
public:
  LASreaderQFITrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset,
                               F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;
};

#endif
