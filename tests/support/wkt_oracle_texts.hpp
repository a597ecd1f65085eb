/*
 * Each function returns one fixed text as a pointer to a string literal, which lives as long as
 * the program, so callers neither free it nor write to it. The functions take no arguments and
 * share no state, so they can be called in any order and from any thread. Neighbouring literals
 * are joined with nothing between them, which lets a source line break fall inside a word or a
 * number; a space added at such a break would become part of the text. Not every system is here in
 * all three dialects. Related systems differ in only a few nodes, and those nodes are what a
 * reader of these texts has to tell apart.
 */
#ifndef TESTS_SUPPORT_WKT_ORACLE_TEXTS_HPP
#define TESTS_SUPPORT_WKT_ORACLE_TEXTS_HPP

// Well-known text of real systems as `gdalsrsinfo -o wkt1|wkt2|wkt_esri` of GDAL writes them, on one line
// and without their USAGE nodes: the one system in the WKT1, WKT2 and ESRI dialects, so that tests hold
// what the suite makes of each against what the EPSG database says they are. The name gives the EPSG
// code (two joined by '_' for a compound system) and the dialect; user_tm is the user-defined
// "+proj=tmerc +lon_0=-123 +k=0.9996 +x_0=500000 +ellps=GRS80".
namespace wkt_oracle {

// The numbers here are the same as in epsg2258_wkt_esri: the ellipsoid, the projection parameters
// and the unit. Only the names of the projected system, the geographic system and the datum carry
// HARN, so a lookup that compares numbers alone cannot tell code 2903 from 2258.
inline const char* epsg2903_wkt_esri()
{
  // The false easting is in the unit that closes the PROJCS, not in metres: 1640416.667 *
  // 0.304800609601219 is 500000 m to within a millimetre. The UNIT inside GEOGCS is for angles,
  // and its factor is the radians in one degree.
  return "PROJCS[\"NAD_1983_HARN_StatePlane_New_Mexico_Central_FIPS_3002_Feet\",GEOGCS[\"GCS_North_American_19"
         "83_HARN\",DATUM[\"D_North_American_1983_HARN\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIME"
         "M[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAME"
         "TER[\"False_Easting\",1640416.667],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\","
         "-106.25],PARAMETER[\"Scale_Factor\",0.9999],PARAMETER[\"Latitude_Of_Origin\",31.0],UNIT[\"US survey "
         "foot\",0.304800609601219]]";
}

// The counterpart of epsg2903_wkt_esri without HARN in its names. The ESRI dialect holds no
// authority codes at all, so code 2258 can be reached only through names and parameters, while the
// WKT1 and WKT2 texts of the same system state it.
inline const char* epsg2258_wkt_esri()
{
  // The datum is spelled with a D_ prefix and underscores, where WKT1 has
  // North_American_Datum_1983 and WKT2 the same words with spaces. A comparison of datum names
  // across the dialects has to allow for this.
  return "PROJCS[\"NAD_1983_StatePlane_New_Mexico_Central_FIPS_3002_Feet\",GEOGCS[\"GCS_North_American_1983\","
         "DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\""
         ",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Eas"
         "ting\",1640416.667],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",-106.25],PARAME"
         "TER[\"Scale_Factor\",0.9999],PARAMETER[\"Latitude_Of_Origin\",31.0],UNIT[\"US survey foot\",0.304800"
         "609601219]]";
}

// Nearly every level has an AUTHORITY of its own. The first one in the text is 7019, the
// ellipsoid's; the system's own code, 2258, is the last and a direct child of PROJCS. A search
// that ignores nesting would pick the wrong code.
inline const char* epsg2258_wkt1()
{
  // WKT1 quotes the codes, as in "2258", where WKT2 writes them as bare numbers. A parameter has
  // no unit of its own: angles follow the UNIT of GEOGCS, false easting and northing that of
  // PROJCS.
  return "PROJCS[\"NAD83 / New Mexico Central (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SP"
         "HEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6269\"]"
         "],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY["
         "\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"la"
         "titude_of_origin\",31],PARAMETER[\"central_meridian\",-106.25],PARAMETER[\"scale_factor\",0.9999],PA"
         "RAMETER[\"false_easting\",1640416.667],PARAMETER[\"false_northing\",0],UNIT[\"US survey foot\",0.304"
         "800609601219,AUTHORITY[\"EPSG\",\"9003\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY"
         "[\"EPSG\",\"2258\"]]";
}

