#ifndef POINTLIB_FORMATS_LASREADERBIL_HPP
#define POINTLIB_FORMATS_LASREADERBIL_HPP

#include <cstdio>
#include <string>

#include "io/formats/LASreaderSide.hpp"
#include "pointlib/types.hpp"

// Reads band 1 of a BIL raster (".bil"): raw values described by a text header beside it (".hdr":
// ncols, nrows, nbands, nbits, layout bil/bip/bsq, pixeltype, nodata, byteorder, skipbytes, ulxmap and
// ulymap as the centre of the upper-left cell, xdim, ydim; keys in any case) and optionally placed by a world
// file (".blw"). Every cell whose value is not the no-data value becomes a point of type 0 at the
// cell's centre. `open` counts the points and finds the z range in a first pass, and so refuses a named
// pipe or device (input_readable_twice); a raster that ends early warns and answers has_error() once
// its points are read.
class LASreaderBIL : public LASreaderSide
{
public:
  LASreaderBIL() = default;
  ~LASreaderBIL() override;

  virtual bool open(const char* file_name);
  bool reopen(const char* file_name);
  bool read_hdr_file(const char* file_name);
  bool read_blw_file(const char* file_name);

  I32 get_format() const override { return 9; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  void clean();

  // the name of a companion file: the file-name part up to its last '.' and the extension; false
  // when the file-name part has no '.'
  static bool companion_name(const char* file_name, const char* extension, std::string* name);

private:
  enum Layout
  {
    LAYOUT_BIL,
    LAYOUT_BIP,
    LAYOUT_BSQ
  };
  // the value of band 1 at the current position in file order; false at the end of the data
  bool next_value(F32* value);
  // opens the raster file at its first cell; false after the message
  bool open_cells(const char* file_name, const char* message);

  FILE* file = nullptr;
  I64 ncols = 0;
  I64 nrows = 0;
  I64 nbands = 0;
  I64 nbits = 0;
  Layout layout = LAYOUT_BIL;
  bool is_float = false;
  bool is_signed = false;
  bool big_endian = false;
  F64 ul_x = 2e307;  // centre of the upper-left cell
  F64 ul_y = 2e307;
  // the cell sizes in double precision, as ASC keeps its cell size: a cell centre in single
  // precision can lie a unit of a fine grid off
  F64 xdim = 0.0;
  F64 ydim = 0.0;
  I64 skip_bytes = 0;  // bytes before the first cell (the key SKIPBYTES)
  F32 no_data = -9999.0f;
  I64 row = 0;
  I64 col = 0;
  bool truncated = false;
};

// The same cells with the requested scale factors, offsets, or both.
using LASreaderBILrescale = LASreaderRescale<RequestedGridReader<LASreaderBIL>>;
using LASreaderBILreoffset = LASreaderReoffset<RequestedGridReader<LASreaderBIL>>;
using LASreaderBILrescalereoffset = LASreaderRescaleReoffset<RequestedGridReader<LASreaderBIL>>;

#endif
