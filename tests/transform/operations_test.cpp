// What every transform operation does to a point, and that its option text rebuilds the same operation.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "pointlib/LASattributer.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "transform/LAStransform.hpp"

namespace {

// Every field of a point as "name=value" words, so that two points compare as texts and a failure
// shows the field that differs.
std::string describe(const LASpoint& p)
{
  std::ostringstream text;
  // Seventeen significant digits tell any two doubles apart. With the stream's default of six, a
  // GPS time of 113556962.005715 would print as 1.13557e+08, and two points whose times differ by
  // seconds would compare equal.
  text.precision(17);
  // The byte-wide fields go through int because a stream writes a character type as a character,
  // not as a number. Without the casts a class of 0 would put a zero byte into the text.
  text << "X=" << p.X << " Y=" << p.Y << " Z=" << p.Z << " intensity=" << p.intensity
       << " return=" << int(p.return_number) << " returns=" << int(p.number_of_returns)
       << " scan_direction=" << int(p.scan_direction_flag) << " edge=" << int(p.edge_of_flight_line)
       << " class=" << int(p.classification) << " synthetic=" << int(p.synthetic_flag)
       << " keypoint=" << int(p.keypoint_flag) << " withheld=" << int(p.withheld_flag)
       << " angle=" << int(p.scan_angle_rank) << " user=" << int(p.user_data) << " psid=" << p.point_source_ID
       << " ext_angle=" << p.extended_scan_angle << " channel=" << int(p.extended_scanner_channel)
       << " ext_flags=" << int(p.extended_classification_flags) << " ext_class=" << int(p.extended_classification)
       << " ext_return=" << int(p.extended_return_number) << " ext_returns=" << int(p.extended_number_of_returns)
       << " gps=" << p.gps_time << " R=" << p.rgb[0] << " G=" << p.rgb[1] << " B=" << p.rgb[2] << " NIR=" << p.rgb[3]
       << " xt=" << p.wavepacket.xt << " yt=" << p.wavepacket.yt << " zt=" << p.wavepacket.zt;
  // Extra bytes are named by their index, so a change in one shows its position. A point without
  // extra bytes adds nothing here.
  for (I32 i = 0; i < p.extra_byte_count; i++) text << " extra" << i << "=" << int(p.extra_bytes[i]);
  return text.str();
}

// Sets the fields named in a text of "name=value" words.
void assign(LASpoint* p, const char* fields)
{
  // The map is built on the first call and kept for later ones. Its keys are the names describe()
  // prints, apart from the scan direction, the edge flag and the extra bytes, which a row can't
  // set. Values travel as double, which holds each 32-bit integer exactly, so Z=2147483647 arrives
  // unrounded before the setter narrows it to the type of the field.
  static const std::map<std::string, std::function<void(LASpoint*, double)>> setters = {
      {"X", [](LASpoint* q, double v) { q->X = I32(v); }},
      {"Y", [](LASpoint* q, double v) { q->Y = I32(v); }},
      {"Z", [](LASpoint* q, double v) { q->Z = I32(v); }},
      {"intensity", [](LASpoint* q, double v) { q->intensity = U16(v); }},
      {"return", [](LASpoint* q, double v) { q->return_number = U8(v); }},
      {"returns", [](LASpoint* q, double v) { q->number_of_returns = U8(v); }},
      {"class", [](LASpoint* q, double v) { q->classification = U8(v); }},
      {"synthetic", [](LASpoint* q, double v) { q->synthetic_flag = U8(v); }},
      {"keypoint", [](LASpoint* q, double v) { q->keypoint_flag = U8(v); }},
      {"withheld", [](LASpoint* q, double v) { q->withheld_flag = U8(v); }},
      {"angle", [](LASpoint* q, double v) { q->scan_angle_rank = I8(v); }},
      {"user", [](LASpoint* q, double v) { q->user_data = U8(v); }},
      {"psid", [](LASpoint* q, double v) { q->point_source_ID = U16(v); }},
      {"ext_angle", [](LASpoint* q, double v) { q->extended_scan_angle = I16(v); }},
      {"channel", [](LASpoint* q, double v) { q->extended_scanner_channel = U8(v); }},
      {"ext_flags", [](LASpoint* q, double v) { q->extended_classification_flags = U8(v); }},
      {"ext_class", [](LASpoint* q, double v) { q->extended_classification = U8(v); }},
      {"ext_return", [](LASpoint* q, double v) { q->extended_return_number = U8(v); }},
      {"ext_returns", [](LASpoint* q, double v) { q->extended_number_of_returns = U8(v); }},
      {"gps", [](LASpoint* q, double v) { q->gps_time = v; }},
      {"R", [](LASpoint* q, double v) { q->rgb[0] = U16(v); }},
      {"G", [](LASpoint* q, double v) { q->rgb[1] = U16(v); }},
      {"B", [](LASpoint* q, double v) { q->rgb[2] = U16(v); }},
      {"NIR", [](LASpoint* q, double v) { q->rgb[3] = U16(v); }},
      {"xt", [](LASpoint* q, double v) { q->wavepacket.xt = F32(v); }},
      {"yt", [](LASpoint* q, double v) { q->wavepacket.yt = F32(v); }},
      {"zt", [](LASpoint* q, double v) { q->wavepacket.zt = F32(v); }},
  };
  // An empty text yields no words and leaves the point as it is, which is how a row with "" in its
  // last column demands that nothing changes.
  std::istringstream words(fields);
  std::string word;
  while (words >> word)
  {
    const size_t equals = word.find('=');
    // A fatal assertion needs a function that returns void, and it leaves only that function.
    // After a malformed word the calling test runs on with the fields set so far, but it is
    // already marked as failed.
    ASSERT_NE(equals, std::string::npos) << word;
    const auto setter = setters.find(word.substr(0, equals));
    // A misspelt field name fails here instead of being passed over, which would otherwise let a
    // row test less than it says.
    ASSERT_NE(setter, setters.end()) << word;
    // The number starts one character after the equals sign: for "X=-3" equals is 1, so strtod
    // reads from index 2 and gives -3.0.
    setter->second(p, std::strtod(word.c_str() + equals + 1, nullptr));
  }
}

// record lengths of the point types the table uses
U16 record_length(U8 point_type) { return point_type == 3 ? 34 : 38; }

// A row is an aggregate, so the last member can be left out and then takes its default. The first
// and third texts are both read by assign(), the second by the transform's own parser.
struct Case
{
  const char* before;   // fields of the input point (the rest as a new point has them)
  const char* options;  // the transform
  const char* after;    // the fields that change; every other field must stay as it was
  // The type decides which fields a row must list. Giving class 7 to a type 8 point changes class
  // and ext_class together, while the same operation on a type 3 point changes class alone. Other
  // types need record_length() extended first, as it answers 38 for whatever is not 3.
  U8 point_type = 8;    // 8 is a LAS 1.4 point with GPS time, RGB and NIR; 3 a legacy point
};

// Some rows worked through: -rotate_xy 180 1 1 turns (3, 1) about (1, 1) into (-1, 1), so X=300
// becomes -100. Adjusted GPS time 0 is 1000000000 seconds, and 1653 weeks of 604800 seconds leave
// 265600. An extended angle counts 0.006 degrees, so 22500 is 135 degrees, bin 450 at width 0.3.
// Merging the channel gives 1000 * 4 + 2 = 4002, and 16383 with channel 3 is the largest pair that
// fits, at 65535.
const Case cases[] = {
    // Transform coordinates. (scale factors 0.01, offsets 0)
    {"X=100", "-translate_x 2.5", "X=350"},
    {"Y=-100", "-translate_y -2.5", "Y=-350"},
    {"Z=0", "-translate_z 0.25", "Z=25"},
    {"X=1000", "-scale_x 2", "X=2000"},
    {"Y=1000", "-scale_y 0.5", "Y=500"},
    {"Z=7", "-scale_z -1", "Z=-7"},
    {"X=100 Y=0", "-rotate_xy 90 0 0", "X=0 Y=100"},
    {"X=300 Y=100", "-rotate_xy 180 1 1", "X=-100 Y=100"},
    {"X=100 Z=0", "-rotate_xz 90 0 0", "X=0 Z=100"},
    {"X=0 Y=0 Z=5", "-translate_xyz 0.5 0.5 0", "X=50 Y=50 Z=5"},
    {"X=100 Y=100 Z=100", "-scale_xyz 2 3 4", "X=200 Y=300 Z=400"},
    {"X=100", "-translate_then_scale_x 1 2", "X=400"},
    {"Y=100", "-translate_then_scale_y -0.5 2", "Y=100"},
    {"Z=300", "-translate_then_scale_z -1 -3", "Z=-600"},
    {"X=1 Y=2 Z=3", "-switch_x_y", "X=2 Y=1"},
    {"X=1 Y=2 Z=3", "-switch_x_z", "X=3 Z=1"},
    {"X=1 Y=2 Z=3", "-switch_y_z", "Y=3 Z=2"},
    {"Z=7000", "-clamp_z_below 70.5", "Z=7050"},
    {"Z=8000", "-clamp_z_below 70.5", ""},
    {"Z=8000", "-clamp_z_above 70.5", "Z=7050"},
    {"Z=400", "-clamp_z 5 10", "Z=500"},
    {"Z=1200", "-clamp_z 5 10", "Z=1000"},
    {"Z=700", "-clamp_z 5 10", ""},
    {"Z=123", "-copy_attribute_into_z 3", "Z=0"},
    {"intensity=7", "-copy_intensity_into_z", "Z=700"},
    {"X=1", "-translate_z 1 -translate_z 2", "Z=300"},
    // Transform raw xyz integers.
    {"X=-3", "-translate_raw_x 5", "X=2"},
    {"Y=3", "-translate_raw_y -5", "Y=-2"},
    {"Z=2147483627", "-translate_raw_z 20", "Z=2147483647"},
    {"X=1 Y=1 Z=1", "-translate_raw_xyz 1 1 0", "X=2 Y=2"},
    {"X=0 Y=0", "-translate_raw_xy_at_random 2 2", "X=2 Y=-2"},
    {"Z=400", "-clamp_raw_z 500 800", "Z=500"},
    {"Z=900", "-clamp_raw_z 500 800", "Z=800"},
    // Transform gps_time.
    {"gps=0", "-set_gps_time 113556962.005715", "gps=113556962.005715"},
    {"gps=1", "-translate_gps_time 40.5", "gps=41.5"},
    {"gps=0", "-adjusted_to_week", "gps=265600"},
    {"gps=265600", "-week_to_adjusted 1653", "gps=0"},
    {"xt=1 yt=-2 zt=0.5", "-flip_waveform_direction", "xt=-1 yt=2 zt=-0.5"},
    // Transform intensity.
    {"intensity=5", "-set_intensity 70000", "intensity=65535"},
    {"intensity=5", "-set_intensity -3", "intensity=0"},
    {"intensity=5", "-set_intensity 12.9", "intensity=12"},
    {"intensity=7", "-scale_intensity 2.5", "intensity=17"},
    {"intensity=30000", "-scale_intensity 2.5", "intensity=65535"},
    {"intensity=20", "-translate_intensity -50", "intensity=0"},
    {"intensity=20", "-translate_intensity 50", "intensity=70"},
    {"intensity=10", "-translate_then_scale_intensity 0.5 3.1", "intensity=32"},
    {"intensity=3", "-clamp_intensity 5 10", "intensity=5"},
    {"intensity=12", "-clamp_intensity 5 10", "intensity=10"},
    {"intensity=7", "-clamp_intensity 5 10", ""},
    {"intensity=50", "-clamp_intensity_below 100", "intensity=100"},
    {"intensity=300", "-clamp_intensity_above 255", "intensity=255"},
    {"NIR=4000", "-copy_NIR_into_intensity", "intensity=4000"},
    // Transform scan_angle.
    {"angle=-70", "-scale_scan_angle 2", "angle=-90", 3},
    {"angle=45", "-scale_scan_angle 2", "angle=90", 3},
    {"angle=-90", "-translate_scan_angle -0.4", "angle=-90", 3},
    {"angle=-3", "-scale_scan_angle 0.5", "angle=-2", 3},
    {"angle=10 ext_angle=0", "-translate_scan_angle -5", "angle=5", 3},
    {"angle=10", "-translate_then_scale_scan_angle -0.5 2.1", "angle=20", 3},
    // a LAS 1.4 point's rank stays the one of its extended scan angle, which its record holds
    {"angle=10 ext_angle=1667", "-translate_scan_angle -5", ""},
    // Change the return number or return count of points.
    {"return=0 returns=0", "-repair_zero_returns", "return=1 returns=1", 3},
    {"return=0 returns=3", "-repair_zero_returns", "return=1", 3},
    {"return=2", "-set_return_number 7", "return=7", 3},
    {"ext_return=1", "-set_extended_return_number 15", "ext_return=15", 3},
    {"return=2", "-change_return_number_from_to 2 1", "return=1", 3},
    {"return=3", "-change_return_number_from_to 2 1", "", 3},
    {"returns=1", "-set_number_of_returns 2", "returns=2", 3},
    {"ext_returns=1", "-set_extended_number_of_returns 12", "ext_returns=12", 3},
    {"returns=0", "-change_number_of_returns_from_to 0 2", "returns=2", 3},
    // a LAS 1.4 point's legacy returns stay those derived from its extended ones, which its record holds
    {"return=1 returns=1", "-set_return_number 2", ""},
    {"return=1 returns=1", "-set_number_of_returns 3", ""},
    {"ext_return=1", "-set_extended_return_number 10", "return=2 ext_return=10"},
    {"ext_returns=1", "-set_extended_number_of_returns 12", "returns=7 ext_returns=12"},
    // Modify the classification.
    // a LAS 1.4 point takes a class in both forms, one above 31 with a legacy class of 0
    {"class=5 ext_class=5", "-set_classification 40", "class=0 ext_class=40"},
    {"class=5 ext_class=5", "-set_classification 255", "class=0 ext_class=255"},
    {"class=5 ext_class=5", "-set_classification 2", "class=2 ext_class=2"},
    {"class=0 ext_class=40", "-set_classification 2", "class=2 ext_class=2"},
    // a legacy point takes a class in its legacy field alone; its extended field is not part of it
    {"class=0 ext_class=40", "-set_classification 2", "class=2", 3},
    {"class=2 ext_class=2", "-set_extended_classification 5", "class=5 ext_class=5"},
    {"class=2", "-set_extended_classification 5", "class=5", 3},
    {"class=2 ext_class=40", "-change_classification_from_to 2 4", "class=4", 3},
    {"class=0 ext_class=40", "-change_extended_classification_from_to 0 7", "class=7", 3},
    {"class=2 ext_class=2", "-change_classification_from_to 2 40", "class=0 ext_class=40"},
    {"class=2 ext_class=2", "-change_classification_from_to 2 4", "class=4 ext_class=4"},
    {"class=2", "-change_classification_from_to 2 4", "class=4", 3},
    {"class=0 ext_class=40", "-change_classification_from_to 40 3", "class=3 ext_class=3"},
    {"class=0 ext_class=40", "-change_classification_from_to 40 3", "", 3},
    {"class=0 ext_class=40", "-change_classification_from_to 0 2", ""},
    {"Z=-600", "-classify_z_below_as -5.0 7", "class=7 ext_class=7"},
    {"Z=-600", "-classify_z_below_as -5.0 7", "class=7", 3},
    {"Z=-500", "-classify_z_below_as -5.0 7", ""},
    {"Z=7001", "-classify_z_above_as 70.0 7", "class=7 ext_class=7"},
    {"Z=200", "-classify_z_between_as 2 5 4", "class=4 ext_class=4"},
    {"Z=500", "-classify_z_between_as 2 5 4", "class=4 ext_class=4"},
    {"Z=501", "-classify_z_between_as 2 5 4", ""},
    {"intensity=201 withheld=1", "-classify_intensity_above_as 200 255", "class=0 ext_class=255"},
    {"intensity=29", "-classify_intensity_below_as 30 40", "class=0 ext_class=40"},
    {"intensity=29", "-classify_intensity_below_as 30 31", "class=31", 3},
    {"intensity=500", "-classify_intensity_between_as 500 900 15", "class=15 ext_class=15"},
    {"intensity=900", "-classify_intensity_between_as 500 900 15", "class=15 ext_class=15"},
    {"intensity=900", "-classify_intensity_between_as 500 900 15", "class=15", 3},
    {"intensity=499", "-classify_intensity_between_as 500 900 15", ""},
    {"intensity=901", "-classify_intensity_between_as 500 900 15", ""},
    {"class=6 ext_class=6", "-change_extended_classification_from_to 6 46", "class=0 ext_class=46"},
    {"class=0 ext_class=46", "-change_extended_classification_from_to 46 6", "class=6 ext_class=6"},
    // the class byte of an old encoding becomes the class: class + 32 synthetic + 64 keypoint + 128 withheld
    {"class=5 withheld=1 ext_class=5 ext_flags=12", "-move_ancient_to_extended_classification",
     "class=0 withheld=0 ext_class=133 ext_flags=8"},
    {"class=2 synthetic=1 keypoint=1 ext_class=2 ext_flags=3", "-move_ancient_to_extended_classification",
     "class=0 synthetic=0 keypoint=0 ext_class=98 ext_flags=0"},
    {"class=5 ext_class=5 ext_flags=12", "-move_ancient_to_extended_classification", ""},
    // a class above 31 is no old encoding; a legacy point cannot hold one and keeps class and flags
    {"class=0 synthetic=1 ext_class=40 ext_flags=1", "-move_ancient_to_extended_classification", ""},
    {"class=5 withheld=1", "-move_ancient_to_extended_classification", "", 3},
    // Change the flags.
    {"withheld=0 ext_flags=0", "-set_withheld_flag 1", "withheld=1 ext_flags=4"},
    {"withheld=1 ext_flags=15", "-set_withheld_flag 0", "withheld=0 ext_flags=11"},
    {"synthetic=0 ext_flags=0", "-set_synthetic_flag 1", "synthetic=1 ext_flags=1"},
    {"keypoint=0 ext_flags=8", "-set_keypoint_flag 1", "keypoint=1 ext_flags=10"},
    {"ext_flags=0", "-set_overlap_flag 1", "ext_flags=8"},
    {"ext_flags=9", "-set_extended_overlap_flag 0", "ext_flags=1"},
    // Modify the extended scanner channel.
    {"channel=0", "-set_scanner_channel 3", "channel=3"},
    {"channel=1", "-set_scanner_channel 2", "channel=2"},
    {"channel=0", "-set_extended_scanner_channel 1", "channel=1"},
    {"user=6", "-copy_user_data_into_scanner_channel", "channel=2"},
    // Modify the user data.
    {"user=1", "-set_user_data 255", "user=255"},
    {"user=3", "-scale_user_data 1.5", "user=4"},
    {"user=200", "-scale_user_data 1.5", "user=255"},
    {"user=23", "-change_user_data_from_to 23 26", "user=26"},
    {"user=9", "-copy_attribute_into_user_data 1", "user=0"},
    {"class=0 ext_class=40", "-copy_classification_into_user_data", "user=40"},
    {"class=7 ext_class=7", "-copy_classification_into_user_data", "user=7"},
    // Modify the point source ID.
    {"psid=1", "-set_point_source 500", "psid=500"},
    {"psid=1", "-set_point_source 65535", "psid=65535"},
    {"psid=1", "-set_point_source_ID 7", "psid=7"},
    {"psid=1023", "-change_point_source_from_to 1023 1024", "psid=1024"},
    {"user=77", "-copy_user_data_into_point_source", "psid=77"},
    {"channel=3", "-copy_scanner_channel_into_point_source", "psid=3"},
    {"psid=1000 channel=2", "-merge_scanner_channel_into_point_source", "psid=4002"},
    {"psid=4002 channel=0", "-split_scanner_channel_from_point_source", "psid=1000 channel=2"},
    {"psid=16383 channel=3", "-merge_scanner_channel_into_point_source -split_scanner_channel_from_point_source", ""},
    {"Z=1999", "-bin_Z_into_point_source 200", "psid=9"},
    {"Z=-5 psid=3", "-bin_Z_into_point_source 200", "psid=0"},
    {"ext_angle=-2500 angle=-30", "-bin_abs_scan_angle_into_point_source 2", "psid=7"},
    {"ext_angle=0 angle=-15", "-bin_abs_scan_angle_into_point_source 2", "psid=7", 3},
    // an angle on a bin's edge counts in the bin that starts there
    {"angle=30", "-bin_abs_scan_angle_into_point_source 1.2", "psid=25", 3},
    {"angle=-30", "-bin_abs_scan_angle_into_point_source 0.3", "psid=100", 3},
    {"ext_angle=22500", "-bin_abs_scan_angle_into_point_source 0.3", "psid=450"},
    {"ext_angle=-24200", "-bin_abs_scan_angle_into_point_source 1.2", "psid=121"},
    // Transform RGB/NIR colors.
    {"R=1 G=2 B=3 NIR=4", "-set_RGB 255 0 127", "R=255 G=0 B=127"},
    {"class=9 ext_class=9", "-set_RGB_of_class 9 0 0 255", "B=255"},
    {"class=8 ext_class=8 R=1", "-set_RGB_of_class 9 0 0 255", ""},
    // a LAS 1.4 class above 31 is matched whole and is not class 0
    {"class=0 ext_class=40 R=1", "-set_RGB_of_class 40 0 0 0", "R=0"},
    {"class=0 ext_class=40 R=1", "-set_RGB_of_class 0 0 0 9", ""},
    {"class=0 R=1", "-set_RGB_of_class 0 0 0 9", "R=0 B=9", 3},
    {"R=10 G=10 B=40000", "-scale_RGB 2 4 2", "R=20 G=40 B=65535"},
    {"R=10 G=10 B=10", "-scale_rgb 0.5 1 -1", "R=5 B=0"},
    {"R=256 G=511 B=65535", "-scale_RGB_down", "R=1 G=1 B=255"},
    {"R=256 G=511 B=65535", "-scale_rgb_down", "R=1 G=1 B=255"},
    {"R=1 G=255 B=256", "-scale_RGB_up", "R=256 G=65280 B=65535"},
    {"R=1 G=255 B=256", "-scale_rgb_up", "R=256 G=65280 B=65535"},
    {"R=1 G=255 B=3", "-scale_RGB_up -scale_RGB_down", ""},
    {"R=1 G=2 B=3", "-switch_R_G", "R=2 G=1"},
    {"R=1 G=2 B=3", "-switch_R_B", "R=3 B=1"},
    {"R=1 G=2 B=3", "-switch_G_B", "G=3 B=2"},
    {"R=65535 G=65535 B=65535", "-copy_RGB_into_intensity", "intensity=65528"},
    {"R=255 G=0 B=0", "-copy_RGB_into_intensity", "intensity=76"},
    {"R=1 G=2 B=3", "-copy_R_into_NIR", "NIR=1"},
    {"R=1 G=2 B=3", "-copy_R_into_intensity", "intensity=1"},
    {"R=1 G=2 B=3", "-copy_G_into_NIR", "NIR=2"},
    {"R=1 G=2 B=3", "-copy_G_into_intensity", "intensity=2"},
    {"R=1 G=2 B=3", "-copy_B_into_NIR", "NIR=3"},
    {"R=1 G=2 B=3", "-copy_B_into_intensity", "intensity=3"},
};

}  // namespace

