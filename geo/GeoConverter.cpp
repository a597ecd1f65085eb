/*
 * Holds the state of a georeference: a projection for the source side and one for the target, an
 * ellipsoid shared by both, and unit factors for each side. A projection setter builds an object
 * and passes it to install_projection, which computes its constants on the current ellipsoid and
 * gives it to the side. set_ellipsoid recomputes both sides, so it may come before or after them.
 * State-plane setters find a zone in a table and then go by its EPSG code. Unit setters store a
 * factor and a flag, from which unit names and GeoTIFF codes are derived.
 */
#include "geo/GeoConverter.hpp"

#include <cmath>
#include <cstdarg>
#include <cstring>

// Lifetime, projections, ellipsoid, state-plane zones and units of the converter. The EPSG look-ups,
// the GeoTIFF keys and the option parser live in their own files.

namespace {
// writes into a caller's description buffer, when there is one
void describe(char* description, const char* format, ...) __attribute__((format(printf, 2, 3)));
void describe(char* description, const char* format, ...)
{
  if (description == nullptr) return;
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text to 255 characters and a NUL, so a long name shortens the description.
  std::vsnprintf(description, GeoConverter::DESCRIPTION_SIZE, format, args);
  va_end(args);
}

// reads a decimal zone number from the front of a text: false when the text starts with no digit
bool read_zone_number(const char* text, I32& zone, const char*& rest)
{
  // On a false return zone and rest are not written, so a caller must test the result before it
  // reads them.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  I32 value = 0;
  while (*text >= '0' && *text <= '9')
  {
    // Tested before the multiplication to keep the value far from overflow: 1000 may still take
    // one digit and reach at most 10009, and a further digit is refused. The range of valid zones
    // is left to the caller.
    if (value > 1000) return false;
    value = value * 10 + (*text - '0');
    text++;
  }
  zone = value;
  rest = text;
  return true;
}
}  // namespace

GeoConverter::GeoConverter()
{
  // The two arrays have no initialiser in the class, so they become empty strings before set_gcs
  // runs.
  gcs_name[0] = '\0';
  datum_name[0] = '\0';
  set_gcs(4326);
}

GeoConverter::~GeoConverter() = default;

void GeoConverter::set_program_path(const char* path) { program_path = path ? path : ""; }

// --- projections -----------------------------------------------------------------------------

void GeoConverter::install_projection(GeoProjection* projection, bool source)
{
  // The constants are computed before the side receives the object. The reset below then deletes
  // the side's former projection, so pointers that get_projection returned for it earlier are no
  // longer valid.
  projection->compute_constants(ellipsoid);
  if (source)
    source_projection.reset(projection);
  else
    target_projection.reset(projection);
}

void GeoConverter::set_projection(GeoProjection* projection, bool source)
{
  // Null clears the side, which for the source also drops the kept GeoTIFF keys; a new projection
  // leaves those keys as they are.
  if (projection == nullptr)
  {
    reset_projection(source);
    return;
  }
  install_projection(projection, source);
}

GeoProjection* GeoConverter::get_projection(bool source) const
{
  return source ? source_projection.get() : target_projection.get();
}

void GeoConverter::reset_projection(bool source)
{
  if (source)
  {
    source_projection.reset();
    // The flag and both arrays belong to one key set and are cleared together; the target side has
    // no key set of its own.
    has_key_set = false;
    key_entries.clear();
    double_params.clear();
  }
  else
  {
    target_projection.reset();
  }
}

void GeoConverter::set_geokey(I32 code, bool source)
{
  // The code is kept in the projection object, so the projection must be installed first, and a
  // later install replaces the object together with its code. Without a projection the code is
  // dropped with a warning.
  GeoProjection* projection = get_projection(source);
  if (projection)
    projection->geokey = code;
  else if (source)
    std::fprintf(stderr, "WARNING: source_projection not set despite geokey %d\n", code);
  else
    std::fprintf(stderr, "WARNING: target_projection not set despite geokey %d\n", code);
}

bool GeoConverter::to_projection(F64 longitude, F64 latitude, F64& easting, F64& northing, bool source) const
{
  const GeoProjection* projection = get_projection(source);
  // The null test comes first, so a side without a projection returns false and leaves easting and
  // northing untouched.
  return projection && projection->forward(ellipsoid, longitude, latitude, easting, northing);
}

