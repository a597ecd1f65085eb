#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geo/GeoConverter.hpp"
#include "geo/geo_table_files.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/real_text.hpp"

// The projection options of the command line: one table of option words with their argument count,
// the text naming the arguments and the handler that applies them; and the option text written back
// for child processes.

namespace {
const char* side_word(bool source) { return source ? "projection" : "target projection"; }

const char* state_plane_word(bool source) { return source ? "state plane" : "target state plane"; }

// blanks a consumed argument so that later parsers skip it
void consume(char* argument) { argument[0] = '\0'; }

// the unit word of "-lcc", "-tm" and "-aeac": 0 meter, 1 feet, 2 survey feet, -1 none of them
int unit_word(const char* word)
{
  if (std::strcmp(word, "survey_feet") == 0 || std::strcmp(word, "surveyfeet") == 0) return 2;
  if (std::strcmp(word, "feet") == 0 || std::strcmp(word, "ft") == 0) return 1;
  if (std::strcmp(word, "meter") == 0 || std::strcmp(word, "m") == 0) return 0;
  return -1;
}
}  // namespace

// the handlers of the option table; each gets the option word, its arguments and its side
struct GeoOptionHandlers
{
  using Handler = bool (*)(GeoConverter& geo, const char* option, char** args, bool source, I32 value);

  // sets the coordinate unit of a side from the unit word and gives the factor to metres
  static bool apply_unit_word(GeoConverter& geo, const char* word, bool source, F64& to_meter)
  {
    switch (unit_word(word))
    {
    case 2:
      geo.set_coordinates_in_survey_feet(source);
      to_meter = GeoConverter::SURVEY_FEET_TO_METER;
      return true;
    case 1:
      geo.set_coordinates_in_feet(source);
      to_meter = GeoConverter::FEET_TO_METER;
      return true;
    case 0:
      geo.set_coordinates_in_meter(source);
      to_meter = 1.0;
      return true;
    default: return false;
    }
  }

  static bool ellipsoid(GeoConverter& geo, const char*, char** args, bool, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    const I32 id = static_cast<I32>(integer_value(args[0]));
    if (!geo.set_ellipsoid(id, description))
    {
      print_error("ERROR: ellipsoid with id %d is unknown. use one of those: \n", id);
      for (I32 i = 1; i <= ELLIPSOID_COUNT; i++)
      {
        std::fprintf(stderr, "  %2d - %s (%g %g)\n", ellipsoid_list[i].id, ellipsoid_list[i].name,
                     ellipsoid_list[i].equatorial_radius, ellipsoid_list[i].eccentricity_squared);
      }
      return false;
    }
    std::fprintf(stderr, "using ellipsoid '%s'\n", description);
    return true;
  }

  static bool wgs72(GeoConverter& geo, const char*, char**, bool, I32)
  {
    geo.set_gcs(4322);
    std::fprintf(stderr, "using ellipsoid '%s'\n", geo.get_gcs_name());
    return true;
  }

  static bool grs80(GeoConverter& geo, const char*, char**, bool, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_ellipsoid(11, description);
    std::fprintf(stderr, "using ellipsoid '%s'\n", description);
    return true;
  }

  static bool datum(GeoConverter& geo, const char*, char**, bool, I32 gcs)
  {
    geo.set_gcs(gcs);
    std::fprintf(stderr, "using datum '%s' with ellipsoid '%s'\n", geo.get_gcs_name(), geo.get_ellipsoid_name());
    return true;
  }

  static bool vertical(GeoConverter& geo, const char*, char**, bool, I32 code)
  {
    geo.vertical_geokey = static_cast<I16>(code);
    return true;
  }

  static bool latlong(GeoConverter& geo, const char*, char**, bool source, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_latlong_projection(description, source);
    std::fprintf(stderr, "using %s '%s'\n", side_word(source), description);
    return true;
  }

  static bool longlat(GeoConverter& geo, const char*, char**, bool source, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_longlat_projection(description, source);
    std::fprintf(stderr, "using %s '%s'\n", side_word(source), description);
    return true;
  }

  static bool ecef(GeoConverter& geo, const char*, char**, bool source, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_ecef_projection(description, source);
    std::fprintf(stderr, "using %s '%s'\n", side_word(source), description);
    return true;
  }

