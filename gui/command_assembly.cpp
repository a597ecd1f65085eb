/*
 * Turns the choices made in the panels into one command line, shows it in a START window and runs
 * the edited text. Each append step adds its options to the same string, using the items,
 * projection and run settings together with the loaded files and the clip box. Processing several
 * files also writes a list file, whose path passes from written_list to the START window and then
 * to run_list, and the holder at that moment is responsible for deleting it. begin_command has to
 * succeed first, because the list name and its tracking entry serve one list at a time.
 */
#include "gui/command_assembly.hpp"

#include "gui/text_format.hpp"

#include "codec/interrupt_cleanup.hpp"
#include "geo/GeoConverter.hpp"
#include "gui/command_words.hpp"
#include "gui/file_browser.hpp"
#include "gui/loaded_files.hpp"
#include "gui/process_spawn.hpp"
#include "gui/view_math.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/real_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// the largest job count the process runner accepts
const I32 MAX_JOBS = 64;

// The position of an entry carries meaning. The list box counts from 1, with 0 as blank, and in
// the second list entries 1 to 4 take a value while those from 5 on stand alone. Inserting or
// moving a name there means changing the limits in filter_needs_value and add_filter too.
const std::vector<std::vector<const char*>>& filter_lists()
{
  static const std::vector<std::vector<const char*>> lists = {
      {"drop_x_below", "drop_x_above", "drop_y_below", "drop_y_above", "drop_z_below", "drop_z_above"},
      {"keep_classification", "drop_classification", "keep_return",    "drop_return",   "first_only",
       "last_only",           "keep_single",         "keep_double",    "keep_triple",   "keep_quadruple",
       "keep_quintuple",      "drop_single",         "drop_double",    "drop_triple",   "drop_quadruple",
       "drop_quintuple",      "keep_withheld",       "keep_synthetic", "keep_keypoint", "drop_withheld",
       "drop_synthetic",      "drop_keypoint"},
      {"keep_intensity_above",  "keep_intensity_below",  "drop_intensity_above",    "drop_intensity_below",
       "keep_scan_angle_above", "keep_scan_angle_below", "drop_scan_angle_above",   "drop_scan_angle_below",
       "keep_user_data",        "drop_user_data",        "drop_user_data_below",    "drop_user_data_above",
       "keep_point_source",     "drop_point_source",     "drop_point_source_below", "drop_point_source_above",
       "keep_gps_time_above",   "keep_gps_time_below",   "drop_gps_time_above",     "drop_gps_time_below",
       "keep_every_nth",        "keep_random_fraction",  "thin_with_grid"},
  };
  return lists;
}

// The entries of the various-criteria list that no filter option is named after, with the filter
// option of the same sense that their items carry: keeping the values above (below) a value is
// dropping those below (above) it, the value itself kept.
const char* filter_option(const char* entry)
{
  static const struct
  {
    const char* entry;
    const char* option;
  } renamed[] = {
      {"keep_scan_angle_above", "drop_scan_angle_below"},
      {"keep_scan_angle_below", "drop_scan_angle_above"},
      {"keep_gps_time_above", "drop_gps_time_below"},
      {"keep_gps_time_below", "drop_gps_time_above"},
  };
  // The value is kept as typed and only the name changes, so "keep_gps_time_below" with 500
  // becomes "drop_gps_time_above 500". An entry without a match is returned unchanged.
  for (const auto& r : renamed)
    if (strcmp(entry, r.entry) == 0) return r.option;
  return entry;
}

// Entry 11 of the second list, "scale_rgb_up", is the one transform without a value, and
// add_transform recognises it by that position.
const std::vector<std::vector<const char*>>& transform_lists()
{
  static const std::vector<std::vector<const char*>> lists = {
      {"translate_x", "translate_y", "translate_z", "scale_x", "scale_y", "scale_z", "clamp_z_above", "clamp_z_below"},
      {"scale_intensity", "translate_intensity", "clamp_intensity_above", "clamp_intensity_below", "scale_scan_angle",
       "translate_scan_angle", "translate_gps_time", "set_classification", "set_user_data", "set_point_source",
       "scale_rgb_up"},
  };
  return lists;
}

