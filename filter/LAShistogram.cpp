/*
 * Counts points into histograms chosen by name on the command line. parse hands each option to
 * histo or histo_avg, which find the matching row in one of two tables and create an LASbin in the
 * slot of that row. The slots of the single-value kinds come first in bins, those of the averaging
 * kinds follow from index SINGLE_KINDS. add, report, unparse and reset walk the same slots and
 * skip the empty ones, so the position of a row in its table ties together its name, its titles
 * and its counts.
 */
#include "filter/LAShistogram.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/real_text.hpp"

namespace {

// Every histogram clamps its values into this range (single-value kinds only).
const F32 HISTOGRAM_RANGE_MIN = -2e37f;
const F32 HISTOGRAM_RANGE_MAX = 2e37f;

// The scan angle in degrees, in single precision: from the extended field (units of 0.006 degree)
// for an extended point, else the legacy rank.
F32 scan_angle(const LASpoint& point)
{
  // A stored value of 2500 gives 15 degrees.
  if (point.extended_layout) return static_cast<F32>(point.extended_scan_angle) * 0.006f;
  return static_cast<F32>(point.scan_angle_rank);
}

// The place of a return in the list of all returns of pulses of one to five returns: 0 for a single
// return, 1 and 2 for the returns of two, 3 to 5 for three, 6 to 9 for four, 10 to 14 for five,
// 15 for any other number of returns.
I32 return_map(const LASpoint& point)
{
  const I32 r = point.return_number;
  // Each offset is the number of places taken by the shorter pulses, less one because returns
  // count from 1. Pulses of one and two returns take three places, so the second return of three
  // lands at 2 + 2 = 4.
  switch (point.number_of_returns)
  {
  case 1: return 0;
  case 2: return r;
  case 3: return r + 2;
  case 4: return r + 5;
  case 5: return r + 9;
  default: return 15;
  }
}

// One kind of "-histo": the name it is chosen by (compared whole or found anywhere in the given
// name), its report title and how a point is counted into its bin. The scan angle and the wave
// packet location are clamped by the F64 add, which gives the same value as clamping in single
// precision first.
struct SingleKind
{
  const char* name;
  bool exact;
  const char* title;
  void (*add)(LASbin& bin, const LASpoint& point);
};

// The row index is also the slot in bins, and histo takes the first row that matches, so order
// matters. Names compared whole are case-sensitive: "x" is the scaled coordinate, "X" the raw
// integer. The casts choose the overload of LASbin::add, integer or floating point.
const SingleKind single_kinds[LAShistogram::SINGLE_KINDS] = {
    {"x", true, "x coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.get_x()); }},
    {"y", true, "y coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.get_y()); }},
    {"z", true, "z coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.get_z()); }},
    {"X", true, "raw integer X coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.X); }},
    {"Y", true, "raw integer Y coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.Y); }},
    {"Z", true, "raw integer Z coordinate", [](LASbin& b, const LASpoint& p) { b.add(p.Z); }},
    {"intensity", true, "intensity", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.intensity)); }},
    {"classification", true, "classification",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.classification)); }},
    {"scan_angle", false, "scan angle", [](LASbin& b, const LASpoint& p) { b.add(static_cast<F64>(scan_angle(p))); }},
    {"extended_scan_angle", false, "extended scan angle",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.extended_scan_angle)); }},
    {"return_number", false, "return_number",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.return_number)); }},
    {"number_of_returns", false, "number_of_returns",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.number_of_returns)); }},
    {"user_data", false, "user data", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.user_data)); }},
    {"point_source", false, "point source id",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.point_source_ID)); }},
    {"gps_time", false, "gps_time", [](LASbin& b, const LASpoint& p) { b.add(p.gps_time); }},
    {"scanner_channel", false, "scanner channel",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.extended_scanner_channel)); }},
    {"R", true, "color R channel", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.rgb[0])); }},
    {"G", true, "color G channel", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.rgb[1])); }},
    {"B", true, "color B channel", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.rgb[2])); }},
    {"I", true, "color I channel", [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.rgb[3])); }},
    {"0", true, "attribute 0", [](LASbin& b, const LASpoint& p) { b.add(p.get_attribute_as_float(0)); }},
    {"1", true, "attribute 1", [](LASbin& b, const LASpoint& p) { b.add(p.get_attribute_as_float(1)); }},
    {"2", true, "attribute 2", [](LASbin& b, const LASpoint& p) { b.add(p.get_attribute_as_float(2)); }},
    {"3", true, "attribute 3", [](LASbin& b, const LASpoint& p) { b.add(p.get_attribute_as_float(3)); }},
    {"4", true, "attribute 4", [](LASbin& b, const LASpoint& p) { b.add(p.get_attribute_as_float(4)); }},
    {"wavepacket_index", false, "wavepacket_index",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.wavepacket.index)); }},
    {"wavepacket_offset", false, "wavepacket_offset",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I64>(p.wavepacket.offset)); }},
    {"wavepacket_size", false, "wavepacket_size",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.wavepacket.size)); }},
    {"wavepacket_location", false, "wavepacket_location",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<F64>(p.wavepacket.location)); }},
};

