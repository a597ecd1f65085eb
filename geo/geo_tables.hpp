#ifndef GEO_GEO_TABLES_HPP
#define GEO_GEO_TABLES_HPP

#include "pointlib/types.hpp"

// The converter's constant reference data: the 24 reference ellipsoids and the four tables of
// United States state-plane zones (State Plane Coordinate Systems of 1927 and 1983, Lambert
// conformal conic and transverse Mercator zones) with the EPSG codes of their projected systems.

struct EllipsoidRow
{
  I32 id;
  const char* name;
  F64 equatorial_radius;
  F64 eccentricity_squared;
  F64 inverse_flattening;
};

// rows 1 to 24 are the ellipsoids of those ids; row 0 is a placeholder that is never selected
constexpr int ELLIPSOID_COUNT = 24;
extern const EllipsoidRow ellipsoid_list[ELLIPSOID_COUNT + 1];

// the ellipsoid id for an EPSG ellipsoid code, -1 when there is none
I32 ellipsoid_id_for_epsg_code(I32 epsg_ellipsoid_code);

// a zone row: EPSG code, zone name, false easting and northing in metres, latitude of origin and
// central meridian, then both standard parallels (LCC) or the scale factor (TM), in degrees; each
// table ends with a row of code 0 and no name
struct StatePlaneZone
{
  I16 geokey;
  const char* zone;
  F64 false_easting_meter;
  F64 false_northing_meter;
  F64 lat_origin_degree;
  F64 long_meridian_degree;
};

struct StatePlaneZoneLCC : StatePlaneZone
{
  F64 first_std_parallel_degree;
  F64 second_std_parallel_degree;
};

struct StatePlaneZoneTM : StatePlaneZone
{
  F64 scale_factor;
};

extern const StatePlaneZoneLCC* const state_plane_lcc_nad27_zones;
extern const StatePlaneZoneLCC* const state_plane_lcc_nad83_zones;
extern const StatePlaneZoneTM* const state_plane_tm_nad27_zones;
extern const StatePlaneZoneTM* const state_plane_tm_nad83_zones;

#endif
