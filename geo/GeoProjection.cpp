/*
 * Converts longitude and latitude in degrees to planar easting and northing on an ellipsoid, and
 * back. The conic, stereographic and transverse Mercator classes store their parameters at
 * construction, derive ellipsoid-dependent constants in compute_constants, and only read those in
 * forward and inverse. So compute_constants has to run first, with the same ellipsoid that is
 * later passed to the conversions. UTM and general transverse Mercator share one series engine and
 * differ in origin, scale and false offsets. Trigonometry runs in radians, with conversion at the
 * edges, and the base class merely passes geographic coordinates through.
 */
#include "geo/GeoProjection.hpp"

#include <cmath>
#include <cstdio>

// Map projections of the ellipsoid after the formulas published by the USGS (Lambert conformal
// conic, transverse Mercator, Albers equal-area conic) and, for the oblique stereographic, the
// double projection through the conformal sphere.

namespace {
// the t function of the conformal conic: tan(pi/4 - lat/2) / ((1 - e sin lat) / (1 + e sin lat))^(e/2)
F64 conic_t(F64 e, F64 latitude)
{
  // t falls from south to north: it is 1 at the equator, where tan(pi/4) = 1 and the power term is
  // 1, and tends to 0 at the north pole.
  const F64 s = std::sin(latitude);
  return std::tan(GEO_QUARTER_PI - 0.5 * latitude) / std::pow((1.0 - e * s) / (1.0 + e * s), 0.5 * e);
}

// cos lat / sqrt(1 - e^2 sin^2 lat)
F64 conic_m(F64 e2, F64 latitude)
{
  // This is the radius of the parallel divided by the equatorial radius: 1 at the equator,
  // shrinking to 0 at the poles.
  const F64 s = std::sin(latitude);
  return std::cos(latitude) / std::sqrt(1.0 - e2 * s * s);
}

// the latitude whose t function is t, by fixed-point iteration
F64 latitude_from_t(F64 e, F64 t)
{
  // The starting value is the exact answer for a sphere. With e = 0 the first pass reproduces it
  // and the loop ends at once.
  F64 latitude = GEO_HALF_PI - 2.0 * std::atan(t);
  for (int i = 0; i < 30; i++)
  {
    const F64 s = std::sin(latitude);
    // The eccentricity factor depends on the latitude being sought, so each pass evaluates it at
    // the previous estimate.
    const F64 next = GEO_HALF_PI - 2.0 * std::atan(t * std::pow((1.0 - e * s) / (1.0 + e * s), 0.5 * e));
    // The test must come before latitude is overwritten, since it compares the old and new
    // estimates. The newer one is kept either way, also when 30 passes run out.
    const bool done = std::fabs(next - latitude) < 1e-15;
    latitude = next;
    if (done) break;
  }
  return latitude;
}

// longitude difference folded into -pi .. pi
F64 fold_longitude(F64 radians)
{
  while (radians > GEO_PI) radians -= GEO_TWO_PI;
  while (radians < -GEO_PI) radians += GEO_TWO_PI;
  // A difference of 200 degrees comes out as -160, the shorter way round. Exactly -pi and pi are
  // both left as they are.
  return radians;
}
}  // namespace

GeoProjection::GeoProjection(I32 type, const char* name) : type(type) { set_name(name); }

// Null becomes an empty name, and longer text is cut to NAME_SIZE - 1 characters plus the
// terminator. The "%s" keeps percent signs in the text from being read as format directives.
void GeoProjection::set_name(const char* text) { std::snprintf(name, NAME_SIZE, "%s", text ? text : ""); }

// Handles just the two geographic types, where no projection takes place. For other types it
// returns false and leaves easting and northing untouched, so callers must check the result.
bool GeoProjection::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                            F64& northing) const
{
  (void)ellipsoid;
  switch (type)
  {
  case GEO_PROJECTION_LONG_LAT:
    easting = longitude;
    northing = latitude;
    return true;
  // The axes are swapped here: easting carries the latitude. The inverse has to swap them back the
  // same way.
  case GEO_PROJECTION_LAT_LONG:
    easting = latitude;
    northing = longitude;
    return true;
  default: return false;
  }
}

