#include "io/openers/LASreaderBuffered.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "filter/LASfilter.hpp"
#include "io/LASreaderLASrescale.hpp"
#include "io/file_identity.hpp"
#include "io/formats/input_formats.hpp"
#include "io/input_read_twice.hpp"
#include "io/openers/merged_files.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "transform/LAStransform.hpp"

namespace {

// a name for a message, never null
const char* printable(const char* name) { return name ? name : ""; }

// the buffered reader's line of a neighbour it could not open or read, after the line of the cause
// where that did not name the neighbour
void report_neighbor_failed(const ErrorMark& since, const char* name)
{
  print_follow_up_line(since, quoted_file_name(name), "opening neighbor '%s'\n", name);
}

// bytes of the three 64-bit coordinates kept beside each buffer record
const size_t COORDINATES_SIZE = 3 * sizeof(I64);

// the main file is the first of the grid's files, the neighbours with buffer points follow in buffer
// order
const size_t MAIN_FILE = 0;
size_t grid_file_of_source(size_t source) { return source + 1; }

}  // namespace

LASreaderBuffered::LASreaderBuffered() = default;

LASreaderBuffered::~LASreaderBuffered()
{
  main_reader.reset();
  clean_buffer();
}

bool LASreaderBuffered::set_file_name(const char* file_name)
{
  // every file is opened for its bounds and again for its points, as a neighbour of every other input
  // (and a pipe is not even tried)
  if (!input_readable_twice(file_name) || !check_file_name(file_name)) return false;
  return main_opener.add_file_name(file_name, false);
}

bool LASreaderBuffered::add_neighbor_file_name(const char* file_name)
{
  if (!input_readable_twice(file_name) || !check_file_name(file_name)) return false;
  const char* main_name = main_opener.get_file_name(0);
  // the main file or a neighbour taken before, under whatever name, is read once: taken no further
  if (main_name && same_file(main_name, file_name)) return true;
  for (U32 i = 0; i < neighbor_opener.get_file_name_number(); i++)
    if (same_file(neighbor_opener.get_file_name(i), file_name)) return true;
  // a neighbour of another kind than the main file would end the run only once points were read
  if (main_name && !same_kind(input_format_of_file(main_name), file_name)) return false;
  return neighbor_opener.add_file_name(file_name, false);
}

void LASreaderBuffered::set_scale_factor(const F64* scale_factor) { main_opener.set_scale_factor(scale_factor); }

void LASreaderBuffered::set_offset(const F64* offset) { main_opener.set_offset(offset); }

bool LASreaderBuffered::init_point()
{
  if (header.corvex) return point.init(&header, header.corvex->num_items, header.corvex->items, &header);
  return point.init(&header, header.point_data_format, header.point_data_record_length, &header);
}

void LASreaderBuffered::set_side_input_settings(const SideInputSettings& settings)
{
  main_opener.set_side_input_settings(settings);
  neighbor_opener.set_side_input_settings(settings);
}

