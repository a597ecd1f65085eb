#include "tools/strata/point_difference.hpp"

#include "io/LASreader.hpp"

PointWalk::PointWalk(LASreader* original, LASreader* modified, LASreader* scout)
    : original(original), modified(modified), scout(scout), scout_next(scout ? scout->points_read : 0),
      compares_time(original->point.has_gps_time && modified->point.has_gps_time)
{}

namespace {

// how far the walk looks ahead for the point the modified file holds: the points deleted one after the
// other among points of one GPS time and return number
const size_t LOOK_AHEAD = 64;

// the point's record as its file stores it
void record_of(const LASpoint& point, std::vector<U8>* record)
{
  record->resize(point.record_size);
  point.copy_to(record->data());
}

}  // namespace

// Whether `b` is, byte for byte, not the current original point but one of the next ones that share its
// GPS time and return number (at most LOOK_AHEAD of them): the points before it were deleted. The
// scout reads the original ahead, only forward, and keeps the records it read in `ahead`; a scout that
// fails gives no answer, and the points pair as their time and return number say.
bool PointWalk::next_original_matches(const LASpoint& b)
{
  if (scout == nullptr || original->point.record_size != b.record_size) return false;
  record_of(original->point, &record_a);
  record_of(b, &record_b);
  if (record_a == record_b) return false;
  // the records from the point after the current one on
  const I64 next = original->points_read;
  while (!ahead.empty() && ahead_first < next)
  {
    ahead.pop_front();
    ahead_first++;
  }
  if (ahead.empty()) ahead_first = next;
  for (size_t k = 0; k < LOOK_AHEAD; k++)
  {
    if (k == ahead.size())
    {
      // the scout skips what lies before the records kept, then reads one more
      while (scout_next < ahead_first + static_cast<I64>(k))
      {
        if (!scout->read_point()) return false;
        scout_next++;
      }
      if (!scout->read_point()) return false;
      scout_next++;
      ahead.push_back({std::vector<U8>(), scout->point.gps_time, pairing_return_number(scout->point, b)});
      record_of(scout->point, &ahead.back().record);
    }
    const AheadPoint& later = ahead[k];
    if (later.gps_time != b.gps_time || later.return_number != pairing_return_number(b, original->point)) return false;
    if (later.record == record_b) return true;
  }
  return false;
}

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
      if (compares_time && (a.gps_time != b.gps_time || pairing_return_number(a, b) != pairing_return_number(b, a) ||
                            next_original_matches(b)))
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
