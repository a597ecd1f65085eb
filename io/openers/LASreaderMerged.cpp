#include "io/openers/LASreaderMerged.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filter/LASfilter.hpp"
#include "index/LASindex.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASreaderLASrescale.hpp"
#include "io/file_identity.hpp"
#include "io/input_read_twice.hpp"
#include "pointlib/LASvlr.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/error_mark.hpp"
#include "pointlib/las_layout.hpp"
#include "transform/LAStransform.hpp"

namespace {

// the header pass reads every file but the first through a small stdio buffer
const I32 HEADER_PASS_BUFFER_SIZE = 512;

// the entries of a header's wave packet descriptor table (entry d: record 99 + d)
const U16 WAVE_PACKET_DESCR_TABLE_SIZE = 256;

// bounds recorded for a file without points: a box that no area of interest can meet
const F64 NO_POINTS_BOUND = 2e307;

// Puts a file's counts into the merged header's extended counts (or adds them): the point count
// and the first five counts by return are the file's legacy values when they are set, else its
// extended ones; a LAS 1.4 header also takes the counts by return 6 to 15.
void merge_extended_counts(LASheader& merged, const LASheader& file, bool add)
{
  auto put = [add](U64& target, U64 value) { target = add ? target + value : value; };
  put(merged.extended_number_of_point_records,
      file.number_of_point_records ? file.number_of_point_records : file.extended_number_of_point_records);
  for (int r = 0; r < 5; r++)
  {
    const U32 legacy = file.number_of_points_by_return[r];
    put(merged.extended_number_of_points_by_return[r], legacy ? legacy : file.extended_number_of_points_by_return[r]);
  }
  if (merged.version_minor > 3)
  {
    for (int r = 5; r < 15; r++)
      put(merged.extended_number_of_points_by_return[r], file.extended_number_of_points_by_return[r]);
  }
}

// Widens the merged header's bounding box to hold a file's.
void unite_bounds(LASheader& merged, const LASheader& file)
{
  if (file.max_x > merged.max_x) merged.max_x = file.max_x;
  if (file.max_y > merged.max_y) merged.max_y = file.max_y;
  if (file.max_z > merged.max_z) merged.max_z = file.max_z;
  if (file.min_x < merged.min_x) merged.min_x = file.min_x;
  if (file.min_y < merged.min_y) merged.min_y = file.min_y;
  if (file.min_z < merged.min_z) merged.min_z = file.min_z;
}

// Adds the counts and bounds a file's reader found while reading to the merged header (text files
// read without a first pass know them only then).
void add_counts_and_bounds(LASheader& merged, const LASheader& file)
{
  merged.number_of_point_records += file.number_of_point_records;
  for (int r = 0; r < 5; r++) merged.number_of_points_by_return[r] += file.number_of_points_by_return[r];
  merged.extended_number_of_point_records +=
      file.number_of_point_records ? file.number_of_point_records : file.extended_number_of_point_records;
  for (int r = 0; r < 15; r++)
  {
    const U64 legacy = r < 5 ? file.number_of_points_by_return[r] : 0;
    merged.extended_number_of_points_by_return[r] += legacy ? legacy : file.extended_number_of_points_by_return[r];
  }
  unite_bounds(merged, file);
}

}  // namespace

LASreaderMerged::LASreaderMerged() { clean(); }

LASreaderMerged::~LASreaderMerged()
{
  current_reader.reset();
  clean();
}

void LASreaderMerged::clean()
{
  current_reader.reset();
  file_format = nullptr;
  side_settings = SideInputSettings();
  format = 0;
  type_differs = false;
  size_differs = false;
  rescale = false;
  reoffset = false;
  scale_factor.reset();
  offset.reset();
  files_are_flightlines = false;
  apply_file_source_ID = false;
  keep_lastiling = false;
  input_cursor = 0;
  input_names.clear();
  file_bounds.clear();
  index_left_out.clear();
  point_total = 0;
  points_read = 0;
  area_kind = 0;
  failed = false;
}

