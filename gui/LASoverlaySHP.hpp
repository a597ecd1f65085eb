#ifndef GUI_LASOVERLAYSHP_HPP
#define GUI_LASOVERLAYSHP_HPP

// The lines and polygons of an ESRI shapefile (shape types 3, 5, 13, 15, 23, 25) as overlay
// vertices: each read_point delivers the next vertex and says whether it begins or ends its part
// (a polyline or a polygon ring). Records are read whole into memory as their bytes arrive, so a
// count in a record can never allocate more than the record's own bytes; a record cut short is an
// error, a clean end of the file between records is the end. Null shapes and records without parts
// are skipped and counted. Asked for attributes, it also opens the dBASE table beside the shapefile
// and keeps its structure.

#include "geo/DBFreader.hpp"
#include "gui/LASoverlay.hpp"
#include "pointlib/types.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class LASoverlaySHP : public LASoverlay
{
public:
  bool first_of_part = false;
  bool last_of_part = false;
  F64 x = 0.0, y = 0.0, z = 0.0;
  F64 min_x = 0.0, min_y = 0.0, min_z = 0.0, max_x = 0.0, max_y = 0.0, max_z = 0.0;
  I32 shape_type = -1;
  I32 dimensions = 0;
  I32 records_read = -1;
  I32 null_shapes_skipped = 0;    // records of shape type 0
  I32 empty_records_skipped = 0;  // records without parts and without content

  LASoverlaySHP() = default;
  ~LASoverlaySHP() override;
  LASoverlaySHP(const LASoverlaySHP&) = delete;
  LASoverlaySHP& operator=(const LASoverlaySHP&) = delete;

  // the named shapefile, or the standard input without a name; with attributes also its dBASE table
  // (a table that cannot be opened is a warning: the shapes are read without it; the standard input
  // has no table, so asking for one there fails)
  bool open(const char* file_name, bool with_attributes = false);
  bool reopen() override;
  bool read_point() override;
  bool close() override;
  // the attribute table opened with the shapefile, or none
  const DBFreader* attribute_table() const { return attributes.get(); }

private:
  FILE* file = nullptr;
  bool from_stdin = false;
  I32 number_of_parts = -1;
  I32 current_part = -1;
  std::vector<I32> part_starts;  // number_of_parts + 1 entries, the last the number of points
  I32 number_of_points = -1;
  I32 current_point = -1;
  std::vector<F64> points;  // dimensions values per point
  std::vector<U8> content;  // the current record's content
  std::unique_ptr<DBFreader> attributes;

  bool read_header();
  bool read_record();
  bool parse_record(I32 record_number);
};

#endif