  static bool utm(GeoConverter& geo, const char*, char** args, bool source, I32)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    char* zone = args[0];
    if (!source && std::strcmp(zone, "auto") == 0)
    {
      geo.set_target_utm_projection(description);
      std::fprintf(stderr, "using target projection UTM '%s'\n", description);
      return true;
    }
    // "32north", "10n", "56s" become "32U", "10U", "56L" (the length is checked before each look)
    const size_t length = std::strlen(zone);
    for (size_t at = 1; at <= 2 && at < length; at++)
    {
      if (zone[at] == 'n')
      {
        zone[at] = 'U';
        zone[at + 1] = '\0';
        break;
      }
      if (zone[at] == 's')
      {
        zone[at] = 'L';
        zone[at + 1] = '\0';
        break;
      }
    }
    if (!geo.set_utm_projection(zone, description, source))
    {
      print_error("ERROR: utm zone '%s' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n", zone);
      return false;
    }
    std::fprintf(stderr, "using %s UTM '%s'\n", side_word(source), description);
    return true;
  }

  static bool epsg(GeoConverter& geo, const char* option, char** args, bool source, I32)
  {
    if (!geo.set_epsg_code(static_cast<I32>(integer_value(args[0])), nullptr, source))
    {
      print_error("ERROR: unknown EPSG code in '%s %s'.\n", option, args[0]);
      return false;
    }
    return true;
  }

  static bool state_plane(GeoConverter& geo, const char* option, char** args, bool source, I32 nad)
  {
    char description[GeoConverter::DESCRIPTION_SIZE];
    const char* zone = args[0];
    const bool nad83 = (nad == 83);
    if (nad83 ? geo.set_state_plane_nad83_lcc(zone, description, source)
              : geo.set_state_plane_nad27_lcc(zone, description, source))
    {
      std::fprintf(stderr, "using %s '%s' (NAD%d LCC) '%s'\n", state_plane_word(source), zone, nad, description);
      return true;
    }
    if (nad83 ? geo.set_state_plane_nad83_tm(zone, description, source)
              : geo.set_state_plane_nad27_tm(zone, description, source))
    {
      std::fprintf(stderr, "using %s '%s' (NAD%d TM) '%s'\n", state_plane_word(source), zone, nad, description);
      return true;
    }
    print_error("ERROR: bad state code in '%s %s'.\n", option, zone);
    if (nad83)
    {
      geo.print_state_plane_nad83_lcc();
      geo.print_state_plane_nad83_tm();
    }
    else
    {
      geo.print_state_plane_nad27_lcc();
      geo.print_state_plane_nad27_tm();
    }
    return false;
  }

  static void conic_examples(const char* option)
  {
    std::fprintf(stderr, "  %s 609601.22 0 meter 33.75 -79 34.33333 36.16666\n", option);
    std::fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n", option);
    std::fprintf(stderr, "  %s 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n", option);
  }

  static bool lcc(GeoConverter& geo, const char* option, char** args, bool source, I32)
  {
    F64 to_meter;
    if (!apply_unit_word(geo, args[2], source, to_meter))
    {
      print_error("ERROR: wrong options for '-lcc'. use like shown in these examples:\n");
      conic_examples(option);
      return false;
    }
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_lcc_projection(number_value(args[0]) * to_meter, number_value(args[1]) * to_meter, number_value(args[3]),
                           number_value(args[4]), number_value(args[5]), number_value(args[6]), description, source);
    std::fprintf(stderr, "using LCC %s '%s'\n", side_word(source), description);
    return true;
  }

  static bool tm(GeoConverter& geo, const char* option, char** args, bool source, I32)
  {
    F64 to_meter;
    if (!apply_unit_word(geo, args[2], source, to_meter))
    {
      print_error("ERROR: wrong options for '%s'. use like shown in these examples:\n", option);
      std::fprintf(stderr, "  %s 500000 0 meter 0 -93 0.99996\n", option);
      std::fprintf(stderr, "  %s 1500000 0 feet 47 -120.833333 0.99996\n", option);
      std::fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n", option);
      return false;
    }
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_transverse_mercator_projection(number_value(args[0]) * to_meter, number_value(args[1]) * to_meter,
                                           number_value(args[3]), number_value(args[4]), number_value(args[5]),
                                           description, source);
    std::fprintf(stderr, "using TM %s '%s'\n", side_word(source), description);
    return true;
  }

  static bool aeac(GeoConverter& geo, const char* option, char** args, bool source, I32)
  {
    F64 to_meter;
    if (!apply_unit_word(geo, args[2], source, to_meter))
    {
      print_error("ERROR: wrong options for '-aeac'. use like shown in these examples:\n");
      conic_examples(option);
      return false;
    }
    char description[GeoConverter::DESCRIPTION_SIZE];
    geo.set_albers_equal_area_conic_projection(number_value(args[0]) * to_meter, number_value(args[1]) * to_meter,
                                               number_value(args[3]), number_value(args[4]), number_value(args[5]),
                                               number_value(args[6]), description, source);
    std::fprintf(stderr, "using AEAC %s '%s'\n", side_word(source), description);
    return true;
  }

  // value: 0 meter, 1 feet, 2 survey feet
  static bool coordinates(GeoConverter& geo, const char*, char**, bool source, I32 unit)
  {
    if (unit == 2)
      geo.set_coordinates_in_survey_feet(source);
    else if (unit == 1)
      geo.set_coordinates_in_feet(source);
    else
      geo.set_coordinates_in_meter(source);
    return true;
  }

  static bool elevation(GeoConverter& geo, const char*, char**, bool source, I32 unit)
  {
    if (unit == 2)
      geo.set_elevation_in_survey_feet(source);
    else if (unit == 1)
      geo.set_elevation_in_feet(source);
    else
      geo.set_elevation_in_meter(source);
    return true;
  }

  static bool precision(GeoConverter& geo, const char*, char** args, bool, I32)
  {
    geo.set_target_precision(number_value(args[0]));
    return true;
  }

  static bool elevation_precision(GeoConverter& geo, const char*, char** args, bool, I32)
  {
    geo.set_target_elevation_precision(number_value(args[0]));
    return true;
  }
};