bool LASreaderBuffered::open()
{
  if (!main_opener.active())
  {
    print_error("ERROR: no input name\n");
    return false;
  }
  const ErrorMark since;
  main_reader.reset(main_opener.open(nullptr, true));
  if (!main_reader)
  {
    const char* name = printable(main_opener.get_file_name());
    print_follow_up_line(since, quoted_file_name(name), "opening '%s'\n", name);
    return false;
  }
  if (filter) main_reader->set_filter(filter);
  if (transform) main_reader->set_transform(transform);

  // a copy of the main file's header: the main reader keeps its records, so that its points keep
  // the attribute descriptions they refer to
  header = main_reader->header;
  main_quantizer = header;
  clean_buffer();
  grid = MergedGrid();
  main_counts_saved = false;
  failed = false;
  if (!init_point()) return false;

  // the points are the main file's, written on its grid: a neighbour's buffer points that its grid
  // does not hold are moved onto it, and once they have been read a WARNING says how far
  text_type_again = 0;
  if (neighbor_opener.active() && !read_buffer()) return text_type_again != 0 && open_again_in(text_type_again);

  // the enlarged bounding box must still fit the stored integers
  bool scale_changed = false, offset_changed = false;
  fit_quantizer_to_bounding_box(header, scale_changed, offset_changed);
  // the user's own scale factors and offsets move the points as asked
  if (!main_opener.get_scale_factor() && !main_opener.get_offset()) grid.follow_moves(header);
  main_moves = grid.moves_of(MAIN_FILE);

  point_total = header.number_of_point_records ? header.number_of_point_records
                                               : static_cast<I64>(header.extended_number_of_point_records);
  points_read = 0;
  buffered_read = 0;
  main_done = false;

  // an area set before the open narrows the new header and reaches the new main reader
  const U32 kind = area_kind;
  area_kind = 0;
  if (kind == 3)
    inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
  else if (kind == 1)
    inside_tile(tile_ll_x, tile_ll_y, tile_size);
  else if (kind == 2)
    inside_circle(circle_center_x, circle_center_y, circle_radius);
  return true;
}

bool LASreaderBuffered::read_buffer()
{
  const F64 b = buffer_size;
  neighbor_opener.set_inside_rectangle(header.min_x - b, header.min_y - b, header.max_x + b, header.max_y + b);

  // the main file's own counts and bounds, before the buffer points are added
  header.set_lasoriginal();
  main_counts.number_of_point_records = header.number_of_point_records;
  std::memcpy(main_counts.number_of_points_by_return, header.number_of_points_by_return,
              sizeof(main_counts.number_of_points_by_return));
  main_counts.extended_number_of_point_records = header.extended_number_of_point_records;
  std::memcpy(main_counts.extended_number_of_points_by_return, header.extended_number_of_points_by_return,
              sizeof(main_counts.extended_number_of_points_by_return));
  main_counts_saved = true;

  // each neighbour is held against the main file, whose header the points take
  const char* main_name = printable(main_opener.get_file_name(0));
  MergedSystems systems;
  if (!systems.add(header, main_name)) return false;
  grid.add(main_quantizer, main_name);
  while (neighbor_opener.active())
  {
    const ErrorMark since;
    std::unique_ptr<LASreader> neighbor(neighbor_opener.open(nullptr, true));
    const char* name = printable(neighbor_opener.get_file_name());
    if (!neighbor)
    {
      report_neighbor_failed(since, name);
      return false;
    }
    if (!systems.add(neighbor->header, name)) return false;
    if (text_types_from_values())
    {
      // text files that chose different point types are read again, all in the one that holds both
      text_type_again = text_point_type_holding_both(header, neighbor->header);
      if (text_type_again != 0) return false;
    }
    // a neighbour of no points loses no field, as a merged file of no points does not: one whose points
    // are counted only as they are read is held against the main file once it delivers one
    const bool held = neighbor->point_total > 0;
    if (held && !hold_against_main(neighbor->header, name)) return false;
    const U32 first = buffered_count;
    if (!read_neighbor(*neighbor, name, held)) return false;
    if (neighbor->has_error())
    {
      report_neighbor_failed(since, name);
      return false;
    }
    // the points of the neighbour keep its grid until they are delivered
    if (buffered_count > first)
    {
      sources.push_back({first, neighbor->header, fields_of_file(header, neighbor->header)});
      grid.add(neighbor->header, name);
    }
    neighbor->close(true);
  }

  // the legacy count when it is used, the extended count when it is used (or the legacy one is 0)
  const bool legacy_used = header.number_of_point_records != 0;
  if (legacy_used) header.number_of_point_records += buffered_count;
  if (!legacy_used || header.extended_number_of_point_records != 0)
    header.extended_number_of_point_records += buffered_count;
  if (buffer_delivered) std::fprintf(stderr, "LASreaderBuffered: adding %u buffer points.\n", buffered_count);
  return true;
}

