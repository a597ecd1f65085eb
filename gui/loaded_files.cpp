/*
 * Keeps one record for each file name the opener holds, at the same index, so that a name and the
 * header, boundary and projection belonging to it are found by one number. Loading starts at the
 * first name without a record, reads its header through a reader that is closed again, and strikes
 * names that fail from the opener; removal takes an entry out of both lists. The scene's box and
 * centre are shared by the records: loading widens the box, and the centre chosen by a load into
 * an empty list is what the relative floats are measured from.
 */
#include "gui/loaded_files.hpp"

#include "gui/text_format.hpp"

#include "geo/GeoConverter.hpp"
#include "gui/view_math.hpp"
#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/last_error_line.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gui/LASrasterBoundary.hpp"

namespace {

// a header text field of 32 bytes, not necessarily terminated
std::string field_text(const char field[32]) { return std::string(field, strnlen(field, 32)); }

// the description of a header's projection from a converter of its own, so that nothing of one
// file carries over into the next; it looks up EPSG codes in the tables beside the program
void describe_projection(const LASheader& header, const std::string& program_path, LASfile* record)
{
  const bool has_wkt = header.vlr_geo_ogc_wkt != nullptr;
  const bool has_keys = header.vlr_geo_keys != nullptr;
  // The early returns below leave both units at -1, which info_texts shows as empty lines.
  record->horizontal_units = -1;
  record->vertical_units = -1;
  if (!has_wkt && !has_keys)
  {
    record->projection_text = "no projection";
    return;
  }
  GeoConverter converter;
  converter.set_program_path(program_path.c_str());
  char description[GeoConverter::DESCRIPTION_SIZE] = "";
  // text beside keys comes first; text alone also gives the units
  bool described = has_wkt && (has_keys ? converter.set_projection_from_header_ogc_wkt(header, description)
                                        : converter.set_projection_from_header(header, description));
  // The keys serve when there is no text or when the text could not be understood.
  if (!described && has_keys) described = converter.set_projection_from_header_geo_keys(header, description);
  if (!described)
  {
    record->projection_text = "unknown projection";
    return;
  }
  record->projection_text = std::string(description).substr(0, 31);
  // The results index the unit names in info_texts: code 9001 gives 1 for horizontal and 0 for
  // vertical, "meter" in both tables. A code outside a table becomes -1, so vertical 9000 counts
  // as unknown.
  const I32 horizontal = static_cast<I32>(converter.get_ProjLinearUnitsGeoKey()) - 9000;
  const I32 vertical = static_cast<I32>(converter.get_VerticalUnitsGeoKey()) - 9001;
  record->horizontal_units = static_cast<I8>(horizontal >= 0 && horizontal <= 3 ? horizontal : -1);
  record->vertical_units = static_cast<I8>(vertical >= 0 && vertical <= 2 ? vertical : -1);
}

}  // namespace

