#include "gui/gui_platform.hpp"

#include "gui/process_spawn.hpp"
#include "pointlib/error_line.hpp"
#include "tools/common/tool_run.hpp"

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {

namespace {

Callbacks installed;
const unsigned TIMER_MILLISECONDS = 50;

void on_timer(int)
{
  if (installed.timer) installed.timer();
  glutTimerFunc(TIMER_MILLISECONDS, on_timer, 0);
}

// whether a program is found in one of the PATH's folders
bool on_path(const char* name)
{
  const char* path = getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size())
  {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The connection that found the display, held until the window is made. An X server without other
// clients resets when its last client leaves and refuses connections for a moment: closing this
// one before GLUT connects could leave GLUT no display.
Display* held_display = nullptr;
bool window_made = false;

// A display named but refusing connections is tried again this often, this far apart, before it
// counts as absent: a server resetting after its previous last client ended takes a moment.
const int DISPLAY_ATTEMPTS = 10;
const auto DISPLAY_RETRY_PAUSE = std::chrono::milliseconds(50);

// GLUT's fatal errors as the program's own ERROR line, then the end of the process with exit code 1:
// GLUT carries on after a handler of its errors returns, into a crash
[[noreturn]] __attribute__((format(printf, 1, 0))) void on_glut_error(const char* format, va_list arguments)
{
  char message[512];
  vsnprintf(message, sizeof(message), format, arguments);
  if (window_made)
    print_error("ERROR: graphical front-end: %s\n", message);
  else
    print_error("ERROR: cannot open the graphical front-end: %s\n", message);
  exit(1);
}

// A lost connection to the X server (the server ended or went away) as the program's own ERROR line,
// then the end of the process with exit code 1 (Xlib ends the process itself when this returns).
// The exit handlers are passed over: the window system's would talk to the server that is gone.
[[noreturn]] int on_x_connection_lost(Display* display)
{
  const char* name = display ? DisplayString(display) : nullptr;
  print_error("ERROR: graphical front-end: X connection to %s broken\n", name ? name : "the display");
  fflush(nullptr);
  _exit(1);
}

}  // namespace

bool has_display()
{
  if (held_display != nullptr) return true;
  const char* name = getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  XSetIOErrorHandler(on_x_connection_lost);
  for (int attempt = 0; attempt < DISPLAY_ATTEMPTS; attempt++)
  {
    if (attempt > 0) std::this_thread::sleep_for(DISPLAY_RETRY_PAUSE);
    held_display = XOpenDisplay(name);
    if (held_display != nullptr) return true;
  }
  return false;
}

void open_window(int* argc, char** argv, int width, int height, const char* title, const Callbacks& callbacks)
{
  installed = callbacks;
  glutInitErrorFunc(on_glut_error);
  glutInit(argc, argv);
  // a closed window returns from the event loop, so that run ends the process as quit does
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowPosition(0, 0);
  glutInitWindowSize(width, height);
  glutCreateWindow(title);
  window_made = true;
  // after GLUT's start, which could set a handler of its own
  XSetIOErrorHandler(on_x_connection_lost);
  // GLUT's own connection keeps the server from resetting from now on
  if (held_display != nullptr) XCloseDisplay(held_display);
  held_display = nullptr;
  glutDisplayFunc(callbacks.display);
  glutReshapeFunc(callbacks.reshape);
  glutKeyboardFunc(callbacks.keyboard);
  glutKeyboardUpFunc(callbacks.keyboard_up);
  glutSpecialFunc(callbacks.special);
  glutSpecialUpFunc(callbacks.special_up);
  glutMouseFunc(callbacks.mouse);
  glutMotionFunc(callbacks.motion);
  glutPassiveMotionFunc(callbacks.motion);
  glutTimerFunc(TIMER_MILLISECONDS, on_timer, 0);
}

void run()
{
  glutMainLoop();
  quit();
}

void quit() { exit_tool(0, false); }

void redisplay() { glutPostRedisplay(); }

void swap_buffers() { glutSwapBuffers(); }

void set_cursor(Cursor cursor)
{
  switch (cursor)
  {
  case Cursor::INHERIT: glutSetCursor(GLUT_CURSOR_INHERIT); break;
  case Cursor::WAIT: glutSetCursor(GLUT_CURSOR_WAIT); break;
  case Cursor::CROSSHAIR: glutSetCursor(GLUT_CURSOR_CROSSHAIR); break;
  }
}

void copy_to_clipboard(const std::string& text)
{
  if (!on_path("xclip"))
  {
    fprintf(stderr, "WARNING: cannot copy to the clipboard: 'xclip' is not installed\n");
    return;
  }
  if (!run_program_with_input("xclip", {"xclip", "-selection", "clipboard", "-i"}, text))
    fprintf(stderr, "WARNING: cannot copy to the clipboard\n");
}

bool write_screenshot(const std::string& path, int width, int height)
{
  if (width <= 0 || height <= 0) return false;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr)
  {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  fprintf(file, "P6\n%d %d\n255\n", width, height);
  // rows from the top
  for (int row = height - 1; row >= 0; row--) fwrite(&pixels[static_cast<size_t>(row) * width * 3], 1, width * 3, file);
  const bool written = fclose(file) == 0;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0)
  {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