// Here the codes stand in ID nodes, and the first one met is 4269, the base geographic system, not
// 2258. The datum and the ellipsoid have no ID, so they are known by name and figures only.
inline const char* epsg2258_wkt2()
{
  // Each parameter brings its own unit, so the false easting of 1640416.667 can be converted
  // without looking at the axes. The names differ from WKT1 too: "Longitude of natural origin" is
  // the central_meridian there, with the same value of -106.25.
  return "PROJCRS[\"NAD83 / New Mexico Central (ftUS)\",BASEGEOGCRS[\"NAD83\",DATUM[\"North American Datum 198"
         "3\",ELLIPSOID[\"GRS 1980\",6378137,298.257222101,LENGTHUNIT[\"metre\",1]]],PRIMEM[\"Greenwich\",0,AN"
         "GLEUNIT[\"degree\",0.0174532925199433]],ID[\"EPSG\",4269]],CONVERSION[\"SPCS83 New Mexico Central zo"
         "ne (US Survey feet)\",METHOD[\"Transverse Mercator\",ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natu"
         "ral origin\",31,ANGLEUNIT[\"degree\",0.0174532925199433],ID[\"EPSG\",8801]],PARAMETER[\"Longitude of"
         " natural origin\",-106.25,ANGLEUNIT[\"degree\",0.0174532925199433],ID[\"EPSG\",8802]],PARAMETER[\"Sc"
         "ale factor at natural origin\",0.9999,SCALEUNIT[\"unity\",1],ID[\"EPSG\",8805]],PARAMETER[\"False ea"
         "sting\",1640416.667,LENGTHUNIT[\"US survey foot\",0.304800609601219],ID[\"EPSG\",8806]],PARAMETER[\""
         "False northing\",0,LENGTHUNIT[\"US survey foot\",0.304800609601219],ID[\"EPSG\",8807]]],CS[Cartesian"
         ",2],AXIS[\"easting (X)\",east,ORDER[1],LENGTHUNIT[\"US survey foot\",0.304800609601219]],AXIS[\"nort"
         "hing (Y)\",north,ORDER[2],LENGTHUNIT[\"US survey foot\",0.304800609601219]],ID[\"EPSG\",2258]]";
}

// The compound itself has no code: the closing AUTHORITY, 5703, sits inside VERT_CS, and 32610
// inside PROJCS. Both parts have to be read, since the last code in the text names the height
// system alone.
inline const char* epsg32610_5703_wkt1()
{
  // The central meridian follows from the zone number: 10 * 6 - 183 = -123. With the false easting
  // of 500000 m, points west of that meridian still get positive eastings within the zone.
  return "COMPD_CS[\"WGS 84 / UTM zone 10N + NAVD88 height\",PROJCS[\"WGS 84 / UTM zone 10N\",GEOGCS[\"WGS 84"
         "\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHOR"
         "ITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745"
         "32925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Merc"
         "ator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-123],PARAMETER[\"scale_f"
         "actor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1"
         ",AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\""
         "32610\"]],VERT_CS[\"NAVD88 height\",VERT_DATUM[\"North American Vertical Datum 1988\",2005,AUTHORITY"
         "[\"EPSG\",\"5103\"]],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Gravity-related height\","
         "UP],AUTHORITY[\"EPSG\",\"5703\"]]]";
}

