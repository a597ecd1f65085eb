#ifndef POINTLIB_FORMATS_LASREADERBIN_HPP
#define POINTLIB_FORMATS_LASREADERBIN_HPP

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// Reads binary point records (".bin"). Declared for the read opener, which picks this reader by the
// input name; the reader itself is not built in this version, so the read opener refuses these inputs
// with an error line.
class LASreaderBIN : public LASreader
{
public:
  LASreaderBIN();
  ~LASreaderBIN() override;

  // opens the file, reads its header into `header`, sets point_total and stands at the first
  // point; false after a message of its own. Opening again starts the file over.
  virtual bool open(const char* file_name);

  I32 get_format() const override;
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;
};

// The same points with the given scale factors (x, y, z); 0 leaves an axis as it is.
class LASreaderBINrescale : public virtual LASreaderBIN
{
public:
  LASreaderBINrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  bool open(const char* file_name) override;

protected:
  F64 scale_factor[3];
};

// The same points with the given offsets (x, y, z).
class LASreaderBINreoffset : public virtual LASreaderBIN
{
public:
  LASreaderBINreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;

protected:
  F64 offset[3];
};

// The same points with the given scale factors and offsets, scale factors first.
class LASreaderBINrescalereoffset : public LASreaderBINrescale, public LASreaderBINreoffset
{
public:
  LASreaderBINrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset,
                              F64 y_offset, F64 z_offset);
  bool open(const char* file_name) override;
};

#endif