namespace {
struct GeoOption
{
  const char* word;
  int arguments;
  const char* argument_names;  // for the message when arguments are missing
  bool source;
  I32 value;  // what the handler needs: a GCS code, a vertical CS code, a unit or a NAD year
  GeoOptionHandlers::Handler handler;
  U8 numbers = 0;  // bit k set: argument k must be a number
};

// the arguments that are numbers: the only one; all of "-lcc" and "-aeac" but the unit word (the third);
// all of "-tm" but the unit word
constexpr U8 FIRST_NUMBER = 0x01;
constexpr U8 CONIC_NUMBERS = 0x7B;
constexpr U8 TM_NUMBERS = 0x3B;

using H = GeoOptionHandlers;

const GeoOption geo_options[] = {
    {"-ellipsoid", 1, "ellipsoid_id", true, 0, H::ellipsoid, FIRST_NUMBER},
    {"-wgs72", 0, "", true, 0, H::wgs72},
    {"-grs80", 0, "", true, 0, H::grs80},
    {"-wgs84", 0, "", true, 4326, H::datum},
    {"-nad27", 0, "", true, 4267, H::datum},
    {"-gda94", 0, "", true, 4283, H::datum},
    {"-etrs89", 0, "", true, 4258, H::datum},
    {"-nad83", 0, "", true, 4269, H::datum},
    {"-nad83_2011", 0, "", true, 6318, H::datum},
    {"-nad83_harn", 0, "", true, 4152, H::datum},
    {"-nad83_csrs", 0, "", true, 4617, H::datum},
    {"-vertical_wgs84", 0, "", true, 5030, H::vertical},
    {"-vertical_ngvd29", 0, "", true, 5102, H::vertical},
    {"-vertical_navd29", 0, "", true, 5102, H::vertical},
    {"-vertical_cgvd2013", 0, "", true, 1127, H::vertical},
    {"-vertical_cgvd28", 0, "", true, 5114, H::vertical},
    {"-vertical_dvr90", 0, "", true, 5206, H::vertical},
    {"-vertical_nn2000", 0, "", true, 5941, H::vertical},
    {"-vertical_nn54", 0, "", true, 5776, H::vertical},
    {"-vertical_dhhn92", 0, "", true, 5783, H::vertical},
    {"-latlong", 0, "", true, 0, H::latlong},
    {"-target_latlong", 0, "", false, 0, H::latlong},
    {"-longlat", 0, "", true, 0, H::longlat},
    {"-target_longlat", 0, "", false, 0, H::longlat},
    {"-ecef", 0, "", true, 0, H::ecef},
    {"-target_ecef", 0, "", false, 0, H::ecef},
    {"-utm", 1, "zone", true, 0, H::utm},
    {"-target_utm", 1, "zone", false, 0, H::utm},
    {"-epsg", 1, "code", true, 0, H::epsg, FIRST_NUMBER},
    {"-target_epsg", 1, "code", false, 0, H::epsg, FIRST_NUMBER},
    {"-sp83", 1, "zone", true, 83, H::state_plane},
    {"-target_sp83", 1, "zone", false, 83, H::state_plane},
    {"-sp27", 1, "zone", true, 27, H::state_plane},
    {"-target_sp27", 1, "zone", false, 27, H::state_plane},
    {"-lcc", 7, "false_easting false_northing unit latitude_of_origin central_meridian parallel_1 parallel_2", true, 0,
     H::lcc, CONIC_NUMBERS},
    {"-target_lcc", 7, "false_easting false_northing unit latitude_of_origin central_meridian parallel_1 parallel_2",
     false, 0, H::lcc, CONIC_NUMBERS},
    {"-tm", 6, "false_easting false_northing unit latitude_of_origin central_meridian scale_factor", true, 0, H::tm,
     TM_NUMBERS},
    {"-transverse_mercator", 6, "false_easting false_northing unit latitude_of_origin central_meridian scale_factor",
     true, 0, H::tm, TM_NUMBERS},
    {"-target_tm", 6, "false_easting false_northing unit latitude_of_origin central_meridian scale_factor", false, 0,
     H::tm, TM_NUMBERS},
    {"-aeac", 7, "false_easting false_northing unit latitude_of_center longitude_of_center parallel_1 parallel_2", true,
     0, H::aeac, CONIC_NUMBERS},
    {"-target_aeac", 7,
     "false_easting false_northing unit latitude_of_center longitude_of_center parallel_1 parallel_2", false, 0,
     H::aeac, CONIC_NUMBERS},
    {"-surveyfeet", 0, "", true, 2, H::coordinates},
    {"-survey_feet", 0, "", true, 2, H::coordinates},
    {"-target_surveyfeet", 0, "", false, 2, H::coordinates},
    {"-target_survey_feet", 0, "", false, 2, H::coordinates},
    {"-feet", 0, "", true, 1, H::coordinates},
    {"-target_feet", 0, "", false, 1, H::coordinates},
    {"-meter", 0, "", true, 0, H::coordinates},
    {"-target_meter", 0, "", false, 0, H::coordinates},
    {"-elevation_surveyfeet", 0, "", true, 2, H::elevation},
    {"-elevation_survey_feet", 0, "", true, 2, H::elevation},
    {"-target_elevation_surveyfeet", 0, "", false, 2, H::elevation},
    {"-target_elevation_survey_feet", 0, "", false, 2, H::elevation},
    {"-elevation_feet", 0, "", true, 1, H::elevation},
    {"-target_elevation_feet", 0, "", false, 1, H::elevation},
    {"-elevation_meter", 0, "", true, 0, H::elevation},
    {"-target_elevation_meter", 0, "", false, 0, H::elevation},
    {"-target_precision", 1, "value", false, 0, H::precision, FIRST_NUMBER},
    {"-target_elevation_precision", 1, "value", false, 0, H::elevation_precision, FIRST_NUMBER},
};

// the NAVD88 geoid suffixes accepted after "-vertical_navd88"
const char* const navd88_geoids[] = {"_geoid12b", "_geoid12a", "_geoid12", "_geoid09",
                                     "_geoid06",  "_geoid03",  "_geoid99", "_geoid96"};

// unit names of the GeoTIFF unit codes, as the messages say them
const char* unit_code_name(U16 code)
{
  switch (code)
  {
  case 9000: return "degrees";
  case 9002: return "feet";
  case 9003: return "survey feet";
  default: return "meter";
  }
}

}  // namespace