bool GeoProjection::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                            F64& latitude) const
{
  (void)ellipsoid;
  switch (type)
  {
  case GEO_PROJECTION_LONG_LAT:
    longitude = easting;
    latitude = northing;
    return true;
  case GEO_PROJECTION_LAT_LONG:
    latitude = easting;
    longitude = northing;
    return true;
  default: return false;
  }
}

// --- transverse Mercator ---------------------------------------------------------------------

void TransverseMercatorConstants::compute(const GeoEllipsoid& ellipsoid)
{
  const F64 a = ellipsoid.equatorial_radius;
  // n is the difference of the radii over their sum, a small number for a nearly round ellipsoid,
  // which is why the series can stop at the fifth power. On a sphere n = 0, leaving k1 = a and k2
  // to k5 at zero.
  const F64 n = (a - ellipsoid.polar_radius) / (a + ellipsoid.polar_radius);
  const F64 n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
  k1 = a * (1.0 - n + 1.25 * (n2 - n3) + 1.265625 * (n4 - n5));
  k2 = 1.5 * a * (n - n2 + 0.875 * (n3 - n4) + 0.859375 * n5);
  k3 = 0.9375 * a * (n2 - n3 + 0.75 * (n4 - n5));
  k4 = 0.7291666666666666 * a * (n3 - n4 + 0.6875 * n5);
  k5 = 0.615234375 * a * (n4 - n5);
}

// Distance along the meridian from the equator to phi, in radians, in the unit of the equatorial
// radius. It is negative for southern latitudes. The inverse differentiates this sum term by term,
// so the two must be changed together.
F64 TransverseMercatorConstants::meridian_arc(F64 phi) const
{
  return k1 * phi - k2 * std::sin(2.0 * phi) + k3 * std::sin(4.0 * phi) - k4 * std::sin(6.0 * phi) +
         k5 * std::sin(8.0 * phi);
}

// Yields coordinates relative to lat0 and lon0, without false offsets; callers add those. The
// result is a truncated power series in the longitude difference, so accuracy drops with distance
// from the central meridian.
void TransverseMercatorConstants::forward(const GeoEllipsoid& ellipsoid, F64 lat0, F64 lon0, F64 k0, F64 longitude,
                                          F64 latitude, F64& x, F64& y) const
{
  const F64 e2 = ellipsoid.eccentricity_squared;
  const F64 ep2 = ellipsoid.eccentricity_prime_squared;
  const F64 phi = latitude * GEO_DEG2RAD;
  const F64 s = std::sin(phi), c = std::cos(phi), t = std::tan(phi);
  // Radius of curvature at right angles to the meridian; it turns the angle A into a length.
  const F64 N = ellipsoid.equatorial_radius / std::sqrt(1.0 - e2 * s * s);
  const F64 T = t * t;
  const F64 C = ep2 * c * c;
  // Folding keeps points across the 180 degree meridian close: with lon0 = -177 and longitude 179
  // the raw difference is 356 degrees, folded to -4. Without it the series would be fed a huge A.
  const F64 A = fold_longitude((longitude - lon0) * GEO_DEG2RAD) * c;
  const F64 A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;
  // Only odd powers of A occur here and only even ones in y, so points mirrored about the central
  // meridian get opposite x and equal y. On the meridian itself x is 0 and y is the scaled arc
  // difference.
  x = k0 * N * (A + (1.0 - T + C) * A3 / 6.0 + (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * ep2) * A5 / 120.0);
  y = k0 * (meridian_arc(phi) - meridian_arc(lat0 * GEO_DEG2RAD) +
            N * t *
                (A2 / 2.0 + (5.0 - T + 9.0 * C + 4.0 * C * C) * A4 / 24.0 +
                 (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * ep2) * A6 / 720.0));
}

