/*
 * Describes echocheck to the shared front-end as a title, a README and a drawing callback, and
 * prints the usage once the front-end returns.
 */
#include "tools/echocheck/echocheck_gui.hpp"

#include "gui/gui_main.hpp"
#include "gui/tool_panels.hpp"
#include "tools/echocheck/echocheck_options.hpp"

namespace {

// the panel's values live as long as the process
EchocheckPanel echocheck_panel;

// Takes no arguments, so the values edited in the panel persist between calls in the file-level
// object.
void draw_panel() { draw_echocheck_panel(&echocheck_panel); }

}  // namespace

int start_echocheck_gui(int argc, char* argv[], LASreadOpener* opener)
{
  const ToolPanel panel = {
      "echocheck - reports geometric return statistics and repairs 'number of returns' field based on GPS time",
      EchocheckPanel::README_ID, draw_panel, true, true};
  const int code = gui_main(argc, argv, opener, panel);
  print_echocheck_usage();
  return code;
}
