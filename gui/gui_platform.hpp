#ifndef GUI_GUI_PLATFORM_HPP
#define GUI_GUI_PLATFORM_HPP

// Everything the front-end asks of the window system, in one place: whether a display exists, the
// GLUT window with its callbacks and main loop, the mouse cursor, the clipboard, and reading back
// the drawn frame.

#include <string>

namespace platform {

// whether the X display can be opened (checked before GLUT, which would end the process itself); a
// display that refuses connections is tried again for about half a second. The connection found is
// held until open_window has made the window, so that the server cannot reset between the two.
bool has_display();

struct Callbacks
{
  void (*display)();
  void (*reshape)(int width, int height);
  void (*keyboard)(unsigned char key, int x, int y);
  void (*keyboard_up)(unsigned char key, int x, int y);
  void (*special)(int key, int x, int y);
  void (*special_up)(int key, int x, int y);
  void (*mouse)(int button, int state, int x, int y);
  void (*motion)(int x, int y);
  void (*timer)();  // every 50 milliseconds
};

// opens the window (double-buffered RGB with depth) at (0, 0) with the size and title; a failure of
// GLUT prints "ERROR: cannot open the graphical front-end: " with GLUT's reason and ends the process
// with exit code 1
void open_window(int* argc, char** argv, int width, int height, const char* title, const Callbacks& callbacks);
// runs the event loop; never returns: closing the window ends the process as quit does
[[noreturn]] void run();
// ends the front-end the way every program ends: exit code 0, or 1 when an ERROR line was printed
[[noreturn]] void quit();
void redisplay();
void swap_buffers();

enum class Cursor
{
  INHERIT,
  WAIT,
  CROSSHAIR
};
void set_cursor(Cursor cursor);

// puts the text on the clipboard through xclip; a WARNING when xclip is missing or fails
void copy_to_clipboard(const std::string& text);

// writes the back buffer's pixels as a binary PPM through a temporary file; false on failure
bool write_screenshot(const std::string& path, int width, int height);

}  // namespace platform

#endif