bool LASreaderBuffered::text_types_from_values() const
{
  const char* main_name = main_opener.get_file_name(0);
  return main_name && input_format_of_file(main_name).code == 6 && main_opener.side_input_settings().point_type == 0;
}

bool LASreaderBuffered::open_again_in(U8 text_point_type)
{
  SideInputSettings settings = main_opener.side_input_settings();
  settings.point_type = text_point_type;
  set_side_input_settings(settings);
  main_reader.reset();
  main_opener.reset();
  neighbor_opener.reset();
  return open();
}

bool LASreaderBuffered::hold_against_main(const LASheader& neighbor, const char* name)
{
  if (!point_type_holds(header, printable(main_opener.get_file_name(0)), neighbor, name)) return false;
  note_differences(neighbor);
  return true;
}

void LASreaderBuffered::note_differences(const LASheader& neighbor)
{
  if (neighbor.point_data_format != header.point_data_format)
  {
    if (!type_warned)
      std::fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", header.point_data_format,
                   neighbor.point_data_format);
    type_warned = true;
  }
  if (neighbor.point_data_record_length != header.point_data_record_length)
  {
    if (!size_warned)
      std::fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", header.point_data_record_length,
                   neighbor.point_data_record_length);
    size_warned = true;
  }
}

bool LASreaderBuffered::read_neighbor(LASreader& neighbor, const char* name, bool held)
{
  const bool extended_counts = header.version_minor >= 4;
  // the fields the neighbour lacks read as they do in merged files, not as the file before set them
  if (!init_point()) return false;
  set_values_files_lack(point, header);
  while (neighbor.read_point())
  {
    if (!held && !hold_against_main(neighbor.header, name)) return false;
    held = true;
    point = neighbor.point;
    const I64 coordinates[3] = {neighbor.point.X, neighbor.point.Y, neighbor.point.Z};
    if (!copy_point_to_buffer(coordinates)) return false;
    if (point.return_number >= 1 && point.return_number <= 5)
      header.number_of_points_by_return[point.return_number - 1]++;
    if (extended_counts)
    {
      const U32 r = point.extended_layout ? point.extended_return_number : point.return_number;
      if (r >= 1 && r <= 15) header.extended_number_of_points_by_return[r - 1]++;
    }
    header.grow_bounds(neighbor.point.get_x(), neighbor.point.get_y(), neighbor.point.get_z());
  }
  return true;
}

bool LASreaderBuffered::reopen()
{
  points_read = 0;
  buffered_read = 0;
  main_done = false;
  failed = false;
  main_moves = grid.moves_of(MAIN_FILE);
  if (!main_reader) return false;
  return main_opener.reopen(main_reader.get(), true);
}

void LASreaderBuffered::remove_buffer()
{
  clean_buffer();
  const bool area = area_kind != 0;
  const F64 area_min_x = header.min_x, area_min_y = header.min_y, area_max_x = header.max_x, area_max_y = header.max_y;
  if (header.vlr_lasoriginal) point_total = header.vlr_lasoriginal->number_of_point_records;
  if (!header.restore_lasoriginal()) return;
  if (main_counts_saved)
  {
    // both the legacy and the extended counters go back to the main file's own
    header.number_of_point_records = main_counts.number_of_point_records;
    std::memcpy(header.number_of_points_by_return, main_counts.number_of_points_by_return,
                sizeof(main_counts.number_of_points_by_return));
    header.extended_number_of_point_records = main_counts.extended_number_of_point_records;
    std::memcpy(header.extended_number_of_points_by_return, main_counts.extended_number_of_points_by_return,
                sizeof(main_counts.extended_number_of_points_by_return));
    point_total = header.number_of_point_records ? header.number_of_point_records
                                                 : static_cast<I64>(header.extended_number_of_point_records);
    main_counts_saved = false;
  }
  if (area)
  {
    // the area keeps narrowing the main file's own bounds
    saved_min_x = header.min_x;
    saved_min_y = header.min_y;
    saved_max_x = header.max_x;
    saved_max_y = header.max_y;
    header.min_x = area_min_x;
    header.min_y = area_min_y;
    header.max_x = area_max_x;
    header.max_y = area_max_y;
  }
}

