#ifndef TOOLS_SPECKTRIM_POINT_TALLY_HPP
#define TOOLS_SPECKTRIM_POINT_TALLY_HPP

#include <cstddef>
#include <cstring>

#include "pointlib/types.hpp"

// What both passes over one input must agree on: how many points they read and the sums of the
// points' stored coordinates. The second pass hands on points as the first pass gridded them; a point
// that moved, one more or one less (the input changed while it was read) gives another tally, and the
// marks of the first pass would not hold for it. A few additions per point on coordinates the passes
// load anyway; the sums wrap, which keeps them equal for equal points.
struct PointTally
{
  U64 points = 0;
  U64 sum_x = 0;
  U64 sum_y = 0;
  U64 sum_z = 0;

  void add(I32 X, I32 Y, I32 Z)
  {
    points++;
    sum_x += static_cast<U32>(X);
    sum_y += static_cast<U32>(Y);
    sum_z += static_cast<U32>(Z);
  }
  // `count` raw records of `size` bytes, each beginning with its stored X, Y and Z
  void add_records(const U8* records, size_t size, U32 count)
  {
    U64 x = 0, y = 0, z = 0;
    for (U32 i = 0; i < count; i++, records += size)
    {
      I32 X, Y, Z;
      std::memcpy(&X, records, sizeof(X));
      std::memcpy(&Y, records + sizeof(X), sizeof(Y));
      std::memcpy(&Z, records + sizeof(X) + sizeof(Y), sizeof(Z));
      x += static_cast<U32>(X);
      y += static_cast<U32>(Y);
      z += static_cast<U32>(Z);
    }
    points += count;
    sum_x += x;
    sum_y += y;
    sum_z += z;
  }
  bool operator==(const PointTally& other) const
  {
    return points == other.points && sum_x == other.sum_x && sum_y == other.sum_y && sum_z == other.sum_z;
  }
  bool operator!=(const PointTally& other) const { return !(*this == other); }
};

#endif
