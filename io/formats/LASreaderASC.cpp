/*
 * Parses an ASCII raster word by word and hands out one point for each cell that holds data. The
 * open method runs through the whole grid once to count the points and find the z range, then
 * calls reopen, which parses the text header again and so ends up at the first value. The header
 * has no end mark, so read_grid_header reads one word too far and leaves it in pending for
 * next_value. Both passes take their cells from next_value in the same order, with row and col as
 * the shared position.
 */
#include "io/formats/LASreaderASC.hpp"

#include <strings.h>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "io/fopen_compressed.hpp"
#include "io/formats/piped_input.hpp"
#include "io/input_read_twice.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the stdio buffer of grid inputs
const int GRID_BUFFER_SIZE = 2621440;
// corner and centre values not given
const F64 UNSET = 2e307;

enum Key
{
  KEY_NONE,
  KEY_NCOLS,
  KEY_NROWS,
  KEY_XLLCORNER,
  KEY_YLLCORNER,
  KEY_XLLCENTER,
  KEY_YLLCENTER,
  KEY_CELLSIZE,
  KEY_DX,
  KEY_DY,
  KEY_NODATA
};

Key key_of(const std::string& word)
{
  static const struct
  {
    const char* name;
    Key key;
  } keys[] = {{"ncols", KEY_NCOLS},
              {"nrows", KEY_NROWS},
              {"xllcorner", KEY_XLLCORNER},
              {"yllcorner", KEY_YLLCORNER},
              {"xllcenter", KEY_XLLCENTER},
              {"yllcenter", KEY_YLLCENTER},
              {"cellsize", KEY_CELLSIZE},
              {"dx", KEY_DX},
              {"dy", KEY_DY},
              {"nodata_value", KEY_NODATA}};
  for (const auto& k : keys)
  {
    if (strcasecmp(word.c_str(), k.name) == 0) return k.key;
  }
  return KEY_NONE;
}

// One leading sign and either case are accepted, so "-NaN" matches. Such a word may be the first
// value of the grid, and it is taken as no data without a warning.
bool is_nan_word(const std::string& word)
{
  const char* w = word.c_str();
  if (*w == '-' || *w == '+') w++;
  return strcasecmp(w, "nan") == 0;
}

}  // namespace

LASreaderASC::~LASreaderASC() { clean(); }

// The flags failed and truncated and the count not_numbers are left as they are; open resets them
// itself.
void LASreaderASC::clean()
{
  if (file) std::fclose(file);
  file = nullptr;
  piped = false;
  words.attach(nullptr);
  has_pending = false;
  ncols = nrows = 0;
  x_center = y_center = 0.0;
  cell_size = 0.0;
  no_data = -9999.0f;
  row = col = 0;
}