// Any code other than 1 or 2 counts as metres.
const char* unit_word(I32 units) { return units == 1 ? "feet" : units == 2 ? "survey_feet" : "meter"; }

// the units of a state-plane zone's EPSG code: metres for the NAD83 zones, US survey feet for NAD27
I32 state_plane_units(bool nad83) { return nad83 ? 0 : 2; }

}  // namespace

// The box is used as an index without a check: 0 to 2 for filters, 0 or 1 for transforms.
const std::vector<const char*>& filter_entries(I32 box) { return filter_lists()[static_cast<size_t>(box)]; }
const std::vector<const char*>& transform_entries(I32 box) { return transform_lists()[static_cast<size_t>(box)]; }

// ProjectionChoice stores an index into this table and choose_type sets 1 and 2 as defaults, so
// reordering the names would change which datum those defaults mean.
const std::vector<const char*>& datum_names()
{
  static const std::vector<const char*> names = {"",           "wgs84",      "nad83", "etrs89", "nad83_2011",
                                                 "nad83_harn", "nad83_csrs", "gda94", "wgs72",  "nad27"};
  return names;
}

// --- filter and transform items

void ItemLists::choose_filter(I32 box, I32 entry)
{
  // At most one box keeps an entry, which is what lets add_filter build a single item from its
  // loop. Passing entry 0 blanks all three.
  for (I32 b = 0; b < 3; b++) filter_choice[b] = b == box ? entry : 0;
}

void ItemLists::choose_transform(I32 box, I32 entry)
{
  for (I32 b = 0; b < 2; b++) transform_choice[b] = b == box ? entry : 0;
}

bool ItemLists::filter_needs_value() const
{
  // In the second box only entries 1 to 4, the classification and return number filters, need a
  // number; any entry of the other two boxes does.
  return filter_choice[0] > 0 || filter_choice[2] > 0 || (filter_choice[1] >= 1 && filter_choice[1] <= 4);
}

bool ItemLists::filter_can_add() const { return filter_choice[0] > 0 || filter_choice[1] > 0 || filter_choice[2] > 0; }

// This also decides whether ADD is enabled, so it is true for "scale_rgb_up" as well, although
// add_transform then ignores the value.
bool ItemLists::transform_needs_value() const { return transform_choice[0] > 0 || transform_choice[1] > 0; }

bool ItemLists::add_filter()
{
  std::string item;
  for (I32 b = 0; b < 3; b++)
  {
    const I32 entry = filter_choice[b];
    // An entry beyond the end of its list is skipped like a blank one, which protects the entry -
    // 1 lookup below.
    if (entry <= 0 || static_cast<size_t>(entry) > filter_lists()[b].size()) continue;
    const char* name = filter_option(filter_lists()[b][entry - 1]);
    // With value 2, entry 1 of the second box gives "keep_classification 2", while entry 5 gives
    // just "first_only". The leading dash is left out here and added when the command is
    // assembled.
    item = (b == 1 && entry >= 5) ? std::string(name) : std::string(name) + " " + shortest_double_text(filter_value);
  }
  // The boxes are blanked before the checks, so they also go blank when the item is refused
  // because the list already holds MAX_ITEMS.
  choose_filter(0, 0);
  if (item.empty() || filter_items.size() >= MAX_ITEMS) return false;
  filter_items.push_back(item);
  return true;
}

bool ItemLists::add_transform()
{
  std::string item;
  for (I32 b = 0; b < 2; b++)
  {
    const I32 entry = transform_choice[b];
    if (entry <= 0 || static_cast<size_t>(entry) > transform_lists()[b].size()) continue;
    const char* name = transform_lists()[b][entry - 1];
    item =
        (b == 1 && entry == 11) ? std::string(name) : std::string(name) + " " + shortest_double_text(transform_value);
  }
  choose_transform(0, 0);
  if (item.empty() || transform_items.size() >= MAX_ITEMS) return false;
  transform_items.push_back(item);
  return true;
}

namespace {

// Shared by both item lists. The first click on an item remembers its index, a click on another
// item moves the mark, and a second click on the marked one erases it. New items are appended at
// the end, so a remembered index stays valid while items are added.
void click_item(std::vector<std::string>* items, I32* clicked, I32 index)
{
  if (index < 0 || static_cast<size_t>(index) >= items->size()) return;
  if (*clicked == index)
  {
    // The items behind the erased one move down by one, so the mark has to be reset, or the next
    // click at this index would delete the neighbour at once.
    items->erase(items->begin() + index);
    *clicked = -1;
  }
  else
  {
    *clicked = index;
  }
}

}  // namespace

