// The view's numbers: the scale, unprojecting the mouse onto the ground, picking and the clip box.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/loaded_files.hpp"
#include "gui/view_math.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "tests/gui/gui_test_files.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// The scale is one over the larger side: {10, 5} gives 0.1 and {2, 4} gives 0.25. The other rows
// fall back to 1, because dividing by 0 or infinity gives no usable scale and a NaN would spread
// through what is computed from it.
TEST(ViewMath, ScaleIsOneForAnExtentThatIsNotPositiveAndFinite)
{
  struct Case
  {
    F64 width, height, scale;
  };
  const F64 nan = std::numeric_limits<F64>::quiet_NaN(), inf = std::numeric_limits<F64>::infinity();
  for (const Case& c :
       std::vector<Case>{{10, 5, 0.1}, {2, 4, 0.25}, {0, 0, 1}, {-3, -1, 1}, {nan, nan, 1}, {inf, 1, 1}})
    EXPECT_EQ(view_scale(c.width, c.height), c.scale) << c.width << " " << c.height;
}

// a scene of two overlapping boxes, far from the origin as UTM coordinates are
class ViewScene : public testing::Test
{
protected:
  LASreadOpener opener;
  LoadedFiles files{&opener};
  ViewState overview, focus;
  Viewport viewport;

  void SetUp() override
  {
    viewport.x = 200;
    viewport.y = 100;
    viewport.width = 800;
    viewport.height = 600;
    // The scene is set by hand, without loaded files, as 1000 x 500 units. Its centre is put at
    // the lower left corner, not in the middle, so a mix-up of the two would move the results by
    // 500 and 250.
    files.scene_min[0] = 630000.0;
    files.scene_max[0] = 631000.0;
    files.scene_min[1] = 4830000.0;
    files.scene_max[1] = 4830500.0;
    files.scene_center_x = 630000.0;
    files.scene_center_y = 4830000.0;
  }
};

TEST_F(ViewScene, UnprojectIsTheInverseOfDrawing)
{
  struct Case
  {
    const char* what;
    F32 angle, tx, ty, zoom;
  };
  for (const Case& c : std::vector<Case>{{"plain", 0, 0, 0, 0},
                                         {"rotated", 0.5f, 0, 0, 0},
                                         {"moved", 0, 0.1f, -0.05f, 0},
                                         {"zoomed", 0.3f, 0.02f, 0.01f, 0.7f}})
  {
    overview.reset();
    // A turn about the z axis in column-major order. reset() comes first so that nothing of the
    // previous case stays.
    overview.rotation[0] = overview.rotation[5] = std::cos(c.angle);
    overview.rotation[1] = std::sin(c.angle);
    overview.rotation[4] = -std::sin(c.angle);
    overview.translation_x = c.tx;
    overview.translation_y = c.ty;
    overview.zoom = c.zoom;
    const ViewMatrices m = view_matrices(files, overview, focus, viewport);
    for (const auto& p : std::vector<std::pair<F64, F64>>{{630500.0, 4830250.0}, {630100.0, 4830400.0}})
    {
      F64 wx, wy, x, y;
      ASSERT_TRUE(project_to_window(m, viewport, p.first, p.second, files, &wx, &wy));
      // The mouse comes in whole pixels, so rounding costs up to half a pixel. Unzoomed, the 600
      // pixels of height show 1200 units, 2 per pixel, which gives the tolerance.
      ASSERT_TRUE(unproject_mouse(m, viewport, static_cast<I32>(std::lround(wx)), static_cast<I32>(std::lround(wy)),
                                  files, &x, &y))
          << c.what;
      // within the ground size of one pixel
      EXPECT_NEAR(x, p.first, 2.0) << c.what;
      EXPECT_NEAR(y, p.second, 2.0) << c.what;
    }
  }
}

TEST_F(ViewScene, ViewportMiddleIsTheSceneMiddle)
{
  const ViewMatrices m = view_matrices(files, overview, focus, viewport);
  F64 x, y;
  // The viewport's x offset of 200 is added to half its width. y counts down from the top: 300 is
  // the middle of 600 and 0 the top edge, and viewport.y does not enter.
  ASSERT_TRUE(unproject_mouse(m, viewport, 200 + 400, 300, files, &x, &y));
  EXPECT_NEAR(x, 630500.0, 1.0);
  EXPECT_NEAR(y, 4830250.0, 1.0);
  // the top edge: at distance 1.5 the frustum shows 0.6 scene widths above the middle
  ASSERT_TRUE(unproject_mouse(m, viewport, 200 + 400, 0, files, &x, &y));
  EXPECT_NEAR(y, 4830250.0 + 600.0, 2.0);
}