// Each row passes through two transforms: one parsed from the row's text and one parsed from what
// the first writes back. Both start from the same input and are held to the same expected point,
// so an option that loses precision or an argument when written shows up as a wrong field.
TEST(Operations, ChangeExactlyTheirFieldsAndUnparseToTheSameOperations)
{
  // The quantizer keeps its defaults, and the table's numbers depend on them: at a scale factor of
  // 0.01 a move by 2.5 is 250 steps, which takes X from 100 to 350.
  LASquantizer quantizer;
  for (const Case& c : cases)
  {
    // All rows fail at the same source lines, so the trace is what tells which row a failure
    // belongs to.
    SCOPED_TRACE(std::string(c.before) + " | " + c.options);
    LASpoint input;
    ASSERT_TRUE(input.init(&quantizer, c.point_type, record_length(c.point_type)));
    assign(&input, c.before);
    // The expected point starts as a copy of the input and then takes the changed fields. A field
    // the row doesn't mention is thereby required to keep its input value, and a side effect on it
    // fails the comparison.
    LASpoint expected(input);
    assign(&expected, c.after);

    LAStransform transform;
    // parse() is given a writable buffer, which a string literal can't provide, so the options are
    // copied first.
    std::string text = c.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    // A text that parsed into no operation at all would satisfy every row that expects no change,
    // so the count is checked before the result.
    ASSERT_GT(transform.get_operation_count(), 0u);
    // The transform edits the point in place. Working on a copy keeps the input fresh for the
    // second transform below.
    LASpoint actual(input);
    transform.transform(&actual);
    EXPECT_EQ(describe(actual), describe(expected));

    // the option text builds a transform that does the same and writes the same text again
    std::string written = transform.unparse();
    // The row with -translate_raw_xy_at_random expects X=2 Y=-2 from this transform as well, so a
    // newly parsed one has to start its random sequence at the same place as the first.
    LAStransform rebuilt;
    ASSERT_TRUE(rebuilt.parse(&written[0]));
    LASpoint again(input);
    rebuilt.transform(&again);
    EXPECT_EQ(describe(again), describe(expected));
    // The comparison asks for a fresh text instead of using the one written above, whose buffer
    // was handed to parse() for writing. The first transform has already processed a point by now,
    // so its text must not depend on having been used.
    EXPECT_EQ(rebuilt.unparse(), transform.unparse());
  }
}

