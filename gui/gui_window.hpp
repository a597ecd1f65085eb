#ifndef GUI_GUI_WINDOW_HPP
#define GUI_GUI_WINDOW_HPP

// The state of the front-end's window and the parts that draw and drive it: the three columns and
// the START, BROWSE and README windows (gui_window.cpp), the scene with its picking and clip box
// (gui_scene.cpp), and the hook of the end-to-end tests (gui_test_hook.cpp).

#include "geo/GeoConverter.hpp"
#include "gui/command_assembly.hpp"
#include "gui/file_browser.hpp"
#include "gui/gui_main.hpp"
#include "gui/loaded_files.hpp"
#include "gui/overlay_cache.hpp"
#include "gui/view_math.hpp"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LASreadOpener;

struct BrowseWindow
{
  bool open = false;
  bool directories = false;       // a directory browser (for the output folder)
  std::string* target = nullptr;  // the text field that receives the choice
  std::string title;
  std::unique_ptr<FileBrowser> browser;
  std::vector<std::string> extensions;
  std::vector<bool> checked;
  std::string directory_text;
  std::string new_directory = "tiles";
};

struct FrontEnd
{
  ToolPanel panel;
  std::unique_ptr<LASreadOpener> own_opener;
  LASreadOpener* opener;
  std::string program_path, program_dir, start_dir;
  GeoConverter converter;
  LoadedFiles files;
  ClipBox clip;
  ViewState overview, focus;
  Viewport viewport;
  CommandAssembly assembly;
  OverlayCache overlays;
  std::string overlay_names[3];
  ExtensionChoices extensions;
  FileBrowser browser;
  std::string wildcard = "*.pcz";
  std::string directory_text;
  std::string parse_string = "xyz";
  int skip_lines = 0;
  bool populate_header = false;
  bool directory_changed = false;
  BrowseWindow browse;
  bool readme_open = false;
  std::string readme_title;
  std::vector<std::string> readme_entries;
  std::string start_text;
  std::vector<std::pair<I32, std::string>> epsg_list;
  int window_width = 1024, window_height = 768;
  int frames_wanted = 0;
  bool keyboard_to_text = false;  // a text field had the keys at the end of the last frame
  std::string panel_refusal;      // why the tool's panel would not run as its fields stand
  bool left_down = false;
  std::map<std::string, std::array<float, 4>> control_rects;
  std::map<std::string, int> combo_choices;  // the index of the entry each combo shows, -1 for none
  // where the toolkit saw the pointer in the last frame, from which it judged whether the pointer is
  // over a column
  std::array<float, 2> frame_pointer{{-1.0f, -1.0f}};
  std::map<std::string, float> column_overflow;  // pixels by which a column's items reach past it
  std::string pending_shot;
  int hook_fd = -1;
  std::string hook_buffer;

  FrontEnd(const ToolPanel& panel, LASreadOpener* opener, const std::string& program_path,
           const std::string& program_dir, const std::string& start_dir);
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
};

// the columns and secondary windows of one frame
void draw_columns(FrontEnd& fe);
// below QUIT: the running command, how the last one ended, the window's own last ERROR line
void draw_messages(const FrontEnd& fe);
// loads the opener's new files and selects the first of them
void load_and_select(FrontEnd& fe);
void record_control_rect(FrontEnd& fe, const char* id);
// a key typed while no text field has the keyboard
void window_key(FrontEnd& fe, unsigned char key);

// the scene in the part of the window the columns leave free
void draw_scene(FrontEnd& fe);
void scene_mouse(FrontEnd& fe, int button, int state, int x, int y);
void scene_motion(FrontEnd& fe, int x, int y);

// the end-to-end tests' hook: commands read from the FIFO named by POINTSUITE_GUI_HOOK
void poll_test_hook(FrontEnd& fe);
// work of the hook that needs the finished frame (screenshots)
void after_frame(FrontEnd& fe);

// the columns' sizes in pixels
const int LEFT_COLUMN_WIDTH = 230;
const int RIGHT_COLUMN_WIDTH = 250;
const int BOTTOM_COLUMN_HEIGHT = 150;

#endif
