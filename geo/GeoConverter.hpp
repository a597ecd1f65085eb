#ifndef GEO_GEOCONVERTER_HPP
#define GEO_GEOCONVERTER_HPP

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geo/GeoProjection.hpp"
#include "geo/geo_tables.hpp"
#include "geo/wkt_systems.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/types.hpp"

class LASheader;
struct AskedSystem;

// The georeference that the tools attach to their point files: a geographic coordinate reference
// system (EPSG code, datum, ellipsoid), a source projection (what the input coordinates are in), an
// optional target projection, the linear units of coordinates and elevations on both sides, a
// vertical coordinate system and two output precisions. It parses the projection options of a
// command line, writes the active options back as option text, answers the unit questions the tools
// choose their defaults by, and translates from and to GeoTIFF keys and projected-CRS well-known text.
//
// Arguments named `source` select the source side (true) or the target side (false). A
// `description` is a caller's buffer of at least DESCRIPTION_SIZE bytes, or null.
class GeoConverter
{
public:
  static constexpr int DESCRIPTION_SIZE = 256;
  // unit factors: to metres (source side) and from metres (target side)
  static constexpr F64 FEET_TO_METER = 0.3048;
  static constexpr F64 METER_TO_FEET = 3.280839895013123;
  static constexpr F64 SURVEY_FEET_TO_METER = 0.3048006096012;
  static constexpr F64 METER_TO_SURVEY_FEET = 3.28083333333354;

  GeoConverter();
  ~GeoConverter();
  GeoConverter(const GeoConverter&) = delete;
  GeoConverter& operator=(const GeoConverter&) = delete;

  // takes and blanks the projection options; false after its message on a bad option
  bool parse(int argc, char* argv[]);
  // prints the summary of the projection options
  void usage() const;
  // writes the options of the current state, each followed by a blank; returns the length
  // (a buffer of 4096 bytes is always large enough)
  I32 unparse(char* text) const;

  // the program whose folder holds serf/geo/ with the EPSG tables (parse sets the running
  // executable); without one they are found beside the running program (geo_table_files.hpp)
  void set_program_path(const char* path);
  const std::string& get_program_path() const { return program_path; }

