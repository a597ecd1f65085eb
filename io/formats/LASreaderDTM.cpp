/*
 * Reads a raster of elevations in two passes and delivers its valid cells as points. Opening
 * checks the header, keeps the grid's size, spacing and value type, and runs through the values
 * once to count them. It then reopens the file behind the header, so the second pass can hand out
 * points one call at a time. Both passes take their values from the same converter, which maps
 * unusable numbers to the no-data value, and share the row and column cursor. Closing drops just
 * the file and keeps the grid, which reopening needs.
 */
#include "io/formats/LASreaderDTM.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "io/input_read_twice.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/printable_bytes.hpp"

namespace {

const int DTM_BUFFER_SIZE = 524288;
const U32 HEADER_SIZE = 200;
// Twenty characters and the terminating zero; the comparison with the file covers all 21 bytes.
const char SIGNATURE[21] = "PLANS-PC BINARY .DTM";
// bytes of a value of data types 0 (I16), 1 (I32), 2 (F32), 3 (F64)
const int VALUE_SIZES[4] = {2, 4, 4, 8};

// NAD83 state plane zones: the zones first..last map to the codes code, code + 1, ...
struct ZoneRange
{
  I32 first, last;
  U16 code;
};
// Zones within a range are consecutive and so are their codes: zone 402 lies in {401, 406, 26941}
// and gives 26941 + 1 = 26942. Ranges need not be sorted by code, as the lookup goes by zone
// alone.
const ZoneRange STATE_PLANE_ZONES[] = {
    {101, 102, 26929},   {201, 203, 26948},   {301, 302, 26951},   {401, 406, 26941},   {501, 503, 26953},
    {600, 600, 26956},   {700, 700, 26957},   {901, 903, 26958},   {1001, 1002, 26966}, {1101, 1103, 26968},
    {1201, 1202, 26971}, {1301, 1302, 26973}, {1401, 1402, 26975}, {1501, 1502, 26977}, {1601, 1602, 26979},
    {1701, 1702, 26981}, {1801, 1802, 26983}, {1900, 1900, 26985}, {2001, 2002, 26986}, {2111, 2113, 26988},
    {2201, 2203, 26991}, {2301, 2302, 26994}, {2401, 2403, 26996}, {2500, 2500, 32100}, {2600, 2600, 32104},
    {2701, 2703, 32107}, {2800, 2800, 32110}, {2900, 2900, 32111}, {3001, 3003, 32112}, {3101, 3104, 32115},
    {3200, 3200, 32119}, {3301, 3302, 32120}, {3401, 3402, 32122}, {3501, 3502, 32124}, {3601, 3602, 32126},
    {3701, 3702, 32128}, {3800, 3800, 32130}, {3900, 3900, 32133}, {4001, 4002, 32134}, {4100, 4100, 32136},
    {4201, 4205, 32137}, {4301, 4303, 32142}, {4400, 4400, 32145}, {4501, 4502, 32146}, {4601, 4602, 32148},
    {4701, 4702, 32150}, {4801, 4803, 32152}, {4901, 4904, 32155}, {5001, 5010, 26931}, {5101, 5105, 26961},
    {5200, 5200, 32161},
};

// the horizontal datums 1 to 3 of the header: their geographic systems and names
struct UtmDatum
{
  I32 gcs;
  const char* name;
};
// Indexed by the header's datum number minus one, so the caller must check for 1 to 3 first.
const UtmDatum UTM_DATUMS[3] = {{4267, "NAD27"}, {4269, "NAD83"}, {4326, "WGS 84"}};

// reads one field; false after "ERROR: reading <size> byte <name> for '<file>'"
bool field(FILE* file, void* to, size_t size, const char* name, const char* file_name)
{
  // A short read counts as failure, so a caller never goes on with a partly filled field.
  if (std::fread(to, 1, size, file) == size) return true;
  print_error("ERROR: reading %zu byte %s for '%s'\n", size, name, file_name);
  return false;
}

}  // namespace