void ItemLists::click_filter(I32 index) { click_item(&filter_items, &filter_clicked, index); }
void ItemLists::click_transform(I32 index) { click_item(&transform_items, &transform_clicked, index); }

// --- projection

void ProjectionChoice::choose_type(I32 new_type, const GeoConverter& converter,
                                   const std::vector<std::pair<I32, std::string>>& epsg_list)
{
  type = new_type;
  // All controls start disabled and each type enables its own, so nothing from the previously
  // chosen type stays active.
  enabled = Enabled();
  enabled.vertical_datum = type != 0;
  zones.clear();
  // Fills one zone list from two name tables of the converter. Ids below 100 are the first table's
  // indices and ids from 100 on are the second table's plus 100, so index 3 of the second table is
  // stored as 103. text reverses this, which works only while the first table has no more than 100
  // names.
  auto state_plane = [&](bool nad83) {
    for (I32 i = 0;; i++)
    {
      const char* name = nad83 ? converter.get_sp83_lcc_zone_name(i) : converter.get_sp27_lcc_zone_name(i);
      // The end of a table is found by the first null name, so its length need not be known here.
      if (name == nullptr) break;
      zones.emplace_back(i, name);
    }
    for (I32 i = 0;; i++)
    {
      const char* name = nad83 ? converter.get_sp83_tm_zone_name(i) : converter.get_sp27_tm_zone_name(i);
      if (name == nullptr) break;
      zones.emplace_back(100 + i, name);
    }
    zone = 0;
    units = state_plane_units(nad83);
    enabled.zone = enabled.units = enabled.elevation_units = true;
  };
  switch (type)
  {
  case 1:
    // For UTM the id is the zone number itself, 1 to 60. The datum is left as it was, unlike in
    // the types below that set a default.
    for (I32 z = 1; z <= 60; z++) zones.emplace_back(z, std::to_string(z));
    zone = 1;
    enabled.zone = enabled.northern = enabled.datum = enabled.elevation_units = true;
    break;
  case 2: state_plane(true); break;
  case 3: state_plane(false); break;
  case 4:
    datum = 1;
    enabled.datum = enabled.elevation_units = true;
    break;
  case 6:
  // Both types share the origin, offset and unit fields; they differ in that type 6 takes two
  // parallels and type 7 a scale factor. Datum 2 is "nad83" in datum_names.
  case 7:
    enabled.false_easting = enabled.false_northing = enabled.units = enabled.center_long = enabled.origin_lat = true;
    enabled.parallels = type == 6;
    enabled.scale_factor = type == 7;
    datum = 2;
    enabled.datum = enabled.elevation_units = true;
    break;
  case 8:
    // Here the id is the EPSG code, and text writes it out directly.
    zones = epsg_list;
    zone = zones.empty() ? 0 : zones[0].first;
    enabled.zone = true;
    break;
  case 9:
    datum = 1;
    enabled.datum = true;
    enabled.vertical_datum = false;
    break;
  default: break;
  }
  // The geoid choice matters only for vertical datum 5103, the one whose option text has geoid
  // variants. It is worked out last because the type decides whether a vertical datum can be
  // chosen at all.
  enabled.geoid = enabled.vertical_datum && vertical_datum == 5103;
}

void ProjectionChoice::choose_vertical_datum(I32 code)
{
  vertical_datum = code;
  enabled.geoid = code == 5103;
}

