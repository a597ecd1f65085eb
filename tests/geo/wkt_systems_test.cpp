// Well-known text read for its systems: the horizontal system by the code of the top-level system
// (never a code of a datum, unit, parameter or the vertical part), its definition where it has no code,
// the vertical system of a compound text, and the units of each.
#include <gtest/gtest.h>

#include <string>

#include "geo/wkt_systems.hpp"
#include "tests/support/wkt_texts.hpp"

using namespace wkt_texts;

TEST(WktSystems, TheTopLevelSystemGivesTheCodeAndUnitsOfEachPart)
{
  struct Case
  {
    const char* what;
    std::string text;
    bool horizontal;
    U32 horizontal_code;
    U16 horizontal_units;
    bool vertical;
    U32 vertical_code;
    U16 vertical_units;
  };
  const std::string survey_foot = "UNIT[\"US survey foot\",0.304800609601219]";
  const Case cases[] = {
      {"UTM in WKT1", utm_north(10), true, 32610, 9001, false, 0, 0},
      {"compound WKT1", compound(utm_north(10), navd88_wkt1()), true, 32610, 9001, true, 5703, 9001},
      {"compound of another zone", compound(utm_north(11), navd88_wkt1()), true, 32611, 9001, true, 5703, 9001},
      {"user-defined WKT1", tm_wkt1("custom", -123, 0), true, 0, 9001, false, 0, 0},
      {"user-defined WKT2", tm_wkt2("custom", -117, 0), true, 0, 9001, false, 0, 0},
      {"WKT2 with its code last", tm_wkt2("WGS 84 / UTM zone 10N", -123, 32610), true, 32610, 9001, false, 0, 0},
      {"survey feet by factor", tm_wkt1("custom", -123, 0, survey_foot), true, 0, 9003, false, 0, 0},
      {"feet by code", tm_wkt1("custom", -123, 0, "UNIT[\"foot\",0.3048,AUTHORITY[\"EPSG\",\"9002\"]]"), true, 0, 9002,
       false, 0, 0},
      {"geographic", geogcs_wgs84(), true, 4326, 9000, false, 0, 0},
      {"vertical only", navd88_wkt1(), false, 0, 0, true, 5703, 9001},
      {"lower-case keywords and blanks", "projcs [ \"x\" , authority [ \"EPSG\" , \"2227\" ] ]", true, 2227, 0, false,
       0, 0},
      {"damaged text", utm_north(10).substr(0, 100), false, 0, 0, false, 0, 0},
      {"no text", "", false, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const WktSystems systems = read_wkt_systems(c.text.c_str(), c.text.size());
    EXPECT_EQ(systems.horizontal.given, c.horizontal);
    EXPECT_EQ(systems.horizontal.code, c.horizontal_code);
    EXPECT_EQ(systems.horizontal.units, c.horizontal_units);
    EXPECT_EQ(systems.vertical.given, c.vertical);
    EXPECT_EQ(systems.vertical.code, c.vertical_code);
    EXPECT_EQ(systems.vertical.units, c.vertical_units);
  }
}

TEST(WktSystems, SystemsWithoutCodeAreTheSameWhereTheirDefinitionsAre)
{
  struct Case
  {
    const char* what;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"other central meridians, WKT1", tm_wkt1("custom", -123, 0), tm_wkt1("custom", -117, 0), false},
      {"other central meridians, WKT2", tm_wkt2("custom", -123, 0), tm_wkt2("custom", -117, 0), false},
      {"other names, same parameters", tm_wkt1("one", -123, 0), tm_wkt1("another", -123, 0), true},
      {"other units", tm_wkt1("custom", -123, 0), tm_wkt1("custom", -123, 0, "UNIT[\"foot\",0.3048]"), false},
      {"numbers written otherwise", tm_wkt1("custom", -123, 0),
       "PROJCS[\"custom\"," + geogcs_wgs84() +
           ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0.0],PARAMETER[\"central_meridian\","
           "-123.000],PARAMETER[\"scale_factor\",9.996e-1],PARAMETER[\"false_easting\",500000],"
           "PARAMETER[\"false_northing\",0],UNIT[\"m\",1.0],AXIS[\"x\",EAST],AXIS[\"y\",NORTH]]",
       true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const WktSystems a = read_wkt_systems(c.a.c_str(), c.a.size());
    const WktSystems b = read_wkt_systems(c.b.c_str(), c.b.size());
    ASSERT_TRUE(a.horizontal.given && b.horizontal.given);
    EXPECT_EQ(a.horizontal.definition == b.horizontal.definition, c.same) << a.horizontal.definition << "\n"
                                                                          << b.horizontal.definition;
  }
}
