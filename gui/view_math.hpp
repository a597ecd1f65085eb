#ifndef GUI_VIEW_MATH_HPP
#define GUI_VIEW_MATH_HPP

// The view of the main window as numbers: the projection and model-view matrices of the overview
// and of the focus on one file, the unprojection of a mouse position onto the ground plane, the
// picking of a file, and the clip box. Drawing and picking both take their matrices from
// `view_matrices`, so what is picked is what is drawn. Scene coordinates are doubles; only the
// vertices handed to OpenGL are floats relative to the scene centre.

#include "pointlib/types.hpp"

class LoadedFiles;

// rotation (column-major 4 x 4), translation and zoom of one mode's view
struct ViewState
{
  F32 rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  F32 translation_x = 0.0f;
  F32 translation_y = 0.0f;
  F32 zoom = 0.0f;
  void reset() { *this = ViewState(); }
};

// The clip box starts inactive with its "disable" / "enable" button disabled; the first "pick"
// activates it and enables that button for good, so that a box switched off (by the button or by
// DEL) comes back with its corners through "enable".
struct ClipBox
{
  bool active = false;
  bool square_tile = false;
  bool pick_mode = false;
  bool toggle_enabled = false;  // the "disable" / "enable" button can be pressed
  F64 lower_left_x = 0.0, lower_left_y = 0.0;
  F64 upper_right_x = 0.0, upper_right_y = 0.0;
  F64 tile_size = 1000.0;

  // "pick": arms picking; an inactive box is activated first
  void pick();
  // "disable" / "enable": switches the box off (which also ends picking) or back on, corners kept
  void toggle();
  // the label of the "disable" / "enable" button
  const char* toggle_label() const { return active || !toggle_enabled ? "disable" : "enable"; }

  // swaps corner values so that lower left <= upper right in x and in y
  void order();
  // the upper right corner at lower left + tile size
  void square_up();
  // whether a box in scene coordinates overlaps the clip box (touching counts)
  bool overlaps(F64 min_x, F64 min_y, F64 max_x, F64 max_y) const;
};

// the viewport: lower left corner, width and height in pixels
struct Viewport
{
  I32 x = 0, y = 0, width = 1, height = 1;
};

// column-major matrices as OpenGL takes them
struct ViewMatrices
{
  F64 projection[16];
  F64 modelview[16];
};

// 1 / the larger extent, or 1 when that is not a positive finite number (a file of one point)
F64 view_scale(F64 width, F64 height);

// the matrices of the current mode: the overview over the whole scene, or the focus on the
// selected file; the model-view maps coordinates relative to the scene centre
ViewMatrices view_matrices(const LoadedFiles& files, const ViewState& overview, const ViewState& focus,
                           const Viewport& viewport);

// the scene point under a mouse position (window coordinates, y down) on the plane z = 0; false when
// the ray misses the plane
bool unproject_mouse(const ViewMatrices& matrices, const Viewport& viewport, I32 mouse_x, I32 mouse_y,
                     const LoadedFiles& files, F64* scene_x, F64* scene_y);

// the window position (y down) at which a scene point is drawn; false behind the eye
bool project_to_window(const ViewMatrices& matrices, const Viewport& viewport, F64 scene_x, F64 scene_y,
                       const LoadedFiles& files, F64* window_x, F64* window_y);

// the file whose box holds the scene point under the mouse, the first loaded one where boxes
// overlap; -1 for none
I32 pick_file(const ViewMatrices& matrices, const Viewport& viewport, I32 mouse_x, I32 mouse_y,
              const LoadedFiles& files);

#endif
