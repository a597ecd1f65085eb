#include "io/openers/merged_files.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geo/GeoConverter.hpp"
#include "geo/wkt_normal_form.hpp"
#include "pointlib/LASattributer.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/exact_decimal.hpp"
#include "pointlib/las_layout.hpp"
#include "pointlib/real_text.hpp"

namespace {

// GeoTIFF keys that name the system by an EPSG code: the projected system, and the geographic one of
// a file in longitude and latitude (model type 2)
const U16 KEY_MODEL_TYPE = 1024;
const U16 KEY_RASTER_TYPE = 1025;
const U16 KEY_GEOGRAPHIC_TYPE = 2048;
const U16 KEY_PROJECTED_CS_TYPE = 3072;
const U16 MODEL_GEOGRAPHIC = 2;
// a key value that names no code but a system the keys describe themselves
const U16 USER_DEFINED = 32767;
// keys whose value is kept with the ASCII parameters: names, not the system
const U16 LOCATION_ASCII = 34737;
const U16 LOCATION_DOUBLE = 34736;
// keys of the units of coordinates and elevations, which files that both give one must agree on, and
// the key of the vertical system
const U16 KEY_LINEAR_UNITS = 3076;
const U16 KEY_VERTICAL_UNITS = 4099;
const U16 KEY_VERTICAL_CS_TYPE = 4096;

// the largest stored integers
const F64 STORED_MAX = 2147483647.0;
const F64 STORED_MIN = -2147483648.0;

// two attribute descriptors describe the same values: type, name and the options that change how a
// stored number reads (no-data, scale, offset); minima, maxima and descriptions belong to each file
bool same_attribute(const LASattribute& a, const LASattribute& b)
{
  const U8 reading = LASattribute::OPTION_NO_DATA | LASattribute::OPTION_SCALE | LASattribute::OPTION_OFFSET;
  if (a.data_type != b.data_type || (a.options & reading) != (b.options & reading) ||
      std::strncmp(a.name, b.name, sizeof(a.name)) != 0)
    return false;
  if (a.data_type == 0) return a.options == b.options;
  const size_t values = static_cast<size_t>(a.get_dim());
  if (a.has_no_data() && std::memcmp(a.no_data, b.no_data, values * sizeof(a.no_data[0])) != 0) return false;
  if (a.has_scale() && std::memcmp(a.scale, b.scale, values * sizeof(a.scale[0])) != 0) return false;
  if (a.has_offset() && std::memcmp(a.offset, b.offset, values * sizeof(a.offset[0])) != 0) return false;
  return true;
}

std::string attribute_name(const LASattribute& attribute)
{
  return std::string(attribute.name, strnlen(attribute.name, sizeof(attribute.name)));
}

// Every extra-bytes attribute of the file lies in the merged points as the same attribute, and bytes
// the file does not describe fall on bytes the merged header does not describe either. False after
// the ERROR line.
bool attributes_hold(const LASheader& merged, const LASpoint& merged_point, const char* merged_name,
                     const LASheader& file, const LASpoint& file_point, const char* file_name)
{
  for (I32 i = 0; i < file.attribute_count; i++)
  {
    const LASattribute& attribute = file.attributes[i];
    const I32 index = merged.get_attribute_index(attribute_name(attribute).c_str());
    if (index < 0 || merged.get_attribute_start(index) != file.get_attribute_start(i) ||
        !same_attribute(merged.attributes[index], attribute))
    {
      print_error("ERROR: attribute '%s' of '%s' is not an attribute of '%s'. the files are not merged\n",
                  attribute_name(attribute).c_str(), file_name, merged_name);
      return false;
    }
  }
  // the bytes after the file's attributes
  const I32 described = file.get_attributes_size();
  const I32 undescribed = static_cast<I32>(file_point.extra_byte_count) - described;
  if (undescribed <= 0) return true;
  if (static_cast<I32>(merged_point.extra_byte_count) >= described + undescribed &&
      merged.get_attributes_size() <= described)
    return true;
  print_error("ERROR: %d extra bytes of '%s' have no place in the points of '%s'. the files are not merged\n",
              undescribed, file_name, merged_name);
  return false;
}

// the scale factor and the offset of an axis (0 x, 1 y, 2 z), of a quantizer const or not
template <class Quantizer>
auto& scale_on(Quantizer& q, int axis)
{
  return axis == 0 ? q.x_scale_factor : axis == 1 ? q.y_scale_factor : q.z_scale_factor;
}

template <class Quantizer>
auto& offset_on(Quantizer& q, int axis)
{
  return axis == 0 ? q.x_offset : axis == 1 ? q.y_offset : q.z_offset;
}

// Writes the no-data values of an attribute at its place in the extra bytes, each value as the attribute
// stores it (little-endian, as the point's bytes are).
void put_no_data(const LASattribute& attribute, U8* value)
{
  const I32 type = attribute.get_type();
  if (type < 0) return;
  const size_t size = LASattribute::size_table[type];
  for (I32 d = 0; d < attribute.get_dim(); d++)
  {
    U8* at = value + d * size;
    if (type == LASattribute::F32_TYPE)
    {
      const F32 single = static_cast<F32>(attribute.no_data[d].f64);
      std::memcpy(at, &single, size);
    }
    else
    {
      // the 64-bit slot of an integer holds its value in its low bytes
      std::memcpy(at, &attribute.no_data[d], size);
    }
  }
}

}  // namespace