bool GeoConverter::from_projection(F64 easting, F64 northing, F64& longitude, F64& latitude, bool source) const
{
  const GeoProjection* projection = get_projection(source);
  return projection && projection->inverse(ellipsoid, easting, northing, longitude, latitude);
}

bool GeoConverter::set_latlong_projection(char* description, bool source)
{
  install_projection(new GeoProjection(GEO_PROJECTION_LAT_LONG, "latitude/longitude"), source);
  describe(description, "%s", get_projection(source)->name);
  return true;
}

bool GeoConverter::set_longlat_projection(char* description, bool source)
{
  install_projection(new GeoProjection(GEO_PROJECTION_LONG_LAT, "longitude/latitude"), source);
  describe(description, "%s", get_projection(source)->name);
  return true;
}

bool GeoConverter::set_no_projection(char* description, bool source)
{
  install_projection(new GeoProjection(GEO_PROJECTION_NONE, "intentionally no projection"), source);
  describe(description, "%s", get_projection(source)->name);
  return true;
}

bool GeoConverter::set_ecef_projection(char* description, bool source, const char* name)
{
  install_projection(new GeoProjection(GEO_PROJECTION_ECEF, name ? name : "earth-centered earth-fixed"), source);
  describe(description, "%s", get_projection(source)->name);
  return true;
}

bool GeoConverter::set_utm_projection(const char* zone, char* description, bool source, const char* name, bool is_mga)
{
  I32 number;
  const char* rest;
  if (!read_zone_number(zone, number, rest)) return false;
  const char letter = *rest;
  // A text without a letter ends in NUL, which lies below 'C' and is refused; a lower-case letter
  // lies above 'X' and is refused too. The checks come before the allocation, so a bad zone leaves
  // the side's projection as it was.
  if (letter < 'C' || letter > 'X' || number < 1 || number > 60) return false;
  // The letter is a latitude band, not a hemisphere: bands from N upward lie north of the equator,
  // so "10S" is northern and "10M" southern.
  const bool northern = (letter >= 'N');
  GeoProjectionUTM* utm = new GeoProjectionUTM(number, letter, northern);
  // A given name is used as it is. Otherwise "10T" gets the name of its geographic system followed
  // by " / UTM zone 10N", with MGA in place of UTM when is_mga is set.
  if (name)
    utm->set_name(name);
  else
    std::snprintf(utm->name, GeoProjection::NAME_SIZE, "%s / %s zone %d%s", utm_system_name(number, northern),
                  is_mga ? "MGA" : "UTM", number, northern ? "N" : "S");
  install_projection(utm, source);
  describe(description, "%s", utm->name);
  return true;
}

bool GeoConverter::set_utm_projection(I32 zone, bool northern, char* description, bool source, const char* name,
                                      bool is_mga)
{
  if (zone < 1 || zone > 60) return false;
  GeoProjectionUTM* utm = new GeoProjectionUTM(zone, ' ', northern);
  if (name)
    utm->set_name(name);
  else
    std::snprintf(utm->name, GeoProjection::NAME_SIZE, "%s / %s %d%s", utm_system_name(zone, northern),
                  is_mga ? "MGA" : "UTM", zone, northern ? "N" : "S");
  install_projection(utm, source);
  describe(description, "%s", utm->name);
  return true;
}

bool GeoConverter::set_target_utm_projection(char* description, const char* name)
{
  // Zone -1 lies outside 1 to 60 and marks a zone still to be chosen, as the description "auto
  // select" says; the setter serves the target side alone.
  GeoProjectionUTM* utm = new GeoProjectionUTM(-1, ' ', true);
  utm->set_name(name ? name : "");
  install_projection(utm, false);
  describe(description, "auto select");
  return true;
}

void GeoConverter::set_lcc_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                      F64 long_meridian_degree, F64 first_std_parallel_degree,
                                      F64 second_std_parallel_degree, char* description, bool source, const char* name)
{
  GeoProjectionLCC* lcc =
      new GeoProjectionLCC(false_easting_meter, false_northing_meter, lat_origin_degree, long_meridian_degree,
                           first_std_parallel_degree, second_std_parallel_degree);
  if (name) lcc->set_name(name);
  install_projection(lcc, source);
  // %g prints six significant digits, so the description is for reading and cannot give the
  // parameters back exactly: 500000.25 appears as 500000.
  describe(description, "false east/north: %g/%g [m], origin lat/ meridian long: %g/%g, parallel 1st/2nd: %g/%g",
           false_easting_meter, false_northing_meter, lat_origin_degree, long_meridian_degree,
           first_std_parallel_degree, second_std_parallel_degree);
}

