/*
 * Checks how GeoConverter turns command-line options into GeoTIFF key records and doubles, and how
 * it reads such keys, LAS header records and projected-CRS well-known text back into a projection.
 * The tests are mostly tables of cases: each case gets a fresh converter, is set up through the
 * helpers parse or from_keys, and is then compared by its keys, messages on stderr or getters. Key
 * lists are compared as text, so that a failure prints the whole list. The boolean passed to the
 * converter's getters selects the source side when true and the target side when false. Where a
 * case depends on the look-up tables, the program path is set before the look-up runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "pointlib/LASheader.hpp"

// GeoTIFF keys from and to the converter's state, and projected-CRS well-known text.

namespace {
// A plain stand-by for LASvlr_key_entry that lets the expected keys be written as short brace
// lists such as {3072, 0, 1, 32633}.
struct Key
{
  // With location 0 the value is the setting itself. With location 34736 it is an index into the
  // list of doubles, so {3082, 34736, 1, 4} points at doubles[4].
  U16 id, location, count, value;
};

// Lets a written key be compared with an expected one directly; all four numbers must match.
bool operator==(const LASvlr_key_entry& a, const Key& b)
{
  return a.key_id == b.id && a.tiff_tag_location == b.location && a.count == b.count && a.value_offset == b.value;
}

// Converts in order and keeps duplicates, since the order of the keys is part of what the tests
// compare.
std::vector<LASvlr_key_entry> entries(const std::vector<Key>& keys)
{
  std::vector<LASvlr_key_entry> out;
  for (const Key& k : keys) out.push_back(LASvlr_key_entry{k.id, k.location, k.count, k.value});
  return out;
}

// Writes the keys as "{id,location,count,value}" without separators, for example
// "{1024,0,1,2}{2048,0,1,4326}". Comparing these strings checks number, order and content at once,
// and one key can be searched for with find.
std::string key_text(const std::vector<LASvlr_key_entry>& keys)
{
  std::ostringstream out;
  for (const LASvlr_key_entry& k : keys)
    out << "{" << k.key_id << "," << k.tiff_tag_location << "," << k.count << "," << k.value_offset << "}";
  return out.str();
}

// Goes through entries so that expected and actual keys are formatted by the same code.
std::string key_text(const std::vector<Key>& keys) { return key_text(entries(keys)); }

// Runs the function and returns what it wrote to stderr. GoogleTest allows one stderr capture at a
// time, so calls must not be nested: parse, which uses this helper itself, must stay outside a
// function passed to quietly.
std::string quietly(const std::function<void()>& run)
{
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// Splits at white space, so an empty command gives no words and an option's argument cannot
// contain a blank.
std::vector<std::string> split(const std::string& text)
{
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Feeds a command such as "-utm 33north" to the converter as if it came from main. Messages are
// captured and dropped; only success or failure is returned.
bool parse(GeoConverter& geo, const std::string& command)
{
  std::vector<std::string> words = split(command);
  // The first argument is the program name by convention, so the options start at index 1. The
  // insertion comes before the pointers are taken because it can move the strings.
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which therefore has to stay unchanged until
  // geo.parse returns.
  for (std::string& w : words) argv.push_back(&w[0]);
  bool ok = false;
  quietly([&] { ok = geo.parse(static_cast<int>(argv.size()), argv.data()); });
  return ok;
}

// Passes the keys and doubles with their lengths and returns the converter's answer. True does not
// by itself mean that a projection was set; tests that need one also ask has_projection.
bool from_keys(GeoConverter& geo, const std::vector<Key>& keys, const std::vector<F64>& doubles,
               char* description = nullptr)
{
  // This list ends with the function, so the converter can be questioned later only because it
  // keeps copies, which TheKeySetIsCopiedAndReadBack checks.
  const std::vector<LASvlr_key_entry> list = entries(keys);
  return geo.set_projection_from_geo_keys(static_cast<I32>(list.size()), list.data(), nullptr, doubles.data(),
                                          static_cast<I32>(doubles.size()), description);
}
}  // namespace

// Compares the complete key list and the doubles for a command. The list depends on the kind of
// system: a UTM zone with a code needs no doubles, a generic conic writes six, and the geocentric
// case ends without a 4099 key.
TEST(GeoTiffKeys, ProjectionsGiveTheirKeyRecords)
{
  struct Case
  {
    const char* command;
    // Has to agree with the command: the cases with -target_ options ask for the target side, the
    // others for the source side.
    bool source;
    std::vector<Key> keys;
    std::vector<F64> doubles;
  };
  // The doubles follow the order of the keys that point to them, not that of the options: -lcc
  // takes the false easting first, yet it is written at index 4, after the parallels and the
  // origin. In the -target_tm case the offsets are typed in metres but the target is in feet, so
  // 500000 becomes 500000 * 3.280839895013123, about 1640419.95.
  const Case cases[] = {
      {"-utm 33north", true, {{1024, 0, 1, 1}, {3072, 0, 1, 32633}, {3076, 0, 1, 9001}, {4099, 0, 1, 9001}}, {}},
      {"-epsg 26910 -meter -elevation_feet -vertical_navd88",
       true,
       {{1024, 0, 1, 1}, {3072, 0, 1, 26910}, {3076, 0, 1, 9001}, {4099, 0, 1, 9002}, {4096, 0, 1, 5103}},
       {}},
      {"-lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666 -nad83",
       true,
       {{1024, 0, 1, 1},
        {3072, 0, 1, 32767},
        {3075, 0, 1, 8},
        {3076, 0, 1, 9001},
        {3078, 34736, 1, 0},
        {3079, 34736, 1, 1},
        {3088, 34736, 1, 2},
        {3081, 34736, 1, 3},
        {3082, 34736, 1, 4},
        {3083, 34736, 1, 5},
        {2048, 0, 1, 4269},
        {4099, 0, 1, 9001}},
       {34.33333, 36.16666, -79, 33.75, 609601.22, 0}},
      {"-aeac 1000000 0 meter 45 -126 50 58.5 -vertical_cgvd28",
       true,
       {{1024, 0, 1, 1},
        {3072, 0, 1, 32767},
        {3075, 0, 1, 11},
        {3076, 0, 1, 9001},
        {3078, 34736, 1, 0},
        {3079, 34736, 1, 1},
        {3088, 34736, 1, 2},
        {3081, 34736, 1, 3},
        {3082, 34736, 1, 4},
        {3083, 34736, 1, 5},
        {2048, 0, 1, 4326},
        {4099, 0, 1, 9001},
        {4096, 0, 1, 5114}},
       {50, 58.5, -126, 45, 1000000, 0}},
      {"-target_tm 500000 100 meter 0 -93 0.9996 -target_feet",
       false,
       {{1024, 0, 1, 1},
        {3072, 0, 1, 32767},
        {3075, 0, 1, 1},
        {3076, 0, 1, 9002},
        {3088, 34736, 1, 0},
        {3081, 34736, 1, 1},
        {3092, 34736, 1, 2},
        {3082, 34736, 1, 3},
        {3083, 34736, 1, 4},
        {2048, 0, 1, 4326},
        {4099, 0, 1, 9001}},
       {-93, 0, 0.9996, 500000 * 3.280839895013123, 100 * 3.280839895013123}},
      {"-longlat -nad27", true, {{1024, 0, 1, 2}, {2048, 0, 1, 4267}, {4099, 0, 1, 9001}}, {}},
      {"-latlong -vertical_wgs84",
       true,
       {{1024, 0, 1, 2}, {2048, 0, 1, 4326}, {4099, 0, 1, 9001}, {4096, 0, 1, 5030}},
       {}},
      {"-target_ecef -wgs72", false, {{1024, 0, 1, 3}, {2048, 0, 1, 4322}}, {}},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command)) << c.command;
    std::vector<LASvlr_key_entry> keys;
    std::vector<F64> doubles;
    ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, c.source)) << c.command;
    EXPECT_EQ(key_text(keys), key_text(c.keys)) << c.command;
    // Stops here if the counts differ, because the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(doubles.size(), c.doubles.size()) << c.command;
    // A tolerance is needed because false eastings and northings can pass through a unit
    // conversion on their way to the keys.
    for (size_t i = 0; i < doubles.size(); i++) EXPECT_NEAR(doubles[i], c.doubles[i], 1e-6) << c.command << " " << i;
  }
}

// The geographic system of the keys is the datum asked for, not the first datum of its ellipsoid, and
// a file with those keys reads back as that datum.
TEST(GeoTiffKeys, DatumOptionsNameTheirGeographicSystem)
{
  struct Case
  {
    const char* command;
    // The value expected in key 2048, and for codes other than 4022 also what the reading
    // converter reports as its system.
    U16 gcs;
    const char* gcs_name;
  };
  const Case cases[] = {
      {"-longlat -etrs89", 4258, "ETRS89"},
      {"-gda94 -longlat", 4283, "GDA94"},
      {"-longlat -nad83_2011", 6318, "NAD83(2011)"},
      {"-longlat -nad83_harn", 4152, "NAD83(HARN)"},
      {"-longlat -nad83_csrs", 4617, "NAD83(CSRS)"},
      {"-longlat -nad83", 4269, "NAD83"},
      {"-longlat -nad27", 4267, "NAD27"},
      {"-longlat -wgs72", 4322, "WGS 72"},
      {"-longlat", 4326, "WGS 84"},
      // an ellipsoid asked for after the datum names a system of its own
      {"-longlat -etrs89 -ellipsoid 14", 4022, "WGS 84"},
      {"-longlat -etrs89 -grs80", 4258, "ETRS89"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.command);
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command));
    std::vector<LASvlr_key_entry> keys;
    std::vector<F64> doubles;
    ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, true));
    // Only the value of key 2048 varies between the cases; the rest is what a longitude/latitude
    // system writes.
    EXPECT_EQ(key_text(keys), key_text(std::vector<Key>{{1024, 0, 1, 2}, {2048, 0, 1, c.gcs}, {4099, 0, 1, 9001}}));

    // A second converter that never saw the options, so whatever it knows about the datum came
    // from the keys.
    GeoConverter reader;
    std::string messages = quietly([&] {
      // No doubles are passed, with a count of zero: none of these keys has location 34736, so
      // nothing would index them.
      EXPECT_TRUE(reader.set_projection_from_geo_keys(static_cast<I32>(keys.size()), keys.data(), nullptr, nullptr, 0));
    });
    EXPECT_EQ(messages, "");
    EXPECT_EQ(reader.get_ellipsoid_id(), geo.get_ellipsoid_id());
    // Code 4022 is left out because reading it selects ellipsoid 14 but leaves the system code at
    // 4326, as GeographicKeysChooseTheEllipsoid shows. That is also why its expected name is "WGS
    // 84".
    if (c.gcs != 4022)
    {
      EXPECT_EQ(reader.get_gcs_code(), c.gcs);
    }
    EXPECT_STREQ(reader.get_gcs_name(), c.gcs_name);
  }

  // the generic projections name it too
  GeoConverter tm;
  ASSERT_TRUE(parse(tm, "-tm 500000 0 meter 0 15 0.9996 -etrs89"));
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> doubles;
  ASSERT_TRUE(tm.get_geo_keys_from_projection(keys, doubles, true));
  // Only the datum key matters here, so it is searched for in the text instead of comparing the
  // full list.
  EXPECT_NE(key_text(keys).find("{2048,0,1,4258}"), std::string::npos) << key_text(keys);
}

// The converter holds the false easting in metres, so it is converted on the way in and again on
// the way out. The typed 1640416.666667 survey feet are about 500000 m and must come back as
// 1640416.666667 beside unit key 9003; one missed conversion would leave the number and the unit
// in disagreement.
TEST(GeoTiffKeys, LccInSurveyFeetWritesItsFalseEastingInSurveyFeet)
{
  GeoConverter geo;
  ASSERT_TRUE(parse(geo, "-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333"));
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> doubles;
  ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, true));
  EXPECT_EQ(key_text(keys),
            "{1024,0,1,1}{3072,0,1,32767}{3075,0,1,8}{3076,0,1,9003}{3078,34736,1,0}"
            "{3079,34736,1,1}{3088,34736,1,2}{3081,34736,1,3}{3082,34736,1,4}{3083,34736,1,5}"
            "{2048,0,1,4326}{4099,0,1,9001}");
  ASSERT_EQ(doubles.size(), 6u);
  // In the order of the keys: both standard parallels, the longitude and latitude of the origin,
  // then the false easting and northing.
  const F64 expected[] = {47.5, 48.733333, -120.833333, 47, 1640416.666667, 0};
  for (size_t i = 0; i < 6; i++) EXPECT_NEAR(doubles[i], expected[i], 1e-6) << i;
}

// A side that cannot be expressed as keys must return false and leave both output lists empty. A
// side with no projection at all fails without a message, while one that has a projection but no
// key form gives a warning.
TEST(GeoTiffKeys, SidesWithoutAGeoTiffFormFail)
{
  struct Case
  {
    const char* command;
    bool source;
    const char* messages;
  };
  // In the second case only the source is set and the target is asked for, so it counts as having
  // no projection. In the last one the zone is known but ellipsoid 1 has no code for it, so the
  // failed look-up and the missing generic form are both reported.
  const Case cases[] = {
      {"", true, ""},
      {"-utm 32n", false, ""},
      {"-target_utm auto", false, "WARNING: get_geo_keys_from_projection for generic UTM not implemented\n"},
      {"-ellipsoid 1 -target_utm 30n", false,
       "WARNING: get_ProjectedCSTypeGeoKey: look-up for UTM zone 30 and ellipsoid with id 1 not implemented\n"
       "WARNING: get_geo_keys_from_projection for generic UTM not implemented\n"},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command));
    // The lists start with entries in them, so finding them empty afterwards proves that the
    // failing call cleared them.
    std::vector<LASvlr_key_entry> keys(3);
    std::vector<F64> doubles(2);
    const std::string messages =
        quietly([&] { EXPECT_FALSE(geo.get_geo_keys_from_projection(keys, doubles, c.source)); });
    EXPECT_EQ(messages, c.messages) << c.command;
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(doubles.empty());
  }

  // These two projections are set through their setters instead of options, with true for the
  // source side that is then asked for.
  GeoConverter os;
  os.set_oblique_stereographic_projection(155000, 463000, 52.156, 5.387, 0.9999079, nullptr, true);
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> doubles;
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(os.get_geo_keys_from_projection(keys, doubles, true)); }),
            "WARNING: get_geo_keys_from_projection for generic UTM not implemented\n");
  GeoConverter hom;
  hom.set_hotine_oblique_mercator_projection(0, 0, 45, -86, 337, 337, 0.9996, nullptr, true);
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(hom.get_geo_keys_from_projection(keys, doubles, true)); }),
            "WARNING: get_geo_keys_from_projection for generic HOM not implemented\n");
}

// The usual code is a base plus the zone: "17U" with -nad83 is 26900 + 17 = 26917 and "55L" with
// -gda94 is 28300 + 55 = 28355. Some zones break the pattern, such as 59U with -nad83, which is
// 3372, so a range check on the sum is not enough. U stands for north and L for south here.
TEST(GeoTiffKeys, UtmCodesAreComputedFromDatumAndZone)
{
  // the zone is set after the options: the options refuse a zone that has no code
  struct Case
  {
    const char* command;
    const char* zone;  // none: the command's projection
    U16 code;
    const char* messages;
  };
  // Zero means that there is no code, and in most of those cases it comes without a message. The
  // last four rows set no zone: a generic conic gives 32767, the geographic and geocentric systems
  // give their own codes, and a converter without a projection gives 0.
  const Case cases[] = {
      {"-nad83", "17U", 26917, ""},
      {"-nad83", "1U", 26901, ""},
      {"-nad83", "59U", 3372, ""},
      {"-nad83_harn", "2L", 2195, ""},
      {"-nad83_harn", "11U", 3741, ""},
      {"-nad83_csrs", "11U", 2955, ""},
      {"-nad83_csrs", "22U", 3761, ""},
      {"-nad83_csrs", "23U", 9709, ""},
      {"-nad83_2011", "60U", 6329, ""},
      {"-etrs89", "32U", 25832, ""},
      {"-gda94", "48L", 28348, ""},
      {"-gda94", "55L", 28355, ""},
      {"-gda94", "58L", 28358, ""},
      {"-wgs72", "33L", 32333, ""},
      {"", "33L", 32733, ""},
      {"-ellipsoid 24", "54L", 23894, ""},
      {"-ellipsoid 14", "31U", 23031, ""},
      {"-grs80", "32U", 25832, ""},
      {"-nad27", "1U", 26701, ""},
      {"-nad27", "2U", 26702, ""},
      {"-nad27", "22U", 26722, ""},
      // a zone without a code on the datum asked has none, whatever another datum has
      {"-nad27", "23U", 0, ""},
      {"-etrs89", "10U", 0, ""},
      {"-nad83", "32U", 0, ""},
      {"-nad83_2011", "20U", 0, ""},
      {"-gda94", "20U", 0, ""},
      {"-nad83", "33L", 0, ""},
      {"-gda94", "47L", 6737, ""},
      {"-gda94", "47U", 0, ""},
      {"-ellipsoid 10", "26L", 0, "WARNING: get_ProjectedCSTypeGeoKey: southern UTM zone 26 for SAD69 out-of-range\n"},
      {"-ellipsoid 14", "31L", 0, "WARNING: get_ProjectedCSTypeGeoKey: southern UTM zone 31 for ED50 does not exist\n"},
      {"-lcc 0 0 m 0 0 1 2", nullptr, 32767, ""},
      {"-latlong", nullptr, 4326, ""},
      {"-ecef", nullptr, 4978, ""},
      {"", nullptr, 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.command) + " " + (c.zone ? c.zone : ""));
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command));
    // The converter looks for its tables relative to the program path, so the path is set before a
    // zone or code is looked up.
    geo.set_program_path(GEO_TABLES_PROGRAM);
    if (c.zone)
    {
      // The setter has to accept the zone even when the datum has no code for it, as with 23U and
      // -nad27; the missing code shows only in the query below.
      ASSERT_TRUE(geo.set_utm_projection(c.zone, nullptr));
    }
    // No case expects 1, so an expected 0 has to come from the call and not from the starting
    // value.
    U16 code = 1;
    EXPECT_EQ(quietly([&] { code = geo.get_ProjectedCSTypeGeoKey(true); }), c.messages);
    EXPECT_EQ(code, c.code);
  }

  // An ellipsoid without a geographic code gives 0 and a warning instead of falling back to
  // another system.
  GeoConverter everest;
  ASSERT_TRUE(parse(everest, "-ellipsoid 7"));
  EXPECT_EQ(quietly([&] { EXPECT_EQ(everest.get_GeographicTypeGeoKey(), 0); }),
            "WARNING: GeographicTypeGeoKey: look-up for ellipsoid with id 7 not implemented\n");
}

// Goes from datum and zone to a code and back again over 9 * 60 * 2 = 1080 combinations. It guards
// against a code that exists but belongs to a neighbouring zone, the other hemisphere or another
// datum.
TEST(GeoTiffKeys, EveryUtmCodeOfADatumIsAZoneOfThatDatum)
{
  // every datum option, zone and hemisphere: a code found names that zone on that datum's system
  const std::pair<const char*, I32> datums[] = {{"-wgs84", 4326},      {"-wgs72", 4322},      {"-nad27", 4267},
                                                {"-gda94", 4283},      {"-etrs89", 4258},     {"-nad83", 4269},
                                                {"-nad83_2011", 6318}, {"-nad83_harn", 4152}, {"-nad83_csrs", 4617}};
  // Counts the combinations that have a code, since those without one skip the checks in the loop.
  int codes = 0;
  for (const auto& datum : datums)
  {
    for (I32 zone = 1; zone <= 60; zone++)
    {
      for (const bool northern : {true, false})
      {
        SCOPED_TRACE(std::string(datum.first) + " " + std::to_string(zone) + (northern ? "N" : "S"));
        GeoConverter geo;
        ASSERT_TRUE(parse(geo, datum.first));
        geo.set_program_path(GEO_TABLES_PROGRAM);
        ASSERT_TRUE(geo.set_utm_projection(zone, northern, nullptr));
        U16 code = 0;
        // Having no code for one of these datums is an ordinary answer and must not cause a
        // warning.
        EXPECT_EQ(quietly([&] { code = geo.get_ProjectedCSTypeGeoKey(true); }), "");
        if (code == 0) continue;
        codes++;
        // A fresh converter knows nothing but the code, so the datum and zone it reports cannot be
        // left over from the options.
        GeoConverter back;
        back.set_program_path(GEO_TABLES_PROGRAM);
        ASSERT_TRUE(back.set_epsg_code(code, nullptr, true));
        EXPECT_EQ(back.get_gcs_code(), datum.second);
        const GeoProjection* projection = back.get_projection(true);
        ASSERT_NE(projection, nullptr);
        // A code may resolve to a UTM projection or to a transverse Mercator with the same
        // parameters. Both are accepted, but the fields live in different types, so the type is
        // checked before the cast.
        if (projection->type == GEO_PROJECTION_UTM)
        {
          const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(projection);
          EXPECT_EQ(utm->utm_zone_number, zone);
          EXPECT_EQ(utm->utm_northern_hemisphere, northern);
        }
        else
        {
          ASSERT_EQ(projection->type, GEO_PROJECTION_TM);
          const GeoProjectionTM* tm = static_cast<const GeoProjectionTM*>(projection);
          // The central meridian of a zone is zone * 6 - 183: zone 33 gives 15 and zone 10 gives
          // -123.
          EXPECT_EQ(tm->tm_long_meridian_degree, zone * 6 - 183);
          EXPECT_EQ(tm->tm_false_northing_meter, northern ? 0.0 : 10000000.0);
          EXPECT_EQ(tm->tm_scale_factor, 0.9996);
        }
      }
    }
  }
  // Without this lower bound the test would pass even if each look-up returned 0, because the loop
  // would then check no code at all.
  EXPECT_GT(codes, 300);
}

// Choosing a geographic system by its code must be equal to choosing longitude/latitude plus the
// matching datum option, so both ways are run side by side and their keys compared.
TEST(GeoTiffKeys, GeographicCodesWriteTheKeysOfLonglatWithTheirDatum)
{
  const std::pair<const char*, const char*> pairs[] = {
      {"-epsg 4326", "-longlat -wgs84"},      {"-epsg 4269", "-longlat -nad83"},
      {"-epsg 4258", "-longlat -etrs89"},     {"-epsg 4283", "-longlat -gda94"},
      {"-epsg 4267", "-longlat -nad27"},      {"-epsg 6318", "-longlat -nad83_2011"},
      {"-epsg 4152", "-longlat -nad83_harn"}, {"-epsg 4617", "-longlat -nad83_csrs"},
      {"-epsg 4322", "-longlat -wgs72"},
  };
  for (const auto& pair : pairs)
  {
    SCOPED_TRACE(pair.first);
    GeoConverter code;
    GeoConverter longlat;
    ASSERT_TRUE(parse(code, pair.first));
    ASSERT_TRUE(parse(longlat, pair.second));
    std::vector<LASvlr_key_entry> code_keys, longlat_keys;
    std::vector<F64> doubles;
    ASSERT_TRUE(code.get_geo_keys_from_projection(code_keys, doubles, true));
    ASSERT_TRUE(longlat.get_geo_keys_from_projection(longlat_keys, doubles, true));
    EXPECT_EQ(key_text(code_keys), key_text(longlat_keys));
    // Skips the six characters of "-epsg " so that only the number is converted: "-epsg 4326"
    // gives 4326.
    EXPECT_EQ(code.get_gcs_code(), std::atoi(pair.first + 6));
    // A geographic system answers 9000 when asked for its linear unit, which tells it apart from
    // projected systems with 9001, 9002 or 9003.
    EXPECT_EQ(code.get_ProjLinearUnitsGeoKey(true), 9000);
  }
  // a datum option of another system beside the code is refused
  GeoConverter refused;
  EXPECT_FALSE(parse(refused, "-epsg 4269 -nad27"));
}

// Reads keys, checks the projection and description they produce, then writes keys again from the
// same converter to show that the unit survived the round trip.
TEST(GeoTiffKeys, KeysSetTheSourceProjection)
{
  GeoConverter geo;
  char description[GeoConverter::DESCRIPTION_SIZE];
  ASSERT_TRUE(from_keys(geo, {{1024, 0, 1, 1}, {3072, 0, 1, 26910}, {3076, 0, 1, 9002}}, {}, description));
  EXPECT_STREQ(description, "NAD83 / UTM 10N");
  const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(geo.get_projection(true));
  // The type is checked before the zone is read, because the cast above is valid only for a UTM
  // projection.
  ASSERT_EQ(utm->type, GEO_PROJECTION_UTM);
  EXPECT_EQ(utm->utm_zone_number, 10);
  EXPECT_TRUE(utm->utm_northern_hemisphere);
  EXPECT_EQ(geo.get_gcs_code(), 4269);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9002);
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> doubles;
  ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, true));
  // The unit 9002 comes from the keys that were read. Key 4099 was not among them and is written
  // with 9001.
  EXPECT_EQ(key_text(keys), "{1024,0,1,1}{3072,0,1,26910}{3076,0,1,9002}{4099,0,1,9001}");

  GeoConverter geographic;
  ASSERT_TRUE(from_keys(geographic, {{1024, 0, 1, 2}, {2048, 0, 1, 4326}}, {}, description));
  EXPECT_STREQ(description, "longitude/latitude");
  EXPECT_EQ(geographic.get_ProjLinearUnitsGeoKey(true), 9000);
  // The list still holds the four keys from above; the comparison with three keys shows that the
  // call replaces its contents instead of appending.
  ASSERT_TRUE(geographic.get_geo_keys_from_projection(keys, doubles, true));
  EXPECT_EQ(key_text(keys), "{1024,0,1,2}{2048,0,1,4326}{4099,0,1,9001}");
}

// A user-defined projection is taken over only if each parameter is present under a key its method
// accepts and points inside the doubles. Otherwise no projection is set and the description stays
// "user-defined".
TEST(GeoTiffKeys, UserDefinedProjectionsNeedEveryParameter)
{
  // In index order: false easting in survey feet, false northing, latitude, longitude and scale
  // factor.
  const std::vector<F64> tm_doubles = {1640416.666667, 0, 47, -120.833333, 0.99996};
  struct Case
  {
    const char* what;
    std::vector<Key> keys;
    // A negative type marks a case where no projection may be set.
    I32 type;
    const char* description;
  };
  // Key 3080 in place of 3088 makes the transverse Mercator incomplete, while the oblique
  // stereographic accepts it. The third case points at index 5, one past the last of the five
  // doubles.
  const Case cases[] = {
      {"tm",
       {{3072, 0, 1, 32767},
        {3075, 0, 1, 1},
        {3076, 0, 1, 9003},
        {3082, 34736, 1, 0},
        {3083, 34736, 1, 1},
        {3081, 34736, 1, 2},
        {3088, 34736, 1, 3},
        {3092, 34736, 1, 4}},
       GEO_PROJECTION_TM,
       "generic transverse mercator"},
      {"tm with 3080",
       {{3072, 0, 1, 32767},
        {3075, 0, 1, 1},
        {3076, 0, 1, 9003},
        {3082, 34736, 1, 0},
        {3083, 34736, 1, 1},
        {3081, 34736, 1, 2},
        {3080, 34736, 1, 3},
        {3092, 34736, 1, 4}},
       -1,
       "user-defined"},
      {"tm index past the doubles",
       {{3072, 0, 1, 32767},
        {3075, 0, 1, 1},
        {3076, 0, 1, 9003},
        {3082, 34736, 1, 0},
        {3083, 34736, 1, 1},
        {3081, 34736, 1, 2},
        {3088, 34736, 1, 3},
        {3092, 34736, 1, 5}},
       -1,
       "user-defined"},
      {"oblique stereographic with 3080",
       {{3075, 0, 1, 16},
        {3082, 34736, 1, 0},
        {3083, 34736, 1, 1},
        {3081, 34736, 1, 2},
        {3080, 34736, 1, 3},
        {3092, 34736, 1, 4}},
       GEO_PROJECTION_OS,
       "generic oblique stereographic"},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    char description[GeoConverter::DESCRIPTION_SIZE] = "";
    // The call returns true even for incomplete parameters, so a caller has to ask has_projection
    // before using the projection.
    EXPECT_TRUE(from_keys(geo, c.keys, tm_doubles, description)) << c.what;
    EXPECT_STREQ(description, c.description) << c.what;
    if (c.type < 0)
    {
      EXPECT_FALSE(geo.has_projection(true)) << c.what;
      continue;
    }
    ASSERT_TRUE(geo.has_projection(true)) << c.what;
    EXPECT_EQ(geo.get_projection(true)->type, c.type) << c.what;
  }

  // the TM in US survey feet is stored in metres and written back in survey feet
  GeoConverter geo;
  ASSERT_TRUE(from_keys(geo, cases[0].keys, tm_doubles));
  const GeoProjectionTM* tm = static_cast<const GeoProjectionTM*>(geo.get_projection(true));
  // 1640416.666667 survey feet times 0.3048006096 is 500000 m to within the tolerance.
  EXPECT_NEAR(tm->tm_false_easting_meter, 500000.0, 1e-6);
  EXPECT_EQ(tm->tm_long_meridian_degree, -120.833333);
  // Only the projection is cleared. The survey foot read from the keys stays in force, so the
  // metres set next are still written as survey feet.
  geo.reset_projection(true);
  geo.set_transverse_mercator_projection(500000.0, 0, 47, -120.833333, 0.99996, nullptr, true);
  std::vector<LASvlr_key_entry> keys;
  std::vector<F64> doubles;
  ASSERT_TRUE(geo.get_geo_keys_from_projection(keys, doubles, true));
  // The keys begin with 1024, 3072, 3075 and 3076, so index 3 is the linear unit.
  EXPECT_TRUE(keys[3] == (Key{3076, 0, 1, 9003}));
  // A transverse Mercator writes longitude, latitude and scale factor first, which puts the false
  // easting at index 3.
  EXPECT_NEAR(doubles[3], 1640416.666667, 1e-5);

  // Albers accepts the natural-origin longitude in place of the centre longitude
  GeoConverter albers;
  ASSERT_TRUE(from_keys(albers,
                        {{3075, 0, 1, 11},
                         {3082, 34736, 1, 0},
                         {3083, 34736, 1, 1},
                         {3081, 34736, 1, 2},
                         {3080, 34736, 1, 3},
                         {3078, 34736, 1, 4},
                         {3079, 34736, 1, 5}},
                        {1000000, 0, 45, -126, 50, 58.5}));
  const GeoProjectionAEAC* aeac = static_cast<const GeoProjectionAEAC*>(albers.get_projection(true));
  ASSERT_EQ(aeac->type, GEO_PROJECTION_AEAC);
  EXPECT_EQ(aeac->aeac_longitude_of_center_degree, -126.0);
  EXPECT_EQ(aeac->aeac_second_std_parallel_degree, 58.5);
}

// Each key is passed alone to a new converter, so a message can come only from that key. The two
// cases without a message also return false: silence does not mean that a projection was found.
TEST(GeoTiffKeys, KeysThatAreNotReadSayWhy)
{
  struct Case
  {
    Key key;
    const char* messages;
  };
  const Case cases[] = {
      {{3075, 0, 1, 7}, "WARNING: ProjCoordTransGeoKey: CT_Mercator not implemented\n"},
      {{3075, 0, 1, 27}, "WARNING: ProjCoordTransGeoKey: CT_TransvMercator_SouthOriented not implemented\n"},
      {{3075, 0, 1, 40}, "WARNING: ProjCoordTransGeoKey: look-up for 40 not implemented\n"},
      {{2048, 0, 1, 4007}, "WARNING: GeographicTypeGeoKey: look-up for 4007 not implemented\n"},
      {{2048, 0, 1, 4230}, "WARNING: GeographicTypeGeoKey: look-up for 4230 not implemented\n"},
      {{2048, 0, 1, 4300}, "WARNING: GeographicTypeGeoKey: look-up for 4300 not implemented\n"},
      {{2048, 0, 1, 4140}, ""},
      {{2050, 0, 1, 6999}, "WARNING: GeogGeodeticDatumGeoKey: look-up for 6999 not implemented\n"},
      {{2050, 0, 1, 6326}, ""},
      {{2052, 0, 1, 9005}, "WARNING: GeogLinearUnitsGeoKey: look-up for 9005 not implemented\n"},
      {{3076, 0, 1, 9005}, "WARNING: set_ProjLinearUnitsGeoKey: look-up for 9005 not implemented\n"},
      {{4096, 0, 1, 5100}, "WARNING: set_VerticalCSTypeGeoKey: look-up for 5100 not implemented\n"},
      {{4099, 0, 1, 9000}, "WARNING: set_VerticalUnitsGeoKey: look-up for 9000 not implemented\n"},
      {{3072, 0, 1, 32661},
       "ERROR: cannot open 'pcs.csv' file. maybe your Vantrell distribution\n"
       "       has no .\\Vantrell\\bin\\serf\\geo\\pcs.csv file. download the\n"
       "       latest version of the Vantrell distribution.\n"
       "WARNING: set_ProjectedCSTypeGeoKey: look-up for 32661 not implemented\n"},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    // A folder without tables makes the look-up of 32661 fail in the same way wherever the test
    // runs. That case therefore reports both the missing table and the unresolved code.
    geo.set_program_path("/nonexistent-folder/prog");
    // Starts as true so that the false expected below has to come from the call.
    bool result = true;
    EXPECT_EQ(quietly([&] { result = from_keys(geo, {c.key}, {}); }), c.messages) << c.key.id << " " << c.key.value;
    EXPECT_FALSE(result);
  }
}

TEST(GeoTiffKeys, AMissingTableWhileAFileIsReadIsAWarning)
{
  // A file whose projection the tables would describe is still read whole without them: the same
  // missing table is an error where a caller asked for the projection and a warning for a file's keys.
  const std::string table =
      "cannot open 'pcs.csv' file. maybe your Vantrell distribution\n"
      "       has no .\\Vantrell\\bin\\serf\\geo\\pcs.csv file. download the\n"
      "       latest version of the Vantrell distribution.\n";
  const std::string look_up = "WARNING: set_ProjectedCSTypeGeoKey: look-up for 32661 not implemented\n";
  const std::vector<LASvlr_key_entry> keys = entries({{3072, 0, 1, 32661}});
  LASheader header;
  header.set_geo_keys(static_cast<I32>(keys.size()), keys.data());
  GeoConverter geo;
  geo.set_program_path("/nonexistent-folder/prog");
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(geo.set_projection_from_header_geo_keys(header)); }),
            "WARNING: " + table + look_up);
  // The same converter is used on purpose: after the header's keys were read, the missing table
  // must be an error again for a direct call, so the milder level may last only for the reading of
  // the header.
  EXPECT_EQ(quietly([&] { EXPECT_FALSE(from_keys(geo, {{3072, 0, 1, 32661}}, {})); }), "ERROR: " + table + look_up);
}

// The ellipsoid can come from the geographic system, the datum or the ellipsoid key. In the case
// with both 4267 and 7019 the system decides: ellipsoid 5 remains, although 7019 alone selects 11.
// The unknown 7999 leaves ellipsoid 23 and system 4326.
TEST(GeoTiffKeys, GeographicKeysChooseTheEllipsoid)
{
  struct Case
  {
    std::vector<Key> keys;
    I32 ellipsoid;
    I32 gcs;
  };
  const Case cases[] = {
      {{{2048, 0, 1, 4022}}, 14, 4326},
      {{{2050, 0, 1, 6202}}, 2, 4326},
      {{{2050, 0, 1, 6030}}, 23, 4326},
      {{{2056, 0, 1, 7019}}, 11, 4326},
      {{{2048, 0, 1, 4267}, {2056, 0, 1, 7019}}, 5, 4267},
      {{{2056, 0, 1, 7999}}, 23, 4326},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    // The result is ignored because these keys describe no projection; only the ellipsoid and
    // system they leave behind matter.
    from_keys(geo, c.keys, {});
    EXPECT_EQ(geo.get_ellipsoid_id(), c.ellipsoid) << key_text(c.keys);
    EXPECT_EQ(geo.get_gcs_code(), c.gcs) << key_text(c.keys);
  }
}

TEST(GeoTiffKeys, TheKeySetIsCopiedAndReadBack)
{
  GeoConverter geo;
  {
    // Heap arrays in an inner block are released before the questions below, so a converter that
    // had kept the pointers would read freed memory.
    std::unique_ptr<LASvlr_key_entry[]> keys(
        new LASvlr_key_entry[4]{{1024, 0, 1, 1}, {3072, 0, 1, 32767}, {2048, 0, 1, 4269}, {4096, 0, 1, 5103}});
    std::unique_ptr<F64[]> doubles(new F64[1]{1.0});
    geo.set_projection_from_geo_keys(4, keys.get(), nullptr, doubles.get(), 1, nullptr);
  }
  // the caller's arrays are gone: the answers come from the converter's copies
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 32767);
  EXPECT_EQ(geo.get_GeographicTypeGeoKey(), 4269);
  EXPECT_EQ(geo.get_VerticalCSTypeGeoKey(), 5103);
  // Resetting the source projection also ends the answer 32767 taken from the keys, but the
  // vertical system is independent of it and stays at 5103.
  geo.reset_projection(true);
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 0);
  EXPECT_EQ(geo.get_VerticalCSTypeGeoKey(), 5103);
}

// The header's keys, doubles and text each come with a length, and an index or a text must not be
// followed beyond it. The test shortens the doubles first, then supplies them all, and finally
// uses a text record without a terminator.
TEST(GeoTiffKeys, HeaderRecordsAreReadWithinTheirLengths)
{
  LASheader header;
  const LASvlr_key_entry keys[] = {{1024, 0, 1, 1},     {3072, 0, 1, 32767}, {3075, 0, 1, 1},
                                   {3076, 0, 1, 9001},  {3082, 34736, 1, 0}, {3083, 34736, 1, 1},
                                   {3081, 34736, 1, 2}, {3088, 34736, 1, 3}, {3092, 34736, 1, 4}};
  const F64 doubles[] = {500000, 0, 0, -93, 0.9996};
  header.set_geo_keys(9, keys);
  header.set_geo_double_params(4, doubles);  // one double short of the scale factor's index

  GeoConverter geo;
  char description[GeoConverter::DESCRIPTION_SIZE] = "";
  // Four doubles allow the indexes 0 to 3, and the scale factor asks for 4. The keys are still
  // accepted as user-defined, but no projection is set.
  EXPECT_TRUE(geo.set_projection_from_header_geo_keys(header, description));
  EXPECT_STREQ(description, "user-defined");
  EXPECT_FALSE(geo.has_projection(true));

  // One more double makes index 4 valid, and the same keys now give the complete projection.
  header.set_geo_double_params(5, doubles);
  ASSERT_TRUE(geo.set_projection_from_header_geo_keys(header, description));
  EXPECT_STREQ(description, "generic transverse mercator");
  // the header's records may be replaced: the converter keeps its own copy
  header.clean();
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 32767);
  // A cleaned header has no keys to read, so the call fails.
  EXPECT_FALSE(geo.set_projection_from_header_geo_keys(header, description));

  const char wkt[] =
      "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\"],PROJECTION[\"Transverse_Mercator\"],"
      "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
      "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
      "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32633\"]]";
  // the record holds the text without the authority and without a terminating zero
  const size_t length = std::strstr(wkt, ",AUTHORITY") - wkt;
  U8* payload = static_cast<U8*>(std::malloc(length));
  // Exactly length bytes are copied, so a reader that searched for a terminating zero would run
  // past the end of the block.
  std::memcpy(payload, wkt, length);
  // The record length is a U16, so the text has to stay shorter than 65536 bytes for the cast to
  // keep its value.
  header.add_vlr("LASF_Projection", 2112, static_cast<U16>(length), payload);
  ASSERT_NE(header.vlr_geo_ogc_wkt, nullptr);
  GeoConverter from_wkt;
  ASSERT_TRUE(from_wkt.set_projection_from_header_ogc_wkt(header, description));
  // Without the authority there is no code to look up, so the projection is built from its
  // parameters as a transverse Mercator with geokey 0. The full text in
  // WellKnownTextSetsTheSourceProjection gives UTM zone 33 with geokey 32633.
  ASSERT_EQ(from_wkt.get_projection(true)->type, GEO_PROJECTION_TM);
  EXPECT_EQ(from_wkt.get_projection(true)->geokey, 0);
}

// Covers the two ways a text is read, by the code of its own authority or by its method and
// parameters, and then the texts that must be refused.
TEST(GeoTiffKeys, WellKnownTextSetsTheSourceProjection)
{
  const std::string utm =
      "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
      "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],AUTHORITY[\"EPSG\",\"4326\"]],"
      "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
      "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
      "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"32633\"]]";
  GeoConverter geo;
  char description[GeoConverter::DESCRIPTION_SIZE];
  ASSERT_TRUE(geo.set_projection_from_ogc_wkt(utm.c_str(), utm.size(), description));
  EXPECT_STREQ(description, "WGS 84 / UTM 33N");
  // The text also holds the codes 7030, 6326, 4326 and 9001 for its inner parts; only the one that
  // closes PROJCS names the projection.
  EXPECT_EQ(geo.get_projection(true)->geokey, 32633);
  EXPECT_EQ(static_cast<const GeoProjectionUTM*>(geo.get_projection(true))->utm_zone_number, 33);

  // Has no authority, so the parameters are used. Their names mix upper and lower case, as in
  // "Standard_Parallel_1" and "False_Northing", and must be recognised all the same.
  const std::string lcc =
      "PROJCS[\"NAD83 / Washington North (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
      "SPHEROID[\"GRS 1980\",6378137,298.257222101]],UNIT[\"degree\",0.0174532925199433]],"
      "PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"Standard_Parallel_1\",48.73333333333333],"
      "PARAMETER[\"standard_parallel_2\",47.5],PARAMETER[\"latitude_of_origin\",47],"
      "PARAMETER[\"central_meridian\",-120.8333333333333],PARAMETER[\"false_easting\",1640416.667],"
      "PARAMETER[\"False_Northing\",0],UNIT[\"US survey foot\",0.3048006096012]]";
  GeoConverter conic;
  ASSERT_TRUE(conic.set_projection_from_ogc_wkt(lcc.c_str(), lcc.size(), nullptr));
  const GeoProjectionLCC* p = static_cast<const GeoProjectionLCC*>(conic.get_projection(true));
  ASSERT_EQ(p->type, GEO_PROJECTION_LCC);
  // 1640416.667 * 0.3048006096012 is about 500000.0001, so the unit at the end of the text applies
  // to the false easting that stands before it.
  EXPECT_NEAR(p->lcc_false_easting_meter, 500000.0001, 1e-3);
  // Angles are taken over unchanged, so they can be compared exactly.
  EXPECT_EQ(p->lcc_first_std_parallel_degree, 48.73333333333333);
  EXPECT_EQ(p->lcc_second_std_parallel_degree, 47.5);
  EXPECT_EQ(p->geokey, 0);
  // The foot is used to convert the parameters but is not recorded as the unit of the coordinates.
  EXPECT_FALSE(conic.has_coordinate_units(true));

  struct Case
  {
    const char* what;
    std::string text;
  };
  // A code inside the text is not enough: the first case carries 4326 but has no projected system.
  // The cut text keeps the inner codes yet loses the scale factor and the closing authority, and
  // the missing-parameter case also lacks only the scale factor.
  const Case refused[] = {
      {"geographic only", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"],AUTHORITY[\"EPSG\",\"4326\"]]"},
      {"geocentric", "GEOCCS[\"WGS 84\",DATUM[\"WGS_1984\"]]"},
      {"other method", "PROJCS[\"x\",PROJECTION[\"Mercator_1SP\"],PARAMETER[\"false_easting\",0]]"},
      {"missing parameter",
       "PROJCS[\"x\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
       "PARAMETER[\"central_meridian\",15],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0]]"},
      {"cut before the parameters", utm.substr(0, utm.find("PARAMETER[\"scale_factor\""))},
  };
  for (const Case& c : refused)
  {
    GeoConverter none;
    EXPECT_FALSE(none.set_projection_from_ogc_wkt(c.text.c_str(), c.text.size(), nullptr)) << c.what;
    // A refused text must not leave a partly filled projection behind.
    EXPECT_FALSE(none.has_projection(true)) << c.what;
  }
}
