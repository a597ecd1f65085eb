// What a user at a desktop, with no terminal for the standard error, needs to know: the command that
// runs, how the last one ended, and the last ERROR line of the window itself (a file it could not load).

#include "gui/gui_window.hpp"

#include <imgui.h>

#include <string>

void draw_messages(const FrontEnd& fe)
{
  const ImVec4 red(0.8f, 0.0f, 0.0f, 1.0f);
  ImGui::PushTextWrapPos(0.0f);
  if (fe.assembly.run_going())
    ImGui::TextUnformatted("running the command ...");
  else if (fe.assembly.run_failed())
    ImGui::TextColored(red, "%s", fe.assembly.run_outcome().c_str());
  else if (!fe.assembly.run_outcome().empty())
    ImGui::TextUnformatted(fe.assembly.run_outcome().c_str());
  const std::string error = fe.files.shown_error();
  if (!error.empty()) ImGui::TextColored(red, "%s", error.c_str());
  ImGui::PopTextWrapPos();
}
