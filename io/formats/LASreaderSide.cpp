/*
 * Gives the readers of formats other than LAS their common header and coordinate work. A reader
 * puts its bounding box into the header, then populate_scale_and_offset() picks the grid from the
 * user's requests or the box, and populate_bounding_box() snaps the box to that grid. Each point
 * then goes through quantize_point(), which uses whatever grid the header holds at that moment and
 * sets the failed flag when a coordinate does not fit. The free functions open inputs and find a
 * file's date.
 */
#include "io/formats/LASreaderSide.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "io/fopen_compressed.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/grid_moves.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// a box within these bounds in x and y is taken for longitudes and latitudes
const F64 GEOGRAPHIC_LIMIT = 360.0;
// In degrees of latitude this is about a centimetre on the ground, close to the projected step
// when the units are metres.
const F64 GEOGRAPHIC_SCALE = 1e-7;
const F64 PROJECTED_SCALE = 0.01;
// bounds beyond this stand for "not set"
const F64 UNSET_BOUND = 2e307;
// automatic offsets are whole multiples of this many grid units
const F64 OFFSET_GRID_UNITS = 1e7;
// the scale factors an automatic one becomes, finest first, when its grid cannot hold the bounds
const F64 COARSER_SCALES[] = {1e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1, 1.0, 10.0, 100.0, 1000.0};

// the automatic offset near the centre of the box; 0 for bounds that are not set or a centre that
// is no whole number of grid steps in 64 bits
F64 automatic_offset(F64 min, F64 max, F64 scale)
{
  // The bounds are tested for being inside and the result negated, so that NaN also ends here with
  // offset 0.
  if (!(min > -UNSET_BOUND && min < UNSET_BOUND && max > -UNSET_BOUND && max < UNSET_BOUND)) return 0.0;
  // Dividing by 2e7 halves the sum and counts in blocks of 1e7 grid units at once. For 400000 to
  // 401000 at 0.01 this gives 4.005, cut to 4, and the offset is 4 * 1e7 * 0.01 = 400000.
  const F64 steps = (min + max) / scale / 2e7;
  // Converting a larger value or NaN to I64 would be undefined.
  if (!(std::fabs(steps) < 9.2e18)) return 0.0;
  return static_cast<F64>(static_cast<I64>(steps)) * OFFSET_GRID_UNITS * scale;
}

// the value on the quantizer's grid, or the value itself when snapping would flip its sign
void snap(F64& value, F64 scale, F64 offset, const char* name, char axis)
{
  // quantize() yields a 32-bit integer, so the grid must already hold the value.
  const I32 q = LASquantizer::quantize(value, offset, scale);
  const F64 snapped = q * scale + offset;
  // Zero counts as not positive: at scale 0.01 and offset 0, -0.004 becomes 0 silently, while
  // 0.004 keeps its value and warns.
  if ((value > 0) == (snapped > 0))
  {
    value = snapped;
    return;
  }
  std::fprintf(stderr, "WARNING: quantization sign flip for %s from %g to %g.\n", name, value, snapped);
  std::fprintf(stderr, "         set scale factor for %c coarser than %g with '-rescale'\n", axis, scale);
}

// a coordinate that lies on the 32-bit grid of this scale factor and offset
bool fits(F64 value, F64 offset, F64 scale)
{
  // The limits lie half a step outside the I32 range because rounding still brings such values
  // inside. NaN fails both comparisons and so does not fit.
  const F64 d = (value - offset) / scale;
  return d > -2147483648.5 && d < 2147483647.5;
}

}  // namespace

bool file_name_given(const char* file_name)
{
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return false;
  }
  return true;
}

// The caller owns the returned handle. The failure line serves as a format and is given just the
// file name.
FILE* open_binary_input(const char* file_name, const char* failure, int buffer_size)
{
  if (!file_name_given(file_name)) return nullptr;
  if (is_archive_name(file_name))
  {
    refuse_archive(file_name);
    return nullptr;
  }
  FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr)
  {
    print_message(failure, file_name);
    return nullptr;
  }
  // The buffer can only be set before the first read, so it is done here; if that fails, the file
  // is still used with a warning.
  if (buffer_size > 0 && setvbuf(file, nullptr, _IOFBF, static_cast<size_t>(buffer_size)) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", buffer_size);
  return file;
}

// On failure day and year stay untouched, which lets stamp_identity() preset its defaults.
bool file_day_and_year(const char* file_name, U16* day, U16* year)
{
  struct stat status;
  if (file_name == nullptr || stat(file_name, &status) != 0) return false;
  struct tm date;
  if (gmtime_r(&status.st_mtime, &date) == nullptr) return false;
  static const int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int y = date.tm_year + 1900;
  int d = days_before_month[date.tm_mon] + date.tm_mday;
  // tm_mon counts from 0, so the leap day is added from March on: 1 March 2024 is 59 + 1 + 1 = 61.
  if (y % 4 == 0 && date.tm_mon > 1) d++;
  *day = static_cast<U16>(d);
  *year = static_cast<U16>(y);
  return true;
}