void GeoConverter::set_transverse_mercator_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                      F64 lat_origin_degree, F64 long_meridian_degree, F64 scale_factor,
                                                      char* description, bool source, const char* name)
{
  // UTM zone 10N is a special case of this projection, with the arguments 500000, 0, 0, -123 and
  // 0.9996 in this order.
  GeoProjectionTM* tm = new GeoProjectionTM(false_easting_meter, false_northing_meter, lat_origin_degree,
                                            long_meridian_degree, scale_factor);
  if (name) tm->set_name(name);
  install_projection(tm, source);
  describe(description, "false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", false_easting_meter,
           false_northing_meter, lat_origin_degree, long_meridian_degree, scale_factor);
}

void GeoConverter::set_albers_equal_area_conic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                          F64 latitude_of_center_degree, F64 longitude_of_center_degree,
                                                          F64 first_std_parallel_degree, F64 second_std_parallel_degree,
                                                          char* description, bool source, const char* name)
{
  GeoProjectionAEAC* aeac =
      new GeoProjectionAEAC(false_easting_meter, false_northing_meter, latitude_of_center_degree,
                            longitude_of_center_degree, first_std_parallel_degree, second_std_parallel_degree);
  if (name) aeac->set_name(name);
  install_projection(aeac, source);
  describe(description, "false east/north: %g/%g [m], center lat/long: %g/%g, parallel 1st/2nd: %g/%g",
           false_easting_meter, false_northing_meter, latitude_of_center_degree, longitude_of_center_degree,
           first_std_parallel_degree, second_std_parallel_degree);
}

void GeoConverter::set_hotine_oblique_mercator_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                          F64 latitude_of_center_degree, F64 longitude_of_center_degree,
                                                          F64 azimuth_degree, F64 rectified_grid_angle_degree,
                                                          F64 scale_factor, char* description, bool source,
                                                          const char* name)
{
  // The azimuth is the direction of the central line, the grid angle the rotation from the skewed
  // axes to the map grid. Both are plain F64 values, so swapping them would still compile.
  GeoProjectionHOM* hom =
      new GeoProjectionHOM(false_easting_meter, false_northing_meter, latitude_of_center_degree,
                           longitude_of_center_degree, azimuth_degree, rectified_grid_angle_degree, scale_factor);
  if (name) hom->set_name(name);
  install_projection(hom, source);
  describe(description, "false east/north: %g/%g [m], center lat/long: %g/%g, azimuth: %g angle: %g scale: %g",
           false_easting_meter, false_northing_meter, latitude_of_center_degree, longitude_of_center_degree,
           azimuth_degree, rectified_grid_angle_degree, scale_factor);
}

void GeoConverter::set_oblique_stereographic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                        F64 lat_origin_degree, F64 long_meridian_degree,
                                                        F64 scale_factor, char* description, bool source,
                                                        const char* name)
{
  // The five values have the order and types of the transverse Mercator setter, and the
  // description has the same wording, so a mix-up of the two shows in neither the compiler nor the
  // description.
  GeoProjectionOS* os = new GeoProjectionOS(false_easting_meter, false_northing_meter, lat_origin_degree,
                                            long_meridian_degree, scale_factor);
  if (name) os->set_name(name);
  install_projection(os, source);
  describe(description, "false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", false_easting_meter,
           false_northing_meter, lat_origin_degree, long_meridian_degree, scale_factor);
}

// --- ellipsoid -------------------------------------------------------------------------------

bool GeoConverter::set_ellipsoid(I32 id, char* description)
{
  // Ids count from 1, so row 0 of the list is not reachable here. A refused id leaves the
  // ellipsoid and both projections unchanged.
  if (id < 1 || id > ELLIPSOID_COUNT) return false;
  const EllipsoidRow& row = ellipsoid_list[id];
  ellipsoid.id = row.id;
  ellipsoid.name = row.name;
  ellipsoid.equatorial_radius = row.equatorial_radius;
  ellipsoid.eccentricity_squared = row.eccentricity_squared;
  ellipsoid.inverse_flattening = row.inverse_flattening;
  // The root is the ratio of the polar to the equatorial radius. For WGS 84, with 6378137 and
  // 0.00669438, it is about 0.99664719, which gives a polar radius of 6356752.3 m, a second
  // eccentricity squared of 0.0067395 and an e1 of 0.00167922.
  const F64 root = std::sqrt(1.0 - row.eccentricity_squared);
  ellipsoid.polar_radius = row.equatorial_radius * root;
  ellipsoid.eccentricity_prime_squared = row.eccentricity_squared / (1.0 - row.eccentricity_squared);
  ellipsoid.eccentricity = std::sqrt(row.eccentricity_squared);
  ellipsoid.eccentricity_e1 = (1.0 - root) / (1.0 + root);
  // the projections' constants depend on the ellipsoid
  if (source_projection) source_projection->compute_constants(ellipsoid);
  if (target_projection) target_projection->compute_constants(ellipsoid);
  describe(description, "%2d - %s (%g %g)", row.id, row.name, row.equatorial_radius, row.eccentricity_squared);
  return true;
}

