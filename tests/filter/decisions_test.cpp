// One decision table over the criteria: each row parses its options, sets up one point and checks
// whether the filter drops it; every row is then written back with unparse, parsed again and must
// make the same decision with the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "pointlib/LASattributer.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/point_field_needs.hpp"

namespace {

// The parser takes a pointer to writable characters, so the text is copied into a buffer with its
// own terminating zero. That buffer is gone when this function returns; a filter may be asked,
// written back or refused an input long afterwards and must not depend on it.
bool parse_text(LASfilter& filter, const std::string& text)
{
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return filter.parse(buffer.data());
}

// A point of type 3 (GPS time and colour) with two extra bytes holding one I16 attribute
// (scale 0.1, offset 5), coordinates with scale factors 0.01.
struct PointFixture
{
  // The point is initialised with the addresses of the two members declared before it. In this
  // order they exist before the point and are destroyed after it.
  LASquantizer quantizer;
  LASattributer attributer;
  LASpoint point;

  PointFixture()
  {
    // The stored integer is turned into a value by scale and offset, so a raw 100 stands for 100 x
    // 0.1 + 5 = 15.
    LASattribute height(LASattribute::I16_TYPE, "height");
    height.set_scale(0.1);
    height.set_offset(5.0);
    attributer.add_attribute(height);
    // The record length of 36 is the 34 bytes of type 3 plus the two extra bytes of the attribute.
    // The attribute has to be registered before this call, which receives the list.
    point.init(&quantizer, 3, 36, &attributer);
  }

  // a LAS 1.4 point of type 6 with the same two extra bytes
  void make_extended() { point.init(&quantizer, 6, 32, &attributer); }