// Works in three stages: find the latitude on the central meridian with this northing, apply the
// inverse series for the offset x, then refine the result against forward. It expects false
// offsets to be removed already.
void TransverseMercatorConstants::inverse(const GeoEllipsoid& ellipsoid, F64 lat0, F64 lon0, F64 k0, F64 x, F64 y,
                                          F64& longitude, F64& latitude) const
{
  const F64 e2 = ellipsoid.eccentricity_squared;
  const F64 ep2 = ellipsoid.eccentricity_prime_squared;
  // footpoint latitude: the latitude whose meridian arc is the northing, by Newton steps on the arc
  const F64 M = meridian_arc(lat0 * GEO_DEG2RAD) + y / k0;
  // Dividing by the leading coefficient gives the exact latitude on a sphere and a close start on
  // an ellipsoid.
  F64 phi1 = M / k1;
  for (int i = 0; i < 30; i++)
  {
    // The derivative of meridian_arc with respect to phi, used to turn the arc error into a
    // latitude step.
    const F64 derivative = k1 - 2.0 * k2 * std::cos(2.0 * phi1) + 4.0 * k3 * std::cos(4.0 * phi1) -
                           6.0 * k4 * std::cos(6.0 * phi1) + 8.0 * k5 * std::cos(8.0 * phi1);
    const F64 step = (meridian_arc(phi1) - M) / derivative;
    phi1 -= step;
    if (std::fabs(step) < 1e-15) break;
  }
  const F64 s = std::sin(phi1), c = std::cos(phi1), t = std::tan(phi1);
  const F64 w = 1.0 - e2 * s * s;
  const F64 N1 = ellipsoid.equatorial_radius / std::sqrt(w);
  // Radius of curvature along the meridian. At the equator w = 1, so it is a * (1 - e2), smaller
  // than N1.
  const F64 R1 = ellipsoid.equatorial_radius * (1.0 - e2) / (w * std::sqrt(w));
  const F64 T1 = t * t;
  const F64 C1 = ep2 * c * c;
  // D plays the part that A has in forward: the offset from the central meridian as an angle, with
  // the scale factor removed.
  const F64 D = x / (N1 * k0);
  const F64 D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;
  // The leading correction takes the sign of t, so it moves the latitude from the footpoint
  // towards the equator in both hemispheres.
  F64 phi = phi1 - (N1 * t / R1) *
                       (D2 / 2.0 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * ep2) * D4 / 24.0 +
                        (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * ep2 - 3.0 * C1 * C1) * D6 / 720.0);
  F64 lambda = (D - (1.0 + 2.0 * T1 + C1) * D3 / 6.0 +
                (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * ep2 + 24.0 * T1 * T1) * D5 / 120.0) /
               c;
  // the two series are not exact inverses of each other: Newton steps on the forward series make
  // the result reproduce the easting and northing to far below a millimetre
  longitude = lon0 + lambda * GEO_RAD2DEG;
  // Back to degrees before refining, because forward takes degrees and the steps below are in
  // degrees too. The longitude is not folded: lon0 = 177 with a point 4 degrees east gives 181,
  // which forward accepts.
  latitude = phi * GEO_RAD2DEG;
  for (int i = 0; i < 8; i++)
  {
    F64 fx, fy, gx, gy, hx, hy;
    // A step of 1e-7 degrees is about a centimetre on an Earth-sized ellipsoid, used for one-sided
    // difference quotients.
    const F64 h = 1e-7;
    forward(ellipsoid, lat0, lon0, k0, longitude, latitude, fx, fy);
    const F64 dx = x - fx, dy = y - fy;
    // Testing the residual before the two extra forward calls makes an already good estimate cost
    // a single call. After eight rounds the last estimate stands.
    if (std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10) break;
    forward(ellipsoid, lat0, lon0, k0, longitude + h, latitude, gx, gy);
    forward(ellipsoid, lat0, lon0, k0, longitude, latitude + h, hx, hy);
    // The first index picks x or y, the second longitude or latitude: j12 is the change of x per
    // degree of latitude.
    const F64 j11 = (gx - fx) / h, j21 = (gy - fy) / h, j12 = (hx - fx) / h, j22 = (hy - fy) / h;
    const F64 det = j11 * j22 - j12 * j21;
    // A singular matrix gives no usable step, so the current estimate is kept rather than divided
    // by zero.
    if (det == 0.0) break;
    // Cramer's rule for the 2 by 2 system. Both residuals were taken at the old point, so updating
    // longitude first does not disturb the latitude step.
    longitude += (j22 * dx - j12 * dy) / det;
    latitude += (j11 * dy - j21 * dx) / det;
  }
}