// As in WKT1, the outer node has no code of its own; the two IDs that name the parts are 32610 and
// 5703, each the last child of its part.
inline const char* epsg32610_5703_wkt2()
{
  // An ENSEMBLE of seven members stands where epsg2258_wkt2 has a DATUM, and the ellipsoid is
  // inside it. Code that looks only for a DATUM node finds none in this text. The axes are named
  // (E) and (N), not "easting (X)" and "northing (Y)", so the direction word is the steadier thing
  // to go by.
  return "COMPOUNDCRS[\"WGS 84 / UTM zone 10N + NAVD88 height\",PROJCRS[\"WGS 84 / UTM zone 10N\",BASEGEOGCRS["
         "\"WGS 84\",ENSEMBLE[\"World Geodetic System 1984 ensemble\",MEMBER[\"World Geodetic System 1984 (Tra"
         "nsit)\"],MEMBER[\"World Geodetic System 1984 (G730)\"],MEMBER[\"World Geodetic System 1984 (G873)\"]"
         ",MEMBER[\"World Geodetic System 1984 (G1150)\"],MEMBER[\"World Geodetic System 1984 (G1674)\"],MEMBE"
         "R[\"World Geodetic System 1984 (G1762)\"],MEMBER[\"World Geodetic System 1984 (G2139)\"],ELLIPSOID["
         "\"WGS 84\",6378137,298.257223563,LENGTHUNIT[\"metre\",1]],ENSEMBLEACCURACY[2.0]],PRIMEM[\"Greenwich"
         "\",0,ANGLEUNIT[\"degree\",0.0174532925199433]],ID[\"EPSG\",4326]],CONVERSION[\"UTM zone 10N\",METHOD"
         "[\"Transverse Mercator\",ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natural origin\",0,ANGLEUNIT[\"d"
         "egree\",0.0174532925199433],ID[\"EPSG\",8801]],PARAMETER[\"Longitude of natural origin\",-123,ANGLEU"
         "NIT[\"degree\",0.0174532925199433],ID[\"EPSG\",8802]],PARAMETER[\"Scale factor at natural origin\",0"
         ".9996,SCALEUNIT[\"unity\",1],ID[\"EPSG\",8805]],PARAMETER[\"False easting\",500000,LENGTHUNIT[\"metr"
         "e\",1],ID[\"EPSG\",8806]],PARAMETER[\"False northing\",0,LENGTHUNIT[\"metre\",1],ID[\"EPSG\",8807]]]"
         ",CS[Cartesian,2],AXIS[\"(E)\",east,ORDER[1],LENGTHUNIT[\"metre\",1]],AXIS[\"(N)\",north,ORDER[2],LEN"
         "GTHUNIT[\"metre\",1]],ID[\"EPSG\",32610]],VERTCRS[\"NAVD88 height\",VDATUM[\"North American Vertical"
         " Datum 1988\"],CS[vertical,1],AXIS[\"gravity-related height (H)\",up,LENGTHUNIT[\"metre\",1]],ID[\"E"
         "PSG\",5703]]]";
}

// This dialect has no compound node: PROJCS and VERTCS stand side by side, joined by a comma. A
// reader that stops at the bracket closing the first node loses the height system without
// noticing.
inline const char* epsg32610_5703_wkt_esri()
{
  // The text up to the comma before VERTCS equals epsg32610_wkt_esri character for character. The
  // height system is named NAVD_1988, a name found in neither the WKT1 nor the WKT2 text, which
  // say "NAVD88 height".
  return "PROJCS[\"WGS_1984_UTM_Zone_10N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
         "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PAR"
         "AMETER[\"Central_Meridian\",-123.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origi"
         "n\",0.0],UNIT[\"Meter\",1.0]],VERTCS[\"NAVD_1988\",VDATUM[\"North_American_Vertical_Datum_1988\"],PA"
         "RAMETER[\"Vertical_Shift\",0.0],PARAMETER[\"Direction\",1.0],UNIT[\"Meter\",1.0]]";
}

// The horizontal part is the same as in epsg32610_5703_wkt1; only the compound's name and the
// VERT_CS differ.
inline const char* epsg32610_3855_wkt1()
{
  // The number 2005 in VERT_DATUM is the same as for NAVD88, so it does not separate the two
  // height systems. The datum's name and code (1027 against 5103) and the system's code (3855
  // against 5703) do.
  return "COMPD_CS[\"WGS 84 / UTM zone 10N + EGM2008 height\",PROJCS[\"WGS 84 / UTM zone 10N\",GEOGCS[\"WGS 84"
         "\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHOR"
         "ITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745"
         "32925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Merc"
         "ator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-123],PARAMETER[\"scale_f"
         "actor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1"
         ",AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\""
         "32610\"]],VERT_CS[\"EGM2008 height\",VERT_DATUM[\"EGM2008 geoid\",2005,AUTHORITY[\"EPSG\",\"1027\"]]"
         ",UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Gravity-related height\",UP],AUTHORITY[\"EPSG"
         "\",\"3855\"]]]";
}

