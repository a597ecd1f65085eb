#ifndef POINTLIB_LASREADER_HPP
#define POINTLIB_LASREADER_HPP

#include <vector>

#include "codec/raw_record_run.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/point_field_needs.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class GridMoves;
class LASfilter;
class LASindex;
class LAStransform;

// The base of every point source. A program calls `read_point` until it returns false and looks at
// `point` and `header`; it never asks which kind of reader it holds.
//
// The reader owns its header, its current point and its spatial index; the filter and the transform
// belong to whoever attached them. What one `read_point` does is chosen once, whenever the index,
// the filter, the transform or the area of interest change, and then runs in this order for every
// delivered point: next raw point (positioned by the index when one is used), area test, filter,
// transform. That order holds whichever of them was attached first.
class LASreader
{
public:
  LASheader header;
  LASpoint point;
  I64 point_total = 0;  // points the source announces
  I64 points_read = 0;  // points delivered by read_point_default since the last open or seek

  LASreader();
  virtual ~LASreader();
  LASreader(const LASreader&) = delete;
  LASreader& operator=(const LASreader&) = delete;

  // the next point into `point`; false at the end of the data or when the area misses the data
  bool read_point()
  {
    // the common case in few instructions: the next of the raw records the source left waiting,
    // while read_point reads raw points only
    if (reads_raw_points && read_waiting()) return true;
    return (this->*read_function)();
  }

  // deletes the index held so far and keeps the given one (owned; null allowed); an index whose
  // stretches reach beyond point_total is deleted too, after its message, and none is kept.
  // Attach an index after the source is open.
  void set_index(LASindex* index);
  LASindex* get_index() const { return spatial_index; }
  LASfilter* get_filter() const { return filter; }
  LAStransform* get_transform() const { return transform; }
  // 0 none, 1 tile, 2 circle, 3 rectangle
  U32 get_area_kind() const { return area_kind; }

  // The area of interest as plain values, so that a wrapping reader can take it over and give it
  // back: kind 0 none, 1 tile (lower-left x, y, size), 2 circle (centre x, y, radius), 3 rectangle
  // (min x, min y, max x, max y).
  struct Area
  {
    U32 kind = 0;
    F64 values[4] = {0.0, 0.0, 0.0, 0.0};
  };
  Area get_area() const;
  // sets that area through inside_tile, inside_circle, inside_rectangle or inside_none
  bool set_area(const Area& area);

  // the reader's format code: 1 LAS, 2 compressed LAS, the side formats their own
  virtual I32 get_format() const = 0;
  virtual bool has_layers() const { return false; }
  // true when the reader stopped short of its points because of an error (a merged file that
  // could not be read, a coordinate that no longer fits 32 bits): the program ends with exit 1
  virtual bool has_error() const { return transform_failed(); }
  // for a reader of several files that has_error(): the file whose points could not be read; null
  // when the reader's own input is the one that failed
  virtual const char* get_failed_file_name() const { return nullptr; }
  // attach a filter or a transform (not owned; null detaches)
  virtual void set_filter(LASfilter* filter);
  virtual void set_transform(LAStransform* transform);
  // The fields of each source whose points the reader delivers: its one file, or each file with
  // points among merged files or among a main file and the neighbours whose buffer points it delivers,
  // in the layout of `point`.
  virtual std::vector<SourceFields> source_fields() const;
  // Before the first point, once the reader delivers the points as they will be read (after merging,
  // buffering and layers): every criterion of the filter, and of the transform's own filter, and every
  // transform operation need the fields and attributes they read in the points of every source; an
  // operation needs the fields it only sets in the points delivered and in every source whose points it
  // changes before they take the delivered layout. False after the ERROR line of the first that lacks
  // one: the run takes no made-up values for them and loses none that it sets.
  bool prepare_filter_and_transform();
  // drops the area of interest and gives the header its bounds back; true
  virtual bool inside_none();
  // keep only the points of an area; the header's x and y bounds narrow to it; true
  virtual bool inside_tile(F32 ll_x, F32 ll_y, F32 size);
  virtual bool inside_circle(F64 center_x, F64 center_y, F64 radius);
  virtual bool inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  // position the source so that the next raw point is point number p_index (zero-based); false for
  // a source that cannot seek
  virtual bool seek(const I64 p_index);
  // the byte stream the reader reads from, or null (a source that reads no stream of its own)
  virtual ByteStreamIn* get_stream() const { return nullptr; }
  // releases the source; with close_stream also the stream and the file the reader opened
  virtual void close(bool close_stream = true) = 0;
  // the next raw point of the source into `point`, counted in points_read; no area, filter or
  // transform. Programs read through read_point.
  virtual bool read_point_default() = 0;
  // For a reader whose read_point_default brings the stored integers of its file onto another grid
  // (the rescaling and reoffsetting readers, a side reader that requantizes its file's integers):
  // every coordinate it brings over is noted in `moves` (not owned; null notes none, as before the
  // first call). Other readers note nothing.
  void set_grid_moves(GridMoves* moves) { grid_moves = moves; }

protected:
  typedef bool (LASreader::*read_function_type)();