void LASreaderBuffered::clean_buffer()
{
  sources.clear();
  source_cursor = 0;
  blocks.clear();
  blocks.shrink_to_fit();
  current_block = nullptr;
  buffered_count = 0;
  buffered_read = 0;
}

bool LASreaderBuffered::copy_point_to_buffer(const I64 coordinates[3])
{
  const U32 record = buffered_count % points_per_block;
  if (record == 0)
  {
    // the block table starts with 1024 entries and doubles when full
    if (blocks.capacity() == 0)
      blocks.reserve(1024);
    else if (blocks.size() == blocks.capacity())
      blocks.reserve(2 * blocks.capacity());
    // the records of the block, then the coordinates of its points
    U8* block = new (std::nothrow) U8[static_cast<size_t>(points_per_block) * (point.record_size + COORDINATES_SIZE)];
    if (block == nullptr)
    {
      print_error("ERROR: cannot allocate a block for %u buffer points\n", points_per_block);
      return false;
    }
    blocks.emplace_back(block);
    current_block = block;
  }
  point.copy_to(current_block + static_cast<size_t>(record) * point.record_size);
  std::memcpy(current_block + static_cast<size_t>(points_per_block) * point.record_size + record * COORDINATES_SIZE,
              coordinates, COORDINATES_SIZE);
  buffered_count++;
  return true;
}

bool LASreaderBuffered::copy_point_from_buffer(I64 coordinates[3])
{
  if (buffered_read >= buffered_count) return false;
  const U32 record = buffered_read % points_per_block;
  if (record == 0) current_block = blocks[buffered_read / points_per_block].get();
  point.copy_from(current_block + static_cast<size_t>(record) * point.record_size);
  std::memcpy(coordinates,
              current_block + static_cast<size_t>(points_per_block) * point.record_size + record * COORDINATES_SIZE,
              COORDINATES_SIZE);
  buffered_read++;
  return true;
}

bool LASreaderBuffered::to_header_grid(const I64 coordinates[3], const LASquantizer& from, GridMoves* moves)
{
  I32* stored[3] = {&point.X, &point.Y, &point.Z};
  const F64 from_scale[3] = {from.x_scale_factor, from.y_scale_factor, from.z_scale_factor};
  const F64 from_offset[3] = {from.x_offset, from.y_offset, from.z_offset};
  const F64 to_scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 to_offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int axis = 0; axis < 3; axis++)
  {
    const I64 c = coordinates[axis];
    if (from_scale[axis] == to_scale[axis] && from_offset[axis] == to_offset[axis] && c >= -2147483647 - 1 &&
        c <= 2147483647)
    {
      *stored[axis] = static_cast<I32>(c);
      continue;
    }
    const F64 value = (c * from_scale[axis] + from_offset[axis] - to_offset[axis]) / to_scale[axis];
    if (requantize_coordinate(value, *stored[axis]))
    {
      if (moves) moves->note(axis, c, *stored[axis]);
      continue;
    }
    print_error("ERROR: point %lld does not fit the integer grid of the header\n",
                static_cast<long long>(points_read + 1));
    failed = true;
    return false;
  }
  return true;
}

const LASquantizer& LASreaderBuffered::grid_of_buffer_point(U32 index)
{
  // buffer points are delivered in their order, from the first one again on every pass
  if (sources.empty()) return main_quantizer;
  if (index < sources[source_cursor].first) source_cursor = 0;
  while (source_cursor + 1 < sources.size() && sources[source_cursor + 1].first <= index) source_cursor++;
  return sources[source_cursor].grid;
}

