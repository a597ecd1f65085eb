/*
 * Hands gui_main a panel descriptor whose draw callback works on one static noise_panel; once
 * gui_main returns, the usage is printed and its code is passed on unchanged.
 */
#include "tools/specktrim/specktrim_gui.hpp"

#include "gui/gui_main.hpp"
#include "gui/tool_panels.hpp"
#include "tools/specktrim/specktrim_options.hpp"

namespace {

// the panel's values live as long as the process
NoisePanel noise_panel;

// The callback takes no argument, so the panel state is bound here.
void draw_panel() { draw_noise_panel(&noise_panel); }

}  // namespace

int start_gui(int argc, char* argv[], LASreadOpener* opener)
{
  const ToolPanel panel = {"specktrim - removes or flags isolated noise points in LiDAR files", NoisePanel::README_ID,
                           draw_panel, true, true};
  const int code = gui_main(argc, argv, opener, panel);
  print_specktrim_usage();
  return code;
}
