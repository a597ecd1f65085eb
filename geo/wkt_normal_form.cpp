/*
 * Reduces a parsed coordinate system to one line of text that can be compared as a string, and
 * explains in words where two such lines differ. Names, units, datums, methods and parameters are
 * first brought to short keys through constant tables; the forms for projected, vertical,
 * geographic and geocentric systems then join these keys in a fixed order. The second half splits
 * a finished line back into parts, so the prefixes and separators written by the first half ("x",
 * "?", "@", "=") and its part names must stay in step with the code that reads them. No state
 * changes between calls.
 */
#include "geo/wkt_normal_form.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// the factors of the units told apart, in their own base unit (radians, metres)
const F64 DEGREE = 0.017453292519943295;
const F64 FOOT = 0.3048;
// About 0.3048006096: at six places it rounds to 0.304801 and the foot to 0.304800, while at five
// places both give 0.30480.
const F64 US_SURVEY_FOOT = 1200.0 / 3937.0;
// fewer significant digits than this do not tell a US survey foot from a foot
const int UNIT_DIGITS = 6;

// the lower-case words (letters and digits) of a name, one blank between them
std::vector<std::string> words_of(const std::string& name)
{
  std::vector<std::string> words;
  std::string word;
  for (char c : name)
  {
    // Any other character, the underscore included, ends a word, so "D_North_American_1983" gives
    // d, north, american, 1983. The casts matter because a negative char passed to isalnum or
    // tolower is undefined.
    if (std::isalnum(static_cast<unsigned char>(c)))
    {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    // Empty words are dropped here, so a run of punctuation such as " / " separates two words only
    // once.
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  // The last word has no separator after it to push it.
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string joined(const std::vector<std::string>& words)
{
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Brings spellings together for the table look-ups: "Lambert_Conformal_Conic_2SP" and "Lambert
// Conformal Conic (2SP)" both become "lambert conformal conic 2sp".
std::string name_key(const std::string& name) { return joined(words_of(name)); }

// the shortest of 15 to 17 significant digits that reads back as the same double
std::string number(F64 value)
{
  char text[40];
  for (int digits = 15; digits <= 17; digits++)
  {
    // Negative zero compares equal to 0.0 and is printed as plain 0, so that -0 and 0 do not make
    // two forms differ. 0.1 is done at 15 digits; 0.3048006096012192 needs 16.
    std::snprintf(text, sizeof(text), "%.*g", digits, value == 0.0 ? 0.0 : value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Whether the decimal `text` is `exact` rounded to the places it writes: plain notation of at least
// `digits` significant digits, or the exact double itself.
bool rounds_to(const std::string& text, F64 exact, int digits)
{
  F64 value;
  if (!read_wkt_number(text, value)) return false;
  // Comes before the tests of notation, so an exact value passes even when written as an integer
  // or with an exponent.
  if (value == exact) return true;
  // The places are counted as the characters after the point, which an exponent would falsify.
  if (text.find_first_of("eE") != std::string::npos) return false;
  const size_t point = text.find('.');
  if (point == std::string::npos) return false;
  const size_t places = text.size() - point - 1;
  // Zeros before the first other digit do not count, later ones do: 0.0174533 has six significant
  // digits, 0.304800 also six.
  int significant = 0;
  bool leading = true;
  for (char c : text)
  {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    significant++;
  }
  // The cap on places also bounds what is printed into `rounded`.
  if (places == 0 || places > 30 || significant < digits) return false;
  char rounded[64];
  // Rounding the exact value to the same places and comparing the doubles accepts 0.0174533 for
  // the degree (seven places) and refuses the truncated 0.0174532.
  std::snprintf(rounded, sizeof(rounded), "%.*f", static_cast<int>(places), exact);
  return std::strtod(rounded, nullptr) == value;
}

// the factor a unit node writes as its second item
bool unit_factor(const WktNode& unit, std::string& text)
{
  text = unit.word(1);
  F64 value;
  return read_wkt_number(text, value);
}

// A missing unit counts as degrees. A known code settles the question before factor and name are
// looked at.
bool is_degree(const WktNode* unit)
{
  if (unit == nullptr) return true;
  const U32 code = unit->own_code();
  if (code == 9102 || code == 9122) return true;
  std::string factor;
  if (!unit_factor(*unit, factor)) return is_one_of(name_key(unit->name()), {"degree", "degrees", "deg"});
  // The factor alone is enough with six significant digits. A coarser one such as 0.01745 needs
  // the name as well, and a unit named degree whose factor does not round from the true one is
  // refused.
  return rounds_to(factor, DEGREE, UNIT_DIGITS) ||
         (is_one_of(name_key(unit->name()), {"degree", "degrees", "deg"}) && rounds_to(factor, DEGREE, 1));
}

// an angle in degrees: as written in degrees, else from the factor of its unit
F64 in_degrees(F64 value, const WktNode* unit)
{
  // Returned untouched, because multiplying by a rounded factor such as 0.0174533 would shift the
  // value by about four parts in ten million and make equal systems differ.
  if (is_degree(unit)) return value;
  F64 factor;
  if (!read_wkt_number(unit->word(1), factor)) return value;
  // The factor is in radians per unit: 100 grads at 0.015707963267948967 come out as 90 degrees,
  // up to rounding.
  return value * factor / DEGREE;
}

// a linear unit as the form writes it: its GeoTIFF code, else its factor; "" for none
std::string length_key(const WktNode* unit)
{
  if (unit == nullptr) return "";
  const U16 code = wkt_linear_unit_code(*unit);
  // A known unit is written as its code, so a rounded and a full US survey foot factor give the
  // same key. The "x" before a bare factor and the "?" before a bare name keep them apart from
  // codes, and `unit_words` relies on both.
  if (code) return std::to_string(code);
  F64 factor;
  return read_wkt_number(unit->word(1), factor) ? "x" + number(factor) : "?" + name_key(unit->name());
}

const WktNode* unit_of(const WktNode& node, std::initializer_list<const char*> keywords)
{
  // The node's own unit wins over those of its axes; among the axes the first one with a unit
  // decides for the whole system.
  if (const WktNode* unit = node.child(keywords)) return unit;
  // in WKT2 each axis may carry its unit
  for (const WktNode& axis : node.children)
  {
    if (axis.keyword != "AXIS") continue;
    if (const WktNode* unit = axis.child(keywords)) return unit;
  }
  return nullptr;
}

// Plain UNIT serves for lengths and for angles alike, so the meaning comes from the node asked: a
// projected system is asked for its length unit, its base system for the angle unit.
const WktNode* length_unit(const WktNode& node) { return unit_of(node, {"UNIT", "LENGTHUNIT"}); }
const WktNode* angle_unit(const WktNode& node) { return unit_of(node, {"UNIT", "ANGLEUNIT"}); }

// datums by their EPSG codes, for texts that name them without one
struct KnownName
{
  const char* key;
  U32 code;
};
// Keys have to be written as `datum_key` leaves a name: lower case, single blanks, without a
// leading "d" and without "datum" or "ensemble". A key that holds one of those words would never
// match.
const KnownName DATUMS[] = {
    {"wgs 1984", 6326},
    {"wgs 84", 6326},
    {"world geodetic system 1984", 6326},
    {"wgs 1972", 6322},
    {"wgs 72", 6322},
    {"world geodetic system 1972", 6322},
    {"north american 1983", 6269},
    {"nad83", 6269},
    {"north american 1927", 6267},
    {"nad27", 6267},
    {"nad83 high accuracy reference network", 6152},
    {"north american 1983 harn", 6152},
    {"nad83 harn", 6152},
    {"nad83 national spatial reference system 2011", 1116},
    {"north american 1983 2011", 1116},
    {"nad83 canadian spatial reference system", 6140},
    {"north american 1983 csrs", 6140},
    {"european terrestrial reference system 1989", 6258},
    {"etrs 1989", 6258},
    {"geocentric of australia 1994", 6283},
    {"gda 1994", 6283},
    {"north american vertical 1988", 5103},
    {"national geodetic vertical 1929", 5102},
    {"egm2008 geoid", 1027},
    {"egm96 geoid", 5171},
};

// a datum: its own code, else the code of its name, else its name
std::string datum_key(const WktNode* datum)
{
  if (datum == nullptr) return "none";
  if (const U32 code = datum->own_code()) return "epsg " + std::to_string(code);
  std::vector<std::string> words = words_of(datum->name());
  // Only a first word "d" goes, whereas "datum" and "ensemble" go wherever they stand.
  // "D_WGS_1984" becomes "wgs 1984" and then "epsg 6326", the same key as a node that carries the
  // code 6326.
  if (!words.empty() && words.front() == "d") words.erase(words.begin());
  words.erase(
      std::remove_if(words.begin(), words.end(), [](const std::string& w) { return w == "datum" || w == "ensemble"; }),
      words.end());
  const std::string key = joined(words);
  for (const KnownName& known : DATUMS)
    if (key == known.key) return "epsg " + std::to_string(known.code);
  // The quotes set a plain name apart from the keys "none" and "epsg ...".
  return "'" + key + "'";
}

// methods by their EPSG codes
const KnownName METHODS[] = {
    {"transverse mercator", 9807},
    {"lambert conformal conic 2sp", 9802},
    {"lambert conic conformal 2sp", 9802},
    {"lambert conformal conic 1sp", 9801},
    {"lambert conic conformal 1sp", 9801},
    {"albers conic equal area", 9822},
    {"albers equal area", 9822},
    {"albers", 9822},
    {"oblique stereographic", 9809},
    {"double stereographic", 9809},
    {"hotine oblique mercator", 9812},
    {"hotine oblique mercator variant a", 9812},
    {"hotine oblique mercator azimuth natural origin", 9812},
    {"hotine oblique mercator variant b", 9815},
    {"hotine oblique mercator azimuth center", 9815},
    {"mercator 1sp", 9804},
    {"mercator variant a", 9804},
    {"mercator 2sp", 9805},
    {"mercator variant b", 9805},
    {"lambert azimuthal equal area", 9820},
    {"cassini soldner", 9806},
};

// what a parameter is, whatever its dialect names it
enum Kind
{
  ANGLE,
  LENGTH,
  SCALE,
  // Given to parameters that are not in the table; their number is written without conversion and
  // without a unit.
  OTHER
};
struct KnownParameter
{
  const char* key;
  U32 code;
  // The name written in the normal form. Different codes may share it: 8801, 8811 and 8821 all
  // become "lat0", since the method key already tells which origin is meant.
  const char* what;
  Kind kind;
};
// Names have to be in the form `name_key` gives. Rows that repeat a code must agree in `what` and
// `kind`, because a look-up by code takes the first of them.
const KnownParameter PARAMETERS[] = {
    {"latitude of origin", 8801, "lat0", ANGLE},
    {"latitude of natural origin", 8801, "lat0", ANGLE},
    {"latitude of false origin", 8821, "lat0", ANGLE},
    {"latitude of center", 8811, "lat0", ANGLE},
    {"latitude of centre", 8811, "lat0", ANGLE},
    {"latitude of projection centre", 8811, "lat0", ANGLE},
    {"latitude of projection center", 8811, "lat0", ANGLE},
    {"central meridian", 8802, "lon0", ANGLE},
    {"longitude of origin", 8802, "lon0", ANGLE},
    {"longitude of natural origin", 8802, "lon0", ANGLE},
    {"longitude of false origin", 8822, "lon0", ANGLE},
    {"longitude of center", 8812, "lon0", ANGLE},
    {"longitude of centre", 8812, "lon0", ANGLE},
    {"longitude of projection centre", 8812, "lon0", ANGLE},
    {"longitude of projection center", 8812, "lon0", ANGLE},
    {"scale factor", 8805, "k0", SCALE},
    {"scale factor at natural origin", 8805, "k0", SCALE},
    {"scale factor on initial line", 8815, "k0", SCALE},
    {"false easting", 8806, "fe", LENGTH},
    {"easting at false origin", 8826, "fe", LENGTH},
    {"easting at projection centre", 8816, "fe", LENGTH},
    {"false northing", 8807, "fn", LENGTH},
    {"northing at false origin", 8827, "fn", LENGTH},
    {"northing at projection centre", 8817, "fn", LENGTH},
    {"standard parallel 1", 8823, "lat1", ANGLE},
    {"latitude of 1st standard parallel", 8823, "lat1", ANGLE},
    {"standard parallel 2", 8824, "lat2", ANGLE},
    {"latitude of 2nd standard parallel", 8824, "lat2", ANGLE},
    {"azimuth", 8813, "azimuth", ANGLE},
    {"azimuth of initial line", 8813, "azimuth", ANGLE},
    {"rectified grid angle", 8814, "gamma", ANGLE},
    {"angle from rectified to skew grid", 8814, "gamma", ANGLE},
};

// Where the node has a code, the code alone decides: one that is not in the table gives nullptr
// even if the name is known. The name counts only without a code.
const KnownParameter* known_parameter(const WktNode& parameter)
{
  const U32 code = parameter.own_code();
  const std::string key = name_key(parameter.name());
  for (const KnownParameter& known : PARAMETERS)
    if (code ? code == known.code : key == known.key) return &known;
  return nullptr;
}

// The parameters of a method, each "what=value" in the order of their names: angles in degrees, lengths
// with their unit (their own, else the system's), scales as written. Parameters whose value changes
// nothing (a scale factor of 1 where the method has standard parallels, ESRI's vertical shift of 0 and
// direction of 1) are left out.
std::vector<std::string> parameters_of(const WktNode& holder, const WktNode* linear, const WktNode* angular,
                                       bool parallels)
{
  std::vector<std::string> parameters;
  for (const WktNode& parameter : holder.children)
  {
    if (parameter.keyword != "PARAMETER") continue;
    F64 value;
    // A parameter whose value cannot be read as a number leaves no trace in the form.
    if (!read_wkt_number(parameter.word(1), value)) continue;
    const KnownParameter* known = known_parameter(parameter);
    const std::string what = known ? known->what : name_key(parameter.name());
    const Kind kind = known ? known->kind : OTHER;
    // Direction is dropped only at 1, so a direction of -1 stays in the form and sets the system
    // apart.
    if ((what == "k0" && parallels && value == 1.0) || (what == "vertical shift" && value == 0.0) ||
        (what == "direction" && value == 1.0))
      continue;
    // A plain UNIT is found by both look-ups; the kind of the parameter then decides which result
    // is used.
    const WktNode* own_length = parameter.child({"LENGTHUNIT", "UNIT"});
    const WktNode* own_angle = parameter.child({"ANGLEUNIT", "UNIT"});
    std::string text = what + "=";
    if (kind == ANGLE)
      text += number(in_degrees(value, own_angle ? own_angle : angular));
    else if (kind == LENGTH)
      text += number(value) + "@" + length_key(own_length ? own_length : linear);
    else
      text += number(value);
    // A false easting of 500000 in metres is pushed as "fe=500000@9001", a central meridian as
    // "lon0=-117".
    parameters.push_back(text);
  }
  // Sorting removes the order of the text: a transverse Mercator system always lists fe, fn, k0,
  // lat0, lon0. Comparing two forms part by part depends on this.
  std::sort(parameters.begin(), parameters.end());
  return parameters;
}

bool has_parameter(const std::vector<std::string>& parameters, const char* what)
{
  // The "=" makes the whole name match, not just the beginning of a longer one.
  const std::string start = std::string(what) + "=";
  for (const std::string& p : parameters)
    if (p.compare(0, start.size(), start) == 0) return true;
  return false;
}

// the method of a projection by its EPSG code or its name; ESRI's one Lambert conformal conic is the
// two-parallel method where a second parallel is given
std::string method_key(const WktNode* method, const std::vector<std::string>& parameters)
{
  if (method == nullptr) return "none";
  U32 code = method->own_code();
  const std::string key = name_key(method->name());
  // This name overrides a code of the node too, so the parameters decide between 9802 and 9801.
  // They must therefore be collected before the method is named.
  if (key == "lambert conformal conic") code = has_parameter(parameters, "lat2") ? 9802 : 9801;
  // The test of `code` keeps a code already found from being replaced, so the table serves only
  // nodes without one.
  for (const KnownName& known : METHODS)
    if (!code && key == known.key) code = known.code;
  return code ? "epsg " + std::to_string(code) : "'" + key + "'";
}

bool is_ellipsoidal(const WktNode& node)
{
  if (is_one_of(node.keyword, {"GEOGCS", "GEOGCRS", "GEOGRAPHICCRS", "BASEGEOGCRS"})) return true;
  // Other keywords may stand for geographic or geocentric systems, and the type of the coordinate
  // system node tells them apart. Without that node the answer is false.
  if (const WktNode* cs = node.child({"CS"})) return name_key(cs->word(0)) == "ellipsoidal";
  return false;
}

// the datum, ellipsoid and prime meridian of a geodetic system
std::string geodetic_form(const WktNode* geodetic)
{
  if (geodetic == nullptr) return "datum none";
  const WktNode* datum = geodetic->child({"DATUM", "GEODETICDATUM", "TRF", "ENSEMBLE"});
  std::string form = "datum " + datum_key(datum);
  // The ellipsoid is looked for inside the datum only, and is written only if both axis and
  // inverse flattening can be read; otherwise the form goes without it.
  if (const WktNode* ellipsoid = datum ? datum->child({"SPHEROID", "ELLIPSOID"}) : nullptr)
  {
    F64 a, rf;
    if (read_wkt_number(ellipsoid->word(1), a) && read_wkt_number(ellipsoid->word(2), rf))
    {
      F64 factor;
      const WktNode* unit = ellipsoid->child({"LENGTHUNIT", "UNIT"});
      // The axis is brought to metres where the ellipsoid has a unit with a factor, and is taken
      // as written where it has none.
      if (unit && read_wkt_number(unit->word(1), factor)) a *= factor;
      form += " ellipsoid " + number(a) + " " + number(rf);
    }
  }
  // A missing or unreadable prime meridian is written as 0, like Greenwich given outright.
  F64 meridian = 0.0;
  if (const WktNode* primem = geodetic->child({"PRIMEM", "PRIMEMERIDIAN"}))
    if (read_wkt_number(primem->word(1), meridian))
    {
      const WktNode* unit = primem->child({"ANGLEUNIT", "UNIT"});
      // The meridian's own unit comes first, then the angle unit of the geodetic system, then
      // degrees.
      meridian = in_degrees(meridian, unit ? unit : angle_unit(*geodetic));
    }
  return form + " primem " + number(meridian);
}

std::string projected_form(const WktNode& system)
{
  const WktNode* base = system.child({"GEOGCS", "BASEGEOGCRS", "BASEGEODCRS", "BASEGEOGRAPHICCRS", "BASEGEODETICCRS"});
  // WKT1 and ESRI keep method and parameters in the system, WKT2 in its conversion
  const WktNode* conversion = system.child({"CONVERSION", "DERIVINGCONVERSION"});
  const WktNode& holder = conversion ? *conversion : system;
  const WktNode* linear = length_unit(system);
  const WktNode* angular = base ? angle_unit(*base) : nullptr;
  // Two passes are needed because the method may depend on whether "lat2" is present, while
  // dropping a scale factor of 1 depends on the method. This pass drops it, which does not affect
  // "lat2".
  const std::vector<std::string> parameters = parameters_of(holder, linear, angular, true);
  const WktNode* method = holder.child({"PROJECTION", "METHOD"});
  const std::string method_name = method_key(method, parameters);
  // a scale factor of 1 changes nothing only where the method has standard parallels
  const bool parallels = method_name == "epsg 9802" || method_name == "epsg 9822";
  std::string form = "projected " + geodetic_form(base) + " method " + method_name;
  // For methods other than 9802 and 9822 the parameters are collected again with a scale factor of
  // 1 kept, so a transverse Mercator system with k0=1 shows it.
  for (const std::string& p : parallels ? parameters : parameters_of(holder, linear, angular, false)) form += " " + p;
  // A UTM zone 11 system on WGS 84 ends as "projected datum epsg 6326 ellipsoid 6378137
  // 298.257223563 primem 0 method epsg 9807 fe=500000@9001 fn=0@9001 k0=0.9996 lat0=0 lon0=-117
  // unit 9001".
  return form + " unit " + length_key(linear);
}

}  // namespace

U16 wkt_linear_unit_code(const WktNode& unit)
{
  const U32 code = unit.own_code();
  // Other codes are not an answer yet; factor and name are still tried.
  if (code == 9001 || code == 9002 || code == 9003) return static_cast<U16>(code);
  struct Named
  {
    U16 code;
    F64 factor;
    std::initializer_list<const char*> names;
  };
  static const Named units[] = {
      {9001, 1.0, {"metre", "meter", "metres", "meters", "m"}},
      {9002, FOOT, {"foot", "feet", "ft", "international foot", "foot international"}},
      {9003, US_SURVEY_FOOT, {"us survey foot", "us survey feet", "foot us", "ftus", "survey foot", "survey feet"}},
  };
  std::string factor;
  const bool has_factor = unit_factor(unit, factor);
  F64 value = 0.0;
  if (has_factor) read_wkt_number(factor, value);
  // a factor written as the unit's own
  for (const Named& u : units)
    if (has_factor && value == u.factor) return u.code;
  if (has_factor && rounds_to(factor, US_SURVEY_FOOT, UNIT_DIGITS)) return 9003;
  const std::string name = name_key(unit.name());
  // Reached by units without a factor or with a coarse one. With 0.305 the name decides, "foot"
  // giving 9002 and "us survey foot" 9003, because both round to it; a "metre" with the factor
  // 1000 matches nothing and ends as 0.
  for (const Named& u : units)
    if (is_one_of(name, u.names) && (!has_factor || rounds_to(factor, u.factor, 1))) return u.code;
  return 0;
}

std::string wkt_normal_form(const WktNode& system)
{
  const std::string& k = system.keyword;
  // The order of the tests matters, as the last return takes whatever they leave.
  if (is_projected_system(k)) return projected_form(system);
  if (is_vertical_system(k))
  {
    const WktNode* linear = length_unit(system);
    std::string form = "vertical datum " +
                       datum_key(system.child({"VERT_DATUM", "VDATUM", "VERTICALDATUM", "VRF", "DATUM", "ENSEMBLE"}));
    // Vertical systems have no angle unit to pass on, so an angle without its own unit would be
    // read as degrees.
    for (const std::string& p : parameters_of(system, linear, nullptr, false)) form += " " + p;
    return form + " unit " + length_key(linear);
  }
  if (is_ellipsoidal(system))
  {
    const WktNode* unit = angle_unit(system);
    return "geographic " + geodetic_form(&system) + " unit " + (is_degree(unit) ? "degree" : length_key(unit));
  }
  return "geocentric " + geodetic_form(&system) + " unit " + length_key(length_unit(system));
}

U16 wkt_system_units(const WktNode& system)
{
  // Answers before a unit is looked at, so 9000 does not say that the angles are in degrees.
  if (is_horizontal_system(system.keyword) && !is_projected_system(system.keyword) && is_ellipsoidal(system))
    return 9000;
  const WktNode* unit = length_unit(system);
  return unit ? wkt_linear_unit_code(*unit) : 0;
}

namespace {

// the parts of a normal form: its kind, then each of datum, ellipsoid, prime meridian, method, a
// parameter and unit with the words that follow it
std::vector<std::vector<std::string>> form_parts(const std::string& form)
{
  std::vector<std::vector<std::string>> parts;
  size_t at = 0;
  while (at < form.size())
  {
    size_t end = form.find(' ', at);
    if (end == std::string::npos) end = form.size();
    const std::string word = form.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The empty test has to come first: it makes `starts` true for the first word, so
    // `parts.back()` below is not called on an empty list.
    const bool starts = parts.empty() || word.find('=') != std::string::npos ||
                        is_one_of(word, {"datum", "ellipsoid", "primem", "method", "unit"});
    // A "name=value" part is complete in one word, so the word after it begins a part of its own.
    // "projected datum epsg 6269 primem 0" splits into {projected}, {datum, epsg, 6269} and
    // {primem, 0}.
    if (starts || parts.back()[0].find('=') != std::string::npos)
      parts.push_back({word});
    else
      parts.back().push_back(word);
  }
  return parts;
}

// a unit of a normal form in words: its GeoTIFF code or its factor
std::string unit_words(const std::string& key)
{
  if (key == "9001") return "meter";
  if (key == "9002") return "feet";
  if (key == "9003") return "US survey feet";
  if (key == "degree") return "degrees";
  // Undoes the prefixes of `length_key`: "x1000" reads "units of 1000 meter", and "?" is simply
  // taken off.
  if (!key.empty() && key[0] == 'x') return "units of " + key.substr(1) + " meter";
  if (!key.empty() && key[0] == '?') return key.substr(1);
  return key;
}

std::string part_words(const std::vector<std::string>& part)
{
  static const struct
  {
    const char* what;
    const char* words;
  } names[] = {{"lat0", "latitude of origin"},  {"lon0", "central meridian"}, {"k0", "scale factor"},
               {"fe", "false easting"},         {"fn", "false northing"},     {"lat1", "standard parallel 1"},
               {"lat2", "standard parallel 2"}, {"azimuth", "azimuth"},       {"gamma", "rectified grid angle"}};
  // Exists because `form_parts` makes each part with its first word.
  const std::string& head = part[0];
  const size_t equals = head.find('=');
  if (equals != std::string::npos)
  {
    std::string what = head.substr(0, equals);
    for (const auto& n : names)
      if (what == n.what) what = n.words;
    std::string value = head.substr(equals + 1);
    // "fe=2000000@9003" is cut at "=" and "@" and reads "false easting 2000000 US survey feet".
    // With nothing after the "@", the number stands alone.
    const size_t unit = value.find('@');
    if (unit != std::string::npos)
    {
      const std::string words = unit_words(value.substr(unit + 1));
      value = value.substr(0, unit) + (words.empty() ? "" : " " + words);
    }
    return what + " " + value;
  }
  std::string words = head == "primem" ? "prime meridian" : head;
  // A system without a linear unit leaves "unit" with no word after it, hence the test of the
  // size.
  if (head == "unit") return words + " " + unit_words(part.size() > 1 ? part[1] : "");
  for (size_t i = 1; i < part.size(); i++) words += " " + (part[i] == "epsg" ? std::string("EPSG") : part[i]);
  return words;
}

}  // namespace

std::string wkt_form_difference(const std::string& form, const std::string& other)
{
  const std::vector<std::vector<std::string>> mine = form_parts(form);
  const std::vector<std::vector<std::string>> theirs = form_parts(other);
  // Compares by position and stops at the first difference, so an earlier part hides later ones: a
  // projected and a geographic form give just "projected", whatever else differs.
  for (size_t i = 0; i < mine.size() || i < theirs.size(); i++)
  {
    if (i < mine.size() && i < theirs.size() && mine[i] == theirs[i]) continue;
    if (i < mine.size()) return part_words(mine[i]);
    return "no " + part_words(theirs[i]);
  }
  return std::string();
}