// "extended_scan_angle" contains "scan_angle", whose row stands at index 8, so a plain search from
// the top would stop one row too early. The number must follow the row if rows are inserted or
// moved before it.
const int EXTENDED_SCAN_ANGLE_KIND = 9;  // index of "extended_scan_angle", tested before "scan_angle"

// One kind of "-histo_avg": the binned field's name, the averaged field's name (compared whole or
// found anywhere in the given one), the two report titles and how a point is counted.
struct AveragingKind
{
  const char* name;
  const char* name_avg;
  bool exact_avg;
  const char* title;
  const char* title_avg;
  void (*add)(LASbin& bin, const LASpoint& point);
};

// A row is chosen by both names together, and its slot in bins is SINGLE_KINDS plus its index.
// Only the "scan_angle" average accepts a longer name: "extended_scan_angle" picks the same row
// and is averaged in degrees as well.
const AveragingKind averaging_kinds[LAShistogram::AVERAGING_KINDS] = {
    {"classification", "intensity", true, "classification", "intensity",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<I32>(p.classification), static_cast<I32>(p.intensity)); }},
    {"classification", "scan_angle", false, "classification", "scan_angle",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<F64>(p.classification), static_cast<F64>(scan_angle(p))); }},
    {"scan_angle", "z", true, "scan angle", "z coordinate",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<F64>(scan_angle(p)), p.get_z()); }},
    // legacy points carry their number of returns in the legacy field only
    {"scan_angle", "number_of_returns", true, "scan_angle", "number_of_returns",
     [](LASbin& b, const LASpoint& p) {
       const I32 returns = point_number_of_returns(&p);
       b.add(static_cast<F64>(scan_angle(p)), static_cast<F64>(returns));
     }},
    {"scan_angle", "intensity", true, "scan angle", "intensity",
     [](LASbin& b, const LASpoint& p) { b.add(static_cast<F64>(scan_angle(p)), static_cast<F64>(p.intensity)); }},
    {"return_map", "intensity", true, "return map", "intensity",
     [](LASbin& b, const LASpoint& p) { b.add(return_map(p), static_cast<I32>(p.intensity)); }},
};

const char* RETURN_MAP = "return_map";  // always binned with width 1

bool matches(const char* given, const char* name, bool exact)
{
  // The table's name is searched for inside the given one, not the other way round:
  // "point_source_ID" matches "point_source", while "point" does not.
  return exact ? std::strcmp(given, name) == 0 : std::strstr(given, name) != nullptr;
}

}  // namespace

bool LAShistogram::parse(int argc, char* argv[])
{
  if (argc < 2) return true;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] == '\0') continue;
    // Help ends the parse with success; the words after it are left unread, while histograms
    // created before it stay.
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0) return true;
    if (std::strcmp(argv[i], "-histo") == 0)
    {
      if (i + 2 >= argc)
      {
        print_error("ERROR: '%s' needs 2 arguments: name step\n", argv[i]);
        return false;
      }
      // The step is checked to be a number before it is converted. The words are blanked only
      // after histo has succeeded, because it still needs the name for the lookup and its
      // messages.
      if (!number_argument(argv[i], argv[i + 2]) || !histo(argv[i + 1], read_single_text(argv[i + 2]))) return false;
      for (int k = 0; k < 3; k++) argv[i + k][0] = '\0';
      // Skips the name and the step; the loop's increment then moves past the last of the three
      // words.
      i += 2;
    }
    else if (std::strcmp(argv[i], "-histo_avg") == 0)
    {
      if (i + 3 >= argc)
      {
        print_error("ERROR: '%s' needs 3 arguments: name step name_avg\n", argv[i]);
        return false;
      }
      // The step stands between the two names and is the only word checked as a number; histo_avg
      // judges the names.
      if (!number_argument(argv[i], argv[i + 2])) return false;
      if (!histo_avg(argv[i + 1], read_single_text(argv[i + 2]), argv[i + 3])) return false;
      for (int k = 0; k < 4; k++) argv[i + k][0] = '\0';
      i += 3;
    }
  }
  return true;
}