// What the options asked for of the source side's system, for the check that an EPSG code and the
// datum, ellipsoid and unit options beside it agree: the code writes its own datum, ellipsoid and
// units into the keys, whatever else was asked.
struct AskedSystem
{
  std::string code_option;    // "-epsg 32633", "-sp83 CA_I"; empty when no code was given
  bool code_of_zone = false;  // the code is a state-plane zone's
  I32 code_gcs = 0;
  std::string code_gcs_name;
  I32 code_ellipsoid = 0;
  std::string datum_option;  // "-nad27"; empty when none
  I32 datum_gcs = 0;
  std::string datum_name;
  std::string ellipsoid_option;  // "-ellipsoid 14", "-grs80"
  I32 ellipsoid = 0;
  std::string unit_option;  // "-survey_feet"
  U16 units = 0;            // its unit code
};

namespace {

const GeoOption* geo_option(const char* word)
{
  for (const GeoOption& candidate : geo_options)
    if (std::strcmp(word, candidate.word) == 0) return &candidate;
  return nullptr;
}

bool is_projection(GeoOptionHandlers::Handler handler)
{
  return handler == H::latlong || handler == H::longlat || handler == H::ecef || handler == H::utm ||
         handler == H::epsg || handler == H::state_plane || handler == H::lcc || handler == H::tm || handler == H::aeac;
}

// how a message names a projection option: its word, with its argument where it takes one
std::string asked_for(const GeoOption& option, char* argv[], int at)
{
  return option.arguments == 1 ? std::string(option.word) + " " + argv[at + 1] : option.word;
}

// One system per side, decided before any option is applied, so that a refusal is the only line:
// the projection options of a side must all ask for the same system, by the same handler with the same
// arguments (numbers by their values: "-epsg 32610" and "-epsg 32610.0" are one code). The words of an
// option that asks again for the system already asked for are marked in `again`; false after the ERROR
// line where a side is asked for two systems. Words that the option table does not know, and options
// that lack their arguments or whose numbers do not read, are left to the parse that follows, which
// says what is wrong with them.
bool one_system_per_side(int argc, char* argv[], std::vector<bool>& again)
{
  again.assign(static_cast<size_t>(argc), false);
  int first[2] = {0, 0};  // the position of the first projection option of each side (source, target)
  for (int i = 1; i < argc; i++)
  {
    const char* word = argv[i];
    if (word == nullptr || word[0] == '\0') continue;
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "-help") == 0) return true;
    const GeoOption* option = geo_option(word);
    if (option == nullptr) continue;
    if (i + option->arguments >= argc) return true;
    for (int k = 0; k < option->arguments; k++)
    {
      F64 value;
      if (((option->numbers >> k) & 1) && !read_number(argv[i + 1 + k], &value)) return true;
    }
    if (is_projection(option->handler))
    {
      int& before = first[option->source ? 0 : 1];
      if (before == 0)
      {
        before = i;
      }
      else
      {
        const GeoOption* earlier = geo_option(argv[before]);
        bool same = earlier->handler == option->handler && earlier->value == option->value;
        for (int k = 0; same && k < option->arguments; k++)
        {
          const char* a = argv[before + 1 + k];
          const char* b = argv[i + 1 + k];
          F64 x = 0.0, y = 0.0;
          same = ((option->numbers >> k) & 1) ? read_number(a, &x) && read_number(b, &y) && x == y
                                              : std::strcmp(a, b) == 0;
        }
        if (!same)
        {
          print_error("ERROR: '%s' and '%s' ask for two coordinate systems at once. give one of them\n",
                      asked_for(*earlier, argv, before).c_str(), asked_for(*option, argv, i).c_str());
          return false;
        }
        again[static_cast<size_t>(i)] = true;
      }
    }
    i += option->arguments;
  }
  return true;
}

}  // namespace

