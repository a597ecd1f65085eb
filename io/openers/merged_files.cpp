#include "io/openers/merged_files.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pointlib/LASattributer.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/exact_decimal.hpp"
#include "pointlib/las_layout.hpp"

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
// keys that refine a system named by its code: linear units, vertical system, vertical units; files
// that both give one must agree on it
const U16 KEY_LINEAR_UNITS = 3076;
const U16 KEY_VERTICAL_CS_TYPE = 4096;
const U16 REFINING_KEYS[] = {KEY_LINEAR_UNITS, KEY_VERTICAL_CS_TYPE, 4099};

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

// How far a point of the grid (file_scale, file_offset) moves at most when it is rounded to the grid
// (scale, offset): not at all on a grid that holds it; the part of a step its offset lies off a grid
// whose steps its own are whole multiples of; else up to half a step. Multiples and grids are those
// of the decimals the scale factors and offsets stand for.
F64 largest_move(F64 file_scale, F64 file_offset, F64 scale, F64 offset)
{
  DecimalRatio steps;
  if (!steps.set(file_scale, 0.0, scale) || !steps.whole() || !steps.at_least_one()) return scale / 2.0;
  // every point lies the same part of a step off the grid
  if (!steps.set(file_offset, offset, scale)) return scale / 2.0;
  return steps.distance_to_whole() * scale;
}

// the EPSG code that well-known text gives its system: the last authority it names
U32 wkt_code(const std::string& wkt)
{
  U32 code = 0;
  for (const char* mark : {"AUTHORITY[\"EPSG\",\"", "ID[\"EPSG\","})
  {
    const size_t at = wkt.rfind(mark);
    if (at == std::string::npos) continue;
    const U32 value = static_cast<U32>(std::strtoul(wkt.c_str() + at + std::strlen(mark), nullptr, 10));
    if (value) code = value;
  }
  return code;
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
  auto held = [](U8 in_file, U8 in_merged) { return !in_file || in_merged; };
  if (file.point_data_format != merged.point_data_format &&
      !(held(file_point.has_gps_time, merged_point.has_gps_time) && held(file_point.has_rgb, merged_point.has_rgb) &&
        held(file_point.has_nir, merged_point.has_nir) &&
        held(file_point.has_wavepacket, merged_point.has_wavepacket) &&
        held(file_point.extended_layout, merged_point.extended_layout)))
  {
    print_error(
        "ERROR: point type %d of '%s' has fields that point type %d of '%s' does not hold. the files are not "
        "merged\n",
        file.point_data_format, file_name, merged.point_data_format, merged_name);
    return false;
  }
  return attributes_hold(merged, merged_point, merged_name, file, file_point, file_name);
}

MergedSystems::System MergedSystems::system_of(const LASheader& header)
{
  System system;
  if (header.vlr_geo_keys && header.vlr_geo_key_entries)
  {
    system.named = true;
    system.has_keys = true;
    // the double parameters as far as their record holds them
    U32 doubles = 0;
    const I32 record = header.find_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS);
    if (header.vlr_geo_double_params && record >= 0) doubles = header.vlrs[record].record_length_after_header / 8;
    U32 projected = 0, geographic = 0, model = 0;
    for (U16 k = 0; k < header.vlr_geo_keys->number_of_keys; k++)
    {
      const LASvlr_key_entry& key = header.vlr_geo_key_entries[k];
      if (key.tiff_tag_location == LOCATION_ASCII || key.key_id == KEY_RASTER_TYPE) continue;
      // a double parameter by its value, one the file does not hold by its index
      F64 value = key.value_offset;
      if (key.tiff_tag_location == LOCATION_DOUBLE && key.value_offset < doubles)
        value = header.vlr_geo_double_params[key.value_offset];
      system.keys.push_back(key.key_id);
      system.keys.push_back(value);
      if (key.tiff_tag_location != 0) continue;
      if (key.key_id == KEY_PROJECTED_CS_TYPE) projected = key.value_offset;
      if (key.key_id == KEY_GEOGRAPHIC_TYPE) geographic = key.value_offset;
      if (key.key_id == KEY_MODEL_TYPE) model = key.value_offset;
    }
    if (projected && projected != USER_DEFINED)
      system.code = projected;
    else if (model == MODEL_GEOGRAPHIC && geographic && geographic != USER_DEFINED)
      system.code = geographic;
  }
  if (header.vlr_geo_ogc_wkt)
  {
    const I32 record = header.find_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_OGC_WKT);
    size_t length = 0;
    if (record >= 0)
      length = header.vlrs[record].record_length_after_header;
    else
    {
      for (U32 i = 0; i < header.evlrs_held(); i++)
        if (header.evlrs[i].record_id == las_layout::RECORD_ID_OGC_WKT &&
            reinterpret_cast<char*>(header.evlrs[i].data) == header.vlr_geo_ogc_wkt)
          length = static_cast<size_t>(header.evlrs[i].record_length_after_header);
    }
    system.wkt.assign(header.vlr_geo_ogc_wkt, strnlen(header.vlr_geo_ogc_wkt, length));
    if (!system.wkt.empty())
    {
      system.named = true;
      if (!system.code) system.code = wkt_code(system.wkt);
    }
  }
  if (system.code)
  {
    system.description = "EPSG " + std::to_string(system.code);
    for (size_t i = 0; i + 1 < system.keys.size(); i += 2)
    {
      const std::string value = std::to_string(static_cast<U32>(system.keys[i + 1]));
      if (system.keys[i] == KEY_LINEAR_UNITS) system.description += " with linear units " + value;
      if (system.keys[i] == KEY_VERTICAL_CS_TYPE) system.description += " with vertical system " + value;
    }
  }
  else if (system.has_keys)
    system.description = "user-defined GeoTIFF keys";
  else
    system.description = "user-defined well-known text";
  return system;
}

