/*
 * Each test hands a command line to a GeoConverter and compares exactly what comes back: the
 * success flag, the text on stderr, the getters, or the option text from unparse(). Most tests
 * walk a table of cases and build a new converter for each, so no option carries over from one
 * case to the next. The helper parse() splits the command, catches stderr and drops the argument
 * words afterwards; tests that look at the words themselves build their own Args and do the
 * capture by hand. An expected text is compared whole unless the test cuts it into lines first, so
 * a changed space or newline in a message fails here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"

// The projection options: what they set, what they consume, their messages, and the option text
// written back for child processes.

namespace {
// a writable argument vector with the program name first
struct Args
{
  // Owns the characters that argv points at, so the object has to outlive every use of argv. Each
  // word is a char buffer of its own and can be overwritten in place, which is how a consumed word
  // becomes visible to a test.
  std::vector<std::vector<char>> words;
  // Holds no null pointer after the last word, so the end is known from argc() alone.
  std::vector<char*> argv;

  explicit Args(const std::vector<std::string>& list)
  {
    words.push_back({'p', 'r', 'o', 'g', '\0'});
    // The range constructor copies the characters without a terminator, so the zero is appended
    // after the comma to make each word a C string.
    for (const std::string& word : list) words.emplace_back(word.begin(), word.end()), words.back().push_back('\0');
    // The pointers are collected in a second pass because appending the terminator can reallocate
    // a word's buffer; a pointer taken before that could dangle.
    for (auto& word : words) argv.push_back(word.data());
  }
  int argc() const { return static_cast<int>(argv.size()); }
  // Reads up to the first zero character, so a word whose first character was zeroed comes back as
  // an empty string. Index 0 is the program name, and the words of the list start at 1.
  std::string word(int i) const { return argv[i]; }
};

// Splits at white space with no quoting, so a command in these tables cannot hold an argument with
// a space in it. The trailing space that unparse() leaves adds no empty word, which lets its text
// be parsed again as it is.
std::vector<std::string> split(const std::string& text)
{
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The newline that ends the text adds no empty line, so two messages that each end in a newline
// give exactly two lines. Empty text gives no lines at all, which matters before calling back() on
// the result.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// parses quietly; the messages are returned in `messages`
bool parse(GeoConverter& geo, const std::string& command, std::string* messages = nullptr)
{
  Args args(split(command));
  // Googletest allows one stderr capture at a time, so parse() must not be called between a test's
  // own CaptureStderr() and GetCapturedStderr(). The captured text is fetched before returning,
  // whether or not parsing succeeded.
  testing::internal::CaptureStderr();
  const bool ok = geo.parse(args.argc(), args.argv.data());
  const std::string text = testing::internal::GetCapturedStderr();
  if (messages) *messages = text;
  return ok;
}

std::string unparse(const GeoConverter& geo)
{
  // unparse() is given no buffer size, so the whole text with its terminator has to fit in here.
  // The length it returns is checked against the text and does not count the terminator.
  char text[4096];
  const I32 length = geo.unparse(text);
  EXPECT_EQ(length, static_cast<I32>(std::string(text).size()));
  return text;
}
}  // namespace

TEST(GeoOptions, ErrorsPrintTheirTextsAndFail)
{
  struct Case
  {
    const char* command;
    const char* message;
  };
  // The groups follow the ways an option can fail. A zone needs a number from 1 to 60 and a known
  // hemisphere letter, so '32', '32Z', 'U' and '61N' all fail. Too few words give the list of
  // arguments; '-tm' with five of its six is such a case. Unit names are matched with their case,
  // so 'Meter' is refused. A number must use up its whole word, so '32633abc' fails, and 'nan'
  // fails too. The word after an option is taken as its value even when it starts with a dash, as
  // in '-epsg -utm'.
  const Case cases[] = {
      {"-utm 32", "ERROR: utm zone '32' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {"-utm 32Z", "ERROR: utm zone '32Z' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {"-target_utm U", "ERROR: utm zone 'U' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {"-utm 61N", "ERROR: utm zone '61N' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n"},
      {"-nad83_2007", "ERROR: unknown datum '-nad83_2007'.\n"},
      {"-ellipsoid", "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n"},
      {"-utm", "ERROR: '-utm' needs 1 argument: zone\n"},
      {"-tm 500000 0 meter 0 -93",
       "ERROR: '-tm' needs 6 arguments: false_easting false_northing unit latitude_of_origin central_meridian "
       "scale_factor\n"},
      {"-lcc 1 2 yards 3 4 5 6",
       "ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
       "  -lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
       "  -lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
       "  -lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n"},
      {"-target_lcc 1 2 yards 3 4 5 6",
       "ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
       "  -target_lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
       "  -target_lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
       "  -target_lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n"},
      {"-transverse_mercator 1 2 Meter 3 4 5",
       "ERROR: wrong options for '-transverse_mercator'. use like shown in these examples:\n"
       "  -transverse_mercator 500000 0 meter 0 -93 0.99996\n"
       "  -transverse_mercator 1500000 0 feet 47 -120.833333 0.99996\n"
       "  -transverse_mercator 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n"},
      {"-target_aeac 1 2 km 3 4 5 6",
       "ERROR: wrong options for '-aeac'. use like shown in these examples:\n"
       "  -target_aeac 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
       "  -target_aeac 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
       "  -target_aeac 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n"},
      // a value that is no number
      {"-ellipsoid wgs84", "ERROR: '-ellipsoid' needs a number, not 'wgs84'\n"},
      {"-epsg 32633abc", "ERROR: '-epsg' needs a number, not '32633abc'\n"},
      {"-ellipsoid 23rd", "ERROR: '-ellipsoid' needs a number, not '23rd'\n"},
      {"-tm 500000 0 meter nan -93 0.99996", "ERROR: '-tm' needs a number, not 'nan'\n"},
      {"-epsg -utm 32n", "ERROR: '-epsg' needs a number, not '-utm'\n"},
      {"-target_epsg EPSG:4326", "ERROR: '-target_epsg' needs a number, not 'EPSG:4326'\n"},
      {"-lcc 609601.22 0 meter 33.75 -79 34.33333 x", "ERROR: '-lcc' needs a number, not 'x'\n"},
      {"-target_aeac east 0 meter 23 -96 29.5 45.5", "ERROR: '-target_aeac' needs a number, not 'east'\n"},
      {"-tm 500000 0 meter 0 -93 -feet", "ERROR: '-tm' needs a number, not '-feet'\n"},
      {"-target_precision cm", "ERROR: '-target_precision' needs a number, not 'cm'\n"},
      {"-target_elevation_precision .", "ERROR: '-target_elevation_precision' needs a number, not '.'\n"},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    std::string messages;
    EXPECT_FALSE(parse(geo, c.command, &messages)) << c.command;
    EXPECT_EQ(messages, c.message) << c.command;
    // A refused command must not leave a projection behind on either side, whichever side the
    // faulty option was for.
    EXPECT_FALSE(geo.has_projection(true)) << c.command;
    EXPECT_FALSE(geo.has_projection(false)) << c.command;
  }
}

// One side takes one coordinate system: a second projection option that asks for another is refused,
// whatever the order, before any option is applied, so that the refusal is the only line; one that asks
// again for the same system (the same option with the same arguments, numbers by their values) is
// applied once. The target side's own, datums, units and vertical systems stand beside it.
TEST(GeoOptions, TwoSystemsAskedForOneSideAreRefused)
{
  struct Case
  {
    const char* command;
    const char* message;  // the messages of a refused command; of a taken one with a non-null `text`
    const char* text;     // the options a taken command is written back as; null for a refused one
  };
  // In the taken cases the text shows that a repeated system was stored once: '-epsg 32610 -epsg
  // 32610.0' compares equal by value and is written back as a single '-epsg 32610 '. '-tm' and
  // '-transverse_mercator' count as the same option, while two '-tm' that differ only in scale,
  // 0.99996 against 0.9996, are two systems. In the last case the two '-target_utm 10n' agree
  // although a source option stands between them, and the zone is announced once.
  const Case cases[] = {
      {"-epsg 32610 -utm 11n",
       "ERROR: '-epsg 32610' and '-utm 11n' ask for two coordinate systems at once. give one of them\n", nullptr},
      {"-utm 10n -sp83 CA_I",
       "ERROR: '-utm 10n' and '-sp83 CA_I' ask for two coordinate systems at once. give one of them\n", nullptr},
      {"-longlat -tm 500000 0 meter 0 -93 0.99996",
       "ERROR: '-longlat' and '-tm' ask for two coordinate systems at once. give one of them\n", nullptr},
      {"-target_utm 10n -target_epsg 32611",
       "ERROR: '-target_utm 10n' and '-target_epsg 32611' ask for two coordinate systems at once. give one of "
       "them\n",
       nullptr},
      {"-utm 10n -utm 11n",
       "ERROR: '-utm 10n' and '-utm 11n' ask for two coordinate systems at once. give one of them\n", nullptr},
      {"-tm 500000 0 meter 0 -93 0.99996 -tm 500000 0 meter 0 -93 0.9996",
       "ERROR: '-tm' and '-tm' ask for two coordinate systems at once. give one of them\n", nullptr},
      // the same zone by another option is refused as well: the options do not name one system
      {"-utm 10n -epsg 32610",
       "ERROR: '-utm 10n' and '-epsg 32610' ask for two coordinate systems at once. give one of them\n", nullptr},
      // a refusal comes before the words it does not reach
      {"-utm 10n -utm 11n -epsg x",
       "ERROR: '-utm 10n' and '-utm 11n' ask for two coordinate systems at once. give one of them\n", nullptr},
      {"-utm 10n -nad83 -vertical_navd88 -feet -elevation_feet",
       "using projection UTM 'WGS 84 / UTM zone 10N'\nusing datum 'NAD83' with ellipsoid 'GRS 1980'\n",
       "-nad83 -utm 10n -ellipsoid 11 -feet -elevation_feet -vertical_navd88 "},
      {"-utm 10n", "using projection UTM 'WGS 84 / UTM zone 10N'\n", "-utm 10n -ellipsoid 23 "},
      // the same system asked for twice is one system
      {"-utm 10n -utm 10n", "using projection UTM 'WGS 84 / UTM zone 10N'\n", "-utm 10n -ellipsoid 23 "},
      {"-epsg 32610 -epsg 32610.0", "", "-epsg 32610 "},
      {"-tm 500000 0 meter 0 -93 0.99996 -transverse_mercator 500000 0 meter 0 -93 0.99996",
       "using TM projection 'false east/north: 500000/0 [m], origin lat/meridian long: 0/-93, scale: 0.99996'\n",
       "-tm 500000 0 m 0 -93 0.99996 -ellipsoid 23 -meter "},
      {"-target_utm 10n -epsg 32610 -target_utm 10n",
       "using target projection UTM 'WGS 84 / UTM zone 10N'\n"
       "WARNING: '-target_utm' is accepted but points are not reprojected. coordinates stay as they are\n",
       "-epsg 32610 -target_utm 10N "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.command);
    GeoConverter geo;
    std::string messages;
    // The expected result is derived from the other two fields: a command counts as taken if it
    // has a text to be written back as, or if its message holds no 'ERROR'. A new refused case
    // therefore needs a null text and an ERROR line, or the check on the next line expects the
    // wrong result.
    const bool taken = c.text != nullptr || std::strstr(c.message, "ERROR") == nullptr;
    EXPECT_EQ(parse(geo, c.command, &messages), taken);
    EXPECT_EQ(messages, c.message);
    if (c.text)
    {
      EXPECT_EQ(unparse(geo), c.text);
    }
  }
  // a source and a target system are two sides, each with its one system
  GeoConverter both;
  std::string messages;
  // Zones 10 and 11 would clash on one side, but the comparison is made for each side separately.
  // '-epsg' prints no line of its own, so the expected messages concern the target only.
  EXPECT_TRUE(parse(both, "-epsg 32610 -target_utm 11n", &messages));
  EXPECT_EQ(messages,
            "using target projection UTM 'WGS 84 / UTM zone 11N'\n"
            "WARNING: '-target_utm' is accepted but points are not reprojected. coordinates stay as they are\n");
}

// negative numbers, exponents and hexadecimal numbers read as numbers, for integers too, which are
// truncated toward zero
TEST(GeoOptions, NumbersReadAsNumbersForRealsAndIntegersAlike)
{
  struct Case
  {
    const char* command;
    const char* text;
  };
  // The value is seen through unparse(), which writes plain decimals whatever the input form: 0x17
  // comes back as 23, 3.2633e4 as 32633, 5e5 as 500000 and 1E-2 as 0.01.
  const Case cases[] = {
      {"-epsg 32633.0", "-epsg 32633 "},
      {"-epsg 3.2633e4", "-epsg 32633 "},
      {"-ellipsoid 0x17 -utm 32n", "-utm 32n -ellipsoid 23 "},
      {"-tm 5e5 0 meter 0 -93 0.99996", "-tm 500000 0 m 0 -93 0.99996 -ellipsoid 23 -meter "},
      {"-ecef -target_precision 1E-2", "-ecef -ellipsoid 23 -target_precision 0.01 "},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command)) << c.command;
    EXPECT_EQ(unparse(geo), c.text) << c.command;
  }
}

TEST(GeoOptions, UnknownEllipsoidListsAllTwentyFour)
{
  GeoConverter geo;
  std::string messages;
  EXPECT_FALSE(parse(geo, "-ellipsoid 25", &messages));
  const std::vector<std::string> lines = lines_of(messages);
  // One heading and 24 ellipsoids make 25 lines, so the line index equals the ellipsoid id. This
  // has to be an ASSERT, because the lines below index up to 24 and would read past the end of a
  // shorter list.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "ERROR: ellipsoid with id 25 is unknown. use one of those: ");
  EXPECT_EQ(lines[1], "   1 - Airy (6.37756e+06 0.00667054)");
  EXPECT_EQ(lines[24], "  24 - Indonesian National 1974 (6.37816e+06 0.00669461)");
  // The refused id is not stored; 23 is the id a new converter starts with.
  EXPECT_EQ(geo.get_ellipsoid_id(), 23);
}

TEST(GeoOptions, ConsumesItsWordsAndLeavesTheOthers)
{
  GeoConverter geo;
  Args args({"-i", "in.las", "-utm", "14north", "-vertical_unknown", "-elevation_feet", "-nad83_csrs", "-o", "x.las"});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(geo.parse(args.argc(), args.argv.data()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "using projection UTM 'WGS 84 / UTM zone 14N'\n"
            "using datum 'NAD83(CSRS)' with ellipsoid 'GRS 1980'\n");
  // Consumed words are emptied and not removed, so the count stays at ten and every other word
  // keeps its index. '-utm' takes its value with it, which empties two words. An unknown
  // '-vertical_' option is left in place without a message and without making parse() fail, so the
  // caller can still see it.
  const std::vector<std::string> expected = {"prog", "-i", "in.las", "",     "", "-vertical_unknown",
                                             "",     "",   "-o",     "x.las"};
  for (int i = 0; i < args.argc(); i++) EXPECT_EQ(args.word(i), expected[i]) << i;
  EXPECT_EQ(geo.get_gcs_code(), 4617);
  EXPECT_EQ(geo.get_VerticalUnitsGeoKey(true), 9002);
}

// Target options are taken and kept, but no program converts a coordinate into the target: one
// warning names the first of them.
TEST(GeoOptions, TargetOptionsWarnThatPointsAreNotReprojected)
{
  struct Case
  {
    const char* command;
    const char* messages;
    // True only when a target option named a coordinate system; a target unit such as
    // '-target_feet' triggers the warning but sets no projection.
    bool target_projection;
  };
  // Two target options still give one warning, and it names the one that comes first.
  // '-target_precision' behind '-target_utm' adds no second line. Source options alone, as in the
  // last case, give no warning.
  const Case cases[] = {
      {"-target_longlat",
       "using target projection 'longitude/latitude'\n"
       "WARNING: '-target_longlat' is accepted but points are not reprojected. coordinates stay as they are\n",
       true},
      {"-utm 32north -target_utm 33n -target_precision 0.01",
       "using projection UTM 'WGS 84 / UTM zone 32N'\n"
       "using target projection UTM 'WGS 84 / UTM zone 33N'\n"
       "WARNING: '-target_utm' is accepted but points are not reprojected. coordinates stay as they are\n",
       true},
      {"-target_feet -target_elevation_feet",
       "WARNING: '-target_feet' is accepted but points are not reprojected. coordinates stay as they are\n", false},
      {"-utm 32north -feet", "using projection UTM 'WGS 84 / UTM zone 32N'\n", false},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    std::string messages;
    ASSERT_TRUE(parse(geo, c.command, &messages)) << c.command;
    EXPECT_EQ(messages, c.messages) << c.command;
    EXPECT_EQ(geo.has_projection(false), c.target_projection) << c.command;
  }
}

TEST(GeoOptions, HelpStopsParsingAndConsumesNothing)
{
  GeoConverter geo;
  Args args({"-h", "-utm", "32n"});
  // Help is reported as success, not as an error. The '-utm 32n' behind it is neither applied nor
  // emptied, so the words reach the caller as they were typed.
  ASSERT_TRUE(geo.parse(args.argc(), args.argv.data()));
  EXPECT_EQ(args.word(1), "-h");
  EXPECT_EQ(args.word(2), "-utm");
  EXPECT_FALSE(geo.has_projection(true));
}

TEST(GeoOptions, UtmZoneTextsAreNormalised)
{
  struct Case
  {
    const char* zone;
    I32 number;
    char letter;
    bool northern;
  };
  // The spelled-out and lower-case forms carry no latitude band, so 'north' and 'n' are stored as
  // 'U' and 'south' and 's' as 'L'. An upper-case letter is kept as the band itself: '33N' stays
  // 'N' while '10n' becomes 'U', and both are northern. Bands up to 'M' lie in the south and those
  // from 'N' on in the north, which is why '33M' is southern.
  const Case cases[] = {{"32north", 32, 'U', true}, {"56s", 56, 'L', false}, {"55south", 55, 'L', false},
                        {"10n", 10, 'U', true},     {"5n", 5, 'U', true},    {"17U", 17, 'U', true},
                        {"49L", 49, 'L', false},    {"33N", 33, 'N', true},  {"33M", 33, 'M', false}};
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, std::string("-utm ") + c.zone)) << c.zone;
    const GeoProjection* projection = geo.get_projection(true);
    ASSERT_NE(projection, nullptr);
    // The type has to be checked before the static_cast below, which does no check at run time and
    // would read the wrong fields of another kind of projection.
    ASSERT_EQ(projection->type, GEO_PROJECTION_UTM);
    const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(projection);
    EXPECT_EQ(utm->utm_zone_number, c.number) << c.zone;
    EXPECT_EQ(utm->utm_zone_letter, c.letter) << c.zone;
    EXPECT_EQ(utm->utm_northern_hemisphere, c.northern) << c.zone;
    // Zones are six degrees wide and zone 1 is centred on -177, so the central meridian is 6 *
    // zone - 183: zone 32 gives 9 and zone 10 gives -123.
    EXPECT_EQ(utm->utm_long_origin, c.number * 6 - 183);
  }
}

TEST(GeoOptions, DatumAndEllipsoidMessages)
{
  struct Case
  {
    const char* command;
    const char* message;
    I32 gcs;
    I32 datum;
    I32 ellipsoid;
  };
  // A datum option sets the geographic code, the datum code and the ellipsoid together. '-grs80'
  // and '-ellipsoid 14' change the ellipsoid alone, so the codes stay at 4326 and 6326. '-wgs72'
  // announces only an ellipsoid but sets all three. The datum code cannot be had by adding 2000 to
  // the geographic one: that holds for 4269 and 6269 but not for 6318 and 1116.
  const Case cases[] = {
      {"-nad83", "using datum 'NAD83' with ellipsoid 'GRS 1980'\n", 4269, 6269, 11},
      {"-nad27", "using datum 'NAD27' with ellipsoid 'Clarke 1866'\n", 4267, 6267, 5},
      {"-nad83_2011", "using datum 'NAD83(2011)' with ellipsoid 'GRS 1980'\n", 6318, 1116, 11},
      {"-wgs72", "using ellipsoid 'WGS 72'\n", 4322, 6322, 22},
      {"-grs80", "using ellipsoid '11 - GRS 1980 (6.37814e+06 0.00669438)'\n", 4326, 6326, 11},
      {"-ellipsoid 14", "using ellipsoid '14 - International (6.37839e+06 0.00672267)'\n", 4326, 6326, 14},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    std::string messages;
    ASSERT_TRUE(parse(geo, c.command, &messages)) << c.command;
    EXPECT_EQ(messages, c.message);
    EXPECT_EQ(geo.get_gcs_code(), c.gcs) << c.command;
    EXPECT_EQ(geo.get_datum_code(), c.datum) << c.command;
    EXPECT_EQ(geo.get_ellipsoid_id(), c.ellipsoid) << c.command;
  }
}

TEST(GeoOptions, VerticalSystems)
{
  struct Case
  {
    const char* word;
    U16 code;
    const char* message;
    bool consumed;
  };
  // The part after 'navd88' never changes the code: the known geoid names pass silently, and
  // '_geoid13' gives a warning but is still taken as 5103 and consumed. An unknown system such as
  // egm2008 is different: the code stays 0, nothing is printed and the word is left for the
  // caller. parse() succeeds in all of these cases.
  const Case cases[] = {
      {"-vertical_navd88", 5103, "", true},
      {"-vertical_navd88_geoid12b", 5103, "", true},
      {"-vertical_navd88_geoid96", 5103, "", true},
      {"-vertical_navd88_geoid13", 5103, "WARNING: unknown specialization of NAVD88 '_geoid13'\n", true},
      {"-vertical_navd29", 5102, "", true},
      {"-vertical_cgvd2013", 1127, "", true},
      {"-vertical_dhhn92", 5783, "", true},
      {"-vertical_egm2008", 0, "", false},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    Args args({c.word});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(geo.parse(args.argc(), args.argv.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(geo.get_VerticalCSTypeGeoKey(), c.code) << c.word;
    EXPECT_EQ(args.word(1).empty(), c.consumed) << c.word;
  }
}

TEST(GeoOptions, UnitNamesAndUnitKeys)
{
  GeoConverter fresh;
  EXPECT_STREQ(fresh.get_coordinate_unit_name(false, true), "units");
  EXPECT_STREQ(fresh.get_elevation_unit_name(false, true), "units");
  // With no unit given the name is the neutral 'units', while the keys already say 9001, the EPSG
  // code of the metre. A caller cannot tell from the key whether a unit was asked for.
  EXPECT_EQ(fresh.get_ProjLinearUnitsGeoKey(true), 9001);
  EXPECT_EQ(fresh.get_VerticalUnitsGeoKey(true), 9001);
  EXPECT_EQ(unparse(fresh), "-ellipsoid 23 ");

  struct Case
  {
    const char* command;
    bool source;
    const char* name;
    const char* abbreviation;
    U16 key;
  };
  // Names follow the unit option and keys follow the coordinate system first: after '-latlong
  // -feet' the name is 'feet' but the key is 9000 and not 9002, the same key that '-longlat' gives
  // without a unit.
  const Case cases[] = {
      {"-target_feet", false, "feet", "ft", 9002},       {"-target_surveyfeet", false, "surveyfeet", "sft", 9003},
      {"-target_meter", false, "meter", "m", 9001},      {"-feet", true, "feet", "ft", 9002},
      {"-survey_feet", true, "surveyfeet", "sft", 9003}, {"-meter", true, "meter", "m", 9001},
      {"-latlong -feet", true, "feet", "ft", 9000},      {"-longlat", true, "units", "units", 9000},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command));
    EXPECT_STREQ(geo.get_coordinate_unit_name(false, c.source), c.name) << c.command;
    EXPECT_STREQ(geo.get_coordinate_unit_name(true, c.source), c.abbreviation) << c.command;
    EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(c.source), c.key) << c.command;
  }

  GeoConverter elevation;
  ASSERT_TRUE(parse(elevation, "-elevation_survey_feet"));
  EXPECT_STREQ(elevation.get_elevation_unit_name(false, true), "feet");
  EXPECT_EQ(elevation.get_VerticalUnitsGeoKey(true), 9003);
  // Resetting the horizontal unit must leave the vertical one alone, so the key is read once
  // before and once after.
  elevation.reset_coordinate_units(true);
  EXPECT_EQ(elevation.get_VerticalUnitsGeoKey(true), 9003);
}

TEST(GeoOptions, LccInSurveyFeetIsStoredInMetres)
{
  GeoConverter geo;
  std::string messages;
  ASSERT_TRUE(parse(geo, "-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333", &messages));
  EXPECT_EQ(messages,
            "using LCC projection 'false east/north: 500000/0 [m], origin lat/ meridian long: "
            "47/-120.833, parallel 1st/2nd: 47.5/48.7333'\n");
  const GeoProjectionLCC* lcc = static_cast<const GeoProjectionLCC*>(geo.get_projection(true));
  ASSERT_EQ(lcc->type, GEO_PROJECTION_LCC);
  // A survey foot is 1200/3937 metre, so 1640416.666667 feet come to 500000 metres. The input is
  // rounded at its sixth decimal, which leaves an error of about 1e-7 metre, hence the tolerance.
  EXPECT_NEAR(lcc->lcc_false_easting_meter, 500000.0, 1e-6);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9003);
  const std::string text = unparse(geo);
  // The same rounding can show up in the written digits, so only the first twelve characters,
  // '-lcc 500000.', are compared, and the rest is searched for separately. The false easting is
  // written in metres with unit 'm', and '-surveyfeet' at the end carries the unit of the
  // coordinates, so reading the text again does not scale the easting twice.
  EXPECT_EQ(text.compare(0, 12, "-lcc 500000."), 0) << text;
  EXPECT_NE(text.find(" 0 m 47 -120.833333 47.5 48.733333 -ellipsoid 23 -surveyfeet "), std::string::npos) << text;
}

TEST(GeoOptions, UnparseWritesTheActiveOptions)
{
  struct Case
  {
    const char* command;
    const char* text;
  };
  // The order of the text is fixed and does not follow the command: datum, projection, ellipsoid,
  // unit, elevation unit, vertical system, then the target options. An EPSG code on the source
  // side is written without an ellipsoid, and the geoid part of '-vertical_navd88_geoid12b' is
  // dropped. False eastings come out in metres: 1500000 feet * 0.3048 = 457200. The target side
  // writes a zone with a band letter, so '33s' becomes '33K', which is still southern when read
  // back.
  const Case cases[] = {
      {"-utm 32north", "-utm 32n -ellipsoid 23 "},
      {"-nad83 -utm 17n -feet -vertical_navd88_geoid12b", "-nad83 -utm 17n -ellipsoid 11 -feet -vertical_navd88 "},
      {"-epsg 32633 -meter -elevation_meter", "-epsg 32633 -meter -elevation_meter "},
      {"-target_utm auto", "-ellipsoid 23 -target_utm auto "},
      {"-target_utm 33s -target_elevation_feet", "-ellipsoid 23 -target_utm 33K -target_elevation_feet "},
      {"-tm 500000 0 meter 0 -93 0.99996 -target_longlat -target_precision 0.01",
       "-tm 500000 0 m 0 -93 0.99996 -ellipsoid 23 -meter -target_longlat -target_precision 0.01 "},
      {"-aeac 1500000 0 feet 23 -96 29.5 45.5 -elevation_surveyfeet",
       "-aeac 457200 0 m 23 -96 29.5 45.5 -ellipsoid 23 -feet -elevation_surveyfeet "},
      {"-ecef -target_epsg 4326 -target_elevation_precision 0.001",
       "-ecef -ellipsoid 23 -target_epsg 4326 -target_elevation_precision 0.001 "},
  };
  for (const Case& c : cases)
  {
    GeoConverter geo;
    ASSERT_TRUE(parse(geo, c.command)) << c.command;
    EXPECT_EQ(unparse(geo), c.text) << c.command;
  }
}

TEST(GeoOptions, ChildGivenTheTextComputesTheSameKeys)
{
  const char* commands[] = {
      "-nad83_csrs -utm 14n",
      "-nad27 -utm 15n -feet -vertical_ngvd29",
      "-wgs72 -utm 33s -elevation_feet",
      "-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333 -elevation_surveyfeet",
      "-tm 1500000 0 feet 47 -120.833333 0.99996 -target_lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666",
      "-ellipsoid 22 -utm 31n -target_tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996 -target_surveyfeet",
  };
  for (const char* command : commands)
  {
    GeoConverter parent;
    ASSERT_TRUE(parse(parent, command)) << command;
    const std::string text = unparse(parent);
    GeoConverter child;
    ASSERT_TRUE(parse(child, text)) << text;
    // The text has to be a fixed point: parsing it and writing it again must change nothing, or
    // each further generation of child processes could drift away from its parent.
    EXPECT_EQ(unparse(child), text) << command;
    for (bool source : {true, false})
    {
      std::vector<LASvlr_key_entry> parent_keys, child_keys;
      std::vector<F64> parent_doubles, child_doubles;
      // The messages of both calls are caught only to keep the test output quiet and are thrown
      // away. Commands without a target system are asked for target keys as well; what counts is
      // that parent and child agree, in failure too.
      testing::internal::CaptureStderr();
      const bool parent_ok = parent.get_geo_keys_from_projection(parent_keys, parent_doubles, source);
      const bool child_ok = child.get_geo_keys_from_projection(child_keys, child_doubles, source);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(parent_ok, child_ok) << command;
      ASSERT_EQ(parent_keys.size(), child_keys.size()) << command;
      for (size_t i = 0; i < parent_keys.size(); i++)
      {
        EXPECT_EQ(parent_keys[i].key_id, child_keys[i].key_id) << command;
        EXPECT_EQ(parent_keys[i].value_offset, child_keys[i].value_offset)
            << command << " key " << parent_keys[i].key_id;
      }
      // The doubles are compared without tolerance, so the option text has to carry enough digits
      // for values such as 48.733333 or a converted false easting to read back as the same number.
      EXPECT_EQ(parent_doubles, child_doubles) << command;
    }
  }
}

// The keys of the source side name what the options asked for: an EPSG code beside a datum, an
// ellipsoid or a unit of another system is refused, in either order, and so is a UTM zone that has
// no code; the combinations that agree are taken.
TEST(GeoOptions, KeysNameWhatWasAsked)
{
  struct Case
  {
    const char* command;
    bool accepted;
    const char* last_line;  // of the messages
  };
  // The check looks at the finished set of options, so '-epsg 32633 -nad27' and '-nad27 -epsg
  // 32633' give the same message. A UTM zone is looked up on the datum asked for: zone 55 south
  // exists on GDA94 and is taken, but not on NAD83. '-etrs89 -epsg 25832 -grs80' passes because
  // all three agree on the GRS 1980 ellipsoid.
  const Case cases[] = {
      {"-epsg 32633 -nad27", false,
       "ERROR: '-nad27' asks for datum 'NAD27' but '-epsg 32633' is EPSG code 32633 on datum 'WGS 84'"},
      {"-nad27 -epsg 32633", false,
       "ERROR: '-nad27' asks for datum 'NAD27' but '-epsg 32633' is EPSG code 32633 on datum 'WGS 84'"},
      {"-epsg 25832 -gda94", false,
       "ERROR: '-gda94' asks for datum 'GDA94' but '-epsg 25832' is EPSG code 25832 on datum 'ETRS89'"},
      {"-epsg 32633 -wgs72", false,
       "ERROR: '-wgs72' asks for datum 'WGS 72' but '-epsg 32633' is EPSG code 32633 on datum 'WGS 84'"},
      {"-epsg 32633 -ellipsoid 14", false,
       "ERROR: '-ellipsoid 14' asks for ellipsoid 'International' but '-epsg 32633' is EPSG code 32633 on ellipsoid "
       "'WGS-84'"},
      {"-epsg 32633 -feet", false,
       "ERROR: '-feet' asks for coordinates in feet but '-epsg 32633' is EPSG code 32633 in meter"},
      {"-survey_feet -epsg 28355", false,
       "ERROR: '-survey_feet' asks for coordinates in survey feet but '-epsg 28355' is EPSG code 28355 in meter"},
      {"-utm 10s -gda94", false,
       "ERROR: no EPSG code is known for UTM zone 10 south on datum 'GDA94'. its projection keys cannot be written"},
      {"-nad83 -utm 55s", false,
       "ERROR: no EPSG code is known for UTM zone 55 south on datum 'NAD83'. its projection keys cannot be written"},
      {"-ellipsoid 7 -utm 44n", false,
       "ERROR: no EPSG code is known for UTM zone 44 north on ellipsoid 'Everest 1830'. its projection keys cannot be "
       "written"},
      // a geographic code's coordinates are degrees, whichever side of it the unit is typed
      {"-epsg 4269 -feet", false,
       "ERROR: '-feet' asks for coordinates in feet but '-epsg 4269' is EPSG code 4269 in degrees"},
      {"-meter -epsg 4326", false,
       "ERROR: '-meter' asks for coordinates in meter but '-epsg 4326' is EPSG code 4326 in degrees"},
      {"-epsg 32633 -wgs84 -meter", true, "using datum 'WGS 84' with ellipsoid 'WGS-84'"},
      {"-etrs89 -epsg 25832 -grs80", true, "using ellipsoid '11 - GRS 1980 (6.37814e+06 0.00669438)'"},
      {"-utm 55s -gda94", true, "using datum 'GDA94' with ellipsoid 'GRS 1980'"},
      // a projection after a code asks for a second system, which is refused
      {"-epsg 32633 -utm 17n -nad27 -feet", false,
       "ERROR: '-epsg 32633' and '-utm 17n' ask for two coordinate systems at once. give one of them"},
      {"-epsg 32633 -tm 500000 0 feet 0 15 0.9996 -nad27", false,
       "ERROR: '-epsg 32633' and '-tm' ask for two coordinate systems at once. give one of them"},
      // a projection without a code of its own takes the datum and the units asked for
      {"-tm 500000 0 feet 0 15 0.9996 -nad27", true, "using datum 'NAD27' with ellipsoid 'Clarke 1866'"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.command);
    GeoConverter geo;
    std::string messages;
    EXPECT_EQ(parse(geo, c.command, &messages), c.accepted);
    const std::vector<std::string> lines = lines_of(messages);
    // Accepted commands print a line too, so empty output is a failure in every case, and back()
    // needs at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line) << messages;
  }
}

// A UTM zone is named after the system whose code its keys will hold: the datum's while its own
// ellipsoid is in use, else the system of the ellipsoid asked for after it.
TEST(GeoOptions, UtmZonesCarryTheNameOfTheSystemWritten)
{
  struct Case
  {
    const char* command;
    const char* last_line;
  };
  // Several systems share the GRS 1980 ellipsoid, so after '-grs80' the zone decides: zone 10 is
  // named NAD83 and zone 32 ETRS89. '-nad83 -ellipsoid 23' drops the NAD83 name because 23 is not
  // that datum's own ellipsoid. In the last case the ellipsoid belongs to the source side and
  // leaves the target zone at WGS 84.
  const Case cases[] = {
      {"-utm 32n", "using projection UTM 'WGS 84 / UTM zone 32N'"},
      {"-ellipsoid 14 -utm 32n", "using projection UTM 'ED50 / UTM zone 32N'"},
      {"-nad83 -ellipsoid 23 -utm 10n", "using projection UTM 'WGS 84 / UTM zone 10N'"},
      {"-nad83 -utm 10n", "using projection UTM 'NAD83 / UTM zone 10N'"},
      {"-grs80 -utm 10n", "using projection UTM 'NAD83 / UTM zone 10N'"},
      {"-grs80 -utm 32n", "using projection UTM 'ETRS89 / UTM zone 32N'"},
      {"-epsg 32633 -target_utm 33n -ellipsoid 22", "using target projection UTM 'WGS 84 / UTM zone 33N'"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.command);
    GeoConverter geo;
    std::string messages;
    // The result is ignored on purpose: only the name matters here, and the last case mixes '-epsg
    // 32633' with another ellipsoid, the kind of mix that KeysNameWhatWasAsked expects to be
    // refused.
    parse(geo, c.command, &messages);
    bool named = false;
    // Any line may match, not just the final one, because a target zone is followed by the warning
    // about reprojection.
    for (const std::string& line : lines_of(messages)) named = named || line == c.last_line;
    EXPECT_TRUE(named) << messages;
  }
}

TEST(GeoOptions, StatePlaneWithoutTablesListsTheZones)
{
  GeoConverter geo;
  std::string messages;
  // the test program has no serf/geo folder beside it
  EXPECT_FALSE(parse(geo, "-sp83 CO_N", &messages));
  const std::vector<std::string> lines = lines_of(messages);
  // The sum is three lines about the file, one about the state code, and two zone lists of 67 and
  // 54 entries. The first list starts at index 4 and the second at 4 + 67, which the last two
  // checks on the first converter rely on.
  ASSERT_EQ(lines.size(), 3u + 1u + 67u + 54u);
  EXPECT_EQ(lines[0], "ERROR: cannot open 'pcs.csv' file. maybe your Vantrell distribution");
  EXPECT_EQ(lines[1], "       has no .\\Vantrell\\bin\\serf\\geo\\pcs.csv file. download the");
  EXPECT_EQ(lines[2], "       latest version of the Vantrell distribution.");
  EXPECT_EQ(lines[3], "ERROR: bad state code in '-sp83 CO_N'.");
  EXPECT_EQ(lines[4].compare(0, 8, "AK_10 - "), 0);
  EXPECT_EQ(lines[4 + 67].compare(0, 7, "AL_E - "), 0);

  GeoConverter epsg;
  // Code 2264 needs the missing table and fails, while codes such as 32610 and 4326 are accepted
  // by other tests in this same program and so do not depend on it. parse() replaces the old
  // content of messages, so no line of the first command is left in it.
  EXPECT_FALSE(parse(epsg, "-target_epsg 2264", &messages));
  EXPECT_EQ(lines_of(messages).back(), "ERROR: unknown EPSG code in '-target_epsg 2264'.");
}