// A coordinate exactly halfway between two grid steps goes to the step farther from the offset,
// whichever side it lies on. The scale factors and moves are sums of powers of two, so the halves
// are exact in floating point and no row depends on a rounding error.
TEST(Operations, RoundCoordinatesWithHalvesAwayFromTheOffset)
{
  struct Round
  {
    F64 scale, offset;
    I32 X_before;
    const char* options;
    I32 X_after;
  };
  // In the first row 0.25 / 0.5 is half a step and becomes 1. In the second, -0.5 + 0.25 gives
  // minus half a step and becomes -1. With offset 10, the coordinate 9.75 lies half a step below
  // the offset and becomes -1 although it is positive itself, so the distance from the offset
  // decides and not the sign of the coordinate. In the last row 7 * -0.5 = -3.5 becomes -4.
  const Round rounds[] = {
      {0.5, 0.0, 0, "-translate_x 0.25", 1},  {0.5, 0.0, -1, "-translate_x 0.25", -1},
      {0.5, 10.0, 0, "-translate_x 0.25", 1}, {0.5, 10.0, 0, "-translate_x -0.25", -1},
      {1.0, 0.0, 7, "-scale_x -0.5", -4},
  };
  for (const Round& r : rounds)
  {
    SCOPED_TRACE(r.options);
    // Every row brings its own scale factor and offset, so each gets a quantizer of its own. Only
    // the x axis is set because the rows move nothing else.
    LASquantizer quantizer;
    quantizer.x_scale_factor = r.scale;
    quantizer.x_offset = r.offset;
    LASpoint point;
    // Type 0 with 20 bytes is the smallest LAS point record and leaves no room for extra bytes.
    ASSERT_TRUE(point.init(&quantizer, U8(0), U16(20)));
    point.X = r.X_before;
    LAStransform transform;
    std::string text = r.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    transform.transform(&point);
    EXPECT_EQ(point.X, r.X_after);
  }
}