// The central meridian follows from six-degree zones: zone 1 gives -177, zone 31 gives 3 and zone
// 60 gives 177.
GeoProjectionUTM::GeoProjectionUTM(I32 zone, char letter, bool northern)
    : GeoProjection(GEO_PROJECTION_UTM, ""), utm_zone_number(zone), utm_zone_letter(letter),
      utm_northern_hemisphere(northern), utm_long_origin(zone * 6 - 183)
{}

// These constants depend on the ellipsoid alone, not on zone or hemisphere.
void GeoProjectionUTM::compute_constants(const GeoEllipsoid& ellipsoid) { tm.compute(ellipsoid); }

bool GeoProjectionUTM::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                               F64& northing) const
{
  // A zone below 1 is refused before anything is written, so the outputs keep their old values.
  if (utm_zone_number < 1) return false;
  F64 x, y;
  tm.forward(ellipsoid, 0.0, utm_long_origin, 0.9996, longitude, latitude, x, y);
  easting = x + 500000.0;
  // South of the equator y is negative, and the offset makes it positive: y = -1000 becomes
  // 9999000. The hemisphere flag decides this, not the sign of the latitude, so the inverse must
  // use the same flag.
  northing = utm_northern_hemisphere ? y : y + 10000000.0;
  return true;
}

bool GeoProjectionUTM::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                               F64& latitude) const
{
  if (utm_zone_number < 1) return false;
  const F64 y = utm_northern_hemisphere ? northing : northing - 10000000.0;
  // Both offsets come off first, because the shared engine measures from the equator and the
  // central meridian.
  tm.inverse(ellipsoid, 0.0, utm_long_origin, 0.9996, easting - 500000.0, y, longitude, latitude);
  return true;
}

GeoProjectionTM::GeoProjectionTM(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian,
                                 F64 scale_factor)
    : GeoProjection(GEO_PROJECTION_TM, "Transverse Mercator"), tm_false_easting_meter(false_easting),
      tm_false_northing_meter(false_northing), tm_lat_origin_degree(lat_origin), tm_long_meridian_degree(long_meridian),
      tm_scale_factor(scale_factor), tm_lat_origin_radian(lat_origin * GEO_DEG2RAD),
      tm_long_meridian_radian(long_meridian * GEO_DEG2RAD)
{}

void GeoProjectionTM::compute_constants(const GeoEllipsoid& ellipsoid) { tm.compute(ellipsoid); }

bool GeoProjectionTM::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                              F64& northing) const
{
  F64 x, y;
  // The engine takes the origin in degrees and converts it itself, so the degree members are
  // passed, not the radian ones.
  tm.forward(ellipsoid, tm_lat_origin_degree, tm_long_meridian_degree, tm_scale_factor, longitude, latitude, x, y);
  easting = x + tm_false_easting_meter;
  northing = y + tm_false_northing_meter;
  return true;
}

bool GeoProjectionTM::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                              F64& latitude) const
{
  tm.inverse(ellipsoid, tm_lat_origin_degree, tm_long_meridian_degree, tm_scale_factor,
             easting - tm_false_easting_meter, northing - tm_false_northing_meter, longitude, latitude);
  return true;
}

// --- Lambert conformal conic -----------------------------------------------------------------

GeoProjectionLCC::GeoProjectionLCC(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian,
                                   F64 first_parallel, F64 second_parallel)
    : GeoProjection(GEO_PROJECTION_LCC, "Lambert Conformal Conic"), lcc_false_easting_meter(false_easting),
      lcc_false_northing_meter(false_northing), lcc_lat_origin_degree(lat_origin),
      lcc_long_meridian_degree(long_meridian), lcc_first_std_parallel_degree(first_parallel),
      lcc_second_std_parallel_degree(second_parallel), lcc_lat_origin_radian(lat_origin * GEO_DEG2RAD),
      lcc_long_meridian_radian(long_meridian * GEO_DEG2RAD),
      lcc_first_std_parallel_radian(first_parallel * GEO_DEG2RAD),
      lcc_second_std_parallel_radian(second_parallel * GEO_DEG2RAD)
{}