void LASreaderMerged::set_scale_factor(const F64* scale_factor)
{
  if (scale_factor)
    this->scale_factor = std::array<F64, 3>{scale_factor[0], scale_factor[1], scale_factor[2]};
  else
    this->scale_factor.reset();
}

void LASreaderMerged::set_offset(const F64* offset)
{
  if (offset)
    this->offset = std::array<F64, 3>{offset[0], offset[1], offset[2]};
  else
    this->offset.reset();
}

void LASreaderMerged::set_files_are_flightlines(bool files_are_flightlines)
{
  this->files_are_flightlines = files_are_flightlines;
  if (files_are_flightlines) header.file_source_ID = 0;
}

void LASreaderMerged::set_apply_file_source_ID(bool apply_file_source_ID)
{
  this->apply_file_source_ID = apply_file_source_ID;
  if (apply_file_source_ID) header.file_source_ID = 0;
}

bool LASreaderMerged::add_file_name(const char* file_name)
{
  // every file is opened for its header and again for its points (and a pipe is not even probed)
  if (!input_readable_twice(file_name) || !check_file_name(file_name)) return false;
  // a file named again, under whatever spelling or link, is merged once, as a neighbour is read once
  for (const std::string& added : input_names)
  {
    if (!same_file(added, file_name)) continue;
    std::fprintf(stderr, "WARNING: '%s' is the file '%s' named again. it is merged once\n", file_name, added.c_str());
    return true;
  }

  if (file_format && !same_kind(*file_format, file_name)) return false;
  if (file_format == nullptr) file_format = &input_format_of_file(file_name);

  try
  {
    input_names.emplace_back(file_name);
  }
  catch (const std::bad_alloc&)
  {
    print_error("ERROR: alloc for file_names pointer array failed at %d\n",
                static_cast<int>(input_names.capacity() + 1024));
    return false;
  }
  return true;
}

bool LASreaderMerged::open()
{
  if (input_names.empty())
  {
    print_error("ERROR: no valid file names\n");
    return false;
  }
  start_header_pass();

  // the first file is read whole (its records become the merged header's), the others up to their
  // points; each names its coordinate system, and each with points its grid
  MergedSystems systems;
  for (size_t i = 0; i < input_names.size(); i++)
  {
    const char* name = input_names[i].c_str();
    std::unique_ptr<LASreader> opened = open_for_header(name, i == 0);
    if (!opened) return false;
    if (i > 0 && text_types_from_values())
    {
      // text files that chose different point types are read again, all in the one that holds both
      const U8 type = text_point_type_holding_both(header, opened->header);
      if (type != 0)
      {
        side_settings.point_type = type;
        return open();
      }
    }
    record_file_bounds(i, *opened);
    if (!systems.add(opened->header, name)) return false;
    if (opened->point_total > 0 && !counts_follow_reading())
    {
      grid_file[i] = static_cast<I32>(grid_files++);
      grid.add(opened->header, name);
    }
    if (i == 0)
      take_first_header(*opened);
    else if (opened->point_total > 0 && !counts_follow_reading())
    {
      if (!point_type_holds(header, input_names[0].c_str(), opened->header, name) || !add_file_header(*opened, name))
        return false;
      if (!merge_wave_packet_descriptors(name)) return false;
    }
    // the first file's header is now the merged one
    if (opened->point_total > 0 && !counts_follow_reading())
      file_fields.push_back(fields_of_file(header, i == 0 ? header : opened->header));
  }

  if (point_total > 4294967295LL && header.version_minor <= 3)
  {
    std::fprintf(stderr,
                 "WARNING: on-the-fly merged LAS 1.%d files contain too many points (%" PRId64
                 ") for single LAS 1.%d file.\n",
                 header.version_minor, point_total, header.version_minor);
  }
  // every file's points on their own grid where one grid holds them all
  grid.choose(header);
  rescale = grid.scale_differs(header);
  reoffset = grid.offset_differs(header);
  const bool requested = scale_factor || offset;
  apply_requested_quantizer();
  if (!init_point()) return false;
  fit_quantizer_to_bounding_box(header, rescale, reoffset);
  // the user's own scale factors and offsets move the points as asked
  if (!requested) grid.follow_moves(header);

  points_read = 0;
  input_cursor = 0;
  return true;
}