I32 GeoConverter::get_ellipsoid_id(I32 epsg_ellipsoid_code) { return ellipsoid_id_for_epsg_code(epsg_ellipsoid_code); }

// --- state-plane zones -----------------------------------------------------------------------

const GeoConverter::StatePlaneDatum GeoConverter::STATE_PLANE_NAD27 = {4267, "NAD27"};
const GeoConverter::StatePlaneDatum GeoConverter::STATE_PLANE_NAD83 = {4269, "NAD83"};

// A zone's code sets the side's system; a zone whose system EPSG has on another datum than the one of
// its table (Hawaii's zones of 1927 on Old Hawaiian, Puerto Rico's and St. Croix's on the Puerto Rico
// datum) is written as that system, with a line that names its datum.
bool GeoConverter::set_state_plane_zone(I32 code, const char* zone, const StatePlaneDatum& datum, char* description,
                                        bool source)
{
  // Copied before the look-up, which can move the converter to the zone's own geographic system.
  const GeographicSystem kept = geographic_system();
  const bool known = set_epsg_code_on_side(code, description, source);
  // This comparison must come before the restore below: here gcs_code and gcs_name still describe
  // the zone's system.
  if (known && gcs_code != datum.gcs)
  {
    std::fprintf(stderr, "WARNING: state plane zone '%s' is EPSG code %d on datum '%s', not on '%s'\n", zone, code,
                 gcs_name, datum.name);
  }
  // The geographic system in use belongs to the source side, so a target zone puts the kept one
  // back, also after a failed look-up; a source zone leaves its own in force.
  if (!source) restore_geographic_system(kept);
  return known;
}

bool GeoConverter::set_state_plane_lcc(const StatePlaneZoneLCC* zones, const StatePlaneDatum& datum, const char* zone,
                                       char* description, bool source)
{
  if (zone == nullptr) return false;
  // A row with a null zone ends the table.
  for (const StatePlaneZoneLCC* row = zones; row->zone; row++)
  {
    // Names must match exactly, case included, and the first match decides: if its EPSG look-up
    // fails, no later row is tried. The row supplies just its code; its other parameters are not
    // passed on.
    if (std::strcmp(row->zone, zone) == 0) return set_state_plane_zone(row->geokey, zone, datum, description, source);
  }
  return false;
}

bool GeoConverter::set_state_plane_tm(const StatePlaneZoneTM* zones, const StatePlaneDatum& datum, const char* zone,
                                      char* description, bool source)
{
  if (zone == nullptr) return false;
  // The same search as in set_state_plane_lcc over the other row type; a zone listed only among
  // the LCC zones is not found here.
  for (const StatePlaneZoneTM* row = zones; row->zone; row++)
  {
    if (std::strcmp(row->zone, zone) == 0) return set_state_plane_zone(row->geokey, zone, datum, description, source);
  }
  return false;
}

bool GeoConverter::set_state_plane_nad27_lcc(const char* zone, char* description, bool source)
{
  return set_state_plane_lcc(state_plane_lcc_nad27_zones, STATE_PLANE_NAD27, zone, description, source);
}

bool GeoConverter::set_state_plane_nad83_lcc(const char* zone, char* description, bool source)
{
  return set_state_plane_lcc(state_plane_lcc_nad83_zones, STATE_PLANE_NAD83, zone, description, source);
}

bool GeoConverter::set_state_plane_nad27_tm(const char* zone, char* description, bool source)
{
  return set_state_plane_tm(state_plane_tm_nad27_zones, STATE_PLANE_NAD27, zone, description, source);
}

bool GeoConverter::set_state_plane_nad83_tm(const char* zone, char* description, bool source)
{
  return set_state_plane_tm(state_plane_tm_nad83_zones, STATE_PLANE_NAD83, zone, description, source);
}