// Derives the cone constant lcc_n, the radius factor lcc_aF and the radius lcc_rho0 of the
// origin's parallel. The order matters, as each one uses those before it.
void GeoProjectionLCC::compute_constants(const GeoEllipsoid& ellipsoid)
{
  const F64 e = ellipsoid.eccentricity;
  const F64 e2 = ellipsoid.eccentricity_squared;
  const F64 m1 = conic_m(e2, lcc_first_std_parallel_radian);
  const F64 m2 = conic_m(e2, lcc_second_std_parallel_radian);
  const F64 t0 = conic_t(e, lcc_lat_origin_radian);
  const F64 t1 = conic_t(e, lcc_first_std_parallel_radian);
  const F64 t2 = conic_t(e, lcc_second_std_parallel_radian);
  // With equal parallels the quotient of logarithms would be 0 / 0. The cone then touches along a
  // single parallel and n is its sine, for instance 0.5 at 30 degrees.
  if (std::fabs(lcc_first_std_parallel_radian - lcc_second_std_parallel_radian) > 1e-10)
    lcc_n = (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
  else
    lcc_n = std::sin(lcc_first_std_parallel_radian);
  // Chosen so that the radius at the first parallel is a * m1 / n. Times the angle n * dlon this
  // gives a * m1 * dlon, the true length along that parallel. The factor has the same sign as n.
  lcc_aF = ellipsoid.equatorial_radius * m1 / (lcc_n * std::pow(t1, lcc_n));
  // Zero raised to a negative power is infinite, so that case is set to 0; forward applies the
  // same rule.
  lcc_rho0 = (t0 == 0.0 && lcc_n < 0.0) ? 0.0 : lcc_aF * std::pow(t0, lcc_n);
}

bool GeoProjectionLCC::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                               F64& northing) const
{
  const F64 t = conic_t(ellipsoid.eccentricity, latitude * GEO_DEG2RAD);
  // Distance from the cone's apex, negative when n is negative.
  const F64 rho = (t == 0.0 && lcc_n < 0.0) ? 0.0 : lcc_aF * std::pow(t, lcc_n);
  // Longitude differences shrink by n on the unrolled cone: with n = 0.5, 10 degrees become 5. The
  // fold has to precede the multiplication, because a full turn is no longer 2 pi afterwards.
  const F64 theta = lcc_n * fold_longitude(longitude * GEO_DEG2RAD - lcc_long_meridian_radian);
  easting = lcc_false_easting_meter + rho * std::sin(theta);
  northing = lcc_false_northing_meter + lcc_rho0 - rho * std::cos(theta);
  return true;
}

bool GeoProjectionLCC::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                               F64& latitude) const
{
  const F64 x = easting - lcc_false_easting_meter;
  // Measured from the apex, this equals rho * cos(theta) of forward.
  const F64 y = lcc_rho0 - (northing - lcc_false_northing_meter);
  const F64 sign = lcc_n < 0.0 ? -1.0 : 1.0;
  // The radius regains the sign of n, so rho / lcc_aF below is not negative. A negative base with
  // a fractional exponent would give NaN.
  const F64 rho = sign * std::sqrt(x * x + y * y);
  // Both arguments carry the sign, which cancels the negative rho of a southern cone. Otherwise
  // theta would be off by half a turn.
  const F64 theta = std::atan2(sign * x, sign * y);
  const F64 t = std::pow(rho / lcc_aF, 1.0 / lcc_n);
  latitude = latitude_from_t(ellipsoid.eccentricity, t) * GEO_RAD2DEG;
  longitude = (theta / lcc_n + lcc_long_meridian_radian) * GEO_RAD2DEG;
  return true;
}

// --- Albers equal-area conic -----------------------------------------------------------------

GeoProjectionAEAC::GeoProjectionAEAC(F64 false_easting, F64 false_northing, F64 latitude_of_center,
                                     F64 longitude_of_center, F64 first_parallel, F64 second_parallel)
    : GeoProjection(GEO_PROJECTION_AEAC, "Albers Equal Area Conic"), aeac_false_easting_meter(false_easting),
      aeac_false_northing_meter(false_northing), aeac_latitude_of_center_degree(latitude_of_center),
      aeac_longitude_of_center_degree(longitude_of_center), aeac_first_std_parallel_degree(first_parallel),
      aeac_second_std_parallel_degree(second_parallel),
      aeac_latitude_of_center_radian(latitude_of_center * GEO_DEG2RAD),
      aeac_longitude_of_center_radian(longitude_of_center * GEO_DEG2RAD),
      aeac_first_std_parallel_radian(first_parallel * GEO_DEG2RAD),
      aeac_second_std_parallel_radian(second_parallel * GEO_DEG2RAD)
{}

