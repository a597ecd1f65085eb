#ifndef TESTS_SUPPORT_WKT_TEXTS_HPP
#define TESTS_SUPPORT_WKT_TEXTS_HPP

#include <string>

// Well-known text of coordinate systems as files give it: WKT1 and WKT2, with and without a code of
// the system itself, compound with a vertical system. Each nested part carries codes of its own
// (datum, unit, parameter), as real texts do.
namespace wkt_texts {

inline std::string geogcs_wgs84()
{
  return "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
         "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
         "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";
}

// a transverse Mercator system in WKT1 on WGS 84; `code` 0 leaves out the code of the system itself
inline std::string tm_wkt1(const std::string& name, int central_meridian, int code,
                           const std::string& unit = "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]]")
{
  std::string text = "PROJCS[\"" + name + "\"," + geogcs_wgs84() +
                     ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
                     "PARAMETER[\"central_meridian\"," +
                     std::to_string(central_meridian) +
                     "],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                     "PARAMETER[\"false_northing\",0]," +
                     unit + ",AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]";
  if (code) text += ",AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]";
  return text + "]";
}

// the same in WKT2, whose parameters and their units carry codes
inline std::string tm_wkt2(const std::string& name, int central_meridian, int code)
{
  const std::string degree = "ANGLEUNIT[\"degree\",0.0174532925199433]";
  const std::string metre = "LENGTHUNIT[\"metre\",1]";
  std::string text =
      "PROJCRS[\"" + name +
      "\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,"
      "298.257223563," +
      metre + "]],PRIMEM[\"Greenwich\",0," + degree + "],ID[\"EPSG\",4326]],CONVERSION[\"" + name +
      "\",METHOD[\"Transverse Mercator\",ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natural origin\",0," + degree +
      ",ID[\"EPSG\",8801]],PARAMETER[\"Longitude of natural origin\"," + std::to_string(central_meridian) + "," +
      degree +
      ",ID[\"EPSG\",8802]],PARAMETER[\"Scale factor at natural origin\",0.9996,SCALEUNIT[\"unity\",1],"
      "ID[\"EPSG\",8805]],PARAMETER[\"False easting\",500000," +
      metre + ",ID[\"EPSG\",8806]],PARAMETER[\"False northing\",0," + metre +
      ",ID[\"EPSG\",8807]]],CS[Cartesian,2],AXIS[\"(E)\",east,ORDER[1]," + metre + "],AXIS[\"(N)\",north,ORDER[2]," +
      metre + "]";
  if (code) text += ",ID[\"EPSG\"," + std::to_string(code) + "]";
  return text + "]";
}

inline std::string utm_north(int zone)
{
  return tm_wkt1("WGS 84 / UTM zone " + std::to_string(zone) + "N", zone * 6 - 183, 32600 + zone);
}

inline std::string navd88_wkt1()
{
  return "VERT_CS[\"NAVD88 height\",VERT_DATUM[\"North American Vertical Datum 1988\",2005,AUTHORITY[\"EPSG\","
         "\"5103\"]],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Gravity-related height\",UP],"
         "AUTHORITY[\"EPSG\",\"5703\"]]";
}

inline std::string compound(const std::string& horizontal, const std::string& vertical)
{
  return "COMPD_CS[\"compound\"," + horizontal + "," + vertical + "]";
}

// the text without its AUTHORITY and ID nodes, as a file may give a system that has no code
inline std::string without_codes(std::string text)
{
  for (const char* keyword : {",AUTHORITY[", ",ID["})
  {
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword))
    {
      size_t end = text.find('[', at);
      for (int depth = 0; end < text.size(); end++)
      {
        if (text[end] == '[') depth++;
        if (text[end] == ']' && --depth == 0) break;
      }
      text.erase(at, end + 1 - at);
    }
  }
  return text;
}

}  // namespace wkt_texts

#endif
