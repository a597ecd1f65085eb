#ifndef GEO_GEOPROJECTION_HPP
#define GEO_GEOPROJECTION_HPP

#include "pointlib/types.hpp"

// The reference ellipsoid in use and the projection objects that the geo-projection converter
// records for each side. A projection holds its parameters (angles in decimal degrees, eastings and
// northings in metres) and the constants derived from them and the ellipsoid; `forward` and
// `inverse` turn geographic coordinates into projected ones and back with those constants.

constexpr F64 GEO_PI = 3.141592653589793;
constexpr F64 GEO_TWO_PI = 6.283185307179586;
constexpr F64 GEO_HALF_PI = 1.5707963267948966;
constexpr F64 GEO_QUARTER_PI = 0.7853981633974483;
constexpr F64 GEO_DEG2RAD = 0.017453292519943295;
constexpr F64 GEO_RAD2DEG = 57.29577951308232;

// the converter's current ellipsoid: a row of the ellipsoid table with its derived values
struct GeoEllipsoid
{
  I32 id = -1;
  const char* name = "";
  F64 equatorial_radius = 0.0;  // a
  F64 polar_radius = 0.0;       // b = a sqrt(1 - e^2)
  F64 eccentricity_squared = 0.0;
  F64 inverse_flattening = 0.0;
  F64 eccentricity_prime_squared = 0.0;  // e^2 / (1 - e^2)
  F64 eccentricity = 0.0;
  F64 eccentricity_e1 = 0.0;  // (1 - sqrt(1 - e^2)) / (1 + sqrt(1 - e^2))
};

// projection types, stored in GeoProjection::type
enum GeoProjectionType : I32
{
  GEO_PROJECTION_UTM = 0,
  GEO_PROJECTION_LCC = 1,
  GEO_PROJECTION_TM = 2,
  GEO_PROJECTION_LONG_LAT = 3,
  GEO_PROJECTION_LAT_LONG = 4,
  GEO_PROJECTION_ECEF = 5,
  GEO_PROJECTION_AEAC = 6,
  GEO_PROJECTION_HOM = 7,
  GEO_PROJECTION_OS = 8,
  GEO_PROJECTION_NONE = 9,
};

// the common head of every projection: type, name (at most 255 characters) and EPSG code (0 = none)
class GeoProjection
{
public:
  static constexpr int NAME_SIZE = 256;

  I32 type;
  char name[NAME_SIZE];
  I32 geokey = 0;

  GeoProjection(I32 type, const char* name);
  virtual ~GeoProjection() = default;

  // derives the constants that depend on the ellipsoid (nothing for types without constants)
  virtual void compute_constants(const GeoEllipsoid&) {}
  // longitude and latitude in degrees to easting and northing in metres (for ECEF: x, y and z with
  // the height); false for projections that compute nothing
  virtual bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const;
  virtual bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const;

  void set_name(const char* text);
};

// meridian-arc and series constants of a transverse Mercator on one ellipsoid, shared by the TM and
// the UTM projection
struct TransverseMercatorConstants
{
  F64 k1 = 0.0, k2 = 0.0, k3 = 0.0, k4 = 0.0, k5 = 0.0;

  void compute(const GeoEllipsoid& ellipsoid);
  F64 meridian_arc(F64 latitude_radians) const;
  void forward(const GeoEllipsoid& ellipsoid, F64 latitude_of_origin, F64 central_meridian, F64 scale_factor,
               F64 longitude, F64 latitude, F64& x, F64& y) const;
  void inverse(const GeoEllipsoid& ellipsoid, F64 latitude_of_origin, F64 central_meridian, F64 scale_factor, F64 x,
               F64 y, F64& longitude, F64& latitude) const;
};

class GeoProjectionUTM : public GeoProjection
{
public:
  I32 utm_zone_number;  // -1: chosen from the data by the tool
  char utm_zone_letter;
  bool utm_northern_hemisphere;
  I32 utm_long_origin;  // zone * 6 - 183
  TransverseMercatorConstants tm;

  GeoProjectionUTM(I32 zone, char letter, bool northern);
  void compute_constants(const GeoEllipsoid& ellipsoid) override;
  bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const override;
  bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const override;
};

