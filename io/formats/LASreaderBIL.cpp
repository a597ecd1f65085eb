/*
 * Turns band 1 of a raw raster into points, using a text header beside it to decode the cells. The
 * open method reads the header first, lets a world file override cell sizes and position, fills
 * what is still unset with defaults, counts the cells that hold data and then calls reopen for the
 * point pass. Both passes decode cells with next_value, which uses row and col to work out which
 * bytes of other bands to skip, so these must name the cell about to be read. close keeps the grid
 * description that reopen relies on, while clean drops it.
 */
#include "io/formats/LASreaderBIL.hpp"

#include <strings.h>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "io/formats/text_lines.hpp"
#include "io/input_read_twice.hpp"
#include "pointlib/error_line.hpp"

namespace {

const int BIL_BUFFER_SIZE = 524288;
// Marks a coordinate that was not given. It is tested by exact equality, so it has to agree with
// the 2e307 that the class gives ul_x and ul_y at first.
const F64 UNSET = 2e307;

// The lower-case name is tried first. Null means that neither file opens or that the name has no
// extension to replace; the caller closes the stream.
FILE* open_companion(const char* file_name, const char* lower, const char* upper)
{
  std::string name;
  for (const char* extension : {lower, upper})
  {
    if (!LASreaderBIL::companion_name(file_name, extension, &name)) return nullptr;
    if (FILE* file = std::fopen(name.c_str(), "r")) return file;
  }
  return nullptr;
}

// the name up to its last '.', for the messages
std::string stem_of(const char* file_name)
{
  const char* dot = std::strrchr(file_name, '.');
  return dot ? std::string(file_name, static_cast<size_t>(dot - file_name)) : std::string(file_name);
}

bool is(const std::string& word, const char* key) { return strcasecmp(word.c_str(), key) == 0; }

}  // namespace

bool LASreaderBIL::companion_name(const char* file_name, const char* extension, std::string* name)
{
  // Only a dot after the last slash counts: "a.b/tile.bil" with "hdr" gives "a.b/tile.hdr", while
  // "a.b/tile" is refused instead of being cut inside the directory name.
  const char* slash = std::strrchr(file_name, '/');
  const char* base = slash ? slash + 1 : file_name;
  const char* dot = std::strrchr(base, '.');
  if (dot == nullptr) return false;
  *name = std::string(file_name, static_cast<size_t>(dot + 1 - file_name)) + extension;
  return true;
}

LASreaderBIL::~LASreaderBIL() { clean(); }

void LASreaderBIL::clean()
{
  if (file) std::fclose(file);
  file = nullptr;
  ncols = nrows = nbands = nbits = 0;
  layout = LAYOUT_BIL;
  is_float = is_signed = big_endian = false;
  ul_x = ul_y = UNSET;
  xdim = ydim = 0.0;
  skip_bytes = 0;
  no_data = -9999.0f;
  row = col = 0;
}

void LASreaderBIL::close(bool)
{
  if (file) std::fclose(file);
  file = nullptr;
}