// q(lat) = (1 - e^2) [sin / (1 - e^2 sin^2) - 1/(2e) ln((1 - e sin) / (1 + e sin))]
F64 GeoProjectionAEAC::q_of(const GeoEllipsoid& ellipsoid, F64 s) const
{
  const F64 e = ellipsoid.eccentricity;
  const F64 e2 = ellipsoid.eccentricity_squared;
  // For a sphere the logarithm term would be 0 / 0; its limit gives q = 2 sin(lat).
  if (e == 0.0) return 2.0 * s;
  return aeac_one_minus_e2 * (s / (1.0 - e2 * s * s) - std::log((1.0 - e * s) / (1.0 + e * s)) / aeac_two_e);
}

void GeoProjectionAEAC::compute_constants(const GeoEllipsoid& ellipsoid)
{
  const F64 e2 = ellipsoid.eccentricity_squared;
  // This and aeac_two_e must be set before the q_of calls below, which read both members.
  aeac_one_minus_e2 = 1.0 - e2;
  aeac_two_e = 2.0 * ellipsoid.eccentricity;
  const F64 m1 = conic_m(e2, aeac_first_std_parallel_radian);
  const F64 m2 = conic_m(e2, aeac_second_std_parallel_radian);
  const F64 q0 = q_of(ellipsoid, std::sin(aeac_latitude_of_center_radian));
  const F64 q1 = q_of(ellipsoid, std::sin(aeac_first_std_parallel_radian));
  const F64 q2 = q_of(ellipsoid, std::sin(aeac_second_std_parallel_radian));
  if (std::fabs(aeac_first_std_parallel_radian - aeac_second_std_parallel_radian) > 1e-10)
    aeac_n = (m1 * m1 - m2 * m2) / (q2 - q1);
  else
    aeac_n = std::sin(aeac_first_std_parallel_radian);
  // With this value C - n * q1 equals m1 squared, so the radius at the first parallel is a * m1 /
  // n and that parallel keeps its true length.
  aeac_C = m1 * m1 + aeac_n * q1;
  aeac_Albers_a_OVER_n = ellipsoid.equatorial_radius / aeac_n;
  aeac_rho0 = aeac_Albers_a_OVER_n * std::sqrt(aeac_C - aeac_n * q0);
}

bool GeoProjectionAEAC::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                                F64& northing) const
{
  const F64 q = q_of(ellipsoid, std::sin(latitude * GEO_DEG2RAD));
  // The root is not negative, so the sign of rho comes from n through aeac_Albers_a_OVER_n.
  const F64 rho = aeac_Albers_a_OVER_n * std::sqrt(aeac_C - aeac_n * q);
  const F64 theta = aeac_n * fold_longitude(longitude * GEO_DEG2RAD - aeac_longitude_of_center_radian);
  easting = aeac_false_easting_meter + rho * std::sin(theta);
  northing = aeac_false_northing_meter + aeac_rho0 - rho * std::cos(theta);
  return true;
}

