#include "gui/gui_main.hpp"

#include "geo/GeoConverter.hpp"
#include "geo/geo_table_files.hpp"
#include "gui/command_assembly.hpp"
#include "gui/file_browser.hpp"
#include "gui/gui_platform.hpp"
#include "gui/gui_window.hpp"
#include "gui/readme_epsg.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/error_line.hpp"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_impl_glut.h>
#include <imgui_impl_opengl2.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

FrontEnd* front_end = nullptr;

// The toolkit sees the mouse buttons and the keys as they are at each frame: a press and its release
// between two frames, or the clicks of two controls, would be lost to it (as on a busy machine, where
// the window draws seldom, or with keys a program types). Once a press or release of a button or key
// went to the toolkit, the events after it wait, in their order, for the next frame: each press and
// each release gets a frame of its own. The wheel's steps (buttons 3 and 4) and the pointer's motion
// are no state the toolkit holds and need no frame of their own.
enum class InputKind
{
  MOUSE_BUTTON,
  MOTION,
  KEY_DOWN,
  KEY_UP,
  SPECIAL_DOWN,
  SPECIAL_UP
};
struct InputEvent
{
  InputKind kind;
  int button, state, x, y;  // the key's code in `button` for the keys
  int modifiers;            // Shift, Ctrl and Alt as they were at the event: GLUT tells them only then
};
struct InputQueue
{
  bool held_since_frame = false;
  std::deque<InputEvent> waiting;
} input_queue;

// the modifier keys of an event, given to the toolkit after the backend set its own (which asks GLUT,
// whose answer holds only inside the event's callback)
void apply_modifiers(const InputEvent& event)
{
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = (event.modifiers & GLUT_ACTIVE_CTRL) != 0;
  io.KeyShift = (event.modifiers & GLUT_ACTIVE_SHIFT) != 0;
  io.KeyAlt = (event.modifiers & GLUT_ACTIVE_ALT) != 0;
}

void apply_input(FrontEnd& fe, const InputEvent& event)
{
  switch (event.kind)
  {
  case InputKind::MOUSE_BUTTON: {
    if (event.button <= GLUT_RIGHT_BUTTON) input_queue.held_since_frame = true;
    const bool columns = ImGui::GetIO().WantCaptureMouse;
    ImGui_ImplGLUT_MouseFunc(event.button, event.state, event.x, event.y);
    if (!columns || event.state == GLUT_UP) scene_mouse(fe, event.button, event.state, event.x, event.y);
    break;
  }
  case InputKind::MOTION:
    ImGui_ImplGLUT_MotionFunc(event.x, event.y);
    scene_motion(fe, event.x, event.y);
    break;
  case InputKind::KEY_DOWN: {
    // the key goes to a text field when one has the keyboard, else it acts on the window
    input_queue.held_since_frame = true;
    const bool text_field = ImGui::GetIO().WantCaptureKeyboard || ImGui::GetIO().WantTextInput;
    ImGui_ImplGLUT_KeyboardFunc(static_cast<unsigned char>(event.button), event.x, event.y);
    apply_modifiers(event);
    if (!text_field) window_key(fe, static_cast<unsigned char>(event.button));
    break;
  }
  case InputKind::KEY_UP:
    input_queue.held_since_frame = true;
    ImGui_ImplGLUT_KeyboardUpFunc(static_cast<unsigned char>(event.button), event.x, event.y);
    apply_modifiers(event);
    break;
  case InputKind::SPECIAL_DOWN:
    input_queue.held_since_frame = true;
    ImGui_ImplGLUT_SpecialFunc(event.button, event.x, event.y);
    apply_modifiers(event);
    break;
  case InputKind::SPECIAL_UP:
    input_queue.held_since_frame = true;
    ImGui_ImplGLUT_SpecialUpFunc(event.button, event.x, event.y);
    apply_modifiers(event);
    break;
  }
}

// an input event now, or after the frames its predecessors wait for
void take_input(const InputEvent& event)
{
  FrontEnd& fe = *front_end;
  fe.frames_wanted = 3;
  if (input_queue.held_since_frame || !input_queue.waiting.empty())
    input_queue.waiting.push_back(event);
  else
    apply_input(fe, event);
  platform::redisplay();
}