namespace {
void print_lcc_zones(const StatePlaneZoneLCC* zones)
{
  for (const StatePlaneZoneLCC* row = zones; row->zone; row++)
  {
    std::fprintf(stderr, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, parallel 1st/2nd: %g/%g\n",
                 row->zone, row->false_easting_meter, row->false_northing_meter, row->lat_origin_degree,
                 row->long_meridian_degree, row->first_std_parallel_degree, row->second_std_parallel_degree);
  }
}

void print_tm_zones(const StatePlaneZoneTM* zones)
{
  for (const StatePlaneZoneTM* row = zones; row->zone; row++)
  {
    std::fprintf(stderr, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale factor: %g\n",
                 row->zone, row->false_easting_meter, row->false_northing_meter, row->lat_origin_degree,
                 row->long_meridian_degree, row->scale_factor);
  }
}

// A template, because the two row types are separate but both have a zone member. A caller can
// list a table by counting index up from 0 until null comes back.
template <typename Row>
const char* zone_name(const Row* zones, I32 index)
{
  if (index < 0) return nullptr;
  // The rows are walked from the start because the table comes without a count, and zones[index]
  // could lie past the closing row. With 3 zones, index 2 gives the last name and index 3 null.
  for (I32 i = 0; zones[i].zone; i++)
  {
    if (i == index) return zones[i].zone;
  }
  return nullptr;
}
}  // namespace

void GeoConverter::print_state_plane_nad27_lcc() const { print_lcc_zones(state_plane_lcc_nad27_zones); }

void GeoConverter::print_state_plane_nad83_lcc() const { print_lcc_zones(state_plane_lcc_nad83_zones); }

void GeoConverter::print_state_plane_nad27_tm() const { print_tm_zones(state_plane_tm_nad27_zones); }

void GeoConverter::print_state_plane_nad83_tm() const { print_tm_zones(state_plane_tm_nad83_zones); }

const char* GeoConverter::get_sp27_lcc_zone_name(I32 index) const
{
  return zone_name(state_plane_lcc_nad27_zones, index);
}

const char* GeoConverter::get_sp83_lcc_zone_name(I32 index) const
{
  return zone_name(state_plane_lcc_nad83_zones, index);
}

const char* GeoConverter::get_sp27_tm_zone_name(I32 index) const
{
  return zone_name(state_plane_tm_nad27_zones, index);
}

const char* GeoConverter::get_sp83_tm_zone_name(I32 index) const
{
  return zone_name(state_plane_tm_nad83_zones, index);
}

// --- units -----------------------------------------------------------------------------------

void GeoConverter::set_coordinates_in_meter(bool source)
{
  // The source factor turns input units into metres, the target factor metres into output units.
  // The flag tells metres that were chosen from the initial factor 1.0 of a side with no units
  // set.
  if (source)
  {
    coordinates2meter = 1.0;
    source_coordinate_units_set = true;
  }
  else
  {
    meter2coordinates = 1.0;
    target_coordinate_units_set = true;
  }
}

void GeoConverter::set_coordinates_in_feet(bool source)
{
  if (source)
  {
    // An input of 1000 feet becomes 1000 * 0.3048 = 304.8 m.
    coordinates2meter = FEET_TO_METER;
    source_coordinate_units_set = true;
  }
  else
  {
    meter2coordinates = METER_TO_FEET;
    target_coordinate_units_set = true;
  }
}

void GeoConverter::set_coordinates_in_survey_feet(bool source)
{
  if (source)
  {
    // Survey feet differ from feet by 2 parts in a million, which matters for large coordinates:
    // 2000000 units are 609600 m in feet but about 609601.2 m in survey feet.
    coordinates2meter = SURVEY_FEET_TO_METER;
    source_coordinate_units_set = true;
  }
  else
  {
    meter2coordinates = METER_TO_SURVEY_FEET;
    target_coordinate_units_set = true;
  }
}

void GeoConverter::set_elevation_in_meter(bool source)
{
  // Elevations have factors and flags of their own, so a file can be in feet across and in metres
  // up.
  if (source)
  {
    elevation2meter = 1.0;
    source_elevation_units_set = true;
  }
  else
  {
    meter2elevation = 1.0;
    target_elevation_units_set = true;
  }
}