// Builds the option text from datum, projection, units and vertical datum. Each option brings its
// own leading blank, so the result can be appended to a command as it is. UTM zone 17 north with
// datum 2 and elevation in feet gives " -nad83 -utm 17north -elevation_feet".
std::string ProjectionChoice::text(const GeoConverter& converter) const
{
  if (type == 0) return "";
  std::string t;
  // Index 0 is the blank entry and gives no option, as does an index outside the table. Elevation
  // in metres is likewise left unsaid below.
  const std::string datum_text =
      datum > 0 && static_cast<size_t>(datum) < datum_names().size() ? text_format(" -%s", datum_names()[datum]) : "";
  const std::string elevation =
      elevation_units == 1 || elevation_units == 2 ? text_format(" -elevation_%s", unit_word(elevation_units)) : "";
  // Undoes the id scheme of choose_type: zone 103 asks the second table for index 3. A null name
  // becomes an empty string, since a std::string must not be built from null.
  auto zone_name = [&](bool nad83) -> std::string {
    const char* name =
        zone < 100
            ? (nad83 ? converter.get_sp83_lcc_zone_name(zone) : converter.get_sp27_lcc_zone_name(zone))
            : (nad83 ? converter.get_sp83_tm_zone_name(zone - 100) : converter.get_sp27_tm_zone_name(zone - 100));
    return name ? name : "";
  };
  // the units of a state-plane zone, but for metres on a NAD83 zone, whose code is in metres
  auto unit_option = [&](bool nad83) -> std::string {
    // With units 0 a NAD83 zone gets no option, but a NAD27 zone gets " -meter", because its own
    // units are survey feet. Survey feet are written out for both.
    return units == 0 && units == state_plane_units(nad83) ? "" : text_format(" -%s", unit_word(units));
  };
  switch (type)
  {
  case 1: t = datum_text + text_format(" -utm %d%s", zone, northern ? "north" : "south") + elevation; break;
  case 2: t = " -sp83 " + zone_name(true) + unit_option(true) + elevation; break;
  case 3: t = " -sp27 " + zone_name(false) + unit_option(false) + elevation; break;
  case 4: t = datum_text + " -longlat" + elevation; break;
  case 6:
    // The order of the numbers is fixed: false easting, false northing, unit word, origin
    // latitude, central meridian, then the two parallels. The next case has the same order but
    // ends with the scale factor.
    t = datum_text +
        text_format(" -lcc %.10g %.10g %s %.10g %.10g %.10g %.10g", false_easting, false_northing, unit_word(units),
                    origin_lat, center_long, first_parallel, second_parallel) +
        elevation;
    break;
  case 7:
    t = datum_text +
        text_format(" -tm %.10g %.10g %s %.10g %.10g %.10g", false_easting, false_northing, unit_word(units),
                    origin_lat, center_long, scale_factor) +
        elevation;
    break;
  case 8: t = text_format(" -epsg %d", zone); break;
  case 9: t = datum_text + " -ecef"; break;
  default: break;
  }
  switch (vertical_datum)
  {
  case 1127: t += " -vertical_cgvd2013"; break;
  case 5030: t += " -vertical_wgs84"; break;
  case 5102: t += " -vertical_ngvd29"; break;
  case 5114: t += " -vertical_cgvd28"; break;
  case 5206: t += " -vertical_dvr90"; break;
  case 5776: t += " -vertical_nn54"; break;
  case 5783: t += " -vertical_dhhn92"; break;
  case 5941: t += " -vertical_nn2000"; break;
  case 5103:
    switch (geoid)
    {
    case 965103: t += " -vertical_navd88_geoid96"; break;
    case 995103: t += " -vertical_navd88_geoid99"; break;
    case 1035103: t += " -vertical_navd88_geoid03"; break;
    case 1065103: t += " -vertical_navd88_geoid06"; break;
    case 1095103: t += " -vertical_navd88_geoid09"; break;
    case 1125103: t += " -vertical_navd88_geoid12"; break;
    case 1135103: t += " -vertical_navd88_geoid12a"; break;
    case 1145103: t += " -vertical_navd88_geoid12b"; break;
    // A geoid code not listed above, including 0 for none, falls back to the datum without a geoid
    // model.
    default: t += " -vertical_navd88"; break;
    }
    break;
  default: break;
  }
  return t;
}

// --- jobs, scope and merge

void RunChoices::choose_jobs(I32 choice)
{
  // Choices 0 to 5 are fixed counts, 6 takes all processors and 7 all but one, with at least one
  // job. Any other choice leaves the count as it was.
  static const I32 counts[6] = {1, 2, 4, 8, 16, 32};
  jobs_choice = choice;
  if (choice >= 0 && choice < 6)
    job_count = counts[choice];
  else if (choice == 6)
    job_count = processors;
  else if (choice == 7)
    job_count = processors > 1 ? processors - 1 : 1;
  // The limits apply to whichever way the count was set, so 96 processors with choice 6 give 64
  // jobs.
  if (job_count > MAX_JOBS) job_count = MAX_JOBS;
  if (job_count < 1) job_count = 1;
}