// Searches the ranges in table order and answers 0 when none contains the zone, which the caller
// takes as not implemented.
U16 LASreaderDTM::state_plane_code(I32 zone)
{
  for (const ZoneRange& range : STATE_PLANE_ZONES)
  {
    if (zone < range.first || zone > range.last) continue;
    // the zone's system as the EPSG table has it in use: a deprecated code gives way to the one that
    // replaced it, as "-sp83" writes it
    const I32 code = range.code + (zone - range.first);
    const I32 in_use = GeoConverter().code_in_use(code);
    // The replacement is used only if it is positive and fits the 16 bits of a GeoTIFF key value;
    // otherwise the table's own code stands.
    return static_cast<U16>(in_use > 0 && in_use <= 0xFFFF ? in_use : code);
  }
  return 0;
}

LASreaderDTM::~LASreaderDTM() { clean(); }

// Resets the grid as well as the file, so nothing of an earlier raster is left when another is
// opened or a header is refused.
void LASreaderDTM::clean()
{
  if (file) std::fclose(file);
  file = nullptr;
  ncols = nrows = 0;
  x_center = y_center = 0.0;
  cell_width = cell_height = 1.0;
  no_data = -9999.0f;
  data_type = -1;
  col = row = 0;
}

// Leaves size, spacing, centre and value type alone, because reopen closes the file and then
// continues with them. The argument has no effect.
void LASreaderDTM::close(bool)
{
  if (file) std::fclose(file);
  file = nullptr;
}

// Collects GeoTIFF keys only for what the header states in a known way. An unknown zone costs the
// projection keys and a message, but units and vertical datum are still written and the file stays
// readable.
void LASreaderDTM::add_geo_keys(I16 horizontal_units, I16 vertical_units, I16 system, I16 zone, I16 horizontal_datum,
                                I16 vertical_datum)
{
  std::vector<LASvlr_key_entry> keys;
  U16 code = 0;
  if (system == 2 && zone >= 1 && zone <= 160 && horizontal_datum >= 1 && horizontal_datum <= 3)
  {
    // the northern zones of the datum's UTM systems
    const UtmDatum& datum = UTM_DATUMS[horizontal_datum - 1];
    code = GeoConverter::built_in_utm_code(datum.gcs, zone, true);
    if (code == 0) std::fprintf(stderr, "UTM zone %d for %s out-of-range\n", zone, datum.name);
  }
  else if (system == 3 && horizontal_datum == 2)
  {
    code = state_plane_code(zone);
    if (code == 0) std::fprintf(stderr, "state plane NAD83 zone %d not implemented\n", zone);
  }
  if (code)
  {
    // Key 1024 with value 1 declares a projected system and key 3072 names it, so the two are
    // written together or not at all.
    keys.push_back({1024, 0, 1, 1});
    keys.push_back({3072, 0, 1, code});
  }
  // Value 1 gives metres (9001) and anything lower gives feet (9002). Values above 1 are left
  // without a units key; the vertical units below follow the same rule.
  if (horizontal_units <= 1) keys.push_back({3076, 0, 1, static_cast<U16>(horizontal_units == 1 ? 9001 : 9002)});
  if (vertical_units <= 1) keys.push_back({4099, 0, 1, static_cast<U16>(vertical_units == 1 ? 9001 : 9002)});
  if (vertical_datum != 0)
  {
    // 1 is NGVD29 (5102), 2 is NAVD88 (5103) and any other value except 0 the WGS 84 ellipsoid
    // (5030). Zero means no vertical key.
    const U16 datum = vertical_datum == 1 ? 5102 : (vertical_datum == 2 ? 5103 : 5030);
    keys.push_back({4096, 0, 1, datum});
  }
  if (!keys.empty()) header.set_geo_keys(static_cast<I32>(keys.size()), keys.data());
}