// The vertical datum has no ID in this dialect, unlike in WKT1, where it has 1027. What is left to
// identify the heights is the name "EGM2008 geoid" and the ID 3855 of the VERTCRS.
inline const char* epsg32610_3855_wkt2()
{
  return "COMPOUNDCRS[\"WGS 84 / UTM zone 10N + EGM2008 height\",PROJCRS[\"WGS 84 / UTM zone 10N\",BASEGEOGCRS"
         "[\"WGS 84\",ENSEMBLE[\"World Geodetic System 1984 ensemble\",MEMBER[\"World Geodetic System 1984 (Tr"
         "ansit)\"],MEMBER[\"World Geodetic System 1984 (G730)\"],MEMBER[\"World Geodetic System 1984 (G873)\""
         "],MEMBER[\"World Geodetic System 1984 (G1150)\"],MEMBER[\"World Geodetic System 1984 (G1674)\"],MEMB"
         "ER[\"World Geodetic System 1984 (G1762)\"],MEMBER[\"World Geodetic System 1984 (G2139)\"],ELLIPSOID["
         "\"WGS 84\",6378137,298.257223563,LENGTHUNIT[\"metre\",1]],ENSEMBLEACCURACY[2.0]],PRIMEM[\"Greenwich"
         "\",0,ANGLEUNIT[\"degree\",0.0174532925199433]],ID[\"EPSG\",4326]],CONVERSION[\"UTM zone 10N\",METHOD"
         "[\"Transverse Mercator\",ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natural origin\",0,ANGLEUNIT[\"d"
         "egree\",0.0174532925199433],ID[\"EPSG\",8801]],PARAMETER[\"Longitude of natural origin\",-123,ANGLEU"
         "NIT[\"degree\",0.0174532925199433],ID[\"EPSG\",8802]],PARAMETER[\"Scale factor at natural origin\",0"
         ".9996,SCALEUNIT[\"unity\",1],ID[\"EPSG\",8805]],PARAMETER[\"False easting\",500000,LENGTHUNIT[\"metr"
         "e\",1],ID[\"EPSG\",8806]],PARAMETER[\"False northing\",0,LENGTHUNIT[\"metre\",1],ID[\"EPSG\",8807]]]"
         ",CS[Cartesian,2],AXIS[\"(E)\",east,ORDER[1],LENGTHUNIT[\"metre\",1]],AXIS[\"(N)\",north,ORDER[2],LEN"
         "GTHUNIT[\"metre\",1]],ID[\"EPSG\",32610]],VERTCRS[\"EGM2008 height\",VDATUM[\"EGM2008 geoid\"],CS[ve"
         "rtical,1],AXIS[\"gravity-related height (H)\",up,LENGTHUNIT[\"metre\",1]],ID[\"EPSG\",3855]]]";
}

// Again two nodes side by side, with no codes. The system and its datum share the name
// EGM2008_Geoid, whereas the NAVD88 text gives them two different names.
inline const char* epsg32610_3855_wkt_esri()
{
  return "PROJCS[\"WGS_1984_UTM_Zone_10N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
         "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PAR"
         "AMETER[\"Central_Meridian\",-123.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origi"
         "n\",0.0],UNIT[\"Meter\",1.0]],VERTCS[\"EGM2008_Geoid\",VDATUM[\"EGM2008_Geoid\"],PARAMETER[\"Vertica"
         "l_Shift\",0.0],PARAMETER[\"Direction\",1.0],UNIT[\"Meter\",1.0]]";
}

// The horizontal system alone, with no VERTCS: the plain case beside the two ESRI texts that begin
// with the same characters and go on with a height system.
inline const char* epsg32610_wkt_esri()
{
  return "PROJCS[\"WGS_1984_UTM_Zone_10N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
         "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
         "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PAR"
         "AMETER[\"Central_Meridian\",-123.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origi"
         "n\",0.0],UNIT[\"Meter\",1.0]]";
}