class GeoProjectionLCC : public GeoProjection
{
public:
  F64 lcc_false_easting_meter;
  F64 lcc_false_northing_meter;
  F64 lcc_lat_origin_degree;
  F64 lcc_long_meridian_degree;
  F64 lcc_first_std_parallel_degree;
  F64 lcc_second_std_parallel_degree;
  F64 lcc_lat_origin_radian;
  F64 lcc_long_meridian_radian;
  F64 lcc_first_std_parallel_radian;
  F64 lcc_second_std_parallel_radian;
  F64 lcc_n = 0.0;
  F64 lcc_aF = 0.0;  // the semi-major axis times F
  F64 lcc_rho0 = 0.0;

  GeoProjectionLCC(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian, F64 first_parallel,
                   F64 second_parallel);
  void compute_constants(const GeoEllipsoid& ellipsoid) override;
  bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const override;
  bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const override;
};

class GeoProjectionTM : public GeoProjection
{
public:
  F64 tm_false_easting_meter;
  F64 tm_false_northing_meter;
  F64 tm_lat_origin_degree;
  F64 tm_long_meridian_degree;
  F64 tm_scale_factor;
  F64 tm_lat_origin_radian;
  F64 tm_long_meridian_radian;
  TransverseMercatorConstants tm;

  GeoProjectionTM(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian, F64 scale_factor);
  void compute_constants(const GeoEllipsoid& ellipsoid) override;
  bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const override;
  bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const override;
};

class GeoProjectionAEAC : public GeoProjection
{
public:
  F64 aeac_false_easting_meter;
  F64 aeac_false_northing_meter;
  F64 aeac_latitude_of_center_degree;
  F64 aeac_longitude_of_center_degree;
  F64 aeac_first_std_parallel_degree;
  F64 aeac_second_std_parallel_degree;
  F64 aeac_latitude_of_center_radian;
  F64 aeac_longitude_of_center_radian;
  F64 aeac_first_std_parallel_radian;
  F64 aeac_second_std_parallel_radian;
  F64 aeac_one_minus_e2 = 0.0;
  F64 aeac_two_e = 0.0;
  F64 aeac_n = 0.0;
  F64 aeac_C = 0.0;
  F64 aeac_rho0 = 0.0;
  F64 aeac_Albers_a_OVER_n = 0.0;

  GeoProjectionAEAC(F64 false_easting, F64 false_northing, F64 latitude_of_center, F64 longitude_of_center,
                    F64 first_parallel, F64 second_parallel);
  void compute_constants(const GeoEllipsoid& ellipsoid) override;
  bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const override;
  bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const override;

private:
  F64 q_of(const GeoEllipsoid& ellipsoid, F64 sin_latitude) const;
};

class GeoProjectionHOM : public GeoProjection
{
public:
  F64 hom_false_easting_meter;
  F64 hom_false_northing_meter;
  F64 hom_latitude_of_center_degree;
  F64 hom_longitude_of_center_degree;
  F64 hom_azimuth_degree;
  F64 hom_rectified_grid_angle_degree;
  F64 hom_scale_factor;

  GeoProjectionHOM(F64 false_easting, F64 false_northing, F64 latitude_of_center, F64 longitude_of_center, F64 azimuth,
                   F64 rectified_grid_angle, F64 scale_factor);
};

class GeoProjectionOS : public GeoProjection
{
public:
  F64 os_false_easting_meter;
  F64 os_false_northing_meter;
  F64 os_lat_origin_degree;
  F64 os_long_meridian_degree;
  F64 os_scale_factor;
  F64 os_lat_origin_radian;
  F64 os_long_meridian_radian;
  F64 os_R2 = 0.0;     // 2 sqrt(1 - e^2) / (1 - e^2 sin^2 lat0): twice the conformal sphere's radius over a
  F64 os_C = 0.0;      // the sphere's exponent sqrt(1 + e^2 cos^4 lat0 / (1 - e^2))
  F64 os_phic0 = 0.0;  // conformal latitude of the origin
  F64 os_sinc0 = 0.0;
  F64 os_cosc0 = 0.0;
  F64 os_ratexp = 0.0;  // e times the exponent, halved
  F64 os_K = 0.0;       // scale constant of the conformal sphere
  F64 os_gf = 0.0;      // a times the scale factor

  GeoProjectionOS(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian, F64 scale_factor);
  void compute_constants(const GeoEllipsoid& ellipsoid) override;
  bool forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting, F64& northing) const override;
  bool inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude, F64& latitude) const override;

private:
  F64 conformal_latitude(const GeoEllipsoid& ellipsoid, F64 latitude) const;
};

#endif