void LASreaderMerged::start_header_pass()
{
  current_reader.reset();
  file_bounds.assign(4 * input_names.size(), 0.0);
  file_fields.clear();
  index_left_out.assign(input_names.size(), false);
  header.clean();
  point_total = 0;
  type_differs = false;
  size_differs = false;
  grid = MergedGrid();
  grid_file.assign(input_names.size(), -1);
  grid_files = 0;
  rescale = false;
  reoffset = false;
  failed = false;
}

void LASreaderMerged::record_file_bounds(size_t i, const LASreader& reader)
{
  const LASheader& file = reader.header;
  F64* bounds = &file_bounds[4 * i];
  if (counts_follow_reading())
  {
    // no bounds yet: every area may meet the file
    bounds[0] = bounds[1] = -NO_POINTS_BOUND;
    bounds[2] = bounds[3] = NO_POINTS_BOUND;
  }
  else if (reader.point_total > 0)
  {
    bounds[0] = file.min_x;
    bounds[1] = file.min_y;
    bounds[2] = file.max_x;
    bounds[3] = file.max_y;
  }
  else
  {
    bounds[0] = bounds[1] = NO_POINTS_BOUND;
    bounds[2] = bounds[3] = -NO_POINTS_BOUND;
  }
}

void LASreaderMerged::take_first_header(LASreader& reader)
{
  LASheader& file = reader.header;
  format = reader.get_format();
  if (file.vlr_lastiling && file.vlr_lastiling->buffer)
    std::fprintf(stderr, "WARNING: first file is a buffered tile. maybe remove buffers first?\n");
  if (!keep_lastiling)
    file.vlr_lastiling.reset();
  else if (!file.vlr_lastiling)
    std::fprintf(stderr, "WARNING: first file has no LAStiling VLR cannot '-keep_lastiling' ...\n");
  header.take_over(file);
  merge_extended_counts(header, file, false);
  point_total = reader.point_total;
  if (files_are_flightlines || apply_file_source_ID) header.file_source_ID = 0;
  if (counts_follow_reading())
  {
    // counted as the files are read
    header.number_of_point_records = 0;
    header.extended_number_of_point_records = 0;
    for (U32& count : header.number_of_points_by_return) count = 0;
    for (U64& count : header.extended_number_of_points_by_return) count = 0;
    point_total = 0;
  }
}

bool LASreaderMerged::add_file_header(const LASreader& reader, const char* name)
{
  const LASheader& file = reader.header;
  const bool merged_empty = point_total == 0;
  // a damaged count may reach beyond what the sum can hold
  if (reader.point_total > INT64_MAX - point_total)
  {
    print_error("ERROR: the %" PRId64
                " points of '%s' overflow the count of the merged files. the files are not merged\n",
                reader.point_total, name);
    return false;
  }
  point_total += reader.point_total;
  if (merged_empty)
  {
    // the first file with points gives the merged header its counts, bounds and quantizer
    header.number_of_point_records = file.number_of_point_records;
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] = file.number_of_points_by_return[r];
    header.min_x = file.min_x;
    header.min_y = file.min_y;
    header.min_z = file.min_z;
    header.max_x = file.max_x;
    header.max_y = file.max_y;
    header.max_z = file.max_z;
    static_cast<LASquantizer&>(header) = static_cast<const LASquantizer&>(file);
    merge_extended_counts(header, file, false);
  }
  else
  {
    // legacy counts are 32-bit sums that wrap
    header.number_of_point_records += file.number_of_point_records;
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] += file.number_of_points_by_return[r];
    merge_extended_counts(header, file, true);
    unite_bounds(header, file);
  }
  note_differences(file);
  return true;
}

