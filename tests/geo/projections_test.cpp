/*
 * Checks the projections of GeoConverter against known coordinates, against their own inverses and
 * after a change of ellipsoid. The table-driven tests build a new converter for each case, set its
 * ellipsoid, install one projection through a stored function and convert degrees, longitude
 * first, to easting and northing. No converter is shared between cases or tests, so settings
 * cannot leak from one to another. The conversions tell by their return value whether they
 * computed anything, and the last test pins down when they must refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "geo/GeoConverter.hpp"

// The projections' formulas: published example points, and forward-inverse round trips.

namespace {
// Roughly one degree of latitude on the ground, 40075 km / 360. It only scales differences that
// should be close to zero, so a rounded value is enough: 1e-6 m is about 9e-12 degrees.
constexpr F64 METRES_PER_DEGREE = 111320.0;
}

TEST(Projections, PublishedExamplePointsAreReproduced)
{
  struct Case
  {
    const char* what;
    I32 ellipsoid;
    std::function<void(GeoConverter&)> install;
    F64 longitude, latitude, easting, northing, tolerance;
  };
  // The central meridian of zone 33 is 33 * 6 - 183 = 15 degrees, so the easting there is the
  // false easting of 500000, and the northing at 45 degrees is the meridian arc times the scale,
  // 0.9996 * 4984944.378 = 4982950.400. Band M lies south of the equator, which adds the false
  // northing of 10000000.
  const Case cases[] = {
      {"transverse Mercator on Clarke 1866", 5,
       [](GeoConverter& g) { g.set_transverse_mercator_projection(0, 0, 0, -75, 0.9996, nullptr); }, -73.5, 40.5,
       127106.5, 4484124.4, 0.1},
      {"Lambert conformal conic on Clarke 1866", 5,
       [](GeoConverter& g) { g.set_lcc_projection(0, 0, 23, -96, 33, 45, nullptr); }, -75, 35, 1894410.9, 1564649.5,
       0.1},
      {"Albers equal-area conic on Clarke 1866", 5,
       [](GeoConverter& g) { g.set_albers_equal_area_conic_projection(0, 0, 23, -96, 29.5, 45.5, nullptr); }, -75, 35,
       1885472.7, 1535925.0, 0.1},
      {"oblique stereographic on Bessel 1841", 3,
       [](GeoConverter& g) {
         g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.38763888888889, 0.9999079,
                                                nullptr);
       },
       6, 53, 196105.283, 557057.739, 0.01},
      {"UTM on the central meridian", 23, [](GeoConverter& g) { g.set_utm_projection("33N", nullptr); }, 15, 45,
       500000.0, 0.9996 * 4984944.378, 0.01},
      {"UTM at the equator", 23, [](GeoConverter& g) { g.set_utm_projection("33N", nullptr); }, 15, 0, 500000.0, 0.0,
       1e-6},
      {"southern UTM at the equator", 23, [](GeoConverter& g) { g.set_utm_projection("33M", nullptr); }, 15, 0,
       500000.0, 10000000.0, 1e-6},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    geo.set_ellipsoid(c.ellipsoid);
    c.install(geo);
    F64 easting, northing;
    // The outputs start uninitialised, so a refused conversion has to leave the test before they
    // are compared.
    ASSERT_TRUE(geo.to_projection(c.longitude, c.latitude, easting, northing)) << c.what;
    EXPECT_NEAR(easting, c.easting, c.tolerance) << c.what;
    EXPECT_NEAR(northing, c.northing, c.tolerance) << c.what;
  }
}

TEST(Projections, ConstantsFollowTheEllipsoid)
{
  GeoConverter geo;
  geo.set_lcc_projection(0, 0, 23, -96, 33, 45, nullptr);
  F64 wgs84_easting, easting, northing;
  ASSERT_TRUE(geo.to_projection(-75, 35, wgs84_easting, northing));
  // The projection is already installed here, so its constants must be derived again for the new
  // ellipsoid. The expected easting is that of the Clarke 1866 row in the table above.
  geo.set_ellipsoid(5);
  ASSERT_TRUE(geo.to_projection(-75, 35, easting, northing));
  EXPECT_NEAR(easting, 1894410.9, 0.1);
  EXPECT_GT(std::fabs(easting - wgs84_easting), 1.0);
}

TEST(Projections, ForwardAndInverseRoundTrip)
{
  struct Case
  {
    const char* what;
    I32 ellipsoid;
    std::function<void(GeoConverter&)> install;
    // The grid reaches this many degrees to either side in longitude and half as many in latitude:
    // UTM 33 north with spread 4 covers 11 to 19 east and 43 to 47 north.
    F64 center_longitude, center_latitude, spread;
  };
  const Case cases[] = {
      {"UTM 33 north", 23, [](GeoConverter& g) { g.set_utm_projection("33N", nullptr); }, 15, 45, 4},
      {"UTM 55 south", 11, [](GeoConverter& g) { g.set_utm_projection(55, false, nullptr); }, 147, -35, 4},
      {"UTM 10 north far from the meridian", 5, [](GeoConverter& g) { g.set_utm_projection("10U", nullptr); }, -123, 50,
       8},
      {"transverse Mercator in survey feet zone", 11,
       [](GeoConverter& g) {
         // The false easting is 500000 US survey feet in metres, 500000 * 1200 / 3937.
         g.set_transverse_mercator_projection(152400.3048, 0, 30.5, -85.8333333, 0.99996, nullptr);
       },
       -85.8, 33, 2},
      {"Lambert conformal conic", 11,
       [](GeoConverter& g) { g.set_lcc_projection(609601.22, 0, 33.75, -79, 34.33333, 36.16666, nullptr); }, -79, 35,
       5},
      {"Lambert conformal conic with one parallel", 14,
       [](GeoConverter& g) { g.set_lcc_projection(600000, 200000, 46.8, 2.337, 46.8, 46.8, nullptr); }, 2, 47, 5},
      {"southern Lambert conformal conic", 11,
       [](GeoConverter& g) { g.set_lcc_projection(0, 0, -30, 135, -18, -36, nullptr); }, 135, -28, 10},
      {"Albers equal-area conic", 11,
       [](GeoConverter& g) { g.set_albers_equal_area_conic_projection(1000000, 0, 45, -126, 50, 58.5, nullptr); }, -126,
       54, 8},
      {"oblique stereographic", 3,
       [](GeoConverter& g) {
         g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.38763888888889, 0.9999079,
                                                nullptr);
       },
       5.4, 52, 3},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    geo.set_ellipsoid(c.ellipsoid);
    c.install(geo);
    for (int i = -4; i <= 4; i++)
    {
      for (int j = -4; j <= 4; j++)
      {
        const F64 longitude = c.center_longitude + c.spread * i / 4.0;
        const F64 latitude = c.center_latitude + c.spread * j / 8.0;
        F64 easting, northing, back_longitude, back_latitude, again_easting, again_northing;
        ASSERT_TRUE(geo.to_projection(longitude, latitude, easting, northing)) << c.what;
        ASSERT_TRUE(geo.from_projection(easting, northing, back_longitude, back_latitude)) << c.what;
        // The second forward pass measures the error of the inverse in the plane; the angles are
        // compared separately below.
        ASSERT_TRUE(geo.to_projection(back_longitude, back_latitude, again_easting, again_northing)) << c.what;
        const std::string where =
            std::string(c.what) + " at " + std::to_string(longitude) + " " + std::to_string(latitude);
        EXPECT_NEAR(again_easting, easting, 1e-6) << where;
        EXPECT_NEAR(again_northing, northing, 1e-6) << where;
        // Meridians converge towards the poles, so a longitude error is scaled by the cosine of
        // the latitude before it is held to the same limit.
        EXPECT_NEAR((back_longitude - longitude) * METRES_PER_DEGREE * std::cos(latitude * GEO_DEG2RAD), 0.0, 1e-6)
            << where;
        EXPECT_NEAR((back_latitude - latitude) * METRES_PER_DEGREE, 0.0, 1e-6) << where;
      }
    }
  }
}

TEST(Projections, SidesWithoutFormulasComputeNothing)
{
  GeoConverter geo;
  F64 x = 0, y = 0;
  EXPECT_FALSE(geo.to_projection(1, 2, x, y));
  geo.set_target_utm_projection(nullptr);
  EXPECT_FALSE(geo.to_projection(1, 2, x, y, false));
  geo.set_hotine_oblique_mercator_projection(0, 0, 45, -86, 337, 337, 0.9996, nullptr);
  EXPECT_FALSE(geo.from_projection(1, 2, x, y));
  geo.set_latlong_projection(nullptr);
  // A longitude/latitude system passes the values through with the axes swapped: x receives the
  // latitude and y the longitude.
  ASSERT_TRUE(geo.to_projection(7, 50, x, y));
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 7.0);
}