void set_values_files_lack(LASpoint& point, const LASheader& merged)
{
  for (I32 i = 0; i < merged.attribute_count; i++)
  {
    const LASattribute& attribute = merged.attributes[i];
    const I32 start = merged.get_attribute_start(i);
    if (!attribute.has_no_data() || start < 0 || start + attribute.get_size() > point.extra_byte_count) continue;
    put_no_data(attribute, point.extra_bytes + start);
  }
}

namespace {

// every field of the point layout `file_point` is one of `merged_point`'s: GPS time, colours, near
// infrared, wave packets, the extended fields
bool fields_held(const LASpoint& file_point, const LASpoint& merged_point)
{
  auto held = [](U8 in_file, U8 in_merged) { return !in_file || in_merged; };
  return held(file_point.has_gps_time, merged_point.has_gps_time) && held(file_point.has_rgb, merged_point.has_rgb) &&
         held(file_point.has_nir, merged_point.has_nir) &&
         held(file_point.has_wavepacket, merged_point.has_wavepacket) &&
         held(file_point.extended_layout, merged_point.extended_layout);
}

}  // namespace

bool point_type_holds(const LASheader& merged, const char* merged_name, const LASheader& file, const char* file_name)
{
  // the fields of each point type, as the point layouts of the two types place them
  LASpoint merged_point;
  LASpoint file_point;
  if (!merged_point.init(nullptr, merged.point_data_format, merged.point_data_record_length) ||
      !file_point.init(nullptr, file.point_data_format, file.point_data_record_length))
    return false;
  if (file.point_data_format != merged.point_data_format && !fields_held(file_point, merged_point))
  {
    print_error(
        "ERROR: point type %d of '%s' has fields that point type %d of '%s' does not hold. the files are not "
        "merged\n",
        file.point_data_format, file_name, merged.point_data_format, merged_name);
    return false;
  }
  return attributes_hold(merged, merged_point, merged_name, file, file_point, file_name);
}

U8 text_point_type_holding_both(const LASheader& merged, const LASheader& file)
{
  if (file.point_data_format == merged.point_data_format) return 0;
  LASpoint merged_point;
  LASpoint file_point;
  if (!merged_point.init(nullptr, merged.point_data_format, merged.point_data_record_length) ||
      !file_point.init(nullptr, file.point_data_format, file.point_data_record_length))
    return 0;
  if (fields_held(file_point, merged_point)) return merged.point_data_format;
  if (fields_held(merged_point, file_point)) return file.point_data_format;
  return 0;
}

SourceFields fields_of_file(const LASheader& merged, const LASheader& file)
{
  LASpoint file_point;
  SourceFields source;
  if (file_point.init(nullptr, file.point_data_format, file.point_data_record_length))
    source = fields_of_points(file_point, file.point_data_format);
  source.point_type = file.point_data_format;
  // a value set in the file's own points reaches the merged points where the file has the field; the
  // scanner channel of a point of any type is carried into a point of the LAS 1.4 types
  LASpoint merged_point;
  if (merged_point.init(nullptr, merged.point_data_format, merged.point_data_record_length) &&
      merged_point.extended_layout)
    source.settable |= point_field::SCANNER_CHANNEL;
  source.attribute_count = file.attribute_count;
  source.attributes.assign(static_cast<size_t>(merged.attribute_count > 0 ? merged.attribute_count : 0), false);
  for (I32 i = 0; i < file.attribute_count; i++)
  {
    const I32 index = merged.get_attribute_index(attribute_name(file.attributes[i]).c_str());
    if (index >= 0 && index < merged.attribute_count) source.attributes[index] = true;
  }
  return source;
}