bool GeoConverter::parse(int argc, char* argv[])
{
  if (argc < 1 || argv == nullptr) return true;
  set_program_path(running_program_path(argv[0]).c_str());
  // the first option of the target side: the target is kept and written back, but no program
  // converts a coordinate into it
  std::string target_option;
  AskedSystem asked;
  // a side takes one system: one asked for again is applied once
  std::vector<bool> again;
  if (!one_system_per_side(argc, argv, again)) return false;
  // the projection option of each side (source, target)
  std::string projection_option[2];

  for (int i = 1; i < argc; i++)
  {
    char* word = argv[i];
    if (word == nullptr || word[0] == '\0') continue;
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "-help") == 0) return true;

    const GeoOption* option = geo_option(word);
    if (option && again[static_cast<size_t>(i)])
    {
      for (int k = 0; k <= option->arguments; k++) consume(argv[i + k]);
      i += option->arguments;
      continue;
    }
    if (option)
    {
      if (i + option->arguments >= argc)
      {
        print_error("ERROR: '%s' needs %d argument%s: %s\n", word, option->arguments, option->arguments == 1 ? "" : "s",
                    option->argument_names);
        return false;
      }
      for (int k = 0; k < option->arguments; k++)
      {
        if (((option->numbers >> k) & 1) && !number_argument(word, argv[i + 1 + k])) return false;
      }
      if (is_projection(option->handler))
      {
        std::string& first = projection_option[option->source ? 0 : 1];
        const std::string asked = asked_for(*option, argv, i);
        if (!first.empty())
        {
          print_error("ERROR: '%s' and '%s' ask for two coordinate systems at once. give one of them\n", first.c_str(),
                      asked.c_str());
          return false;
        }
        first = asked;
      }
      if (!option->handler(*this, word, argv + i + 1, option->source, option->value)) return false;
      if (!option->source && target_option.empty()) target_option = word;
      if (option->source) note_asked(&asked, option->handler, word, option->arguments ? argv[i + 1] : nullptr);
      for (int k = 0; k <= option->arguments; k++) consume(argv[i + k]);
      i += option->arguments;
      continue;
    }

    // prefix rules: other "-nad83..." words are unknown datums; "-vertical_navd88..." takes a geoid
    if (std::strncmp(word, "-nad83", 6) == 0)
    {
      print_error("ERROR: unknown datum '%s'.\n", word);
      return false;
    }
    if (std::strncmp(word, "-vertical_navd88", 16) == 0)
    {
      const char* suffix = word + 16;
      bool known = (*suffix == '\0');
      for (const char* geoid : navd88_geoids) known = known || std::strcmp(suffix, geoid) == 0;
      if (!known) std::fprintf(stderr, "WARNING: unknown specialization of NAVD88 '%s'\n", suffix);
      vertical_geokey = 5103;
      consume(word);
    }
  }
  if (!target_option.empty())
  {
    std::fprintf(stderr, "WARNING: '%s' is accepted but points are not reprojected. coordinates stay as they are\n",
                 target_option.c_str());
  }
  return keys_name_what_was_asked(asked);
}