  // projections
  bool set_latlong_projection(char* description, bool source = true);
  bool set_longlat_projection(char* description, bool source = true);
  bool set_no_projection(char* description, bool source = true);
  bool set_ecef_projection(char* description, bool source = true, const char* name = nullptr);
  bool set_utm_projection(const char* zone, char* description, bool source = true, const char* name = nullptr,
                          bool is_mga = false);
  bool set_utm_projection(I32 zone, bool northern, char* description, bool source = true, const char* name = nullptr,
                          bool is_mga = false);
  bool set_target_utm_projection(char* description, const char* name = nullptr);
  void set_lcc_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                          F64 long_meridian_degree, F64 first_std_parallel_degree, F64 second_std_parallel_degree,
                          char* description, bool source = true, const char* name = nullptr);
  void set_transverse_mercator_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                          F64 long_meridian_degree, F64 scale_factor, char* description,
                                          bool source = true, const char* name = nullptr);
  void set_albers_equal_area_conic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                              F64 latitude_of_center_degree, F64 longitude_of_center_degree,
                                              F64 first_std_parallel_degree, F64 second_std_parallel_degree,
                                              char* description, bool source = true, const char* name = nullptr);
  void set_hotine_oblique_mercator_projection(F64 false_easting_meter, F64 false_northing_meter,
                                              F64 latitude_of_center_degree, F64 longitude_of_center_degree,
                                              F64 azimuth_degree, F64 rectified_grid_angle_degree, F64 scale_factor,
                                              char* description, bool source = true, const char* name = nullptr);
  void set_oblique_stereographic_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                            F64 long_meridian_degree, F64 scale_factor, char* description,
                                            bool source = true, const char* name = nullptr);

  // installs a projection object for a side (owned from now on; the one it replaces is deleted)
  void set_projection(GeoProjection* projection, bool source = true);
  GeoProjection* get_projection(bool source = true) const;
  bool has_projection(bool source = true) const { return get_projection(source) != nullptr; }
  // deletes that side's projection; for the source side the kept GeoTIFF key set is dropped too
  void reset_projection(bool source = true);
  // records an EPSG code in that side's projection
  void set_geokey(I32 code, bool source = true);

  // projects longitude and latitude (degrees) into the side's projection and back (metres);
  // false when the side has no projection or its type computes nothing
  bool to_projection(F64 longitude, F64 latitude, F64& easting, F64& northing, bool source = true) const;
  bool from_projection(F64 easting, F64 northing, F64& longitude, F64& latitude, bool source = true) const;

  // geographic system, ellipsoid and EPSG look-ups
  bool set_gcs(I32 code, char* description = nullptr);
  bool set_epsg_code(I32 code, char* description = nullptr, bool source = true);
  bool set_ellipsoid(I32 id, char* description = nullptr);
  const char* get_ellipsoid_name() const { return ellipsoid.name; }
  I32 get_ellipsoid_id() const { return ellipsoid.id; }
  const GeoEllipsoid& get_ellipsoid() const { return ellipsoid; }
  static I32 get_ellipsoid_id(I32 epsg_ellipsoid_code);
  I32 get_gcs_code() const { return gcs_code; }
  // whether a geographic system is known without gcs.csv
  static bool is_built_in_gcs(I32 code);
  // the code of a UTM zone of a geographic system among the UTM systems known without a table; 0 when
  // the system has none for that zone
  static U16 built_in_utm_code(I32 gcs, I32 zone, bool northern);
  // the unit code (9001 to 9003, 9000 for a geographic system) of the source side's EPSG code
  // as that code defines it; 0 when the source side was given no code
  U16 get_source_code_units() const { return source_code_units; }
  const char* get_gcs_name() const { return gcs_name; }
  I32 get_datum_code() const { return datum_code; }
  const char* get_datum_name() const { return datum_name; }
  // the code of a projected system as pcs.csv has it in use: for a deprecated code the one of the same
  // system (name, geographic system and units) that is not deprecated; else, or where the table
  // cannot tell, the code itself
  I32 code_in_use(I32 code) const;
  // opens pcs.csv (projected) or gcs.csv beside the program; null when it cannot
  FILE* open_geo_file(bool projected) const;

  // state-plane zones
  bool set_state_plane_nad27_lcc(const char* zone, char* description = nullptr, bool source = true);
  bool set_state_plane_nad83_lcc(const char* zone, char* description = nullptr, bool source = true);
  bool set_state_plane_nad27_tm(const char* zone, char* description = nullptr, bool source = true);
  bool set_state_plane_nad83_tm(const char* zone, char* description = nullptr, bool source = true);
  void print_state_plane_nad27_lcc() const;
  void print_state_plane_nad83_lcc() const;
  void print_state_plane_nad27_tm() const;
  void print_state_plane_nad83_tm() const;
  const char* get_sp27_lcc_zone_name(I32 index) const;
  const char* get_sp83_lcc_zone_name(I32 index) const;
  const char* get_sp27_tm_zone_name(I32 index) const;
  const char* get_sp83_tm_zone_name(I32 index) const;

  // units and precisions
  void set_coordinates_in_meter(bool source = true);
  void set_coordinates_in_feet(bool source = true);
  void set_coordinates_in_survey_feet(bool source = true);
  void set_elevation_in_meter(bool source = true);
  void set_elevation_in_feet(bool source = true);
  void set_elevation_in_survey_feet(bool source = true);
  bool has_coordinate_units(bool source = true) const;
  bool has_elevation_units(bool source = true) const;
  void reset_coordinate_units(bool source = true);
  const char* get_coordinate_unit_name(bool abbreviated, bool source = true) const;
  const char* get_elevation_unit_name(bool abbreviated, bool source = true) const;
  F64 get_coordinate_factor(bool source = true) const { return source ? coordinates2meter : meter2coordinates; }
  F64 get_elevation_factor(bool source = true) const { return source ? elevation2meter : meter2elevation; }
  U16 get_ProjLinearUnitsGeoKey(bool source = true) const;
  U16 get_VerticalUnitsGeoKey(bool source = true) const;
  bool set_ProjLinearUnitsGeoKey(U16 code, bool source = true);
  bool set_VerticalUnitsGeoKey(U16 code);
  void set_target_precision(F64 value) { target_precision = value; }
  F64 get_target_precision() const { return target_precision; }
  void set_target_elevation_precision(F64 value) { target_elevation_precision = value; }
  F64 get_target_elevation_precision() const { return target_elevation_precision; }

  // GeoTIFF keys: the keys and the doubles are copied, so the caller's arrays may go away at once;
  // a parameter key whose index is not below `number_of_double_params` counts as absent
  bool set_projection_from_geo_keys(I32 number_of_keys, const LASvlr_key_entry* geo_keys, const char* geo_ascii_params,
                                    const F64* geo_double_params, I32 number_of_double_params,
                                    char* description = nullptr);
  // the same from a header's "LASF_Projection" records; false when it has no key directory
  bool set_projection_from_header_geo_keys(const LASheader& header, char* description = nullptr);
  // builds the keys (and the doubles, empty when there are none) of a side; false for a side
  // without projection or a projection that has no GeoTIFF form
  bool get_geo_keys_from_projection(std::vector<LASvlr_key_entry>& geo_keys, std::vector<F64>& geo_double_params,
                                    bool source = true) const;
  // sets the source projection from projected-CRS well-known text of `length` characters (the
  // scan also stops at a NUL)
  bool set_projection_from_ogc_wkt(const char* wkt, size_t length, char* description = nullptr);
  // the same from a header's OGC WKT record; false when it has none
  bool set_projection_from_header_ogc_wkt(const LASheader& header, char* description = nullptr);
  // the georeference of a file: the record that is its coordinate system (system_record), its keys
  // whole or its text, which also gives the units of its coordinates and elevations. False when it
  // sets no projection (the units of the text are taken all the same). With the file's name, the
  // WARNING of system_record where its keys and its text say otherwise.
  bool set_projection_from_header(const LASheader& header, char* description = nullptr,
                                  const char* file_name = nullptr);
  // whether the file's well-known text, not its GeoTIFF keys, is its coordinate system: a LAS 1.4
  // header with bit 4 of global_encoding set whose text gives a system
  static bool text_is_the_system(const LASheader& header);
  // the record of a header that is the file's coordinate system
  enum class SystemRecord
  {
    NONE,  // neither GeoTIFF keys nor well-known text
    KEYS,  // its GeoTIFF keys, whole: horizontal and vertical system and units, none taken from a text
    TEXT   // its well-known text, whole
  };
  // The one answer to which record a file's system is, for every path that reads it (files read as
  // one, the programs' units and headings, their projection set-up): the keys, unless the text is the
  // system (text_is_the_system) or the file has no keys; the text where it has one and no keys. With
  // the file's name, "WARNING: the GeoTIFF keys of 'a.las' say EPSG 32610 in meter, its well-known text
  // 'NAD83 / California zone 3 (ftUS)'. ..." names both where the keys and the text say otherwise, and
  // which is taken; once for a file, whichever of the paths reads it first.
  static SystemRecord system_record(const LASheader& header, const char* file_name = nullptr);
  // the systems a header's well-known text describes; none without such text
  static WktSystems header_wkt_systems(const LASheader& header);
  bool set_ProjectedCSTypeGeoKey(U16 code, char* description = nullptr);
  U16 get_ProjectedCSTypeGeoKey(bool source = true) const;
  U16 get_GeographicTypeGeoKey() const;
  U16 get_VerticalCSTypeGeoKey() const;
  bool set_VerticalCSTypeGeoKey(U16 code);