std::string RunChoices::jobs_title() const
{
  return text_format("%d job%s on %d core%s", job_count, job_count >= 2 ? "s" : "", processors,
                     processors >= 2 ? "s" : "");
}

// Sets the controls for three states: selected file only, all files separately, and all files
// merged. Only the first and last yield a single output, so only they enable the file name, while
// the job count is enabled only for separate files.
void RunChoices::choose_scope(I32 new_scope)
{
  scope = new_scope;
  // The default name is removed only while it still reads exactly "merged.pcz", so a name the user
  // typed survives a change of scope.
  const bool merged_name = file_name == "merged.pcz";
  if (scope == 0)
  {
    jobs_open = false;
    jobs_enabled = false;
    merge_enabled = false;
    if (merged_name) file_name.clear();
    file_name_enabled = true;
  }
  else if (!merge)
  {
    jobs_enabled = true;
    merge_enabled = true;
    if (merged_name) file_name.clear();
    file_name_enabled = false;
  }
  else
  {
    jobs_open = false;
    jobs_enabled = false;
    merge_enabled = true;
    if (file_name.empty()) file_name = "merged.pcz";
    file_name_enabled = true;
  }
}

void RunChoices::choose_merge(bool checked)
{
  merge = checked;
  if (merge)
  {
    jobs_open = false;
    jobs_enabled = false;
    // An empty field gets the default, while a name already present is kept.
    if (file_name.empty()) file_name = "merged.pcz";
    file_name_enabled = true;
  }
  else
  {
    jobs_enabled = true;
    if (file_name == "merged.pcz") file_name.clear();
    file_name_enabled = false;
  }
}

// --- the command

CommandAssembly::CommandAssembly(LoadedFiles* files, const ClipBox* clip, std::string start_dir,
                                 std::string program_dir)
    : files(files), clip(clip), start_dir(std::move(start_dir)), program_dir(std::move(program_dir))
{}

// The running command is waited for first, because it may still be reading its list. The other two
// calls then cover a list that was never shown and one that a window still holds.
CommandAssembly::~CommandAssembly()
{
  // a list that a window still holds is the front-end's own file: nothing may be left behind
  finish_run();
  delete_written_list();
  remove_list(&start_window.list_file);
}

std::string CommandAssembly::list_name() const { return text_format("file_list.%d.txt", static_cast<int>(getpid())); }

// With a single loaded file this is false even for scope 1, so append_input then uses the selected
// file and writes no list.
bool CommandAssembly::processes_all_files() const { return run.scope == 1 && files->count() > 1; }

// Must succeed before a command is assembled. It makes sure that no earlier list is in use: the
// name depends only on the process id, and write_file_list refuses to open a name that exists.
bool CommandAssembly::begin_command()
{
  if (start_window.open)
  {
    fprintf(stderr, "WARNING: start or cancel current START window first ...\n");
    return false;
  }
  // This call also removes the list of a command that has ended, which frees the name for the next
  // one.
  if (poll_run())
  {
    fprintf(stderr, "WARNING: wait until the running command has ended ...\n");
    return false;
  }
  delete_written_list();
  return true;
}

void CommandAssembly::append_verbose(std::string* command) const
{
  if (run.verbose) *command += " -v";
}

void CommandAssembly::delete_written_list() { remove_list(&written_list); }

// An empty path returns early, so repeated calls do no harm and leave the tracking entry of a list
// held elsewhere alone. That matters because list_tracking is a single field shared by all three
// holders.
void CommandAssembly::remove_list(std::string* path)
{
  if (path->empty()) return;
  unlink(path->c_str());
  path->clear();
  untrack_created(list_tracking);
  list_tracking = -1;
}