// Reads into local variables and sets the grid members only after the checks have passed. The file
// must stand at its first byte.
bool LASreaderDTM::read_header(const char* file_name)
{
  char signature[21];
  if (std::fread(signature, 1, 21, file) != 21)
  {
    print_error("ERROR: reading 21 byte signature for '%s'\n", file_name);
    return false;
  }
  if (std::memcmp(signature, SIGNATURE, 21) != 0)
  {
    print_error("ERROR: cannot open DTM file '%s', wrong signature '%s'\n", file_name,
                printable_bytes(signature, 21).c_str());
    return false;
  }
  char description[61];
  F32 version;
  F64 corner_x, corner_y, min_z, max_z, rotation, column_spacing, row_spacing;
  I32 columns, rows;
  I16 horizontal_units, vertical_units, type, system, zone, horizontal_datum, vertical_datum;
  char reserved[36];
  // The fields lie back to back, so the order of these calls is the file's layout and the first
  // failure ends the chain. With the signature they add up to 200: 21 + 61 + 4 + 7 * 8 + 2 * 4 + 7
  // * 2 + 36.
  if (!field(file, description, 61, "description", file_name) || !field(file, &version, 4, "version", file_name) ||
      !field(file, &corner_x, 8, "x_origin", file_name) || !field(file, &corner_y, 8, "y_origin", file_name) ||
      !field(file, &min_z, 8, "min_z", file_name) || !field(file, &max_z, 8, "max_z", file_name) ||
      !field(file, &rotation, 8, "rotation", file_name) ||
      !field(file, &column_spacing, 8, "column_spacing", file_name) ||
      !field(file, &row_spacing, 8, "row_spacing", file_name) ||
      !field(file, &columns, 4, "number_of_columns", file_name) ||
      !field(file, &rows, 4, "number_of_rows", file_name) ||
      !field(file, &horizontal_units, 2, "horizontal_units", file_name) ||
      !field(file, &vertical_units, 2, "vertical_units", file_name) || !field(file, &type, 2, "data_type", file_name) ||
      !field(file, &system, 2, "coordinate_system", file_name) ||
      !field(file, &zone, 2, "coordinate_zone", file_name) ||
      !field(file, &horizontal_datum, 2, "horizontal_datum", file_name) ||
      !field(file, &vertical_datum, 2, "vertical_datum", file_name) ||
      !field(file, reserved, 36, "reserved", file_name))
    return false;
  // An unexpected version or rotation is only reported; the grid is then read as an unrotated one
  // of version 3.1.
  if (version != 3.1f) std::fprintf(stderr, "WARNING: expected 3.1 but version is %1.1f\n", static_cast<F64>(version));
  if (rotation != 0.0) std::fprintf(stderr, "WARNING: expected 0.0 but rotation is %g\n", rotation);
  // a grid without a column or without a row holds no point
  if (columns <= 0 || rows <= 0)
  {
    print_error("ERROR: DTM file '%s' has %d columns and %d rows\n", file_name, columns, rows);
    return false;
  }
  // Refuses what would make cell centres meaningless. A zero or negative spacing passes here and
  // is replaced by 1.0 further down.
  if (!std::isfinite(corner_x) || !std::isfinite(corner_y) || std::isnan(column_spacing) || std::isnan(row_spacing) ||
      !(std::fabs(column_spacing) < 1e30 && std::fabs(row_spacing) < 1e30))
  {
    print_error("ERROR: DTM file '%s' has no valid origin or spacing\n", file_name);
    return false;
  }
  // The type is the index into VALUE_SIZES here and in next_value, so it has to be checked before
  // the size test.
  if (type < 0 || type > 3)
  {
    print_error("ERROR: unknown data type %d\n", type);
    return false;
  }
  // the values must be in the file: a header that announces more is damaged, and reading it would
  // only walk a grid that is not there
  struct stat status;
  // Only a regular file has a meaningful size; for anything else the announced grid is taken as it
  // is.
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode))
  {
    const I64 value_bytes = static_cast<I64>(status.st_size) - HEADER_SIZE;
    // The product is formed in 64 bits, as two large 32-bit numbers would overflow. A grid of 100
    // by 50 with 4-byte values needs 5000 values, thus a file of at least 20200 bytes.
    if (static_cast<I64>(columns) * rows > value_bytes / VALUE_SIZES[type])
    {
      print_error("ERROR: DTM file '%s' has %d columns and %d rows of %d bytes but %lld bytes of values\n", file_name,
                  columns, rows, VALUE_SIZES[type], static_cast<long long>(value_bytes));
      return false;
    }
    // values beyond the grid the header announces are not read: say how many
    const I64 beyond = value_bytes / VALUE_SIZES[type] - static_cast<I64>(columns) * rows;
    if (beyond > 0 && first_warning_for_input(file_name, "dtm values beyond grid"))
    {
      std::fprintf(stderr,
                   "WARNING: DTM file '%s' holds %lld value(s) after its %d columns and %d rows. they are not read\n",
                   file_name, static_cast<long long>(beyond), columns, rows);
    }
  }
  data_type = type;
  ncols = columns;
  nrows = rows;
  cell_width = column_spacing;
  cell_height = row_spacing;
  if (cell_width <= 0.0)
  {
    std::fprintf(stderr, "WARNING: xdim was %g. setting to 1.0\n", cell_width);
    cell_width = 1.0;
  }
  if (cell_height <= 0.0)
  {
    std::fprintf(stderr, "WARNING: ydim was %g. setting to 1.0\n", cell_height);
    cell_height = 1.0;
  }
  // The header gives the outer corner, while points lie at cell centres: corner 500 with width 10
  // puts the first column at 505. This must come after the spacing has been corrected.
  x_center = corner_x + cell_width * 0.5;
  y_center = corner_y + cell_height * 0.5;
  add_geo_keys(horizontal_units, vertical_units, system, zone, horizontal_datum, vertical_datum);
  return true;
}

