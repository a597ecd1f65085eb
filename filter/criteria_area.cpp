// Criteria that keep or drop points by position: real coordinates against bounds, stored integer
// coordinates against bounds, a square tile or a circle. A coordinate lies inside a pair of bounds
// when min <= value < max: the lower bound belongs to the range, the upper does not.
#include "filter/LAScriterion.hpp"
#include "pointlib/LASpoint.hpp"

namespace {

// Short names for the argument conversions, to keep the option table below readable. The choice
// follows the type of the criterion's fields: 64-bit reals for bounds and circles, 32-bit integers
// for stored coordinates, single precision for the tile. The real, integer and single calls inside
// get_command are methods of the command builder, not these functions.
F64 real(const char* text) { return criterion_argument_real(text); }
I32 integer(const char* text) { return criterion_argument_integer(text); }
F32 single(const char* text) { return criterion_argument_single(text); }

// --- real coordinates ---

class LAScriterionKeepxy : public LAScriterion
{
public:
  // Parameters and fields have the same names; inside the parentheses of the initialiser list the
  // parameter is meant, outside them the field.
  LAScriterionKeepxy(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
      : min_x(min_x), min_y(min_y), max_x(max_x), max_y(max_y)
  {}
  const char* name() const override { return "keep_xy"; }
  std::string get_command() const override
  {
    // The values are written in the order in which the option reads its arguments, both minima
    // before both maxima. Change the order here and in the option table together, or the text
    // would describe another rectangle when it is parsed again.
    return LAScriterionCommand(name()).real(min_x).real(min_y).real(max_x).real(max_y);
  }
  // Names no extra field to decompress although filter reads x and y; in this group of criteria
  // only those that look at z ask for something.
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    // Returning true means that the point is dropped, so a keep criterion tests for being outside.
    // With x bounds of 10 and 20, 10 goes on to the y test while 20 is dropped here, without y
    // being computed.
    if (x < min_x || x >= max_x) return true;
    const F64 y = point->get_y();
    return y < min_y || y >= max_y;
  }

private:
  F64 min_x, min_y, max_x, max_y;
};

// The counterpart of keep_xy for the same rectangle: here true is returned for a point inside. If
// a minimum is not below its maximum, the rectangle is empty, so this criterion drops nothing
// while keep_xy drops everything.
class LAScriterionDropxy : public LAScriterion
{
public:
  LAScriterionDropxy(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
      : min_x(min_x), min_y(min_y), max_x(max_x), max_y(max_y)
  {}
  const char* name() const override { return "drop_xy"; }
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).real(min_x).real(min_y).real(max_x).real(max_y);
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    // Being outside in one coordinate is enough to spare the point, so false is returned early
    // here, where keep_xy returns true.
    if (x < min_x || x >= max_x) return false;
    const F64 y = point->get_y();
    return min_y <= y && y < max_y;
  }

private:
  F64 min_x, min_y, max_x, max_y;
};

class LAScriterionKeepxyz : public LAScriterion
{
public:
  // All three minima come before the three maxima, not one pair per axis. The six parameters have
  // the same type, so the compiler would not notice a swapped pair.
  LAScriterionKeepxyz(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z)
      : min_x(min_x), min_y(min_y), min_z(min_z), max_x(max_x), max_y(max_y), max_z(max_z)
  {}
  const char* name() const override { return "keep_xyz"; }
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).real(min_x).real(min_y).real(min_z).real(max_x).real(max_y).real(max_z);
  }
  // The filter reads z, so the flag for it has to be returned; without it a reader that
  // decompresses selectively could leave z out, and the test would run on a value that is not the
  // point's own.
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    if (x < min_x || x >= max_x) return true;
    const F64 y = point->get_y();
    // The axes are tested one after the other, and a point already outside in x or y is dropped
    // before its z is computed.
    if (y < min_y || y >= max_y) return true;
    const F64 z = point->get_z();
    return z < min_z || z >= max_z;
  }