void display()
{
  FrontEnd& fe = *front_end;
  ImGui_ImplOpenGL2_NewFrame();
  // the GLUT backend starts the toolkit's frame itself
  ImGui_ImplGLUT_NewFrame();
  draw_columns(fe);
  ImGui::Render();
  draw_scene(fe);
  const ImGuiIO& io = ImGui::GetIO();
  glViewport(0, 0, static_cast<GLsizei>(io.DisplaySize.x), static_cast<GLsizei>(io.DisplaySize.y));
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  fe.keyboard_to_text = io.WantCaptureKeyboard || io.WantTextInput;
  after_frame(fe);
  platform::swap_buffers();
  // the waiting events up to the next press or release, for the next frame, drawn right away
  input_queue.held_since_frame = false;
  if (!input_queue.waiting.empty())
  {
    while (!input_queue.waiting.empty() && !input_queue.held_since_frame)
    {
      apply_input(fe, input_queue.waiting.front());
      input_queue.waiting.pop_front();
    }
    fe.frames_wanted = 4;
    platform::redisplay();
  }
  fe.frames_wanted = fe.frames_wanted > 0 ? fe.frames_wanted - 1 : 0;
}

void reshape(int width, int height)
{
  ImGui_ImplGLUT_ReshapeFunc(width, height);
  front_end->window_width = width;
  front_end->window_height = height;
  front_end->frames_wanted = 3;
  platform::redisplay();
}

void keyboard(unsigned char key, int x, int y) { take_input({InputKind::KEY_DOWN, key, 0, x, y, glutGetModifiers()}); }

// A key's release goes to the toolkit as its press did: a key it holds down (Backspace, Delete, the
// arrows, Home, End, Ctrl) would repeat in every frame after it, into the text being typed.
void keyboard_up(unsigned char key, int x, int y) { take_input({InputKind::KEY_UP, key, 0, x, y, glutGetModifiers()}); }

void special(int key, int x, int y) { take_input({InputKind::SPECIAL_DOWN, key, 0, x, y, glutGetModifiers()}); }

void special_up(int key, int x, int y) { take_input({InputKind::SPECIAL_UP, key, 0, x, y, glutGetModifiers()}); }

void mouse(int button, int state, int x, int y)
{
  take_input({InputKind::MOUSE_BUTTON, button, state, x, y, glutGetModifiers()});
}

void motion(int x, int y) { take_input({InputKind::MOTION, 0, 0, x, y, 0}); }

void timer()
{
  poll_test_hook(*front_end);
  // the running command's messages go on to the standard error as they come; its end shows at once
  const bool was_running = front_end->assembly.run_going();
  if (was_running && !front_end->assembly.poll_run()) front_end->frames_wanted = 3;
  if (front_end->frames_wanted > 0) platform::redisplay();
}

// the window ends (QUIT, closed) after the command it started has ended, and removes its list
void finish_run_at_exit()
{
  if (front_end != nullptr) front_end->assembly.finish_run();
}

}  // namespace

CommandAssembly& gui_assembly() { return front_end->assembly; }
const GeoConverter& gui_converter() { return front_end->converter; }
void gui_control_rect(const char* id) { record_control_rect(*front_end, id); }
void gui_panel_refusal(const std::string& reason) { front_end->panel_refusal = reason; }

int gui_main(int argc, char** argv, LASreadOpener* opener, const ToolPanel& panel)
{
  if (!platform::has_display())
  {
    print_error("ERROR: cannot open the graphical front-end: no display\n");
    return 1;
  }
  char cwd[PATH_MAX];
  const std::string current = getcwd(cwd, sizeof(cwd)) ? cwd : "/";
  const std::string program_path = running_program_path(argv[0]);
  const std::string program_dir = program_path.substr(0, program_path.find_last_of('/'));
  const std::string start_dir = choose_start_directory(current, program_dir);
  front_end = new FrontEnd(panel, opener, program_path, program_dir, start_dir);

  platform::Callbacks callbacks = {display, reshape, keyboard, keyboard_up, special, special_up, mouse, motion, timer};
  std::atexit(finish_run_at_exit);
  platform::open_window(&argc, argv, 1024, 768, panel.title, callbacks);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini
  ImGui::StyleColorsLight();
  ImGui_ImplGLUT_Init();
  ImGui_ImplOpenGL2_Init();
  if (opener) load_and_select(*front_end);
  front_end->frames_wanted = 3;
  platform::run();
}
