#ifndef POINTLIB_FORMATS_LASREADERSIDE_HPP
#define POINTLIB_FORMATS_LASREADERSIDE_HPP

#include <array>
#include <optional>

#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

// What every reader of a format other than LAS shares: the scale factors and offsets a user asked
// for, the choice of the header's quantizer from them or from the bounding box, the snapping of the
// bounding box to that grid, checked quantizing of coordinates, and the identity fields stamped into
// the header (system identifier, generating software, creation day and year).
//
// A coordinate that cannot be stored with the header's scale factor and offset ends reading with one
// error line; a reader that stops short of its points for any reason answers has_error().
class LASreaderSide : public LASreader
{
public:
  // three values, or null to forget them; 0 in a scale slot leaves that axis automatic.
  // Call before open.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);

  // the header's scale factors and offsets from the requested values, else from the bounding box
  void populate_scale_and_offset();
  // snaps the header's bounding box to the quantizer's grid (unless a value would change sign)
  void populate_bounding_box();

  bool has_error() const override { return failed; }

protected:
  // system identifier, "via <reader_name> (<version>)", and the creation day and year of the file
  // (its modification time: POSIX keeps no creation time); without a name day 1 of 2016
  void stamp_identity(const char* reader_name, const char* file_name);
  // x, y, z into point.X, Y, Z; false after the error line when one does not fit 32 bits
  bool quantize_point(F64 x, F64 y, F64 z);
  // marks the points as stopped short (reading then ends with exit 1 in the programs)
  void fail() { failed = true; }

  std::optional<std::array<F64, 3>> requested_scale;
  std::optional<std::array<F64, 3>> requested_offset;
  bool failed = false;
};

// the day of the year (1 January is 1; every fourth year a leap year) and the year of a file's
// modification time in UTC; false when the file cannot be asked
bool file_day_and_year(const char* file_name, U16* day, U16* year);

#endif
