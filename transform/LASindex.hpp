#ifndef TRANSFORM_LASINDEX_HPP
#define TRANSFORM_LASINDEX_HPP

#include <cstdio>
#include <memory>
#include <string>

#include "pointlib/types.hpp"

class ByteStreamIn;
class LASinterval;
class LASquadtree;
class LASreader;

// The spatial index of a point file: a quadtree over the file's area whose cells list the stretches
// of point numbers that lie in them. A reader asked for the points of a tile, circle or rectangle
// visits only the stretches of the cells that the area touches instead of every point.
//
// The index lives in a file beside the point file ("tile.lax" beside "tile.las") or in an extended
// record inside a compressed point file. It is read once, then used for one area at a time: an
// intersection selects the stretches, and seek_next walks them once.
class LASindex
{
public:
  LASindex();
  ~LASindex();
  LASindex(const LASindex&) = delete;
  LASindex& operator=(const LASindex&) = delete;

  // the name of the index file beside a point file: ".las" or ".pcz" in the name turns the last
  // character into 'x', ".LAS" or ".PCZ" into 'X'; any other name gets "lax" for its last three
  static std::string get_index_file_name(const char* file_name);

  // reads the index file beside the point file; false without a message when there is none
  bool read(const char* file_name);
  // reads the index container from an open file, which stays open
  bool read(FILE* file);
  // reads the index container at the stream's position
  bool read(ByteStreamIn* stream);

  // false, after a message, when a stretch of the index reaches beyond the file's point_count
  // points: such an index belongs to another file
  // (call it before an area is selected: it walks the cells)
  bool check_point_count(I64 point_count);

  // false, after a WARNING, unless the stretches of the index hold every one of the file's
  // point_count points and the quadtree encloses the file's bounds: a damaged index, or one left
  // beside a rewritten file, would silently lose points (call it before an area is selected)
  bool check_coverage(I64 point_count, F64 min_x, F64 min_y, F64 max_x, F64 max_y);

  // select the point stretches of an area; false when the area touches no indexed cell
  bool intersect_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  bool intersect_tile(F32 ll_x, F32 ll_y, F32 size);
  bool intersect_circle(F64 center_x, F64 center_y, F64 radius);

  // moves the reader to its next candidate point inside the selected stretches, called before
  // every raw read; false when no stretch is left
  bool seek_next(LASreader* reader);

  // the owned structures, for those that draw the index
  LASquadtree* get_spatial() const { return spatial.get(); }
  LASinterval* get_interval() const { return interval.get(); }

  // merges the stretches of the cells the last intersection found; false when none holds points
  bool merge_intervals();
  // takes the next merged stretch; false when none is left
  bool next_interval();

private:
  U32 start = 0;  // current stretch, first and last point number (inclusive)
  U32 end = 0;
  U32 full = 0;   // points that the selected cells hold
  U32 total = 0;  // points that the selected stretches span, gaps included
  U32 cells = 0;  // cells that the last intersection found
  std::unique_ptr<LASquadtree> spatial;
  std::unique_ptr<LASinterval> interval;
  bool have_interval = false;
  // the last intersection selected stretches; without, nothing of an earlier one is walked
  bool have_selection = false;

  // the container's fields in order; false after the message of the field that failed
  bool read_container(ByteStreamIn* stream);
  // common end of the three intersections
  bool select_cells(U32 cell_count);
};

#endif
