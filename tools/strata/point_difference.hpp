#ifndef TOOLS_STRATA_POINT_DIFFERENCE_HPP
#define TOOLS_STRATA_POINT_DIFFERENCE_HPP

// The walk of an original point file and its modified copy in step: which original points were
// deleted, which points pair up, which points were appended. Points are told apart by their GPS time
// and return number; where two original points share both (two scanner channels, one time for every
// point) and the modified point is not the current original point but one of the next ones that share them,
// byte for byte, the points before it were deleted. Both passes of the difference mode
// walk the files with it, so that the second pass makes exactly the decisions of the first.

#include <deque>
#include <vector>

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

  // `scout`, when given, is a second reader of the original file, opened at its first point, which the
  // walk reads ahead with where points share GPS time and return number (next_original_matches)
  PointWalk(LASreader* original, LASreader* modified, LASreader* scout = nullptr);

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
  LASreader* scout;
  I64 scout_next = 0;  // the index of the point the scout reads next
  bool compares_time;
  bool pending = false;  // the modified point waits for the next original point
  bool original_done = false;
  bool modified_done = false;
  bool modified_new = false;

  bool read_modified();
  bool next_original_matches(const LASpoint& b);
  std::vector<U8> record_a;
  std::vector<U8> record_b;
  // an original point after the current one as the scout read it, with its time and return number
  struct AheadPoint
  {
    std::vector<U8> record;
    F64 gps_time;
    U8 return_number;
  };
  // the original points after the current one that the scout read, from ahead_first on
  std::deque<AheadPoint> ahead;
  I64 ahead_first = 0;
};

#endif
