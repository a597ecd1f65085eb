#include "gui/gui_window.hpp"

#include "gui/gui_platform.hpp"
#include "io/openers/LASreadOpener.hpp"

#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The end-to-end tests drive the window through a FIFO named by this environment variable; without
// it the hook does nothing. Commands, one per line: "dump PATH" writes the state as JSON (with the
// rectangle of each control by id and the entry each combo shows), "shot PATH" writes the next frame
// as a PPM, "quit" ends the process with exit code 0.

namespace {

const char* HOOK_VARIABLE = "POINTSUITE_GUI_HOOK";

std::string json_string(const std::string& text)
{
  std::string out = "\"";
  for (unsigned char c : text)
  {
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += static_cast<char>(c);
    }
    else if (c < 0x20)
    {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    }
    else
    {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_strings(const std::vector<std::string>& texts)
{
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); i++) out += (i ? "," : "") + json_string(texts[i]);
  return out + "]";
}

std::string state_json(const FrontEnd& fe)
{
  std::vector<std::string> names;
  for (I32 i = 0; i < fe.files.count(); i++) names.push_back(fe.files.name(i));
  std::string out = "{\n";
  out += "\"files\": " + json_strings(names) + ",\n";
  out += "\"selected\": " + std::to_string(fe.files.selected_file) + ",\n";
  out += std::string("\"focus\": ") + (fe.files.focus_mode ? "true" : "false") + ",\n";
  out += "\"info\": " + json_strings(fe.files.info_texts()) + ",\n";
  out += std::string("\"keyboard_to_text\": ") + (fe.keyboard_to_text ? "true" : "false") + ",\n";
  out += std::string("\"clip_active\": ") + (fe.clip.active ? "true" : "false") + ",\n";
  out += "\"clip_toggle\": " + json_string(fe.clip.toggle_enabled ? fe.clip.toggle_label() : "") + ",\n";
  out += std::string("\"start_open\": ") + (fe.assembly.start_window.open ? "true" : "false") + ",\n";
  out += "\"start_command\": " + json_string(fe.assembly.start_window.command) + ",\n";
  out += "\"panel_refusal\": " + json_string(fe.panel_refusal) + ",\n";
  out += std::string("\"run_going\": ") + (fe.assembly.run_going() ? "true" : "false") + ",\n";
  out += "\"run_outcome\": " + json_string(fe.assembly.run_outcome()) + ",\n";
  out += "\"last_error\": " + json_string(fe.files.shown_error()) + ",\n";
  out += "\"projection_options\": " + json_string(fe.assembly.projection.text(fe.converter)) + ",\n";
  out += std::string("\"browse_open\": ") + (fe.browse.open ? "true" : "false") + ",\n";
  // the pointer as the last frame saw it, whether the columns take its buttons there, whether the
  // scene holds the left button down and whether a clip box is being picked
  out += "\"pointer\": [" + std::to_string(static_cast<int>(fe.frame_pointer[0])) + "," +
         std::to_string(static_cast<int>(fe.frame_pointer[1])) + "],\n";
  out += std::string("\"pointer_on_columns\": ") + (ImGui::GetIO().WantCaptureMouse ? "true" : "false") + ",\n";
  out += std::string("\"left_down\": ") + (fe.left_down ? "true" : "false") + ",\n";
  out += std::string("\"clip_picking\": ") + (fe.clip.pick_mode ? "true" : "false") + ",\n";
  // the entry each combo shows, as "chosen <control>": <index>
  out += "\"choices\": {";
  bool first_choice = true;
  for (const auto& choice : fe.combo_choices)
  {
    out += (first_choice ? "" : ",") + json_string("chosen " + choice.first) + ": " + std::to_string(choice.second);
    first_choice = false;
  }
  out += "},\n";
  out += "\"scene\": [" + std::to_string(fe.viewport.x) + "," +
         std::to_string(fe.window_height - fe.viewport.y - fe.viewport.height) + "," +
         std::to_string(fe.viewport.width) + "," + std::to_string(fe.viewport.height) + "],\n";
  // each file's box in window pixels, for clicks on the scene
  const ViewMatrices m = view_matrices(fe.files, fe.overview, fe.focus, fe.viewport);
  out += "\"boxes\": [";
  for (I32 i = 0; i < fe.files.count(); i++)
  {
    const LASheader& h = fe.files.file(i).header;
    F64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    project_to_window(m, fe.viewport, h.min_x, h.max_y, fe.files, &x0, &y0);
    project_to_window(m, fe.viewport, h.max_x, h.min_y, fe.files, &x1, &y1);
    char box[128];
    snprintf(box, sizeof(box), "%s[%.0f,%.0f,%.0f,%.0f]", i ? "," : "", x0, y0, x1, y1);
    out += box;
  }
  out += "],\n";
  out += "\"overflow\": [";
  // in whole pixels, -1 for a column not drawn yet
  const char* columns[3] = {"left", "right", "bottom"};
  for (int c = 0; c < 3; c++)
  {
    const auto found = fe.column_overflow.find(columns[c]);
    const int pixels = found == fe.column_overflow.end() ? -1 : static_cast<int>(std::ceil(found->second));
    out += (c ? "," : "") + std::to_string(pixels);
  }
  out += "],\n";
  out += "\"controls\": {";
  bool first = true;
  for (const auto& control : fe.control_rects)
  {
    char rect[128];
    snprintf(rect, sizeof(rect), "[%.0f,%.0f,%.0f,%.0f]", control.second[0], control.second[1], control.second[2],
             control.second[3]);
    out += (first ? "\n" : ",\n") + json_string(control.first) + ": " + rect;
    first = false;
  }
  return out + "\n}\n}\n";
}

// written through a temporary file, so that a reader never sees half of it
void write_file(const std::string& path, const std::string& content)
{
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return;
  const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

void run_command(FrontEnd& fe, const std::string& line)
{
  if (line == "quit") platform::quit();
  if (line.rfind("dump ", 0) == 0) write_file(line.substr(5), state_json(fe));
  if (line.rfind("shot ", 0) == 0)
  {
    fe.pending_shot = line.substr(5);
    fe.frames_wanted = 2;
  }
}

}  // namespace

void poll_test_hook(FrontEnd& fe)
{
  const char* fifo = getenv(HOOK_VARIABLE);
  if (fifo == nullptr || fifo[0] == '\0') return;
  // opened for reading and writing, so that the FIFO never reports an end between two writers
  if (fe.hook_fd < 0) fe.hook_fd = open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fe.hook_fd < 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fe.hook_fd, buffer, sizeof(buffer))) > 0) fe.hook_buffer.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = fe.hook_buffer.find('\n')) != std::string::npos)
  {
    const std::string line = fe.hook_buffer.substr(0, end);
    fe.hook_buffer.erase(0, end + 1);
    run_command(fe, line);
  }
}

void after_frame(FrontEnd& fe)
{
  if (fe.pending_shot.empty()) return;
  platform::write_screenshot(fe.pending_shot, fe.window_width, fe.window_height);
  fe.pending_shot.clear();
}