  // Raw records the source read ahead and left waiting: read_point_default moves them into `point`
  // one by one, and so does read_point itself while it reads raw points only.
  RawRecordRun waiting;
  // for a reader whose read_point_default changes the points it reads from the source: read_point
  // then always calls it instead of moving the waiting records itself
  void change_raw_points();
  // whether read_point reads unchanged raw points alone: no area, filter, transform or change
  bool reads_raw_points_only() const { return reads_raw_points; }
  // the next waiting record into `point`, counted in points_read; false when none waits
  bool read_waiting()
  {
    if (!waiting.left) return false;
    waiting.left--;
    waiting.mover(*waiting.layout, waiting.at, point.point);
    waiting.at += waiting.step;
    points_read++;
    return true;
  }

  GridMoves* grid_moves = nullptr;
  LASindex* spatial_index = nullptr;
  // the walk through the index showed that the index belongs to other points: the points of the
  // area may be incomplete, which has_error() tells
  bool index_does_not_match() const;
  LASfilter* filter = nullptr;
  LAStransform* transform = nullptr;
  // the transform moved a coordinate of a point beyond the 32-bit grid: the points ended there
  bool transform_failed() const;

  U32 area_kind = 0;
  F32 tile_ll_x = 0.0f;
  F32 tile_ll_y = 0.0f;
  F32 tile_size = 0.0f;
  F32 tile_ur_x = 0.0f;
  F32 tile_ur_y = 0.0f;
  F64 circle_center_x = 0.0;
  F64 circle_center_y = 0.0;
  F64 circle_radius = 0.0;
  F64 circle_radius_squared = 0.0;
  F64 rect_min_x = 0.0;
  F64 rect_min_y = 0.0;
  F64 rect_max_x = 0.0;
  F64 rect_max_y = 0.0;
  F64 saved_min_x = 0.0;
  F64 saved_min_y = 0.0;
  F64 saved_max_x = 0.0;
  F64 saved_max_y = 0.0;

  // what read_point calls; with a filter or a transform that is their wrapper, which gets its
  // candidates from inner_read_function; area_read_function is the raw read or the area test
  read_function_type read_function;
  read_function_type inner_read_function = nullptr;
  read_function_type area_read_function;
  // reads no point outside an area that misses the file, else through the index where there is one
  void use_area_reading(bool overlaps, read_function_type indexed, read_function_type plain);

  bool read_point_none();
  bool read_point_filtered();
  bool read_point_transformed();
  bool read_point_filtered_and_transformed();
  // ends the points after the transform refused one; false
  bool transform_refused_point();
  // the points came to their end: the transform says what it held in them; false
  bool transformed_points_ended();
  bool read_point_inside_tile();
  bool read_point_inside_tile_indexed();
  bool read_point_inside_circle();
  bool read_point_inside_circle_indexed();
  bool read_point_inside_rectangle();
  bool read_point_inside_rectangle_indexed();

  // For readers that keep an area without choosing read functions for it (they test it on their
  // own points or hand it on): record the area and narrow the header's x and y bounds to it,
  // saving the bounds unless an area is set already. The tile's upper bounds end a thousandth of
  // a unit before the tile's.
  void record_tile(F32 ll_x, F32 ll_y, F32 size);
  void record_circle(F64 center_x, F64 center_y, F64 radius);
  void record_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  // gives the header its saved bounds back and forgets the area
  void forget_area();
  // the test of the area on `point`; true without an area
  bool inside_area_test() const;

private:
  bool raw_points_changed = false;  // set by change_raw_points
  // read_point calls read_point_default of unchanged raw points alone: no area, filter, transform
  bool reads_raw_points = true;

  // saves the header's x and y bounds and narrows them to the area's; false when the area
  // misses the saved bounds wholly
  bool narrow_to_area(F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  // narrows the header's x and y bounds, saving them first when `save`
  void narrow_bounds(bool save, F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  // puts the wrappers and the area function together after any of them changed
  void select_read_functions();

  bool inside_tile_test() const;
  bool inside_circle_test() const;
  bool inside_rectangle_test() const;
  // the raw reads that skip the points the area test refuses, without and with the spatial index
  template <bool (LASreader::*inside)() const>
  bool read_point_inside();
  template <bool (LASreader::*inside)() const>
  bool read_point_inside_indexed();
};

#endif
