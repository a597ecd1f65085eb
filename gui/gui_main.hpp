#ifndef GUI_GUI_MAIN_HPP
#define GUI_GUI_MAIN_HPP

#include <string>

// The front-end's window: a tool hands over its title, README id and panel; the window loads the
// opener's files, shows them, lets the user choose the options of the shared stages and of the tool
// and runs the assembled command. Started without a display it prints an ERROR line and returns 1;
// otherwise it never returns (the quit paths end the process with exit code 0).

class LASreadOpener;
class CommandAssembly;
class GeoConverter;

struct ToolPanel
{
  const char* title;
  int readme_id;
  void (*draw_panel)();  // draws the tool's own controls into the right column, every frame
  bool with_output;
  bool with_cores;
};

int gui_main(int argc, char** argv, LASreadOpener* opener, const ToolPanel& panel);

// what a tool's panel uses while it draws
CommandAssembly& gui_assembly();
const GeoConverter& gui_converter();
// records the rectangle of the item drawn last under the id (for the end-to-end tests' dump)
void gui_control_rect(const char* id);
// the reason the tool's panel refuses to run as its fields stand (empty when it would run), for the
// test hook's state
void gui_panel_refusal(const std::string& reason);
// narrows the next field, when needed, so that its label shows whole in the rest of the row; returns
// the label, to be handed to the field
const char* gui_fitted(const char* label);

// the two tools' panels, drawn over their data in gui/tool_panels.hpp
struct NoisePanel;
struct EchocheckPanel;
void draw_noise_panel(NoisePanel* panel);
void draw_echocheck_panel(EchocheckPanel* panel);

#endif