// The three values are copied, so the caller's array need not outlive the call.
void LASreaderSide::set_scale_factor(const F64* scale_factor)
{
  if (scale_factor)
    requested_scale = std::array<F64, 3>{scale_factor[0], scale_factor[1], scale_factor[2]};
  else
    requested_scale.reset();
}

void LASreaderSide::set_offset(const F64* offset)
{
  if (offset)
    requested_offset = std::array<F64, 3>{offset[0], offset[1], offset[2]};
  else
    requested_offset.reset();
}

void LASreaderSide::populate_scale_and_offset()
{
  // The whole box must lie inside the limits, so a projected box close to the origin is treated as
  // degrees too. The z axis takes the projected scale either way.
  const bool geographic = header.min_x > -GEOGRAPHIC_LIMIT && header.min_y > -GEOGRAPHIC_LIMIT &&
                          header.max_x < GEOGRAPHIC_LIMIT && header.max_y < GEOGRAPHIC_LIMIT;
  const F64 automatic[3] = {geographic ? GEOGRAPHIC_SCALE : PROJECTED_SCALE,
                            geographic ? GEOGRAPHIC_SCALE : PROJECTED_SCALE, PROJECTED_SCALE};
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  for (int axis = 0; axis < 3; axis++)
  {
    const F64 requested = requested_scale ? (*requested_scale)[axis] : 0.0;
    *scales[axis] = requested != 0.0 ? requested : automatic[axis];
  }
  // Unlike a scale factor, a requested offset of 0 is a real value, so all three are taken as
  // given.
  if (requested_offset)
  {
    header.x_offset = (*requested_offset)[0];
    header.y_offset = (*requested_offset)[1];
    header.z_offset = (*requested_offset)[2];
  }
  else
  {
    // The offsets are multiples of the scale factor, so the scale factors had to be settled first.
    header.x_offset = automatic_offset(header.min_x, header.max_x, header.x_scale_factor);
    header.y_offset = automatic_offset(header.min_y, header.max_y, header.y_scale_factor);
    header.z_offset = automatic_offset(header.min_z, header.max_z, header.z_scale_factor);
  }
  // an automatic scale factor whose grid cannot hold the box (longitudes a first glance took for
  // degrees that reach beyond 214 units at 1e-7) becomes the finest of the coarser ones that holds it
  const F64 mins[3] = {header.min_x, header.min_y, header.min_z};
  const F64 maxs[3] = {header.max_x, header.max_y, header.max_z};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int axis = 0; axis < 3; axis++)
  {
    // A requested scale factor is never coarsened; a coordinate it cannot hold is reported later
    // by quantize_point().
    if (requested_scale && (*requested_scale)[axis] != 0.0) continue;
    if (!(mins[axis] > -UNSET_BOUND && maxs[axis] < UNSET_BOUND)) continue;
    // Each round first tests the current grid, so a new scale factor is judged in the round after
    // it was set. A box from -300 to 300 at 1e-7 needs 3e9 steps and does not fit; 1e-6 needs 3e8,
    // and the next round stops. The last entry, 1000, is taken without a further test.
    for (const F64 coarser : COARSER_SCALES)
    {
      if (fits(mins[axis], *offsets[axis], *scales[axis]) && fits(maxs[axis], *offsets[axis], *scales[axis])) break;
      if (coarser <= *scales[axis]) continue;
      *scales[axis] = coarser;
      // The automatic offset is a multiple of the scale factor and has to be worked out anew with
      // it.
      if (!requested_offset) *offsets[axis] = automatic_offset(mins[axis], maxs[axis], coarser);
    }
  }
}

bool quantizer_holds(const LASquantizer& quantizer, F64 x, F64 y, F64 z)
{
  return fits(x, quantizer.x_offset, quantizer.x_scale_factor) &&
         fits(y, quantizer.y_offset, quantizer.y_scale_factor) && fits(z, quantizer.z_offset, quantizer.z_scale_factor);
}

// Must run after populate_scale_and_offset(), whose scale factors and offsets it snaps to.
void LASreaderSide::populate_bounding_box()
{
  snap(header.min_x, header.x_scale_factor, header.x_offset, "min_x", 'x');
  snap(header.max_x, header.x_scale_factor, header.x_offset, "max_x", 'x');
  snap(header.min_y, header.y_scale_factor, header.y_offset, "min_y", 'y');
  snap(header.max_y, header.y_scale_factor, header.y_offset, "max_y", 'y');
  snap(header.min_z, header.z_scale_factor, header.z_offset, "min_z", 'z');
  snap(header.max_z, header.z_scale_factor, header.z_offset, "max_z", 'z');
}