void LASreaderMerged::note_differences(const LASheader& file)
{
  if (file.point_data_format != header.point_data_format && !type_differs)
  {
    std::fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", header.point_data_format,
                 file.point_data_format);
    type_differs = true;
  }
  if (file.point_data_record_length != header.point_data_record_length && !size_differs)
  {
    std::fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", header.point_data_record_length,
                 file.point_data_record_length);
    size_differs = true;
  }
}

bool LASreaderMerged::merge_wave_packet_descriptors(const char* name)
{
  const U8 type = header.point_data_format;
  if (file_format->create || (type != 4 && type != 5 && type != 9 && type != 10)) return true;
  // the header pass reads a later file's header only: its records are read here
  LASreaderLAS reader;
  const ErrorMark since;
  if (!reader.open(name, HEADER_PASS_BUFFER_SIZE, false, DECOMPRESS_SELECTIVE_ALL))
  {
    report_not_opened(since, name);
    return false;
  }
  const LASheader& file = reader.header;
  // points whose samples lie somewhere are not hidden by a first file whose samples lie nowhere
  const U16 waveform_bits =
      las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
  if ((file.global_encoding & waveform_bits) && !(header.global_encoding & waveform_bits))
    header.global_encoding |= las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
  if (!file.vlr_wave_packet_descr) return true;
  for (U16 d = 1; d < WAVE_PACKET_DESCR_TABLE_SIZE; d++)
  {
    const LASvlr_wave_packet_descr* theirs = file.vlr_wave_packet_descr[d];
    if (theirs == nullptr) continue;
    const LASvlr_wave_packet_descr* ours = header.vlr_wave_packet_descr ? header.vlr_wave_packet_descr[d] : nullptr;
    if (ours == nullptr)
    {
      // the descriptor as the file has it, in a record of the merged header's own
      const U16 record_id = static_cast<U16>(las_layout::RECORD_ID_FIRST_WAVE_PACKET_DESCR - 1 + d);
      U8* payload = static_cast<U8*>(std::malloc(las_layout::WAVE_PACKET_DESCR_SIZE));
      if (payload == nullptr) continue;
      std::memcpy(payload, theirs, las_layout::WAVE_PACKET_DESCR_SIZE);
      const I32 record = file.find_vlr(las_layout::USER_ID_SPEC, record_id);
      char description[sizeof(LASvlr::description) + 1] = {};
      if (record >= 0) std::memcpy(description, file.vlrs[record].description, sizeof(LASvlr::description));
      header.add_vlr(las_layout::USER_ID_SPEC, record_id, static_cast<U16>(las_layout::WAVE_PACKET_DESCR_SIZE), payload,
                     false, record >= 0 ? description : nullptr);
    }
    else if (std::memcmp(ours, theirs, sizeof(LASvlr_wave_packet_descr)) != 0)
    {
      std::fprintf(stderr,
                   "WARNING: wave packet descriptor %u of '%s' differs from the one of the files before it. its "
                   "points are read with the first one\n",
                   static_cast<U32>(d), name);
    }
  }
  return true;
}

void LASreaderMerged::apply_requested_quantizer()
{
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int axis = 0; axis < 3; axis++)
  {
    if (scale_factor && (*scale_factor)[axis] != 0.0 && (*scale_factor)[axis] != *scales[axis])
    {
      *scales[axis] = (*scale_factor)[axis];
      rescale = true;
    }
    if (offset && (*offset)[axis] != *offsets[axis])
    {
      *offsets[axis] = (*offset)[axis];
      reoffset = true;
    }
  }
}

bool LASreaderMerged::init_point()
{
  if (header.corvex) return point.init(&header, header.corvex->num_items, header.corvex->items, &header);
  return point.init(&header, header.point_data_format, header.point_data_record_length, &header);
}

