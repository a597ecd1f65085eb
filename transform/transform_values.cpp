// Operations on intensity, scan angle, return numbering and classification.

#include <cmath>
#include <cstdio>

#include "pointlib/LASpoint.hpp"
#include "pointlib/point14_fields.hpp"
#include "transform/LAStransformOp.hpp"

namespace {

using V = TransformValue;
using P = LASpoint;
constexpr TransformArg REAL = TransformArg::Real;
constexpr TransformArg SINGLE = TransformArg::Single;
constexpr TransformArg RETURN = TransformArg::Return;
constexpr TransformArg EXTENDED_RETURN = TransformArg::ExtendedReturn;
// a class code a byte holds: 0 .. 255, any other refused
constexpr TransformArg CLASS_CODE = TransformArg::Byte;
constexpr TransformArg CLAMP16 = TransformArg::Clamp16;

constexpr TransformSection INTENSITY = TransformSection::Intensity;
constexpr TransformSection SCAN_ANGLE = TransformSection::ScanAngle;
constexpr TransformSection RETURNS = TransformSection::Returns;
constexpr TransformSection CLASSIFICATION = TransformSection::Classification;

// the overlap bit of the extended classification flags
constexpr U8 OVERLAP_FLAG_BIT = 8;

// The extended returns are set, one half to the value given and the other kept: a point of an older
// type delivered in the layout of a LAS 1.4 type carries its own returns into the extended ones, so the
// half kept is the point's own wherever it came from.
constexpr U32 SETS_EXTENDED_RETURNS = transform_input::only_sets(transform_input::EXTENDED_RETURNS);

F32 single(const V& value) { return static_cast<F32>(value.real); }

// An intensity computed in single precision: held to 0 .. 65535 before it is truncated.
void store_intensity(P* p, F32 value)
{
  p->intensity = !(value > 0.0f) ? 0 : (value >= 65535.0f ? 65535 : static_cast<U16>(value));
}

// the scan angle rank LAS allows, in whole degrees either side of nadir
constexpr F64 MAX_SCAN_ANGLE_RANK = 90.0;

// A scan angle computed in single precision: rounded with halves away from zero and held to -90 .. 90,
// counting the ranks held. The record of a LAS 1.4 point holds its extended scan angle, which stays:
// its rank stays the one derived from it.
void store_scan_angle(V* v, P* p, F32 value)
{
  if (p->extended_layout)
  {
    settle_legacy_scan_angle(p);
    return;
  }
  const F64 wide = static_cast<F64>(value);
  const F64 rounded = std::trunc(wide >= 0.0 ? wide + 0.5 : wide - 0.5);
  if (!(rounded == rounded))
  {
    p->scan_angle_rank = 0;
  }
  else if (std::fabs(rounded) > MAX_SCAN_ANGLE_RANK)
  {
    p->scan_angle_rank = static_cast<I8>(rounded > 0.0 ? MAX_SCAN_ANGLE_RANK : -MAX_SCAN_ANGLE_RANK);
    v[TRANSFORM_HELD_VALUE].integer++;
  }
  else
  {
    p->scan_angle_rank = static_cast<I8>(rounded);
  }
}

void report_held_scan_angles(V* v, const char* word)
{
  report_held(v, word, "scan angle ranks", "-90 to 90 degrees", "-90 or 90");
}

// Returns set in one form. The record of a LAS 1.4 point holds its extended returns: its legacy ones
// are derived from them again, so that a change of the legacy ones alone leaves the point as it was.
void set_legacy_return_number(P* p, U8 value)
{
  p->return_number = value;
  settle_legacy_returns(p);
}

void set_legacy_number_of_returns(P* p, U8 value)
{
  p->number_of_returns = value;
  settle_legacy_returns(p);
}

void set_extended_returns(P* p, U8 return_number, U8 number_of_returns)
{
  p->extended_return_number = return_number;
  p->extended_number_of_returns = number_of_returns;
  settle_legacy_returns(p);
}

// Gives the point a class. A LAS 1.4 point takes it in both forms (a class above 31 with a legacy
// class of 0); a point of an older type holds classes 0 to 31 only and keeps its class when asked for a
// higher one, which the operation says once per run. Nothing of an asked class stays on a point that
// cannot hold it, so the next point starts from its own record.
void store_class(V* v, P* p, I64 value)
{
  if (p->extended_layout)
  {
    set_point_class(p, static_cast<U8>(value));
  }
  else if (value <= 31)
  {
    p->classification = static_cast<U8>(value);
  }
  else if (v[TRANSFORM_WARNED_VALUE].integer == 0)
  {
    v[TRANSFORM_WARNED_VALUE].integer = 1;
    fprintf(stderr, "WARNING: point types 0 to 5 cannot store class %d. their points keep their class\n",
            static_cast<int>(value));
  }
}

// Compares the class the point holds (a class above 31 does not match a low class).
void change_classification(V* v, P* p)
{
  if (point_class(p) == v[0].integer) store_class(v, p, v[1].integer);
}

// Any of the synthetic, keypoint or withheld bits beside a class of 0 to 31 marks an old encoding that
// used the whole legacy classification byte as the class. A LAS 1.4 point takes that byte as its class
// and its three flags are cleared (the overlap flag stays); a point of an older type cannot hold a
// class above 31 and keeps class and flags, which store_class says once per run. A LAS 1.4 point of a
// class above 31 is not in the old encoding and stays as it is.
void move_ancient_to_extended(V* v, P* p)
{
  if (!(p->synthetic_flag || p->keypoint_flag || p->withheld_flag)) return;
  if (p->extended_layout && p->extended_classification > 31) return;
  store_class(v, p, p->classification + 32 * p->synthetic_flag + 64 * p->keypoint_flag + 128 * p->withheld_flag);
  if (!p->extended_layout) return;
  p->synthetic_flag = 0;
  p->keypoint_flag = 0;
  p->withheld_flag = 0;
  p->extended_classification_flags &= OVERLAP_FLAG_BIT;
}

const char* const NEEDS_SCALE = "ERROR: '%s' needs 1 argument: scale\n";
const char* const NEEDS_OFFSET = "ERROR: '%s' needs 1 argument: offset\n";
const char* const NEEDS_OFFSET_SCALE = "ERROR: '%s' needs 2 arguments: offset scale\n";
const char* const NEEDS_CLASSIFICATION = "ERROR: '%s' needs 1 argument: classification\n";
const char* const NEEDS_FROM_TO = "ERROR: '%s' needs 2 arguments: from_value to_value\n";
const char* const NEEDS_Z_CLASS = "ERROR: '%s' needs 2 arguments: z_value classification_code\n";
const char* const NEEDS_INTENSITY_CLASS = "ERROR: '%s' needs 2 arguments: intensity_value classification_code\n";

const TransformOption rows[] = {
    // Transform intensity.
    {"-set_intensity",
     nullptr,
     false,
     1,
     {TransformArg::Intensity},
     "ERROR: '%s' needs 1 argument: value\n",
     INTENSITY,
     "-set_intensity 0",
     [](V* v, P* p) { p->intensity = static_cast<U16>(v[0].integer); },
     nullptr},
    {"-scale_intensity",
     nullptr,
     false,
     1,
     {SINGLE},
     NEEDS_SCALE,
     INTENSITY,
     "-scale_intensity 2.5",
     [](V* v, P* p) { store_intensity(p, p->intensity * single(v[0])); },
     nullptr},
    {"-translate_intensity",
     nullptr,
     false,
     1,
     {SINGLE},
     NEEDS_OFFSET,
     INTENSITY,
     "-translate_intensity 50",
     [](V* v, P* p) { store_intensity(p, p->intensity + single(v[0])); },
     nullptr},
    {"-translate_then_scale_intensity",
     nullptr,
     false,
     2,
     {SINGLE, SINGLE},
     NEEDS_OFFSET_SCALE,
     INTENSITY,
     "-translate_then_scale_intensity 0.5 3.1",
     [](V* v, P* p) { store_intensity(p, (p->intensity + single(v[0])) * single(v[1])); },
     nullptr},
    {"-clamp_intensity",
     nullptr,
     false,
     2,
     {CLAMP16, CLAMP16},
     "ERROR: '%s' needs 2 arguments: below above\n",
     INTENSITY,
     "-clamp_intensity 0 255",
     [](V* v, P* p) {
       if (p->intensity > v[1].integer)
         p->intensity = static_cast<U16>(v[1].integer);
       else if (p->intensity < v[0].integer)
         p->intensity = static_cast<U16>(v[0].integer);
     },
     nullptr,
     0,
     nullptr,
     0},
    {"-clamp_intensity_below",
     nullptr,
     false,
     1,
     {CLAMP16},
     "ERROR: '%s' needs 1 argument: below\n",
     INTENSITY,
     nullptr,
     [](V* v, P* p) {
       if (p->intensity < v[0].integer) p->intensity = static_cast<U16>(v[0].integer);
     },
     nullptr},
    {"-clamp_intensity_above",
     nullptr,
     false,
     1,
     {CLAMP16},
     "ERROR: '%s' needs 1 argument: above\n",
     INTENSITY,
     "-clamp_intensity_above 255",
     [](V* v, P* p) {
       if (p->intensity > v[0].integer) p->intensity = static_cast<U16>(v[0].integer);
     },
     nullptr},
    {"-copy_NIR_into_intensity",
     nullptr,
     false,
     0,
     {},
     nullptr,
     INTENSITY,
     "-copy_NIR_into_intensity",
     [](V*, P* p) { p->intensity = p->rgb[3]; },
     nullptr,
     transform_input::NIR},

    // Transform scan_angle.
    {"-scale_scan_angle",
     nullptr,
     false,
     1,
     {SINGLE},
     NEEDS_SCALE,
     SCAN_ANGLE,
     "-scale_scan_angle 1.944445",
     [](V* v, P* p) { store_scan_angle(v, p, p->scan_angle_rank * single(v[0])); },
     prepare_held,
     0,
     report_held_scan_angles},
    {"-translate_scan_angle",
     nullptr,
     false,
     1,
     {SINGLE},
     NEEDS_OFFSET,
     SCAN_ANGLE,
     "-translate_scan_angle -5",
     [](V* v, P* p) { store_scan_angle(v, p, p->scan_angle_rank + single(v[0])); },
     prepare_held,
     0,
     report_held_scan_angles},
    {"-translate_then_scale_scan_angle",
     nullptr,
     false,
     2,
     {SINGLE, SINGLE},
     NEEDS_OFFSET_SCALE,
     SCAN_ANGLE,
     "-translate_then_scale_scan_angle -0.5 2.1",
     [](V* v, P* p) { store_scan_angle(v, p, (p->scan_angle_rank + single(v[0])) * single(v[1])); },
     prepare_held,
     0,
     report_held_scan_angles},

    // Change the return number or return count of points.
    {"-repair_zero_returns",
     nullptr,
     false,
     0,
     {},
     nullptr,
     RETURNS,
     "-repair_zero_returns",
     [](V*, P* p) {
       if (p->number_of_returns == 0) set_legacy_number_of_returns(p, 1);
       if (p->return_number == 0) set_legacy_return_number(p, 1);
     },
     nullptr},
    {"-set_return_number",
     nullptr,
     false,
     1,
     {RETURN},
     "ERROR: '%s' needs 1 argument: return_number\n",
     RETURNS,
     "-set_return_number 1",
     [](V* v, P* p) { set_legacy_return_number(p, v[0].integer); },
     nullptr},
    {"-set_extended_return_number",
     nullptr,
     false,
     1,
     {EXTENDED_RETURN},
     "ERROR: '%s' needs 1 argument: extended_return_number\n",
     RETURNS,
     "-set_extended_return_number 10",
     [](V* v, P* p) { set_extended_returns(p, v[0].integer, p->extended_number_of_returns); },
     nullptr,
     SETS_EXTENDED_RETURNS},
    {"-change_return_number_from_to",
     nullptr,
     false,
     2,
     {RETURN, RETURN},
     "ERROR: '%s' needs 2 arguments: from_return_number to_return_number\n",
     RETURNS,
     "-change_return_number_from_to 2 1",
     [](V* v, P* p) {
       if (p->return_number == v[0].integer) set_legacy_return_number(p, v[1].integer);
     },
     nullptr},
    {"-set_number_of_returns",
     nullptr,
     false,
     1,
     {RETURN},
     "ERROR: '%s' needs 1 argument: number_of_returns\n",
     RETURNS,
     "-set_number_of_returns 2",
     [](V* v, P* p) { set_legacy_number_of_returns(p, v[0].integer); },
     nullptr},
    {"-set_extended_number_of_returns",
     nullptr,
     false,
     1,
     {EXTENDED_RETURN},
     "ERROR: '%s' needs 1 argument: extended_number_of_returns\n",
     RETURNS,
     nullptr,
     [](V* v, P* p) { set_extended_returns(p, p->extended_return_number, v[0].integer); },
     nullptr,
     SETS_EXTENDED_RETURNS},
    {"-change_number_of_returns_from_to",
     nullptr,
     false,
     2,
     {RETURN, RETURN},
     "ERROR: '%s' needs 2 arguments: from_number_of_returns to_number_of_returns\n",
     RETURNS,
     "-change_number_of_returns_from_to 0 2",
     [](V* v, P* p) {
       if (p->number_of_returns == v[0].integer) set_legacy_number_of_returns(p, v[1].integer);
     },
     nullptr},

    // Modify the classification.
    {"-set_classification",
     nullptr,
     true,
     1,
     {CLASS_CODE},
     NEEDS_CLASSIFICATION,
     CLASSIFICATION,
     "-set_classification 2",
     [](V* v, P* p) { store_class(v, p, v[0].integer); },
     nullptr},
    {"-set_extended_classification",
     nullptr,
     true,
     1,
     {CLASS_CODE},
     NEEDS_CLASSIFICATION,
     CLASSIFICATION,
     "-set_extended_classification 0",
     [](V* v, P* p) { store_class(v, p, v[0].integer); },
     nullptr},
    {"-change_classification_from_to",
     nullptr,
     false,
     2,
     {CLASS_CODE, CLASS_CODE},
     NEEDS_FROM_TO,
     CLASSIFICATION,
     "-change_classification_from_to 2 4",
     change_classification,
     nullptr},
    {"-classify_z_below_as",
     nullptr,
     false,
     2,
     {REAL, CLASS_CODE},
     NEEDS_Z_CLASS,
     CLASSIFICATION,
     "-classify_z_below_as -5.0 7",
     [](V* v, P* p) {
       if (p->get_z() < v[0].real) store_class(v, p, v[1].integer);
     },
     nullptr},
    {"-classify_z_above_as",
     nullptr,
     false,
     2,
     {REAL, CLASS_CODE},
     NEEDS_Z_CLASS,
     CLASSIFICATION,
     "-classify_z_above_as 70.0 7",
     [](V* v, P* p) {
       if (p->get_z() > v[0].real) store_class(v, p, v[1].integer);
     },
     nullptr},
    {"-classify_z_between_as",
     nullptr,
     false,
     3,
     {REAL, REAL, CLASS_CODE},
     "ERROR: '%s' needs 3 arguments: z_min z_max classification_code\n",
     CLASSIFICATION,
     "-classify_z_between_as 2.0 5.0 4",
     [](V* v, P* p) {
       const F64 z = p->get_z();
       if (v[0].real <= z && z <= v[1].real) store_class(v, p, v[2].integer);
     },
     nullptr,
     0,
     nullptr,
     0},
    {"-classify_intensity_above_as",
     nullptr,
     false,
     2,
     {CLAMP16, CLASS_CODE},
     NEEDS_INTENSITY_CLASS,
     CLASSIFICATION,
     "-classify_intensity_above_as 200 9",
     [](V* v, P* p) {
       if (p->intensity > v[0].integer) store_class(v, p, v[1].integer);
     },
     nullptr},
    {"-classify_intensity_below_as",
     nullptr,
     false,
     2,
     {CLAMP16, CLASS_CODE},
     NEEDS_INTENSITY_CLASS,
     CLASSIFICATION,
     "-classify_intensity_below_as 30 11 ",
     [](V* v, P* p) {
       if (p->intensity < v[0].integer) store_class(v, p, v[1].integer);
     },
     nullptr},
    {"-classify_intensity_between_as",
     nullptr,
     false,
     3,
     {CLAMP16, CLAMP16, CLASS_CODE},
     "ERROR: '%s' needs 3 arguments: min_intensity_value max_intensity_value classification_code\n",
     CLASSIFICATION,
     "-classify_intensity_between_as 500 900 15",
     [](V* v, P* p) {
       if (v[0].integer <= p->intensity && p->intensity <= v[1].integer) store_class(v, p, v[2].integer);
     },
     nullptr,
     0,
     nullptr,
     0},
    {"-change_extended_classification_from_to",
     nullptr,
     false,
     2,
     {CLASS_CODE, CLASS_CODE},
     NEEDS_FROM_TO,
     CLASSIFICATION,
     "-change_extended_classification_from_to 6 46",
     change_classification,
     nullptr},
    {"-move_ancient_to_extended_classification",
     nullptr,
     false,
     0,
     {},
     nullptr,
     CLASSIFICATION,
     "-move_ancient_to_extended_classification",
     move_ancient_to_extended,
     nullptr},
};

}  // namespace

TransformOptionTable value_transform_options() { return {rows, sizeof(rows) / sizeof(rows[0])}; }
