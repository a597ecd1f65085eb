#ifndef GUI_COMMAND_ASSEMBLY_HPP
#define GUI_COMMAND_ASSEMBLY_HPP

// The assembly of a tool's command from the front-end's choices, and its run. A tool's panel
// callback checks `begin_command`, writes its program name, calls append_verbose, append_input,
// append_filter_transform_clip, its own options, append_output and append_projection in this order
// and hands the text to open_start_window; START splits the (possibly edited) text with the one
// quoting rule and starts the program from the program's folder in the start directory.
//
// The file list of "process all files" is written when the input part is assembled, belongs to the
// START window that shows the command, and is deleted exactly once: after START's run, or on
// CANCEL, or when the command never reaches a window.

#include "gui/process_spawn.hpp"
#include "gui/start_window.hpp"
#include "pointlib/types.hpp"

#include <string>
#include <utility>
#include <vector>

class GeoConverter;
class LoadedFiles;
struct ClipBox;

// filter and transform items: the three filter list boxes (10, 11, 12) and the two transform list
// boxes (31, 32) with their value field and "ADD"
struct ItemLists
{
  static constexpr size_t MAX_ITEMS = 64;
  I32 filter_choice[3] = {0, 0, 0};  // coordinates, classification or return, various criteria
  F64 filter_value = 0.0;            // as typed: written back with the fewest digits that read back the same
  I32 transform_choice[2] = {0, 0};  // coordinates, other items
  F64 transform_value = 0.0;
  std::vector<std::string> filter_items;
  std::vector<std::string> transform_items;
  I32 filter_clicked = -1;
  I32 transform_clicked = -1;

  // a filter list box was chosen: the others go blank
  void choose_filter(I32 box, I32 entry);
  void choose_transform(I32 box, I32 entry);
  // whether the value field and "ADD" are enabled
  bool filter_needs_value() const;
  bool filter_can_add() const;
  bool transform_needs_value() const;
  bool transform_can_add() const { return transform_needs_value(); }
  // "ADD": the item of the chosen entry, with the filter option of the entry's sense where the entry
  // is named after none ("keep_scan_angle_above" adds "drop_scan_angle_below"); the list boxes go
  // blank. False when nothing was added.
  bool add_filter();
  bool add_transform();
  // a click on an item: the second click on the same item deletes it
  void click_filter(I32 index);
  void click_transform(I32 index);
};

// the entries of the list boxes as they are shown, entry 0 (blank) left out
const std::vector<const char*>& filter_entries(I32 box);
const std::vector<const char*>& transform_entries(I32 box);

// the projection rollout
struct ProjectionChoice
{
  I32 type = 0;  // 0 none, 1 UTM, 2 SP83, 3 SP27, 4 longlat, 6 LCC, 7 TM, 8 EPSG, 9 ECEF
  I32 zone = 0;
  bool northern = true;
  F64 false_easting = 0.0, false_northing = 0.0, center_long = 0.0, origin_lat = 0.0;
  F64 first_parallel = 0.0, second_parallel = 0.0, scale_factor = 0.0;
  I32 units = 0;            // 0 meter, 1 feet, 2 survey feet
  I32 datum = 0;            // index into datum_names, 0 blank
  I32 elevation_units = 0;  // 0 meter, 1 feet, 2 survey feet
  I32 vertical_datum = 0;   // EPSG code, 0 none
  I32 geoid = 0;            // code, 0 none
  // the entries of "zone / name: " (id, text)
  std::vector<std::pair<I32, std::string>> zones;

  // which controls are enabled
  struct Enabled
  {
    bool zone = false, northern = false, false_easting = false, false_northing = false, units = false,
         center_long = false, origin_lat = false, parallels = false, scale_factor = false, datum = false,
         elevation_units = false, vertical_datum = false, geoid = false;
  } enabled;