MergedSystems::System MergedSystems::system_of(const LASheader& header, const char* name)
{
  System system;
  // the one record that is the file's system, whole: its keys, or its text
  const GeoConverter::SystemRecord record = GeoConverter::system_record(header, name);
  if (record == GeoConverter::SystemRecord::KEYS)
  {
    system.named = true;
    system.horizontal.given = true;
    system.horizontal.by_keys = true;
    // the double parameters as far as their record holds them
    U32 doubles = 0;
    const I32 found = header.find_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS);
    if (header.vlr_geo_double_params && found >= 0) doubles = header.vlrs[found].record_length_after_header / 8;
    U32 projected = 0, geographic = 0, model = 0;
    for (U16 k = 0; k < header.vlr_geo_keys->number_of_keys; k++)
    {
      const LASvlr_key_entry& key = header.vlr_geo_key_entries[k];
      if (key.tiff_tag_location == LOCATION_ASCII || key.key_id == KEY_RASTER_TYPE) continue;
      if (key.tiff_tag_location == 0)
      {
        if (key.key_id == KEY_VERTICAL_CS_TYPE)
        {
          system.vertical.given = true;
          system.vertical.by_keys = true;
          system.vertical.code = key.value_offset;
          continue;
        }
        if (key.key_id == KEY_VERTICAL_UNITS) continue;
        if (key.key_id == KEY_LINEAR_UNITS) system.linear_units = key.value_offset;
        if (key.key_id == KEY_PROJECTED_CS_TYPE) projected = key.value_offset;
        if (key.key_id == KEY_GEOGRAPHIC_TYPE) geographic = key.value_offset;
        if (key.key_id == KEY_MODEL_TYPE) model = key.value_offset;
      }
      // a double parameter by its value, one the file does not hold by its index
      F64 value = key.value_offset;
      if (key.tiff_tag_location == LOCATION_DOUBLE && key.value_offset < doubles)
        value = header.vlr_geo_double_params[key.value_offset];
      system.horizontal.keys.push_back(key.key_id);
      system.horizontal.keys.push_back(value);
    }
    if (projected && projected != USER_DEFINED)
      system.horizontal.code = projected;
    else if (model == MODEL_GEOGRAPHIC && geographic && geographic != USER_DEFINED)
      system.horizontal.code = geographic;
    if (system.horizontal.code) system.horizontal.keys.clear();
  }
  else if (record == GeoConverter::SystemRecord::TEXT)
  {
    const WktSystems text = GeoConverter::header_wkt_systems(header);
    auto from_text = [](const WktSystem& wkt) {
      Part part;
      part.given = true;
      part.code = wkt.code;
      part.definition = wkt.definition;
      part.name = wkt.name;
      return part;
    };
    system.named = text.horizontal.given || text.vertical.given;
    if (text.horizontal.given) system.horizontal = from_text(text.horizontal);
    if (text.vertical.given) system.vertical = from_text(text.vertical);
  }

  // the units the suite reads the file in: those its keys or text give, else those of its system's code
  GeoConverter units;
  const bool projection = units.set_projection_from_header(header);
  if (projection || units.has_coordinate_units(true)) system.read_linear_units = units.get_ProjLinearUnitsGeoKey(true);
  if (units.has_elevation_units(true)) system.read_vertical_units = units.get_VerticalUnitsGeoKey(true);

  auto name_of = [](const Part& part, const char* user_defined) {
    if (part.code) return "EPSG " + std::to_string(part.code);
    if (!part.name.empty()) return "'" + part.name + "'";
    return std::string(user_defined);
  };
  if (system.horizontal.by_keys && !system.horizontal.code)
    system.description = "user-defined GeoTIFF keys";
  else if (system.horizontal.given)
    system.description = name_of(system.horizontal, "user-defined well-known text");
  else
    system.description = "no horizontal system";
  if (system.linear_units) system.description += " with linear units " + std::to_string(system.linear_units);
  if (system.vertical.code)
    system.description += " with vertical system " + std::to_string(system.vertical.code);
  else if (system.vertical.given)
    system.description += " with vertical system " + name_of(system.vertical, "user-defined");
  return system;
}