// A coordinate that doesn't fit has three effects checked here: the stored integer stops at the
// end of the range it passed, transform() returns false, and one message is printed however many
// points follow. The error state then lasts until reset().
TEST(Operations, RefuseCoordinatesBeyondThe32BitGridNamingTheFirstOnceUntilReset)
{
  struct Held
  {
    const char* options;
    // Only X is compared, so in the rows that overflow z the 100 here says that x is left
    // untouched. It says nothing about the value Z ends with.
    I32 X_after;
    const char* message;  // empty when every coordinate fits
  };
  // Each point starts at X=100, which is coordinate 1, hence 1000000001 after a move by 1e9. The
  // raw step 2147483600 lands on 2147483700, which is 21474837 in coordinates. The step
  // -2147483748 lands exactly on the lowest 32-bit integer and so still fits, without a message.
  const Held helds[] = {
      {"-translate_x 1e9", 2147483647,
       "ERROR: transformed x coordinate 1000000001 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' to make room for it\n"},
      {"-scale_xyz -1e12 1 1", -2147483647 - 1,
       "ERROR: transformed x coordinate -1000000000000 does not fit into 32 bits with scale factor 0.01 and offset "
       "0. use '-rescale' to make room for it\n"},
      {"-translate_z inf", 100,
       "ERROR: transformed z coordinate inf does not fit into 32 bits with scale factor 0.01 and offset 0. use "
       "'-rescale' to make room for it\n"},
      // a move the grid spans: an offset between the point before and after it makes room too
      {"-translate_x 3e7", 2147483647,
       "ERROR: transformed x coordinate 30000001 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' or '-reoffset' to make room for it\n"},
      {"-translate_x 1", 200, ""},
      // raw steps beyond the 32-bit range are held the same way, in either direction and on every axis
      {"-translate_raw_x 2147483600", 2147483647,
       "ERROR: transformed x coordinate 21474837 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' or '-reoffset' to make room for it\n"},
      {"-translate_raw_xyz 0 0 2147483647", 100,
       "ERROR: transformed z coordinate 21474837.47 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' or '-reoffset' to make room for it\n"},
      {"-translate_raw_x -2147483748", -2147483647 - 1, ""},
      // a step beyond 32 bits is taken whole: from -1999999900, 3000000000 steps land on 1000000100,
      // and 5000000000 steps beyond the range are named as they land, not as a cut step
      {"-translate_x -2e7 -translate_raw_x 3000000000", 1000000100, ""},
      {"-translate_raw_x 5000000000", 2147483647,
       "ERROR: transformed x coordinate 50000001 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' to make room for it\n"},
  };
  LASquantizer quantizer;
  for (const Held& h : helds)
  {
    SCOPED_TRACE(h.options);
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, U8(0), U16(20)));
    LAStransform transform;
    std::string text = h.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    // Capturing starts after parse(), so the text compared below is only what transforming the
    // points prints.
    testing::internal::CaptureStderr();
    // three points: the message names the first coordinate that does not fit, once
    bool stored = true;
    // X and Z are put back to 100 before each call, so all three points meet the same refusal. A
    // message printed for each point would then appear three times and fail the comparison.
    for (int i = 0; i < 3; i++)
    {
      point.X = 100;
      point.Z = 100;
      // The call stands left of the && so that it runs for every point. The other way round, the
      // first refusal would cut the remaining calls short and the test couldn't see a repeated
      // message.
      stored = transform.transform(&point) && stored;
    }
    // The whole captured text must match, final newline included, so a row whose coordinates fit
    // also proves that nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), h.message);
    const bool fits = h.message[0] == '\0';
    EXPECT_EQ(stored, fits);
    EXPECT_EQ(transform.has_error(), !fits);
    EXPECT_EQ(point.X, h.X_after);
    // a new pass starts afresh
    transform.reset();
    EXPECT_FALSE(transform.has_error());
  }
}

