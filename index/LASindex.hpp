#ifndef TRANSFORM_LASINDEX_HPP
#define TRANSFORM_LASINDEX_HPP

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

class ByteStreamIn;
class LASinterval;
class LASquadtree;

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

  // reads the index file beside the point file; false without a message when there is none, and
  // after a WARNING when it was modified before the point file (it may not list the points as they
  // are now): "WARNING: spatial index '<index>' is older than '<file>'. reading without it"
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
  // every raw read; false when no stretch is left. The reader (a LASreader) is used through two
  // members only: `bool seek(I64 index)` and its count `points_read`, so the index, which the
  // reader holds, needs nothing of the reader's floor.
  template <typename PointSource>
  bool seek_next(PointSource* reader);

  // The check that the index belongs to the points it is used with. Every point of a selected cell
  // lies in that cell's stretches, so reading the selected stretches must find exactly as many
  // points inside the selected cells as the index says they hold. Points of a reordered or another
  // file miss that count, and check_walk ends the walk with
  // "ERROR: spatial index does not match the points: <n> points were read in cells that hold <m>".
  //
  // The coordinates may have been brought to a grid of this resolution after the index was built
  // (0 by default): points that close to a cell's edge count as possibly inside.
  void set_coordinate_resolution(F64 resolution) { margin = resolution; }
  // called with every point read through the selected stretches: counts it when it lies in a
  // selected cell (a few comparisons while the points stay in one cell)
  void count_point(F64 x, F64 y)
  {
    if (x >= inner_min_x && x <= inner_max_x && y >= inner_min_y && y <= inner_max_y)
    {
      surely_inside += cell_selected;
      maybe_inside += cell_selected;
      return;
    }
    count_point_in_another_cell(x, y);
  }
  // once seek_next found no stretch left: compares the points counted with those the selected
  // cells hold, with the error line when they differ (once per selection)
  void check_walk();
  // the walk of the selected stretches showed that the index does not match the points
  bool does_not_match() const { return mismatch; }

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

  // the check of the walk (see count_point): the selected cells in ascending order, the cell of the
  // last point counted (its bounds less the margin, empty before the first point) and whether it is
  // selected, the points read in selected cells, counted without and with the margin, and whether
  // the walk was checked
  std::vector<I32> selected_cells;
  F64 margin = 0.0;
  F64 inner_min_x = 1.0;
  F64 inner_max_x = 0.0;
  F64 inner_min_y = 1.0;
  F64 inner_max_y = 0.0;
  U32 cell_selected = 0;
  U64 surely_inside = 0;
  U64 maybe_inside = 0;
  bool walk_checked = false;
  bool mismatch = false;

  // the index file was last modified before the point file
  static bool older_than_point_file(FILE* index_file, const char* file_name);
  // the container's fields in order; false after the message of the field that failed
  bool read_container(ByteStreamIn* stream);
  // common end of the three intersections
  bool select_cells(U32 cell_count);
  bool is_selected(F64 x, F64 y, F32* min, F32* max) const;
  void count_point_in_another_cell(F64 x, F64 y);
};

template <typename PointSource>
bool LASindex::seek_next(PointSource* reader)
{
  for (;;)
  {
    if (!have_interval)
    {
      // a stretch that the reader cannot seek to is passed over (and its points miss the count)
      do
      {
        if (!next_interval()) return false;
      } while (!reader->seek(start));
      break;
    }
    // a reader that moved past the stretch's end by itself has finished it
    if (reader->points_read <= static_cast<I64>(end)) break;
    have_interval = false;
  }
  // the stretch is finished with this read when the reader stands at its last point
  if (reader->points_read >= static_cast<I64>(end)) have_interval = false;
  return true;
}

#endif