bool MergedSystems::same(const Part& a, const Part& b)
{
  if (a.code && b.code) return a.code == b.code;
  // texts define their systems whether or not they give a code: the same definition, in whatever
  // spelling, is the same system
  if (a.given && b.given && !a.by_keys && !b.by_keys) return a.definition == b.definition;
  if (a.code || b.code) return false;
  if (a.given != b.given || a.by_keys != b.by_keys) return false;
  return a.by_keys ? a.keys == b.keys : a.definition == b.definition;
}

bool MergedSystems::same_horizontal(const System& a, const System& b)
{
  // the units the suite reads the files in
  if (a.read_linear_units && b.read_linear_units && a.read_linear_units != b.read_linear_units) return false;
  if (a.read_vertical_units && b.read_vertical_units && a.read_vertical_units != b.read_vertical_units) return false;
  return same(a.horizontal, b.horizontal);
}

bool MergedSystems::note(FirstWith& first, bool gives, const System& system, const char* name, const char* what)
{
  auto warn = [what](const std::string& without, const std::string& with, const std::string& description) {
    std::fprintf(stderr, "WARNING: '%s' has no %s while '%s' is in %s\n", without.c_str(), what, with.c_str(),
                 description.c_str());
  };
  if (!gives)
  {
    if (first.known)
      warn(name, first.name, first.system.description);
    else
      first.without.emplace_back(name);
    return false;
  }
  if (first.known) return true;
  first.known = true;
  first.system = system;
  first.name = name;
  for (const std::string& before : first.without) warn(before, name, system.description);
  first.without.clear();
  return false;
}

std::string MergedSystems::told_apart(const System& system, const System& other)
{
  auto unit_name = [](U32 code) -> std::string {
    switch (code)
    {
    case 9000: return "degrees";
    case 9001: return "meter";
    case 9002: return "feet";
    case 9003: return "US survey feet";
    default: return "units " + std::to_string(code);
    }
  };
  if (system.read_linear_units && other.read_linear_units && system.read_linear_units != other.read_linear_units)
    return " in " + unit_name(system.read_linear_units);
  if (system.read_vertical_units && other.read_vertical_units &&
      system.read_vertical_units != other.read_vertical_units)
    return " with elevations in " + unit_name(system.read_vertical_units);
  // the first part of the definitions, or of the keys, that differs
  auto part_apart = [](const Part& part, const Part& against) -> std::string {
    if (same(part, against)) return std::string();
    if (!part.definition.empty() && !against.definition.empty())
      return wkt_form_difference(part.definition, against.definition);
    for (size_t i = 0; i + 1 < part.keys.size(); i += 2)
    {
      const bool matched =
          i + 1 < against.keys.size() && part.keys[i] == against.keys[i] && part.keys[i + 1] == against.keys[i + 1];
      if (!matched) return "key " + shortest_double_text(part.keys[i]) + " " + shortest_double_text(part.keys[i + 1]);
    }
    return std::string();
  };
  const std::string horizontal = part_apart(system.horizontal, other.horizontal);
  if (!horizontal.empty()) return " with " + horizontal;
  const std::string vertical = part_apart(system.vertical, other.vertical);
  if (!vertical.empty()) return " with vertical " + vertical;
  return std::string();
}

bool MergedSystems::refuse(const System& system, const char* name, const FirstWith& first)
{
  std::string described = system.description;
  std::string first_described = first.system.description;
  if (described == first_described)
  {
    described += told_apart(system, first.system);
    first_described += told_apart(first.system, system);
  }
  print_error("ERROR: coordinate system %s of '%s' differs from %s of '%s'. the files are not merged\n",
              described.c_str(), name, first_described.c_str(), first.name.c_str());
  return false;
}