bool MergedSystems::same(const System& a, const System& b)
{
  if (a.code && b.code)
  {
    if (a.code != b.code) return false;
    // units and vertical systems that both files give
    for (U16 id : REFINING_KEYS)
    {
      const F64* in_a = nullptr;
      const F64* in_b = nullptr;
      for (size_t i = 0; i + 1 < a.keys.size(); i += 2)
        if (a.keys[i] == id) in_a = &a.keys[i + 1];
      for (size_t i = 0; i + 1 < b.keys.size(); i += 2)
        if (b.keys[i] == id) in_b = &b.keys[i + 1];
      if (in_a && in_b && *in_a != *in_b) return false;
    }
    return true;
  }
  if (a.has_keys && b.has_keys) return a.keys == b.keys;
  if (!a.wkt.empty() && !b.wkt.empty()) return a.wkt == b.wkt;
  return false;
}

bool MergedSystems::add(const LASheader& file, const char* name)
{
  const System system = system_of(file);
  if (!system.named)
  {
    if (first.named)
      std::fprintf(stderr, "WARNING: '%s' has no coordinate system while '%s' is in %s\n", name, first_name.c_str(),
                   first.description.c_str());
    else
      unnamed.emplace_back(name);
    return true;
  }
  if (!first.named)
  {
    first = system;
    first_name = name;
    for (const std::string& before : unnamed)
      std::fprintf(stderr, "WARNING: '%s' has no coordinate system while '%s' is in %s\n", before.c_str(), name,
                   first.description.c_str());
    unnamed.clear();
    return true;
  }
  if (same(first, system)) return true;
  print_error("ERROR: coordinate system %s of '%s' differs from %s of '%s'. the files are not merged\n",
              system.description.c_str(), name, first.description.c_str(), first_name.c_str());
  return false;
}

void MergedGrid::add(const LASquantizer& file, const char* name) { files.push_back({file, name}); }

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
    F64 finest = scale;
    F64 coarsest = scale;
    for (const File& f : files)
    {
      const F64 s = scale_on(f.grid, axis);
      alike = alike && s == scale;
      if (s < finest) finest = s;
      if (s > coarsest) coarsest = s;
    }
    if (alike || !(finest > 0.0) || !std::isfinite(coarsest)) continue;
    // every scale factor a whole multiple of the finest
    bool holds = true;
    for (const File& f : files) holds = holds && is_whole_multiple(scale_on(f.grid, axis), 0.0, finest);
    if (!holds) continue;
    // an offset on the finest grid of every file: the header's, a file's, or one of these moved to the
    // middle of the bounds by whole steps of the coarsest grid
    auto on_every_grid = [&](F64 candidate) {
      for (const File& f : files)
        if (!is_whole_multiple(offset_on(f.grid, axis), candidate, finest)) return false;
      return true;
    };
    auto fits = [&](F64 candidate) {
      return (maxs[axis] - candidate) / finest <= STORED_MAX && (mins[axis] - candidate) / finest >= STORED_MIN;
    };
    std::vector<F64> candidates = {offset};
    for (const File& f : files) candidates.push_back(offset_on(f.grid, axis));
    const F64 middle = (mins[axis] + maxs[axis]) / 2.0;
    candidates.push_back(offset + std::round((middle - offset) / coarsest) * coarsest);
    candidates.push_back(offset + std::round((middle - offset) / finest) * finest);
    for (F64 candidate : candidates)
    {
      if (!std::isfinite(candidate) || !on_every_grid(candidate) || !fits(candidate)) continue;
      scale = finest;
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

void MergedGrid::warn_of_moves(const LASquantizer& grid) const
{
  static const char axis_names[3] = {'x', 'y', 'z'};
  for (const File& f : files)
  {
    for (int axis = 0; axis < 3; axis++)
    {
      const F64 scale = scale_on(grid, axis);
      const F64 offset = offset_on(grid, axis);
      const F64 move = largest_move(scale_on(f.grid, axis), offset_on(f.grid, axis), scale, offset);
      if (move == 0.0) continue;
      std::fprintf(stderr, "WARNING: %c coordinates of '%s' move by up to %g onto the merged grid of scale factor %g\n",
                   axis_names[axis], f.name.c_str(), move, scale);
    }
  }
}