bool LASreaderMerged::counts_follow_reading() const
{
  return file_format && file_format->code == 6 && !side_settings.populate_header;
}

bool LASreaderMerged::text_types_from_values() const
{
  return file_format && file_format->code == 6 && side_settings.point_type == 0;
}

std::unique_ptr<LASreader> LASreaderMerged::open_for_header(const char* name, bool first)
{
  const ErrorMark since;
  if (file_format->create == nullptr)
  {
    // a later file is read up to its points; one with extended records, which may hold its coordinate
    // system or attributes, is read whole as the first one is
    std::unique_ptr<LASreaderLAS> reader(new LASreaderLAS());
    if (reader->open(name, HEADER_PASS_BUFFER_SIZE, !first, DECOMPRESS_SELECTIVE_ALL))
    {
      const LASheader& peeked = reader->header;
      if (first || peeked.version_minor < 4 || peeked.number_of_extended_variable_length_records == 0) return reader;
      reader.reset(new LASreaderLAS());
      if (reader->open(name, HEADER_PASS_BUFFER_SIZE, false, DECOMPRESS_SELECTIVE_ALL)) return reader;
    }
  }
  else
  {
    std::unique_ptr<LASreader> reader(file_format->create(scale_factor ? scale_factor->data() : nullptr,
                                                          offset ? offset->data() : nullptr, side_settings));
    if (file_format->open(reader.get(), name, side_settings)) return reader;
  }
  report_not_opened(since, name);
  return nullptr;
}

std::unique_ptr<LASreader> LASreaderMerged::make_file_reader() const
{
  if (file_format->create)
  {
    // side readers quantize their coordinates themselves: straight onto the merged header's grid
    const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
    const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
    return std::unique_ptr<LASreader>(file_format->create(scales, offsets, side_settings));
  }
  if (rescale && reoffset)
  {
    return std::unique_ptr<LASreader>(new LASreaderLASrescalereoffset(header.x_scale_factor, header.y_scale_factor,
                                                                      header.z_scale_factor, header.x_offset,
                                                                      header.y_offset, header.z_offset));
  }
  if (rescale)
  {
    return std::unique_ptr<LASreader>(
        new LASreaderLASrescale(header.x_scale_factor, header.y_scale_factor, header.z_scale_factor, true));
  }
  if (reoffset)
    return std::unique_ptr<LASreader>(new LASreaderLASreoffset(header.x_offset, header.y_offset, header.z_offset));
  return std::unique_ptr<LASreader>(new LASreaderLAS());
}

std::unique_ptr<LASreader> LASreaderMerged::open_for_points(const char* name)
{
  std::unique_ptr<LASreader> reader = make_file_reader();
  const ErrorMark since;
  bool opened = false;
  if (file_format->create)
    opened = file_format->open(reader.get(), name, side_settings);
  else
    opened = static_cast<LASreaderLAS*>(reader.get())->open(name, io_ibuffer_size, false, DECOMPRESS_SELECTIVE_ALL);
  if (opened) return reader;
  report_not_opened(since, name);
  return nullptr;
}

void LASreaderMerged::report_not_opened(const ErrorMark& since, const char* name) const
{
  print_follow_up_line(since, quoted_file_name(name), "could not open %s for file '%s'\n", file_format->reader, name);
}