bool GeoProjectionAEAC::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                                F64& latitude) const
{
  const F64 e = ellipsoid.eccentricity;
  const F64 e2 = ellipsoid.eccentricity_squared;
  const F64 x = easting - aeac_false_easting_meter;
  const F64 y = aeac_rho0 - (northing - aeac_false_northing_meter);
  const F64 sign = aeac_n < 0.0 ? -1.0 : 1.0;
  // Unlike in the Lambert inverse, rho can stay unsigned, since only its square is used; theta
  // still needs the sign.
  const F64 rho = std::sqrt(x * x + y * y);
  const F64 theta = std::atan2(sign * x, sign * y);
  const F64 rho_n_over_a = rho / aeac_Albers_a_OVER_n;
  const F64 q = (aeac_C - rho_n_over_a * rho_n_over_a) / aeac_n;
  // Half of q is the sine of the latitude on a sphere. Clamping stops rounding just past 1 from
  // turning asin into NaN. With e = 0 this is already final and the loop is skipped, which also
  // avoids dividing by aeac_two_e = 0.
  F64 phi = std::asin(std::fmax(-1.0, std::fmin(1.0, 0.5 * q)));
  for (int i = 0; i < 30 && e != 0.0; i++)
  {
    const F64 s = std::sin(phi);
    const F64 w = 1.0 - e2 * s * s;
    // A Newton step on q_of: the bracket is the remaining error in q over 1 - e2, and the factor
    // in front is the inverse of that expression's slope.
    const F64 step = w * w / (2.0 * std::cos(phi)) *
                     (q / aeac_one_minus_e2 - s / w + std::log((1.0 - e * s) / (1.0 + e * s)) / aeac_two_e);
    phi += step;
    if (std::fabs(step) < 1e-15) break;
  }
  latitude = phi * GEO_RAD2DEG;
  longitude = (aeac_longitude_of_center_radian + theta / aeac_n) * GEO_RAD2DEG;
  return true;
}

// --- Hotine oblique Mercator (parameters only) ------------------------------------------------

GeoProjectionHOM::GeoProjectionHOM(F64 false_easting, F64 false_northing, F64 latitude_of_center,
                                   F64 longitude_of_center, F64 azimuth, F64 rectified_grid_angle, F64 scale_factor)
    : GeoProjection(GEO_PROJECTION_HOM, "Hotine Oblique Mercator"), hom_false_easting_meter(false_easting),
      hom_false_northing_meter(false_northing), hom_latitude_of_center_degree(latitude_of_center),
      hom_longitude_of_center_degree(longitude_of_center), hom_azimuth_degree(azimuth),
      hom_rectified_grid_angle_degree(rectified_grid_angle), hom_scale_factor(scale_factor)
{}

// --- oblique stereographic -------------------------------------------------------------------

GeoProjectionOS::GeoProjectionOS(F64 false_easting, F64 false_northing, F64 lat_origin, F64 long_meridian,
                                 F64 scale_factor)
    : GeoProjection(GEO_PROJECTION_OS, "Oblique Stereographic"), os_false_easting_meter(false_easting),
      os_false_northing_meter(false_northing), os_lat_origin_degree(lat_origin), os_long_meridian_degree(long_meridian),
      os_scale_factor(scale_factor), os_lat_origin_radian(lat_origin * GEO_DEG2RAD),
      os_long_meridian_radian(long_meridian * GEO_DEG2RAD)
{}

// the latitude on the conformal sphere: tan(pi/4 + chi/2) = K tan^C(pi/4 + lat/2) ((1 - e sin) / (1 + e sin))^(eC/2)
F64 GeoProjectionOS::conformal_latitude(const GeoEllipsoid& ellipsoid, F64 phi) const
{
  // Reads os_K, os_C and os_ratexp. On a sphere these are 1, 1 and 0, and the result equals phi.
  const F64 es = ellipsoid.eccentricity * std::sin(phi);
  return 2.0 * std::atan(os_K * std::pow(std::tan(GEO_QUARTER_PI + 0.5 * phi), os_C) *
                         std::pow((1.0 - es) / (1.0 + es), os_ratexp)) -
         GEO_HALF_PI;
}

void GeoProjectionOS::compute_constants(const GeoEllipsoid& ellipsoid)
{
  const F64 e2 = ellipsoid.eccentricity_squared;
  const F64 e = ellipsoid.eccentricity;
  const F64 s0 = std::sin(os_lat_origin_radian);
  const F64 c0 = std::cos(os_lat_origin_radian);
  // Twice the radius of the conformal sphere for an equatorial radius of 1; the real size and the
  // scale factor enter later through os_gf.
  os_R2 = 2.0 * std::sqrt(1.0 - e2) / (1.0 - e2 * s0 * s0);
  os_C = std::sqrt(1.0 + e2 * c0 * c0 * c0 * c0 / (1.0 - e2));
  os_ratexp = 0.5 * os_C * e;
  // the conformal sphere touches the ellipsoid at the origin: sin chi0 = sin lat0 / C, and K makes
  // the origin map onto that latitude
  os_phic0 = std::asin(s0 / os_C);
  os_sinc0 = std::sin(os_phic0);
  os_cosc0 = std::cos(os_phic0);
  // This is the formula of conformal_latitude solved for K at the origin, so it needs os_C,
  // os_ratexp and os_phic0 to be ready.
  os_K = std::tan(GEO_QUARTER_PI + 0.5 * os_phic0) /
         (std::pow(std::tan(GEO_QUARTER_PI + 0.5 * os_lat_origin_radian), os_C) *
          std::pow((1.0 - e * s0) / (1.0 + e * s0), os_ratexp));
  os_gf = ellipsoid.equatorial_radius * os_scale_factor;
}

