/*
 * Builds the camera matrices and maps between window pixels and the scene's ground plane, z = 0.
 * view_matrices gives the projection and modelview that the other functions take. unproject_mouse
 * inverts their product and cuts the ray under a pixel with the plane, pick_file looks up the file
 * box at that point, and project_to_window goes the opposite way. Object coordinates are relative
 * to the scene centre, so it is subtracted before the matrices and added back after them. The
 * ClipBox methods keep the box's state and corners.
 */
#include "gui/view_math.hpp"

#include "gui/loaded_files.hpp"

#include <cmath>
#include <utility>

namespace {

// The multiplication order follows from this layout: the helpers multiply on the right, so the
// call made last acts first on a point.
typedef F64 Matrix[16];  // column-major: element (row r, column c) at c * 4 + r

void identity(Matrix m)
{
  // Indexes 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// m = m * b
void multiply(Matrix m, const Matrix b)
{
  // The product is built aside because every column of it still reads the old m.
  Matrix r;
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
    {
      F64 sum = 0.0;
      for (int k = 0; k < 4; k++) sum += m[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = sum;
    }
  for (int i = 0; i < 16; i++) m[i] = r[i];
}

void translate(Matrix m, F64 x, F64 y, F64 z)
{
  Matrix t;
  identity(t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  multiply(m, t);
}

void scale(Matrix m, F64 x, F64 y, F64 z)
{
  Matrix t;
  identity(t);
  t[0] = x;
  t[5] = y;
  t[10] = z;
  multiply(m, t);
}

void frustum(Matrix m, F64 left, F64 right, F64 bottom, F64 top, F64 near, F64 far)
{
  for (int i = 0; i < 16; i++) m[i] = 0.0;
  m[0] = 2 * near / (right - left);
  m[5] = 2 * near / (top - bottom);
  m[8] = (right + left) / (right - left);
  m[9] = (top + bottom) / (top - bottom);
  m[10] = -(far + near) / (far - near);
  // This makes the clip w equal to minus the eye z, so points in front of the eye have a positive
  // w; project_to_window relies on that.
  m[11] = -1.0;
  m[14] = -2 * far * near / (far - near);
}

// inverse by elimination with partial pivoting; false for a singular matrix
bool invert(const Matrix m, Matrix inverse)
{
  // The left half starts as m and the right half as the identity; row steps that turn the left
  // into the identity leave the inverse on the right.
  F64 a[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
    {
      a[r][c] = m[c * 4 + r];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; c++)
  {
    // Taking the largest remaining entry keeps rounding errors small and avoids a zero divisor
    // while the column has another choice.
    int pivot = c;
    for (int r = c + 1; r < 4; r++)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (a[pivot][c] == 0.0) return false;
    for (int k = 0; k < 8; k++) std::swap(a[c][k], a[pivot][k]);
    // A copy is needed, since the loop overwrites a[c][c] with 1 on its way; f below is copied for
    // the same reason.
    const F64 p = a[c][c];
    for (int k = 0; k < 8; k++) a[c][k] /= p;
    for (int r = 0; r < 4; r++)
    {
      if (r == c) continue;
      const F64 f = a[r][c];
      for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) inverse[c * 4 + r] = a[r][c + 4];
  return true;
}

// the point of normalized device coordinates (x, y, z) in object coordinates
bool unproject(const Matrix inverse, F64 x, F64 y, F64 z, F64 out[3])
{
  const F64 in[4] = {x, y, z, 1.0};
  F64 r[4];
  for (int row = 0; row < 4; row++)
  {
    r[row] = 0.0;
    for (int k = 0; k < 4; k++) r[row] += inverse[k * 4 + row] * in[k];
  }
  // With w = 0 the point lies at infinity and has no coordinates.
  if (r[3] == 0.0) return false;
  for (int i = 0; i < 3; i++) out[i] = r[i] / r[3];
  return true;
}

}  // namespace

void ClipBox::pick()
{
  if (!active)
  {
    // Picking needs an active box, so an inactive one is switched on first.
    toggle_enabled = true;
    toggle();
  }
  pick_mode = true;
}

void ClipBox::toggle()
{
  active = !active;
  // Pick mode does not outlast the box it belongs to.
  if (!active) pick_mode = false;
}

void ClipBox::order()
{
  // Each axis is swapped on its own: corners (5, 1) and (2, 8) become (2, 1) and (5, 8).
  if (lower_left_x > upper_right_x) std::swap(lower_left_x, upper_right_x);
  if (lower_left_y > upper_right_y) std::swap(lower_left_y, upper_right_y);
}

void ClipBox::square_up()
{
  // The lower left corner stays put and the upper right one is replaced.
  upper_right_x = lower_left_x + tile_size;
  upper_right_y = lower_left_y + tile_size;
}

bool ClipBox::overlaps(F64 min_x, F64 min_y, F64 max_x, F64 max_y) const
{
  // Correct only for ordered corners, which order() provides.
  return min_x <= upper_right_x && min_y <= upper_right_y && max_x >= lower_left_x && max_y >= lower_left_y;
}

F64 view_scale(F64 width, F64 height)
{
  const F64 extent = width > height ? width : height;
  // Catches a zero extent, such as a file with a single point, as well as NaN and infinity.
  if (!(extent > 0.0) || !std::isfinite(extent)) return 1.0;
  // The longer side becomes one unit: 200 by 50 gives 0.005.
  return 1.0 / extent;
}

ViewMatrices view_matrices(const LoadedFiles& files, const ViewState& overview, const ViewState& focus,
                           const Viewport& viewport)
{
  ViewMatrices matrices;
  const F64 aspect = viewport.height > 0 ? static_cast<F64>(viewport.width) / viewport.height : 1.0;
  // Half the height is 0.4 per unit of distance, so at the overview's 1.5 it shows 0.6 up and
  // down, enough for a scene one unit tall.
  frustum(matrices.projection, -0.04 * aspect, 0.04 * aspect, -0.04, 0.04, 0.1, 15.0);

  // Focus mode without a valid selection falls back to the overview, so file() below gets a valid
  // index.
  const bool focused = files.focus_mode && files.has_selection();
  const ViewState& view = focused ? focus : overview;
  F64 s, middle_x, middle_y;
  if (focused)
  {
    const LASheader& f = files.file(files.selected_file).header;
    s = view_scale(f.max_x - f.min_x, f.max_y - f.min_y);
    middle_x = (f.min_x + f.max_x) / 2;
    middle_y = (f.min_y + f.max_y) / 2;
  }
  else
  {
    s = view_scale(files.scene_max[0] - files.scene_min[0], files.scene_max[1] - files.scene_min[1]);
    middle_x = (files.scene_min[0] + files.scene_max[0]) / 2;
    middle_y = (files.scene_min[1] + files.scene_max[1]) / 2;
  }
  F64* m = matrices.modelview;
  identity(m);
  translate(m, 0.0, 0.0, focused ? -10.0 : -1.5);
  translate(m, view.translation_x, view.translation_y, -view.zoom);
  Matrix rotation;
  for (int i = 0; i < 16; i++) rotation[i] = view.rotation[i];
  multiply(m, rotation);
  scale(m, s, s, 1.0);
  // Applied to a point first: it turns centre-relative coordinates into ones relative to the
  // middle of the shown box, so scaling and rotation work about that middle.
  translate(m, files.scene_center_x - middle_x, files.scene_center_y - middle_y, 0.0);
  return matrices;
}

bool unproject_mouse(const ViewMatrices& matrices, const Viewport& viewport, I32 mouse_x, I32 mouse_y,
                     const LoadedFiles& files, F64* scene_x, F64* scene_y)
{
  Matrix combined;
  for (int i = 0; i < 16; i++) combined[i] = matrices.projection[i];
  multiply(combined, matrices.modelview);
  Matrix inverse;
  if (!invert(combined, inverse)) return false;
  // the pixel's centre, y counted from the bottom of the viewport
  const F64 window_y = viewport.y + viewport.height - mouse_y;
  const F64 ndc_x = 2.0 * (mouse_x + 0.5 - viewport.x) / viewport.width - 1.0;
  const F64 ndc_y = 2.0 * (window_y - 0.5 - viewport.y) / viewport.height - 1.0;
  F64 near[3], far[3];
  // The ray runs from the near plane at -1 to the far plane at 1.
  if (!unproject(inverse, ndc_x, ndc_y, -1.0, near) || !unproject(inverse, ndc_x, ndc_y, 1.0, far)) return false;
  const F64 dz = far[2] - near[2];
  // A ray parallel to the ground plane has no single crossing.
  if (dz == 0.0) return false;
  const F64 t = -near[2] / dz;
  // The crossing must lie between the near and far planes; otherwise the outputs stay untouched.
  if (!(t >= 0.0 && t <= 1.0)) return false;
  *scene_x = files.scene_center_x + near[0] + t * (far[0] - near[0]);
  *scene_y = files.scene_center_y + near[1] + t * (far[1] - near[1]);
  return true;
}

bool project_to_window(const ViewMatrices& matrices, const Viewport& viewport, F64 scene_x, F64 scene_y,
                       const LoadedFiles& files, F64* window_x, F64* window_y)
{
  const F64 v[4] = {scene_x - files.scene_center_x, scene_y - files.scene_center_y, 0.0, 1.0};
  F64 eye[4], clip[4];
  for (int r = 0; r < 4; r++)
  {
    eye[r] = 0.0;
    for (int k = 0; k < 4; k++) eye[r] += matrices.modelview[k * 4 + r] * v[k];
  }
  for (int r = 0; r < 4; r++)
  {
    clip[r] = 0.0;
    for (int k = 0; k < 4; k++) clip[r] += matrices.projection[k * 4 + r] * eye[k];
  }
  if (!(clip[3] > 0.0)) return false;
  *window_x = viewport.x + (clip[0] / clip[3] + 1.0) / 2.0 * viewport.width - 0.5;
  // The half pixel reverses the one unproject_mouse takes off, so a projected position matches the
  // mouse position it came from.
  const F64 up = viewport.y + (clip[1] / clip[3] + 1.0) / 2.0 * viewport.height + 0.5;
  *window_y = viewport.y + viewport.height - up;
  return true;
}

I32 pick_file(const ViewMatrices& matrices, const Viewport& viewport, I32 mouse_x, I32 mouse_y,
              const LoadedFiles& files)
{
  F64 x, y;
  if (!unproject_mouse(matrices, viewport, mouse_x, mouse_y, files, &x, &y)) return -1;
  // Where boxes overlap, the file loaded first wins; edges count as inside.
  for (I32 i = 0; i < files.count(); i++)
  {
    const LASheader& f = files.file(i).header;
    if (x >= f.min_x && x <= f.max_x && y >= f.min_y && y <= f.max_y) return i;
  }
  return -1;
}