private:
  // the WARNING of system_record where the keys and the text of a file say otherwise; `taken` is the
  // record that is its system
  static void warn_of_records_disagreeing(const LASheader& header, const char* file_name, SystemRecord taken);
  std::string program_path;
  // while the projection records of a file are read: the file is read on without them, so a missing
  // EPSG table is a warning there and an error everywhere else
  bool reading_file_records = false;
  // the last key set, copied from the caller
  bool has_key_set = false;
  std::vector<LASvlr_key_entry> key_entries;
  std::vector<F64> double_params;

  I32 gcs_code = 0;
  char gcs_name[28];
  I32 datum_code = 0;
  char datum_name[60];
  GeoEllipsoid ellipsoid;
  // the ellipsoid of the GCS code: while the ellipsoid is this one, the code names the datum in use
  I32 gcs_ellipsoid_id = 0;
  U16 source_code_units = 0;
  std::unique_ptr<GeoProjection> source_projection;
  std::unique_ptr<GeoProjection> target_projection;
  I16 vertical_geokey = 0;

  bool target_coordinate_units_set = false;
  bool source_coordinate_units_set = false;
  F64 coordinates2meter = 1.0;
  F64 meter2coordinates = 1.0;
  bool target_elevation_units_set = false;
  bool source_elevation_units_set = false;
  F64 elevation2meter = 1.0;
  F64 meter2elevation = 1.0;
  F64 target_precision = 0.0;
  F64 target_elevation_precision = 0.0;

  // the geographic system (datum and ellipsoid) that the source side is computed on, kept while a
  // target option looks up its own
  struct GeographicSystem
  {
    I32 gcs_code;
    std::string gcs_name;
    I32 datum_code;
    std::string datum_name;
    GeoEllipsoid ellipsoid;
    I32 gcs_ellipsoid_id;
  };
  GeographicSystem geographic_system() const;
  void restore_geographic_system(const GeographicSystem& kept);

  void install_projection(GeoProjection* projection, bool source);
  void set_gcs_names(const char* gcs, const char* datum);
  // the datum of a state-plane table: its geographic system and the name its messages give it
  struct StatePlaneDatum
  {
    I32 gcs;
    const char* name;
  };
  static const StatePlaneDatum STATE_PLANE_NAD27;
  static const StatePlaneDatum STATE_PLANE_NAD83;
  bool set_state_plane_zone(I32 code, const char* zone, const StatePlaneDatum& datum, char* description, bool source);
  bool set_state_plane_lcc(const StatePlaneZoneLCC* zones, const StatePlaneDatum& datum, const char* zone,
                           char* description, bool source);
  bool set_state_plane_tm(const StatePlaneZoneTM* zones, const StatePlaneDatum& datum, const char* zone,
                          char* description, bool source);
  // the geographic system whose name a UTM zone carries: the one whose code the keys will write
  const char* utm_system_name(I32 zone, bool northern) const;
  bool set_epsg_code_on_side(I32 code, char* description, bool source);
  bool set_epsg_code_from_table(I32 code, char* description, bool source);
  bool find_key_value(U16 key_id, U16& value) const;
  U16 utm_code(I32 gcs, I32 zone, bool northern) const;
  void note_asked(AskedSystem* asked, bool (*handler)(GeoConverter&, const char*, char**, bool, I32), const char* word,
                  const char* argument);
  bool keys_name_what_was_asked(const AskedSystem& asked);
  void zone_in_units(const std::string& zone_option, U16 units);
  // the code of the system that is `code`'s in other linear units (9001 to 9003; 0 its own) by pcs.csv;
  // 0 when none
  I32 code_in_units(I32 code, U16 units) const;
  friend struct GeoOptionHandlers;
};

#endif