bool LASreaderBuffered::read_point_default()
{
  if (failed) return false;
  if (!main_done)
  {
    if (main_reader && main_reader->read_point())
    {
      point = main_reader->point;
      const I64 coordinates[3] = {point.X, point.Y, point.Z};
      if (!to_header_grid(coordinates, main_quantizer, main_moves)) return false;
      points_read++;
      return true;
    }
    main_done = true;
    if (main_reader)
    {
      if (main_reader->has_error()) failed = true;
      main_reader->close(true);
    }
    if (failed) return false;
    // the main file's points have all been read: what they moved onto the header's grid is known
    grid.warn_of_moves(MAIN_FILE);
    main_moves = nullptr;
  }
  I64 coordinates[3];
  while (copy_point_from_buffer(coordinates))
  {
    const size_t before = source_cursor;
    const LASquantizer& from = grid_of_buffer_point(buffered_read - 1);
    if (source_cursor != before || buffered_read == 1)
    {
      // a neighbour's buffer points have all been read once the next neighbour's begin
      if (source_cursor > before) grid.warn_of_moves(grid_file_of_source(before));
      source_moves = grid.moves_of(grid_file_of_source(source_cursor));
    }
    if (!to_header_grid(coordinates, from, source_moves)) return false;
    if (!inside_area_test()) continue;
    if (filter && filter->filter(&point)) continue;
    if (transform && !transform->transform(&point))
    {
      failed = true;
      return false;
    }
    points_read++;
    return true;
  }
  // the last neighbour's buffer points have all been read
  if (buffered_count > 0 && !sources.empty()) grid.warn_of_moves(grid_file_of_source(source_cursor));
  // the point goes back to the zero point (returns 1 of 1) with the same layout
  init_point();
  return false;
}

I32 LASreaderBuffered::get_format() const { return main_reader ? main_reader->get_format() : 0; }

void LASreaderBuffered::set_filter(LASfilter* filter)
{
  this->filter = filter;
  if (main_reader) main_reader->set_filter(filter);
}

void LASreaderBuffered::set_transform(LAStransform* transform)
{
  this->transform = transform;
  if (main_reader) main_reader->set_transform(transform);
}

std::vector<SourceFields> LASreaderBuffered::source_fields() const
{
  std::vector<SourceFields> fields = LASreader::source_fields();
  // buffer points the caller leaves out reach no filter and no transform
  if (!buffer_delivered) return fields;
  for (const BufferSource& source : sources)
  {
    fields.push_back(source.fields);
    // the transform changes the buffer points in the main file's layout
    fields.back().settable = fields.front().settable;
  }
  return fields;
}

void LASreaderBuffered::close(bool close_stream)
{
  if (main_reader) main_reader->close(close_stream);
}

void LASreaderBuffered::forward_area()
{
  if (!main_reader) return;
  if (area_kind == 3)
    main_reader->inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
  else if (area_kind == 1)
    main_reader->inside_tile(tile_ll_x, tile_ll_y, tile_size);
  else if (area_kind == 2)
    main_reader->inside_circle(circle_center_x, circle_center_y, circle_radius);
}

bool LASreaderBuffered::inside_none()
{
  forget_area();
  if (main_reader) main_reader->inside_none();
  return true;
}

bool LASreaderBuffered::inside_tile(F32 ll_x, F32 ll_y, F32 size)
{
  record_tile(ll_x, ll_y, size);
  forward_area();
  return true;
}

bool LASreaderBuffered::inside_circle(F64 center_x, F64 center_y, F64 radius)
{
  record_circle(center_x, center_y, radius);
  forward_area();
  return true;
}

bool LASreaderBuffered::inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  record_rectangle(min_x, min_y, max_x, max_y);
  forward_area();
  return true;
}
