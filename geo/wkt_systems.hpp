#ifndef GEO_WKT_SYSTEMS_HPP
#define GEO_WKT_SYSTEMS_HPP

#include <cstddef>
#include <string>

#include "pointlib/types.hpp"

// What OGC well-known text (WKT1 or WKT2) says of the coordinate systems it describes: its horizontal
// system (the top-level projected, geographic or geocentric system, or the one of that kind within a
// compound system) and its vertical system. Files are compared, and their units told, by these.

struct WktSystem
{
  bool given = false;
  // the EPSG code of the system itself (its own AUTHORITY or ID); 0 where it has none
  U32 code = 0;
  // the name the text gives it
  std::string name;
  // what defines it, in the one form the WKT1, WKT2 and ESRI spellings of one system reach (see
  // wkt_normal_form): its datum, method, parameters and units, never its names or its own code
  std::string definition;
  // the GeoTIFF unit code of its coordinates: 9000 degrees, 9001 metres, 9002 feet, 9003 US survey
  // feet; 0 where it gives another unit or none
  U16 units = 0;
};

struct WktSystems
{
  WktSystem horizontal;
  WktSystem vertical;
};

// reads `length` characters of text, a compound system also as ESRI writes it, PROJCS[...],VERTCS[...]
// (the scan also stops at a NUL); text that does not parse as
// well-known text gives no system
WktSystems read_wkt_systems(const char* text, size_t length);

#endif
