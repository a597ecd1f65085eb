#ifndef POINTLIB_FORMATS_LASREADERSIDE_HPP
#define POINTLIB_FORMATS_LASREADERSIDE_HPP

#include <array>
#include <cstdio>
#include <optional>

#include "io/LASreader.hpp"
#include "pointlib/types.hpp"

// What every reader of a format other than LAS shares: the scale factors and offsets a user asked
// for, the choice of the header's quantizer from them or from the bounding box, the snapping of the
// bounding box to that grid, checked quantizing of coordinates, and the identity fields stamped into
// the header (system identifier, generating software, creation day and year).
//
// A coordinate that cannot be stored with the header's scale factor and offset ends reading with one
// error line; a reader that stops short of its points for any reason (a spatial index that turned
// out to belong to other points too) answers has_error().
class LASreaderSide : public LASreader
{
public:
  // three values, or null to forget them; 0 in a scale slot leaves that axis automatic.
  // Call before open.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);

  // the header's scale factors and offsets from the requested values, else from the bounding box: an
  // automatic scale factor too fine for the box to fit 32 bits becomes the finest coarser one that fits
  void populate_scale_and_offset();
  // snaps the header's bounding box to the quantizer's grid (unless a value would change sign)
  void populate_bounding_box();

  bool has_error() const override { return failed || index_does_not_match() || transform_failed(); }

protected:
  // system identifier, "via <reader_name> (<version>)", and the creation day and year of the file
  // (its modification time: POSIX keeps no creation time); without a name day 1 of 2016
  void stamp_identity(const char* reader_name, const char* file_name);
  // x, y, z into point.X, Y, Z; false after the error line when one does not fit 32 bits
  bool quantize_point(F64 x, F64 y, F64 z);
  // For readers that take integer coordinates straight from the file: remember the file's grid
  // (the header's quantizer as the file gives it) ...
  void keep_file_grid()
  {
    file_grid = header;
    requantize = false;
  }
  // ... let the rescale and reoffset forms give the header other scale factors (non-zero entries that
  // differ) and offsets (entries that differ); null leaves them ...
  void requantize_to(const F64* scale_factor, const F64* offset);
  // ... and bring each point's X, Y, Z from the file's grid to the header's (noted in the grid moves
  // where the reader is given them); false after the error line when a coordinate no longer fits
  bool requantize_point()
  {
    if (!requantize) return true;
    const I32 file_stored[3] = {point.X, point.Y, point.Z};
    if (!quantize_point(file_grid.get_x(point.X), file_grid.get_y(point.Y), file_grid.get_z(point.Z))) return false;
    if (grid_moves) note_grid_moves(file_stored);
    return true;
  }
  // notes the coordinates of `point` brought over from the stored integers of the file's grid
  void note_grid_moves(const I32 file_stored[3]);
  // For the raster readers after their first pass: the header's point count (LAS 1.4 counts beyond
  // 32 bits), the quantizer and the snapped bounds; a raster without points warns
  // "WARNING: <kind> raster contains only no data values" and gets the z range 0 to 0
  void finish_raster_header(I64 count, const char* kind);
  // For the raster readers before their first pass: the identity fields and points of type 0 with
  // 20 bytes each; false when the point cannot be set up
  bool start_raster_header(const char* reader_name, const char* file_name);
  // For the raster readers: the first pass over all values in file order (as read_raster_point
  // below) counts the cells that do not hold no_data and takes their z range into the header, then
  // finishes the header. Data that ends before the grid does warns and sets truncated.
  template <class NextValue>
  void count_raster_points(I64& row, I64 rows, I64& col, I64 cols, bool by_columns, F32 no_data, bool& truncated,
                           const char* kind, NextValue next_value)
  {
    I64& fast = by_columns ? row : col;
    I64& slow = by_columns ? col : row;
    const I64 fast_count = by_columns ? rows : cols;
    const I64 slow_count = by_columns ? cols : rows;
    I64 count = 0;
    for (slow = 0; slow < slow_count && !truncated; slow++)
    {
      for (fast = 0; fast < fast_count; fast++)
      {
        F32 value;
        if (!next_value(&value))
        {
          warn_raster_end(row, rows, col, cols, count);
          truncated = true;
          break;
        }
        if (value == no_data) continue;
        if (count == 0 || value < header.min_z) header.min_z = value;
        if (count == 0 || value > header.max_z) header.max_z = value;
        count++;
      }
    }
    finish_raster_header(count, kind);
  }
  // "WARNING: end-of-file after <row> of <rows> rows and <col> of <cols> cols. read <points> points"
  static void warn_raster_end(I64 row, I64 rows, I64 col, I64 cols, I64 points);
  // For the raster readers: the next cell that does not hold no_data, in file order (rows one after
  // the other, or columns when by_columns), as a point. next_value(F32*) gives the next value of the
  // file, false at its end; place(col, row, F64* x, F64* y) gives the position of a cell. Data that
  // ends before the grid does warns and fails; the last point read fails a truncated raster.
  template <class NextValue, class Place>
  bool read_raster_point(I64& row, I64 rows, I64& col, I64 cols, bool by_columns, F32 no_data, const bool& truncated,
                         NextValue next_value, Place place)
  {
    I64& fast = by_columns ? row : col;
    I64& slow = by_columns ? col : row;
    const I64 fast_count = by_columns ? rows : cols;
    const I64 slow_count = by_columns ? cols : rows;
    while (points_read < point_total)
    {
      if (fast == fast_count)
      {
        fast = 0;
        slow++;
      }
      F32 value;
      if (slow >= slow_count || !next_value(&value))
      {
        warn_raster_end(row, rows, col, cols, points_read);
        point_total = points_read;
        fail();
        return false;
      }
      const I64 r = row;
      const I64 c = col;
      fast++;
      if (value == no_data) continue;
      F64 x;
      F64 y;
      place(c, r, &x, &y);
      if (!quantize_point(x, y, value)) return false;
      points_read++;
      return true;
    }
    if (truncated) fail();
    return false;
  }
  // marks the points as stopped short (reading then ends with exit 1 in the programs)
  void fail() { failed = true; }