  // the type list box (40): fills the zone list, sets the defaults and the enabled controls;
  // `epsg_list` is the user EPSG list for type 8
  void choose_type(I32 new_type, const GeoConverter& converter,
                   const std::vector<std::pair<I32, std::string>>& epsg_list);
  // "vertical datum: " (41)
  void choose_vertical_datum(I32 code);
  // the option text (empty for type 0)
  std::string text(const GeoConverter& converter) const;
};

// "wgs84", "nad83", ... with index 1 to 9 (0 is the blank entry)
const std::vector<const char*>& datum_names();

// the jobs, scope and output choices of the right column
struct RunChoices
{
  I32 processors = 1;
  I32 jobs_choice = 0;
  I32 job_count = 1;
  I32 scope = 1;  // 0 "selected file only", 1 "process all files"
  bool merge = false;
  std::string output_dir, appendix, file_name;
  bool verbose = false;
  // the state of the controls that scope and merge drive
  bool with_cores = true;
  bool with_output = true;
  bool jobs_enabled = true;
  bool jobs_open = false;
  bool merge_enabled = true;
  bool file_name_enabled = false;

  // the jobs radio group (993); the job count is capped at 64
  void choose_jobs(I32 choice);
  std::string jobs_title() const;
  // "selected file only" / "process all files" (994) and "merge files into one" (995)
  void choose_scope(I32 new_scope);
  void choose_merge(bool checked);
};

class CommandAssembly
{
public:
  ItemLists items;
  ProjectionChoice projection;
  RunChoices run;
  StartWindow start_window;

  // files and clip box of the front-end; start_dir and program_dir are absolute
  CommandAssembly(LoadedFiles* files, const ClipBox* clip, std::string start_dir, std::string program_dir);
  ~CommandAssembly();
  CommandAssembly(const CommandAssembly&) = delete;
  CommandAssembly& operator=(const CommandAssembly&) = delete;

  // false after "WARNING: start or cancel current START window first ..." while a START window is
  // open: nothing is assembled (and no file list written) then
  bool begin_command();
  void append_verbose(std::string* command) const;
  void append_input(std::string* command, bool force_merged, bool allow_cores);
  void append_filter_transform_clip(std::string* command, bool filter, bool transform, bool clip) const;
  void append_output(std::string* command, const char* format, bool force_merged, bool no_format) const;
  void append_projection(std::string* command, const GeoConverter& converter) const;
  // shows the command in the START window; false after a WARNING (the list written for it deleted)
  bool open_start_window(const std::string& command);

  // START with the window's (possibly edited) text: runs the program and closes the window; false
  // when the text cannot be split (the window stays) or the program did not run cleanly
  bool start(const std::string& edited);
  // CANCEL: closes the window and deletes its file list
  void cancel();

  // the command that START runs while the window goes on: true while it runs (what it wrote so far
  // passed on); once it ended, the file list it was given is removed
  bool poll_run();
  // waits for the running command's end; whether it ended with exit code 0
  bool finish_run();
  bool run_going() const { return program_run.running(); }
  // how the last command ended ("'specktrim' ended with exit code 1: ERROR: ..."), for the window
  const std::string& run_outcome() const { return program_run.outcome(); }
  bool run_failed() const { return program_run.failed(); }
  // the name of the file list, "file_list.<pid>.txt"
  std::string list_name() const;
  const std::string& get_start_dir() const { return start_dir; }
  const std::string& get_program_dir() const { return program_dir; }

private:
  LoadedFiles* files;
  const ClipBox* clip;
  std::string start_dir;
  std::string program_dir;
  std::string written_list;  // the file list the command being assembled wrote, absolute
  ProgramRun program_run;
  std::string run_list;  // the file list of the running command
  // the file list's entry among the files a signal that ends the front-end removes (-1: none)
  int list_tracking = -1;

  bool processes_all_files() const;
  bool write_file_list(bool* any_text);
  void delete_written_list();
  // removes the file list at `path` (the one written or the START window's) and forgets it
  void remove_list(std::string* path);
};

#endif