// A path without a slash comes back whole, and one that ends in a slash gives an empty string.
std::string file_name_part(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The compressor's values are copied out because the record is used after the reader is gone.
// Without a corvex entry they stay as they are, and info_texts reads major version 0 as
// uncompressed.
void LASfile::copy_header(const LASheader& source)
{
  header = source;
  if (source.corvex)
  {
    compressor_version_major = source.corvex->version_major;
    compressor_version_minor = source.corvex->version_minor;
    compressor_version_revision = source.corvex->version_revision;
    chunk_size = source.corvex->chunk_size;
  }
}

std::string LoadedFiles::name(I32 i) const
{
  const char* text = opener->get_file_name(static_cast<U32>(i));
  return text ? text : "";
}

std::string LoadedFiles::all_names() const
{
  std::string text;
  for (I32 i = 0; i < count(); i++) text += (i ? " " : "") + name(i);
  return text;
}

std::vector<std::string> LoadedFiles::list_entries() const
{
  std::vector<std::string> entries;
  for (I32 i = 0; i < count(); i++) entries.push_back(file_name_part(name(i)));
  return entries;
}

// The cause of a failed load stays on show until another error line is printed. If the count stood
// at 6 after the failure, the seventh line makes last_error_line take over; a load that failed
// silently has no cause and falls through at once.
std::string LoadedFiles::shown_error() const
{
  if (!load_cause.empty() && error_lines_printed() == lines_after_load) return load_cause;
  return last_error_line();
}

// On false the caller must drop the name from the opener. A successful load leaves load_cause
// alone, so an earlier failure in the same batch can still be shown.
bool LoadedFiles::load_one(const char* file_name, LASfile* record)
{
  if (std::strchr(file_name, '\n') != nullptr)
  {
    fprintf(stderr, "WARNING: skipping a file name with a line break: '%s'\n", file_name);
    return false;
  }
  // every file on its own, even when the tool merges its inputs
  const bool merged = opener->is_merged();
  opener->set_merged(false);
  const unsigned long mark = error_lines_printed();
  std::unique_ptr<LASreader> reader(opener->open(file_name));
  // Restored before the result is looked at, so that a failed open also gives the tool its merge
  // setting back.
  opener->set_merged(merged);
  if (!reader)
  {
    lines_after_load = error_lines_printed();
    load_cause = lines_after_load > mark ? error_line_after(mark) : std::string();
    return false;
  }
  record->copy_header(reader->header);
  LASrasterBoundary tracer;
  if (tracer.init(reader->get_index()))
  {
    // Set even if the trace yields no polygons.
    record->has_boundary = true;
    for (const auto& polygon : tracer.trace_all())
    {
      std::vector<F64> world;
      for (size_t v = 0; v < polygon.size(); v += 2)
      {
        // Vertices are x, y pairs counted in cells from the tracer's corner: with min_x 500 and
        // cells of 20, a vertex at 3 lies at 560.
        world.push_back(tracer.min_x + static_cast<F64>(tracer.cell_size) * polygon[v]);
        world.push_back(tracer.min_y + static_cast<F64>(tracer.cell_size) * polygon[v + 1]);
      }
      record->boundary.push_back(std::move(world));
    }
  }
  describe_projection(reader->header, program_path, record);
  reader->close();
  return true;
}

// The first record sets the box as it stands; later ones only push its sides outward. Removing a
// file does not shrink it again.
void LoadedFiles::widen_scene(const LASfile& record)
{
  const LASheader& h = record.header;
  const F64 mins[3] = {h.min_x, h.min_y, h.min_z};
  const F64 maxs[3] = {h.max_x, h.max_y, h.max_z};
  for (int a = 0; a < 3; a++)
  {
    if (!scene_set || mins[a] < scene_min[a]) scene_min[a] = mins[a];
    if (!scene_set || maxs[a] > scene_max[a]) scene_max[a] = maxs[a];
  }
  scene_set = true;
}

void LoadedFiles::load_files()
{
  const I32 first = count();
  I32 i = first;
  while (static_cast<U32>(i) < opener->get_file_name_number())
  {
    LASfile record;
    if (!load_one(opener->get_file_name(static_cast<U32>(i)), &record))
    {
      // The next name moves into this slot, so i stays: if b of a, b, c fails, c is tried at index
      // 1.
      opener->delete_file_name(static_cast<U32>(i));
      continue;
    }
    if (record.holds_points()) widen_scene(record);
    files.push_back(std::move(record));
    i++;
  }
  // With nothing new, the scene and the selection stay untouched.
  if (count() == first) return;

  scene_width = scene_max[0] - scene_min[0];
  scene_height = scene_max[1] - scene_min[1];
  // Only a load into an empty list places the centre. Moving it later would make the relative
  // bounds of the records already loaded wrong, as the loop below covers just the new ones.
  if (first == 0)
  {
    // the centre sits on a coarse grid of the first file's quantizer, so that relative floats are exact
    const F64 middle[2] = {(scene_min[0] + scene_max[0]) / 2, (scene_min[1] + scene_max[1]) / 2};
    F64 centre[2];
    for (int a = 0; a < 2; a++)
    {
      // A scale of 0.01 gives a step of 10000, so a middle of 483250 becomes 480000. The centre
      // can thus lie up to half a step off the middle; a scale that gives no usable step leaves
      // the middle itself.
      const F64 step = (a == 0 ? files[0].header.x_scale_factor : files[0].header.y_scale_factor) * 1000000.0;
      centre[a] = step > 0.0 && std::isfinite(middle[a] / step) ? std::round(middle[a] / step) * step : middle[a];
    }
    scene_center_x = centre[0];
    scene_center_y = centre[1];
  }
  for (I32 f = first; f < count(); f++)
  {
    LASfile& record = files[static_cast<size_t>(f)];
    // The subtraction is done in doubles before narrowing: floats near 4830000 are 0.5 apart,
    // while a small offset keeps its fraction.
    record.rel_min_x = static_cast<F32>(record.header.min_x - scene_center_x);
    record.rel_min_y = static_cast<F32>(record.header.min_y - scene_center_y);
    record.rel_max_x = static_cast<F32>(record.header.max_x - scene_center_x);
    record.rel_max_y = static_cast<F32>(record.header.max_y - scene_center_y);
  }
  selected_file = first;
}

// An index out of range is ignored. Both lists must lose the same entry, or later names would
// point at the wrong records.
void LoadedFiles::remove_file(I32 i)
{
  if (i < 0 || i >= count()) return;
  opener->delete_file_name(static_cast<U32>(i));
  files.erase(files.begin() + i);
  if (files.empty())
  {
    // The next load then starts a new box and, as the list is empty, picks a new centre.
    scene_set = false;
    selected_file = -1;
    focus_mode = false;
    return;
  }
  if (focus_mode && i == selected_file)
  {
    // the focused file is gone: back to the overview without a selection
    focus_mode = false;
    selected_file = -1;
    return;
  }
  // The selection follows its file: with 4 selected, removing 2 makes it 3. If the selected file
  // itself goes, its index now means the next file, or the new last one when it stood at the end.
  if (selected_file > i) selected_file--;
  if (selected_file >= count()) selected_file = count() - 1;
}

// Compares the header's bounds in x and y only; neither height nor single points count.
bool LoadedFiles::overlaps(I32 i, const ClipBox& clip) const
{
  const LASheader& h = file(i).header;
  return clip.overlaps(h.min_x, h.min_y, h.max_x, h.max_y);
}

void LoadedFiles::remove_files_in_clip_box(const ClipBox& clip)
{
  // Runs backwards, since a removal shifts only the entries after it, which have been tested
  // already.
  for (I32 i = count() - 1; i >= 0; i--)
  {
    if (overlaps(i, clip)) remove_file(i);
  }
}

// Both branches give 24 lines in the same order, so each value keeps its row whether or not a file
// is selected. A line added to one must be added to the other.
std::vector<std::string> LoadedFiles::info_texts() const
{
  if (!has_selection())
  {
    return {"selected file: ",
            "LAS version: 1.x",
            "source ID:       created:",
            "",
            "",
            "# of points: ",
            "point type:   point size:",
            "x: ",
            "y: ",
            "z: ",
            "compression: ",
            "# of VLRs: ",
            "global_encoding: ",
            "header size:     offset:",
            "# of 1st returns: ",
            "# of 2nd returns: ",
            "# of 3rd returns: ",
            "# of 4th returns: ",
            "# of 5th returns: ",
            "offset x y z: ",
            "scale x y z: ",
            "no projection",
            "",
            ""};
  }
  const LASfile& record = file(selected_file);
  const LASheader& f = record.header;
  std::vector<std::string> texts;
  texts.push_back("selected file: " + name(selected_file));
  texts.push_back(text_format("LAS version: %d.%d", f.version_major, f.version_minor));
  texts.push_back(
      text_format("source ID: %5d created: %d/%d", f.file_source_ID, f.file_creation_day, f.file_creation_year));
  texts.push_back("'" + field_text(f.system_identifier) + "'");
  texts.push_back("'" + field_text(f.generating_software) + "'");
  texts.push_back(text_format("# of points: %llu", static_cast<unsigned long long>(record.point_count())));
  texts.push_back(text_format("point type: %d point size: %d", f.point_data_format, f.point_data_record_length));
  texts.push_back(text_format("x: %.10g %.10g", f.min_x, f.max_x));
  texts.push_back(text_format("y: %.10g %.10g", f.min_y, f.max_y));
  texts.push_back(text_format("z: %.10g %.10g", f.min_z, f.max_z));
  if (record.compressor_version_major == 0)
    texts.push_back("compression: none");
  else
    texts.push_back(text_format("compression: Corvex %u.%ur%u %u", record.compressor_version_major,
                                record.compressor_version_minor, record.compressor_version_revision,
                                record.chunk_size));
  texts.push_back(text_format("# of VLRs: %u", f.number_of_variable_length_records));
  texts.push_back(text_format("global_encoding: %d", f.global_encoding));
  texts.push_back(text_format("header size: %3d offset: %u", f.header_size, f.offset_to_point_data));
  const char* ordinals[5] = {"1st", "2nd", "3rd", "4th", "5th"};
  for (int r = 0; r < 5; r++)
  {
    U64 returns = f.number_of_points_by_return[r];
    // From minor version 4 on the extended counters are used, capped at the 32-bit maximum:
    // 5000000000 returns show as 4294967295.
    if (f.version_minor > 3)
    {
      returns = f.extended_number_of_points_by_return[r];
      if (returns > 0xFFFFFFFFull) returns = 0xFFFFFFFFull;
    }
    texts.push_back(text_format("# of %s returns: %llu", ordinals[r], static_cast<unsigned long long>(returns)));
  }
  texts.push_back(text_format("offset x y z: %.10g %.10g %.10g", f.x_offset, f.y_offset, f.z_offset));
  texts.push_back(text_format("scale x y z: %.10g %.10g %.10g", f.x_scale_factor, f.y_scale_factor, f.z_scale_factor));
  texts.push_back(record.projection_text);
  // The order must match the numbers describe_projection stores, whose limits of 3 and 2 are the
  // last entries here.
  const char* horizontal[4] = {"decimal degrees", "meter", "feet", "survey feet"};
  const char* vertical[3] = {"meter", "feet", "survey feet"};
  texts.push_back(record.horizontal_units >= 0 ? std::string("horizontal ") + horizontal[record.horizontal_units] : "");
  texts.push_back(record.vertical_units >= 0 ? std::string("vertical ") + vertical[record.vertical_units] : "");
  return texts;
}