  std::optional<std::array<F64, 3>> requested_scale;
  std::optional<std::array<F64, 3>> requested_offset;
  bool failed = false;
  LASquantizer file_grid;
  bool requantize = false;
};

// The rescale, reoffset and rescalereoffset forms of a reader that takes its integer coordinates
// straight from the file: after the reader's own open, the header gets the requested scale factors
// and offsets and every point is brought to them.
template <class Reader>
class RequantizedReader : public Reader
{
public:
  RequantizedReader(std::optional<std::array<F64, 3>> scale_factor, std::optional<std::array<F64, 3>> offset)
      : new_scale(scale_factor), new_offset(offset)
  {}
  bool open(const char* file_name) override
  {
    if (!Reader::open(file_name)) return false;
    this->requantize_to(new_scale ? new_scale->data() : nullptr, new_offset ? new_offset->data() : nullptr);
    return true;
  }

private:
  std::optional<std::array<F64, 3>> new_scale;
  std::optional<std::array<F64, 3>> new_offset;
};

// The rescale, reoffset and rescalereoffset forms of a reader that quantizes coordinates itself:
// the requested scale factors and offsets are set before its open, which uses them.
template <class Reader>
class RequestedGridReader : public Reader
{
public:
  RequestedGridReader(std::optional<std::array<F64, 3>> scale_factor, std::optional<std::array<F64, 3>> offset)
  {
    if (scale_factor) this->set_scale_factor(scale_factor->data());
    if (offset) this->set_offset(offset->data());
  }
};

// The three forms under the names the formats give them (`LASreaderBINrescale`, ...), over one of the
// two templates above: the given scale factors (x, y, z; 0 leaves an axis automatic for a reader that
// quantizes itself and as it is for one that takes integers from the file), the given offsets, or both.
template <class Form>
class LASreaderRescale : public Form
{
public:
  LASreaderRescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
      : Form(std::array<F64, 3>{x_scale_factor, y_scale_factor, z_scale_factor}, std::nullopt)
  {}
};

template <class Form>
class LASreaderReoffset : public Form
{
public:
  LASreaderReoffset(F64 x_offset, F64 y_offset, F64 z_offset)
      : Form(std::nullopt, std::array<F64, 3>{x_offset, y_offset, z_offset})
  {}
};

template <class Form>
class LASreaderRescaleReoffset : public Form
{
public:
  LASreaderRescaleReoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset, F64 y_offset,
                           F64 z_offset)
      : Form(std::array<F64, 3>{x_scale_factor, y_scale_factor, z_scale_factor},
             std::array<F64, 3>{x_offset, y_offset, z_offset})
  {}
};

// whether the quantizer's 32-bit grid holds the coordinates
bool quantizer_holds(const LASquantizer& quantizer, F64 x, F64 y, F64 z);

// false after "ERROR: file name pointer is zero" when there is no file name
bool file_name_given(const char* file_name);

// Opens a binary input with a stdio buffer of the given size (0: the default); null after
// "ERROR: file name pointer is zero" or the failure line (a format with the name)
FILE* open_binary_input(const char* file_name, const char* failure, int buffer_size);

// the day of the year (1 January is 1; every fourth year a leap year) and the year of a file's
// modification time in UTC; false when the file cannot be asked
bool file_day_and_year(const char* file_name, U16* day, U16* year);

#endif