bool LASreaderBIL::read_hdr_file(const char* file_name)
{
  FILE* hdr = open_companion(file_name, "hdr", "HDR");
  if (hdr == nullptr)
  {
    const std::string stem = stem_of(file_name);
    print_error("ERROR: cannot open files '%s.hdr' or '%s.HDR'\n", stem.c_str(), stem.c_str());
    return false;
  }
  // Zero stands for an entry not found, which the check after the loop relies on.
  ncols = nrows = nbands = nbits = 0;
  ul_x = ul_y = UNSET;
  TextLines lines;
  lines.attach(hdr);
  std::string line;
  while (lines.next(line))
  {
    TextColumns columns(line);
    std::string key, value;
    if (!columns.next(key) || key[0] == '#') continue;
    const bool has_value = columns.next(value);
    F64 number = 0.0;
    const bool numeric = has_value && parse_real(value, &number);
    // Takes whole numbers from 0 to 2147483647. Anything else, such as "12.5" or a missing value,
    // warns and leaves the target as it was. Zero passes here because it is valid for skipbytes;
    // for the other counts it is refused after the loop.
    auto count = [&](I64* target) {
      if (numeric && number >= 0 && number <= 2147483647.0 && number == std::floor(number))
        *target = static_cast<I64>(number);
      else
        std::fprintf(stderr, "WARNING: %s '%s' not recognized by LASreader_bil\n", key.c_str(), value.c_str());
    };
    if (is(key, "ncols"))
      count(&ncols);
    else if (is(key, "nrows"))
      count(&nrows);
    else if (is(key, "nbands"))
      count(&nbands);
    else if (is(key, "nbits"))
      count(&nbits);
    else if (is(key, "skipbytes"))
      count(&skip_bytes);
    else if (is(key, "layout"))
    {
      if (!has_value)
        std::fprintf(stderr, "WARNING: argument of %s missing for LASreader_bil\n", key.c_str());
      else if (is(value, "bil"))
        layout = LAYOUT_BIL;
      else if (is(value, "bip"))
        layout = LAYOUT_BIP;
      else if (is(value, "bsq"))
        layout = LAYOUT_BSQ;
      else
        std::fprintf(stderr, "WARNING: %s '%s' not recognized by LASreader_bil\n", key.c_str(), value.c_str());
    }
    else if (is(key, "pixeltype"))
    {
      // the unsigned types are the default; "UNSIGNEDINT" is how other writers name it
      if (is(value, "float"))
        is_float = true;
      else if (is(value, "signedint"))
        is_signed = true;
      else if (is(value, "unsignedint"))
        is_signed = false;
      else
        std::fprintf(stderr, "WARNING: pixeltype '%s' not recognized by LASreader_bil\n", value.c_str());
    }
    else if (is(key, "nodata") || is(key, "nodata_value"))
    {
      // A mark that does not fit F32 is ignored, which leaves the default of -9999 from clean.
      if (numeric && std::fabs(number) <= 3.4028234663852886e38) no_data = static_cast<F32>(number);
    }
    else if (is(key, "byteorder"))
    {
      if (is(value, "i"))
        big_endian = false;
      else if (is(value, "m"))
        big_endian = true;
      else
        std::fprintf(stderr, "WARNING: byteorder '%s' not recognized by LASreader_bil\n", value.c_str());
    }
    else if (is(key, "ulxmap") && numeric)
      ul_x = number;
    else if (is(key, "ulymap") && numeric)
      ul_y = number;
    else if (is(key, "xdim") && numeric && std::fabs(number) < 1e30)
      xdim = number;
    else if (is(key, "ydim") && numeric && std::fabs(number) < 1e30)
      ydim = number;
  }
  std::fclose(hdr);
  // These four entries have no default, so a header without nbands is refused even for a single
  // band. The casts to int lose nothing, because count limits the values.
  if (ncols < 1 || nrows < 1 || nbands < 1 || nbits < 1)
  {
    std::fprintf(stderr, "WARNING: not able to find all entries in HDR file\n");
    std::fprintf(stderr, "       ncols  = %d\n", static_cast<int>(ncols));
    std::fprintf(stderr, "       nrows  = %d\n", static_cast<int>(nrows));
    std::fprintf(stderr, "       nbands = %d\n", static_cast<int>(nbands));
    std::fprintf(stderr, "       nbits  = %d\n", static_cast<int>(nbits));
    return false;
  }
  // Whole bytes and at most 64 bits: next_value relies on this for its buffer of 8 bytes and for
  // its switch, whose default case takes 64-bit floats.
  const bool known = nbits == 8 || nbits == 16 || nbits == 32 || (nbits == 64 && is_float);
  if (!known)
  {
    print_error("ERROR: nbits %d is not supported for BIL rasters\n", static_cast<int>(nbits));
    return false;
  }
  return true;
}

