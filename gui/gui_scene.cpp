/*
 * Draws the files' boxes, the clip box and the overlay lines with OpenGL in the part of the window
 * the columns leave free, and turns mouse events there into selections or clip corners. Drawing
 * and picking build their matrices from the same viewport and view states, so a click is resolved
 * against the view that draw_scene shows. A press sets left_down, motion moves a clip corner only
 * while left_down and pick_mode both hold, and the release orders the corners and ends picking.
 */
#include "gui/gui_window.hpp"

#include "gui/gui_platform.hpp"

#include <GL/freeglut.h>
#include <GL/gl.h>

namespace {

// the part of the window the columns leave free, in OpenGL's coordinates (y up)
Viewport scene_viewport(const FrontEnd& fe)
{
  Viewport v;
  v.x = LEFT_COLUMN_WIDTH;
  v.y = BOTTOM_COLUMN_HEIGHT;
  v.width = fe.window_width - LEFT_COLUMN_WIDTH - RIGHT_COLUMN_WIDTH;
  v.height = fe.window_height - BOTTOM_COLUMN_HEIGHT;
  // A window smaller than the columns gives zero or negative sizes here, and glViewport rejects
  // negative ones, so both are held to at least 1.
  if (v.width < 1) v.width = 1;
  if (v.height < 1) v.height = 1;
  return v;
}

// a window position of the mouse (y down) in the scene's viewport
bool in_scene(const FrontEnd& fe, int x, int y)
{
  const Viewport v = scene_viewport(fe);
  // The mouse counts y from the top and the viewport from the bottom: in a window 600 high, y =
  // 100 lies 500 from the bottom.
  const int from_bottom = fe.window_height - y;
  return x >= v.x && x < v.x + v.width && from_bottom >= v.y && from_bottom < v.y + v.height;
}

// a vertex of a world position, relative to the scene centre
void vertex(const FrontEnd& fe, F64 x, F64 y)
{
  // The centre is subtracted in F64 before the cast, because floats near 5 million are 0.5 apart
  // and a large northing cast directly would lose its decimals.
  glVertex3f(static_cast<GLfloat>(x - fe.files.scene_center_x), static_cast<GLfloat>(y - fe.files.scene_center_y),
             0.0f);
}

// the file's box as a line loop or a filled quad
void draw_box(const LASfile& f, GLenum mode)
{
  glBegin(mode);
  glVertex3f(f.rel_min_x, f.rel_min_y, 0.0f);
  glVertex3f(f.rel_max_x, f.rel_min_y, 0.0f);
  glVertex3f(f.rel_max_x, f.rel_max_y, 0.0f);
  glVertex3f(f.rel_min_x, f.rel_max_y, 0.0f);
  glEnd();
}

void draw_selected(const FrontEnd& fe, const LASfile& f)
{
  glColor3f(0.0f, 0.8f, 0.8f);
  draw_box(f, GL_QUADS);
  glColor3f(0.0f, 0.2f, 0.2f);
  glLineWidth(2.0f);
  if (!f.has_boundary)
  {
    draw_box(f, GL_LINE_LOOP);
  }
  else
  {
    // the outline's corners, held to the file's box
    const LASheader& h = f.header;
    for (const std::vector<F64>& polygon : f.boundary)
    {
      glBegin(GL_LINE_LOOP);
      // The polygon is a flat list of x, y pairs; testing v + 1 drops an odd value at the end.
      for (size_t v = 0; v + 1 < polygon.size(); v += 2)
      {
        const F64 x = polygon[v] < h.min_x ? h.min_x : (polygon[v] > h.max_x ? h.max_x : polygon[v]);
        const F64 y = polygon[v + 1] < h.min_y ? h.min_y : (polygon[v + 1] > h.max_y ? h.max_y : polygon[v + 1]);
        vertex(fe, x, y);
      }
      glEnd();
    }
  }
  // The line width is OpenGL state and would otherwise carry over to the lines drawn next.
  glLineWidth(1.0f);
}

void set_clip_corner_from_mouse(FrontEnd& fe, int x, int y, bool lower_left)
{
  const Viewport v = scene_viewport(fe);
  const ViewMatrices m = view_matrices(fe.files, fe.overview, fe.focus, v);
  F64 sx, sy;
  // When the mouse position cannot be turned into a scene position, the corner keeps its previous
  // value.
  if (!unproject_mouse(m, v, x, y - 0, fe.files, &sx, &sy)) return;
  if (lower_left)
  {
    fe.clip.lower_left_x = sx;
    fe.clip.lower_left_y = sy;
  }
  else
  {
    fe.clip.upper_right_x = sx;
    fe.clip.upper_right_y = sy;
  }
}

}  // namespace