bool GeoProjectionOS::forward(const GeoEllipsoid& ellipsoid, F64 longitude, F64 latitude, F64& easting,
                              F64& northing) const
{
  const F64 chi = conformal_latitude(ellipsoid, latitude * GEO_DEG2RAD);
  // Longitudes on the conformal sphere are stretched by C; the inverse divides by it again.
  const F64 dlambda = os_C * fold_longitude(longitude * GEO_DEG2RAD - os_long_meridian_radian);
  const F64 sc = std::sin(chi), cc = std::cos(chi), cl = std::cos(dlambda);
  // B is 1 + cos(c), with c the angular distance from the origin. It is 2 at the origin and falls
  // to 0 at the opposite point of the sphere, where the projection runs to infinity.
  const F64 B = 1.0 + sc * os_sinc0 + cc * os_cosc0 * cl;
  const F64 two_R_k0 = os_R2 * os_gf;
  easting = os_false_easting_meter + two_R_k0 * cc * std::sin(dlambda) / B;
  northing = os_false_northing_meter + two_R_k0 * (sc * os_cosc0 - cc * os_sinc0 * cl) / B;
  return true;
}

bool GeoProjectionOS::inverse(const GeoEllipsoid& ellipsoid, F64 easting, F64 northing, F64& longitude,
                              F64& latitude) const
{
  const F64 x = easting - os_false_easting_meter;
  const F64 y = northing - os_false_northing_meter;
  const F64 two_R_k0 = os_R2 * os_gf;
  const F64 rho = std::sqrt(x * x + y * y);
  // At the exact origin rho is 0 and the formulas below would divide by it, so the origin's own
  // values are preset.
  F64 chi = os_phic0;
  F64 dlambda = 0.0;
  if (rho > 0.0)
  {
    // Undoes rho = two_R_k0 * tan(c / 2): a point at rho = two_R_k0 lies 90 degrees from the
    // origin.
    const F64 c = 2.0 * std::atan(rho / two_R_k0);
    const F64 sc = std::sin(c), cc = std::cos(c);
    chi = std::asin(std::fmax(-1.0, std::fmin(1.0, cc * os_sinc0 + y * sc * os_cosc0 / rho)));
    // Taking both components with atan2 keeps the right quadrant, even for points beyond a pole.
    dlambda = std::atan2(x * sc, rho * os_cosc0 * cc - y * os_sinc0 * sc);
  }
  // invert the conformal latitude by fixed-point iteration on the ellipsoid's latitude
  const F64 e = ellipsoid.eccentricity;
  // K does not depend on the latitude, so it is divided out once before the loop.
  const F64 target = std::tan(GEO_QUARTER_PI + 0.5 * chi) / os_K;
  F64 phi = chi;
  for (int i = 0; i < 50; i++)
  {
    const F64 es = e * std::sin(phi);
    // Solves the conformal formula for the latitude, with the eccentricity factor taken at the
    // previous estimate. On a sphere that factor is 1 and the starting value chi is already the
    // answer.
    const F64 next =
        2.0 * std::atan(std::pow(target / std::pow((1.0 - es) / (1.0 + es), os_ratexp), 1.0 / os_C)) - GEO_HALF_PI;
    const bool done = std::fabs(next - phi) < 1e-15;
    phi = next;
    if (done) break;
  }
  latitude = phi * GEO_RAD2DEG;
  longitude = (os_long_meridian_radian + dlambda / os_C) * GEO_RAD2DEG;
  return true;
}
