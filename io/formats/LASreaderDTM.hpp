#ifndef POINTLIB_FORMATS_LASREADERDTM_HPP
#define POINTLIB_FORMATS_LASREADERDTM_HPP

#include <cstdio>

#include "io/formats/LASreaderSide.hpp"
#include "pointlib/types.hpp"

// Reads a PLANS-PC binary DTM raster (".dtm"): a 200-byte header, then the elevations profile by
// profile (west to east), each profile from south to north. Every cell whose value is not the no-data
// value -9999 becomes a point of type 0 at the cell's centre. The header's coordinate system, zone,
// datum and units become GeoTIFF keys. `open` refuses a named pipe or device (input_readable_twice),
// a grid without columns or rows and one whose
// values the file cannot hold, then counts the points and finds the z range in a first pass; a
// raster that ends early all the same (it shrank meanwhile) warns and answers has_error() once its
// points are read.
class LASreaderDTM : public LASreaderSide
{
public:
  LASreaderDTM() = default;
  ~LASreaderDTM() override;

  virtual bool open(const char* file_name);
  // back to the first point for a further pass; the header is not read again
  bool reopen(const char* file_name);

  // the code of the BIL reader, as the DTM reader has always answered
  I32 get_format() const override { return 9; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  void clean();

  // the projected coordinate system code of a NAD83 state plane zone (the one in use by pcs.csv where
  // the table is found), 0 for a zone not in the table
  static U16 state_plane_code(I32 zone);

private:
  bool read_header(const char* file_name);
  void add_geo_keys(I16 horizontal_units, I16 vertical_units, I16 system, I16 zone, I16 horizontal_datum,
                    I16 vertical_datum);
  // the next value as single precision; false at the end of the data
  bool next_value(F32* value);

  FILE* file = nullptr;
  I64 ncols = 0;
  I64 nrows = 0;
  F64 x_center = 0.0;
  F64 y_center = 0.0;
  // the spacing in double precision, as the header holds it: a cell centre in single precision can
  // lie a unit of a fine grid off
  F64 cell_width = 1.0;
  F64 cell_height = 1.0;
  F32 no_data = -9999.0f;
  I16 data_type = -1;
  I64 col = 0;
  I64 row = 0;
  bool truncated = false;
};

// The same cells with the requested scale factors, offsets, or both.
using LASreaderDTMrescale = LASreaderRescale<RequestedGridReader<LASreaderDTM>>;
using LASreaderDTMreoffset = LASreaderReoffset<RequestedGridReader<LASreaderDTM>>;
using LASreaderDTMrescalereoffset = LASreaderRescaleReoffset<RequestedGridReader<LASreaderDTM>>;

#endif