// Reads one value at the file's position and converts it to F32. It needs the data type from
// read_header and knows nothing of rows or columns, which the caller tracks.
bool LASreaderDTM::next_value(F32* value)
{
  U8 bytes[8];
  if (std::fread(bytes, 1, static_cast<size_t>(VALUE_SIZES[data_type]), file) !=
      static_cast<size_t>(VALUE_SIZES[data_type]))
    return false;
  switch (data_type)
  {
  case 0: {
    I16 v;
    std::memcpy(&v, bytes, 2);
    *value = v;
    break;
  }
  case 1: {
    // F32 holds integers exactly only up to 2^24, so 16777217 arrives as 16777216.
    I32 v;
    std::memcpy(&v, bytes, 4);
    *value = static_cast<F32>(v);
    break;
  }
  case 2: {
    F32 v;
    std::memcpy(&v, bytes, 4);
    *value = v;
    break;
  }
  default: {
    // A double beyond the range of F32 has no defined conversion, so it becomes no data. NaN fails
    // the same comparison and ends up there too.
    F64 v;
    std::memcpy(&v, bytes, 8);
    *value = std::fabs(v) <= 3.4028234663852886e38 ? static_cast<F32>(v) : no_data;
    break;
  }
  }
  // a value that is not a number is no data
  if (std::isnan(*value)) *value = no_data;
  return true;
}

bool LASreaderDTM::open(const char* file_name)
{
  clean();
  failed = false;
  truncated = false;
  // the values are read twice: once counted, once as points
  if (!input_readable_twice(file_name)) return false;
  file = open_binary_input(file_name, "ERROR: cannot open file '%s'\n", DTM_BUFFER_SIZE);
  if (file == nullptr) return false;
  header.clean();
  if (!read_header(file_name))
  {
    clean();
    return false;
  }
  if (!start_raster_header("LASreaderDTM", file_name)) return false;
  // The box in x and y runs through cell centres, not outer edges: three columns of width 10
  // starting at 505 reach 505 to 525.
  header.min_x = x_center;
  header.max_x = static_cast<F64>(ncols - 1) * cell_width + x_center;
  header.min_y = y_center;
  header.max_y = (nrows - 1) * static_cast<F64>(cell_height) + y_center;

  count_raster_points(row, nrows, col, ncols, true, no_data, truncated, "DTM",
                      [this](F32* value) { return next_value(value); });
  // The counting pass has used up the values, so the file is opened again for the points.
  return reopen(file_name);
}

// Needs an earlier successful open, whose grid it reuses. The truncated mark is not cleared, so a
// short file noticed while counting stays known.
bool LASreaderDTM::reopen(const char* file_name)
{
  close(true);
  file = open_binary_input(file_name, "ERROR: cannot reopen file '%s'\n", DTM_BUFFER_SIZE);
  if (file == nullptr) return false;
  col = row = 0;
  points_read = 0;
  // Skips the header, leaving the file at the first value to match the cursor at row 0, column 0.
  return std::fseek(file, HEADER_SIZE, SEEK_SET) == 0;
}

bool LASreaderDTM::read_point_default()
{
  if (failed || file == nullptr) return false;
  // Each centre is computed from its column and row rather than by adding the spacing repeatedly,
  // so rounding does not build up across the grid.
  return read_raster_point(
      row, nrows, col, ncols, true, no_data, truncated, [this](F32* value) { return next_value(value); },
      [this](I64 c, I64 r, F64* x, F64* y) {
        *x = static_cast<F64>(c) * cell_width + x_center;
        *y = static_cast<F64>(r) * cell_height + y_center;
      });
}