void draw_scene(FrontEnd& fe)
{
  glViewport(0, 0, fe.window_width, fe.window_height);
  glClearColor(0.9f, 0.9f, 0.9f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  fe.viewport = scene_viewport(fe);
  const Viewport& v = fe.viewport;
  glViewport(v.x, v.y, v.width, v.height);
  const ViewMatrices m = view_matrices(fe.files, fe.overview, fe.focus, v);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(m.modelview);
  glDisable(GL_LIGHTING);
  // Without the depth test the drawing order is the layering: other boxes, the selected file, the
  // clip box, then the overlays.
  glDisable(GL_DEPTH_TEST);
  glColor3f(0.0f, 0.2f, 0.2f);
  for (I32 i = 0; i < fe.files.count(); i++)
  {
    if (i != fe.files.selected_file) draw_box(fe.files.file(i), GL_LINE_LOOP);
  }
  if (fe.files.has_selection()) draw_selected(fe, fe.files.file(fe.files.selected_file));
  if (fe.clip.active)
  {
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_LOOP);
    vertex(fe, fe.clip.lower_left_x, fe.clip.lower_left_y);
    vertex(fe, fe.clip.upper_right_x, fe.clip.lower_left_y);
    vertex(fe, fe.clip.upper_right_x, fe.clip.upper_right_y);
    vertex(fe, fe.clip.lower_left_x, fe.clip.upper_right_y);
    glEnd();
  }
  glColor3f(0.0f, 0.0f, 1.0f);
  for (const std::string& name : fe.overlay_names)
  {
    if (name.empty()) continue;
    const std::vector<OverlayCache::Strip>* strips = fe.overlays.get(name);
    if (strips == nullptr) continue;
    for (const OverlayCache::Strip& strip : *strips)
    {
      glBegin(GL_LINE_STRIP);
      for (size_t p = 0; p + 1 < strip.size(); p += 2) vertex(fe, strip[p], strip[p + 1]);
      glEnd();
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void scene_mouse(FrontEnd& fe, int button, int state, int x, int y)
{
  if (button == GLUT_RIGHT_BUTTON)
  {
    fe.left_down = false;
    return;
  }
  if (button != GLUT_LEFT_BUTTON) return;
  const bool pressed = state == GLUT_DOWN;
  // Only a press is held to the scene; a release counts anywhere, so a drag that ends over a
  // column still ends.
  if (pressed && !in_scene(fe, x, y)) return;
  fe.left_down = pressed;
  ClipBox& clip = fe.clip;
  if (clip.pick_mode)
  {
    if (pressed)
    {
      set_clip_corner_from_mouse(fe, x, y, true);
      if (clip.square_tile)
      {
        // A square tile needs only the pressed corner, so picking ends here. Otherwise both
        // corners start at the pressed point and the drag moves the upper right one.
        clip.square_up();
        clip.pick_mode = false;
        platform::set_cursor(platform::Cursor::INHERIT);
      }
      else
      {
        clip.upper_right_x = clip.lower_left_x;
        clip.upper_right_y = clip.lower_left_y;
      }
    }
    else
    {
      set_clip_corner_from_mouse(fe, x, y, false);
      // The corners are ordered only at the release, since a drag may end left of or below its
      // start.
      clip.order();
      clip.pick_mode = false;
      platform::set_cursor(platform::Cursor::INHERIT);
    }
    platform::redisplay();
    return;
  }
  // This also swallows the release that follows a square tile's press, by which time pick_mode is
  // already off.
  if (!pressed) return;
  const Viewport v = scene_viewport(fe);
  const I32 hit = pick_file(view_matrices(fe.files, fe.overview, fe.focus, v), v, x, y, fe.files);
  if (hit < 0) return;
  if (hit == fe.files.selected_file)
    fe.files.focus_mode = !fe.files.focus_mode;
  else
    fe.files.selected_file = hit;
  platform::redisplay();
}

void scene_motion(FrontEnd& fe, int x, int y)
{
  if (!fe.left_down || !fe.clip.pick_mode) return;
  set_clip_corner_from_mouse(fe, x, y, false);
  platform::redisplay();
}
