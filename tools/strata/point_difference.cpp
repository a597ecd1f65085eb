#include "tools/strata/point_difference.hpp"

#include "io/LASreader.hpp"

PointWalk::PointWalk(LASreader* original, LASreader* modified)
    : original(original), modified(modified),
      compares_time(original->point.has_gps_time && modified->point.has_gps_time)
{}

bool PointWalk::read_modified()
{
  modified_new = false;
  if (modified_done) return false;
  if (!modified->read_point())
  {
    modified_done = true;
    return false;
  }
  modified_new = true;
  return true;
}

PointWalk::Step PointWalk::next()
{
  modified_new = false;
  if (!original_done)
  {
    if (original->read_point())
    {
      if (!pending && !read_modified()) return Step::TRAILING;
      if (modified_done) return Step::TRAILING;
      // a point whose time or return number differs from the original's is another point: the
      // original one was deleted
      const LASpoint& a = original->point;
      const LASpoint& b = modified->point;
      if (compares_time && (a.gps_time != b.gps_time || pairing_return_number(a, b) != pairing_return_number(b, a)))
      {
        pending = true;
        return Step::DELETED;
      }
      pending = false;
      return Step::PAIRED;
    }
    original_done = true;
  }
  // the modified point held back for an original point that never came is the first appended one
  if (pending)
  {
    pending = false;
    return Step::APPENDED;
  }
  return read_modified() ? Step::APPENDED : Step::END;
}
