#ifndef FILTER_LASINVENTORY_HPP
#define FILTER_LASINVENTORY_HPP

#include <cstddef>

#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

class LASheader;

// The running tally a writer keeps of the points its header shall count: how many, how many of each
// return number, and the bounding box of their stored integer coordinates.
class LASinventory
{
public:
  I64 number_of_point_records = 0;
  I64 number_of_points_by_return[16] = {};  // entry r counts return number r (entry 0 never reaches a header)
  I32 max_X = 0;
  I32 min_X = 0;
  I32 max_Y = 0;
  I32 min_Y = 0;
  I32 max_Z = 0;
  I32 min_Z = 0;
  bool first = true;  // true while no point and no header has set the bounds

  // takes counts and bounds from a header (its bounds turned into stored integers); false for null
  bool init(const LASheader* header);
  // counts one point and widens the bounds (inline: writers call it for every point)
  bool add(const LASpoint* point);
  // counts `count` raw LAS point records of `size` bytes each, as add counts the points they hold:
  // each record begins with its stored X, Y and Z, and its byte `returns_at` (14 in a LAS point
  // record; an image of a point that begins with the point's own bytes has it where the point has
  // it) holds the return number in its low 3 bits, or in its low 4 bits for the LAS 1.4 point types
  // (`extended_layout`)
  void add_records(const U8* records, size_t size, U32 count, bool extended_layout, size_t returns_at = 14);
  // writes counts and bounds into a header; false for null and for a count the header's version
  // cannot hold (the header is then left as it was)
  bool update_header(LASheader* header) const;

private:
  // the bounds of the first point counted: its stored coordinates
  void start_bounds(I32 X, I32 Y, I32 Z)
  {
    min_X = max_X = X;
    min_Y = max_Y = Y;
    min_Z = max_Z = Z;
    first = false;
  }
};

inline bool LASinventory::add(const LASpoint* point)
{
  number_of_point_records++;
  const int r = point->extended_layout ? point->extended_return_number : point->return_number;
  number_of_points_by_return[r]++;
  if (first)
  {
    start_bounds(point->X, point->Y, point->Z);
    return true;
  }
  if (point->X < min_X)
    min_X = point->X;
  else if (point->X > max_X)
    max_X = point->X;
  if (point->Y < min_Y)
    min_Y = point->Y;
  else if (point->Y > max_Y)
    max_Y = point->Y;
  if (point->Z < min_Z)
    min_Z = point->Z;
  else if (point->Z > max_Z)
    max_Z = point->Z;
  return true;
}

#endif