private:
  F64 min_x, min_y, min_z, max_x, max_y, max_z;
};

// Drops the points inside the box. All three coordinates must lie within their bounds for that: a
// point above the box but within its x and y bounds passes.
class LAScriterionDropxyz : public LAScriterion
{
public:
  LAScriterionDropxyz(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z)
      : min_x(min_x), min_y(min_y), min_z(min_z), max_x(max_x), max_y(max_y), max_z(max_z)
  {}
  const char* name() const override { return "drop_xyz"; }
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).real(min_x).real(min_y).real(min_z).real(max_x).real(max_y).real(max_z);
  }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    if (x < min_x || x >= max_x) return false;
    const F64 y = point->get_y();
    if (y < min_y || y >= max_y) return false;
    const F64 z = point->get_z();
    // Reached only by points within the x and y bounds, so the z range alone decides here. A point
    // at exactly max_z is spared.
    return min_z <= z && z < max_z;
  }

private:
  F64 min_x, min_y, min_z, max_x, max_y, max_z;
};

// The single-coordinate criteria share their fields and command text; each names its coordinate
// and its test.
class LAScriterionRealRange : public LAScriterion
{
public:
  LAScriterionRealRange(F64 min, F64 max) : min(min), max(max) {}
  // name() is virtual, so the text carries the name of the derived criterion that is asked, and
  // one function serves keep and drop on each axis.
  std::string get_command() const override { return LAScriterionCommand(name()).real(min).real(max); }

protected:
  // Both in the units of the real coordinate. Nothing orders them: with min at or above max the
  // range is empty, a keep criterion then drops all numbers and a drop criterion none.
  F64 min, max;
};

// Base of the one-sided criteria. It holds a single limit and leaves the direction of the
// comparison to the derived filter, since the command text is the same for both directions.
class LAScriterionRealBound : public LAScriterion
{
public:
  explicit LAScriterionRealBound(F64 bound) : bound(bound) {}
  std::string get_command() const override { return LAScriterionCommand(name()).real(bound); }

protected:
  F64 bound;
};

// Inherits the two-bound constructor and adds only the name, the fields needed and the test. With
// 10 and 20, x = 19.99 is kept and x = 20 is dropped.
class LAScriterionKeepx : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "keep_x"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    return x < min || x >= max;
  }
};

class LAScriterionDropx : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "drop_x"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    // The exact negation of the keep_x test for ordinary numbers, so with equal bounds a point is
    // dropped by one of the two criteria and not by both.
    return min <= x && x < max;
  }
};

class LAScriterionDropxBelow : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_x_below"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->get_x() < bound; }
};

// The bound itself is dropped here but spared by drop_x_below. A point that passes drop_x_below 10
// and drop_x_above 20 therefore has 10 <= x < 20, just as with keep_x 10 20.
class LAScriterionDropxAbove : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_x_above"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->get_x() >= bound; }
};

// The y criteria repeat the x ones with the other coordinate; a change to how the edges are
// treated has to be made in both sets, and for z, to keep them consistent.
class LAScriterionKeepy : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "keep_y"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 y = point->get_y();
    return y < min || y >= max;
  }
};

class LAScriterionDropy : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "drop_y"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 y = point->get_y();
    return min <= y && y < max;
  }
};

// Strictly below: a point lying on the bound passes.
class LAScriterionDropyBelow : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_y_below"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->get_y() < bound; }
};

// Takes the bound along, so that together with drop_y_below at the same value no y is spared by
// both.
class LAScriterionDropyAbove : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_y_above"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->get_y() >= bound; }
};

// The z criteria differ from those for x and y in one respect beyond the coordinate: each asks for
// the z field in get_decompress_selective. A new criterion that reads z has to do the same.
class LAScriterionKeepz : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "keep_z"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override
  {
    const F64 z = point->get_z();
    return z < min || z >= max;
  }
};

