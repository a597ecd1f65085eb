#ifndef POINTLIB_LASWRITER_HPP
#define POINTLIB_LASWRITER_HPP

#include "codec/raw_record_run.hpp"
#include "filter/LASinventory.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/types.hpp"

class LASheader;

// The interface of every point writer. The tools hand points to a writer through these operations
// only; each writer class adds its own `open` with the arguments its format needs.
//
// Calling order: open (the writer's own), optionally count_points_written, write_point for every
// point (and update_inventory for the points the header shall count, unless the writer counts them),
// optionally chunk, optionally update_header, close, delete.
// The base keeps what every writer needs to keep a header right: the output's quantizer, the point
// count the written header announces, the points written so far and an inventory of counted points.
//
// Which points the inventory counts is the caller's choice, made once after open:
// - by default the points given to update_inventory, whether or not they were written, so that the
//   caller decides what the header's counts and bounds describe;
// - after count_points_written, every point the writer writes (not one it refuses), counted by the
//   writer where that is cheapest: the LAS writer counts the raw records of a block at a time, other
//   writers each point. The caller then gives no point to update_inventory: it would count twice.
//   Points the writer holds may not be counted yet: complete_inventory counts them, before the
//   caller reads the inventory (update_header and close count them as well).
class LASwriter
{
public:
  LASquantizer quantizer;  // scale factors and offsets of the output, copied from the opened header
  I64 point_total = 0;     // points the written header announces
  I64 points_written = 0;  // points written since open (not one whose write failed)
  LASinventory inventory;  // counts and bounds of the points counted (see above)

  LASwriter() = default;
  LASwriter(const LASwriter&) = delete;
  LASwriter& operator=(const LASwriter&) = delete;

  // writes one point in the writer's format; false when it could not be written
  bool write_point(const LASpoint* point)
  {
    // the common case in few instructions: a point of the layout the room was taken for, packed
    // into it while more than this one record fits; everything else is the writer's own
    if (room.left > 1 && point->num_items == point_num_items && point->record_size == point_record_size)
    {
      room.packer(*room.layout, point->point, room.at);
      room.at += room.size;
      room.left--;
      points_written++;
      return true;
    }
    return count_each_point ? write_counted_point(point) : write_point_default(point);
  }
  // counts the point into the inventory; kept apart from write_point so that the caller decides which
  // points the header's counts and bounds describe
  virtual bool update_inventory(const LASpoint* point);
  // From now on the inventory counts every point written, as update_inventory would count it, and
  // the caller gives no point to update_inventory. After open, before the first point. The base
  // counts each point that write_point_default writes.
  virtual void count_points_written() { count_each_point = true; }
  // counts the points written that the writer holds uncounted, so that the inventory counts every
  // point written so far; the base holds none
  virtual void complete_inventory() {}
  // ends the current chunk of a chunked compressed output early; false for writers without chunks
  virtual bool chunk() = 0;
  // rewrites the counters and bounds of the header already written, from the inventory or from the
  // given header, and with rewrite_extra_bytes also the extra-bytes record's payload
  virtual bool update_header(const LASheader* header, bool from_inventory = false,
                             bool rewrite_extra_bytes = false) = 0;
  // finishes the output (patch_point_count: correct the announced count when it differs from the
  // number written) and releases what the writer opened; afterwards point_total holds the points
  // written and points_written is 0. Returns the bytes written, 0 when the output failed.
  virtual I64 close(bool patch_point_count = true) = 0;
  // closes an output the caller does not keep (the run removes it or fails): as close without
  // correcting the announced count, and without the warning that compares the points written with
  // those announced, which would speak of an output that is not there. Returns what close returns.
  virtual I64 close_unkept();
  // true once writing failed (an output that is legitimately empty is no failure)
  virtual bool has_error() const { return false; }
  // whether the output keeps no wave packets: every point is written with a zero wave packet, whatever
  // the point handed over holds (LASwriterLAS::set_waveforms_left_out); known from open on
  virtual bool clears_wave_packets() const { return false; }
  virtual ~LASwriter();

protected:
  // writes one point in the writer's format where write_point did not
  virtual bool write_point_default(const LASpoint* point) = 0;

  // Room for raw records that a writer took in the block it gathers: write_point packs points of
  // point_num_items items and point_record_size bytes into all of it but the last record. A writer
  // that takes no room leaves it empty.
  RawRecordRoom room;
  U32 point_num_items = 0;
  U32 point_record_size = 0;
  // close was called by close_unkept: no warning about the counts of the output
  bool closing_unkept = false;

private:
  // the inventory counts each point that write_point_default writes (the base's count_points_written)
  bool count_each_point = false;
  // write_point_default, and the point into the inventory when it was written
  bool write_counted_point(const LASpoint* point);
};

#endif