// A legacy point has five bits for its class, so 31 is the highest it can store. A higher one is
// refused for that point alone, and the operations after it still run.
TEST(Operations, LegacyPointsKeepTheirClassWhenAskedForOneAboveThirtyOneAndTheOperationSaysSoOnce)
{
  struct Run
  {
    const char* options;
    const char* message;
  };
  // The second operation, from class 3 to 4, shows that the transform carries on after a refusal.
  // In the first run a point of class 3 is asked to take 40, keeps 3, and then becomes 4. In the
  // last run a new point's Z of 0 lies above -1, so all five points are asked to take 200.
  const Run runs[] = {
      {"-set_extended_classification 40 -change_classification_from_to 3 4",
       "WARNING: point types 0 to 5 cannot store class 40. their points keep their class\n"},
      {"-change_classification_from_to 2 40 -change_classification_from_to 3 4",
       "WARNING: point types 0 to 5 cannot store class 40. their points keep their class\n"},
      {"-classify_z_above_as -1 200 -change_classification_from_to 3 4",
       "WARNING: point types 0 to 5 cannot store class 200. their points keep their class\n"},
  };
  LASquantizer quantizer;
  for (const Run& r : runs)
  {
    SCOPED_TRACE(r.options);
    LAStransform transform;
    std::string text = r.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    // one point object read again and again, as a reader does: nothing asked stays on it
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, U8(3), U16(34)));
    // The classes alternate so that a value left over from one point would show on the next.
    // Points of class 2 match no later change and must come out as 2.
    const U8 classes[] = {3, 2, 3, 2, 3};
    testing::internal::CaptureStderr();
    for (const U8 c : classes)
    {
      // The loop rewrites only the legacy class, as a reader of such points would. An extended
      // class of 40 left behind by one point would therefore still be there for the next one,
      // which the check for 0 below catches.
      point.classification = c;
      transform.transform(&point);
      EXPECT_EQ(point.classification, c == 3 ? 4 : 2);
      EXPECT_EQ(point.extended_classification, 0);
    }
    // Several of the five points are refused in each run, yet the text must hold the warning once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
}