TEST(ViewMath, PickingFindsTheFirstLoadedBox)
{
  ScratchDirectory directory("view_pick_");
  LASreadOpener opener;
  LoadedFiles files(&opener);
  // the first box at the left, the second overlapping it, as two loaded files
  write_points_at(directory.file("a.las"), {{630000.0, 4830000.0}, {630600.0, 4830500.0}});
  write_points_at(directory.file("b.las"), {{630400.0, 4830000.0}, {631000.0, 4830500.0}});
  opener.add_file_name(directory.file("a.las").c_str());
  opener.add_file_name(directory.file("b.las").c_str());
  files.load_files();
  ASSERT_EQ(files.count(), 2);
  ViewState overview, focus;
  Viewport viewport;
  viewport.width = 1000;
  viewport.height = 1000;
  const ViewMatrices m = view_matrices(files, overview, focus, viewport);
  // the scene is 1000 wide and fills 1000 / 1.2 pixels around the middle (500, 500)
  const F64 pixels_per_unit = 1000.0 / 1200.0;
  // 630100 lies 400 units left of the middle and lands on 500 - 333.3, cut to pixel 166. 630500 is
  // in both boxes and goes to file 0; 631200 is outside both and gives -1.
  auto window_x = [&](F64 x) { return static_cast<I32>(500 + (x - 630500.0) * pixels_per_unit); };
  struct Case
  {
    F64 x;
    I32 file;
  };
  for (const Case& c : std::vector<Case>{{630100.0, 0}, {630500.0, 0}, {630800.0, 1}, {631200.0, -1}})
    EXPECT_EQ(pick_file(m, viewport, window_x(c.x), 500, files), c.file) << c.x;
  // Pixel 5 is 495 pixels or 594 units above the middle, and the boxes end 250 units above it.
  EXPECT_EQ(pick_file(m, viewport, 500, 5, files), -1) << "above the boxes";
  // in focus on the second file its middle is the viewport's middle
  files.selected_file = 1;
  files.focus_mode = true;
  // The matrices are built anew, since m still holds the view of the whole scene. The same pixel
  // that showed 630500 now shows (630400 + 631000) / 2 = 630700, the middle of b.las.
  const ViewMatrices focused = view_matrices(files, overview, focus, viewport);
  F64 x, y;
  ASSERT_TRUE(unproject_mouse(focused, viewport, 500, 500, files, &x, &y));
  EXPECT_NEAR(x, 630700.0, 5.0);
  EXPECT_NEAR(y, 4830250.0, 5.0);
}

TEST(ViewMath, ClipBox)
{
  ClipBox clip;
  clip.lower_left_x = 10.0;
  clip.upper_right_x = 2.0;
  clip.lower_left_y = 4830000.25;
  clip.upper_right_y = 4829000.75;
  clip.order();
  EXPECT_EQ(clip.lower_left_x, 2.0);
  EXPECT_EQ(clip.upper_right_x, 10.0);
  EXPECT_EQ(clip.lower_left_y, 4829000.75);
  EXPECT_EQ(clip.upper_right_y, 4830000.25);
  clip.lower_left_x = 5000.0;
  clip.lower_left_y = 7000.0;
  // The upper corner lands 1000 beyond the lower one on both axes, although it was at 10 and
  // 4830000.25 before.
  clip.square_up();
  EXPECT_EQ(clip.upper_right_x, 6000.0);
  EXPECT_EQ(clip.upper_right_y, 8000.0);
  EXPECT_TRUE(clip.overlaps(6000.0, 8000.0, 6100.0, 8100.0)) << "touching counts";
  EXPECT_TRUE(clip.overlaps(4000.0, 6000.0, 5000.0, 7000.0));
  // The y ranges overlap, but a gap of 0.5 in x is enough to part the boxes.
  EXPECT_FALSE(clip.overlaps(6000.5, 7000.0, 6100.0, 7100.0));
}

TEST(ViewMath, ClipBoxSwitchedOffComesBackWithItsCorners)
{
  ClipBox clip;
  EXPECT_FALSE(clip.active);
  EXPECT_FALSE(clip.toggle_enabled);
  EXPECT_STREQ(clip.toggle_label(), "disable");
  clip.lower_left_x = 100.0;
  clip.upper_right_y = 200.0;
  // each step: what is pressed, then the state it leaves
  struct Case
  {
    const char* press;
    bool active, pick_mode;
    const char* label;
  };
  // A pick switches the box on from either state and starts picking; a toggle flips active and
  // ends picking, so enabling the box again does not resume it.
  const Case cases[] = {
      {"pick", true, true, "disable"}, {"disable", false, false, "enable"}, {"enable", true, false, "disable"},
      {"pick", true, true, "disable"}, {"disable", false, false, "enable"}, {"pick", true, true, "disable"},
  };
  for (const Case& c : cases)
  {
    if (std::string(c.press) == "pick")
    {
      clip.pick();
    }
    else
    {
      // The label has to name the action that the next press performs.
      EXPECT_STREQ(clip.toggle_label(), c.press);
      clip.toggle();
    }
    EXPECT_EQ(clip.active, c.active) << c.press;
    EXPECT_EQ(clip.pick_mode, c.pick_mode) << c.press;
    EXPECT_TRUE(clip.toggle_enabled) << c.press;
    EXPECT_STREQ(clip.toggle_label(), c.label) << c.press;
    // the corners stay through every switch
    EXPECT_EQ(clip.lower_left_x, 100.0) << c.press;
    EXPECT_EQ(clip.upper_right_y, 200.0) << c.press;
  }
}

}  // namespace