// Remembers what a source-side option asked for of the datum, the ellipsoid, the units or the code.
void GeoConverter::note_asked(AskedSystem* asked, GeoOptionHandlers::Handler handler, const char* word,
                              const char* argument)
{
  using H = GeoOptionHandlers;
  if (handler == H::datum || handler == H::wgs72)
  {
    asked->datum_option = word;
    asked->datum_gcs = gcs_code;
    asked->datum_name = gcs_name;
  }
  else if (handler == H::ellipsoid || handler == H::grs80)
  {
    asked->ellipsoid_option = argument ? std::string(word) + " " + argument : word;
    asked->ellipsoid = ellipsoid.id;
  }
  else if (handler == H::coordinates)
  {
    asked->unit_option = word;
    asked->units = coordinates2meter == 1.0 ? 9001 : coordinates2meter == FEET_TO_METER ? 9002 : 9003;
  }
  else if (handler == H::epsg || handler == H::state_plane)
  {
    asked->code_option = std::string(word) + " " + argument;
    asked->code_of_zone = handler == H::state_plane;
    asked->code_gcs = gcs_code;
    asked->code_gcs_name = gcs_name;
    asked->code_ellipsoid = ellipsoid.id;
  }
}

// The source side's keys must name the system the options asked for: an EPSG code writes its own
// datum, ellipsoid and units, so a datum, ellipsoid or unit option that says otherwise is refused, and
// a UTM zone without a code cannot be written at all. A state-plane zone is written in the units asked
// for (zone_in_units). False after an ERROR line.
bool GeoConverter::keys_name_what_was_asked(const AskedSystem& asked)
{
  const GeoProjection* source = source_projection.get();
  if (source == nullptr) return true;
  if (source->geokey == 0)
  {
    if (source->type == GEO_PROJECTION_UTM && get_ProjectedCSTypeGeoKey(true) == 0)
    {
      const GeoProjectionUTM* utm = static_cast<const GeoProjectionUTM*>(source);
      const bool datum = ellipsoid.id == gcs_ellipsoid_id;
      print_error("ERROR: no EPSG code is known for UTM zone %d %s on %s '%s'. its projection keys cannot be written\n",
                  utm->utm_zone_number, utm->utm_northern_hemisphere ? "north" : "south", datum ? "datum" : "ellipsoid",
                  datum ? gcs_name : ellipsoid.name);
      return false;
    }
    return true;
  }
  if (asked.code_option.empty()) return true;
  if (!asked.datum_option.empty() && asked.datum_gcs != asked.code_gcs)
  {
    print_error("ERROR: '%s' asks for datum '%s' but '%s' is EPSG code %d on datum '%s'\n", asked.datum_option.c_str(),
                asked.datum_name.c_str(), asked.code_option.c_str(), source->geokey, asked.code_gcs_name.c_str());
    return false;
  }
  if (!asked.ellipsoid_option.empty() && asked.ellipsoid != asked.code_ellipsoid)
  {
    print_error("ERROR: '%s' asks for ellipsoid '%s' but '%s' is EPSG code %d on ellipsoid '%s'\n",
                asked.ellipsoid_option.c_str(), ellipsoid_list[asked.ellipsoid].name, asked.code_option.c_str(),
                source->geokey, ellipsoid_list[asked.code_ellipsoid].name);
    return false;
  }
  // a unit option before the code is overruled by the code's own unit, one after it overrules the code's
  const U16 code_units = source_code_units;
  const bool by_option = !asked.unit_option.empty();
  // a geographic code's coordinates are degrees, which no linear unit describes
  if (code_units == 9000 && by_option)
  {
    print_error("ERROR: '%s' asks for coordinates in %s but '%s' is EPSG code %d in %s\n", asked.unit_option.c_str(),
                unit_code_name(asked.units), asked.code_option.c_str(), source->geokey, unit_code_name(code_units));
    return false;
  }
  if (code_units < 9001 || code_units > 9003) return true;
  const U16 units = by_option ? asked.units : get_ProjLinearUnitsGeoKey(true);
  if (units == code_units) return true;
  if (asked.code_of_zone)
  {
    zone_in_units(asked.code_option, units);
    return true;
  }
  if (by_option)
    print_error("ERROR: '%s' asks for coordinates in %s but '%s' is EPSG code %d in %s\n", asked.unit_option.c_str(),
                unit_code_name(units), asked.code_option.c_str(), source->geokey, unit_code_name(code_units));
  else
    print_error("ERROR: the coordinates are in %s but '%s' is EPSG code %d in %s\n", unit_code_name(units),
                asked.code_option.c_str(), source->geokey, unit_code_name(code_units));
  return false;
}

