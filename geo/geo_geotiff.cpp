/*
 * Reads the coordinate system of a LAS file from its GeoTIFF keys or its well-known text into the
 * source side of a GeoConverter, and writes a converter's projection out as keys.
 * set_projection_from_header starts the reading: system_record picks one record, and the matching
 * method finds the payload length and passes the payload on. The key reader stores a copy of the
 * entries, which the getters for the geographic and vertical codes consult before the converter's
 * own state. A generic projection is set after the keys are walked, because the units of its false
 * easting may come late.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "geo/GeoConverter.hpp"
#include "pointlib/LASheader.hpp"

// GeoTIFF keys from and to the converter's state, and projected-CRS well-known text to a source
// projection.

namespace {
// marks the converter as reading the projection records of a file for as long as it lives
class FileRecordsRead
{
public:
  explicit FileRecordsRead(bool& marked) : flag(marked) { flag = true; }
  // Writes false rather than the value found at construction, so two guards on one flag must not
  // overlap: the end of the inner one would clear the mark for the outer one.
  ~FileRecordsRead() { flag = false; }
  // A copy would clear the flag when it is destroyed, while the original still stands for a read
  // in progress.
  FileRecordsRead(const FileRecordsRead&) = delete;
  FileRecordsRead& operator=(const FileRecordsRead&) = delete;

private:
  // Refers to a member of the converter, which therefore has to outlive the guard.
  bool& flag;
};

// GeoTIFF key ids
constexpr U16 GT_MODEL_TYPE = 1024;
constexpr U16 GEOGRAPHIC_TYPE = 2048;
constexpr U16 GEOG_GEODETIC_DATUM = 2050;
constexpr U16 GEOG_LINEAR_UNITS = 2052;
constexpr U16 GEOG_ELLIPSOID = 2056;
constexpr U16 PROJECTED_CS_TYPE = 3072;
constexpr U16 PROJ_COORD_TRANS = 3075;
constexpr U16 PROJ_LINEAR_UNITS = 3076;
constexpr U16 PROJ_STD_PARALLEL_1 = 3078;
constexpr U16 PROJ_STD_PARALLEL_2 = 3079;
constexpr U16 PROJ_NAT_ORIGIN_LONG = 3080;
constexpr U16 PROJ_NAT_ORIGIN_LAT = 3081;
constexpr U16 PROJ_FALSE_EASTING = 3082;
constexpr U16 PROJ_FALSE_NORTHING = 3083;
constexpr U16 PROJ_CENTER_LONG = 3088;
constexpr U16 PROJ_SCALE_AT_NAT_ORIGIN = 3092;
constexpr U16 VERTICAL_CS_TYPE = 4096;
constexpr U16 VERTICAL_UNITS = 4099;
// the TIFF tag that holds the double parameters
constexpr U16 GEO_DOUBLE_PARAMS_TAG = 34736;
constexpr U16 USER_DEFINED = 32767;

// the ellipsoid id of a GeoTIFF ellipsoid-only geographic code (4001 to 4034), -1 when unsupported
I32 ellipsoid_id_of_gcs(I32 code)
{
  // Several codes share an ellipsoid: 4010 to 4014 and 4034 all give 6. Gaps such as 4007 and 4021
  // fall to the default. Datum codes come through here too, after 2000 is taken off.
  switch (code)
  {
  case 4001: return 1;
  case 4002: return 16;
  case 4003: return 2;
  case 4004:
  case 4005: return 3;
  case 4006: return 4;
  case 4008:
  case 4009: return 5;
  case 4010:
  case 4011:
  case 4012:
  case 4013:
  case 4014: return 6;
  case 4015:
  case 4016:
  case 4017: return 7;
  case 4018: return 17;
  case 4019: return 11;
  case 4020: return 12;
  case 4022:
  case 4023: return 14;
  case 4024: return 15;
  case 4030: return 23;
  case 4034: return 6;
  default: return -1;
  }
}

// GeoTIFF names of the coordinate transformations 2 to 27 that are not read
const char* transformation_name(U16 method)
{
  // Indexed by the method number. The null entries are 0 and the four methods that
  // set_generic_projection handles (1, 8, 11 and 16).
  static const char* names[28] = {nullptr,
                                  nullptr,
                                  "TransvMercator_Modified_Alaska",
                                  "ObliqueMercator",
                                  "ObliqueMercator_Laborde",
                                  "ObliqueMercator_Rosenmund",
                                  "ObliqueMercator_Spherical",
                                  "Mercator",
                                  nullptr,
                                  "LambertConfConic_Helmert",
                                  "LambertAzimEqualArea",
                                  nullptr,
                                  "AzimuthalEquidistant",
                                  "EquidistantConic",
                                  "Stereographic",
                                  "PolarStereographic",
                                  nullptr,
                                  "Equirectangular",
                                  "CassiniSoldner",
                                  "Gnomonic",
                                  "MillerCylindrical",
                                  "Orthographic",
                                  "Polyconic",
                                  "Robinson",
                                  "Sinusoidal",
                                  "VanDerGrinten",
                                  "NewZealandMapGrid",
                                  "TransvMercator_SouthOriented"};
  // The method is unsigned, so the upper bound alone keeps the index inside the table; 28 and
  // above give null, and the caller then warns with the number instead of a name.
  return method < 28 ? names[method] : nullptr;
}

// the payload length of the header record whose payload is `data` (0 when none is)
U64 payload_length(const LASheader& header, const void* data)
{
  // Records are matched by the address of their payload, not by user or record id, so `data` must
  // be the very pointer that a record of this header holds.
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records; i++)
  {
    if (header.vlrs[i].data == data) return header.vlrs[i].record_length_after_header;
  }
  for (U32 i = 0; i < header.evlrs_held(); i++)
  {
    if (header.evlrs[i].data == data) return header.evlrs[i].record_length_after_header;
  }
  // A length of 0 makes the callers read nothing: no doubles for the keys, or an empty text in
  // which no PROJCS is found.
  return 0;
}

// Cuts the text to DESCRIPTION_SIZE with its terminating NUL included, so a non-null buffer has to
// hold at least that many bytes. A null description means the caller wants none.
void describe_text(char* description, const char* text)
{
  if (description) std::snprintf(description, GeoConverter::DESCRIPTION_SIZE, "%s", text);
}

// GeographicTypeGeoKey: a geographic system the converter knows, or the ellipsoid of one it does not
void remember_geographic_type(U16 value, I32* gcs, I32* ellipsoid)
{
  // the built-in systems are those whose codes the converter writes
  if (value == 4619 || GeoConverter::is_built_in_gcs(value))
    *gcs = value;
  else if ((value >= 4001 && value <= 4030) || value == 4034)
  {
    *ellipsoid = ellipsoid_id_of_gcs(value);
    // The -1 has by now replaced an ellipsoid remembered from an earlier key, and the caller's
    // test for a positive id then passes it over.
    if (*ellipsoid < 0) std::fprintf(stderr, "WARNING: GeographicTypeGeoKey: look-up for %d not implemented\n", value);
  }
  else if (value != 4140 && value != 4617 && value != USER_DEFINED)
    std::fprintf(stderr, "WARNING: GeographicTypeGeoKey: look-up for %d not implemented\n", value);
}

// GeogGeodeticDatumGeoKey: the ellipsoid of a datum
void remember_geodetic_datum(U16 value, I32* ellipsoid)
{
  // These datum codes lie 2000 above the matching geographic codes: 6019 becomes 4019 and gives
  // ellipsoid 11. The codes listed in the last condition below leave the remembered ellipsoid as
  // it was, without a warning.
  if ((value >= 6001 && value <= 6030) || value == 6034)
  {
    *ellipsoid = ellipsoid_id_of_gcs(value - 2000);
    if (*ellipsoid < 0)
      std::fprintf(stderr, "WARNING: GeogGeodeticDatumGeoKey: look-up for %d not implemented\n", value);
  }
  else if (value == 6202 || value == 6203)
    *ellipsoid = 2;
  else if (value != 6140 && value != 6267 && value != 6269 && value != 6283 && value != 6322 && value != 6326 &&
           value != 6619 && value != USER_DEFINED)
    std::fprintf(stderr, "WARNING: GeogGeodeticDatumGeoKey: look-up for %d not implemented\n", value);
}

// the indices of a generic projection's parameters among the GeoTIFF doubles; -1 while not given
struct ParameterIndices
{
  // The -1 fails the lower bound of given() in set_generic_projection, so a key that was not in
  // the set counts as a missing parameter.
  I32 fe = -1, fn = -1, lat_origin = -1, long_origin = -1, long_center = -1, parallel1 = -1, parallel2 = -1, scale = -1;
};

// Sets the projection of a generic coordinate transformation (ProjCoordTransGeoKey 1, 8, 11 or 16)
// from its parameters; false when the method is none of these or a parameter it needs is not given.
bool set_generic_projection(GeoConverter& geo, U16 method, const ParameterIndices& p, const std::vector<F64>& doubles,
                            char* description)
{
  // a parameter index at or beyond the end of the doubles counts as not given
  const I32 count = static_cast<I32>(doubles.size());
  auto given = [count](I32 index) { return index >= 0 && index < count; };
  // Does no bounds check of its own, so an index may be passed here only after given() has
  // accepted it.
  auto param = [&doubles](I32 index) { return doubles[static_cast<size_t>(index)]; };
  // Metres per source coordinate unit, by which the false easting and northing are scaled below.
  // With a factor of 0.3048, a false easting of 1000000 becomes 304800 m. The unit keys must have
  // been applied before this call.
  const F64 coordinates2meter = geo.get_coordinate_factor(true);
  const I32 fe = p.fe, fn = p.fn, lat_origin = p.lat_origin, long_origin = p.long_origin;
  const I32 long_center = p.long_center, parallel1 = p.parallel1, parallel2 = p.parallel2, scale = p.scale;
  // Albers and oblique stereographic take the longitude from the centre key if its index is
  // usable, and otherwise from the natural origin key. The later given() on this index fails when
  // neither is usable.
  const I32 center_or_origin_long = given(long_center) ? long_center : long_origin;
  switch (method)
  {
  case 1:  // transverse Mercator
    if (given(fe) && given(fn) && given(lat_origin) && given(long_center) && given(scale))
    {
      // The setter gets a null description because the generic label is written by describe_text
      // right after it.
      geo.set_transverse_mercator_projection(param(fe) * coordinates2meter, param(fn) * coordinates2meter,
                                             param(lat_origin), param(long_center), param(scale), nullptr, true);
      describe_text(description, "generic transverse mercator");
      return true;
    }
    break;
  case 8:  // Lambert conformal conic with two parallels
    if (given(fe) && given(fn) && given(lat_origin) && given(long_center) && given(parallel1) && given(parallel2))
    {
      geo.set_lcc_projection(param(fe) * coordinates2meter, param(fn) * coordinates2meter, param(lat_origin),
                             param(long_center), param(parallel1), param(parallel2), nullptr, true);
      describe_text(description, "generic lambert conformal conic");
      return true;
    }
    break;
  case 11:  // Albers equal area
    if (given(fe) && given(fn) && given(lat_origin) && given(center_or_origin_long) && given(parallel1) &&
        given(parallel2))
    {
      geo.set_albers_equal_area_conic_projection(param(fe) * coordinates2meter, param(fn) * coordinates2meter,
                                                 param(lat_origin), param(center_or_origin_long), param(parallel1),
                                                 param(parallel2), nullptr, true);
      describe_text(description, "generic albers equal area");
      return true;
    }
    break;
  case 16:  // oblique stereographic
    if (given(fe) && given(fn) && given(lat_origin) && given(center_or_origin_long) && given(scale))
    {
      geo.set_oblique_stereographic_projection(param(fe) * coordinates2meter, param(fn) * coordinates2meter,
                                               param(lat_origin), param(center_or_origin_long), param(scale), nullptr,
                                               true);
      describe_text(description, "generic oblique stereographic");
      return true;
    }
    break;
  default: break;
  }
  // Reached with the converter unchanged, since a case calls its setter only once the parameters
  // it needs are known to be there.
  return false;
}

// The count is fixed at 1. With location 0 the value is the key's own value; with
// GEO_DOUBLE_PARAMS_TAG it is an index into the doubles written beside the keys.
LASvlr_key_entry key(U16 id, U16 location, U16 value) { return LASvlr_key_entry{id, location, 1, value}; }
}  // namespace

// Looks in the key set stored by set_projection_from_geo_keys. The first entry with the id answers
// when it is repeated, and `value` stays untouched on false, so callers must test the result
// before using it.
bool GeoConverter::find_key_value(U16 key_id, U16& value) const
{
  if (!has_key_set) return false;
  for (const LASvlr_key_entry& entry : key_entries)
  {
    if (entry.key_id == key_id)
    {
      value = entry.value_offset;
      return true;
    }
  }
  return false;
}

// Walks the entries in their stored order. Model type, units, projected code and vertical keys act
// at once, while the geographic system, the ellipsoid and the generic parameters are gathered and
// applied after the loop, because they depend on one another and can stand in whatever order. Null
// or empty input is taken as an empty set.
bool GeoConverter::set_projection_from_geo_keys(I32 number_of_keys, const LASvlr_key_entry* geo_keys,
                                                const char* geo_ascii_params, const F64* geo_double_params,
                                                I32 number_of_double_params, char* description)
{
  (void)geo_ascii_params;  // ASCII parameters are never read
  // keep a copy of the key set: the caller's records may be replaced or freed at any time
  key_entries.assign(geo_keys && number_of_keys > 0 ? geo_keys : nullptr,
                     geo_keys && number_of_keys > 0 ? geo_keys + number_of_keys : nullptr);
  // The doubles are copied for the same reason. A null pointer or a count of zero or less gives an
  // empty range, and parameter indices then count as not given.
  double_params.assign(
      geo_double_params && number_of_double_params > 0 ? geo_double_params : nullptr,
      geo_double_params && number_of_double_params > 0 ? geo_double_params + number_of_double_params : nullptr);
  // From here on find_key_value consults the copy. An empty set finds nothing there, so the
  // getters go on to the converter's own state.
  has_key_set = true;

  bool result = false;
  I32 remembered_gcs = -1;
  I32 remembered_ellipsoid = -1;
  U16 method = 0;
  ParameterIndices parameters;

  // The loop holds iterators into the member vector, so the setters called from the switch must
  // not change key_entries.
  for (const LASvlr_key_entry& entry : key_entries)
  {
    const U16 value = entry.value_offset;
    switch (entry.key_id)
    {
    // Value 1, a projected system, needs no action here: the projection comes from the projected
    // code or from the transformation keys.
    case GT_MODEL_TYPE:
      if (value == 2)
        result = set_longlat_projection(description, true);
      else if (value == 3)
        result = set_ecef_projection(description, true);
      else if (value == 0)
        result = set_no_projection(description, true);
      break;
    case GEOGRAPHIC_TYPE: remember_geographic_type(value, &remembered_gcs, &remembered_ellipsoid); break;
    case GEOG_GEODETIC_DATUM: remember_geodetic_datum(value, &remembered_ellipsoid); break;
    case GEOG_LINEAR_UNITS:
      // 9001 is the metre, 9002 the international foot and 9003 the US survey foot.
      if (value == 9001)
        set_coordinates_in_meter(true);
      else if (value == 9002)
        set_coordinates_in_feet(true);
      else if (value == 9003)
        set_coordinates_in_survey_feet(true);
      else
        std::fprintf(stderr, "WARNING: GeogLinearUnitsGeoKey: look-up for %d not implemented\n", value);
      break;
    // An id of zero or less is ignored after the loop, where the test asks for a positive one.
    case GEOG_ELLIPSOID: remembered_ellipsoid = get_ellipsoid_id(value); break;
    case PROJECTED_CS_TYPE: result = set_ProjectedCSTypeGeoKey(value, description); break;
    case PROJ_COORD_TRANS:
      // Cleared first so that a method that is not supported does not leave an earlier one in
      // force. Method 0 makes set_generic_projection return false.
      method = 0;
      if (value == 1 || value == 8 || value == 11 || value == 16)
        method = value;
      else if (transformation_name(value))
        std::fprintf(stderr, "WARNING: ProjCoordTransGeoKey: CT_%s not implemented\n", transformation_name(value));
      else
        std::fprintf(stderr, "WARNING: ProjCoordTransGeoKey: look-up for %d not implemented\n", value);
      break;
    case PROJ_LINEAR_UNITS: set_ProjLinearUnitsGeoKey(value, true); break;
    // For this key and the other projection parameters the entry holds a position among the
    // doubles, not the number itself: a value of 3 means double_params[3]. The range is checked
    // later, in set_generic_projection.
    case PROJ_STD_PARALLEL_1: parameters.parallel1 = value; break;
    case PROJ_STD_PARALLEL_2: parameters.parallel2 = value; break;
    case PROJ_NAT_ORIGIN_LONG: parameters.long_origin = value; break;
    case PROJ_NAT_ORIGIN_LAT: parameters.lat_origin = value; break;
    case PROJ_FALSE_EASTING: parameters.fe = value; break;
    case PROJ_FALSE_NORTHING: parameters.fn = value; break;
    case PROJ_CENTER_LONG: parameters.long_center = value; break;
    case PROJ_SCALE_AT_NAT_ORIGIN: parameters.scale = value; break;
    case VERTICAL_CS_TYPE: set_VerticalCSTypeGeoKey(value); break;
    case VERTICAL_UNITS: set_VerticalUnitsGeoKey(value); break;
    default: break;
    }
  }

  // Deciding after the loop lets a known geographic system outrank a bare ellipsoid wherever the
  // two keys stand in the set.
  if (remembered_gcs > 0)
    set_gcs(remembered_gcs);
  else if (remembered_ellipsoid > 0)
    set_ellipsoid(remembered_ellipsoid);

  // Runs last so that the method, its parameters and the linear units have been seen. A false
  // return leaves the result of the earlier keys as it is.
  if (set_generic_projection(*this, method, parameters, double_params, description)) result = true;
  return result;
}

bool GeoConverter::set_projection_from_header_geo_keys(const LASheader& header, char* description)
{
  if (header.vlr_geo_keys == nullptr || header.vlr_geo_key_entries == nullptr) return false;
  // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // and the flag would be false again before the keys are applied.
  const FileRecordsRead reading(reading_file_records);
  // The number of doubles comes from the size of their record, not from the keys: 48 bytes give 6
  // doubles, and a remainder of less than 8 bytes is dropped by the division below.
  const U64 double_bytes = header.vlr_geo_double_params ? payload_length(header, header.vlr_geo_double_params) : 0;
  return set_projection_from_geo_keys(header.vlr_geo_keys->number_of_keys, header.vlr_geo_key_entries, nullptr,
                                      header.vlr_geo_double_params, static_cast<I32>(double_bytes / 8), description);
}

bool GeoConverter::set_ProjectedCSTypeGeoKey(U16 code, char* description)
{
  // A user-defined code is accepted without choosing a projection; the transformation and
  // parameter keys of the same set describe it.
  if (code == USER_DEFINED)
  {
    describe_text(description, "user-defined");
    return true;
  }
  if (set_epsg_code(code, description, true)) return true;
  std::fprintf(stderr, "WARNING: set_ProjectedCSTypeGeoKey: look-up for %d not implemented\n", code);
  return false;
}

// Answers from three sources in turn: the key read from a file, returned as it stands; the
// geographic system that was set, if its code is below the user-defined value and its ellipsoid is
// still the current one; and last a code chosen by the ellipsoid id.
U16 GeoConverter::get_GeographicTypeGeoKey() const
{
  U16 value;
  if (find_key_value(GEOGRAPHIC_TYPE, value)) return value;
  // the datum asked for names the system, unless an ellipsoid of its own was asked for after it
  if (gcs_code > 0 && gcs_code < USER_DEFINED && ellipsoid.id == gcs_ellipsoid_id) return static_cast<U16>(gcs_code);
  // Ids 5, 11, 22 and 23 answer with systems that have a datum (NAD27, NAD83, WGS 72 and WGS 84),
  // the other ids listed with ellipsoid-only codes. An id that is not listed gives 0 after a
  // warning.
  switch (ellipsoid.id)
  {
  case 1: return 4001;
  case 2: return 4003;
  case 3: return 4004;
  case 4: return 4006;
  case 5: return 4267;
  case 6: return 4034;
  case 11: return 4269;
  case 12: return 4020;
  case 14: return 4022;
  case 15: return 4024;
  case 16: return 4002;
  case 17: return 4018;
  case 22: return 4322;
  case 23: return 4326;
  default:
    std::fprintf(stderr, "WARNING: GeographicTypeGeoKey: look-up for ellipsoid with id %d not implemented\n",
                 ellipsoid.id);
    return 0;
  }
}

// A key read from a file is returned even if set_VerticalCSTypeGeoKey refused its code. Zero
// stands for no vertical system, and get_geo_keys_from_projection then leaves the key out.
U16 GeoConverter::get_VerticalCSTypeGeoKey() const
{
  U16 value;
  if (find_key_value(VERTICAL_CS_TYPE, value)) return value;
  return static_cast<U16>(vertical_geokey);
}

bool GeoConverter::set_VerticalCSTypeGeoKey(U16 code)
{
  // 5100 is the one code between 5000 and 5999 that is refused. The accepted codes fit the signed
  // 16-bit member, and a refused code leaves the earlier one in place.
  if ((code >= 5000 && code <= 5099) || (code >= 5101 && code <= 5999))
  {
    vertical_geokey = static_cast<I16>(code);
    return true;
  }
  std::fprintf(stderr, "WARNING: set_VerticalCSTypeGeoKey: look-up for %d not implemented\n", code);
  return false;
}

// Prefers a single projected code and falls back to a user-defined system with its parameters in
// `doubles`. Both vectors are cleared first and filled only on paths that succeed, so they are
// empty whenever false is returned.
bool GeoConverter::get_geo_keys_from_projection(std::vector<LASvlr_key_entry>& keys, std::vector<F64>& doubles,
                                                bool source) const
{
  keys.clear();
  doubles.clear();
  const GeoProjection* projection = get_projection(source);
  if (projection == nullptr) return false;

  const U16 U = get_ProjLinearUnitsGeoKey(source);
  const U16 VU = get_VerticalUnitsGeoKey(source);
  const U16 VC = get_VerticalCSTypeGeoKey();
  auto add_vertical = [&]() {
    // A vertical code of 0 means there is none, so no key is written for it.
    if (VC != 0) keys.push_back(key(VERTICAL_CS_TYPE, 0, VC));
  };
  // false easting and northing in the side's units
  auto length = [&](F64 meter) { return source ? meter / coordinates2meter : meter * meter2coordinates; };

  switch (projection->type)
  {
  case GEO_PROJECTION_ECEF:
    keys.push_back(key(GT_MODEL_TYPE, 0, 3));
    keys.push_back(key(GEOGRAPHIC_TYPE, 0, get_GeographicTypeGeoKey()));
    return true;
  case GEO_PROJECTION_LONG_LAT:
  case GEO_PROJECTION_LAT_LONG:
    keys.push_back(key(GT_MODEL_TYPE, 0, 2));
    keys.push_back(key(GEOGRAPHIC_TYPE, 0, get_GeographicTypeGeoKey()));
    keys.push_back(key(VERTICAL_UNITS, 0, VU));
    add_vertical();
    return true;
  case GEO_PROJECTION_UTM:
  case GEO_PROJECTION_LCC:
  case GEO_PROJECTION_TM:
  case GEO_PROJECTION_AEAC:
  case GEO_PROJECTION_HOM:
  case GEO_PROJECTION_OS: break;
  // A projection type without a GeoTIFF form here ends the call before a key has been added.
  default: return false;
  }

  // The code implies the datum and the parameters, so neither a geographic key nor doubles are
  // needed with it. Zero and the user-defined value name no system and go on to the parameter
  // form.
  const U16 code = get_ProjectedCSTypeGeoKey(source);
  if (code != 0 && code != USER_DEFINED)
  {
    keys.push_back(key(GT_MODEL_TYPE, 0, 1));
    keys.push_back(key(PROJECTED_CS_TYPE, 0, code));
    keys.push_back(key(PROJ_LINEAR_UNITS, 0, U));
    keys.push_back(key(VERTICAL_UNITS, 0, VU));
    add_vertical();
    return true;
  }

  // The two conics share one layout of doubles: parallels at 0 and 1, longitude at 2, latitude at
  // 3, false easting and northing at 4 and 5. The indices in the keys and the order of the two
  // lists below must change together.
  if (projection->type == GEO_PROJECTION_LCC || projection->type == GEO_PROJECTION_AEAC)
  {
    const bool lcc = projection->type == GEO_PROJECTION_LCC;
    keys.push_back(key(GT_MODEL_TYPE, 0, 1));
    keys.push_back(key(PROJECTED_CS_TYPE, 0, USER_DEFINED));
    keys.push_back(key(PROJ_COORD_TRANS, 0, lcc ? 8 : 11));
    keys.push_back(key(PROJ_LINEAR_UNITS, 0, U));
    keys.push_back(key(PROJ_STD_PARALLEL_1, GEO_DOUBLE_PARAMS_TAG, 0));
    keys.push_back(key(PROJ_STD_PARALLEL_2, GEO_DOUBLE_PARAMS_TAG, 1));
    // The longitude goes under the centre key because set_generic_projection asks for that key
    // when it reads method 8 back.
    keys.push_back(key(PROJ_CENTER_LONG, GEO_DOUBLE_PARAMS_TAG, 2));
    keys.push_back(key(PROJ_NAT_ORIGIN_LAT, GEO_DOUBLE_PARAMS_TAG, 3));
    keys.push_back(key(PROJ_FALSE_EASTING, GEO_DOUBLE_PARAMS_TAG, 4));
    keys.push_back(key(PROJ_FALSE_NORTHING, GEO_DOUBLE_PARAMS_TAG, 5));
    keys.push_back(key(GEOGRAPHIC_TYPE, 0, get_GeographicTypeGeoKey()));
    keys.push_back(key(VERTICAL_UNITS, 0, VU));
    add_vertical();
    if (lcc)
    {
      // The cast relies on the projection type tested above. The length helper undoes the scaling
      // done on reading: for a source in feet, 304800 m / 0.3048 gives 1000000 again.
      const GeoProjectionLCC* p = static_cast<const GeoProjectionLCC*>(projection);
      doubles = {p->lcc_first_std_parallel_degree,   p->lcc_second_std_parallel_degree,
                 p->lcc_long_meridian_degree,        p->lcc_lat_origin_degree,
                 length(p->lcc_false_easting_meter), length(p->lcc_false_northing_meter)};
    }
    else
    {
      const GeoProjectionAEAC* p = static_cast<const GeoProjectionAEAC*>(projection);
      doubles = {p->aeac_first_std_parallel_degree,   p->aeac_second_std_parallel_degree,
                 p->aeac_longitude_of_center_degree,  p->aeac_latitude_of_center_degree,
                 length(p->aeac_false_easting_meter), length(p->aeac_false_northing_meter)};
    }
    return true;
  }
  // Five doubles in an order of their own: longitude, latitude, scale, false easting, false
  // northing. As with the conics, the key indices 0 to 4 must match the list assigned at the end
  // of this branch.
  if (projection->type == GEO_PROJECTION_TM)
  {
    const GeoProjectionTM* p = static_cast<const GeoProjectionTM*>(projection);
    keys.push_back(key(GT_MODEL_TYPE, 0, 1));
    keys.push_back(key(PROJECTED_CS_TYPE, 0, USER_DEFINED));
    keys.push_back(key(PROJ_COORD_TRANS, 0, 1));
    keys.push_back(key(PROJ_LINEAR_UNITS, 0, U));
    keys.push_back(key(PROJ_CENTER_LONG, GEO_DOUBLE_PARAMS_TAG, 0));
    keys.push_back(key(PROJ_NAT_ORIGIN_LAT, GEO_DOUBLE_PARAMS_TAG, 1));
    keys.push_back(key(PROJ_SCALE_AT_NAT_ORIGIN, GEO_DOUBLE_PARAMS_TAG, 2));
    keys.push_back(key(PROJ_FALSE_EASTING, GEO_DOUBLE_PARAMS_TAG, 3));
    keys.push_back(key(PROJ_FALSE_NORTHING, GEO_DOUBLE_PARAMS_TAG, 4));
    keys.push_back(key(GEOGRAPHIC_TYPE, 0, get_GeographicTypeGeoKey()));
    keys.push_back(key(VERTICAL_UNITS, 0, VU));
    add_vertical();
    doubles = {p->tm_long_meridian_degree, p->tm_lat_origin_degree, p->tm_scale_factor,
               length(p->tm_false_easting_meter), length(p->tm_false_northing_meter)};
    return true;
  }
  if (projection->type == GEO_PROJECTION_HOM)
  {
    // the GeoTIFF form of an oblique Mercator is not written: it would not be read back
    std::fprintf(stderr, "WARNING: get_geo_keys_from_projection for generic HOM not implemented\n");
    return false;
  }
  std::fprintf(stderr, "WARNING: get_geo_keys_from_projection for generic UTM not implemented\n");
  return false;
}

// --- well-known text -------------------------------------------------------------------------

namespace {
// reads the number after the next comma following `from`; a bracket met first means there is
// none; a comma followed by no number is passed over
bool number_after_comma(const std::string& text, size_t from, F64& value)
{
  // Starting at a parameter name, as in false_easting",500000], the scan passes the closing quote,
  // finds the comma and reads 500000.
  for (size_t i = from; i < text.size(); i++)
  {
    const char c = text[i];
    // Stopping at a bracket keeps a parameter without a number from taking the number of the next
    // one.
    if (c == '[' || c == ']') return false;
    if (c != ',') continue;
    const char* start = text.c_str() + i + 1;
    char* end;
    const F64 v = std::strtod(start, &end);
    // A comma inside a quoted name gets no further than this: in "foot, US",0.3048 the first comma
    // is followed by no number, and the second one gives 0.3048.
    if (end != start)
    {
      value = v;
      return true;
    }
  }
  return false;
}

// a parameter by its lower-case or its capitalised name, searched after `from`
bool wkt_parameter(const std::string& text, size_t from, const char* lower, const char* capitalised, F64& value)
{
  // The lower-case name is sought through the rest of the text before the capitalised one is
  // tried; other spellings are not found. `value` is set only on success.
  size_t at = text.find(lower, from);
  if (at == std::string::npos) at = text.find(capitalised, from);
  if (at == std::string::npos) return false;
  return number_after_comma(text, at, value);
}
}  // namespace

// Takes an EPSG code of the projected system if the text has one, and otherwise builds the
// projection from its name, parameters and unit. Parameters are collected before a setter is
// called, so a missing one returns false without changing the projection.
bool GeoConverter::set_projection_from_ogc_wkt(const char* wkt, size_t length, char* description)
{
  if (wkt == nullptr) return false;
  // the scan never leaves the record: it sees the text up to its length or its first NUL
  const std::string text(wkt, strnlen(wkt, length));
  const size_t projcs = text.find("PROJCS[");
  if (projcs == std::string::npos) return false;

  // an EPSG authority at the PROJCS level names the whole system
  int depth = 1;
  // Starts just past the opening bracket of PROJCS, hence depth 1. The authority of a nested
  // GEOGCS lies at depth 2 and is skipped, and the loop ends at the closing bracket of PROJCS,
  // before a vertical system that follows it.
  for (size_t i = projcs + 7; i < text.size() && depth > 0; i++)
  {
    const char c = text[i];
    if (c == '[')
      depth++;
    else if (c == ']')
      depth--;
    else if (depth == 1 && text.compare(i, 9, "AUTHORITY") == 0)
    {
      // In AUTHORITY["EPSG","32633"] the comma after "EPSG" leads to the opening quote of the
      // code, and strtol stops at the closing one with 32633.
      const size_t epsg = text.find("\"EPSG\"", i);
      if (epsg == std::string::npos) continue;
      const size_t comma = text.find(',', epsg);
      if (comma == std::string::npos) continue;
      const size_t quote = text.find('"', comma);
      if (quote == std::string::npos) continue;
      const char* start = text.c_str() + quote + 1;
      char* end;
      const long code = std::strtol(start, &end, 10);
      // The outcome of the code look-up is final: a code that set_epsg_code does not take gives
      // false, and the parameters are not tried.
      if (end != start && code > 0 && code < 1000000) return set_epsg_code(static_cast<I32>(code), description, true);
    }
  }

  const size_t projection = text.find("PROJECTION[", projcs);
  if (projection == std::string::npos) return false;
  const size_t name_start = text.find('"', projection);
  if (name_start == std::string::npos) return false;
  const size_t name_end = text.find('"', name_start + 1);
  if (name_end == std::string::npos) return false;
  const std::string name = text.substr(name_start + 1, name_end - name_start - 1);
  enum
  {
    LCC,
    TM,
    ALBERS
  } method;
  // Compares a prefix, so Lambert_Conformal_Conic_2SP matches as well. A variant with a single
  // parallel also passes here but returns false below, where the second parallel is asked for.
  if (name.compare(0, 23, "Lambert_Conformal_Conic") == 0)
    method = LCC;
  else if (name.compare(0, 19, "Transverse_Mercator") == 0)
    method = TM;
  else if (name.compare(0, 23, "Albers_Conic_Equal_Area") == 0)
    method = ALBERS;
  else
    return false;

  const size_t after = name_end;
  // The first four have no initial value; each is set by a wkt_parameter call that returns from
  // the method if it fails, so none is used unset.
  F64 fe, fn, lat, lon, p1 = 0.0, p2 = 0.0, scale = 1.0;
  if (!wkt_parameter(text, after, "false_easting", "False_Easting", fe)) return false;
  if (!wkt_parameter(text, after, "false_northing", "False_Northing", fn)) return false;
  if (method == ALBERS)
  {
    // Albers text names its origin by centre latitude and longitude, where the other two methods
    // use the latitude of origin and the central meridian.
    if (!wkt_parameter(text, after, "latitude_of_center", "Latitude_Of_Center", lat)) return false;
    if (!wkt_parameter(text, after, "longitude_of_center", "Longitude_Of_Center", lon)) return false;
  }
  else
  {
    if (!wkt_parameter(text, after, "latitude_of_origin", "Latitude_Of_Origin", lat)) return false;
    if (!wkt_parameter(text, after, "central_meridian", "Central_Meridian", lon)) return false;
  }
  if (method == TM)
  {
    if (!wkt_parameter(text, after, "scale_factor", "Scale_Factor", scale)) return false;
  }
  else
  {
    if (!wkt_parameter(text, after, "standard_parallel_1", "Standard_Parallel_1", p1)) return false;
    if (!wkt_parameter(text, after, "standard_parallel_2", "Standard_Parallel_2", p2)) return false;
  }

  // the linear unit (metres per unit) that the false easting and northing are given in
  F64 unit = 1.0;
  // The search starts after the projection name, so the angular unit of a GEOGCS that stands
  // before it is passed over. With 0.3048 metres per unit, a false easting of 1000000 becomes
  // 304800 m. Without a readable unit the values are taken as metres.
  const size_t unit_at = text.find("UNIT[", after);
  if (unit_at != std::string::npos)
  {
    F64 value;
    // The 5 steps over UNIT[ itself, whose bracket would end the scan at once.
    if (number_after_comma(text, unit_at + 5, value)) unit = value;
  }
  fe *= unit;
  fn *= unit;

  switch (method)
  {
  case LCC: set_lcc_projection(fe, fn, lat, lon, p1, p2, description, true); break;
  case TM: set_transverse_mercator_projection(fe, fn, lat, lon, scale, description, true); break;
  case ALBERS: set_albers_equal_area_conic_projection(fe, fn, lat, lon, p1, p2, description, true); break;
  }
  return true;
}

bool GeoConverter::set_projection_from_header_ogc_wkt(const LASheader& header, char* description)
{
  if (header.vlr_geo_ogc_wkt == nullptr) return false;
  const FileRecordsRead reading(reading_file_records);
  const U64 length = payload_length(header, header.vlr_geo_ogc_wkt);
  // The length bounds the text because the record need not end in a NUL.
  return set_projection_from_ogc_wkt(header.vlr_geo_ogc_wkt, static_cast<size_t>(length), description);
}

WktSystems GeoConverter::header_wkt_systems(const LASheader& header)
{
  if (header.vlr_geo_ogc_wkt == nullptr) return WktSystems();
  const U64 length = payload_length(header, header.vlr_geo_ogc_wkt);
  return read_wkt_systems(header.vlr_geo_ogc_wkt, static_cast<size_t>(length));
}

bool GeoConverter::text_is_the_system(const LASheader& header)
{
  // bit 4 of global_encoding (LAS 1.4): the coordinate system is the well-known text record
  const U16 GLOBAL_ENCODING_WKT = 16;
  // Three conditions must hold for the text to displace the keys: the bit, a LAS version of 1.4 or
  // a later 1.x, and a text that gives at least one system. A text that gives none leaves the keys
  // in use.
  if (!(header.global_encoding & GLOBAL_ENCODING_WKT) || header.version_major != 1 || header.version_minor < 4)
    return false;
  const WktSystems systems = header_wkt_systems(header);
  return systems.horizontal.given || systems.vertical.given;
}

GeoConverter::SystemRecord GeoConverter::system_record(const LASheader& header, const char* file_name)
{
  const bool keys = header.vlr_geo_keys && header.vlr_geo_key_entries;
  const bool text = header.vlr_geo_ogc_wkt != nullptr;
  // Keys win unless the file declares its text to be the system, and text is taken when it is the
  // sole record. A LAS 1.2 file with both gives KEYS; a 1.4 file with both and the bit set gives
  // TEXT if the text gives a system.
  const SystemRecord taken = keys && !text_is_the_system(header) ? SystemRecord::KEYS
                             : text                              ? SystemRecord::TEXT
                                                                 : SystemRecord::NONE;
  // A null file name turns the comparison off, as there would be no file to name in the warning.
  if (keys && text && file_name) warn_of_records_disagreeing(header, file_name, taken);
  return taken;
}

bool GeoConverter::set_projection_from_header(const LASheader& header, char* description, const char* file_name)
{
  const SystemRecord record = system_record(header, file_name);
  if (record == SystemRecord::KEYS) return set_projection_from_header_geo_keys(header, description);
  if (record == SystemRecord::NONE) return false;
  bool result = set_projection_from_header_ogc_wkt(header, description);
  // the units the text gives its systems, whether or not the converter takes its projection
  const WktSystems systems = header_wkt_systems(header);
  const U16 DEGREES = 9000;
  if (systems.horizontal.units == DEGREES)
  {
    // A text without a PROJCS sets no projection above, so a system in degrees becomes
    // longitude/latitude here. A projection the source side already has is kept.
    if (!has_projection(true)) result = set_longlat_projection(description, true);
  }
  else if (systems.horizontal.units)
  {
    set_ProjLinearUnitsGeoKey(systems.horizontal.units, true);
  }
  // Degrees cannot measure a height, so such a unit is ignored and the vertical units stay as they
  // were.
  if (systems.vertical.units && systems.vertical.units != DEGREES) set_VerticalUnitsGeoKey(systems.vertical.units);
  return result;
}

namespace {
// whether a file's disagreeing records are said for the first time in this process: every path that
// reads its system asks, and only the first says it
bool first_time_said(const char* file_name)
{
  // Shared by all converters of the process, hence the lock around the set. Names are compared as
  // given, so two spellings of one path count as two files.
  static std::mutex guard;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> lock(guard);
  return said.insert(file_name).second;
}
}  // namespace

// Reads the keys into a converter of its own, so the comparison leaves the projection and units of
// the caller's converter alone.
void GeoConverter::warn_of_records_disagreeing(const LASheader& header, const char* file_name, SystemRecord taken)
{
  // the system and units the keys give, against those of the text
  GeoConverter keys;
  keys.set_projection_from_header_geo_keys(header);
  const WktSystems text = header_wkt_systems(header);
  if (!text.horizontal.given && !text.vertical.given) return;
  const U16 code = keys.get_ProjectedCSTypeGeoKey(true);
  // When the text has a code, the keys must have the same one. When it has none, the keys agree
  // only if they name no system either: 32633 against a text without a code counts as a
  // disagreement.
  const bool same_code = text.horizontal.code ? code == text.horizontal.code : code == 0 || code == USER_DEFINED;
  // Units are compared only if the text states them and the keys produced a projection; otherwise
  // there is nothing to set against each other.
  const bool same_units = !text.horizontal.units || !keys.has_projection(true) ||
                          keys.get_ProjLinearUnitsGeoKey(true) == text.horizontal.units;
  const U16 vertical = keys.get_VerticalCSTypeGeoKey();
  // A vertical system found in just one of the two records is no disagreement.
  const bool same_vertical = !vertical || !text.vertical.given || vertical == text.vertical.code;
  if (same_code && same_units && same_vertical) return;
  // Asked after the comparison, so that a file name is used up only by a disagreement that is
  // really reported.
  if (!first_time_said(file_name)) return;
  std::string keyed = code && code != USER_DEFINED ? "EPSG " + std::to_string(code) : "a user-defined system";
  if (keys.has_projection(true))
  {
    const U16 units = keys.get_ProjLinearUnitsGeoKey(true);
    keyed += units == 9000   ? " in degrees"
             : units == 9001 ? " in meter"
             : units == 9002 ? " in feet"
                             : " in surveyfeet";
  }
  if (vertical) keyed += " with vertical system " + std::to_string(vertical);
  // At least one of the two systems is given, because the early return above has dealt with a text
  // that gives neither.
  const std::string named = text.horizontal.given ? text.horizontal.name : text.vertical.name;
  // which record is taken, and why
  std::string taking;
  // Mirrors the choice in system_record. With both records present, TEXT can result only from
  // text_is_the_system. Since the text is known here to give a system, keys taken in a 1.4 or
  // later 1.x file mean that the bit is not set.
  if (taken == SystemRecord::TEXT)
    taking = "the text is the coordinate system of a LAS 1.4 file and is taken";
  else if (header.version_major == 1 && header.version_minor >= 4)
    taking = "the keys are the coordinate system of a LAS 1.4 file without bit 4 of its global encoding and are taken";
  else
    taking = "the keys are the coordinate system of a LAS " + std::to_string(header.version_major) + "." +
             std::to_string(header.version_minor) + " file and are taken";
  std::fprintf(stderr, "WARNING: the GeoTIFF keys of '%s' say %s, its well-known text '%s'. %s\n", file_name,
               keyed.c_str(), named.c_str(), taking.c_str());
}