bool MergedSystems::add(const LASheader& file, const char* name)
{
  const System system = system_of(file, name);
  if (!system.named)
  {
    note(named, false, system, name, "coordinate system");
    return true;
  }
  if (note(named, true, system, name, "coordinate system") && !same_horizontal(named.system, system))
    return refuse(system, name, named);
  // the vertical system, where files give one
  if (!system.vertical.given)
  {
    note(vertical, false, system, name, "vertical system");
    return true;
  }
  if (note(vertical, true, system, name, "vertical system") && !same(vertical.system.vertical, system.vertical))
    return refuse(system, name, vertical);
  return true;
}

void MergedGrid::add(const LASquantizer& file, const char* name)
{
  files.emplace_back();
  files.back().grid = file;
  files.back().name = name;
}

void MergedGrid::choose(LASheader& header) const
{
  const F64 mins[3] = {header.min_x, header.min_y, header.min_z};
  const F64 maxs[3] = {header.max_x, header.max_y, header.max_z};
  for (int axis = 0; axis < 3; axis++)
  {
    F64& scale = scale_on(header, axis);
    F64& offset = offset_on(header, axis);
    // files of one scale factor keep the header's offset, or the one the bounds need
    bool alike = true;
    F64 coarsest = scale;
    std::vector<F64> scales;
    for (const File& f : files)
    {
      const F64 s = scale_on(f.grid, axis);
      alike = alike && s == scale;
      if (s > coarsest) coarsest = s;
      scales.push_back(s);
    }
    if (alike || !std::isfinite(coarsest)) continue;
    // the coarsest step every scale factor is a whole multiple of
    F64 step = 0.0;
    if (!common_decimal_step(scales.data(), scales.size(), &step) || !(step > 0.0)) continue;
    // an offset on the step's grid of every file: the header's, a file's, or one of these moved to the
    // middle of the bounds by whole steps of the coarsest grid
    auto on_every_grid = [&](F64 candidate) {
      for (const File& f : files)
        if (!is_whole_multiple(offset_on(f.grid, axis), candidate, step)) return false;
      return true;
    };
    auto fits = [&](F64 candidate) {
      return (maxs[axis] - candidate) / step <= STORED_MAX && (mins[axis] - candidate) / step >= STORED_MIN;
    };
    std::vector<F64> candidates = {offset};
    for (const File& f : files) candidates.push_back(offset_on(f.grid, axis));
    const F64 middle = (mins[axis] + maxs[axis]) / 2.0;
    candidates.push_back(offset + std::round((middle - offset) / coarsest) * coarsest);
    candidates.push_back(offset + std::round((middle - offset) / step) * step);
    for (F64 candidate : candidates)
    {
      if (!std::isfinite(candidate) || !on_every_grid(candidate) || !fits(candidate)) continue;
      scale = step;
      offset = candidate;
      break;
    }
  }
}

bool MergedGrid::scale_differs(const LASquantizer& grid) const
{
  for (const File& f : files)
    for (int axis = 0; axis < 3; axis++)
      if (scale_on(f.grid, axis) != scale_on(grid, axis)) return true;
  return false;
}

bool MergedGrid::offset_differs(const LASquantizer& grid) const
{
  for (const File& f : files)
    for (int axis = 0; axis < 3; axis++)
      if (offset_on(f.grid, axis) != offset_on(grid, axis)) return true;
  return false;
}

void MergedGrid::follow_moves(const LASquantizer& grid)
{
  merged = grid;
  for (File& f : files)
  {
    f.followed = f.moves.follow(f.grid, grid);
    f.read = false;
  }
}

GridMoves* MergedGrid::moves_of(size_t file)
{
  if (file >= files.size() || !files[file].followed || files[file].read) return nullptr;
  return &files[file].moves;
}

void MergedGrid::warn_of_moves(size_t file)
{
  static const char axis_names[3] = {'x', 'y', 'z'};
  if (file >= files.size() || files[file].read) return;
  File& f = files[file];
  f.read = true;
  if (!f.followed) return;
  for (int axis = 0; axis < 3; axis++)
  {
    if (!f.moves.moved(axis)) continue;
    std::fprintf(stderr,
                 "WARNING: %c coordinates of '%s' moved onto the merged grid of scale factor %s, the largest move %s\n",
                 axis_names[axis], f.name.c_str(), shortest_double_text(scale_on(merged, axis)).c_str(),
                 f.moves.largest_text(axis).c_str());
  }
}
