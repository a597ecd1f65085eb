#ifndef TRANSFORM_LASINDEX_HPP
#define TRANSFORM_LASINDEX_HPP

#include <cstdio>
#include <string>

#include "pointlib/types.hpp"

class ByteStreamIn;
class LASreader;

// The spatial index of a point file: which stretches of point numbers lie in the cells of a
// quadtree over the file's area. A reader asked for the points of a tile, circle or rectangle
// visits only the stretches of the cells that the area touches.
//
// The index lives in a file beside the point file ("tile.lax" beside "tile.las") or in an extended
// record inside a compressed point file. This version reads the container's signature and version
// only: no quadtree or interval record is understood yet, so no index is ever loaded and an area
// touches no indexed cell.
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

  // select the point stretches of an area; false when the area touches no indexed cell
  bool intersect_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  bool intersect_tile(F32 ll_x, F32 ll_y, F32 size);
  bool intersect_circle(F64 center_x, F64 center_y, F64 radius);

  // moves the reader to its next candidate point inside the selected stretches, called before
  // every raw read; false when no stretch is left
  bool seek_next(LASreader* reader);

private:
  // takes the next merged stretch; false when none is left
  bool next_interval();

  U32 start = 0;  // current stretch, first and last point number (inclusive)
  U32 end = 0;
  U32 full = 0;   // points that the selected cells hold
  U32 total = 0;  // points that the selected stretches span, gaps included
  U32 cells = 0;  // cells that the last intersection found
  bool have_interval = false;
};

#endif
