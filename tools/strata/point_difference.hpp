#ifndef TOOLS_STRATA_POINT_DIFFERENCE_HPP
#define TOOLS_STRATA_POINT_DIFFERENCE_HPP

// The walk of an original point file and its modified copy in step: which original points were
// deleted, which points pair up, which points were appended. Both passes of the difference mode
// walk the files with it, so that the second pass makes exactly the decisions of the first.

#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

class LASreader;

class PointWalk
{
public:
  enum class Step
  {
    PAIRED,    // the current points of both files belong together
    DELETED,   // the current original point is gone; the modified point waits for the next one
    TRAILING,  // the current original point lies beyond the end of the modified file: gone
    APPENDED,  // the current modified point follows the last original point
    END
  };

  PointWalk(LASreader* original, LASreader* modified);

  Step next();

  // whether deletions are found by GPS time: both files carry it
  bool compares_times() const { return compares_time; }
  // the point of the modified file that the last step read anew (false for a held point)
  bool modified_point_is_new() const { return modified_new; }
  // The return number of `point` by which it is paired with `other`: the full one (1 to 15) when both
  // are LAS 1.4 points, whose legacy field stops at 7; else the legacy one, all an older type has.
  static U8 pairing_return_number(const LASpoint& point, const LASpoint& other)
  {
    return (point.extended_layout && other.extended_layout) ? point.extended_return_number : point.return_number;
  }

private:
  LASreader* original;
  LASreader* modified;
  bool compares_time;
  bool pending = false;  // the modified point waits for the next original point
  bool original_done = false;
  bool modified_done = false;
  bool modified_new = false;

  bool read_modified();
};

#endif