// Both parts are in US survey feet, each stated by its own UNIT. The height system is called
// NAVD88_height_(ftUS) here, not NAVD_1988 as in the metre case, though the VDATUM is the same.
inline const char* epsg2227_6360_wkt_esri()
{
  // The standard parallels are decimal degrees cut to 15 digits: 38.4333333333333 is 38 degrees 26
  // minutes and 37.0666666666667 is 37 degrees 4 minutes. Comparing them with exact fractions
  // needs a tolerance.
  return "PROJCS[\"NAD_1983_StatePlane_California_III_FIPS_0403_Feet\",GEOGCS[\"GCS_North_American_1983\",DATU"
         "M[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0"
         "],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Eas"
         "ting\",6561666.667],PARAMETER[\"False_Northing\",1640416.667],PARAMETER[\"Central_Meridian\",-120.5]"
         ",PARAMETER[\"Standard_Parallel_1\",38.4333333333333],PARAMETER[\"Standard_Parallel_2\",37.0666666666"
         "667],PARAMETER[\"Latitude_Of_Origin\",36.5],UNIT[\"US survey foot\",0.304800609601219]],VERTCS[\"NAV"
         "D88_height_(ftUS)\",VDATUM[\"North_American_Vertical_Datum_1988\"],PARAMETER[\"Vertical_Shift\",0.0]"
         ",PARAMETER[\"Direction\",1.0],UNIT[\"US survey foot\",0.304800609601219]]";
}

// The mixed case: horizontal metres with heights in US survey feet. A height of 100 is 30.48 m
// here, so a reader that applies the first length unit to everything is wrong by a factor of about
// 3.28.
inline const char* epsg26943_6360_wkt_esri()
{
  // The same projection as in epsg2227_6360_wkt_esri with its origin in metres: 6561666.667 US
  // survey feet are 2000000 m, and 1640416.667 are 500000 m. The other projection parameters are
  // equal.
  return "PROJCS[\"NAD_1983_StatePlane_California_III_FIPS_0403\",GEOGCS[\"GCS_North_American_1983\",DATUM[\"D"
         "_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNI"
         "T[\"Degree\",0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting"
         "\",2000000.0],PARAMETER[\"False_Northing\",500000.0],PARAMETER[\"Central_Meridian\",-120.5],PARAMETE"
         "R[\"Standard_Parallel_1\",38.4333333333333],PARAMETER[\"Standard_Parallel_2\",37.0666666666667],PARA"
         "METER[\"Latitude_Of_Origin\",36.5],UNIT[\"Meter\",1.0]],VERTCS[\"NAVD88_height_(ftUS)\",VDATUM[\"Nor"
         "th_American_Vertical_Datum_1988\"],PARAMETER[\"Vertical_Shift\",0.0],PARAMETER[\"Direction\",1.0],UN"
         "IT[\"US survey foot\",0.304800609601219]]";
}

// The projection is called Lambert_Conformal_Conic_2SP here and Lambert_Conformal_Conic in the
// ESRI text, for the same two parallels.
inline const char* epsg2227_6360_wkt1()
{
  // Unit code 9003 appears twice, once for the plane and once for the heights. The vertical datum
  // is 5103, as in epsg32610_5703_wkt1, so codes 6360 and 5703 differ in unit and not in datum.
  return "COMPD_CS[\"NAD83 / California zone 3 (ftUS) + NAVD88 height (ftUS)\",PROJCS[\"NAD83 / California zon"
         "e 3 (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS 1980\",6378137,298."
         "257222101,AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6269\"]],PRIMEM[\"Greenwich\",0,AUTHORI"
         "TY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\""
         "EPSG\",\"4269\"]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"latitude_of_origin\",36.5]"
         ",PARAMETER[\"central_meridian\",-120.5],PARAMETER[\"standard_parallel_1\",38.4333333333333],PARAMETE"
         "R[\"standard_parallel_2\",37.0666666666667],PARAMETER[\"false_easting\",6561666.667],PARAMETER[\"fal"
         "se_northing\",1640416.667],UNIT[\"US survey foot\",0.304800609601219,AUTHORITY[\"EPSG\",\"9003\"]],A"
         "XIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"2227\"]],VERT_CS[\"NAVD88 height"
         " (ftUS)\",VERT_DATUM[\"North American Vertical Datum 1988\",2005,AUTHORITY[\"EPSG\",\"5103\"]],UNIT["
         "\"US survey foot\",0.304800609601219,AUTHORITY[\"EPSG\",\"9003\"]],AXIS[\"Gravity-related height\",U"
         "P],AUTHORITY[\"EPSG\",\"6360\"]]]";
}