  // The low byte is stored first. Negative values work through their two's complement form: -2
  // becomes the bytes 0xFE and 0xFF, while 100 becomes 0x64 and 0x00.
  void set_attribute(I16 value)
  {
    point.extra_bytes[0] = static_cast<U8>(value & 0xFF);
    point.extra_bytes[1] = static_cast<U8>((value >> 8) & 0xFF);
  }
};

// The setup is a plain function pointer, so the lambdas in the table cannot capture anything and
// everything they change is reached through the fixture. The flag tells whether the filter drops
// the point, so for a "-keep" option false means that the criterion is met.
struct Case
{
  const char* options;
  void (*set)(PointFixture& f);
  bool dropped;
};

void returns(LASpoint& p, int r, int n)
{
  p.return_number = r;
  p.number_of_returns = n;
}

// A LAS 1.4 point as its reader delivers it: the extended fields, and the legacy ones derived from them.
void extended_returns(PointFixture& f, int r, int n)
{
  f.make_extended();
  f.point.extended_return_number = r;
  f.point.extended_number_of_returns = n;
  // This derives the legacy pair from the extended one and therefore has to come last. Setting
  // only the extended fields would leave a point that no reader would deliver.
  settle_legacy_returns(&f.point);
}

void extended_class(PointFixture& f, int c)
{
  f.make_extended();
  // Classes up to 255 fit the conversion. The class is set through this function rather than by
  // assigning one field, because a class above 31 has no legacy equivalent and the legacy field
  // has to follow.
  set_point_class(&f.point, static_cast<U8>(c));
}

// The angle is given in steps of 0.006 degree: 2500 steps are 15 degrees and 30000 are 180. The
// legacy angle is settled afterwards because it is derived from the extended one.
void extended_angle(PointFixture& f, int steps)
{
  f.make_extended();
  f.point.extended_scan_angle = static_cast<I16>(steps);
  settle_legacy_scan_angle(&f.point);
}

// Rows do not influence each other, as each one runs on a fresh fixture of type 3 unless its setup
// makes the point extended. Most behaviours come as a pair of rows on either side of a limit, so a
// change that moves the limit breaks one of the two. A point with return number 0 is spared by
// "-keep_first" and by "-drop_first" alike, so the two are not exact opposites. A new row is also
// checked for its written form, without any further code.
const Case cases[] = {
    // return numbering, including return number 0
    {"-keep_first", [](PointFixture& f) { returns(f.point, 0, 0); }, false},
    {"-drop_first", [](PointFixture& f) { returns(f.point, 0, 0); }, false},
    {"-keep_last", [](PointFixture& f) { returns(f.point, 0, 0); }, false},
    {"-keep_first", [](PointFixture& f) { returns(f.point, 2, 3); }, true},
    {"-keep_first_of_many", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_last_of_many", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_middle", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_last", [](PointFixture& f) { returns(f.point, 1, 1); }, false},
    {"-drop_last", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_middle", [](PointFixture& f) { returns(f.point, 2, 3); }, false},
    {"-keep_second_last", [](PointFixture& f) { returns(f.point, 2, 3); }, false},
    {"-drop_middle", [](PointFixture& f) { returns(f.point, 2, 3); }, true},
    {"-drop_second_last", [](PointFixture& f) { returns(f.point, 2, 3); }, true},
    {"-drop_first_of_many", [](PointFixture& f) { returns(f.point, 1, 1); }, false},
    {"-drop_last_of_many", [](PointFixture& f) { returns(f.point, 3, 3); }, true},
    {"-keep_double", [](PointFixture& f) { returns(f.point, 1, 2); }, false},
    {"-keep_double", [](PointFixture& f) { returns(f.point, 1, 3); }, true},
    {"-drop_number_of_returns 7", [](PointFixture& f) { returns(f.point, 1, 7); }, true},
    {"-keep_return 1 2 3", [](PointFixture& f) { returns(f.point, 3, 5); }, false},
    {"-keep_return 1 2 3", [](PointFixture& f) { returns(f.point, 0, 0); }, true},
    {"-drop_return 3 4", [](PointFixture& f) { returns(f.point, 4, 5); }, true},
    {"-drop_return 3 4", [](PointFixture& f) { returns(f.point, 0, 0); }, false},
    {"-drop_return 0 1 2 3 4 5 6 7", [](PointFixture& f) { returns(f.point, 7, 7); }, true},
    // a mask option that was given decides even when it keeps no value or drops none
    {"-drop_return 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_return_mask 0", [](PointFixture& f) { returns(f.point, 1, 1); }, true},
    {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31",
     [](PointFixture& f) { extended_class(f, 40); }, true},
    {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31",
     [](PointFixture& f) { extended_class(f, 31); }, false},
    {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31",
     [](PointFixture& f) { f.point.classification = 7; }, false},
    // LAS 1.4 points: their own return numbers and numbers of returns, up to 15 (legacy ones stop at 7)
    {"-keep_return 8", [](PointFixture& f) { extended_returns(f, 8, 12); }, false},
    {"-keep_return 9 10 15", [](PointFixture& f) { extended_returns(f, 15, 15); }, false},
    {"-keep_return 6", [](PointFixture& f) { extended_returns(f, 8, 12); }, true},
    {"-drop_return 3 4", [](PointFixture& f) { extended_returns(f, 9, 12); }, false},
    {"-keep_number_of_returns 12", [](PointFixture& f) { extended_returns(f, 3, 12); }, false},
    {"-keep_number_of_returns 7", [](PointFixture& f) { extended_returns(f, 3, 12); }, true},
    {"-drop_number_of_returns 15", [](PointFixture& f) { extended_returns(f, 1, 15); }, true},
    {"-keep_second_last", [](PointFixture& f) { extended_returns(f, 11, 12); }, false},
    {"-keep_second_last", [](PointFixture& f) { extended_returns(f, 6, 12); }, true},
    {"-drop_second_last", [](PointFixture& f) { extended_returns(f, 6, 12); }, false},
    {"-keep_last", [](PointFixture& f) { extended_returns(f, 7, 12); }, true},
    {"-drop_middle", [](PointFixture& f) { extended_returns(f, 7, 12); }, true},
    {"-keep_first_of_many", [](PointFixture& f) { extended_returns(f, 1, 9); }, false},
    // classes: lists, masks, extended classes
    {"-keep_class 2 9", [](PointFixture& f) { f.point.classification = 9; }, false},
    {"-keep_class 2 9", [](PointFixture& f) { f.point.classification = 3; }, true},
    {"-drop_class 7", [](PointFixture& f) { f.point.classification = 7; }, true},
    {"-drop_classification_mask 4294967295", [](PointFixture& f) { f.point.classification = 0; }, true},
    {"-keep_extended_class 43", [](PointFixture& f) { extended_class(f, 43); }, false},
    {"-keep_extended_class 43", [](PointFixture& f) { extended_class(f, 44); }, true},
    {"-drop_extended_class 129 135", [](PointFixture& f) { extended_class(f, 135); }, true},
    {"-drop_extended_class 129 135", [](PointFixture& f) { extended_class(f, 130); }, false},
    // a legacy point is judged by its legacy class, whatever its extended field holds
    {"-keep_extended_class 2",
     [](PointFixture& f) {
       // The two fields disagree deliberately: if the extended field were consulted for this type
       // 3 point, its 40 would fail the test for class 2 and the point would be dropped.
       f.point.classification = 2;
       f.point.extended_classification = 40;
     },
     false},
    {"-keep_extended_class 0", [](PointFixture& f) { f.point.classification = 2; }, true},
    // a LAS 1.4 class above 31 (legacy class 0) is not class 0, and is named by no legacy option
    {"-keep_class 0", [](PointFixture& f) { extended_class(f, 40); }, true},
    {"-keep_class 0", [](PointFixture& f) { extended_class(f, 0); }, false},
    {"-drop_class 0", [](PointFixture& f) { extended_class(f, 40); }, false},
    {"-drop_class 0", [](PointFixture& f) { extended_class(f, 0); }, true},
    {"-keep_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", [](PointFixture& f) { extended_class(f, 200); },
     true},
    {"-drop_class 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", [](PointFixture& f) { extended_class(f, 200); },
     false},
    {"-drop_classification_mask 4294967295", [](PointFixture& f) { extended_class(f, 255); }, false},
    {"-keep_class 31", [](PointFixture& f) { extended_class(f, 31); }, false},
    // flags
    {"-keep_synthetic", [](PointFixture&) {}, true},
    {"-drop_withheld", [](PointFixture& f) { f.point.withheld_flag = 1; }, true},
    {"-keep_keypoint", [](PointFixture& f) { f.point.keypoint_flag = 1; }, false},
    {"-keep_overlap", [](PointFixture& f) { f.point.extended_classification_flags = 8; }, false},
    {"-keep_overlap", [](PointFixture& f) { f.point.extended_classification_flags = 7; }, true},
    {"-drop_overlap", [](PointFixture& f) { f.point.extended_classification_flags = 8; }, true},
    {"-drop_scan_direction 1", [](PointFixture& f) { f.point.scan_direction_flag = 1; }, true},
    {"-drop_scan_direction 2", [](PointFixture& f) { f.point.scan_direction_flag = 1; }, false},
    {"-keep_edge_of_flight_line", [](PointFixture&) {}, true},
    // scanner channel: typed as a real, truncated
    {"-keep_scanner_channel 1.7", [](PointFixture& f) { f.point.extended_scanner_channel = 1; }, false},
    {"-keep_scanner_channel 1.7", [](PointFixture& f) { f.point.extended_scanner_channel = 2; }, true},
    {"-drop_scanner_channel 3", [](PointFixture& f) { f.point.extended_scanner_channel = 3; }, true},
    // coordinates: lower bounds in, upper bounds out, the circle's edge out
    {"-keep_xy 0 0 10 10",
     [](PointFixture& f) {
       // The four numbers are the lower x and y followed by the upper x and y. With x exactly on
       // the lower bound the point counts as inside and is kept.
       f.point.set_x(0);
       f.point.set_y(5);
     },
     false},
    {"-keep_xy 0 0 10 10",
     [](PointFixture& f) {
       // With x exactly on the upper bound the point is outside. Because lower bounds are in and
       // upper ones out, boxes that share an edge never both claim a point lying on it.
       f.point.set_x(10);
       f.point.set_y(5);
     },
     true},
    {"-drop_xy 0 0 10 10",
     [](PointFixture& f) {
       // The drop form uses the same box with the same bounds and reverses the outcome: the point
       // on the lower edge, which "-keep_xy" keeps, is dropped here.
       f.point.set_x(0);
       f.point.set_y(5);
     },
     true},
    {"-drop_xy 0 0 10 10",
     [](PointFixture& f) {
       // A point on the upper edge is outside the box for the drop form too, so it stays.
       f.point.set_x(10);
       f.point.set_y(5);
     },
     false},
    {"-keep_xyz 0 0 0 10 10 10", [](PointFixture& f) { f.point.set_z(10); }, true},
    {"-drop_xyz 0 0 0 10 10 10", [](PointFixture& f) { f.point.set_z(9.99); }, true},
    {"-drop_z_above 100", [](PointFixture& f) { f.point.set_z(100); }, true},
    {"-keep_z_below 100", [](PointFixture& f) { f.point.set_z(99.99); }, false},
    {"-keep_x 10 0", [](PointFixture& f) { f.point.set_x(5); }, true},
    {"-drop_x 10 0", [](PointFixture& f) { f.point.set_x(5); }, false},
    {"-keep_x 0e1 10", [](PointFixture& f) { f.point.set_x(0); }, false},
    {"-keep_X 100 200", [](PointFixture& f) { f.point.set_x(1.00); }, false},
    {"-keep_X 100 200", [](PointFixture& f) { f.point.set_x(2.00); }, true},
    {"-drop_Y_below -5", [](PointFixture& f) { f.point.Y = -6; }, true},
    {"-keep_Z_above 3", [](PointFixture& f) { f.point.Z = 3; }, false},
    {"-keep_tile 631000 4834000.3 1000",
     [](PointFixture& f) {
       // The corner behaves like 4834000.5, which is what 4834000.3 becomes in single precision,
       // where neighbouring numbers of this size lie 0.5 apart. A point at 4834000.4 is thus below
       // the tile, although it is above the number that was typed.
       f.point.set_x(631500);
       f.point.set_y(4834000.4);
     },
     true},
    {"-keep_tile 631000 4834000.3 1000",
     [](PointFixture& f) {
       // This is the counterpart at the rounded corner itself: 4834000.5 is the lower bound and so
       // belongs to the tile. Holding the corner in double precision would keep this point as well
       // but would change the row before.
       f.point.set_x(631500);
       f.point.set_y(4834000.5);
     },
     false},
    {"-keep_circle 0 0 10",
     [](PointFixture& f) {
       // The point lies exactly on the circle, as 6 x 6 + 8 x 8 = 100 equals the squared radius,
       // and the edge does not belong to the inside.
       f.point.set_x(6);
       f.point.set_y(8);
     },
     true},
    {"-keep_circle 0 0 10",
     [](PointFixture& f) {
       // One coordinate step of 0.01 further in, 36 + 63.8401 = 99.8401 is below 100 and the point
       // is kept.
       f.point.set_x(6);
       f.point.set_y(7.99);
     },
     false},
    // value ranges: both ends belong to the range
    {"-keep_intensity 20 380", [](PointFixture& f) { f.point.intensity = 20; }, false},
    {"-keep_intensity 20 380", [](PointFixture& f) { f.point.intensity = 380; }, false},
    {"-keep_intensity 20 380", [](PointFixture& f) { f.point.intensity = 381; }, true},
    {"-keep_intensity 380 20", [](PointFixture& f) { f.point.intensity = 100; }, true},
    {"-keep_intensity_above 20", [](PointFixture& f) { f.point.intensity = 20; }, true},
    {"-drop_intensity_between 4000 5000", [](PointFixture& f) { f.point.intensity = 5000; }, true},
    {"-keep_scan_angle 15 -15", [](PointFixture& f) { f.point.scan_angle_rank = -15; }, false},
    {"-keep_scan_angle 15 -15", [](PointFixture& f) { f.point.scan_angle_rank = 16; }, true},
    {"-drop_abs_scan_angle_above 15", [](PointFixture& f) { f.point.scan_angle_rank = -16; }, true},
    {"-drop_abs_scan_angle_below 3", [](PointFixture& f) { f.point.scan_angle_rank = -2; }, true},
    {"-drop_abs_scan_angle_below 3", [](PointFixture& f) { f.point.scan_angle_rank = 3; }, false},
    // LAS 1.4 points: their own angle in steps of 0.006 degree (2510 steps are 15.06 degrees)
    {"-keep_scan_angle -15 15", [](PointFixture& f) { extended_angle(f, 2510); }, true},
    {"-keep_scan_angle -15 15", [](PointFixture& f) { extended_angle(f, 2500); }, false},
    {"-keep_scan_angle -15 15", [](PointFixture& f) { extended_angle(f, -2500); }, false},
    {"-drop_scan_angle_below -150", [](PointFixture& f) { extended_angle(f, -30000); }, true},
    {"-drop_scan_angle_below -150", [](PointFixture& f) { extended_angle(f, -25000); }, false},
    {"-drop_scan_angle_above 150", [](PointFixture& f) { extended_angle(f, 25001); }, true},
    {"-drop_scan_angle_between 150 180", [](PointFixture& f) { extended_angle(f, 30000); }, true},
    {"-drop_scan_angle_between 150 180", [](PointFixture& f) { extended_angle(f, 30001); }, false},
    // degrees with fractions, exactly: the rank of types 0 to 5 and the steps of types 6 to 10
    {"-keep_scan_angle -15.06 15.06", [](PointFixture& f) { extended_angle(f, 2510); }, false},
    {"-keep_scan_angle -15.06 15.06", [](PointFixture& f) { extended_angle(f, -2510); }, false},
    {"-keep_scan_angle -15.06 15.06", [](PointFixture& f) { extended_angle(f, 2511); }, true},
    {"-keep_scan_angle -15.06 15.06", [](PointFixture& f) { f.point.scan_angle_rank = 15; }, false},
    {"-keep_scan_angle -15.06 15.06", [](PointFixture& f) { f.point.scan_angle_rank = -16; }, true},
    {"-keep_scan_angle 14.994 15", [](PointFixture& f) { extended_angle(f, 2499); }, false},
    {"-keep_scan_angle 14.994 15", [](PointFixture& f) { extended_angle(f, 2498); }, true},
    {"-keep_scan_angle 14.994 15", [](PointFixture& f) { f.point.scan_angle_rank = 14; }, true},
    {"-keep_scan_angle 14.994 15", [](PointFixture& f) { f.point.scan_angle_rank = 15; }, false},
    {"-drop_scan_angle_above 0.5", [](PointFixture& f) { extended_angle(f, 83); }, false},
    {"-drop_scan_angle_above 0.5", [](PointFixture& f) { extended_angle(f, 84); }, true},
    {"-drop_scan_angle_above 0.5", [](PointFixture& f) { f.point.scan_angle_rank = 0; }, false},
    {"-drop_scan_angle_above 0.5", [](PointFixture& f) { f.point.scan_angle_rank = 1; }, true},
    {"-drop_scan_angle_below -0.5", [](PointFixture& f) { extended_angle(f, -84); }, true},
    {"-drop_scan_angle_below -0.5", [](PointFixture& f) { f.point.scan_angle_rank = 0; }, false},
    {"-drop_scan_angle_between 0.5 1.5", [](PointFixture& f) { extended_angle(f, 250); }, true},
    {"-drop_scan_angle_between 0.5 1.5", [](PointFixture& f) { extended_angle(f, 251); }, false},
    {"-drop_scan_angle_between 0.5 1.5", [](PointFixture& f) { f.point.scan_angle_rank = 1; }, true},
    {"-drop_abs_scan_angle_above 0.5", [](PointFixture& f) { extended_angle(f, -84); }, true},
    {"-drop_abs_scan_angle_above 0.5", [](PointFixture& f) { extended_angle(f, -83); }, false},
    // below a value: the angles strictly inside it (166 steps are 0.996 degrees, 167 are 1.002)
    {"-drop_abs_scan_angle_below 1", [](PointFixture& f) { extended_angle(f, 166); }, true},
    {"-drop_abs_scan_angle_below 1", [](PointFixture& f) { extended_angle(f, -166); }, true},
    {"-drop_abs_scan_angle_below 1", [](PointFixture& f) { extended_angle(f, 167); }, false},
    {"-drop_abs_scan_angle_below 1", [](PointFixture& f) { f.point.scan_angle_rank = 1; }, false},
    {"-drop_abs_scan_angle_below 1", [](PointFixture& f) { f.point.scan_angle_rank = 0; }, true},
    {"-drop_abs_scan_angle_below 0.6", [](PointFixture& f) { extended_angle(f, 100); }, false},
    {"-drop_abs_scan_angle_below 0.6", [](PointFixture& f) { extended_angle(f, -99); }, true},
    {"-drop_abs_scan_angle_below 2.5", [](PointFixture& f) { f.point.scan_angle_rank = -2; }, true},
    {"-drop_abs_scan_angle_below 2.5", [](PointFixture& f) { f.point.scan_angle_rank = 3; }, false},
    // whole degrees that are not a multiple of 3 lie between two steps (16 degrees: 2666.67 steps)
    {"-keep_scan_angle -16 16", [](PointFixture& f) { extended_angle(f, 2666); }, false},
    {"-keep_scan_angle -16 16", [](PointFixture& f) { extended_angle(f, 2667); }, true},
    {"-keep_scan_angle -16 16", [](PointFixture& f) { extended_angle(f, -2666); }, false},
    {"-keep_scan_angle -16 16", [](PointFixture& f) { extended_angle(f, -2667); }, true},
    {"-drop_scan_angle_below 1", [](PointFixture& f) { extended_angle(f, 166); }, true},
    {"-drop_scan_angle_below 1", [](PointFixture& f) { extended_angle(f, 167); }, false},
    // a step whose degrees times 500/3 come out just below or above it as doubles (16.38 is step 2730)
    {"-keep_scan_angle -16.38 16.38", [](PointFixture& f) { extended_angle(f, 2730); }, false},
    {"-keep_scan_angle -16.38 16.38", [](PointFixture& f) { extended_angle(f, -2730); }, false},
    {"-keep_scan_angle -16.38 16.38", [](PointFixture& f) { extended_angle(f, 2731); }, true},
    {"-drop_abs_scan_angle_below 16.38", [](PointFixture& f) { extended_angle(f, 2730); }, false},
    {"-drop_abs_scan_angle_below 16.38", [](PointFixture& f) { extended_angle(f, -2729); }, true},
    // values beyond a field are compared as typed, never wrapped into it
    {"-keep_user_data 257", [](PointFixture& f) { f.point.user_data = 1; }, true},
    {"-drop_user_data_above 300", [](PointFixture& f) { f.point.user_data = 255; }, false},
    {"-drop_user_data_below -5", [](PointFixture& f) { f.point.user_data = 0; }, false},
    {"-keep_user_data_between 200 300", [](PointFixture& f) { f.point.user_data = 250; }, false},
    {"-keep_point_source_between 60000 70000", [](PointFixture& f) { f.point.point_source_ID = 65535; }, false},
    {"-drop_point_source_above 70000", [](PointFixture& f) { f.point.point_source_ID = 65535; }, false},
    {"-drop_user_data_above 4294967296", [](PointFixture& f) { f.point.user_data = 5; }, false},
    {"-keep_user_data_below 4294967297", [](PointFixture& f) { f.point.user_data = 255; }, false},
    {"-keep_point_source 4294967297", [](PointFixture& f) { f.point.point_source_ID = 1; }, true},
    {"-drop_intensity_below -4294967295", [](PointFixture& f) { f.point.intensity = 0; }, false},
    {"-keep_wavepacket 4294967296", [](PointFixture&) {}, true},
    {"-keep_user_data_between 10 20", [](PointFixture& f) { f.point.user_data = 21; }, true},
    {"-drop_user_data 1 2 3", [](PointFixture& f) { f.point.user_data = 3; }, true},
    {"-keep_point_source_between 2 6", [](PointFixture& f) { f.point.point_source_ID = 6; }, false},
    {"-drop_point_source 27 28", [](PointFixture& f) { f.point.point_source_ID = 28; }, true},
    {"-keep_wavepacket 0", [](PointFixture&) {}, false},
    {"-drop_wavepacket 0", [](PointFixture&) {}, true},
    // GPS time: NaN and points without time are never dropped
    {"-keep_gps_time 10 20", [](PointFixture& f) { f.point.gps_time = 20; }, false},
    {"-keep_gps_time 10 20", [](PointFixture& f) { f.point.gps_time = 20.5; }, true},
    {"-keep_gps_time 10 20",
     [](PointFixture& f) {
       // The time 5 is outside 10 to 20 and would be dropped if the point had a time. Clearing the
       // flag is what saves it, so the flag has to be looked at before the value.
       f.point.gps_time = 5;
       f.point.has_gps_time = 0;
     },
     false},
    {"-keep_gps_time 10 20", [](PointFixture& f) { f.point.gps_time = std::nan(""); }, false},
    {"-drop_gps_time_between 0 100", [](PointFixture& f) { f.point.gps_time = std::nan(""); }, false},
    // times that six decimals cannot hold are written back exactly
    {"-drop_gps_time_below 123456789.1234567", [](PointFixture& f) { f.point.gps_time = 123456789.1234567; }, false},
    {"-drop_gpstime_above 123456789.1234567",
     [](PointFixture& f) { f.point.gps_time = std::nextafter(123456789.1234567, 1e300); }, true},
    // colour and NDVI: values ordered, 0/0 never drops
    {"-keep_RGB_red 1 1", [](PointFixture& f) { f.point.rgb[0] = 2; }, true},
    {"-keep_RGB_green 100 30", [](PointFixture& f) { f.point.rgb[1] = 30; }, false},
    {"-keep_RGB_red 30000 1000", [](PointFixture& f) { f.point.rgb[0] = 5000; }, false},
    {"-keep_RGB_blue 30000 1000", [](PointFixture& f) { f.point.rgb[2] = 999; }, true},
    {"-keep_NDVI 0.7 0.2",
     [](PointFixture& f) {
       // The index is (NIR - red) / (NIR + red), here (300 - 100) / 400 = 0.5, with near infrared
       // in the fourth colour value. The limits are typed in descending order; unless they were
       // swapped, no value could lie between them and the point would be dropped.
       f.point.rgb[0] = 100;
       f.point.rgb[3] = 300;
     },
     false},
    {"-keep_NDVI_green_is_NIR 0.2 -0.2",
     [](PointFixture& f) {
       // Here the second colour value takes the part of near infrared: (100 - 300) / 400 = -0.5
       // lies below -0.2, so the point goes, again with limits typed in descending order.
       f.point.rgb[0] = 300;
       f.point.rgb[1] = 100;
     },
     true},
    {"-keep_RGB_nir 64 127", [](PointFixture& f) { f.point.rgb[3] = 128; }, true},
    {"-keep_NDVI 0.2 0.7",
     [](PointFixture& f) {
       // The same colours as in the descending row, now with ascending limits: 0.5 lies between
       // 0.2 and 0.7, and both spellings must give the same decision.
       f.point.rgb[0] = 100;
       f.point.rgb[3] = 300;
     },
     false},
    {"-keep_NDVI 0.2 0.7",
     [](PointFixture& f) {
       // With the two colour values exchanged the index changes its sign to -0.5 and leaves the
       // range.
       f.point.rgb[0] = 300;
       f.point.rgb[3] = 100;
     },
     true},
    {"-keep_NDVI 0.2 0.7", [](PointFixture&) {}, false},
    {"-keep_NDVI_from_CIR -0.1 0.5",
     [](PointFixture& f) {
       // In this variant the first colour value is near infrared and the second is red, so the
       // index is (300 - 100) / 400 = 0.5. That equals the upper limit, which belongs to the
       // range. With the roles the other way round the result would be -0.5 and the point would be
       // dropped.
       f.point.rgb[0] = 300;
       f.point.rgb[1] = 100;
     },
     false},
    {"-keep_NDVI_green_is_NIR 0.6 0.9",
     [](PointFixture& f) {
       // With green standing for near infrared the index is (300 - 100) / 400 = 0.5, just short of
       // the lower limit 0.6.
       f.point.rgb[0] = 100;
       f.point.rgb[1] = 300;
     },
     true},
    {"-keep_NDVI_intensity_is_NIR 0.4 0.8",
     [](PointFixture& f) {
       // The intensity takes the place of near infrared: (300 - 100) / 400 = 0.5 is inside 0.4 to
       // 0.8. The fourth colour value is left alone, so a criterion that read it instead would not
       // arrive at 0.5.
       f.point.rgb[0] = 100;
       f.point.intensity = 300;
     },
     false},
    // attributes: -2 x 0.1 + 5 = 4.8; indices outside the list read 0
    {"-keep_attribute_above 0 4.8", [](PointFixture& f) { f.set_attribute(-2); }, true},
    {"-drop_attribute_below 0 4.8", [](PointFixture& f) { f.set_attribute(-2); }, false},
    {"-drop_attribute_between 0 4 5", [](PointFixture& f) { f.set_attribute(-2); }, true},
    {"-keep_attribute_between 0 4.81 5", [](PointFixture& f) { f.set_attribute(-2); }, true},
    {"-keep_attribute_below 3 5.0", [](PointFixture& f) { f.set_attribute(100); }, false},
    {"-keep_attribute_above -1 0", [](PointFixture& f) { f.set_attribute(100); }, true},
    {"-drop_attribute_above 1 -0.5", [](PointFixture& f) { f.set_attribute(100); }, true},
    // combinations
    {"-drop_withheld -keep_first -filter_and",
     [](PointFixture& f) {
       // The combining option follows the two criteria it joins. With "and" the point is dropped
       // only if both would drop it: the withheld flag speaks against it, but as a first return it
       // passes "-keep_first" and stays.
       f.point.withheld_flag = 1;
       returns(f.point, 1, 2);
     },
     false},
    {"-drop_withheld -keep_first -filter_and",
     [](PointFixture& f) {
       // Now both criteria object, one to the flag and one to return 2, so the combination drops
       // the point. The two "or" rows that follow need only one objection.
       f.point.withheld_flag = 1;
       returns(f.point, 2, 2);
     },
     true},
    {"-drop_withheld -keep_first -filter_or", [](PointFixture& f) { returns(f.point, 2, 2); }, true},
    {"-drop_withheld -keep_first -filter_or", [](PointFixture& f) { returns(f.point, 1, 2); }, false},
    // several criteria: the point is dropped when any one drops it
    {"-keep_class 2 -keep_first -keep_intensity 0 10",
     [](PointFixture& f) {
       // The class fits and only the intensity, one above the upper end of the range, fails. The
       // last of three criteria is enough to drop a point that the first two accept.
       f.point.classification = 2;
       f.point.intensity = 11;
     },
     true},
    {"-keep_class 2 -keep_first -keep_intensity 0 10",
     [](PointFixture& f) {
       // With intensity 10 on the upper end of the range all three criteria accept the point. The
       // return number is not set by this row, so it also relies on a fresh point passing
       // "-keep_first".
       f.point.classification = 2;
       f.point.intensity = 10;
     },
     false},
};

}  // namespace

// The table is run in two halves: first the decision of the filter as typed, then that of a second
// filter built only from the written text. A failing ASSERT leaves the whole test, so rows after
// it are not run, while a failing EXPECT lets the table go on.
TEST(Decisions, EveryRowDecidesAsExpectedAndSurvivesUnparseAndParse)
{
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    PointFixture fixture;
    c.set(fixture);

    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    // Without this check an option that was accepted but added no criterion would keep every
    // point, and all rows that expect false would still pass.
    ASSERT_GT(filter.get_criteria_count(), 0u);
    EXPECT_EQ(filter.filter(&fixture.point), c.dropped);

    const std::string text = filter.unparse();
    // This second trace adds the written text to any later failure, next to the typed options that
    // are already traced, so a mistake in writing can be told from one in deciding.
    SCOPED_TRACE(text);
    LASfilter again;
    ASSERT_TRUE(parse_text(again, text));
    // The number of criteria has to match as well, because a combination that was written back as
    // separate criteria could still reach the same decision for this one point.
    EXPECT_EQ(again.get_criteria_count(), filter.get_criteria_count());
    EXPECT_EQ(again.filter(&fixture.point), c.dropped);
    // The written form has to be stable: writing a filter that was parsed from it gives the same
    // characters again, so repeated round trips cannot drift, for example by losing digits of a
    // limit.
    EXPECT_EQ(again.unparse(), text);
    // Both filters must ask for the same parts of a point to be decompressed; otherwise the second
    // could decide on fields that were never read.
    EXPECT_EQ(again.get_decompress_selective(), filter.get_decompress_selective());
  }
}

TEST(Decisions, FilterStopsAtTheFirstCriterionThatDropsAndCountsOnlyIt)
{
  PointFixture fixture;
  fixture.point.withheld_flag = 1;
  // As return 1 of 1 the point passes the first criterion, so the withheld flag is what the second
  // one stops it for.
  returns(fixture.point, 1, 1);
  LASfilter filter;
  // the third criterion would drop every point it is asked about
  ASSERT_TRUE(parse_text(filter, "-keep_first -drop_withheld -keep_intensity 5 6"));
  EXPECT_TRUE(filter.filter(&fixture.point));
  // Drop counts are indexed in the order in which the criteria were typed. The third count stays 0
  // although its criterion would have dropped the point too, because it was not reached.
  EXPECT_EQ(filter.get_drop_count(0), 0u);
  EXPECT_EQ(filter.get_drop_count(1), 1u);
  EXPECT_EQ(filter.get_drop_count(2), 0u);

  // With the flag cleared the same point gets past the second criterion and is dropped by the
  // third. The counts add up over calls: the second keeps its 1 from before and the third rises to
  // 1.
  fixture.point.withheld_flag = 0;
  EXPECT_TRUE(filter.filter(&fixture.point));
  EXPECT_EQ(filter.get_drop_count(1), 1u);
  EXPECT_EQ(filter.get_drop_count(2), 1u);
}

TEST(Decisions, CombinationCountsAsOneCriterion)
{
  PointFixture fixture;
  fixture.point.withheld_flag = 1;
  returns(fixture.point, 2, 2);
  LASfilter filter;
  ASSERT_TRUE(parse_text(filter, "-drop_withheld -keep_first -filter_and"));
  // The combination replaces the two criteria it joins, so one is left in the list and its index
  // is 0.
  ASSERT_EQ(filter.get_criteria_count(), 1u);
  EXPECT_TRUE(filter.filter(&fixture.point));
  // The drop is booked on the combination as a whole; there are no separate counts for the two
  // criteria inside it.
  EXPECT_EQ(filter.get_drop_count(0), 1u);
}

TEST(Decisions, EmptyFilterKeepsEverythingAndWritesNothing)
{
  PointFixture fixture;
  LASfilter filter;
  // An empty text is a valid filter and not an error. Such a filter has no criterion that could
  // drop a point.
  ASSERT_TRUE(parse_text(filter, ""));
  EXPECT_EQ(filter.get_criteria_count(), 0u);
  EXPECT_FALSE(filter.filter(&fixture.point));
  EXPECT_EQ(filter.unparse(), "");
  EXPECT_EQ(filter.get_decompress_selective(), 0u);
}

TEST(Decisions, AppendedClipCriteriaDecideAndWriteBack)
{
  PointFixture fixture;
  LASfilter filter;
  // Criteria can also be appended by calls instead of options, and they are asked in the order of
  // the calls: the circle has index 0 and the box index 1. The box takes its three lower bounds
  // before its three upper ones.
  filter.addClipCircle(0, 0, 10);
  filter.addClipBox(-5, -5, 0, 5, 5, 2);
  // The point is inside both shapes: 4.99 is within the radius of 10 and below the upper x bound
  // of 5, and its height of 1 lies between 0 and 2.
  fixture.point.set_x(4.99);
  fixture.point.set_y(0);
  fixture.point.set_z(1);
  EXPECT_FALSE(filter.filter(&fixture.point));
  // Only the height changes, to exactly the upper bound, which is outside the box. The circle
  // ignores the height and still accepts the point, so the drop is counted for index 1.
  fixture.point.set_z(2);
  EXPECT_TRUE(filter.filter(&fixture.point));
  EXPECT_EQ(filter.get_drop_count(1), 1u);
  // Appended criteria are written as the options that would create them, so the text can be parsed
  // like any other.
  EXPECT_EQ(filter.unparse(), "-keep_circle 0 0 10 -keep_xyz -5 -5 0 5 5 2 ");
  EXPECT_EQ(filter.get_decompress_selective(), 0x1u);

  // The point is still at height 2, where it was just dropped; after cleaning it is kept, which
  // shows that the criteria are gone and not merely uncounted.
  filter.clean();
  EXPECT_EQ(filter.get_criteria_count(), 0u);
  EXPECT_FALSE(filter.filter(&fixture.point));
}

// A criterion on a field only some point types have refuses an input of any other type before its
// points are read, naming the option as typed; points of the types that have it are taken.
TEST(Decisions, CriteriaOnAFieldThePointTypeLacksRefuseTheInput)
{
  // The index is the point type from 0 to 10, and the lengths are those of records without extra
  // bytes; the fixture above adds two bytes to the entries of types 3 and 6.
  const U16 RECORD_LENGTHS[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  // The list of types decides both expectations: for a type in it the input must be taken
  // silently, for any other it must be refused with a line naming the field. The row whose
  // criteria work on every type leaves the field name empty, since no message is ever built from
  // it.
  struct Case
  {
    std::string options;
    const char* field;  // as the error line names it
    std::vector<int> types_with_it;
  };
  const std::vector<int> gps_time = {1, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<int> rgb = {2, 3, 5, 7, 8, 10};
  const std::vector<int> extended = {6, 7, 8, 9, 10};
  // The index variants differ in what they need: plain "-keep_NDVI" requires a near infrared value
  // and so types 8 or 10, while those that take near infrared from a colour value or from the
  // intensity are content with any type that has RGB. Thinning by time needs GPS time just as the
  // time limits do.
  const Case cases[] = {
      {"-keep_RGB_red 1 60000", "RGB", rgb},
      {"-keep_RGB_blue 0 0", "RGB", rgb},
      {"-keep_RGB_nir 64 127", "NIR", {8, 10}},
      {"-keep_NDVI 0.2 0.7", "NIR", {8, 10}},
      {"-keep_NDVI_green_is_NIR -0.2 0.2", "RGB", rgb},
      {"-keep_NDVI_from_CIR -0.1 0.5", "RGB", rgb},
      {"-keep_NDVI_intensity_is_NIR 0.4 0.8", "RGB", rgb},
      {"-keep_scanner_channel 1", "a scanner channel", extended},
      {"-drop_scanner_channel 0", "a scanner channel", extended},
      {"-keep_overlap", "an overlap flag", extended},
      {"-drop_overlap", "an overlap flag", extended},
      {"-keep_wavepacket 1", "wave packets", {4, 5, 9, 10}},
      {"-drop_wavepacket 0", "wave packets", {4, 5, 9, 10}},
      {"-keep_gps_time 11.125 130.725", "GPS time", gps_time},
      {"-drop_gps_time_above 130.725", "GPS time", gps_time},
      {"-drop_gps_time_below 11.125", "GPS time", gps_time},
      {"-drop_gps_time_between 22 48", "GPS time", gps_time},
      {"-thin_pulses_with_time 0.001", "GPS time", gps_time},
      {"-thin_points_with_time 1e-06", "GPS time", gps_time},
      // fields every point type has
      {"-keep_intensity 3 9 -drop_class 2 -keep_first", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases)
  {
    // Each row meets all eleven types, so a field wrongly granted to a type is noticed as well as
    // one wrongly denied.
    for (int type = 0; type <= 10; type++)
    {
      SCOPED_TRACE(c.options + " on point type " + std::to_string(type));
      LASheader header;
      // The format in the header is set to the same type that the point is initialised with, so
      // the two agree.
      header.point_data_format = static_cast<U8>(type);
      LASpoint point;
      ASSERT_TRUE(point.init(&header, static_cast<U8>(type), RECORD_LENGTHS[type]));
      LASfilter filter;
      ASSERT_TRUE(parse_text(filter, c.options));
      const bool has_it = std::find(c.types_with_it.begin(), c.types_with_it.end(), type) != c.types_with_it.end();
      // The option name is cut out without its leading dash and without its arguments:
      // "-keep_RGB_red 1 60000" has its first space at 13, which gives the 12 characters
      // "keep_RGB_red". For an option without arguments no space is found, and the resulting huge
      // count is limited to the end of the string.
      const std::string option = c.options.substr(1, c.options.find(' ') - 1);
      testing::internal::CaptureStderr();
      // The decision rests on which fields the points of this type have, not on any point's
      // values, so it can be made before the first point is read. The same filter that parsed the
      // option without complaint may still refuse the input here.
      EXPECT_EQ(filter.prepare_input(fields_of_points(point, type)), has_it);
      // An accepted input must print nothing at all, while a refused one prints exactly one line
      // with the option, the field and the type number.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), has_it ? ""
                                                               : "ERROR: '-" + option + "' needs " + c.field +
                                                                     ", which point type " + std::to_string(type) +
                                                                     " does not have\n");
    }
  }
}