void LASreaderSide::stamp_identity(const char* reader_name, const char* file_name)
{
  std::memset(header.system_identifier, 0, sizeof(header.system_identifier));
  // One byte less than the field is copied after zeroing it, so the text always ends in a zero.
  std::strncpy(header.system_identifier, las_layout::SYSTEM_IDENTIFIER, sizeof(header.system_identifier) - 1);
  std::memset(header.generating_software, 0, sizeof(header.generating_software));
  std::snprintf(header.generating_software, sizeof(header.generating_software), "via %s (%d)", reader_name,
                las_layout::LIBRARY_VERSION);
  // These defaults stand when there is no file name or its date cannot be read.
  U16 day = 1;
  U16 year = 2016;
  if (file_name) file_day_and_year(file_name, &day, &year);
  header.file_creation_day = day;
  header.file_creation_year = year;
}

bool LASreaderSide::start_raster_header(const char* reader_name, const char* file_name)
{
  stamp_identity(reader_name, file_name);
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  return point.init(&header, 0, 20, &header);
}

void LASreaderSide::finish_raster_header(I64 count, const char* kind)
{
  // The largest count that fits the 32-bit field; one more point needs the 64-bit count of LAS
  // 1.4.
  if (count > 4294967295LL)
  {
    header.version_minor = 4;
    // The points move back by as much as the header grows, so this must come before header_size is
    // overwritten. From a header of 227 bytes the offset rises by 148.
    header.offset_to_point_data += 375 - header.header_size;
    header.header_size = 375;
    header.extended_number_of_point_records = static_cast<U64>(count);
  }
  else
  {
    header.number_of_point_records = static_cast<U32>(count);
    // every cell is a single return
    header.number_of_points_by_return[0] = header.number_of_point_records;
  }
  point_total = count;
  // Without points no z range was found, so there is nothing to derive a grid from; scale factors
  // and offsets stay as they were.
  if (count > 0)
  {
    populate_scale_and_offset();
    populate_bounding_box();
  }
  else
  {
    std::fprintf(stderr, "WARNING: %s raster contains only no data values\n", kind);
    header.min_z = header.max_z = 0.0;
  }
}

void LASreaderSide::warn_raster_end(I64 row, I64 rows, I64 col, I64 cols, I64 points)
{
  std::fprintf(stderr,
               "WARNING: end-of-file after %" PRId64 " of %" PRId64 " rows and %" PRId64 " of %" PRId64
               " cols. read %" PRId64 " points\n",
               row, rows, col, cols, points);
}

// The flag is raised only when a value really differs, so requantize_point() can return at once
// for an unchanged grid. Call it after keep_file_grid(), which stores the old grid and clears the
// flag.
void LASreaderSide::requantize_to(const F64* scale_factor, const F64* offset)
{
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int axis = 0; axis < 3; axis++)
  {
    if (scale_factor && scale_factor[axis] != 0.0 && scale_factor[axis] != *scales[axis])
    {
      *scales[axis] = scale_factor[axis];
      requantize = true;
    }
    if (offset && offset[axis] != *offsets[axis])
    {
      *offsets[axis] = offset[axis];
      requantize = true;
    }
  }
}

// Needs grid_moves to be set, which requantize_point() checks, and point to hold the new integers
// already.
void LASreaderSide::note_grid_moves(const I32 file_stored[3])
{
  grid_moves->note(0, file_stored[0], point.X);
  grid_moves->note(1, file_stored[1], point.Y);
  grid_moves->note(2, file_stored[2], point.Z);
}

bool LASreaderSide::quantize_point(F64 x, F64 y, F64 z)
{
  const F64 values[3] = {x, y, z};
  const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  // All three axes are checked before the first is stored, so a failure leaves the point's
  // coordinates unchanged. With scale 1e-7 and offset 0, a value of 300 would need 3e9 steps and
  // is refused.
  for (int axis = 0; axis < 3; axis++)
  {
    if (!fits(values[axis], offsets[axis], scales[axis]))
    {
      print_error(
          "ERROR: coordinate %g cannot be stored with scale factor %g and offset %g. try '-rescale' or "
          "'-reoffset'\n",
          values[axis], scales[axis], offsets[axis]);
      failed = true;
      return false;
    }
  }
  point.X = header.get_X(x);
  point.Y = header.get_Y(y);
  point.Z = header.get_Z(z);
  return true;
}
