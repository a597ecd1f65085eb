/*
 * Turns a source's raw points into the stream that read_point delivers, through member function
 * pointers that are chosen ahead of reading, so that no point pays for deciding which stages
 * apply. Setting an area narrows the header's bounds, queries the spatial index if there is one
 * and picks the area read; attaching a filter or transform puts a wrapper around that read. The
 * wrappers pull candidates through inner_read_function, which ends in the source's own
 * read_point_default. The index has to be attached before the area is set, because the area
 * setters run the index query and choose between indexed and plain reading.
 */
#include "io/LASreader.hpp"

#include <algorithm>

#include "filter/LASfilter.hpp"
#include "index/LASindex.hpp"
#include "transform/LAStransform.hpp"

// Both pointers name a virtual method, so a call through them reaches the derived reader's
// read_point_default.
LASreader::LASreader()
    : read_function(&LASreader::read_point_default), area_read_function(&LASreader::read_point_default)
{}

LASreader::~LASreader()
{
  delete spatial_index;
  point.clean();
  header.clean();
}

// Call this while the header still holds the source's full bounds: the coverage check compares the
// index with them, and an area would have narrowed them.
void LASreader::set_index(LASindex* index)
{
  // Passing the index that is already held must not delete it, as it is kept and used below.
  if (spatial_index != index) delete spatial_index;
  spatial_index = index;
  // an index that names points this source does not have, leaves points out or does not enclose
  // the source's bounds is damaged or belongs to another file: the source is read without it
  if (spatial_index &&
      !spatial_index->check_coverage(point_total, header.min_x, header.min_y, header.max_x, header.max_y))
  {
    delete spatial_index;
    spatial_index = nullptr;
  }
  // the points may sit on a grid other than the one the index was built from
  if (spatial_index) spatial_index->set_coordinate_resolution(std::max(header.x_scale_factor, header.y_scale_factor));
}

bool LASreader::index_does_not_match() const { return spatial_index && spatial_index->does_not_match(); }

bool LASreader::seek(const I64) { return false; }

void LASreader::set_filter(LASfilter* filter)
{
  this->filter = filter;
  select_read_functions();
}

void LASreader::set_transform(LAStransform* transform)
{
  this->transform = transform;
  select_read_functions();
}

std::vector<SourceFields> LASreader::source_fields() const
{
  return {fields_of_points(point, header.point_data_format)};
}

// Filters are checked source by source and stop at the first that lacks something; the transform
// gets the whole list of sources in one call, after both filters have passed.
bool LASreader::prepare_filter_and_transform()
{
  const LASfilter* choosing = transform ? transform->get_filter() : nullptr;
  const std::vector<SourceFields> sources = source_fields();
  for (const SourceFields& source : sources)
  {
    if (filter && !filter->prepare_input(source)) return false;
    if (choosing && !choosing->prepare_input(source)) return false;
  }
  return transform == nullptr || transform->prepare_input(header, point, sources);
}

// Has to run after any change to area_read_function, filter or transform, as it copies their
// current state into the pointers that reading uses.
void LASreader::select_read_functions()
{
  // the area test (or the raw read) always runs first; filter and transform wrap it
  if (filter && transform)
  {
    read_function = &LASreader::read_point_filtered_and_transformed;
  }
  else if (filter)
  {
    read_function = &LASreader::read_point_filtered;
  }
  else if (transform)
  {
    read_function = &LASreader::read_point_transformed;
  }
  else
  {
    read_function = area_read_function;
    // read_point takes waiting records without calling read_function while this flag is set, so it
    // must be false as soon as an area, filter, transform or changed raw read is in play, or that
    // stage would be skipped.
    reads_raw_points = !raw_points_changed && read_function == &LASreader::read_point_default;
    return;
  }
  inner_read_function = area_read_function;
  reads_raw_points = false;
}

void LASreader::change_raw_points()
{
  raw_points_changed = true;
  reads_raw_points = false;
}

LASreader::Area LASreader::get_area() const
{
  Area area;
  area.kind = area_kind;
  if (area_kind == 1)
  {
    area.values[0] = tile_ll_x;
    area.values[1] = tile_ll_y;
    area.values[2] = tile_size;
  }
  else if (area_kind == 2)
  {
    area.values[0] = circle_center_x;
    area.values[1] = circle_center_y;
    area.values[2] = circle_radius;
  }
  else if (area_kind == 3)
  {
    area.values[0] = rect_min_x;
    area.values[1] = rect_min_y;
    area.values[2] = rect_max_x;
    area.values[3] = rect_max_y;
  }
  return area;
}