bool LASreaderBIL::read_blw_file(const char* file_name)
{
  FILE* blw = open_companion(file_name, "blw", "BLW");
  if (blw == nullptr)
  {
    const std::string stem = stem_of(file_name);
    std::fprintf(stderr, "WARNING: cannot open files '%s.blw' or '%s.BLW'\n", stem.c_str(), stem.c_str());
    return false;
  }
  TextLines lines;
  lines.attach(blw);
  F64 values[6];
  bool complete = true;
  for (int i = 0; i < 6 && complete; i++)
  {
    std::string line, word;
    TextColumns columns(line);
    complete = lines.next(line) && columns.next(word) && parse_real(word, &values[i]);
  }
  std::fclose(blw);
  // The negated comparison also refuses NaN. Nothing has been stored yet, so a refused world file
  // leaves the position from the header file in force.
  if (!complete || !(std::fabs(values[0]) < 1e30 && std::fabs(values[3]) < 1e30))
  {
    std::fprintf(stderr, "WARNING: corrupt world file\n");
    return false;
  }
  // The fourth number is the step in y from one row to the next, negative for rows running
  // southwards, while ydim is kept positive: -30 becomes 30. The last two numbers are the centre
  // of the upper-left cell, as in the header file.
  xdim = values[0];
  ydim = -values[3];
  ul_x = values[4];
  ul_y = values[5];
  return true;
}

bool LASreaderBIL::next_value(F32* value)
{
  const size_t bytes = static_cast<size_t>(nbits / 8);
  // band 1 of the current cell: skip what the layout puts before it
  if (nbands > 1)
  {
    I64 skip = 0;
    // Each row holds one run of cells per band, so the other bands of the previous row are passed
    // over at the start of a new one. With 3 bands, 100 columns and 16 bits that is 2 * 100 * 2 =
    // 400 bytes.
    if (layout == LAYOUT_BIL && col == 0 && row > 0) skip = (nbands - 1) * ncols * static_cast<I64>(bytes);
    // Here the bands of a cell lie side by side, so the rest of the previous cell is passed over:
    // 4 bytes for 3 bands of 16 bits. In the BSQ layout band 1 comes first in one piece and needs
    // no skip.
    if (layout == LAYOUT_BIP && (col > 0 || row > 0)) skip = (nbands - 1) * static_cast<I64>(bytes);
    if (skip > 0 && std::fseek(file, static_cast<long>(skip), SEEK_CUR) != 0) return false;
  }
  U8 b[8];
  // Seeking beyond the end of a regular file succeeds, so a raster that is too short shows up at
  // this read.
  if (std::fread(b, 1, bytes, file) != bytes) return false;
  if (big_endian)
  {
    // The copies below take the bytes in the order of the host, so reversing them suits a
    // little-endian machine: 01 2C in the file becomes 2C 01 and reads as 300. A single byte stays
    // as it is.
    for (size_t i = 0; i < bytes / 2; i++) std::swap(b[i], b[bytes - 1 - i]);
  }
  switch (nbits)
  {
  case 8: *value = is_signed ? static_cast<F32>(static_cast<I8>(b[0])) : static_cast<F32>(b[0]); break;
  case 16:
    if (is_signed)
    {
      I16 v;
      std::memcpy(&v, b, 2);
      *value = v;
    }
    else
    {
      U16 v;
      std::memcpy(&v, b, 2);
      *value = v;
    }
    break;
  // Integers above 16777216 in size may be rounded by F32. The no-data mark went through the same
  // type, so equal numbers still compare equal.
  case 32:
    if (is_float)
    {
      F32 v;
      std::memcpy(&v, b, 4);
      *value = v;
    }
    else if (is_signed)
    {
      I32 v;
      std::memcpy(&v, b, 4);
      *value = static_cast<F32>(v);
    }
    else
    {
      U32 v;
      std::memcpy(&v, b, 4);
      *value = static_cast<F32>(v);
    }
    break;
  default: {
    F64 v;
    // The range is tested before the cast, since converting a double beyond the F32 range is
    // undefined. NaN and infinities fail the test too and become no data.
    std::memcpy(&v, b, 8);
    *value = std::fabs(v) <= 3.4028234663852886e38 ? static_cast<F32>(v) : no_data;
    break;
  }
  }
  // NaN compares unequal to everything, itself included, so it is replaced by the mark that a
  // comparison can find.
  if (std::isnan(*value)) *value = no_data;
  return true;
}