// Neither the projected system, the geographic system nor the datum has a code, yet the ellipsoid,
// the prime meridian and the units do. Finding some AUTHORITY in a text therefore does not mean
// that the system has one.
inline const char* user_tm_wkt1()
{
  // The projection numbers are those of UTM zone 10N, but the ellipsoid is GRS 1980: its inverse
  // flattening is 298.257222101, against 298.257223563 for WGS 84. Only the datum part keeps this
  // system apart from 32610.
  return "PROJCS[\"unknown\",GEOGCS[\"unknown\",DATUM[\"Unknown based on GRS80 ellipsoid\",SPHEROID[\"GRS 1980"
         "\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\""
         "8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]],PROJECTION[\"Transverse_M"
         "ercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-123],PARAMETER[\"scal"
         "e_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre"
         "\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";
}

// The last ID in this text is 9001, the unit of the second axis, where the EPSG systems end with
// their own code. Taking the last ID as the system's would turn a unit into a system.
inline const char* user_tm_wkt2()
{
  // The ellipsoid and the prime meridian have IDs here that the WKT2 texts of the EPSG systems
  // leave out, because there the base system's ID stands for them. The method and the parameters
  // have theirs in both.
  return "PROJCRS[\"unknown\",BASEGEOGCRS[\"unknown\",DATUM[\"Unknown based on GRS80 ellipsoid\",ELLIPSOID[\"G"
         "RS 1980\",6378137,298.257222101,LENGTHUNIT[\"metre\",1],ID[\"EPSG\",7019]]],PRIMEM[\"Greenwich\",0,A"
         "NGLEUNIT[\"degree\",0.0174532925199433],ID[\"EPSG\",8901]]],CONVERSION[\"unknown\",METHOD[\"Transver"
         "se Mercator\",ID[\"EPSG\",9807]],PARAMETER[\"Latitude of natural origin\",0,ANGLEUNIT[\"degree\",0.0"
         "174532925199433],ID[\"EPSG\",8801]],PARAMETER[\"Longitude of natural origin\",-123,ANGLEUNIT[\"degre"
         "e\",0.0174532925199433],ID[\"EPSG\",8802]],PARAMETER[\"Scale factor at natural origin\",0.9996,SCALE"
         "UNIT[\"unity\",1],ID[\"EPSG\",8805]],PARAMETER[\"False easting\",500000,LENGTHUNIT[\"metre\",1],ID["
         "\"EPSG\",8806]],PARAMETER[\"False northing\",0,LENGTHUNIT[\"metre\",1],ID[\"EPSG\",8807]]],CS[Cartes"
         "ian,2],AXIS[\"(E)\",east,ORDER[1],LENGTHUNIT[\"metre\",1,ID[\"EPSG\",9001]]],AXIS[\"(N)\",north,ORDE"
         "R[2],LENGTHUNIT[\"metre\",1,ID[\"EPSG\",9001]]]]";
}

// With no codes and the name "unknown", only the numbers describe this system. They match
// epsg32610_wkt_esri except for the inverse flattening, which first differs in the sixth decimal.
inline const char* user_tm_wkt_esri()
{
  return "PROJCS[\"unknown\",GEOGCS[\"GCS_unknown\",DATUM[\"D_Unknown_based_on_GRS80_ellipsoid\",SPHEROID[\"GR"
         "S_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PR"
         "OJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\""
         ",0.0],PARAMETER[\"Central_Meridian\",-123.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude"
         "_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
}

}  // namespace wkt_oracle

#endif
