/*
 * Drives GeoConverter from EPSG codes to projections, units, ellipsoids and messages on stderr. A
 * converter finds its tables in serf/geo/ beside the path given to set_program_path, so a test
 * first fills a TableFolder and then passes program(). Built-in codes are answered without a file;
 * others are looked up in pcs.csv, and the geographic system named there comes from the built-in
 * list or from gcs.csv. The small tables hold rows that succeed or fail in a particular way, while
 * the generated ones are checked against the converter's state-plane zone arrays. The last
 * argument of the setters picks one of two independent projections.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "tests/support/scratch_directory.hpp"

// EPSG codes: the built-in lists, the look-ups in gcs.csv and pcs.csv, their failures, and the
// tables generated for the suite.

namespace {
// a temporary program folder with serf/geo/ holding the given tables; removed again at the end
class TableFolder
{
public:
  // With an empty scratch name the folders would land in /serf, directly under the file system
  // root. The fallback names a folder that is not expected to exist, so that mkdir and the later
  // writes come to nothing.
  TableFolder() : scratch("geo_tables_"), root(scratch.name().empty() ? "/nonexistent" : scratch.name())
  {
    // mkdir makes one level at a time, so the parent has to come first.
    mkdir((root + "/serf").c_str(), 0700);
    mkdir((root + "/serf/geo").c_str(), 0700);
  }
  void write(const char* name, const std::string& content) const
  {
    // Binary mode writes the \r\n and \n endings just as the tables spell them.
    std::ofstream out(root + "/serf/geo/" + name, std::ios::binary);
    out << content;
  }
  void copy(const char* name, const std::string& from) const
  {
    // The source is read whole and handed to write(). One that cannot be opened gives an empty
    // table rather than none, so a converter would still find a file there.
    std::ifstream in(from, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    write(name, content.str());
  }
  // the path of a program in the folder, as the converter is given it
  std::string program() const { return root + "/prog"; }

private:
  // Must stay declared before root: members are initialised in this order, and root is built from
  // scratch.name().
  ScratchDirectory scratch;
  std::string root;
};

// The seventh column holds the ellipsoid code. The rows cover a \r\n ending, a quoted name with a
// comma, and a datum code that is not a number. Codes 4800 and 4801 appear twice: an unsupported
// ellipsoid ends the search at the first 4800, while the unreadable column of the first 4801 lets
// it go on to the second.
const char* const gcs_table =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,GREENWICH_DATUM,UOM_CODE,ELLIPSOID_CODE\n"
    "4230,ED50,6230,European Datum 1950,6230,9122,7022,8901,1,0\r\n"
    "4277,OSGB36,6277,\"Ordnance Survey of Great Britain 1936, as published\",6277,9122,7001,8901,1,0\n"
    "4289,Amersfoort,6289,Amersfoort,6289,9122,7004,8901,1,0\n"
    "4124,RT90,datum,Rikets koordinatsystem 1990,6124,9122,7004,8901,1,0\n"
    "4800,Bad Ellipsoid,6800,Some datum,6800,9122,7999,8901,1,0\n"
    "4800,Later Line,6800,Some datum,6800,9122,7030,8901,1,0\n"
    "4801,Bad Column,6801,Some datum,6801,9122,seven,8901,1,0\n"
    "4801,Good Column,6801,Some datum,6801,9122,7030,8901,1,0\n";

// After the name come unit, geographic system, operation and method. From the tenth column on,
// parameters follow in threes: parameter code, value, unit. Unit 9110 packs degrees, minutes and
// seconds into one decimal number, so 33.45 means 33 degrees 45 minutes, while 9102 is plain
// degrees. Adjacent literals are joined, so a row ends only at its \n. The rows from 90001 on are
// made up for these tests.
const char* const pcs_table =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE\n"
    "2264,NAD83 / North Carolina (ftUS),9003,4269,15346,9802,1,0,4497,8821,33.45,9110,8822,-79,9110,8823,36.1,9110,"
    "8824,34.2,9110,8826,2000000,9003,8827,0,9003\r\n"
    "3005,NAD83 / BC Albers,9001,4269,19984,9822,1,0,4400,8821,45,9102,8822,-126,9102,8823,50,9110,8824,58.3,9110,"
    "8826,1000000,9001,8827,0,9001\n"
    "3078,NAD83 / Michigan Oblique Mercator,9001,4269,12150,9812,1,0,4499,8806,2546731.496,9001,8807,-4354009.816,"
    "9001,8811,45.1833,9110,8812,-86,9110,8813,337.25556,9102,8814,337.25556,9102,8815,0.9996\n"
    "26953,NAD83 / Colorado North,9001,4269,10531,9802,1,0,4499,8821,39.2,9110,8822,-105.3,9110,8823,40.47,9110,"
    "8824,39.43,9110,8826,914401.8289,9001,8827,304800.6096,9001\n"
    "27572,NTF (Paris) / Lambert zone II,9001,4269,18082,9801,1,0,4499,8801,52,9105,8802,0,9105,8805,0.99987742,9201,"
    "8806,600000,9001,8807,2200000,9001\n"
    "27700,OSGB36 / British National Grid,9001,4277,19916,9807,1,0,4400,8801,49,9102,8802,-2,9102,8805,0.9996012717,"
    "9201,8806,400000,9001,8807,-100000,9001\n"
    "28992,Amersfoort / RD New,9001,4289,19914,9809,1,0,4499,8801,52.0922178,9110,8802,5.23155,9110,8805,0.9999079,"
    "9201,8806,155000,9001,8807,463000,9001\n"
    "32661,\"WGS 84 / UPS North (N,E)\",9001,4326,16061,9810,1,0,4493,8801,90,9102,8802,0,9102,8805,0.994,9201,8806,"
    "2000000,9001,8807,2000000,9001\n"
    "90001,Sexagesimal TM,9002,4326,1,9807,1,0,1,8801,47.3020,9110,8802,-120.5,9110,8805,0.9999,9201,8806,1000,9002,"
    "8807,0,9002\n"
    "90002,Short TM,9001,4326,1,9807,1,0,1,8801,47,9102,8802,-120.5,9102\n"
    "90003,Clarke Feet,9005,4326,1,9807,1,0,1,8801,0,9102,8802,0,9102,8805,1,9201,8806,0,9001,8807,0,9001\n"
    "90004,Unknown GCS,9001,4999,1,9807,1,0,1,8801,0,9102,8802,0,9102,8805,1,9201,8806,0,9001,8807,0,9001\n"
    "90005,Bad Columns,9001,4326,x,9807,1,0,1,8801,0,9102\n"
    "90006,Grad Unit,9001,4326,1,9807,1,0,1,8801,50,9107,8802,0,9102,8805,1,9201,8806,0,9001,8807,0,9001\n"
    "90007,Short LCC1,9001,4326,1,9801,1,0,1,8801,47,9102\n"
    "90008,Short LCC2,9001,4326,1,9802,1,0,1,8821,47,9102\n"
    "90009,Short AEAC,9001,4326,1,9822,1,0,1,8821,47,9102\n"
    "90010,Short HOM,9001,4326,1,9812,1,0,1,8806,0,9001\n"
    "90011,Short OS,9001,4326,1,9809,1,0,1,8801,47,9102\n";

// GoogleTest allows one stderr capture at a time, so run must not start another. Checks inside the
// callback should be EXPECT ones, because a failing ASSERT would leave only the lambda and the
// test would carry on.
std::string capture_stderr_of(const std::function<void()>& run)
{
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}
}  // namespace

TEST(EpsgCodes, BuiltInSystemsNeedNoTable)
{
  struct Case
  {
    I32 code;
    const char* description;
    I32 type;
    // Compared for UTM rows only, as is northern; the other rows just fill in 0 and false.
    I32 zone;
    bool northern;
    I32 gcs;
    I32 ellipsoid;
  };
  // In many UTM codes the last two digits are the zone, as in 32633, but not in all: 3158 is zone
  // 14 and 29185 is zone 25. Codes 26701 and 26722 are the two ends of the NAD27 run.
  const Case cases[] = {
      {32633, "WGS 84 / UTM 33N", GEO_PROJECTION_UTM, 33, true, 4326, 23},
      {32760, "WGS 84 / UTM 60S", GEO_PROJECTION_UTM, 60, false, 4326, 23},
      {32201, "WGS 72 / UTM 1N", GEO_PROJECTION_UTM, 1, true, 4322, 22},
      {32501, "WGS 72BE / UTM 1S", GEO_PROJECTION_UTM, 1, false, 4324, 22},
      {26910, "NAD83 / UTM 10N", GEO_PROJECTION_UTM, 10, true, 4269, 11},
      {26703, "NAD27 / UTM 3N", GEO_PROJECTION_UTM, 3, true, 4267, 5},
      {26701, "NAD27 / UTM 1N", GEO_PROJECTION_UTM, 1, true, 4267, 5},
      {26722, "NAD27 / UTM 22N", GEO_PROJECTION_UTM, 22, true, 4267, 5},
      {25832, "ETRS89 / UTM 32N", GEO_PROJECTION_UTM, 32, true, 4258, 11},
      {28355, "GDA94 / MGA 55S", GEO_PROJECTION_UTM, 55, false, 4283, 11},
      {3154, "NAD83(CSRS) / UTM 7N", GEO_PROJECTION_UTM, 7, true, 4617, 11},
      {3158, "NAD83(CSRS) / UTM 14N", GEO_PROJECTION_UTM, 14, true, 4617, 11},
      {29185, "SAD69 / UTM 25S", GEO_PROJECTION_UTM, 25, false, 4291, 10},
      {4326, "longitude/latitude", GEO_PROJECTION_LONG_LAT, 0, false, 4326, 23},
      {4269, "longitude/latitude", GEO_PROJECTION_LONG_LAT, 0, false, 4269, 11},
      {4267, "longitude/latitude", GEO_PROJECTION_LONG_LAT, 0, false, 4267, 5},
      {6318, "longitude/latitude", GEO_PROJECTION_LONG_LAT, 0, false, 6318, 11},
      {4978, "earth-centered earth-fixed", GEO_PROJECTION_ECEF, 0, false, 4326, 23},
      {21781, "CH1903", GEO_PROJECTION_TM, 0, false, 4149, 3},
      {23700, "HD72", GEO_PROJECTION_TM, 0, false, 4237, 10},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    // There are no tables at this path, so a code that needed one would print an error and fail
    // the check for empty messages.
    geo.set_program_path("/nonexistent-folder/prog");
    char description[GeoConverter::DESCRIPTION_SIZE];
    const std::string messages = capture_stderr_of([&] { EXPECT_TRUE(geo.set_epsg_code(c.code, description, true)); });
    EXPECT_EQ(messages, "") << c.code;
    EXPECT_STREQ(description, c.description);
    const GeoProjection* projection = geo.get_projection(true);
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection->type, c.type) << c.code;
    EXPECT_EQ(projection->geokey, c.code);
    EXPECT_EQ(geo.get_gcs_code(), c.gcs) << c.code;
    EXPECT_EQ(geo.get_ellipsoid_id(), c.ellipsoid) << c.code;
    if (c.type == GEO_PROJECTION_UTM)
    {
      const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(projection);
      EXPECT_EQ(utm->utm_zone_number, c.zone) << c.code;
      EXPECT_EQ(utm->utm_northern_hemisphere, c.northern) << c.code;
    }
  }

  // Only the projection selected by false is set here, so units must be known for false and still
  // unknown for true.
  GeoConverter swiss;
  swiss.set_epsg_code(21781, nullptr, false);
  // The cast is sound because the loop above has checked that 21781 gives a transverse Mercator
  // projection.
  const GeoProjectionTM* tm = static_cast<const GeoProjectionTM*>(swiss.get_projection(false));
  EXPECT_STREQ(tm->name, "CH1903 / LV03");
  EXPECT_EQ(tm->tm_false_easting_meter, 600000.0);
  EXPECT_EQ(tm->tm_lat_origin_degree, 46.95240555555556);
  EXPECT_TRUE(swiss.has_coordinate_units(false));
  EXPECT_FALSE(swiss.has_coordinate_units(true));
}

TEST(EpsgCodes, MissingTablesPrintThreeLinesAndFail)
{
  GeoConverter geo;
  geo.set_program_path("/nonexistent-folder/prog");
  // 32661 is not a built-in code, so the converter has to try pcs.csv.
  std::string messages = capture_stderr_of([&] { EXPECT_FALSE(geo.set_epsg_code(32661, nullptr, true)); });
  EXPECT_EQ(messages,
            "ERROR: cannot open 'pcs.csv' file. maybe your Vantrell distribution\n"
            "       has no .\\Vantrell\\bin\\serf\\geo\\pcs.csv file. download the\n"
            "       latest version of the Vantrell distribution.\n");
  EXPECT_FALSE(geo.has_projection(true));

  char description[GeoConverter::DESCRIPTION_SIZE] = "untouched";
  // The same for a geographic system: 4230 is not built in and needs gcs.csv.
  messages = capture_stderr_of([&] { EXPECT_FALSE(geo.set_gcs(4230, description)); });
  EXPECT_EQ(messages,
            "ERROR: cannot open 'gcs.csv' file. maybe your Vantrell distribution\n"
            "       has no .\\Vantrell\\bin\\serf\\geo\\gcs.csv file. download the\n"
            "       latest version of the Vantrell distribution.\n");
  // A missing table leaves the buffer alone, unlike a table that lacks the code, which yields
  // "unknown" in the next test.
  EXPECT_STREQ(description, "untouched");
  EXPECT_EQ(geo.get_ellipsoid_id(), 23);
}

TEST(EpsgCodes, GeographicSystemsFromTheTable)
{
  TableFolder folder;
  folder.write("gcs.csv", gcs_table);
  struct Case
  {
    I32 code;
    bool found;
    const char* description;
    I32 ellipsoid;
    const char* messages;
  };
  // Expected ellipsoids are converter ids, not EPSG codes: 7022 becomes 14 and 7001 becomes 1. The
  // 23 in the failing rows is the starting value, whereas for 4801 it comes from code 7030 in the
  // second row.
  const Case cases[] = {
      {4230, true, "ED50", 14, ""},
      {4277, true, "OSGB36", 1, ""},
      {4124, false, "unknown", 23, ""},
      {4800, false, "unknown", 23, "ERROR: ellipsoid with EPSG code 7999 for 'Bad Ellipsoid' not supported\n"},
      {4801, true, "Good Column", 23, ""},
      {4999, false, "unknown", 23, ""},
  };
  for (const Case& c : cases)
  {
    // A new converter for each case keeps the ellipsoid of an earlier success from showing up in a
    // later failure.
    GeoConverter geo;
    geo.set_program_path(folder.program().c_str());
    char description[GeoConverter::DESCRIPTION_SIZE];
    const std::string messages = capture_stderr_of([&] { EXPECT_EQ(geo.set_gcs(c.code, description), c.found); });
    EXPECT_EQ(messages, c.messages) << c.code;
    EXPECT_STREQ(description, c.description);
    EXPECT_EQ(geo.get_ellipsoid_id(), c.ellipsoid) << c.code;
    // The requested code is stored even when the look-up fails, as 4999 shows.
    EXPECT_EQ(geo.get_gcs_code(), c.code);
  }

  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());
  ASSERT_TRUE(geo.set_gcs(4277));
  // The comma inside the quotes belongs to the name, and the quotes themselves are dropped.
  EXPECT_STREQ(geo.get_datum_name(), "Ordnance Survey of Great Britain 1936, as published");
  EXPECT_EQ(geo.get_datum_code(), 6277);
}

TEST(EpsgCodes, ProjectedSystemsFromTheTable)
{
  TableFolder folder;
  folder.write("gcs.csv", gcs_table);
  folder.write("pcs.csv", pcs_table);

  // One converter serves the whole test, so each call also has to replace the projection set
  // before it, even one of another type.
  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());
  char description[GeoConverter::DESCRIPTION_SIZE];

  // a state-plane system in US survey feet: coordinates in survey feet, false easting in metres
  ASSERT_TRUE(geo.set_epsg_code(2264, description, true));
  EXPECT_STREQ(description, "NAD83 / North Carolina (ftUS)");
  const GeoProjectionLCC* lcc = static_cast<const GeoProjectionLCC*>(geo.get_projection(true));
  // The type is asserted before any field is read, since the static_cast above does not check it.
  ASSERT_EQ(lcc->type, GEO_PROJECTION_LCC);
  EXPECT_STREQ(lcc->name, "NAD83 / North Carolina (ftUS)");
  EXPECT_EQ(lcc->geokey, 2264);
  // 2000000 US survey feet times 1200 / 3937 is 609601.2192 metres.
  EXPECT_NEAR(lcc->lcc_false_easting_meter, 609601.2192, 1e-5);
  // 33.45 in unit 9110 is 33 + 45 / 60. Likewise 36.1 below means 10 minutes, not 1, and gives
  // 36.1667, and 34.2 gives 34.3333.
  EXPECT_NEAR(lcc->lcc_lat_origin_degree, 33.75, 1e-9);
  EXPECT_NEAR(lcc->lcc_first_std_parallel_degree, 36.16666666666667, 1e-9);
  EXPECT_NEAR(lcc->lcc_second_std_parallel_degree, 34.33333333333333, 1e-9);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9003);
  EXPECT_EQ(geo.get_gcs_code(), 4269);

  // the state-plane zone table resolves through its code
  ASSERT_TRUE(geo.set_state_plane_nad83_lcc("CO_N", description, false));
  EXPECT_STREQ(description, "NAD83 / Colorado North");
  EXPECT_EQ(geo.get_projection(false)->geokey, 26953);
  EXPECT_NEAR(static_cast<const GeoProjectionLCC*>(geo.get_projection(false))->lcc_long_meridian_degree, -105.5, 1e-9);

  ASSERT_TRUE(geo.set_epsg_code(90001, description, true));
  const GeoProjectionTM* tm = static_cast<const GeoProjectionTM*>(geo.get_projection(true));
  // 47.3020 is 47 degrees, 30 minutes and 20 seconds: 47 + 0.5 + 0.005556. In the next check
  // -120.5 is 50 minutes past -120, and the sign applies to the minutes too.
  EXPECT_NEAR(tm->tm_lat_origin_degree, 47.505555555555555, 1e-12);
  EXPECT_NEAR(tm->tm_long_meridian_degree, -120.83333333333333, 1e-12);
  // Unit 9002 is the international foot, so 1000 feet are 304.8 metres, not the 304.8006 of the
  // survey foot.
  EXPECT_NEAR(tm->tm_false_easting_meter, 304.8, 1e-9);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9002);

  ASSERT_TRUE(geo.set_epsg_code(27700, description, true));
  // The row names system 4277, which gcs.csv gives ellipsoid code 7001, hence id 1.
  EXPECT_EQ(geo.get_ellipsoid_id(), 1);
  EXPECT_EQ(geo.get_projection(true)->type, GEO_PROJECTION_TM);

  ASSERT_TRUE(geo.set_epsg_code(28992, description, true));
  const GeoProjectionOS* os = static_cast<const GeoProjectionOS*>(geo.get_projection(true));
  ASSERT_EQ(os->type, GEO_PROJECTION_OS);
  // Digits past the seconds are their fraction: 52.0922178 is 52 degrees, 9 minutes and 22.178
  // seconds.
  EXPECT_NEAR(os->os_lat_origin_degree, 52.15616055555556, 1e-9);
  EXPECT_EQ(geo.get_ellipsoid_id(), 3);

  ASSERT_TRUE(geo.set_epsg_code(3005, description, true));
  const GeoProjectionAEAC* aeac = static_cast<const GeoProjectionAEAC*>(geo.get_projection(true));
  ASSERT_EQ(aeac->type, GEO_PROJECTION_AEAC);
  // 58.3 in unit 9110 is 58 degrees 30 minutes.
  EXPECT_NEAR(aeac->aeac_second_std_parallel_degree, 58.5, 1e-9);

  ASSERT_TRUE(geo.set_epsg_code(3078, description, true));
  const GeoProjectionHOM* hom = static_cast<const GeoProjectionHOM*>(geo.get_projection(true));
  ASSERT_EQ(hom->type, GEO_PROJECTION_HOM);
  EXPECT_EQ(hom->hom_false_easting_meter, 2546731.496);
  // 45.1833 is 45 degrees, 18 minutes and 33 seconds, or 45 + 0.3 + 0.0091667.
  EXPECT_NEAR(hom->hom_latitude_of_center_degree, 45.30916666666667, 1e-9);
  EXPECT_EQ(hom->hom_scale_factor, 0.9996);

  // one parallel: a scale factor other than one only warns; grads become degrees
  const std::string warning = capture_stderr_of([&] { EXPECT_TRUE(geo.set_epsg_code(27572, description, true)); });
  EXPECT_EQ(warning, "WARNING: current implementation for Lambert Conic Conformal (1SP) ignores scale factor\n");
  // Fetched again, because several other projections have been set since the pointer was first
  // taken.
  lcc = static_cast<const GeoProjectionLCC*>(geo.get_projection(true));
  // The latitude is 52 grads, and a grad is 0.9 degrees. With a single parallel in the row, both
  // standard parallels take the latitude of origin.
  EXPECT_NEAR(lcc->lcc_lat_origin_degree, 46.8, 1e-12);
  EXPECT_EQ(lcc->lcc_first_std_parallel_degree, lcc->lcc_lat_origin_degree);
  EXPECT_EQ(lcc->lcc_second_std_parallel_degree, lcc->lcc_lat_origin_degree);
}

TEST(EpsgCodes, RefusedLinesPrintTheirMessages)
{
  TableFolder folder;
  folder.write("gcs.csv", gcs_table);
  folder.write("pcs.csv", pcs_table);
  struct Case
  {
    I32 code;
    bool result;
    const char* messages;
  };
  // Each row fails at a different stage: unknown method, unit or geographic system, unreadable
  // leading columns, or too few parameters for the method. A failed scan quotes the whole line
  // without its line ending. 90006 differs from the rest: an unknown unit on a parameter prints an
  // error, yet the call still succeeds.
  const Case cases[] = {
      {32661, false, "WARNING: transform 9810 of EPSG code 32661 not implemented.\n"},
      {90002, false,
       "WARNING: failed to scan TM parameters from "
       "'90002,Short TM,9001,4326,1,9807,1,0,1,8801,47,9102,8802,-120.5,9102'\n"},
      {90003, false, "WARNING: units 9005 of EPSG code 90003 not implemented.\n"},
      {90004, false, "WARNING: GCS 4999 of EPSG code 90004 not implemented.\n"},
      {90005, false,
       "WARNING: failed to scan units, gcs, and transform from "
       "'90005,Bad Columns,9001,4326,x,9807,1,0,1,8801,0,9102'\n"},
      {90006, true, "ERROR: unit 9107 not known\n"},
      {90007, false,
       "WARNING: failed to scan LCC(1SP) parameters from '90007,Short LCC1,9001,4326,1,9801,1,0,1,8801,47,9102'\n"},
      {90008, false,
       "WARNING: failed to scan LCC(2SP) parameters from '90008,Short LCC2,9001,4326,1,9802,1,0,1,8821,47,9102'\n"},
      {90009, false,
       "WARNING: failed to scan AEAC parameters from '90009,Short AEAC,9001,4326,1,9822,1,0,1,8821,47,9102'\n"},
      {90010, false,
       "WARNING: failed to scan HOM parameters from '90010,Short HOM,9001,4326,1,9812,1,0,1,8806,0,9001'\n"},
      {90011, false,
       "WARNING: failed to scan OS parameters from '90011,Short OS,9001,4326,1,9809,1,0,1,8801,47,9102'\n"},
      {12345, false, "WARNING: EPSG code 12345 not found in 'pcs.csv' file\n"},
  };
  for (const Case& c : cases)
  {
    // Starting afresh means that neither a projection nor an ellipsoid from an earlier row can
    // influence the result.
    GeoConverter geo;
    geo.set_program_path(folder.program().c_str());
    const std::string messages =
        capture_stderr_of([&] { EXPECT_EQ(geo.set_epsg_code(c.code, nullptr, true), c.result); });
    EXPECT_EQ(messages, c.messages) << c.code;
  }
}

TEST(EpsgCodes, EveryLookUpReleasesTheTable)
{
  TableFolder folder;
  folder.write("pcs.csv", pcs_table);
  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());
  // The 1500 misses each print a warning, which is captured here and thrown away.
  testing::internal::CaptureStderr();
  int found = 0;
  // Odd i asks for a code in the table and even i for one that is not, so both ways out of the
  // look-up are repeated 1500 times. If either kept the file open, a common limit of 1024 open
  // files would be reached, later look-ups would fail and found would stay below 1500.
  for (int i = 0; i < 3000; i++) found += geo.set_epsg_code(i % 2 ? 26953 : 12345, nullptr, true) ? 1 : 0;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(found, 1500);
}

TEST(EpsgCodes, LongLinesAndCarriageReturnsAreRead)
{
  TableFolder folder;
  const std::string long_name(5000, 'x');
  // The first row is longer than 5000 characters and has to be passed over as one line for 4998 to
  // be found after it. In both rows the ellipsoid code is the last column, directly before the \r.
  folder.write("gcs.csv", "4999,\"" + long_name + "\",6999,datum,6999,9122,7030\r\n" + "4998,Short,6998,\"" +
                              long_name + "\",6998,9122,7019\r\n");
  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());
  char description[GeoConverter::DESCRIPTION_SIZE];
  ASSERT_TRUE(geo.set_gcs(4998, description));
  EXPECT_STREQ(description, "Short");
  EXPECT_EQ(geo.get_ellipsoid_id(), 11);
  // Long names are cut, not refused: a datum name keeps 59 characters, and the description of a
  // geographic system keeps 27.
  EXPECT_EQ(std::string(geo.get_datum_name()), std::string(59, 'x'));
  ASSERT_TRUE(geo.set_gcs(4999, description));
  EXPECT_EQ(std::string(description), std::string(27, 'x'));
  EXPECT_EQ(geo.get_ellipsoid_id(), 23);
}

TEST(EpsgCodes, GeneratedTablesResolveEveryStatePlaneZone)
{
  TableFolder folder;
  // GEO_DATA_DIR has to be a string literal, since it is joined with the file name at compile
  // time.
  folder.copy("gcs.csv", GEO_DATA_DIR "/gcs.csv");
  folder.copy("pcs.csv", GEO_DATA_DIR "/pcs.csv");
  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());

  for (const StatePlaneZoneLCC* zones : {state_plane_lcc_nad27_zones, state_plane_lcc_nad83_zones})
  {
    // The arrays carry no length; a row with a null zone marks the end.
    for (const StatePlaneZoneLCC* row = zones; row->zone; row++)
    {
      // Stops at the first zone that does not resolve, because the lines below would otherwise
      // read a missing or an earlier projection.
      ASSERT_TRUE(geo.set_epsg_code(row->geokey, nullptr, true)) << row->zone;
      const GeoProjectionLCC* lcc = static_cast<const GeoProjectionLCC*>(geo.get_projection(true));
      ASSERT_EQ(lcc->type, GEO_PROJECTION_LCC) << row->zone;
      // The zone array and the generated table state the same values separately, so an error in
      // either one shows here. The tolerances are a millimetre for offsets and 1e-7 degrees, about
      // a centimetre on the ground, for angles.
      EXPECT_NEAR(lcc->lcc_false_easting_meter, row->false_easting_meter, 1e-3) << row->zone;
      EXPECT_NEAR(lcc->lcc_false_northing_meter, row->false_northing_meter, 1e-3) << row->zone;
      EXPECT_NEAR(lcc->lcc_lat_origin_degree, row->lat_origin_degree, 1e-7) << row->zone;
      EXPECT_NEAR(lcc->lcc_long_meridian_degree, row->long_meridian_degree, 1e-7) << row->zone;
    }
  }
  for (const StatePlaneZoneTM* zones : {state_plane_tm_nad27_zones, state_plane_tm_nad83_zones})
  {
    // The same walk for the transverse Mercator zones, which have a scale factor in place of the
    // two parallels.
    for (const StatePlaneZoneTM* row = zones; row->zone; row++)
    {
      ASSERT_TRUE(geo.set_epsg_code(row->geokey, nullptr, true)) << row->zone;
      const GeoProjectionTM* tm = static_cast<const GeoProjectionTM*>(geo.get_projection(true));
      ASSERT_EQ(tm->type, GEO_PROJECTION_TM) << row->zone;
      EXPECT_NEAR(tm->tm_false_easting_meter, row->false_easting_meter, 1e-3) << row->zone;
      EXPECT_NEAR(tm->tm_lat_origin_degree, row->lat_origin_degree, 1e-7) << row->zone;
      EXPECT_NEAR(tm->tm_scale_factor, row->scale_factor, 1e-9) << row->zone;
    }
  }

  // the telling rows of the zone tables
  EXPECT_NEAR(state_plane_lcc_nad27_zones[0].false_easting_meter, 914401.8288, 1e-3);
  EXPECT_NEAR(state_plane_lcc_nad27_zones[0].first_std_parallel_degree, 51.83333333, 1e-7);
  EXPECT_NEAR(state_plane_lcc_nad83_zones[0].second_std_parallel_degree, 53.833333, 1e-6);
  EXPECT_NEAR(state_plane_tm_nad27_zones[0].false_easting_meter, 152400.3048, 1e-3);
  // Row 53 is the last of the 54 zones, and its factor is 1 - 1 / 16000.
  EXPECT_NEAR(state_plane_tm_nad83_zones[53].scale_factor, 0.9999375, 1e-9);

  // a state-plane system in US survey feet and a few others
  char description[GeoConverter::DESCRIPTION_SIZE];
  ASSERT_TRUE(geo.set_epsg_code(2264, description, true));
  EXPECT_STREQ(description, "NAD83 / North Carolina (ftUS)");
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9003);
  ASSERT_TRUE(geo.set_epsg_code(27700, description, true));
  EXPECT_EQ(geo.get_ellipsoid_id(), 1);
  ASSERT_TRUE(geo.set_epsg_code(2193, description, true));
  EXPECT_STREQ(description, "NZGD2000 / New Zealand Transverse Mercator 2000");
  testing::internal::CaptureStderr();
  // The code is in the generated table as well, but its method 9810 is still refused.
  EXPECT_FALSE(geo.set_epsg_code(32661, description, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: transform 9810 of EPSG code 32661 not implemented.\n");
  // the NAD27 UTM zones end at 22
  testing::internal::CaptureStderr();
  // With no built-in zone 23 the code goes on to pcs.csv, which does not have it either.
  EXPECT_FALSE(geo.set_epsg_code(26723, description, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: EPSG code 26723 not found in 'pcs.csv' file\n");
}

// The zone tables hold the codes EPSG gives the zones now: none deprecated, none that EPSG lacks.
TEST(EpsgCodes, StatePlaneZonesHaveCurrentCodes)
{
  // The table is split here by hand, independently of the converter's own reader. If it cannot be
  // opened, the map stays empty and the first ASSERT_EQ on a zone fails.
  std::ifstream table(GEO_DATA_DIR "/pcs.csv");
  std::map<I32, bool> deprecated;
  std::string line;
  while (std::getline(table, line))
  {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : line)
    {
      // A quote only switches the state and stays in the field; a comma between quotes does not
      // split.
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted)
      {
        fields.push_back(field);
        field.clear();
      }
      else
        field += c;
    }
    // The text after the last comma is never pushed, so more than seven fields means that the
    // eighth, the deprecation flag at index 7, is complete. The digit test leaves out the header
    // line.
    if (fields.size() > 7 && std::isdigit(static_cast<unsigned char>(fields[0][0])))
      deprecated[std::stoi(fields[0])] = fields[7] != "0";
  }
  // Gathers the zones of all four arrays, keeping the name for the failure message.
  std::vector<std::pair<const char*, I32>> zones;
  for (const StatePlaneZoneLCC* t : {state_plane_lcc_nad27_zones, state_plane_lcc_nad83_zones})
    for (const StatePlaneZoneLCC* row = t; row->zone; row++) zones.emplace_back(row->zone, row->geokey);
  for (const StatePlaneZoneTM* t : {state_plane_tm_nad27_zones, state_plane_tm_nad83_zones})
    for (const StatePlaneZoneTM* row = t; row->zone; row++) zones.emplace_back(row->zone, row->geokey);
  for (const auto& zone : zones)
  {
    // Must come before the next check: operator[] would insert false for an absent code, and the
    // zone would then pass as current.
    ASSERT_EQ(deprecated.count(zone.second), 1u) << zone.first << " " << zone.second;
    EXPECT_FALSE(deprecated[zone.second]) << zone.first << " " << zone.second;
  }
  // codes EPSG never had are not taken
  for (const I32 code : {26788, 26789, 26790, 26761, 26765, 32059, 32060})
    EXPECT_EQ(deprecated.count(code), 0u) << code;

  // a zone of 1927 that EPSG has on another datum is that datum's system, with a line that names it
  TableFolder folder;
  folder.copy("gcs.csv", GEO_DATA_DIR "/gcs.csv");
  folder.copy("pcs.csv", GEO_DATA_DIR "/pcs.csv");
  GeoConverter geo;
  geo.set_program_path(folder.program().c_str());
  char description[GeoConverter::DESCRIPTION_SIZE];
  testing::internal::CaptureStderr();
  // The call succeeds in spite of the warning, and the description names the datum that is really
  // used.
  ASSERT_TRUE(geo.set_state_plane_nad27_tm("HI_1", description, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: state plane zone 'HI_1' is EPSG code 3561 on datum 'Old Hawaiian', not on 'NAD27'\n");
  EXPECT_STREQ(description, "Old Hawaiian / Hawaii zone 1");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(geo.set_state_plane_nad27_lcc("St.Croix", description, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: state plane zone 'St.Croix' is EPSG code 3992 on datum 'Puerto Rico', not on 'NAD27'\n");
  testing::internal::CaptureStderr();
  // This zone is on NAD27 itself, so nothing may be printed.
  ASSERT_TRUE(geo.set_state_plane_nad27_lcc("MI_N", description, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(description, "NAD27 / Michigan North");
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 6966);
}
