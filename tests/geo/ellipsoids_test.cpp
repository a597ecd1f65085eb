/*
 * Pins the constant tables behind GeoConverter through its public calls and, for two codes,
 * through the zone arrays themselves. A converter starts on ellipsoid 23; choosing a row by id
 * also gives the values derived from its radius and squared eccentricity. The zone tables are
 * walked twice, by the printed listings and by index, and both walks must give the same counts.
 * Refused ids and names leave the converter as it was.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"

// The reference data the converter carries: ellipsoids, EPSG ellipsoid codes and the four
// state-plane zone tables with their listings.

namespace {
// A final newline adds no empty entry, so the size is the number of lines printed.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
}  // namespace

TEST(Ellipsoids, SetEllipsoidDescribesTheRowAndDerivesItsValues)
{
  struct Case
  {
    I32 id;
    const char* description;
  };
  // The id is padded to two characters, and both numbers show six significant digits: 6378137
  // becomes 6.37814e+06.
  const Case cases[] = {
      {23, "23 - WGS-84 (6.37814e+06 0.00669438)"},
      {1, " 1 - Airy (6.37756e+06 0.00667054)"},
      {4, " 4 - Bessel 1841 (Namibia)  (6.37748e+06 0.00667437)"},
      {11, "11 - GRS 1980 (6.37814e+06 0.00669438)"},
      {24, "24 - Indonesian National 1974 (6.37816e+06 0.00669461)"},
  };
  GeoConverter geo;
  for (const Case& c : cases)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    ASSERT_TRUE(geo.set_ellipsoid(c.id, description)) << c.id;
    EXPECT_STREQ(description, c.description);
    EXPECT_EQ(geo.get_ellipsoid_id(), c.id);
  }

  geo.set_ellipsoid(23);
  const GeoEllipsoid& e = geo.get_ellipsoid();
  EXPECT_STREQ(geo.get_ellipsoid_name(), "WGS-84");
  // With a = 6378137 and e2 = 0.00669438 the polar radius is a * sqrt(1 - e2), the primed value is
  // e2 / (1 - e2), and e1 is (1 - sqrt(1 - e2)) / (1 + sqrt(1 - e2)), here 0.00335281 /
  // 1.99664719.
  EXPECT_NEAR(e.polar_radius, 6356752.314, 1e-3);
  EXPECT_NEAR(e.eccentricity_prime_squared, 0.00673949674, 1e-11);
  EXPECT_NEAR(e.eccentricity, 0.0818191908, 1e-10);
  EXPECT_NEAR(e.eccentricity_e1, 0.00167922039, 1e-11);
}

TEST(Ellipsoids, UnknownIdsChangeNothing)
{
  GeoConverter geo;
  // Ids 1 and 24 are accepted in the test above, so 0 and 25 are the nearest misses on either
  // side.
  for (I32 id : {0, 25, -1})
  {
    char description[GeoConverter::DESCRIPTION_SIZE] = "untouched";
    EXPECT_FALSE(geo.set_ellipsoid(id, description)) << id;
    EXPECT_STREQ(description, "untouched");
    EXPECT_EQ(geo.get_ellipsoid_id(), 23);
  }
}

TEST(Ellipsoids, EpsgEllipsoidCodesMapToIds)
{
  struct Case
  {
    I32 code;
    I32 id;
  };
  // Several codes may share an id, as 7004 and 7005 do with 3; a code without an ellipsoid here
  // gives -1.
  const Case cases[] = {{7001, 1},  {7002, 16}, {7003, 2},  {7004, 3},  {7005, 3},  {7006, 4},  {7046, 4},
                        {7008, 5},  {7009, 5},  {7010, 6},  {7014, 6},  {7034, 6},  {7015, 7},  {7017, 7},
                        {7018, 17}, {7019, 11}, {7020, 12}, {7021, 24}, {7022, 14}, {7023, 14}, {7024, 15},
                        {7030, 23}, {7043, 22}, {7007, -1}, {7025, -1}, {7044, -1}, {0, -1}};
  for (const Case& c : cases) EXPECT_EQ(GeoConverter::get_ellipsoid_id(c.code), c.id) << c.code;
}

TEST(Ellipsoids, ZoneListingsHaveOneLinePerZone)
{
  GeoConverter geo;
  struct Case
  {
    // The four listings share this signature, so one loop can call them through a member pointer.
    void (GeoConverter::*print)() const;
    size_t lines;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {&GeoConverter::print_state_plane_nad27_lcc, 73,
       "AK_10 - false east/north: 914402/0 [m], origin lat/meridian long: 51/-176, parallel 1st/2nd: 51.8333/53.8333",
       "WI_S - "},
      {&GeoConverter::print_state_plane_nad83_lcc, 67,
       "AK_10 - false east/north: 1e+06/0 [m], origin lat/meridian long: 51/-176, parallel 1st/2nd: 51.8333/53.8333",
       "WI_S - "},
      {&GeoConverter::print_state_plane_nad27_tm, 54,
       "AL_E - false east/north: 152400/0 [m], origin lat/meridian long: 30.5/-85.8333, scale factor: 0.99996",
       "WY_W - "},
      {&GeoConverter::print_state_plane_nad83_tm, 54,
       "AL_E - false east/north: 200000/0 [m], origin lat/meridian long: 30.5/-85.8333, scale factor: 0.99996",
       "WY_W - false east/north: 800000/100000 [m], origin lat/meridian long: 40.5/-110.083, scale factor: 0.999938"},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    (geo.*c.print)();
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    // Stops the test on a wrong count, because front() and back() need at least one line.
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    // compare gives 0 when the line starts with the expected text, so "WI_S - " checks just the
    // zone name of the last row.
    EXPECT_EQ(lines.back().compare(0, std::string(c.last).size(), c.last), 0) << lines.back();
  }
}

TEST(Ellipsoids, ZoneNamesAreCountedUpToTheEndRow)
{
  GeoConverter geo;
  struct Case
  {
    const char* (GeoConverter::*name)(I32) const;
    I32 count;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {&GeoConverter::get_sp27_lcc_zone_name, 73, "AK_10", "WI_S"},
      {&GeoConverter::get_sp83_lcc_zone_name, 67, "AK_10", "WI_S"},
      {&GeoConverter::get_sp27_tm_zone_name, 54, "AL_E", "WY_W"},
      {&GeoConverter::get_sp83_tm_zone_name, 54, "AL_E", "WY_W"},
  };
  for (const Case& c : cases)
  {
    // The name call returns null at the end row, which ends the loop: a count of 73 means that
    // indexes 0 to 72 hold zones.
    I32 count = 0;
    while ((geo.*c.name)(count)) count++;
    EXPECT_EQ(count, c.count);
    EXPECT_STREQ((geo.*c.name)(0), c.first);
    EXPECT_STREQ((geo.*c.name)(c.count - 1), c.last);
    EXPECT_EQ((geo.*c.name)(-1), nullptr);
  }
  // the zones whose codes lie outside the runs of their neighbours
  EXPECT_STREQ(geo.get_sp27_lcc_zone_name(55), "TN");
  // The accessor and the array use the same index, so the name and the code of one row are checked
  // together.
  EXPECT_EQ(state_plane_lcc_nad27_zones[55].geokey, 2204);
  EXPECT_STREQ(geo.get_sp83_lcc_zone_name(18), "KY_N");
  EXPECT_EQ(state_plane_lcc_nad83_zones[18].geokey, 2205);
}

TEST(Ellipsoids, UnknownZoneNamesMatchNothing)
{
  GeoConverter geo;
  // A name must match whole and in the same case: these differ from CO_N by case, by length or by
  // a trailing space.
  for (const char* zone : {"co_n", "CO", "", "CO_N "})
  {
    EXPECT_FALSE(geo.set_state_plane_nad27_lcc(zone)) << zone;
    EXPECT_FALSE(geo.set_state_plane_nad83_lcc(zone)) << zone;
    EXPECT_FALSE(geo.set_state_plane_nad27_tm(zone)) << zone;
    EXPECT_FALSE(geo.set_state_plane_nad83_tm(zone)) << zone;
  }
  EXPECT_FALSE(geo.set_state_plane_nad83_lcc(nullptr));
  // None of the refused calls may have left a projection behind.
  EXPECT_FALSE(geo.has_projection(true));
}