void GeoConverter::set_elevation_in_feet(bool source)
{
  if (source)
  {
    elevation2meter = FEET_TO_METER;
    source_elevation_units_set = true;
  }
  else
  {
    meter2elevation = METER_TO_FEET;
    target_elevation_units_set = true;
  }
}

void GeoConverter::set_elevation_in_survey_feet(bool source)
{
  if (source)
  {
    elevation2meter = SURVEY_FEET_TO_METER;
    source_elevation_units_set = true;
  }
  else
  {
    meter2elevation = METER_TO_SURVEY_FEET;
    target_elevation_units_set = true;
  }
}

bool GeoConverter::has_coordinate_units(bool source) const
{
  // False means that the unit is unknown, not that it is metres, although the factor is 1.0 then
  // too.
  return source ? source_coordinate_units_set : target_coordinate_units_set;
}

bool GeoConverter::has_elevation_units(bool source) const
{
  return source ? source_elevation_units_set : target_elevation_units_set;
}

void GeoConverter::reset_coordinate_units(bool source)
{
  if (source)
  {
    coordinates2meter = 1.0;
    source_coordinate_units_set = false;
  }
  else
  {
    meter2coordinates = 1.0;
    target_coordinate_units_set = false;
  }
}

const char* GeoConverter::get_coordinate_unit_name(bool abbreviated, bool source) const
{
  // The flag is asked first, because an unset side has the factor 1.0 and would pass for metres.
  if (!has_coordinate_units(source)) return "units";
  const F64 factor = get_coordinate_factor(source);
  if (factor == 1.0) return abbreviated ? "m" : "meter";
  // Comparing doubles exactly works because the setters store these constants without arithmetic.
  // The constant depends on the side, as the target factor is the reciprocal; a factor that is
  // neither metre nor foot counts as survey feet.
  if (factor == (source ? FEET_TO_METER : METER_TO_FEET)) return abbreviated ? "ft" : "feet";
  return abbreviated ? "sft" : "surveyfeet";
}

const char* GeoConverter::get_elevation_unit_name(bool abbreviated, bool source) const
{
  if (!has_elevation_units(source)) return "units";
  if (get_elevation_factor(source) == 1.0) return abbreviated ? "m" : "meter";
  return abbreviated ? "ft" : "feet";
}

U16 GeoConverter::get_ProjLinearUnitsGeoKey(bool source) const
{
  // Longitude and latitude are in degrees, so the projection type is asked before the factor,
  // which would otherwise report a length unit.
  const GeoProjection* projection = get_projection(source);
  if (projection && (projection->type == GEO_PROJECTION_LONG_LAT || projection->type == GEO_PROJECTION_LAT_LONG))
    return 9000;
  const F64 factor = get_coordinate_factor(source);
  // The set flag is not asked here, so a side without units reports metres.
  if (factor == 1.0) return 9001;
  if (factor == (source ? FEET_TO_METER : METER_TO_FEET)) return 9002;
  return 9003;
}

U16 GeoConverter::get_VerticalUnitsGeoKey(bool source) const
{
  // Elevations are lengths under a geographic system too, so the projection type plays no part and
  // 9000 is not returned.
  const F64 factor = get_elevation_factor(source);
  if (factor == 1.0) return 9001;
  if (factor == (source ? FEET_TO_METER : METER_TO_FEET)) return 9002;
  return 9003;
}

bool GeoConverter::set_ProjLinearUnitsGeoKey(U16 code, bool source)
{
  // Reverses get_ProjLinearUnitsGeoKey for 9001 to 9003. The 9000 it returns for longitude and
  // latitude falls to the default here, which warns and leaves the units unchanged.
  switch (code)
  {
  case 9001: set_coordinates_in_meter(source); return true;
  case 9002: set_coordinates_in_feet(source); return true;
  case 9003: set_coordinates_in_survey_feet(source); return true;
  default:
    std::fprintf(stderr, "WARNING: set_ProjLinearUnitsGeoKey: look-up for %d not implemented\n", code);
    return false;
  }
}

bool GeoConverter::set_VerticalUnitsGeoKey(U16 code)
{
  // There is no side to choose: the code sets the source side's elevation units and leaves the
  // target's alone.
  switch (code)
  {
  case 9001: set_elevation_in_meter(true); return true;
  case 9002: set_elevation_in_feet(true); return true;
  case 9003: set_elevation_in_survey_feet(true); return true;
  default:
    std::fprintf(stderr, "WARNING: set_VerticalUnitsGeoKey: look-up for %d not implemented\n", code);
    return false;
  }
}