bool CommandAssembly::write_file_list(bool* any_text)
{
  const std::string path = join_path(start_dir, list_name());
  // created exclusively: an existing file of that name is never overwritten; a signal that ends the
  // front-end removes it as it removes every file a run made
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
  if (file == nullptr)
  {
    if (fd >= 0) close(fd);
    print_error("ERROR: cannot open '%s'\n", list_name().c_str());
    return false;
  }
  // The path is recorded only once the file has been created, so a file that already existed under
  // this name is never taken for our own and deleted.
  written_list = path;
  list_tracking = track_created_file(path.c_str());
  bool any = false;
  LASreadOpener* opener = files->get_opener();
  for (I32 i = 0; i < files->count(); i++)
  {
    // Without an active clip box every file is listed; with one, only those that overlap it. The
    // result is stored per file because open_start_window shows the listed names from it.
    const bool listed = !clip->active || files->overlaps(i, *clip);
    files->file(i).in_file_list = listed;
    if (!listed) continue;
    any = true;
    fprintf(file, "%s\n", files->name(i).c_str());
    if (opener->get_file_format(static_cast<U32>(i)) == LASreadOpener::FORMAT_TXT) *any_text = true;
  }
  // Output is buffered, so a full disk may show up only when the file is closed. An empty list is
  // not a failure: it gives a warning and still returns true.
  const bool written = fclose(file) == 0;
  if (!written) print_error("ERROR: cannot write '%s'\n", list_name().c_str());
  if (!any) fprintf(stderr, "WARNING: no file overlaps the clip area\n");
  return written;
}

// Adds either the list file or the one selected file, then the parse options if text input is
// among them. Nothing is added when no file is loaded, or when a single file is wanted but none is
// selected.
void CommandAssembly::append_input(std::string* command, bool force_merged, bool allow_cores)
{
  if (files->count() == 0) return;
  bool text_options = false;
  LASreadOpener* opener = files->get_opener();
  if (processes_all_files())
  {
    *command += " -lof " + command_word(list_name());
    // Merging and several cores exclude each other here, and merging wins. The core count is
    // written only from 2 jobs up.
    if (force_merged || run.merge)
      *command += " -merged";
    else if (allow_cores && run.with_cores && run.jobs_enabled && run.job_count >= 2)
      *command += text_format(" -cores %d", run.job_count);
    if (!write_file_list(&text_options)) return;
  }
  else
  {
    if (!files->has_selection()) return;
    const I32 selected = files->selected_file;
    *command += " -i " + quote_word(files->name(selected));
    text_options = opener->get_file_format(static_cast<U32>(selected)) == LASreadOpener::FORMAT_TXT;
    if (clip->active && !files->overlaps(selected, *clip))
      fprintf(stderr, "WARNING: selected file does not overlap the clip area\n");
  }
  // The parse string and the line skip concern text files only, so they are left out unless a file
  // named in this command has that format.
  if (!text_options) return;
  const char* parse = opener->get_parse_string();
  if (parse && parse[0]) *command += " -iparse " + command_word(parse);
  if (opener->get_skip_lines() != 0) *command += text_format(" -iskip %d", opener->get_skip_lines());
}

void CommandAssembly::append_filter_transform_clip(std::string* command, bool filter, bool transform,
                                                   bool with_clip) const
{
  // Items are written in the order they were added, each with its dash: "first_only" becomes "
  // -first_only".
  if (filter)
    for (const std::string& item : items.filter_items) *command += " -" + item;
  if (transform)
    for (const std::string& item : items.transform_items) *command += " -" + item;
  if (with_clip && clip->active)
  {
    // A square tile is given by its lower left corner and side length, any other box by its lower
    // left and upper right corners.
    if (clip->square_tile)
      *command +=
          text_format(" -inside_tile %.10g %.10g %.10g", clip->lower_left_x, clip->lower_left_y, clip->tile_size);
    else
      *command += text_format(" -inside %.10g %.10g %.10g %.10g", clip->lower_left_x, clip->lower_left_y,
                              clip->upper_right_x, clip->upper_right_y);
  }
}