bool LASreaderASC::open_file(const char* file_name, const char* failure)
{
  // After an earlier pass reopen can arrive here with the stream still open, so it is closed
  // before the pointer is overwritten.
  if (file) std::fclose(file);
  file = fopen_compressed(file_name, "r", &piped);
  if (file == nullptr)
  {
    print_message(failure, file_name);
    return false;
  }
  // setvbuf must come before the first read of the stream, hence before words gets the file. A
  // failure only warns, because reading also works with the default buffer.
  if (setvbuf(file, nullptr, _IOFBF, GRID_BUFFER_SIZE) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", GRID_BUFFER_SIZE);
  words.attach(file);
  return true;
}

bool LASreaderASC::read_grid_header()
{
  F64 x_corner = UNSET, y_corner = UNSET, x_centre = UNSET, y_centre = UNSET;
  F64 size = 0.0;
  F64 dx = 0.0, dy = 0.0;
  I64 columns = 0, rows = 0;
  F64 missing = -9999.0;
  std::string word;
  bool line_start = false;
  while (true)
  {
    if (!words.next(word, &line_start))
    {
      print_error("ERROR: was not able to find header\n");
      return false;
    }
    if (comma_not_point)
    {
      for (char& c : word)
        if (c == ',') c = '.';
    }
    // Keys count only at the start of a line. They are tested before the end of the header is, so
    // a nodata_value line after an already complete header is still read as a key.
    const Key key = line_start ? key_of(word) : KEY_NONE;
    if (key == KEY_NONE)
    {
      // The header ends at the first line that starts with a number or NaN once counts, cell size
      // and one full pair of corner or centre are known. An x corner with a y centre is no pair.
      // Before that, a line starting with a number is skipped like an unknown key.
      const bool complete = columns > 0 && rows > 0 && size > 0.0 &&
                            ((x_corner != UNSET && y_corner != UNSET) || (x_centre != UNSET && y_centre != UNSET));
      F64 ignored;
      if (complete && line_start && (parse_real(word, &ignored) || is_nan_word(word))) break;
      // an unknown header line
      words.skip_line();
      continue;
    }
    std::string text;
    bool value_line_start = true;
    F64 value = 0.0;
    // The value must stand on the line of its key; a word that starts a new line means the value
    // is missing.
    if (!words.next(text, &value_line_start) || value_line_start)
    {
      print_error("ERROR: was not able to find header\n");
      return false;
    }
    if (comma_not_point)
    {
      for (char& c : text)
        if (c == ',') c = '.';
    }
    if (!parse_real(text, &value))
    {
      print_error("ERROR: the value '%s' of '%s' is not a number\n", text.c_str(), word.c_str());
      return false;
    }
    switch (key)
    {
    case KEY_NCOLS:
    case KEY_NROWS:
      // Written as a negated range so that NaN fails as well. The upper limit keeps the product of
      // both counts within I64.
      if (!(value >= 1.0 && value <= 2147483647.0) || value != std::floor(value))
      {
        print_error("ERROR: %s %s is not a positive count\n", word.c_str(), text.c_str());
        return false;
      }
      (key == KEY_NCOLS ? columns : rows) = static_cast<I64>(value);
      break;
    case KEY_XLLCORNER: x_corner = value; break;
    case KEY_YLLCORNER: y_corner = value; break;
    case KEY_XLLCENTER: x_centre = value; break;
    case KEY_YLLCENTER: y_centre = value; break;
    case KEY_CELLSIZE:
    case KEY_DX:
    case KEY_DY:
      // a grid of no cell size places nothing: said at once rather than as a header never found
      if (!(value > 0.0))
      {
        print_error("ERROR: %s %s is not a positive cell size\n", word.c_str(), text.c_str());
        return false;
      }
      (key == KEY_CELLSIZE ? size : (key == KEY_DX ? dx : dy)) = value;
      // This runs after each of the three keys, so equal dx and dy win over a cellsize whatever
      // the order of the lines.
      if (dx > 0.0 && dy > 0.0)
      {
        // cells of one width and height, given as dx and dy, are cells of that size; the points of
        // others would not stand on one grid step in x and y
        if (dx != dy)
        {
          print_error("ERROR: cells of dx %g and dy %g are not square. only grids of one cellsize are read\n", dx, dy);
          return false;
        }
        size = dx;
      }
      break;
    default: missing = value; break;
    }
    words.skip_line();
  }
  ncols = columns;
  nrows = rows;
  cell_size = size;
  // The mark is kept as F32 because next_value compares it with values rounded to F32: "-9999.1"
  // in the header and in a cell then round alike and match. A mark outside the F32 range falls
  // back to -9999.
  no_data = static_cast<F32>(std::fabs(missing) <= 3.4028234663852886e38 ? missing : -9999.0);
  // Half a cell leads from the outer corner to the centre: xllcorner 100 with cellsize 10 gives
  // x_center 105. A complete corner pair wins over a centre pair.
  if (x_corner != UNSET && y_corner != UNSET)
  {
    x_center = x_corner + cell_size / 2;
    y_center = y_corner + cell_size / 2;
  }
  else
  {
    x_center = x_centre;
    y_center = y_centre;
  }
  // This word is already the value of row 0, col 0; without it every cell would shift by one.
  pending = word;
  has_pending = true;
  row = col = 0;
  return true;
}

bool LASreaderASC::next_value(F64* value, bool* is_no_data)
{
  std::string word;
  if (has_pending)
  {
    word = pending;
    has_pending = false;
  }
  else if (!words.next(word))
  {
    return false;
  }
  if (comma_not_point)
  {
    for (char& c : word)
      if (c == ',') c = '.';
  }
  F64 v;
  *is_no_data = false;
  // A number beyond the F32 range, such as 1e39, is treated like a word that is no number.
  if (!parse_real(word, &v) || !(std::fabs(v) <= 3.4028234663852886e38))
  {
    if (!is_nan_word(word))
    {
      // The count is not reset between the passes, so the second pass does not repeat the warning.
      if (not_numbers == 0)
      {
        std::fprintf(stderr,
                     "WARNING: value '%s' of row %" PRId64 " and col %" PRId64 " is not a number. taken as no data\n",
                     word.c_str(), row, col);
      }
      not_numbers++;
    }
    *is_no_data = true;
  }
  else
  {
    // The rounded value is also what open uses for the z range, so the range fits the points
    // delivered later.
    const F32 f = static_cast<F32>(v);
    *is_no_data = f == no_data;
    *value = f;
  }
  return true;
}

bool LASreaderASC::open(const char* file_name, bool comma_not_point)
{
  if (!file_name_given(file_name)) return false;
  clean();
  failed = false;
  truncated = false;
  this->comma_not_point = comma_not_point;
  // the values are read twice: once counted, once as points
  if (!input_readable_twice(file_name)) return false;
  if (!open_file(file_name, "ERROR: cannot open file '%s'\n")) return false;

  header.clean();
  if (!start_raster_header("LASreaderASC", file_name)) return false;

  if (!read_grid_header()) return false;
  if (ncols > INT64_MAX / nrows)
  {
    print_error("ERROR: grid of %" PRId64 " by %" PRId64 " cells is too large\n", ncols, nrows);
    return false;
  }
  header.min_x = x_center;
  header.min_y = y_center;
  header.max_x = (ncols - 1) * cell_size + x_center;
  header.max_y = (nrows - 1) * cell_size + y_center;

  // first pass: count the points and find the z range
  I64 count = 0;
  not_numbers = 0;
  for (row = 0; row < nrows; row++)
  {
    for (col = 0; col < ncols; col++)
    {
      F64 value = 0.0;
      bool empty = false;
      if (!next_value(&value, &empty))
      {
        warn_raster_end(row, nrows, col, ncols, count);
        truncated = true;
        break;
      }
      if (empty) continue;
      // The first value sets both limits, whatever the cleaned header holds.
      if (count == 0 || value < header.min_z) header.min_z = value;
      if (count == 0 || value > header.max_z) header.max_z = value;
      count++;
    }
    if (truncated) break;
  }
  // values after the grid the header announces are not read: say how many
  I64 beyond = 0;
  std::string word;
  while (!truncated && words.next(word)) beyond++;
  if (beyond > 0 && first_warning_for_input(file_name, "asc values beyond grid"))
  {
    std::fprintf(stderr,
                 "WARNING: ASC file '%s' holds %" PRId64 " value(s) after its %" PRId64 " cols and %" PRId64
                 " rows. they are not read\n",
                 file_name, beyond, ncols, nrows);
  }
  if (not_numbers > 1) std::fprintf(stderr, "WARNING: %" PRId64 " values were no numbers\n", not_numbers);
  // A read error refuses the file, whereas a grid that merely ends early is still opened with the
  // points found so far.
  if (words.has_read_error())
  {
    print_error("ERROR: reading '%s' failed\n", file_name);
    return false;
  }
  // The pointer is cleared so that open_file, called through reopen, does not close the stream a
  // second time.
  std::fclose(file);
  file = nullptr;

  finish_raster_header(count, "ASC");
  return reopen(file_name);
}

bool LASreaderASC::reopen(const char* file_name)
{
  if (!file_name_given(file_name)) return false;
  // read_grid_header overwrites these members, so the values of the first pass are copied for the
  // comparison below.
  const I64 columns = ncols, rows = nrows;
  const F64 xc = x_center, yc = y_center, size = cell_size;
  const F32 missing = no_data;
  if (!open_file(file_name, "ERROR: cannot reopen file '%s'\n")) return false;
  if (!read_grid_header()) return false;
  // the grid must still be the one the header describes
  if (ncols != columns || nrows != rows || x_center != xc || y_center != yc || cell_size != size || no_data != missing)
  {
    print_error("ERROR: grid of '%s' changed since it was opened\n", file_name);
    return false;
  }
  points_read = 0;
  return true;
}

bool LASreaderASC::read_point_default()
{
  if (failed || file == nullptr) return false;
  while (points_read < point_total)
  {
    F64 value = 0.0;
    bool empty = false;
    // Reached when the file now yields fewer points than were counted. The total is lowered to
    // what was delivered and the reader is marked as failed.
    if (row >= nrows || !next_value(&value, &empty))
    {
      warn_raster_end(row, nrows, col, ncols, points_read);
      point_total = points_read;
      fail();
      return false;
    }
    const I64 c = col;
    const I64 r = row;
    // The position moves on before the cell is judged, so empty cells and points that cannot be
    // quantized are not read again. c and r keep the place of this value.
    if (++col == ncols)
    {
      col = 0;
      row++;
    }
    if (empty) continue;
    const F64 x = c * cell_size + x_center;
    // Rows run from north to south but y_center belongs to the lowest row: with 3 rows, cell size
    // 10 and y_center 5, row 0 lies at 25 and row 2 at 5.
    const F64 y = (nrows - r - 1) * cell_size + y_center;
    if (!quantize_point(x, y, value)) return false;
    points_read++;
    return true;
  }
  // a grid that ended early has delivered all the points it holds
  if (truncated) fail();
  return false;
}

void LASreaderASC::close(bool)
{
  if (file == nullptr) return;
  if (piped) drain_pipe(file);
  std::fclose(file);
  file = nullptr;
  // Detached so that words does not keep a pointer to the closed stream.
  words.attach(nullptr);
}
