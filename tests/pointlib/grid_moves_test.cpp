// The moves of coordinates brought from one integer grid onto another, reckoned exactly in whole
// units of the decimals the grids stand for, and said as the shortest exact decimal text.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pointlib/grid_moves.hpp"

namespace {

LASquantizer grid(F64 scale, F64 offset)
{
  LASquantizer q;
  q.x_scale_factor = q.y_scale_factor = q.z_scale_factor = scale;
  q.x_offset = q.y_offset = q.z_offset = offset;
  return q;
}

}  // namespace

TEST(GridMoves, TheLargestMoveIsReckonedExactlyOnlyWhereAPointCanMove)
{
  struct Note
  {
    I64 from, to;
  };
  struct Case
  {
    const char* what;
    LASquantizer from, to;
    bool followed;
    std::vector<Note> notes;
    const char* largest;  // empty: no coordinate moved
  };
  const Case cases[] = {
      {"a finer grid holds a coarser one", grid(0.01, 0.0), grid(0.0001, 0.0), false, {}, ""},
      {"offsets a whole number of steps apart", grid(0.01, 630000.0), grid(0.01, 629000.01), false, {}, ""},
      // 0.2, 0.4 and 0.8 onto 0.3, 0.3 and 0.9: never half a step of 0.3
      {"0.2 onto 0.3", grid(0.2, 0.0), grid(0.3, 0.0), true, {{1, 1}, {2, 1}, {4, 3}}, "0.1"},
      {"points that happen to lie on the grid", grid(0.2, 0.0), grid(0.3, 0.0), true, {{3, 2}, {0, 0}}, ""},
      {"an offset half a step off", grid(0.01, 630000.005), grid(0.01, 630000.0), true, {{0, 1}, {7, 8}}, "0.005"},
      {"an offset of many digits off",
       grid(0.01, 630000.0012345632),
       grid(0.01, 630000.0),
       true,
       {{-5, -5}},
       "0.0012345632"},
      {"a float's 0.01 onto 0.01",
       grid(static_cast<F64>(0.01f), 0.0),
       grid(0.01, 0.0),
       true,
       {{100000000, 99999998}},
       "0.0023517418"},
      // decimals of sizes so far apart that 128 bits do not reckon their moves
      {"decimals of very different sizes",
       grid(1.0, 0.0),
       grid(1.0, 1e-20),
       true,
       {{5, 5}, {-7, -7}},
       "0.00000000000000000001"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    GridMoves moves;
    EXPECT_EQ(moves.follow(c.from, c.to), c.followed);
    for (const Note& n : c.notes)
      for (int axis = 0; axis < 3; axis++) moves.note(axis, n.from, n.to);
    for (int axis = 0; axis < 3; axis++)
    {
      EXPECT_EQ(moves.moved(axis), std::string(c.largest) != "");
      if (moves.moved(axis))
      {
        EXPECT_EQ(moves.largest_text(axis), c.largest);
      }
    }
  }
  GridMoves moves;
  EXPECT_FALSE(moves.follow(grid(std::numeric_limits<F64>::quiet_NaN(), 0.0), grid(0.01, 0.0)));
}
