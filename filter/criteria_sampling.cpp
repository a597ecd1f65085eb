// Criteria that decide by what they have seen before: every n-th point, a reproducible pseudo-random
// fraction, the points where the scan direction changes, the first point of every cell of a
// horizontal grid and the first pulse or point of every slice of GPS time. Each starts afresh on
// `reset`, so that two passes over the same file select the same points.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "filter/LAScriterion.hpp"
#include "filter/sparse_bit_grid.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point_field_needs.hpp"
#include "pointlib/suite_random.hpp"

namespace {

I32 integer(const char* text) { return criterion_argument_integer(text); }

// --- every n-th ---

// Keeps points n, 2n, 3n, ... of those that reach it; an n of 0 or below keeps none.
class LAScriterionKeepEveryNth : public LAScriterion
{
public:
  explicit LAScriterionKeepEveryNth(I32 nth) : nth(nth) {}
  const char* name() const override { return "keep_every_nth"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(nth); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint*) override
  {
    if (nth <= 0) return true;
    if (counter == nth)
    {
      counter = 1;
      return false;
    }
    counter++;
    return true;
  }
  void reset() override { counter = 1; }

private:
  I32 counter = 1;
  I32 nth;
};

// Drops points n, 2n, 3n, ... of those that reach it; an n of 0 or below drops none.
class LAScriterionDropEveryNth : public LAScriterion
{
public:
  explicit LAScriterionDropEveryNth(I32 nth) : nth(nth) {}
  const char* name() const override { return "drop_every_nth"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(nth); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint*) override
  {
    if (nth <= 0) return false;
    if (counter == nth)
    {
      counter = 1;
      return true;
    }
    counter++;
    return false;
  }
  void reset() override { counter = 1; }

private:
  I32 counter = 1;
  I32 nth;
};

// --- random fraction ---

// Draws one 15-bit value per point from a linear congruential generator whose full 32-bit state
// runs on from draw to draw, and keeps the point when the value scaled to 0..1 is not above the
// fraction. The state starts at 0 after construction and after `reset`. The state is kept rather
// than reseeding the generator with each drawn value: a seed of 15 bits leads back into a cycle
// after a few hundred draws, so the kept points would repeat in a short pattern.
class LAScriterionKeepRandomFraction : public LAScriterion
{
public:
  explicit LAScriterionKeepRandomFraction(F32 fraction) : fraction(fraction) {}
  const char* name() const override { return "keep_random_fraction"; }
  std::string get_command() const override { return LAScriterionCommand(name()).single(fraction); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint*) override
  {
    const U32 value = next_random15(&state);
    const F32 scaled = static_cast<F32>(value) * 3.0518509447574615e-05f;  // 1 / 32767
    return scaled > fraction;
  }
  void reset() override { state = 0; }

private:
  U32 state = 0;
  F32 fraction;
};

// --- scan direction change ---

class LAScriterionKeepScanDirectionChange : public LAScriterion
{
public:
  const char* name() const override { return "keep_scan_direction_change"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override
  {
    const I32 direction = point->scan_direction_flag;
    if (direction == last_direction) return true;
    const bool first = last_direction == -1;
    last_direction = direction;
    return first;
  }
  void reset() override { last_direction = -1; }

private:
  I32 last_direction = -1;  // -1: no point seen yet
};

// --- thinning with a grid ---

// The number of a cell or slice: floor(value / spacing) as a 64-bit integer, false when it is not
// a number or lies beyond +-2^62, so that differences of two numbers cannot overflow.
bool slice_number(F64 value, F64 spacing, I64& number)
{
  const F64 slice = std::floor(value / spacing);
  if (!(slice >= -4611686018427387904.0 && slice <= 4611686018427387904.0)) return false;
  number = static_cast<I64>(slice);
  return true;
}

// Keeps the first point of every square cell of side `spacing` (cell edges on multiples of the
// spacing). Occupied cells are one bit each in a sparse grid around the first point's cell.
class LAScriterionThinWithGrid : public LAScriterion
{
public:
  explicit LAScriterionThinWithGrid(F32 spacing) : spacing(spacing) {}
  const char* name() const override { return "thin_with_grid"; }
  std::string get_command() const override { return LAScriterionCommand(name()).single(spacing); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    I64 row, column;
    if (!slice_number(point->get_y(), spacing, row) || !slice_number(point->get_x(), spacing, column)) return false;
    return !cells.set(column, row);
  }
  void reset() override { cells.clear(); }

private:
  F32 spacing;
  SparseBitGrid cells;
};

// --- thinning with time ---

// Keeps all returns of the first pulse of every slice of GPS time (returns of one pulse share its
// time). A time that is not a number, or whose slice cannot be numbered, never drops the point.
class LAScriterionThinPulsesWithTime : public LAScriterion
{
public:
  explicit LAScriterionThinPulsesWithTime(F64 spacing) : spacing(spacing) {}
  const char* name() const override { return "thin_pulses_with_time"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(spacing); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  bool filter(const LASpoint* point) override
  {
    I64 slice;
    if (!slice_number(point->gps_time, spacing, slice)) return false;
    const auto found = times.find(slice);
    if (found != times.end()) return found->second != point->gps_time;
    times.emplace(slice, point->gps_time);
    return false;
  }
  void reset() override { times.clear(); }

private:
  F64 spacing;
  std::map<I64, F64> times;  // slice -> GPS time of the first point seen in it
};

// Keeps the first point of every slice of GPS time.
class LAScriterionThinPointsWithTime : public LAScriterion
{
public:
  explicit LAScriterionThinPointsWithTime(F64 spacing) : spacing(spacing) {}
  const char* name() const override { return "thin_points_with_time"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(spacing); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  bool filter(const LASpoint* point) override
  {
    I64 slice;
    if (!slice_number(point->gps_time, spacing, slice)) return false;
    return !slices.insert(slice).second;
  }
  void reset() override { slices.clear(); }

private:
  F64 spacing;
  std::set<I64> slices;
};

// A spacing must be a positive finite number; 0 would divide by zero.
bool add_thin_with_grid(LAScriterionParse& p, char* const* a)
{
  const F32 spacing = criterion_argument_single(a[0]);
  if (!(spacing > 0.0f && std::isfinite(spacing)))
  {
    print_error("ERROR: '%s' needs a positive grid_spacing, not '%s'\n", "-thin_with_grid", a[0]);
    return false;
  }
  return p.add(new LAScriterionThinWithGrid(spacing));
}

bool time_spacing(const char* option, const char* text, F64& spacing)
{
  spacing = criterion_argument_real(text);
  if (spacing > 0.0 && std::isfinite(spacing)) return true;
  print_error("ERROR: '%s' needs a positive time_spacing, not '%s'\n", option, text);
  return false;
}

}  // namespace

LAScriterion* make_keep_scan_direction_change() { return new LAScriterionKeepScanDirectionChange(); }

const std::vector<LAScriterionOption>& criteria_sampling_options()
{
  static const std::vector<LAScriterionOption> options = {
      {"-keep_every_nth", 1, false, "ERROR: '%s' needs 1 argument: nth\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepEveryNth(integer(a[0]))); }},
      {"-drop_every_nth", 1, false, "ERROR: '%s' needs 1 argument: nth\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropEveryNth(integer(a[0]))); }},
      {"-keep_random_fraction", 1, false, "ERROR: '%s' needs 1 argument: fraction\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepRandomFraction(criterion_argument_single(a[0])));
       }},
      {"-keep_scan_direction_change", 0, false, nullptr,
       [](LAScriterionParse& p, char* const*) { return p.add(new LAScriterionKeepScanDirectionChange()); }},
      {"-thin_with_grid", 1, false, "ERROR: '%s' needs 1 argument: grid_spacing\n", add_thin_with_grid},
      {"-thin_pulses_with_time", 1, false, "ERROR: '%s' needs 1 argument: time_spacing\n",
       [](LAScriterionParse& p, char* const* a) {
         F64 spacing;
         return time_spacing("-thin_pulses_with_time", a[0], spacing) &&
                p.add(new LAScriterionThinPulsesWithTime(spacing));
       }},
      {"-thin_with_time", 1, false, "ERROR: '%s' needs 1 argument: time_spacing\n",
       [](LAScriterionParse& p, char* const* a) {
         F64 spacing;
         return time_spacing("-thin_with_time", a[0], spacing) && p.add(new LAScriterionThinPulsesWithTime(spacing));
       }},
      {"-thin_points_with_time", 1, false, "ERROR: '%s' needs 1 argument: time_spacing\n",
       [](LAScriterionParse& p, char* const* a) {
         F64 spacing;
         return time_spacing("-thin_points_with_time", a[0], spacing) &&
                p.add(new LAScriterionThinPointsWithTime(spacing));
       }},
  };
  return options;
}