// Tile values came from F32 members in get_area, so narrowing them back to F32 loses nothing. A
// kind other than 1, 2 or 3 drops the area.
bool LASreader::set_area(const Area& area)
{
  switch (area.kind)
  {
  case 1:
    return inside_tile(static_cast<F32>(area.values[0]), static_cast<F32>(area.values[1]),
                       static_cast<F32>(area.values[2]));
  case 2: return inside_circle(area.values[0], area.values[1], area.values[2]);
  case 3: return inside_rectangle(area.values[0], area.values[1], area.values[2], area.values[3]);
  default: return inside_none();
  }
}

bool LASreader::inside_none()
{
  area_read_function = &LASreader::read_point_default;
  forget_area();
  select_read_functions();
  return true;
}

void LASreader::forget_area()
{
  // Without an area the saved bounds are not those of this header, and restoring them would
  // overwrite good bounds.
  if (!area_kind) return;
  header.min_x = saved_min_x;
  header.min_y = saved_min_y;
  header.max_x = saved_max_x;
  header.max_y = saved_max_y;
  area_kind = 0;
}

// Save only while the header holds the source's own bounds; saving during an area would make the
// narrowed box the one that forget_area restores.
void LASreader::narrow_bounds(bool save, F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  if (save)
  {
    saved_min_x = header.min_x;
    saved_min_y = header.min_y;
    saved_max_x = header.max_x;
    saved_max_y = header.max_y;
  }
  header.min_x = min_x;
  header.min_y = min_y;
  header.max_x = max_x;
  header.max_y = max_y;
}

void LASreader::record_tile(F32 ll_x, F32 ll_y, F32 size)
{
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  tile_ur_x = ll_x + size;
  tile_ur_y = ll_y + size;
  // the upper bounds are exclusive: the box ends a thousandth of a unit before them
  const F64 margin = static_cast<F64>(0.001f);
  // area_kind is read here and set afterwards: a first area saves the bounds, while a replacement
  // keeps those saved earlier.
  narrow_bounds(!area_kind, tile_ll_x, tile_ll_y, tile_ur_x - margin * header.x_scale_factor,
                tile_ur_y - margin * header.y_scale_factor);
  area_kind = 1;
}

void LASreader::record_circle(F64 center_x, F64 center_y, F64 radius)
{
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  circle_radius_squared = radius * radius;
  narrow_bounds(!area_kind, center_x - radius, center_y - radius, center_x + radius, center_y + radius);
  area_kind = 2;
}

void LASreader::record_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  narrow_bounds(!area_kind, min_x, min_y, max_x, max_y);
  area_kind = 3;
}

// Touching counts as overlap: with source bounds ending at x = 100, an area starting at x = 100 is
// still read, since a point at 100 satisfies its inclusive lower bound.
bool LASreader::narrow_to_area(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  narrow_bounds(true, min_x, min_y, max_x, max_y);
  return !(saved_min_x > max_x || saved_min_y > max_y || min_x > saved_max_x || min_y > saved_max_y);
}

// An area that misses the source gets read_point_none, so no point is read and the index, which
// was not queried for it, is not walked.
void LASreader::use_area_reading(bool overlaps, read_function_type indexed, read_function_type plain)
{
  if (!overlaps)
    area_read_function = &LASreader::read_point_none;
  else
    area_read_function = spatial_index ? indexed : plain;
  select_read_functions();
}

bool LASreader::inside_tile(F32 ll_x, F32 ll_y, F32 size)
{
  // a second area replaces the first: the bounds to save are the original ones
  if (area_kind) inside_none();
  // Set after inside_none, which resets the kind to 0.
  area_kind = 1;
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  tile_ur_x = ll_x + size;
  tile_ur_y = ll_y + size;
  // The upper edge is exclusive, so the box ends one grid step before it: a tile from 0 with size
  // 1000 and scale factor 0.01 gives a maximum of 999.99.
  const bool overlaps =
      narrow_to_area(tile_ll_x, tile_ll_y, tile_ur_x - header.x_scale_factor, tile_ur_y - header.y_scale_factor);
  if (overlaps && spatial_index) spatial_index->intersect_tile(ll_x, ll_y, size);
  use_area_reading(overlaps, &LASreader::read_point_inside_tile_indexed, &LASreader::read_point_inside_tile);
  return true;
}

bool LASreader::inside_circle(F64 center_x, F64 center_y, F64 radius)
{
  if (area_kind) inside_none();
  area_kind = 2;
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  circle_radius_squared = radius * radius;
  // The overlap test uses the square around the circle, so it can pass although the circle misses
  // the data; the test on each point then refuses them.
  const bool overlaps = narrow_to_area(center_x - radius, center_y - radius, center_x + radius, center_y + radius);
  if (overlaps && spatial_index) spatial_index->intersect_circle(center_x, center_y, radius);
  use_area_reading(overlaps, &LASreader::read_point_inside_circle_indexed, &LASreader::read_point_inside_circle);
  return true;
}

