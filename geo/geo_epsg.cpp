#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "geo/geo_table_files.hpp"
#include "pointlib/error_line.hpp"

// EPSG codes: the built-in geographic and projected systems, the look-ups in the tables gcs.csv and
// pcs.csv (in the folder serf/geo beside the program) and the UTM codes of projections without one.

namespace {
// built-in geographic systems: code, name, ellipsoid id, datum code, datum name
struct BuiltInGCS
{
  I32 code;
  const char* name;
  I32 ellipsoid_id;
  I32 datum_code;
  const char* datum_name;
};

const BuiltInGCS built_in_gcs[] = {
    {4326, "WGS 84", 23, 6326, "World_Geodetic_System_1984"},
    {4258, "ETRS89", 11, 6258, "European_Terrestrial_Reference_System_1989"},
    {4269, "NAD83", 11, 6269, "North_American_Datum_1983"},
    {4283, "GDA94", 11, 6283, "Geocentric_Datum_of_Australia_1994"},
    {4322, "WGS 72", 22, 6322, "World_Geodetic_System_1972"},
    {4324, "WGS 72BE", 22, 6324, "WGS_1972_Transit_Broadcast_Ephemeris"},
    {4152, "NAD83(HARN)", 11, 6152, "NAD83_High_Accuracy_Regional_Network"},
    {4617, "NAD83(CSRS)", 11, 6140, "NAD83_Canadian_Spatial_Reference_System"},
    {6318, "NAD83(2011)", 11, 1116, "NAD83_National_Spatial_Reference_System_2011"},
    {4167, "NZGD2000", 11, 6167, "New_Zealand_Geodetic_Datum_2000"},
    {4267, "NAD27", 5, 6267, "North_American_Datum_1927"},
    {4759, "NAD83(NSRS2007)", 11, 6759, "NAD83_National_Spatial_Reference_System_2007"},
    {4291, "SAD69", 10, 6291, "South_American_Datum_1969"},
    {4237, "HD72", 10, 6237, "Hungarian_Datum_1972"},
    {4149, "CH1903", 3, 6149, "CH1903"},
};

// built-in UTM systems: a run of codes, its geographic system, the code of zone 0, the hemisphere
// and whether the zones are named "MGA"
struct BuiltInUTM
{
  I32 first;
  I32 last;
  I32 gcs;
  I32 zone_base;
  bool northern;
  bool mga;
};

const BuiltInUTM built_in_utm[] = {
    {32601, 32660, 4326, 32600, true, false}, {32701, 32760, 4326, 32700, false, false},
    {32201, 32260, 4322, 32200, true, false}, {32301, 32360, 4322, 32300, false, false},
    {32401, 32460, 4324, 32400, true, false}, {32501, 32560, 4324, 32500, false, false},
    {26903, 26923, 4269, 26900, true, false}, {26701, 26722, 4267, 26700, true, false},
    {25828, 25838, 4258, 25800, true, false}, {28348, 28358, 4283, 28300, false, true},
    {3154, 3157, 4617, 3147, true, false},    {3158, 3160, 4617, 3144, true, false},
    {29118, 29122, 4291, 29100, true, false}, {29177, 29185, 4291, 29160, false, false},
};

// the line breaks of a table line end before a carriage return or a line feed; lines of any length
bool read_line(FILE* file, std::string& line)
{
  line.clear();
  char piece[2048];
  while (std::fgets(piece, sizeof(piece), file))
  {
    line += piece;
    if (!line.empty() && line.back() == '\n') break;
  }
  if (line.empty()) return false;
  if (line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// splits a comma-separated line; a field in double quotes may hold commas ("" is one quote)
std::vector<std::string> split_fields(const std::string& line)
{
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  for (;;)
  {
    field.clear();
    if (i < line.size() && line[i] == '"')
    {
      i++;
      while (i < line.size())
      {
        if (line[i] == '"')
        {
          if (i + 1 < line.size() && line[i + 1] == '"')
          {
            field.push_back('"');
            i += 2;
            continue;
          }
          i++;
          break;
        }
        field.push_back(line[i++]);
      }
    }
    while (i < line.size() && line[i] != ',') field.push_back(line[i++]);
    fields.push_back(field);
    if (i >= line.size()) break;
    i++;  // the comma
  }
  return fields;
}

// whether nothing but spaces follows the number that ends at `end`
bool only_spaces_after(const char* end)
{
  while (*end == ' ') end++;
  return *end == '\0';
}

// a field that begins with a number; `rest` (when given) gets where the number ends
bool field_leading_int(const std::vector<std::string>& fields, size_t index, I32& value, const char** rest = nullptr)
{
  if (index >= fields.size()) return false;
  const char* text = fields[index].c_str();
  char* end;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<I32>(v);
  if (rest) *rest = end;
  return true;
}

// a whole field as an integer
bool field_int(const std::vector<std::string>& fields, size_t index, I32& value)
{
  I32 v;
  const char* rest;
  if (!field_leading_int(fields, index, v, &rest) || !only_spaces_after(rest)) return false;
  value = v;
  return true;
}

bool field_double(const std::vector<std::string>& fields, size_t index, F64& value)
{
  if (index >= fields.size()) return false;
  const char* text = fields[index].c_str();
  char* end;
  const F64 v = std::strtod(text, &end);
  if (end == text || !only_spaces_after(end)) return false;
  value = v;
  return true;
}

// whether a line is the one of this code: it begins with the code and a comma
bool line_has_code(const std::string& line, const std::string& key) { return line.compare(0, key.size(), key) == 0; }

void print_missing_table(const char* name, bool warning)
{
  if (warning)
    std::fprintf(stderr, "WARNING: cannot open '%s' file. maybe your Vantrell distribution\n", name);
  else
    print_error("ERROR: cannot open '%s' file. maybe your Vantrell distribution\n", name);
  std::fprintf(stderr, "       has no .\\Vantrell\\bin\\serf\\geo\\%s file. download the\n", name);
  std::fprintf(stderr, "       latest version of the Vantrell distribution.\n");
}

// sexagesimal degrees DDD.MMSSsss to decimal degrees
F64 sexagesimal_to_degrees(F64 v)
{
  if (v > 0.0)
  {
    const F64 D = std::floor(v);
    const F64 X = std::floor((v - D) * 10000000.0 + 0.5) * 0.00001;
    const F64 M = std::floor(X);
    const F64 S = std::floor((X - M) * 10000000.0 + 0.5) * 0.00001;
    return D + M * 0.016666666666666666 + S * 0.0002777777777777778;
  }
  const F64 D = std::ceil(v);
  const F64 X = std::floor((D - v) * 10000000.0 + 0.5) * 0.00001;
  const F64 M = std::floor(X);
  const F64 S = std::floor((X - M) * 10000000.0 + 0.5) * 0.00001;
  return D - (M * 0.016666666666666666 + S * 0.0002777777777777778);
}

F64 unit_to_degrees(F64 value, I32 unit)
{
  switch (unit)
  {
  case 9102: return value;
  case 9105: return value * 0.9;
  case 9110: return sexagesimal_to_degrees(value);
  default: print_error("ERROR: unit %d not known\n", unit); return 0.0;
  }
}

F64 unit_to_meter(F64 value, I32 unit)
{
  switch (unit)
  {
  case 9001: return value;
  case 9002: return value * 0.3048;
  case 9003: return value * 0.3048006096012;
  default: print_error("ERROR: unit %d not known\n", unit); return 0.0;
  }
}

// reads the parameters of a pcs.csv line from column 11 on: each value is followed by its unit code
// and, but for the last, the next parameter's code; `last_without_unit` for lines whose last value
// has no unit. kinds: 'a' angle in degrees, 'l' length in metres, 's' scale taken as it is
bool read_parameters(const std::vector<std::string>& fields, const char* kinds, bool last_without_unit, F64* values)
{
  const size_t count = std::strlen(kinds);
  size_t index = 10;
  for (size_t k = 0; k < count; k++)
  {
    const bool last = (k + 1 == count);
    F64 value;
    I32 unit = 0;
    if (!field_double(fields, index, value)) return false;
    if (!(last && last_without_unit) && !field_int(fields, index + 1, unit)) return false;
    switch (kinds[k])
    {
    case 'a': values[k] = unit_to_degrees(value, unit); break;
    case 'l': values[k] = unit_to_meter(value, unit); break;
    default: values[k] = value; break;
    }
    index += 3;
  }
  return true;
}
}  // namespace

U16 GeoConverter::built_in_utm_code(I32 gcs, I32 zone, bool northern)
{
  for (const BuiltInUTM& run : built_in_utm)
  {
    const I32 code = run.zone_base + zone;
    if (run.gcs == gcs && run.northern == northern && code >= run.first && code <= run.last)
      return static_cast<U16>(code);
  }
  return 0;
}

bool GeoConverter::is_built_in_gcs(I32 code)
{
  for (const BuiltInGCS& row : built_in_gcs)
  {
    if (row.code == code) return true;
  }
  return false;
}

void GeoConverter::set_gcs_names(const char* gcs, const char* datum)
{
  std::snprintf(gcs_name, sizeof(gcs_name), "%s", gcs);
  std::snprintf(datum_name, sizeof(datum_name), "%s", datum);
}

FILE* GeoConverter::open_geo_file(bool projected) const
{
  return std::fopen(geo_table_path(program_path, projected ? "pcs.csv" : "gcs.csv").c_str(), "r");
}

bool GeoConverter::set_gcs(I32 code, char* description)
{
  gcs_code = code;
  for (const BuiltInGCS& row : built_in_gcs)
  {
    if (row.code != code) continue;
    set_ellipsoid(row.ellipsoid_id);
    gcs_ellipsoid_id = row.ellipsoid_id;
    set_gcs_names(row.name, row.datum_name);
    datum_code = row.datum_code;
    if (description) std::snprintf(description, DESCRIPTION_SIZE, "%s", gcs_name);
    return true;
  }

  // until the code is found, no ellipsoid belongs to it
  gcs_ellipsoid_id = 0;
  FILE* file = open_geo_file(false);
  if (file == nullptr)
  {
    print_missing_table("gcs.csv", reading_file_records);
    return false;
  }
  const std::string key = std::to_string(code) + ",";
  std::string line;
  bool found = false;
  while (read_line(file, line))
  {
    if (!line_has_code(line, key)) continue;
    const std::vector<std::string> fields = split_fields(line);
    I32 datum;
    if (!field_leading_int(fields, 2, datum)) break;
    I32 ellipsoid_code;
    if (!field_int(fields, 6, ellipsoid_code)) continue;
    const I32 id = get_ellipsoid_id(ellipsoid_code);
    if (id < 0)
    {
      print_error("ERROR: ellipsoid with EPSG code %d for '%s' not supported\n", ellipsoid_code, fields[1].c_str());
      break;
    }
    set_ellipsoid(id);
    gcs_ellipsoid_id = id;
    datum_code = datum;
    set_gcs_names(fields[1].c_str(), fields.size() > 3 ? fields[3].c_str() : "");
    found = true;
    break;
  }
  std::fclose(file);
  if (description) std::snprintf(description, DESCRIPTION_SIZE, "%s", found ? gcs_name : "unknown");
  return found;
}

GeoConverter::GeographicSystem GeoConverter::geographic_system() const
{
  return {gcs_code, gcs_name, datum_code, datum_name, ellipsoid, gcs_ellipsoid_id};
}

void GeoConverter::restore_geographic_system(const GeographicSystem& kept)
{
  gcs_code = kept.gcs_code;
  set_gcs_names(kept.gcs_name.c_str(), kept.datum_name.c_str());
  datum_code = kept.datum_code;
  ellipsoid = kept.ellipsoid;
  gcs_ellipsoid_id = kept.gcs_ellipsoid_id;
  if (source_projection) source_projection->compute_constants(ellipsoid);
}

bool GeoConverter::set_epsg_code(I32 code, char* description, bool source)
{
  if (source) return set_epsg_code_on_side(code, description, true);
  // No program reprojects, so a target code describes the target alone: its projection is computed
  // on the datum the code names, and the source keeps its own, from which the keys written for the
  // points come.
  const GeographicSystem kept = geographic_system();
  const bool known = set_epsg_code_on_side(code, description, false);
  restore_geographic_system(kept);
  return known;
}

bool GeoConverter::set_epsg_code_on_side(I32 code, char* description, bool source)
{
  for (const BuiltInUTM& run : built_in_utm)
  {
    if (code < run.first || code > run.last) continue;
    set_gcs(run.gcs);
    set_utm_projection(code - run.zone_base, run.northern, description, source, nullptr, run.mga);
    set_geokey(code, source);
    if (source) source_code_units = 9001;
    return true;
  }
  // a geographic system known without a table is longitude/latitude on it, as -longlat with its datum
  if (code == 4978 || is_built_in_gcs(code))
  {
    if (code == 4978)
    {
      set_gcs(4326);
      set_ecef_projection(description, source);
    }
    else
    {
      set_gcs(code);
      set_longlat_projection(description, source);
    }
    set_geokey(code, source);
    if (source) source_code_units = 9000;
    return true;
  }
  if (code == 21781 || code == 23700)
  {
    if (code == 21781)
    {
      set_gcs(4149, description);
      set_transverse_mercator_projection(600000.0, 200000.0, 46.95240555555556, 7.439583333333333, 1.0, nullptr, source,
                                         "CH1903 / LV03");
    }
    else
    {
      set_gcs(4237, description);
      set_transverse_mercator_projection(650000.0, 200000.0, 47.14439372222222, 19.04857177777778, 0.99993, nullptr,
                                         source, "EOV / HD72 / Hungarian National Grid");
    }
    set_coordinates_in_meter(source);
    set_geokey(code, source);
    if (source) source_code_units = 9001;
    return true;
  }
  return set_epsg_code_from_table(code, description, source);
}

bool GeoConverter::set_epsg_code_from_table(I32 code, char* description, bool source)
{
  FILE* file = open_geo_file(true);
  if (file == nullptr)
  {
    print_missing_table("pcs.csv", reading_file_records);
    return false;
  }
  const std::string key = std::to_string(code) + ",";
  std::string line;
  bool found = false;
  while (read_line(file, line))
  {
    if (line_has_code(line, key))
    {
      found = true;
      break;
    }
  }
  std::fclose(file);
  if (!found)
  {
    std::fprintf(stderr, "WARNING: EPSG code %d not found in 'pcs.csv' file\n", code);
    return false;
  }

  const std::vector<std::string> fields = split_fields(line);
  const std::string name = fields.size() > 1 ? fields[1] : "";
  I32 unit, gcs, operation, method, show;
  if (!field_int(fields, 2, unit) || !field_int(fields, 3, gcs) || !field_int(fields, 4, operation) ||
      !field_int(fields, 5, method) || !field_int(fields, 6, show))
  {
    std::fprintf(stderr, "WARNING: failed to scan units, gcs, and transform from '%s'\n", line.c_str());
    return false;
  }
  if (unit != 9001 && unit != 9002 && unit != 9003)
  {
    std::fprintf(stderr, "WARNING: units %d of EPSG code %d not implemented.\n", unit, code);
    return false;
  }
  set_ProjLinearUnitsGeoKey(static_cast<U16>(unit), source);
  if (!set_gcs(gcs))
  {
    std::fprintf(stderr, "WARNING: GCS %d of EPSG code %d not implemented.\n", gcs, code);
    return false;
  }

  F64 v[7];
  switch (method)
  {
  case 9807:  // transverse Mercator
    if (!read_parameters(fields, "aasll", false, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan TM parameters from '%s'\n", line.c_str());
      return false;
    }
    set_transverse_mercator_projection(v[3], v[4], v[0], v[1], v[2], nullptr, source, name.c_str());
    break;
  case 9801:  // Lambert conformal conic with one parallel
    if (!read_parameters(fields, "aasll", false, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan LCC(1SP) parameters from '%s'\n", line.c_str());
      return false;
    }
    if (v[2] != 1.0)
      std::fprintf(stderr, "WARNING: current implementation for Lambert Conic Conformal (1SP) ignores scale factor\n");
    set_lcc_projection(v[3], v[4], v[0], v[1], v[0], v[0], nullptr, source, name.c_str());
    break;
  case 9802:  // Lambert conformal conic with two parallels
  case 1051:  // the same with Michigan's ellipsoid scaling factor, which no projected value here depends on
    if (!read_parameters(fields, method == 1051 ? "aaaalls" : "aaaall", false, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan LCC(2SP) parameters from '%s'\n", line.c_str());
      return false;
    }
    set_lcc_projection(v[4], v[5], v[0], v[1], v[2], v[3], nullptr, source, name.c_str());
    break;
  case 9822:  // Albers equal-area conic
    if (!read_parameters(fields, "aaaall", false, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan AEAC parameters from '%s'\n", line.c_str());
      return false;
    }
    set_albers_equal_area_conic_projection(v[4], v[5], v[0], v[1], v[2], v[3], nullptr, source, name.c_str());
    break;
  case 9812:  // Hotine oblique Mercator
    if (!read_parameters(fields, "llaaaas", true, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan HOM parameters from '%s'\n", line.c_str());
      return false;
    }
    set_hotine_oblique_mercator_projection(v[0], v[1], v[2], v[3], v[4], v[5], v[6], nullptr, source, name.c_str());
    break;
  case 9809:  // oblique stereographic
    if (!read_parameters(fields, "aasll", false, v))
    {
      std::fprintf(stderr, "WARNING: failed to scan OS parameters from '%s'\n", line.c_str());
      return false;
    }
    set_oblique_stereographic_projection(v[3], v[4], v[0], v[1], v[2], nullptr, source, name.c_str());
    break;
  default: std::fprintf(stderr, "WARNING: transform %d of EPSG code %d not implemented.\n", method, code); return false;
  }
  set_geokey(code, source);
  if (source) source_code_units = static_cast<U16>(unit);
  if (description) std::snprintf(description, DESCRIPTION_SIZE, "%s", name.c_str());
  return true;
}

namespace {
// the ending of a system's name that says its linear units, as pcs.csv names them: metres have none
const char* units_suffix(I32 units) { return units == 9003 ? " (ftUS)" : units == 9002 ? " (ft)" : ""; }

// a system's name without the ending that says its units
std::string name_without_units(const std::string& name)
{
  for (const I32 units : {9003, 9002})
  {
    const std::string suffix = units_suffix(units);
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return name.substr(0, name.size() - suffix.size());
  }
  return name;
}
}  // namespace

// The same system in other units is the line of the same geographic system whose name is the code's
// with the ending of those units ("NAD83 / California zone 1" and "NAD83 / California zone 1 (ftUS)")
// and whose unit column holds them; one that is not deprecated before one that is.
I32 GeoConverter::code_in_units(I32 code, U16 units) const
{
  FILE* file = open_geo_file(true);
  if (file == nullptr) return 0;
  const std::string key = std::to_string(code) + ",";
  std::string line;
  std::vector<std::string> fields;
  I32 gcs = 0;
  while (read_line(file, line))
  {
    if (!line_has_code(line, key)) continue;
    fields = split_fields(line);
    break;
  }
  I32 found = 0;
  I32 own_units = 0;
  if (units == 0 && fields.size() > 3 && field_int(fields, 2, own_units)) units = static_cast<U16>(own_units);
  if (units && fields.size() > 3 && field_int(fields, 3, gcs))
  {
    const std::string wanted = name_without_units(fields[1]) + units_suffix(units);
    bool found_deprecated = true;
    std::rewind(file);
    while (read_line(file, line))
    {
      if (line.find(wanted) == std::string::npos) continue;
      const std::vector<std::string> other = split_fields(line);
      I32 other_code, other_units, other_gcs, deprecated;
      if (other.size() < 4 || other[1] != wanted || !field_int(other, 0, other_code) ||
          !field_int(other, 2, other_units) || !field_int(other, 3, other_gcs) || other_units != units ||
          other_gcs != gcs)
        continue;
      const bool is_deprecated = !field_int(other, 7, deprecated) || deprecated != 0;
      if (found == 0 || (found_deprecated && !is_deprecated))
      {
        found = other_code;
        found_deprecated = is_deprecated;
      }
    }
  }
  std::fclose(file);
  return found;
}

I32 GeoConverter::code_in_use(I32 code) const
{
  const I32 in_use = code_in_units(code, 0);
  return in_use ? in_use : code;
}

namespace {
// the geographic systems whose UTM codes an ellipsoid names when no datum of its own is in use, with
// the name the messages give them
struct EllipsoidDatums
{
  I32 ellipsoid_id;
  const char* datum;
  I32 gcs[2];               // 0: none
  const char* gcs_name[2];  // the names their systems carry
};

const EllipsoidDatums ellipsoid_datums[] = {
    {23, "WGS 84", {4326, 0}, {"WGS 84", nullptr}},   {22, "WGS 72", {4322, 0}, {"WGS 72", nullptr}},
    {11, "NAD83", {4269, 4258}, {"NAD83", "ETRS89"}}, {5, "NAD27", {4267, 0}, {"NAD27", nullptr}},
    {10, "SAD69", {4291, 0}, {"SAD69", nullptr}},     {14, "ED50", {4230, 0}, {"ED50", nullptr}},
    {24, "ID74", {4238, 0}, {"ID74", nullptr}},
};

// What pcs.csv holds for one UTM zone of one geographic system: the zone's code (one that is not
// deprecated before one that is), and whether the system has any zone of that hemisphere.
struct UtmZoneCodes
{
  U16 code = 0;
  bool deprecated = true;
  bool hemisphere_listed = false;
};

// the zone part of a UTM system's name: "UTM zone 23N", "UTM zone 7S"; a southern zone also by its
// Australian name "MGA zone 55"; zone 0 for a name of another kind
I32 utm_zone_of_name(const std::string& name, bool* northern)
{
  const size_t slash = name.rfind(" / ");
  if (slash == std::string::npos) return 0;
  const char* part = name.c_str() + slash + 3;
  int zone = 0;
  int length = 0;
  char hemisphere = 0;
  if (std::sscanf(part, "UTM zone %d%c%n", &zone, &hemisphere, &length) == 2 && part[length] == '\0' &&
      (hemisphere == 'N' || hemisphere == 'S'))
  {
    *northern = hemisphere == 'N';
    return zone;
  }
  if (std::sscanf(part, "MGA zone %d%n", &zone, &length) == 1 && part[length] == '\0')
  {
    *northern = false;
    return zone;
  }
  return 0;
}

// reads the UTM systems of a geographic system from the open pcs.csv, by the zone their names give
void find_utm_codes(FILE* file, I32 gcs, I32 zone, bool northern, UtmZoneCodes* found)
{
  std::rewind(file);
  const std::string system = "," + std::to_string(gcs) + ",";
  std::string line;
  while (read_line(file, line))
  {
    if (line.find(system) == std::string::npos || line.find(" zone ") == std::string::npos) continue;
    const std::vector<std::string> fields = split_fields(line);
    I32 code, line_gcs, deprecated;
    if (!field_int(fields, 0, code) || !field_int(fields, 3, line_gcs) || line_gcs != gcs) continue;
    bool line_northern = true;
    const I32 line_zone = utm_zone_of_name(fields[1], &line_northern);
    if (line_zone == 0 || line_northern != northern) continue;
    found->hemisphere_listed = true;
    if (line_zone != zone || code <= 0 || code > 65535) continue;
    const bool is_deprecated = !field_int(fields, 7, deprecated) || deprecated != 0;
    if (found->code == 0 || (found->deprecated && !is_deprecated))
    {
      found->code = static_cast<U16>(code);
      found->deprecated = is_deprecated;
    }
  }
}
}  // namespace

// The geographic system whose name a UTM zone of the current datum carries. An ellipsoid asked for
// after the datum names the systems of that ellipsoid: the one whose built-in codes hold the zone, else
// the first (as utm_code searches them); an ellipsoid of no system names itself.
const char* GeoConverter::utm_system_name(I32 zone, bool northern) const
{
  if (ellipsoid.id == gcs_ellipsoid_id) return gcs_name;
  for (const EllipsoidDatums& row : ellipsoid_datums)
  {
    if (row.ellipsoid_id != ellipsoid.id) continue;
    for (int k = 0; k < 2 && row.gcs[k] != 0; k++)
    {
      if (built_in_utm_code(row.gcs[k], zone, northern) != 0) return row.gcs_name[k];
    }
    return row.gcs_name[0];
  }
  return ellipsoid.name;
}

// The code of a UTM zone: the built-in system of the geographic system, else the line of pcs.csv whose
// system it is and whose name gives the zone ("NAD27 / UTM zone 1N", "GDA94 / MGA zone 55"). With no
// datum in use (an ellipsoid asked for after it) the systems that ellipsoid names are searched. 0 when
// there is none; a zone the datum has no code for is refused where the keys are asked for.
U16 GeoConverter::utm_code(I32 gcs, I32 zone, bool northern) const
{
  if (zone < 1 || zone > 60) return 0;
  const EllipsoidDatums* by_ellipsoid = nullptr;
  I32 systems[2] = {gcs, 0};
  if (gcs == 0)
  {
    for (const EllipsoidDatums& row : ellipsoid_datums)
    {
      if (row.ellipsoid_id == ellipsoid.id) by_ellipsoid = &row;
    }
    if (by_ellipsoid == nullptr)
    {
      std::fprintf(
          stderr,
          "WARNING: get_ProjectedCSTypeGeoKey: look-up for UTM zone %d and ellipsoid with id %d not implemented\n",
          zone, ellipsoid.id);
      return 0;
    }
    systems[0] = by_ellipsoid->gcs[0];
    systems[1] = by_ellipsoid->gcs[1];
  }
  for (const I32 system : systems)
  {
    const U16 code = system == 0 ? 0 : built_in_utm_code(system, zone, northern);
    if (code != 0) return code;
  }

  FILE* file = open_geo_file(true);
  if (file == nullptr)
  {
    print_missing_table("pcs.csv", true);
    return 0;
  }
  UtmZoneCodes found;
  for (const I32 system : systems)
  {
    if (system != 0 && found.code == 0) find_utm_codes(file, system, zone, northern, &found);
  }
  std::fclose(file);
  if (found.code == 0 && by_ellipsoid)
  {
    std::fprintf(stderr, "WARNING: get_ProjectedCSTypeGeoKey: %s UTM zone %d for %s %s\n",
                 northern ? "northern" : "southern", zone, by_ellipsoid->datum,
                 found.hemisphere_listed ? "out-of-range" : "does not exist");
  }
  return found.code;
}

U16 GeoConverter::get_ProjectedCSTypeGeoKey(bool source) const
{
  U16 value;
  if (source && find_key_value(3072, value)) return value;
  const GeoProjection* projection = get_projection(source);
  if (projection == nullptr) return 0;
  if (projection->geokey > 0 && projection->geokey <= 65535) return static_cast<U16>(projection->geokey);
  switch (projection->type)
  {
  case GEO_PROJECTION_UTM: {
    const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(projection);
    // the geographic system counts while its own ellipsoid is in use; one asked for after it counts alone
    const I32 gcs = ellipsoid.id == gcs_ellipsoid_id ? gcs_code : 0;
    return utm_code(gcs, utm->utm_zone_number, utm->utm_northern_hemisphere);
  }
  case GEO_PROJECTION_LCC:
  case GEO_PROJECTION_TM:
  case GEO_PROJECTION_AEAC:
  case GEO_PROJECTION_HOM:
  case GEO_PROJECTION_OS: return 32767;
  case GEO_PROJECTION_LONG_LAT:
  case GEO_PROJECTION_LAT_LONG: return 4326;
  case GEO_PROJECTION_ECEF: return 4978;
  default: return 0;
  }
}
