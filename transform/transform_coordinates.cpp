// Operations on coordinates, on the raw stored integers, on GPS time and on the waveform direction.

#include <cmath>
#include <utility>

#include "pointlib/LASpoint.hpp"
#include "pointlib/suite_random.hpp"
#include "transform/LAStransformOp.hpp"

namespace {

using V = TransformValue;
using P = LASpoint;
constexpr TransformArg REAL = TransformArg::Real;
constexpr TransformArg INT = TransformArg::Int;
constexpr TransformArg STEPS = TransformArg::Steps;

constexpr TransformSection COORDINATES = TransformSection::Coordinates;
constexpr TransformSection RAW = TransformSection::RawIntegers;
constexpr TransformSection GPS_TIME = TransformSection::GpsTime;

// seconds of one GPS week, and the offset of adjusted standard GPS time
constexpr I64 SECONDS_PER_WEEK = 604800;
constexpr I64 ADJUSTED_GPS_OFFSET = 1000000000;

// Exchanges two axes: the stored integers where both share scale factor and offset (the first value,
// set for each input), else the coordinates, each stored on the grid of the other axis.
void switch_x_y(V* v, P* p)
{
  if (v[0].integer)
  {
    std::swap(p->X, p->Y);
    return;
  }
  const F64 x = p->get_x();
  store_x(p, p->get_y());
  store_y(p, x);
}

void switch_x_z(V* v, P* p)
{
  if (v[0].integer)
  {
    std::swap(p->X, p->Z);
    return;
  }
  const F64 x = p->get_x();
  store_x(p, p->get_z());
  store_z(p, x);
}

void switch_y_z(V* v, P* p)
{
  if (v[0].integer)
  {
    std::swap(p->Y, p->Z);
    return;
  }
  const F64 y = p->get_y();
  store_y(p, p->get_z());
  store_z(p, y);
}

// rotation values: angle, first origin, second origin, then the cosine and sine derived from the angle
void prepare_rotation(V* v)
{
  const F64 radians = v[0].real * 0.017453292519943295;
  v[3].real = std::cos(radians);
  v[4].real = std::sin(radians);
}

// random offset values: the two maxima, then the seed, 0 after parsing and after every reset
void prepare_random(V* v) { v[2].integer = 0; }

// One draw of the suite's generator seeded with the stored seed; the draw becomes the new seed, so the
// offsets depend only on how many points were transformed since parsing or the last reset.
void translate_at_random(V* v, P* p)
{
  U32 state = static_cast<U32>(v[2].integer);
  const U32 r = next_random15(&state);
  v[2].integer = r;
  const U32 max_x = static_cast<U32>(v[0].integer);
  const U32 max_y = static_cast<U32>(v[1].integer);
  // 2 * max + 1 is odd, so the modulo never divides by zero; a move beyond the 32-bit range is
  // recorded as every raw move records it, never wrapped
  translate_raw_x(p, static_cast<I64>((r >> 3) % (2u * max_x + 1u)) - static_cast<I64>(max_x));
  translate_raw_y(p, static_cast<I64>((r >> 6) % (2u * max_y + 1u)) - static_cast<I64>(max_y));
}

// Adjusted standard GPS time to seconds of the GPS week. Weeks beyond the 32-bit range (or a time
// that is no number) leave the time alone; the week arithmetic is done in 64 bits.
void adjusted_to_week(V*, P* p)
{
  const F64 week = p->gps_time * (1.0 / 604800.0) + 1000000000.0 / 604800.0;
  if (!(week > -2147483649.0 && week < 2147483648.0)) return;
  const I64 whole_week = static_cast<I32>(week);
  p->gps_time -= static_cast<F64>(whole_week * SECONDS_PER_WEEK - ADJUSTED_GPS_OFFSET);
}

// week value, then its offset week * 604800 - 1000000000
void prepare_week(V* v) { v[1].integer = v[0].integer * SECONDS_PER_WEEK - ADJUSTED_GPS_OFFSET; }

void rotate_xy(V* v, P* p)
{
  const F64 dx = p->get_x() - v[1].real;
  const F64 dy = p->get_y() - v[2].real;
  store_x(p, dx * v[3].real - dy * v[4].real + v[1].real);
  store_y(p, dx * v[4].real + dy * v[3].real + v[2].real);
}

void rotate_xz(V* v, P* p)
{
  const F64 dx = p->get_x() - v[1].real;
  const F64 dz = p->get_z() - v[2].real;
  store_x(p, dx * v[3].real - dz * v[4].real + v[1].real);
  store_z(p, dx * v[4].real + dz * v[3].real + v[2].real);
}

void clamp_z(V* v, P* p)
{
  const F64 z = p->get_z();
  if (z < v[0].real)
    store_z(p, v[0].real);
  else if (z > v[1].real)
    store_z(p, v[1].real);
}

// The bounds as typed, in 64 bits: a point moved to a bound beyond the 32-bit range is recorded as a
// raw move beyond it is, never held at its end.
void clamp_raw_z(V* v, P* p)
{
  if (p->Z < v[0].integer)
    translate_raw_z(p, v[0].integer - p->Z);
  else if (p->Z > v[1].integer)
    translate_raw_z(p, v[1].integer - p->Z);
}

const char* const NEEDS_OFFSET = "ERROR: '%s' needs 1 argument: offset\n";
const char* const NEEDS_SCALE = "ERROR: '%s' needs 1 argument: scale\n";
const char* const NEEDS_OFFSET_SCALE = "ERROR: '%s' needs 2 arguments: offset scale\n";
const char* const NEEDS_ROTATION = "ERROR: '%s' needs 3 arguments: angle, x, y\n";
const char* const NEEDS_BELOW_ABOVE = "ERROR: '%s' needs 2 arguments: below above\n";
const char* const NEEDS_RAW_OFFSET = "ERROR: '%s' needs 1 argument: raw_offset\n";

const TransformOption rows[] = {
    // Transform coordinates.
    {"-translate_x",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_OFFSET,
     COORDINATES,
     "-translate_x -2.5",
     [](V* v, P* p) { store_x(p, p->get_x() + v[0].real); },
     nullptr},
    {"-translate_y",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_OFFSET,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_y(p, p->get_y() + v[0].real); },
     nullptr},
    {"-translate_z",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_OFFSET,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_z(p, p->get_z() + v[0].real); },
     nullptr},
    {"-scale_x",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_SCALE,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_x(p, p->get_x() * v[0].real); },
     nullptr},
    {"-scale_y",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_SCALE,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_y(p, p->get_y() * v[0].real); },
     nullptr},
    {"-scale_z",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_SCALE,
     COORDINATES,
     "-scale_z 0.3048",
     [](V* v, P* p) { store_z(p, p->get_z() * v[0].real); },
     nullptr},
    {"-rotate_xy",
     nullptr,
     false,
     3,
     {REAL, REAL, REAL},
     NEEDS_ROTATION,
     COORDINATES,
     "-rotate_xy 15.0 620000 4100000 (angle + origin)",
     rotate_xy,
     prepare_rotation},
    {"-rotate_xz",
     nullptr,
     false,
     3,
     {REAL, REAL, REAL},
     NEEDS_ROTATION,
     COORDINATES,
     nullptr,
     rotate_xz,
     prepare_rotation},
    {"-translate_xyz",
     nullptr,
     false,
     3,
     {REAL, REAL, REAL},
     "ERROR: '%s' needs 3 arguments: offset_x offset_y offset_z\n",
     COORDINATES,
     "-translate_xyz 0.5 0.5 0",
     [](V* v, P* p) {
       store_x(p, p->get_x() + v[0].real);
       store_y(p, p->get_y() + v[1].real);
       store_z(p, p->get_z() + v[2].real);
     },
     nullptr},
    {"-scale_xyz",
     nullptr,
     false,
     3,
     {REAL, REAL, REAL},
     "ERROR: '%s' needs 3 arguments: scale_x scale_y scale_z\n",
     COORDINATES,
     nullptr,
     [](V* v, P* p) {
       store_x(p, p->get_x() * v[0].real);
       store_y(p, p->get_y() * v[1].real);
       store_z(p, p->get_z() * v[2].real);
     },
     nullptr},
    {"-translate_then_scale_x",
     nullptr,
     false,
     2,
     {REAL, REAL},
     NEEDS_OFFSET_SCALE,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_x(p, (p->get_x() + v[0].real) * v[1].real); },
     nullptr},
    {"-translate_then_scale_y",
     nullptr,
     false,
     2,
     {REAL, REAL},
     NEEDS_OFFSET_SCALE,
     COORDINATES,
     "-translate_then_scale_y -0.5 1.001",
     [](V* v, P* p) { store_y(p, (p->get_y() + v[0].real) * v[1].real); },
     nullptr},
    {"-translate_then_scale_z",
     nullptr,
     false,
     2,
     {REAL, REAL},
     NEEDS_OFFSET_SCALE,
     COORDINATES,
     nullptr,
     [](V* v, P* p) { store_z(p, (p->get_z() + v[0].real) * v[1].real); },
     nullptr},
    {"-switch_x_y",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COORDINATES,
     "-switch_x_y -switch_x_z -switch_y_z",
     switch_x_y,
     nullptr,
     transform_input::EXCHANGES_X_Y},
    {"-switch_x_z",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COORDINATES,
     nullptr,
     switch_x_z,
     nullptr,
     transform_input::EXCHANGES_X_Z},
    {"-switch_y_z",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COORDINATES,
     nullptr,
     switch_y_z,
     nullptr,
     transform_input::EXCHANGES_Y_Z},
    {"-clamp_z_below",
     nullptr,
     false,
     1,
     {REAL},
     "ERROR: '%s' needs 1 argument: below\n",
     COORDINATES,
     "-clamp_z_below 70.5",
     [](V* v, P* p) {
       if (p->get_z() < v[0].real) store_z(p, v[0].real);
     },
     nullptr},
    {"-clamp_z_above",
     nullptr,
     false,
     1,
     {REAL},
     "ERROR: '%s' needs 1 argument: above\n",
     COORDINATES,
     nullptr,
     [](V* v, P* p) {
       if (p->get_z() > v[0].real) store_z(p, v[0].real);
     },
     nullptr},
    {"-clamp_z",
     nullptr,
     false,
     2,
     {REAL, REAL},
     NEEDS_BELOW_ABOVE,
     COORDINATES,
     "-clamp_z 70.5 72.5",
     clamp_z,
     nullptr,
     0,
     nullptr,
     0},
    {"-copy_attribute_into_z",
     nullptr,
     false,
     1,
     {INT},
     "ERROR: '%s' needs 1 argument: index of attribute\n",
     COORDINATES,
     "-copy_attribute_into_z 0",
     [](V* v, P* p) { store_z(p, attribute_value(p, v[0].integer)); },
     nullptr,
     transform_input::ATTRIBUTE},
    {"-copy_intensity_into_z",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COORDINATES,
     "-copy_intensity_into_z",
     [](V*, P* p) { store_z(p, static_cast<F64>(p->intensity)); },
     nullptr},

    // Transform raw xyz integers.
    {"-translate_raw_x",
     nullptr,
     false,
     1,
     {STEPS},
     NEEDS_RAW_OFFSET,
     RAW,
     nullptr,
     [](V* v, P* p) { translate_raw_x(p, v[0].integer); },
     nullptr},
    {"-translate_raw_y",
     nullptr,
     false,
     1,
     {STEPS},
     NEEDS_RAW_OFFSET,
     RAW,
     nullptr,
     [](V* v, P* p) { translate_raw_y(p, v[0].integer); },
     nullptr},
    {"-translate_raw_z",
     nullptr,
     false,
     1,
     {STEPS},
     NEEDS_RAW_OFFSET,
     RAW,
     "-translate_raw_z 20",
     [](V* v, P* p) { translate_raw_z(p, v[0].integer); },
     nullptr},
    {"-translate_raw_xyz",
     nullptr,
     false,
     3,
     {STEPS, STEPS, STEPS},
     "ERROR: '%s' needs 3 arguments: raw_offset_x raw_offset_y raw_offset_z\n",
     RAW,
     "-translate_raw_xyz 1 1 0",
     [](V* v, P* p) {
       translate_raw_x(p, v[0].integer);
       translate_raw_y(p, v[1].integer);
       translate_raw_z(p, v[2].integer);
     },
     nullptr},
    {"-translate_raw_xy_at_random",
     nullptr,
     false,
     2,
     {INT, INT},
     "ERROR: '%s' needs 2 arguments: max_raw_offset_x max_raw_offset_y\n",
     RAW,
     "-translate_raw_xy_at_random 2 2",
     translate_at_random,
     prepare_random},
    {"-clamp_raw_z",
     nullptr,
     false,
     2,
     {STEPS, STEPS},
     NEEDS_BELOW_ABOVE,
     RAW,
     "-clamp_raw_z 500 800",
     clamp_raw_z,
     nullptr,
     0,
     nullptr,
     0},

    // Transform gps_time.
    {"-set_gps_time",
     nullptr,
     false,
     1,
     {REAL},
     "ERROR: '%s' needs 1 argument: value\n",
     GPS_TIME,
     "-set_gps_time 113556962.005715",
     [](V* v, P* p) { p->gps_time = v[0].real; },
     nullptr,
     transform_input::only_sets(transform_input::GPS_TIME)},
    {"-translate_gps_time",
     nullptr,
     false,
     1,
     {REAL},
     NEEDS_OFFSET,
     GPS_TIME,
     "-translate_gps_time 40.50",
     [](V* v, P* p) { p->gps_time += v[0].real; },
     nullptr,
     transform_input::GPS_TIME},
    {"-adjusted_to_week",
     nullptr,
     false,
     0,
     {},
     nullptr,
     GPS_TIME,
     "-adjusted_to_week",
     adjusted_to_week,
     nullptr,
     transform_input::GPS_TIME | transform_input::WEEK_TIME},
    {"-week_to_adjusted",
     nullptr,
     false,
     1,
     {INT},
     "ERROR: '%s' needs 1 argument: week\n",
     GPS_TIME,
     "-week_to_adjusted 1671",
     [](V* v, P* p) { p->gps_time += static_cast<F64>(v[1].integer); },
     prepare_week,
     transform_input::GPS_TIME | transform_input::ADJUSTED_TIME},

    // without a usage heading
    {"-flip_waveform_direction",
     nullptr,
     false,
     0,
     {},
     nullptr,
     TransformSection::Unlisted,
     nullptr,
     [](V*, P* p) {
       p->wavepacket.xt = -p->wavepacket.xt;
       p->wavepacket.yt = -p->wavepacket.yt;
       p->wavepacket.zt = -p->wavepacket.zt;
     },
     nullptr,
     transform_input::WAVE_PACKET},
};

}  // namespace

TransformOptionTable coordinate_transform_options() { return {rows, sizeof(rows) / sizeof(rows[0])}; }
