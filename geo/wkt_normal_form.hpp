#ifndef GEO_WKT_NORMAL_FORM_HPP
#define GEO_WKT_NORMAL_FORM_HPP

#include <string>

#include "geo/wkt_tree.hpp"
#include "pointlib/types.hpp"

// What defines a coordinate system of well-known text, in one form that the WKT1, WKT2 and ESRI
// spellings of one system reach: its kind, its datum (by its EPSG code where the text or the name
// gives one, else by its name without case, punctuation, ESRI's "D_" and the words "datum" and
// "ensemble"), the ellipsoid and prime meridian, the method and its parameters by what they are (their
// names or codes in any dialect, in a fixed order, angles in degrees, lengths with their unit) and the
// unit of its coordinates. Names of systems, axes, usages and codes of the system itself are left out.
// Two texts of one system give the same form; systems that differ in any of these give other forms.
std::string wkt_normal_form(const WktNode& system);

// The first part of a normal form in which it differs from `other`, in words for a message: "central
// meridian -117", "datum EPSG 6269", "false easting 2000000 US survey feet", "unit feet", or "no scale
// factor 0.9996" for a part only `other` has; empty where the two forms are the same.
std::string wkt_form_difference(const std::string& form, const std::string& other);

// the GeoTIFF unit code of a system's coordinates: 9000 for a geographic system, else the code of its
// linear unit (see below); 0 where it gives another unit or none
U16 wkt_system_units(const WktNode& system);

// the GeoTIFF code of a linear unit (9001 metres, 9002 feet, 9003 US survey feet), else 0: by its own
// code, by its factor to metres (1 and 0.3048 as written; the US survey foot, 1200/3937 m, rounded to
// the places written, six significant digits or more), or by its name where the factor is missing or
// agrees with the named unit within the places written
U16 wkt_linear_unit_code(const WktNode& unit);

#endif