bool LASreaderBIL::open(const char* file_name)
{
  if (!file_name_given(file_name)) return false;
  clean();
  // the values are read twice: once counted, once as points
  if (!input_readable_twice(file_name)) return false;
  failed = false;
  truncated = false;
  std::string probe;
  // Tested up front so that a name without an extension gets its own message instead of one about
  // a header file that cannot be opened.
  if (!companion_name(file_name, "hdr", &probe))
  {
    print_error("ERROR: file name '%s' is not a valid BIL file\n", file_name);
    return false;
  }
  if (!read_hdr_file(file_name))
  {
    print_error("ERROR: reading the *.hdr file for '%s'\n", file_name);
    return false;
  }
  // without a world file the header file places the raster, where it gives the upper-left corner
  if (!read_blw_file(file_name))
  {
    if (ul_x != UNSET && ul_y != UNSET)
      std::fprintf(stderr, "WARNING: the position of '%s' comes from its *.hdr file\n", file_name);
    else
      std::fprintf(stderr, "WARNING: the position of '%s' is given by neither a *.blw nor its *.hdr file\n", file_name);
  }
  // The sizes are settled before the position, because the default position is computed from them.
  if (xdim <= 0.0)
  {
    xdim = 1.0;
    std::fprintf(stderr, "WARNING: xdim was not set. setting to %g\n", xdim);
  }
  if (ydim <= 0.0)
  {
    ydim = 1.0;
    std::fprintf(stderr, "WARNING: ydim was not set. setting to %g\n", ydim);
  }
  if (ul_x == UNSET)
  {
    // Puts the left edge of the raster at x = 0.
    ul_x = xdim * 0.5;
    std::fprintf(stderr, "WARNING: ulxcenter was not set. setting to %g\n", ul_x);
  }
  if (ul_y == UNSET)
  {
    // Puts the lower edge at y = 0: 4 rows of height 10 give 35 for the top row and 35 - 3 * 10 =
    // 5 for the lowest.
    ul_y = ydim * (nrows - 0.5);
    std::fprintf(stderr, "WARNING: ulycenter was not set. setting to %g\n", ul_y);
  }
  if (!open_cells(file_name, "ERROR: cannot open file '%s'\n")) return false;
  header.clean();
  if (!start_raster_header("LASreaderBIL", file_name)) return false;
  // The limits are those of the cell centres over the whole raster, including cells without data,
  // and not its outer edges.
  header.min_x = ul_x;
  header.max_x = static_cast<F64>(ncols - 1) * xdim + ul_x;
  header.max_y = ul_y;
  header.min_y = ul_y - static_cast<F64>(nrows - 1) * ydim;

  count_raster_points(row, nrows, col, ncols, false, no_data, truncated, "BIL",
                      [this](F32* value) { return next_value(value); });
  // The counting pass leaves the stream after the last cell it read, so the point pass starts on a
  // fresh one.
  std::fclose(file);
  file = nullptr;
  return reopen(file_name);
}

bool LASreaderBIL::open_cells(const char* file_name, const char* message)
{
  // The old pointer is overwritten without being closed, so callers close first: open through
  // clean, reopen through close.
  file = open_binary_input(file_name, message, BIL_BUFFER_SIZE);
  if (file == nullptr) return false;
  // the bytes the header says come before the first cell; a file shorter than them holds no cell
  if (skip_bytes > 0 && std::fseek(file, static_cast<long>(skip_bytes), SEEK_SET) != 0)
  {
    print_error("ERROR: cannot skip %lld bytes of '%s'\n", static_cast<long long>(skip_bytes), file_name);
    std::fclose(file);
    file = nullptr;
    return false;
  }
  return true;
}

// The companion files are not read again; the grid description and truncated stay as open left
// them. Position and point count go back to the start, which next_value needs for its skips.
bool LASreaderBIL::reopen(const char* file_name)
{
  close(true);
  if (!open_cells(file_name, "ERROR: cannot reopen file '%s'\n")) return false;
  row = col = 0;
  points_read = 0;
  return true;
}

bool LASreaderBIL::read_point_default()
{
  if (failed || file == nullptr) return false;
  // The second function gives the centre of a cell. Rows are counted from the top, so y falls as r
  // grows: with ul_y 35 and ydim 10, row 2 lies at 15.
  return read_raster_point(
      row, nrows, col, ncols, false, no_data, truncated, [this](F32* value) { return next_value(value); },
      [this](I64 c, I64 r, F64* x, F64* y) {
        *x = static_cast<F64>(c) * xdim + ul_x;
        *y = ul_y - static_cast<F64>(r) * ydim;
      });
}