void CommandAssembly::append_output(std::string* command, const char* output_format, bool force_merged,
                                    bool no_format) const
{
  if (!run.output_dir.empty()) *command += " -odir " + quote_word(run.output_dir);
  if (!run.appendix.empty()) *command += " -odix " + quote_word(run.appendix);
  // The opposite of processes_all_files for scopes 0 and 1. A file name is used only when one
  // output results, since several separate outputs cannot share it.
  const bool single_input = run.scope == 0 || files->count() < 2;
  if (!run.file_name.empty() && (single_input || force_merged || run.merge))
  {
    if (output_format == nullptr)
    {
      *command += " -o " + quote_word(run.file_name);
      return;
    }
    std::string name = run.file_name;
    const size_t n = name.size();
    // Replaces an extension of exactly three characters: "tiles.pcz" with format "las" becomes
    // "tiles.las". A longer one stays, so "tiles.copc" becomes "tiles.copc.las". The search from n
    // - 3 rejects names with another dot in the last three characters, such as "a.b.c".
    if (n >= 4 && name[n - 4] == '.' && name.find('.', n - 3) == std::string::npos) name.resize(n - 4);
    *command += " -o " + quote_word(name + "." + output_format);
    return;
  }
  if (output_format && !no_format) *command += text_format(" -o%s", output_format);
}

void CommandAssembly::append_projection(std::string* command, const GeoConverter& converter) const
{
  *command += projection.text(converter);
}

// Takes over the assembled command and the list written for it. Each failing path deletes that
// list, because no window will own it.
bool CommandAssembly::open_start_window(const std::string& command)
{
  if (start_window.open)
  {
    fprintf(stderr, "WARNING: start or cancel current START window first ...\n");
    delete_written_list();
    return false;
  }
  fprintf(stderr, "%s\n", command.c_str());
  std::vector<std::string> words;
  // A program name alone, with no option after it, is not accepted.
  if (!split_command(command, &words) || words.size() < 2)
  {
    fprintf(stderr, "WARNING: insufficient command options ...\n");
    delete_written_list();
    return false;
  }
  start_window = StartWindow();
  start_window.open = true;
  start_window.command = command;
  // Ownership of the list moves to the window; clearing written_list keeps the next
  // delete_written_list from removing it. The tracking entry stays as it is, because the file is
  // the same.
  start_window.list_file = written_list;
  written_list.clear();
  // The in_file_list marks are set only while a list is written, so without one they could still
  // be those of an earlier command.
  if (!start_window.list_file.empty())
  {
    for (I32 i = 0; i < files->count(); i++)
      if (files->file(i).in_file_list) start_window.listed_files.push_back(files->name(i));
  }
  return true;
}

void CommandAssembly::cancel()
{
  remove_list(&start_window.list_file);
  start_window = StartWindow();
}

// Runs the edited text, not the stored command. An unbalanced quote leaves the window open so that
// the text can be corrected; every later outcome, success or not, closes it.
bool CommandAssembly::start(const std::string& edited)
{
  if (!start_window.open) return false;
  if (edited != start_window.command)
    fprintf(stderr, "command was manually edited. new command:\n%s\n", edited.c_str());
  std::vector<std::string> words;
  if (!split_command(edited, &words))
  {
    fprintf(stderr, "WARNING: unbalanced quote in the command. nothing started\n");
    return false;
  }
  bool ran = false;
  if (words.empty())
  {
    fprintf(stderr, "WARNING: insufficient command options ...\n");
  }
  else
  {
    // the program is always the bare name inside the program's folder
    const std::string& program = words[0];
    const std::string path = join_path(program_dir, program);
    // A slash, "." or ".." in place of a program name is refused, which keeps the path directly
    // inside program_dir. The access call then requires that the file can be executed.
    if (program.empty() || program.find('/') != std::string::npos || program == "." || program == ".." ||
        access(path.c_str(), X_OK) != 0)
    {
      print_error("ERROR: cannot find '%s' in '%s'\n", program.c_str(), program_dir.c_str());
    }
    else
    {
      ran = program_run.start(path, words, start_dir);
    }
  }
  // the list stays until the command that reads it has ended
  if (ran) std::swap(run_list, start_window.list_file);
  cancel();
  return ran;
}

// Meant to be called repeatedly during a run. The list is removed at the first call that finds the
// program ended, and later calls then find an empty path.
bool CommandAssembly::poll_run()
{
  if (program_run.poll()) return true;
  remove_list(&run_list);
  return false;
}

bool CommandAssembly::finish_run()
{
  // The result is kept in a variable because the list may be removed only after the program has
  // ended.
  const bool succeeded = program_run.finish();
  remove_list(&run_list);
  return succeeded;
}
