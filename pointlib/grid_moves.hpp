#ifndef POINTLIB_GRID_MOVES_HPP
#define POINTLIB_GRID_MOVES_HPP

#include <string>

#include "pointlib/LASquantizer.hpp"
#include "pointlib/exact_decimal.hpp"
#include "pointlib/types.hpp"

// How far the coordinates of one file's points move where their stored integers are brought from the
// file's grid onto another (the grid of points read as one). A coordinate stands for the decimal
// stored integer × scale factor + offset, the scale factor and offset taken as the decimals of their
// shortest texts; its move is the distance between the decimals it stands for on the two grids,
// reckoned exactly in whole units of a decimal that both grids' scale factors and offsets are whole
// multiples of, never within a tolerance.
//
// A reader that brings the points over notes every coordinate it converts; only readers of files
// whose points can move are given one, so that files whose points stay where they are pay nothing
// per point.
class GridMoves
{
public:
  // Prepares the reckoning from the grid `from` onto the grid `to`. False where no coordinate of
  // `from` can land off its place on `to` (every scale factor of `from` a whole multiple of `to`'s
  // and every offset of `from` on `to`'s grid), or where a scale factor or offset is not finite.
  bool follow(const LASquantizer& from, const LASquantizer& to);

  // the stored integer `from` on the file's grid became `to` on the other grid (axis 0 x, 1 y, 2 z)
  void note(int axis, I64 from, I64 to)
  {
    Axis& a = axes[axis];
    // X·S + O - (X_f·S_f + O_f), all in whole units
    if (a.short_units)
    {
      I64 move = to * a.scale + a.short_offset_difference - from * a.file_scale;
      if (move < 0) move = -move;
      if (move > a.largest) a.largest = move;
      return;
    }
    if (a.wide)
    {
      note_wide(a, from, to);
      return;
    }
    // each product of two 64-bit numbers
    I128 move = static_cast<I128>(to) * a.scale + a.offset_difference - static_cast<I128>(from) * a.file_scale;
    if (move < 0) move = -move;
    if (move > a.largest) a.largest = move;
  }

  // whether a coordinate noted on the axis moved
  bool moved(int axis) const;
  // the largest move noted on the axis as the shortest decimal text that is exact ("0.004")
  std::string largest_text(int axis) const;

private:
  struct Axis
  {
    // the scale factors and the difference of the offsets in whole units, where 128 bits hold every
    // move of a 32-bit integer
    I64 scale = 0;
    I64 file_scale = 0;
    I128 offset_difference = 0;
    I128 largest = 0;
    // where 64 bits hold every move of a 32-bit integer, as most grids' decimals let them
    bool short_units = false;
    I64 short_offset_difference = 0;
    // else (decimals of very different magnitudes) as whole numbers of any size
    bool wide = false;
    WholeNumber wide_scale;
    WholeNumber wide_file_scale;
    WholeNumber wide_offset_difference;
    WholeNumber wide_largest;
    I32 exponent = 0;  // a whole unit is 10^exponent
  };
  static void note_wide(Axis& a, I64 from, I64 to);

  Axis axes[3];
};

#endif