bool LASreader::inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  if (area_kind) inside_none();
  area_kind = 3;
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  const bool overlaps = narrow_to_area(min_x, min_y, max_x, max_y);
  if (overlaps && spatial_index) spatial_index->intersect_rectangle(min_x, min_y, max_x, max_y);
  use_area_reading(overlaps, &LASreader::read_point_inside_rectangle_indexed, &LASreader::read_point_inside_rectangle);
  return true;
}

// Area tests on the point's real coordinates in double precision: lower bounds in, upper bounds
// out, and a point exactly on the circle is outside.

bool LASreader::inside_tile_test() const
{
  const F64 x = point.get_x();
  const F64 y = point.get_y();
  return static_cast<F64>(tile_ll_x) <= x && x < static_cast<F64>(tile_ur_x) && static_cast<F64>(tile_ll_y) <= y &&
         y < static_cast<F64>(tile_ur_y);
}

// Compares squared distances, which saves a square root: with radius 5, a point 3 and 4 away gives
// 25 < 25 and is refused.
bool LASreader::inside_circle_test() const
{
  const F64 dx = circle_center_x - point.get_x();
  const F64 dy = circle_center_y - point.get_y();
  return dx * dx + dy * dy < circle_radius_squared;
}

bool LASreader::inside_rectangle_test() const
{
  const F64 x = point.get_x();
  const F64 y = point.get_y();
  return rect_min_x <= x && x < rect_max_x && rect_min_y <= y && y < rect_max_y;
}

bool LASreader::inside_area_test() const
{
  switch (area_kind)
  {
  case 1: return inside_tile_test();
  case 2: return inside_circle_test();
  case 3: return inside_rectangle_test();
  default: return true;
  }
}

bool LASreader::read_point_none() { return false; }

// The filter answers true for a point to drop, so the loop goes on until it answers false or the
// candidates end.
bool LASreader::read_point_filtered()
{
  while ((this->*inner_read_function)())
  {
    if (!filter->filter(&point)) return true;
  }
  return false;
}

bool LASreader::read_point_transformed()
{
  if (!(this->*inner_read_function)()) return transformed_points_ended();
  if (transform->transform(&point)) return true;
  return transform_refused_point();
}

// Filtering first means that the filter judges coordinates before the transform changes them, and
// the transform never sees a dropped point.
bool LASreader::read_point_filtered_and_transformed()
{
  if (!read_point_filtered()) return transformed_points_ended();
  if (transform->transform(&point)) return true;
  return transform_refused_point();
}

bool LASreader::transformed_points_ended()
{
  transform->end_of_points();
  return false;
}

bool LASreader::transform_refused_point()
{
  // Later calls of read_point also return false, until select_read_functions runs again;
  // transform_failed tells this end from the normal one.
  read_function = &LASreader::read_point_none;
  return false;
}

bool LASreader::transform_failed() const { return transform && transform->has_error(); }

// The area test is a template argument, so one loop serves the three shapes. Refused points have
// already been read into `point`, which therefore holds the last of them when this returns false.
template <bool (LASreader::*inside)() const>
bool LASreader::read_point_inside()
{
  while (read_point_default())
  {
    if ((this->*inside)()) return true;
  }
  return false;
}

template <bool (LASreader::*inside)() const>
bool LASreader::read_point_inside_indexed()
{
  while (spatial_index->seek_next(this))
  {
    // a failed read ends the read, so that no index can keep the reader trying
    if (!read_point_default()) return false;
    // Counted before the area test, so that the index's tally covers the points it led to,
    // including those the area refuses.
    spatial_index->count_point(point.get_x(), point.get_y());
    if ((this->*inside)()) return true;
  }
  // Reached only when the index has no more to seek; a failed read returns earlier and leaves the
  // walk unchecked, as its count would be incomplete. index_does_not_match asks the index for the
  // outcome.
  spatial_index->check_walk();
  return false;
}

bool LASreader::read_point_inside_tile() { return read_point_inside<&LASreader::inside_tile_test>(); }

bool LASreader::read_point_inside_tile_indexed() { return read_point_inside_indexed<&LASreader::inside_tile_test>(); }

bool LASreader::read_point_inside_circle() { return read_point_inside<&LASreader::inside_circle_test>(); }

bool LASreader::read_point_inside_circle_indexed()
{
  return read_point_inside_indexed<&LASreader::inside_circle_test>();
}

bool LASreader::read_point_inside_rectangle() { return read_point_inside<&LASreader::inside_rectangle_test>(); }

bool LASreader::read_point_inside_rectangle_indexed()
{
  return read_point_inside_indexed<&LASreader::inside_rectangle_test>();
}