// An attribute is read with its scale and offset applied and then stored under the rules of the
// target field. An index that names no attribute, or an attribute that doesn't lie fully within
// the record, reads as 0.
TEST(Operations, ReadAttributesFromTheExtraBytesAndZeroPastThem)
{
  // an I16 attribute (scale 0.1, offset 5) holding -2, then a U8 attribute holding 200
  LASattributer attributer;
  LASattribute distance(LASattribute::I16_TYPE, "distance");
  distance.set_scale(0.1);
  distance.set_offset(5.0);
  // The value returned is the attribute's index, and it is the number the options below use: 0 for
  // the I16 and 1 for the U8.
  ASSERT_EQ(attributer.add_attribute(distance), 0);
  ASSERT_EQ(attributer.add_attribute(LASattribute(LASattribute::U8_TYPE, "echo")), 1);
  LASquantizer quantizer;

  struct Read
  {
    U16 record_length;  // 23 holds both attributes, 21 only a part of the first
    const char* options;
    I32 Z_after;
    U8 user_after;
  };
  // Attribute 0 is -2 * 0.1 + 5 = 4.8, which is 480 steps in Z and is cut to 4 as user data.
  // Attribute 1 is 200, or 20000 steps. Indexes 2 and -1 name nothing and give 0. At 21 bytes the
  // record has a single extra byte, half of the first attribute and none of the second, so both
  // read as 0.
  const Read reads[] = {
      {23, "-copy_attribute_into_z 0", 480, 1},         {23, "-copy_attribute_into_z 1", 20000, 1},
      {23, "-copy_attribute_into_z 2", 0, 1},           {23, "-copy_attribute_into_z -1", 0, 1},
      {23, "-copy_attribute_into_user_data 1", 5, 200}, {23, "-copy_attribute_into_user_data 0", 5, 4},
      {21, "-copy_attribute_into_z 0", 0, 1},           {21, "-copy_attribute_into_user_data 1", 5, 0},
  };
  for (const Read& r : reads)
  {
    SCOPED_TRACE(std::string(r.options) + " with record length " + std::to_string(r.record_length));
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, U8(0), r.record_length, &attributer));
    // The two bytes 0xFE 0xFF are -2 as a little-endian 16-bit integer, and the U8 attribute
    // follows directly at offset 2.
    const U8 extra[] = {0xFE, 0xFF, 200};
    // The count is the record length less the 20 bytes of a type 0 point, so 3 or 1 here. A row
    // longer than 23 bytes would need a longer array, or the copy would read past its end.
    memcpy(point.extra_bytes, extra, size_t(point.extra_byte_count));
    // Both starting values differ from 0, so a field set to 0 can be told from one that was never
    // written.
    point.Z = 5;
    point.user_data = 1;
    LAStransform transform;
    std::string text = r.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    transform.transform(&point);
    EXPECT_EQ(point.Z, r.Z_after);
    // Both targets are checked in every row: the one the option names must change, and the other
    // must keep its 5 or 1.
    EXPECT_EQ(point.user_data, r.user_after);
  }
}