class LAScriterionDropz : public LAScriterionRealRange
{
public:
  using LAScriterionRealRange::LAScriterionRealRange;
  const char* name() const override { return "drop_z"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override
  {
    const F64 z = point->get_z();
    return min <= z && z < max;
  }
};

// Also what -keep_z_above creates, since keeping what is at or above a bound is the same as
// dropping what is below it.
class LAScriterionDropzBelow : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_z_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return point->get_z() < bound; }
};

class LAScriterionDropzAbove : public LAScriterionRealBound
{
public:
  using LAScriterionRealBound::LAScriterionRealBound;
  const char* name() const override { return "drop_z_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return point->get_z() >= bound; }
};

// --- stored integer coordinates ---

class LAScriterionKeepXY : public LAScriterion
{
public:
  LAScriterionKeepXY(I32 min_X, I32 min_Y, I32 max_X, I32 max_Y)
      : min_X(min_X), min_Y(min_Y), max_X(max_X), max_Y(max_Y)
  {}
  const char* name() const override { return "keep_XY"; }
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).integer(min_X).integer(min_Y).integer(max_X).integer(max_Y);
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    // Compares the stored integers without applying scale and offset, so the bounds depend on the
    // file's scaling: at a scale of 0.01 and an offset of 0, the coordinate 123.45 is stored as
    // 12345, and that is the number to give. The fields are read directly, so the order of the
    // four tests does not affect the result.
    return point->X < min_X || point->Y < min_Y || point->X >= max_X || point->Y >= max_Y;
  }

private:
  I32 min_X, min_Y, max_X, max_Y;
};

// Integer twin of the real range. As the upper bound is excluded, a range of 100 to 200 covers 100
// to 199, and the largest 32-bit value, 2147483647, can never lie inside one.
class LAScriterionIntegerRange : public LAScriterion
{
public:
  LAScriterionIntegerRange(I32 min, I32 max) : min(min), max(max) {}
  std::string get_command() const override { return LAScriterionCommand(name()).integer(min).integer(max); }

protected:
  I32 min, max;
};

// Integer twin of the one-sided base, again with the comparison left to the derived class.
class LAScriterionIntegerBound : public LAScriterion
{
public:
  explicit LAScriterionIntegerBound(I32 bound) : bound(bound) {}
  std::string get_command() const override { return LAScriterionCommand(name()).integer(bound); }

protected:
  I32 bound;
};

// Differs from keep_x only by the case of the letter, in the class name as well as in the option:
// the capital stands for the stored integer, the small letter for the real coordinate.
class LAScriterionKeepX : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "keep_X"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->X < min || point->X >= max; }
};

class LAScriterionDropX : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "drop_X"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return min <= point->X && point->X < max; }
};

// With the smallest 32-bit value as bound this drops nothing, as no stored X lies below it.
class LAScriterionDropXBelow : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_X_below"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->X < bound; }
};

// The comparison includes the bound, so even the largest 32-bit value as bound still drops the
// points stored with exactly that value.
class LAScriterionDropXAbove : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_X_above"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->X >= bound; }
};

class LAScriterionKeepY : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "keep_Y"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->Y < min || point->Y >= max; }
};

// True only when both comparisons hold, so equal bounds drop nothing: no Y can be at or above a
// value and below it too.
class LAScriterionDropY : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "drop_Y"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return min <= point->Y && point->Y < max; }
};

class LAScriterionDropYBelow : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_Y_below"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->Y < bound; }
};

// Complements drop_Y_below at the same bound: each stored Y is dropped by exactly one of the two.
class LAScriterionDropYAbove : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_Y_above"; }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->Y >= bound; }
};

// Reads the stored Z without scaling it, but still has to ask for the z field, since the integer
// itself is what gets decompressed.
class LAScriterionKeepZ : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "keep_Z"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return point->Z < min || point->Z >= max; }
};

