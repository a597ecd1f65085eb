#ifndef POINTLIB_FORMATS_LASREADERTXT_HPP
#define POINTLIB_FORMATS_LASREADERTXT_HPP

#include <cstdio>

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// Reads points from ASCII text, one point per line, with the columns a parse string names (PTS and
// PTX files among them). Declared for the read opener, which picks this reader for every input name
// without a known extension; the reader itself is not built in this version, so the read opener
// refuses these inputs with an error line.
class LASreaderTXT : public LASreader
{
public:
  LASreaderTXT();
  ~LASreaderTXT() override;

  // PTS or PTX input; each also presets the intensity translation and scale
  void set_pts(bool pts);
  void set_ptx(bool ptx);
  // mappings applied to parsed intensities and scan angles
  void set_translate_intensity(F32 translate_intensity);
  void set_scale_intensity(F32 scale_intensity);
  void set_translate_scan_angle(F32 translate_scan_angle);
  void set_scale_scan_angle(F32 scale_scan_angle);
  // the three scale factors or offsets that quantise parsed coordinates; null clears them
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  // declares one extra attribute column of the parse string
  void add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                     F64 pre_scale, F64 pre_offset, F64 no_data);

  // opens the file (archive names refused), with populate_header reads it once to fill the header,
  // and stands at the first line that parses; false after a message of its own
  virtual bool open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                    bool populate_header);
  // the same on a stream that is already open (the standard input); file_name may be null
  virtual bool open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                    bool populate_header);
  // reopens the file, skips the header lines and stands at the first line that parses
  bool reopen(const char* file_name);

  I32 get_format() const override;
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override;
  void close(bool close_stream = true) override;
  bool read_point_default() override;
};

// The same points with the given scale factors (x, y, z); 0 leaves an axis as it is.
class LASreaderTXTrescale : public virtual LASreaderTXT
{
public:
  LASreaderTXTrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  bool open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
            bool populate_header) override;
  using LASreaderTXT::open;

protected:
  F64 scale_factor[3];
};

// The same points with the given offsets (x, y, z).
class LASreaderTXTreoffset : public virtual LASreaderTXT
{
public:
  LASreaderTXTreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  bool open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
            bool populate_header) override;
  using LASreaderTXT::open;

protected:
  F64 offset[3];
};

// The same points with the given scale factors and offsets, scale factors first.
class LASreaderTXTrescalereoffset : public LASreaderTXTrescale, public LASreaderTXTreoffset
{
public:
  LASreaderTXTrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset,
                              F64 y_offset, F64 z_offset);
  bool open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
            bool populate_header) override;
  using LASreaderTXT::open;
};

#endif
