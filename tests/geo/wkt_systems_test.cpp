// Well-known text read for its systems: the horizontal system by the code of the top-level system
// (never a code of a datum, unit, parameter or the vertical part), its definition where it has no code,
// the vertical system of a compound text, and the units of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/wkt_systems.hpp"
#include "tests/support/wkt_oracle_texts.hpp"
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
      // ESRI writes a compound system as two systems one after the other
      {"ESRI compound in US survey feet", wkt_oracle::epsg2227_6360_wkt_esri(), true, 0, 9003, true, 0, 9003},
      {"ESRI compound in metres and feet", wkt_oracle::epsg26943_6360_wkt_esri(), true, 0, 9001, true, 0, 9003},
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

// The WKT1, WKT2 and ESRI spellings of one system, with or without their codes, reach one definition;
// systems that differ in their datum (horizontal or vertical), method, parameters or units reach others.
TEST(WktSystems, SpellingsOfOneSystemReachOneDefinitionAndOtherSystemsOthers)
{
  using namespace wkt_oracle;
  struct Spelling
  {
    const char* what;
    std::string text;
    bool vertical;  // the definition of its vertical system, else of its horizontal one
  };
  // each group one system
  const std::vector<std::vector<Spelling>> systems = {
      {{"2258 WKT1", epsg2258_wkt1(), false},
       {"2258 WKT2", epsg2258_wkt2(), false},
       {"2258 ESRI", epsg2258_wkt_esri(), false},
       {"2258 WKT1 without codes", without_codes(epsg2258_wkt1()), false},
       {"2258 WKT2 without codes", without_codes(epsg2258_wkt2()), false}},
      // the same state plane zone on NAD83(HARN), about 1 m apart
      {{"2903 ESRI", epsg2903_wkt_esri(), false}},
      {{"user-defined TM WKT1", user_tm_wkt1(), false},
       {"user-defined TM WKT2", user_tm_wkt2(), false},
       {"user-defined TM ESRI", user_tm_wkt_esri(), false}},
      {{"UTM 10N ESRI", epsg32610_wkt_esri(), false},
       {"UTM 10N of a compound WKT1", without_codes(epsg32610_5703_wkt1()), false},
       {"UTM 10N of a compound WKT2", without_codes(epsg32610_3855_wkt2()), false}},
      {{"NAVD88 WKT1", without_codes(epsg32610_5703_wkt1()), true},
       {"NAVD88 WKT2", without_codes(epsg32610_5703_wkt2()), true},
       {"NAVD88 WKT2 with codes", epsg32610_5703_wkt2(), true}},
      {{"EGM2008 WKT1", without_codes(epsg32610_3855_wkt1()), true},
       {"EGM2008 WKT2", without_codes(epsg32610_3855_wkt2()), true}},
      {{"TM in feet", wkt_texts::tm_wkt1("custom", -123, 0, "UNIT[\"foot\",0.3048]"), false}},
  };
  std::vector<std::string> definitions;
  for (const std::vector<Spelling>& spellings : systems)
  {
    std::string first;
    for (const Spelling& s : spellings)
    {
      SCOPED_TRACE(s.what);
      const WktSystems read = read_wkt_systems(s.text.c_str(), s.text.size());
      const WktSystem& system = s.vertical ? read.vertical : read.horizontal;
      ASSERT_TRUE(system.given);
      if (first.empty()) first = system.definition;
      EXPECT_EQ(system.definition, first);
    }
    for (const std::string& other : definitions) EXPECT_NE(first, other);
    definitions.push_back(first);
  }
}

// A linear unit is told by its factor within the digits written, or by its name where the factor agrees
// with it or is missing; a factor of too few digits to tell the feet apart gives no unit.
TEST(WktSystems, LinearUnitsByTheirFactorWithinTheDigitsWrittenOrByTheirName)
{
  struct Case
  {
    const char* unit;
    U16 units;
  };
  const Case cases[] = {
      {"UNIT[\"US survey foot\",0.3048006096]", 9003},
      {"UNIT[\"unnamed\",0.3048006096]", 9003},
      {"UNIT[\"US survey foot\",0.304800609601219]", 9003},
      {"UNIT[\"US survey foot\",0.3048006096012192]", 9003},
      {"UNIT[\"Foot_US\",0.304801]", 9003},
      {"UNIT[\"unnamed\",0.30480]", 9002},
      {"UNIT[\"unnamed\",0.3048007]", 0},
      {"UNIT[\"unnamed\",0.305]", 0},
      {"UNIT[\"US survey foot\",0.305]", 9003},
      {"UNIT[\"foot\",0.3048]", 9002},
      {"UNIT[\"metre\",1.0]", 9001},
      {"UNIT[\"Meter\",1]", 9001},
      {"UNIT[\"yard\",0.9144]", 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.unit);
    const std::string text = wkt_texts::tm_wkt1("custom", -123, 0, c.unit);
    EXPECT_EQ(read_wkt_systems(text.c_str(), text.size()).horizontal.units, c.units);
  }
}