bool LASreaderMerged::open_next_file()
{
  // files whose recorded bounds miss the area's box are never opened
  while (input_cursor < input_names.size() && area_kind)
  {
    const F64* bounds = &file_bounds[4 * input_cursor];
    bool misses = header.min_x > bounds[2] || header.min_y > bounds[3];
    if (area_kind == 3)
      misses = misses || bounds[0] > header.max_x || bounds[1] > header.max_y;
    else
      misses = misses || bounds[0] >= header.max_x || bounds[1] >= header.max_y;
    if (!misses) break;
    input_cursor++;
  }
  if (input_cursor >= input_names.size()) return false;

  const char* name = input_names[input_cursor].c_str();
  std::unique_ptr<LASreader> reader = open_for_points(name);
  if (!reader)
  {
    failed = true;
    failed_file = name;
    return false;
  }
  if (file_format->uses_index && !index_left_out[input_cursor])
  {
    std::unique_ptr<LASindex> index(new LASindex());
    if (index->read(name))
      reader->set_index(index.release());
    else
      index_left_out[input_cursor] = true;
  }

  // a file whose points can move onto the merged grid has its reader note how far they go
  if (grid_file[input_cursor] >= 0) reader->set_grid_moves(grid.moves_of(static_cast<size_t>(grid_file[input_cursor])));
  input_cursor++;
  if (transform)
  {
    if (files_are_flightlines)
      transform->setPointSource(static_cast<U16>(input_cursor));
    else if (apply_file_source_ID)
      transform->setPointSource(reader->header.file_source_ID);
  }
  if (filter) reader->set_filter(filter);
  if (transform) reader->set_transform(transform);
  // the fields this file lacks read as 0 or their attribute's no-data value, whatever a file before set
  if (!init_point())
  {
    failed = true;
    failed_file = name;
    return false;
  }
  set_values_files_lack(point, header);
  if (area_kind == 3)
    reader->inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
  else if (area_kind == 1)
    reader->inside_tile(tile_ll_x, tile_ll_y, tile_size);
  else if (area_kind == 2)
    reader->inside_circle(circle_center_x, circle_center_y, circle_radius);
  current_reader = std::move(reader);
  return true;
}

bool LASreaderMerged::read_point_default()
{
  if (failed) return false;
  while (true)
  {
    if (!current_reader && !open_next_file()) return false;
    if (current_reader->read_point())
    {
      point = current_reader->point;
      points_read++;
      return true;
    }
    // the end of this file: on to the next one
    if (current_reader->has_error())
    {
      // input_cursor already names the next file
      failed = true;
      failed_file = input_names[input_cursor - 1];
    }
    else if (grid_file[input_cursor - 1] >= 0)
    {
      // its points have all been read: what they moved onto the merged grid is known
      grid.warn_of_moves(static_cast<size_t>(grid_file[input_cursor - 1]));
    }
    if (counts_follow_reading())
    {
      add_counts_and_bounds(header, current_reader->header);
      point_total += current_reader->points_read;
    }
    current_reader.reset();
    // the point goes back to the zero point (returns 1 of 1) with the same layout
    init_point();
    if (failed) return false;
  }
}

bool LASreaderMerged::reopen()
{
  current_reader.reset();
  points_read = 0;
  input_cursor = 0;
  failed = false;
  if (area_kind) inside_none();
  if (filter) filter->reset();
  return true;
}

void LASreaderMerged::close(bool close_stream)
{
  if (!current_reader) return;
  if (close_stream)
    current_reader.reset();
  else
    current_reader->close(false);
}

I32 LASreaderMerged::get_format() const { return current_reader ? current_reader->get_format() : format; }

void LASreaderMerged::set_filter(LASfilter* filter) { this->filter = filter; }

void LASreaderMerged::set_transform(LAStransform* transform) { this->transform = transform; }

std::vector<SourceFields> LASreaderMerged::source_fields() const
{
  if (file_fields.empty()) return LASreader::source_fields();
  return file_fields;
}

bool LASreaderMerged::inside_none()
{
  forget_area();
  return true;
}

bool LASreaderMerged::inside_tile(F32 ll_x, F32 ll_y, F32 size)
{
  record_tile(ll_x, ll_y, size);
  return true;
}

bool LASreaderMerged::inside_circle(F64 center_x, F64 center_y, F64 radius)
{
  record_circle(center_x, center_y, radius);
  return true;
}

bool LASreaderMerged::inside_rectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  record_rectangle(min_x, min_y, max_x, max_y);
  return true;
}