// A state-plane zone asked for in other units than its code's: the zone's system in those units where
// pcs.csv holds one ("NAD83 / California zone 1 (ftUS)" for CA_I in survey feet), else the zone's code
// with the units asked for as its linear units.
void GeoConverter::zone_in_units(const std::string& zone_option, U16 units)
{
  const I32 zone_code = source_projection->geokey;
  const I32 code = code_in_units(zone_code, units);
  char description[DESCRIPTION_SIZE];
  if (code != 0 && set_epsg_code(code, description, true))
  {
    std::fprintf(stderr, "using '%s' in %s: EPSG code %d '%s'\n", zone_option.c_str(), unit_code_name(units), code,
                 description);
    return;
  }
  set_ProjLinearUnitsGeoKey(units, true);
  std::fprintf(stderr, "using '%s' in %s: EPSG code %d '%s' with the linear units key of %s\n", zone_option.c_str(),
               unit_code_name(units), zone_code, source_projection->name, unit_code_name(units));
}

void GeoConverter::usage() const
{
  std::fprintf(stderr, "Supported projections (source side; prefix with -target_ for the output):\n");
  std::fprintf(stderr, "  -utm 32north -utm 10n -utm 56s -utm 17U -epsg 32633\n");
  std::fprintf(stderr, "  -sp83 CO_S -sp27 SC_N -longlat -latlong -ecef\n");
  std::fprintf(stderr, "  -lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n");
  std::fprintf(stderr, "  -tm 500000 0 meter 0 -93 0.99996\n");
  std::fprintf(stderr, "  -aeac 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333\n");
  std::fprintf(stderr, "Datums and ellipsoids:\n");
  std::fprintf(stderr, "  -wgs84 -wgs72 -nad27 -nad83 -nad83_2011 -nad83_harn -nad83_csrs -gda94 -etrs89\n");
  std::fprintf(stderr, "  -grs80 -ellipsoid 23\n");
  std::fprintf(stderr, "Units:\n");
  std::fprintf(stderr, "  -meter -feet -survey_feet -elevation_meter -elevation_feet -elevation_survey_feet\n");
  std::fprintf(stderr, "  -target_precision 0.01 -target_elevation_precision 0.01\n");
  std::fprintf(stderr, "Vertical datums:\n");
  std::fprintf(stderr, "  -vertical_navd88 -vertical_navd88_geoid12b -vertical_wgs84 -vertical_ngvd29\n");
  std::fprintf(stderr, "  -vertical_cgvd2013 -vertical_cgvd28 -vertical_dvr90 -vertical_nn2000 -vertical_nn54\n");
  std::fprintf(stderr, "  -vertical_dhhn92\n");
}

