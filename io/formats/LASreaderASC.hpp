#ifndef POINTLIB_FORMATS_LASREADERASC_HPP
#define POINTLIB_FORMATS_LASREADERASC_HPP

#include <cstdio>
#include <string>

#include "io/formats/LASreaderSide.hpp"
#include "io/formats/text_lines.hpp"
#include "pointlib/types.hpp"

// Reads an ESRI ASCII grid (".asc"): a few header lines (ncols, nrows, the lower-left corner or
// centre, the cell size, the no-data value; keys in any case and order), then the rows of values from
// north to south. Every cell whose value is not the no-data value becomes a point of type 0 at the
// cell's centre with the value as z.
//
// `open` makes a first pass over all values to count the points and find the z range, and so refuses
// a named pipe or device (input_readable_twice), which cannot be read twice. Values are
// read word by word whatever the line structure; a word that is not a number counts as no data (one
// warning, then a count), and so does NaN. A grid that ends before all its values warns and answers
// has_error() once its points are read.
class LASreaderASC : public LASreaderSide
{
public:
  LASreaderASC() = default;
  ~LASreaderASC() override;

  // with comma_not_point, "," is read as the decimal mark; false after a message of its own
  virtual bool open(const char* file_name, bool comma_not_point = false);
  // back to the first point for a further pass; the header is not read again
  bool reopen(const char* file_name);

  I32 get_format() const override { return 8; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  // closes the file and forgets the grid description
  void clean();

private:
  bool open_file(const char* file_name, const char* failure);
  // reads the header up to the first value (kept in `pending`); false after the error line
  bool read_grid_header();
  // the next value of the grid; false at the end of the file. `no_data` for a no-data cell.
  bool next_value(F64* value, bool* no_data);

  FILE* file = nullptr;
  bool piped = false;
  bool comma_not_point = false;
  TextWords words;
  std::string pending;  // the first value, read with the header
  bool has_pending = false;
  I64 ncols = 0;
  I64 nrows = 0;
  F64 x_center = 0.0;  // centre of the lower-left cell
  F64 y_center = 0.0;
  F64 cell_size = 0.0;
  F32 no_data = -9999.0f;
  I64 row = 0;
  I64 col = 0;
  bool truncated = false;  // the first pass ended before the last value
  I64 not_numbers = 0;     // values that were no numbers
};

// The same cells with the requested scale factors, offsets, or both.
using LASreaderASCrescale = LASreaderRescale<RequestedGridReader<LASreaderASC>>;
using LASreaderASCreoffset = LASreaderReoffset<RequestedGridReader<LASreaderASC>>;
using LASreaderASCrescalereoffset = LASreaderRescaleReoffset<RequestedGridReader<LASreaderASC>>;

#endif
