#ifndef POINTLIB_FORMATS_LASREADERASC_HPP
#define POINTLIB_FORMATS_LASREADERASC_HPP

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// Reads an ESRI ASCII grid (".asc") as one point per cell. Declared for the read opener, which picks
// this reader by the input name; the reader itself is not built in this version, so the read opener
// refuses these inputs with an error line.
class LASreaderASC : public LASreader
{
public:
  LASreaderASC();
  ~LASreaderASC() override;

  // with comma_not_point, "," is read as the decimal mark; false after a message of its own
  virtual bool open(const char* file_name, bool comma_not_point = false);
  // back to the first point for a further pass; the header is not read again
  bool reopen(const char* file_name);

  I32 get_format() const override;
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;
};

// The same points with the given scale factors (x, y, z); 0 leaves an axis as it is.
class LASreaderASCrescale : public virtual LASreaderASC
{
public:
  LASreaderASCrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  bool open(const char* file_name, bool comma_not_point) override;

protected:
  F64 scale_factor[3];
};

// The same points with the given offsets (x, y, z).
class LASreaderASCreoffset : public virtual LASreaderASC
{
public:
  LASreaderASCreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  bool open(const char* file_name, bool comma_not_point) override;

protected:
  F64 offset[3];
};

// The same points with the given scale factors and offsets, scale factors first.
class LASreaderASCrescalereoffset : public LASreaderASCrescale, public LASreaderASCreoffset
{
public:
  LASreaderASCrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset,
                              F64 y_offset, F64 z_offset);
  bool open(const char* file_name, bool comma_not_point) override;
};

#endif
