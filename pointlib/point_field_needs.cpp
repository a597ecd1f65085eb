/*
 * Turns a point's layout into a set of field bits and refuses an option whose bits are missing
 * from it. One table pairs each bit with its test and its name, so fields_of_points, which fills a
 * SourceFields, and the checks, which read it later, agree on the fields. A failed check prints
 * one error line and returns false; stopping is left to the caller.
 */
#include "pointlib/point_field_needs.hpp"

#include <cstdint>

#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

namespace {

// A field of the points that may be needed: its bit, its name in the error line, whether the points
// have it.
struct NeededField
{
  U16 bit;
  const char* name;
  bool (*has)(const LASpoint& point);
};

// The order decides which missing field is named: RGB and NIR needed of points with neither
// reports RGB alone. A bit without a row here is never refused.
const NeededField NEEDED_FIELDS[] = {
    {point_field::GPS_TIME, "GPS time", [](const LASpoint& p) { return p.has_gps_time != 0; }},
    {point_field::RGB, "RGB", [](const LASpoint& p) { return p.has_rgb != 0; }},
    {point_field::NIR, "NIR", [](const LASpoint& p) { return p.has_nir != 0; }},
    {point_field::SCANNER_CHANNEL, "a scanner channel", [](const LASpoint& p) { return p.extended_layout != 0; }},
    {point_field::OVERLAP_FLAG, "an overlap flag", [](const LASpoint& p) { return p.extended_layout != 0; }},
    {point_field::WAVE_PACKET, "wave packets", [](const LASpoint& p) { return p.has_wavepacket != 0; }},
    {point_field::EXTENDED_RETURNS, "extended returns", [](const LASpoint& p) { return p.extended_layout != 0; }},
};

}  // namespace

SourceFields fields_of_points(const LASpoint& point, int point_type)
{
  SourceFields source;
  source.point_type = point_type;
  for (const NeededField& field : NEEDED_FIELDS)
  {
    if (field.has(point)) source.fields |= field.bit;
  }
  source.settable = source.fields;
  source.attribute_count = point.attributer ? point.attributer->attribute_count : 0;
  // A negative count would become a huge size_t, so it gives an empty list; with 3 attributes,
  // indexes 0 to 2 are true.
  source.attributes.assign(static_cast<size_t>(source.attribute_count > 0 ? source.attribute_count : 0), true);
  return source;
}

namespace {

// the error line of the first field of `needs` that `has` lacks
bool has_fields(const char* option, U16 needs, U16 has, int point_type)
{
  for (const NeededField& field : NEEDED_FIELDS)
  {
    if ((needs & field.bit) && !(has & field.bit))
    {
      print_error("ERROR: '-%s' needs %s, which point type %d does not have\n", option, field.name, point_type);
      return false;
    }
  }
  return true;
}

}  // namespace

bool has_needed_fields(const char* option, U16 needs, const SourceFields& source)
{
  return has_fields(option, needs, source.fields, source.point_type);
}

bool can_set_fields(const char* option, U16 sets, const SourceFields& source)
{
  return has_fields(option, sets, source.settable, source.point_type);
}

bool has_needed_attribute(const char* option, I64 index, const SourceFields& source)
{
  // The range is checked before the cast: 4294967296 would otherwise narrow to 0 and pass as the
  // first attribute.
  if (index >= 0 && index <= INT32_MAX && source.has_attribute(static_cast<I32>(index))) return true;
  print_error("ERROR: '-%s' needs attribute %lld, but the points have %lld attributes\n", option,
              static_cast<long long>(index), static_cast<long long>(source.attribute_count));
  return false;
}