// Raw moves and clamps at the ends of the 32-bit grid: a stored integer they would take beyond it is
// refused as every coordinate beyond the grid is, and held at the end it passed, never wrapped; the
// bounds of -clamp_raw_z are taken as typed and written back so.
TEST(Operations, RawMovesAndClampsBeyondThe32BitGridAreRefusedNeverWrapped)
{
  // This type hides the one of the same name used by the large table. It holds all three axes
  // because a random move changes x and y together.
  struct Case
  {
    const char* options;
    I32 X, Y, Z;                    // before
    I32 X_after, Y_after, Z_after;  // after the first point
    const char* message;            // empty when every coordinate fits
  };
  const I32 MAX = 2147483647;
  // The lowest value is written as a subtraction because 2147483648 is no int literal, and a minus
  // sign would only be applied after the literal had been given a wider type.
  const I32 MIN = -2147483647 - 1;
  // In the first row x would be 2147483649, or 21474836.49, whose extra digits are what 17
  // significant ones show. Its y is beyond the grid too, but only x is named. The third row starts
  // two steps inside each end and lands exactly on both, so it fits. Clamping 100 to at least
  // 5000000000 asks for coordinate 50000000 and is held at the top, while bounds of minus and plus
  // 5000000000 enclose the whole grid and change nothing.
  const Case cases[] = {
      // the first draw moves x by +2 and y by -2
      {"-translate_raw_xy_at_random 2 2", MAX, MIN, 0, MAX, MIN, 0,
       "ERROR: transformed x coordinate 21474836.490000002 does not fit into 32 bits with scale factor 0.01 and "
       "offset 0. "
       "use '-rescale' or '-reoffset' to make room for it\n"},
      {"-translate_raw_xy_at_random 2 2", 0, MIN, 0, 2, MIN, 0,
       "ERROR: transformed y coordinate -21474836.5 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' or '-reoffset' to make room for it\n"},
      {"-translate_raw_xy_at_random 2 2", MAX - 2, MIN + 2, 0, MAX, MIN, 0, ""},
      {"-clamp_raw_z 5000000000 6000000000", 0, 0, 100, 0, 0, MAX,
       "ERROR: transformed z coordinate 50000000 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' to make room for it\n"},
      {"-clamp_raw_z -6000000000 -5000000000", 0, 0, 100, 0, 0, MIN,
       "ERROR: transformed z coordinate -50000000 does not fit into 32 bits with scale factor 0.01 and offset 0. "
       "use '-rescale' to make room for it\n"},
      {"-clamp_raw_z -5000000000 5000000000", 0, 0, MAX, 0, 0, MAX, ""},
      {"-clamp_raw_z 200 300", 0, 0, 100, 0, 0, 200, ""},
      {"-clamp_raw_z 200 300", 0, 0, MIN, 0, 0, 200, ""},
  };
  LASquantizer quantizer;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, U8(0), U16(20)));
    // The rows with random moves count on the first draw, so each row needs a transform that
    // hasn't processed a point yet.
    LAStransform transform;
    std::string text = c.options;
    ASSERT_TRUE(transform.parse(&text[0]));
    // The text comes back as typed with one space after it. For a bound such as 5000000000 this
    // fails if the operation narrows it to 32 bits when parsing.
    EXPECT_EQ(transform.unparse(), std::string(c.options) + " ");
    point.X = c.X;
    point.Y = c.Y;
    point.Z = c.Z;
    testing::internal::CaptureStderr();
    const bool stored = transform.transform(&point);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // The return value and the message have to agree: false exactly in the rows that expect a
    // text.
    EXPECT_EQ(stored, c.message[0] == '\0');
    EXPECT_EQ(point.X, c.X_after);
    EXPECT_EQ(point.Y, c.Y_after);
    EXPECT_EQ(point.Z, c.Z_after);
  }
}