class LAScriterionDropZ : public LAScriterionIntegerRange
{
public:
  using LAScriterionIntegerRange::LAScriterionIntegerRange;
  const char* name() const override { return "drop_Z"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return min <= point->Z && point->Z < max; }
};

// Serves -drop_Z_below and -keep_Z_above alike; its command text uses the first name whichever
// option created it.
class LAScriterionDropZBelow : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_Z_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return point->Z < bound; }
};

class LAScriterionDropZAbove : public LAScriterionIntegerBound
{
public:
  using LAScriterionIntegerBound::LAScriterionIntegerBound;
  const char* name() const override { return "drop_Z_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  bool filter(const LASpoint* point) override { return point->Z >= bound; }
};

// --- tile and circle ---

// A square tile: the lower-left corner as typed, the upper-right computed once in single precision.
class LAScriterionKeepTile : public LAScriterion
{
public:
  // The sums use the parameters, not the fields of the same names, so it does no harm that the
  // field tile_size is initialised after the upper corner.
  LAScriterionKeepTile(F32 ll_x, F32 ll_y, F32 tile_size)
      : ll_x(ll_x), ll_y(ll_y), ur_x(ll_x + tile_size), ur_y(ll_y + tile_size), tile_size(tile_size)
  {}
  const char* name() const override { return "keep_tile"; }
  std::string get_command() const override
  {
    // Writes the size rather than the upper corner, because the option takes the size as its third
    // argument. That is why tile_size is kept although filter never reads it.
    return LAScriterionCommand(name()).single(ll_x).single(ll_y).single(tile_size);
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 x = point->get_x();
    // The single-precision corners are widened to 64 bits for the comparison. A tile at 500 with
    // size 250 keeps 500 <= x < 750, so a point at 750 belongs to the next tile and to no other in
    // the row.
    if (x < ll_x || x >= ur_x) return true;
    const F64 y = point->get_y();
    return y < ll_y || y >= ur_y;
  }

private:
  F32 ll_x, ll_y, ur_x, ur_y, tile_size;
};

// Keeps the points strictly inside the circle; compares squared distances, no square root.
class LAScriterionKeepCircle : public LAScriterion
{
public:
  // The square is computed once here instead of for every point. The radius is stored too, for the
  // command text: its sign could not be recovered from the square.
  LAScriterionKeepCircle(F64 center_x, F64 center_y, F64 radius)
      : center_x(center_x), center_y(center_y), radius(radius), radius_squared(radius * radius)
  {}
  const char* name() const override { return "keep_circle"; }
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).real(center_x).real(center_y).real(radius);
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const F64 dx = point->get_x() - center_x;
    const F64 dy = point->get_y() - center_y;
    // With a radius of 5 around the origin, the point (3, 4) gives 25 and is dropped, while (3, 3)
    // gives 18 and is kept. A radius of 0 drops even a point at the centre, and a negative radius
    // acts like its magnitude.
    return dx * dx + dy * dy >= radius_squared;
  }

private:
  F64 center_x, center_y, radius, radius_squared;
};

// Messages used by more than one row of the option table. The %s leaves the option's name open, so
// the same text fits each of them.
const char* const NEEDS_MIN_Z = "ERROR: '%s' needs 1 argument: min_z\n";
const char* const NEEDS_MAX_Z = "ERROR: '%s' needs 1 argument: max_z\n";
const char* const NEEDS_MIN_Z_INT = "ERROR: '%s' needs 1 argument: min_Z\n";
const char* const NEEDS_MAX_Z_INT = "ERROR: '%s' needs 1 argument: max_Z\n";

// Named functions instead of lambdas in the table, because several option names create the same
// criterion. With an argument of 5, -drop_z_below and -keep_z_above both drop z = 4.99 and spare z
// = 5.
bool add_drop_z_below(LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropzBelow(real(a[0]))); }
bool add_drop_z_above(LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropzAbove(real(a[0]))); }
// The same sharing for stored integers. Apart from the case of one letter these two names equal
// those above, so a slip selects the other unit without a compile error.
bool add_drop_Z_below(LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropZBelow(integer(a[0]))); }
bool add_drop_Z_above(LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropZAbove(integer(a[0]))); }

}  // namespace