bool LAShistogram::histo(const char* name, F32 step)
{
  int kind = -1;
  if (std::strstr(name, single_kinds[EXTENDED_SCAN_ANGLE_KIND].name)) kind = EXTENDED_SCAN_ANGLE_KIND;
  // The loop does not run when the extended scan angle was found above, and it ends at the first
  // match.
  for (int k = 0; kind < 0 && k < SINGLE_KINDS; k++)
  {
    if (matches(name, single_kinds[k].name, single_kinds[k].exact)) kind = k;
  }
  if (kind < 0)
  {
    print_error("ERROR: histogram of '%s' not implemented\n", name);
    return false;
  }
  // Checked before the slot is touched, so a refused step leaves a histogram already chosen for
  // this kind as it was.
  if (!LASbin::usable_step(name, step)) return false;
  // A kind has one slot, so choosing it again replaces the earlier histogram together with its
  // step and counts.
  bins[kind].reset(new LASbin(step, HISTOGRAM_RANGE_MIN, HISTOGRAM_RANGE_MAX));
  in_use = true;
  return true;
}

bool LAShistogram::histo_avg(const char* name, F32 step, const char* name_avg)
{
  // Checks the binned field by itself first, so that an unknown field gets a different message
  // from a known field with an unsupported average. "scan_angle" with "user_data" passes here and
  // fails at the pair lookup below.
  if (std::strcmp(name, "classification") != 0 && std::strcmp(name, "scan_angle") != 0 &&
      std::strcmp(name, RETURN_MAP) != 0)
  {
    print_error("ERROR: histogram of '%s' not implemented\n", name);
    return false;
  }
  int kind = -1;
  for (int k = 0; kind < 0 && k < AVERAGING_KINDS; k++)
  {
    const AveragingKind& a = averaging_kinds[k];
    if (std::strcmp(name, a.name) == 0 && matches(name_avg, a.name_avg, a.exact_avg)) kind = k;
  }
  if (kind < 0)
  {
    print_error("ERROR: histogram of '%s' with '%s' averages not implemented\n", name, name_avg);
    return false;
  }
  // The places of the return map are the whole numbers 0 to 15, so a width of 1 keeps them apart.
  // The step typed for it must still be a number to get through parse, but its value is replaced
  // here.
  if (std::strcmp(name, RETURN_MAP) == 0)
    step = 1.0f;
  else if (!LASbin::usable_step(name, step))
    return false;
  bins[SINGLE_KINDS + kind].reset(new LASbin(step, HISTOGRAM_RANGE_MIN, HISTOGRAM_RANGE_MAX));
  in_use = true;
  return true;
}

I32 LAShistogram::unparse(char* string) const
{
  std::string text;
  for (int k = 0; k < SINGLE_KINDS; k++)
  {
    if (!bins[k]) continue;
    text += "-histo ";
    // Writes the name from the table, not the one typed: a histogram chosen as "scan_angle_rank"
    // comes back as "scan_angle", which selects the same row. The options come out in table order,
    // whatever order they were given in.
    text += single_kinds[k].name;
    text += ' ' + shortest_single_text(bins[k]->get_step()) + ' ';
  }
  for (int k = 0; k < AVERAGING_KINDS; k++)
  {
    const LASbin* bin = bins[SINGLE_KINDS + k].get();
    if (!bin) continue;
    text += "-histo_avg ";
    text += averaging_kinds[k].name;
    text += ' ' + shortest_single_text(bin->get_step()) + ' ';
    text += averaging_kinds[k].name_avg;
    text += ' ';
  }
  // The copy includes the closing NUL, but the returned length does not count it. Without any
  // histogram the result is an empty string and 0.
  std::memcpy(string, text.c_str(), text.size() + 1);
  return static_cast<I32>(text.size());
}

void LAShistogram::add(const LASpoint* point)
{
  for (int k = 0; k < SINGLE_KINDS; k++)
  {
    // One point is counted into every histogram that was chosen, since the kinds do not exclude
    // one another.
    if (bins[k]) single_kinds[k].add(*bins[k], *point);
  }
  for (int k = 0; k < AVERAGING_KINDS; k++)
  {
    if (bins[SINGLE_KINDS + k]) averaging_kinds[k].add(*bins[SINGLE_KINDS + k], *point);
  }
}

void LAShistogram::report(FILE* file) const
{
  for (int k = 0; k < SINGLE_KINDS; k++)
  {
    // The null second title marks a histogram without averages; the averaging kinds below pass
    // both titles.
    if (bins[k]) bins[k]->report(file, single_kinds[k].title, nullptr);
  }
  for (int k = 0; k < AVERAGING_KINDS; k++)
  {
    const LASbin* bin = bins[SINGLE_KINDS + k].get();
    if (bin) bin->report(file, averaging_kinds[k].title, averaging_kinds[k].title_avg);
  }
}

void LAShistogram::reset()
{
  for (const std::unique_ptr<LASbin>& bin : bins)
  {
    // The LASbin objects stay in their slots, so the choice of histograms and their steps outlast
    // the reset and further points can be added without parsing again.
    if (bin) bin->reset();
  }
}
