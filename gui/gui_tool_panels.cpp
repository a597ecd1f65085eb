/*
 * Draws the option panels of two tools, whose widgets write straight into the panel's fields.
 * After the widgets, clamp() runs if no item is being edited, and then refusal() decides whether
 * RUN is enabled, so RUN is judged on the values of the same frame. VIEW and RUN hand the shared
 * command assembly to the panel, and RUN adds the converter.
 */
#include "gui/gui_main.hpp"

#include "gui/command_assembly.hpp"
#include "gui/tool_panels.hpp"

#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

namespace {

// The value is the entry's index itself, and name() is called with it before the list opens, so it
// must already be an index that name() accepts.
void list_combo(const char* label, I32* value, I32 count, const char* (*name)(I32))
{
  if (ImGui::BeginCombo(gui_fitted(label), name(*value)))
  {
    for (I32 i = 0; i < count; i++)
    {
      // The index as id keeps entries with equal text apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(name(i)[0] ? name(i) : " ", i == *value)) *value = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

const char* echocheck_format(I32 index) { return index == 0 ? "las" : "pcz"; }

// RUN, greyed while the program would refuse a field as typed, with the reason above it in red
void run_button(const std::string& refusal, const std::function<void()>& run)
{
  if (!refusal.empty()) ImGui::TextColored(ImVec4(0.8f, 0.0f, 0.0f, 1.0f), "%s", refusal.c_str());
  // Reported in each frame, empty or not, so that the reported text follows the fields.
  gui_panel_refusal(refusal);
  ImGui::BeginDisabled(!refusal.empty());
  // run() is called at once, inside this function, so the panel pointer its lambda captures is not
  // kept beyond the frame.
  if (ImGui::Button("RUN")) run();
  ImGui::EndDisabled();
  gui_control_rect("tool_1");
}

}  // namespace

void draw_noise_panel(NoisePanel* panel)
{
  if (ImGui::Button("VIEW")) panel->view(&gui_assembly());
  gui_control_rect("tool_0");
  ImGui::InputInt(gui_fitted("sample points:"), &panel->sample_points, 0);
  ImGui::Separator();
  ImGui::Checkbox("horizontal feet", &panel->horizontal_feet);
  ImGui::Checkbox("vertical feet", &panel->vertical_feet);
  ImGui::InputText(gui_fitted("step_xy:"), &panel->step_xy);
  gui_control_rect("step_xy");
  ImGui::InputText(gui_fitted("step_z:"), &panel->step_z);
  gui_control_rect("step_z");
  ImGui::InputText(gui_fitted("isolated:"), &panel->isolated);
  gui_control_rect("isolated");
  const char* modes[3] = {"remove noise points", "classify as noise (7)", "classify as ..."};
  for (I32 m = 0; m < 3; m++)
  {
    if (ImGui::RadioButton(modes[m], panel->mode == m)) panel->mode = m;
    const std::string id = "tool_9_" + std::to_string(m);
    gui_control_rect(id.c_str());
  }
  ImGui::BeginDisabled(!panel->code_enabled());
  ImGui::InputInt(gui_fitted("classification code:"), &panel->classification_code, 0);
  ImGui::EndDisabled();
  const bool ignore_open = ImGui::CollapsingHeader("ignore points ...");
  gui_control_rect("ignore");
  if (ignore_open)
  {
    for (int i = 0; i < 5; i++)
    {
      // The five combos share the label "##ignore"; without the pushed index ImGui would treat
      // them as one widget.
      ImGui::PushID(i);
      list_combo("##ignore", &panel->ignored_class[i], 19, ignore_class_name);
      ImGui::PopID();
      gui_control_rect(("ignore_" + std::to_string(i)).c_str());
    }
  }
  list_combo("output:", &panel->output_format, 4, noise_output_format);
  gui_control_rect("output_format");
  // Clamping waits until no item is active, because it could rewrite a number that is only half
  // typed, such as the 5 on the way to 500.
  if (!ImGui::IsAnyItemActive()) panel->clamp();
  run_button(panel->refusal(), [panel] { panel->run(&gui_assembly(), gui_converter()); });
}

void draw_echocheck_panel(EchocheckPanel* panel)
{
  if (ImGui::Button("VIEW")) panel->view(&gui_assembly());
  gui_control_rect("tool_0");
  ImGui::InputInt(gui_fitted("sample points:"), &panel->sample_points, 0);
  ImGui::Separator();
  const char* modes[2] = {"repair number of returns", "report return distances"};
  for (I32 m = 0; m < 2; m++)
  {
    if (ImGui::RadioButton(modes[m], panel->mode == m)) panel->mode = m;
    const std::string id = "tool_11_" + std::to_string(m);
    gui_control_rect(id.c_str());
  }
  // The field is greyed rather than left out, so the rows below do not move when the mode changes.
  ImGui::BeginDisabled(!panel->bin_size_enabled());
  ImGui::InputText(gui_fitted("bin size:"), &panel->bin_size);
  ImGui::EndDisabled();
  list_combo("format:", &panel->output_format, 2, echocheck_format);
  if (!ImGui::IsAnyItemActive()) panel->clamp();
  run_button(panel->refusal(), [panel] { panel->run(&gui_assembly(), gui_converter()); });
}