// Lets code outside this file build the criterion, whose class is hidden in the unnamed namespace.
// The object comes from new and no pointer to it is kept here, so releasing it is up to the
// receiver.
LAScriterion* make_keep_circle(F64 center_x, F64 center_y, F64 radius)
{
  return new LAScriterionKeepCircle(center_x, center_y, radius);
}

// As above for the box, with the three minima before the three maxima. The bounds are passed on
// unchecked, so an inverted pair yields a criterion that drops all points.
LAScriterion* make_keep_xyz(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z)
{
  return new LAScriterionKeepxyz(min_x, min_y, min_z, max_x, max_y, max_z);
}

const std::vector<LAScriterionOption>& criteria_area_options()
{
  // Built on the first call and then shared by later ones. Names differ in case alone (-keep_x,
  // -keep_X) or begin with another name (-drop_z, -drop_z_below), so a lookup has to compare whole
  // names and respect case. The number after the name must cover the highest argument index the
  // row's function uses: 4 for a[0] to a[3].
  static const std::vector<LAScriterionOption> options = {
      {"-keep_xy", 4, false, "ERROR: '%s' needs 4 arguments: min_x min_y max_x max_y\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepxy(real(a[0]), real(a[1]), real(a[2]), real(a[3])));
       }},
      {"-drop_xy", 4, false, "ERROR: '%s' needs 4 arguments: min_x min_y max_x max_y\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropxy(real(a[0]), real(a[1]), real(a[2]), real(a[3])));
       }},
      {"-keep_xyz", 6, false, "ERROR: '%s' needs 6 arguments: min_x min_y min_z max_x max_y max_z\n",
       [](LAScriterionParse& p, char* const* a) {
         // The arguments are taken in the order the message lists them, a[0] to a[2] being the
         // minima and a[3] to a[5] the maxima.
         return p.add(new LAScriterionKeepxyz(real(a[0]), real(a[1]), real(a[2]), real(a[3]), real(a[4]), real(a[5])));
       }},
      {"-drop_xyz", 6, false, "ERROR: '%s' needs 6 arguments: min_x min_y min_z max_x max_y max_z\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropxyz(real(a[0]), real(a[1]), real(a[2]), real(a[3]), real(a[4]), real(a[5])));
       }},
      {"-keep_x", 2, false, "ERROR: '%s' needs 2 arguments: min_x max_x\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepx(real(a[0]), real(a[1]))); }},
      {"-drop_x", 2, false, "ERROR: '%s' needs 2 arguments: min_x max_x\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropx(real(a[0]), real(a[1]))); }},
      {"-drop_x_below", 1, false, "ERROR: '%s' needs 1 argument: min_x\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropxBelow(real(a[0]))); }},
      {"-drop_x_above", 1, false, "ERROR: '%s' needs 1 argument: max_x\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropxAbove(real(a[0]))); }},
      {"-keep_y", 2, false, "ERROR: '%s' needs 2 arguments: min_y max_y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepy(real(a[0]), real(a[1]))); }},
      {"-drop_y", 2, false, "ERROR: '%s' needs 2 arguments: min_y max_y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropy(real(a[0]), real(a[1]))); }},
      {"-drop_y_below", 1, false, "ERROR: '%s' needs 1 argument: min_y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropyBelow(real(a[0]))); }},
      {"-drop_y_above", 1, false, "ERROR: '%s' needs 1 argument: max_y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropyAbove(real(a[0]))); }},
      {"-keep_z", 2, false, "ERROR: '%s' needs 2 arguments: min_z max_z\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepz(real(a[0]), real(a[1]))); }},
      {"-drop_z", 2, false, "ERROR: '%s' needs 2 arguments: min_z max_z\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropz(real(a[0]), real(a[1]))); }},
      {"-drop_z_below", 1, false, NEEDS_MIN_Z, add_drop_z_below},
      {"-keep_z_above", 1, false, NEEDS_MIN_Z, add_drop_z_below},
      {"-clip_z_below", 1, false, NEEDS_MAX_Z, add_drop_z_below},
      {"-drop_z_above", 1, false, NEEDS_MAX_Z, add_drop_z_above},
      {"-keep_z_below", 1, false, NEEDS_MAX_Z, add_drop_z_above},
      {"-clip_z_above", 1, false, NEEDS_MAX_Z, add_drop_z_above},
      {"-keep_XY", 4, false, "ERROR: '%s' needs 4 arguments: min_X min_Y max_X max_Y\n",
       [](LAScriterionParse& p, char* const* a) {
         // Uses the integer conversion, as the bounds are stored coordinates; the real conversion
         // would compile here as well but would narrow its result silently.
         return p.add(new LAScriterionKeepXY(integer(a[0]), integer(a[1]), integer(a[2]), integer(a[3])));
       }},
      {"-keep_X", 2, false, "ERROR: '%s' needs 2 arguments: min_X max_X\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepX(integer(a[0]), integer(a[1]))); }},
      {"-drop_X", 2, false, "ERROR: '%s' needs 2 arguments: min_X max_X\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropX(integer(a[0]), integer(a[1]))); }},
      {"-drop_X_below", 1, false, "ERROR: '%s' needs 1 argument: min_X\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropXBelow(integer(a[0]))); }},
      {"-drop_X_above", 1, false, "ERROR: '%s' needs 1 argument: max_X\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropXAbove(integer(a[0]))); }},
      {"-keep_Y", 2, false, "ERROR: '%s' needs 2 arguments: min_Y max_Y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepY(integer(a[0]), integer(a[1]))); }},
      {"-drop_Y", 2, false, "ERROR: '%s' needs 2 arguments: min_Y max_Y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropY(integer(a[0]), integer(a[1]))); }},
      {"-drop_Y_below", 1, false, "ERROR: '%s' needs 1 argument: min_Y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropYBelow(integer(a[0]))); }},
      {"-drop_Y_above", 1, false, "ERROR: '%s' needs 1 argument: max_Y\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropYAbove(integer(a[0]))); }},
      {"-keep_Z", 2, false, "ERROR: '%s' needs 2 arguments: min_Z max_Z\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepZ(integer(a[0]), integer(a[1]))); }},
      {"-drop_Z", 2, false, "ERROR: '%s' needs 2 arguments: min_Z max_Z\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropZ(integer(a[0]), integer(a[1]))); }},
      {"-drop_Z_below", 1, false, NEEDS_MIN_Z_INT, add_drop_Z_below},
      {"-keep_Z_above", 1, false, NEEDS_MIN_Z_INT, add_drop_Z_below},
      {"-drop_Z_above", 1, false, NEEDS_MAX_Z_INT, add_drop_Z_above},
      {"-keep_Z_below", 1, false, NEEDS_MAX_Z_INT, add_drop_Z_above},
      {"-keep_tile", 3, false, "ERROR: '%s' needs 3 arguments: llx lly size\n",
       [](LAScriterionParse& p, char* const* a) {
         // Corner and size are converted to single precision right away, matching the fields, so
         // the upper corner is the sum of the rounded values.
         return p.add(new LAScriterionKeepTile(single(a[0]), single(a[1]), single(a[2])));
       }},
      {"-keep_circle", 3, false, "ERROR: '%s' needs 3 arguments: center_x center_y radius\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepCircle(real(a[0]), real(a[1]), real(a[2])));
       }},
  };
  // The reference stays valid until the static objects are destroyed at program end, so a caller
  // may keep pointers to the rows.
  return options;
}
