#ifndef GUI_LOADED_FILES_HPP
#define GUI_LOADED_FILES_HPP

// The files loaded into the front-end: one LASfile per name of the read opener (same indexes), the
// selection and focus, and the scene they span. Files are read only as far as their header (and
// their spatial index, whose outline is traced once at load).

#include "gui/LASfile.hpp"
#include "pointlib/types.hpp"

#include <string>
#include <vector>

class LASreadOpener;
struct ClipBox;

// the part of a path after its last '/' (the whole path without one)
std::string file_name_part(const std::string& path);

class LoadedFiles
{
public:
  // the scene's bounds over the files that hold points (0 to 1 in every axis before the first)
  F64 scene_min[3] = {0.0, 0.0, 0.0};
  F64 scene_max[3] = {1.0, 1.0, 1.0};
  F64 scene_width = 1.0;
  F64 scene_height = 1.0;
  F64 scene_center_x = 0.0;
  F64 scene_center_y = 0.0;
  I32 selected_file = -1;
  bool focus_mode = false;

  // the program path lets each file's converter find the EPSG tables beside the program, wherever
  // the program was started
  explicit LoadedFiles(LASreadOpener* opener, const std::string& program_path = "")
      : opener(opener), program_path(program_path)
  {}

  // loads every name of the opener from the file count on; names that cannot be opened, or that
  // hold a line break (they could not stand in a file list), are dropped from the opener
  void load_files();
  // removes file i; nothing when i is not a loaded file
  void remove_file(I32 i);
  // removes every file whose box overlaps the clip box (touching counts)
  void remove_files_in_clip_box(const ClipBox& clip);
  // whether file i's box overlaps the clip box, in scene coordinates
  bool overlaps(I32 i, const ClipBox& clip) const;

  I32 count() const { return static_cast<I32>(files.size()); }
  const LASfile& file(I32 i) const { return files[static_cast<size_t>(i)]; }
  LASfile& file(I32 i) { return files[static_cast<size_t>(i)]; }
  bool has_selection() const { return selected_file >= 0 && selected_file < count(); }
  // the name as the opener holds it
  std::string name(I32 i) const;
  // the names of all files joined by one blank (the "C" key's clipboard text)
  std::string all_names() const;
  // the texts of the file list, in load order
  std::vector<std::string> list_entries() const;

  // the information texts of the selected file, in the column's order (reset texts without one)
  std::vector<std::string> info_texts() const;

  LASreadOpener* get_opener() const { return opener; }

  // The ERROR line the window shows: the cause of the last file that could not be loaded (the first
  // line its opening printed, such as its wrong signature, not the lines that follow from it) while no
  // ERROR line came after them; else the last ERROR line.
  std::string shown_error() const;

private:
  LASreadOpener* opener;
  std::string program_path;
  std::vector<LASfile> files;
  bool scene_set = false;              // a file holding points has set the scene bounds
  std::string load_cause;              // the first ERROR line of the last file that could not be loaded
  unsigned long lines_after_load = 0;  // the ERROR lines printed once that file's were

  bool load_one(const char* name, LASfile* record);
  void widen_scene(const LASfile& record);
};

#endif