// The option words of a projection without an EPSG code: "-utm 32n" for the source side, "-target_utm 32N"
// for the target side; empty for a type that has no option.
static std::string projection_words(const GeoProjection* projection, bool target)
{
  auto r = [](F64 value) { return shortest_double_text(value); };
  const std::string dash = target ? "-target_" : "-";
  switch (projection->type)
  {
  case GEO_PROJECTION_UTM: {
    const GeoProjectionUTM* p = static_cast<const GeoProjectionUTM*>(projection);
    if (target && p->utm_zone_number == -1) return dash + "utm auto";
    const char* hemisphere = p->utm_northern_hemisphere ? (target ? "N" : "n") : (target ? "K" : "s");
    return dash + "utm " + std::to_string(p->utm_zone_number) + hemisphere;
  }
  case GEO_PROJECTION_LCC: {
    const GeoProjectionLCC* p = static_cast<const GeoProjectionLCC*>(projection);
    return dash + "lcc " + r(p->lcc_false_easting_meter) + " " + r(p->lcc_false_northing_meter) + " m " +
           r(p->lcc_lat_origin_degree) + " " + r(p->lcc_long_meridian_degree) + " " +
           r(p->lcc_first_std_parallel_degree) + " " + r(p->lcc_second_std_parallel_degree);
  }
  case GEO_PROJECTION_TM: {
    const GeoProjectionTM* p = static_cast<const GeoProjectionTM*>(projection);
    return dash + "tm " + r(p->tm_false_easting_meter) + " " + r(p->tm_false_northing_meter) + " m " +
           r(p->tm_lat_origin_degree) + " " + r(p->tm_long_meridian_degree) + " " + r(p->tm_scale_factor);
  }
  case GEO_PROJECTION_LONG_LAT: return dash + "longlat";
  case GEO_PROJECTION_LAT_LONG: return dash + "latlong";
  case GEO_PROJECTION_ECEF: return dash + "ecef";
  case GEO_PROJECTION_AEAC: {
    const GeoProjectionAEAC* p = static_cast<const GeoProjectionAEAC*>(projection);
    return dash + "aeac " + r(p->aeac_false_easting_meter) + " " + r(p->aeac_false_northing_meter) + " m " +
           r(p->aeac_latitude_of_center_degree) + " " + r(p->aeac_longitude_of_center_degree) + " " +
           r(p->aeac_first_std_parallel_degree) + " " + r(p->aeac_second_std_parallel_degree);
  }
  default: return "";
  }
}

// the option of a vertical datum's GeoTIFF key; null for a key without one
static const char* vertical_datum_option(I32 geokey)
{
  static const struct
  {
    I32 geokey;
    const char* option;
  } datums[] = {{5103, "-vertical_navd88"}, {5030, "-vertical_wgs84"}, {1127, "-vertical_cgvd2013"},
                {5114, "-vertical_cgvd28"}, {5206, "-vertical_dvr90"}, {5102, "-vertical_ngvd29"},
                {5941, "-vertical_nn2000"}, {5776, "-vertical_nn54"},  {5783, "-vertical_dhhn92"}};
  for (const auto& d : datums)
  {
    if (d.geokey == geokey) return d.option;
  }
  return nullptr;
}

I32 GeoConverter::unparse(char* text) const
{
  std::string out;
  auto r = [](F64 value) { return shortest_double_text(value); };
  auto add = [&out](const std::string& word) {
    if (!word.empty()) out += word + " ";
  };

  // the datum that a source projection without an EPSG code is computed on
  const GeoProjection* source = source_projection.get();
  const bool needs_datum = (source == nullptr || source->geokey == 0);
  if (needs_datum)
  {
    static const struct
    {
      I32 gcs;
      const char* option;
    } datums[] = {{4322, "-wgs72"}, {4267, "-nad27"},      {4283, "-gda94"},      {4258, "-etrs89"},
                  {4269, "-nad83"}, {6318, "-nad83_2011"}, {4152, "-nad83_harn"}, {4617, "-nad83_csrs"}};
    for (const auto& d : datums)
    {
      if (d.gcs == gcs_code) add(d.option);
    }
  }
  if (source) add(source->geokey ? "-epsg " + std::to_string(source->geokey) : projection_words(source, false));
  if (needs_datum) add("-ellipsoid " + std::to_string(ellipsoid.id));

  if (source_coordinate_units_set)
  {
    if (coordinates2meter == 1.0)
      add("-meter");
    else if (coordinates2meter == FEET_TO_METER)
      add("-feet");
    else
      add("-surveyfeet");
  }
  if (elevation2meter != 1.0)
    add(elevation2meter == FEET_TO_METER ? "-elevation_feet" : "-elevation_surveyfeet");
  else if (source_elevation_units_set)
    add("-elevation_meter");
  if (const char* vertical = vertical_datum_option(vertical_geokey)) add(vertical);

  if (const GeoProjection* target = target_projection.get())
    add(target->geokey ? "-target_epsg " + std::to_string(target->geokey) : projection_words(target, true));
  if (meter2coordinates != 1.0) add(meter2coordinates == METER_TO_FEET ? "-target_feet" : "-target_surveyfeet");
  if (meter2elevation != 1.0)
    add(meter2elevation == METER_TO_FEET ? "-target_elevation_feet" : "-target_elevation_surveyfeet");
  if (target_precision != 0.0) add("-target_precision " + r(target_precision));
  if (target_elevation_precision != 0.0) add("-target_elevation_precision " + r(target_elevation_precision));

  std::memcpy(text, out.c_str(), out.size() + 1);
  return static_cast<I32>(out.size());
}
