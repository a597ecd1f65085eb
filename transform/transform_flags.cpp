// Operations on the classification flags, the scanner channel, user data, point source ID and colours.

#include <cmath>
#include <cstdlib>
#include <utility>

#include "filter/LASbin.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/point14_fields.hpp"
#include "transform/LAStransformOp.hpp"

namespace {

using V = TransformValue;
using P = LASpoint;
// Short names for the argument kinds used in the rows. SINGLE arguments are read back from the
// real member of a value and the other four from integer, so changing a row's kind means checking
// which member its operation reads.
constexpr TransformArg INT = TransformArg::Int;
constexpr TransformArg SINGLE = TransformArg::Single;
constexpr TransformArg BYTE = TransformArg::Byte;
constexpr TransformArg WORD = TransformArg::Word;
constexpr TransformArg FLAG = TransformArg::Flag;

// The section of each row is its own field, separate from the fields its operation touches:
// -copy_RGB_into_intensity writes the intensity but is listed under COLORS.
constexpr TransformSection FLAGS = TransformSection::Flags;
constexpr TransformSection CHANNEL = TransformSection::ScannerChannel;
constexpr TransformSection USER_DATA = TransformSection::UserData;
constexpr TransformSection POINT_SOURCE = TransformSection::PointSource;
constexpr TransformSection COLORS = TransformSection::Colors;

// fields read, and fields only set (transform_input)
constexpr U16 RGB = transform_input::RGB;
constexpr U16 SCANNER_CHANNEL = transform_input::SCANNER_CHANNEL;
// An operation that computes from the old value names the plain field, as -scale_RGB does with
// RGB. One that writes a field without using what it held names the SETS_ form. Both kinds can be
// joined in one row, as in RGB | SETS_NIR for a copy from a colour into NIR.
constexpr U32 SETS_RGB = transform_input::only_sets(RGB);
constexpr U32 SETS_NIR = transform_input::only_sets(transform_input::NIR);
constexpr U32 SETS_SCANNER_CHANNEL = transform_input::only_sets(SCANNER_CHANNEL);
constexpr U32 SETS_OVERLAP_FLAG = transform_input::only_sets(transform_input::OVERLAP_FLAG);

// bits of the extended classification flags
constexpr U8 SYNTHETIC_BIT = 1;
// The four bits are distinct powers of two, so one flag can be changed without touching its
// neighbours.
constexpr U8 KEYPOINT_BIT = 2;
constexpr U8 WITHHELD_BIT = 4;
constexpr U8 OVERLAP_BIT = 8;

// Any nonzero value sets the bit and 0 clears it, with the other bits kept. With flags 5
// (synthetic and withheld), clearing WITHHELD_BIT gives 5 & ~4 = 1, and setting OVERLAP_BIT gives
// 5 | 8 = 13.
void set_extended_flag(P* p, U8 bit, I64 value)
{
  p->extended_classification_flags =
      value ? (p->extended_classification_flags | bit) : (p->extended_classification_flags & ~bit);
}

// A value held to 0 .. max before it is truncated (no number gives 0).
template <typename T>
T held_and_truncated(F32 value, F32 max)
{
  // The test is written as !(value > 0) because a NaN fails every comparison and so lands on 0 as
  // well. Both bounds are checked before the cast, since converting a float outside the target's
  // range is undefined. For a U8 with max 255, 151.5 gives 151 and 300 gives 255.
  return !(value > 0.0f) ? 0 : (value >= max ? static_cast<T>(max) : static_cast<T>(value));
}

// The same hold as held_and_truncated, but in double precision because attribute values arrive as
// F64: -3 and NaN give 0, 17.9 gives 17 and 300 gives 255.
U8 user_data_of(F64 value) { return !(value > 0.0) ? 0 : (value >= 255.0 ? 255 : static_cast<U8>(value)); }

// Writes the extended flags alone, where the withheld, synthetic and keypoint operations also
// write a flag member of their own. Two rows share it, so both spellings of the option act alike.
void set_overlap(V* v, P* p) { set_extended_flag(p, OVERLAP_BIT, v[0].integer); }

// The mask keeps the two lowest bits, so what is stored is always a channel of 0 to 3.
void set_scanner_channel(V* v, P* p) { p->extended_scanner_channel = v[0].integer & 3; }

void scale_rgb_down(V*, P* p)
{
  // The shift drops the low byte rather than rounding: 65535 becomes 255, 511 becomes 1 and
  // anything below 256 becomes 0. The loop ends before rgb[3], so NIR keeps its value.
  for (int channel = 0; channel < 3; channel++) p->rgb[channel] = p->rgb[channel] >> 8;
}

// held at 65535, as a scale of 256 holds them
void scale_rgb_up(V*, P* p)
{
  // 255 is the last value that fits after the shift, as 65280. 256 would become 65536 and wrap to
  // 0 in a U16, hence the test before shifting. Scaling down and up again does not bring back the
  // low byte: 511 goes to 1 and then to 256.
  for (int channel = 0; channel < 3; channel++)
    p->rgb[channel] = p->rgb[channel] > 255 ? 65535 : static_cast<U16>(p->rgb[channel] << 8);
}

// Each channel has its own factor, and the product is formed in single precision before it is
// held. 40000 scaled by 2 gives 80000 and is stored as 65535; a negative factor gives 0. NIR is
// not scaled.
void scale_rgb(V* v, P* p)
{
  for (int channel = 0; channel < 3; channel++)
    p->rgb[channel] = held_and_truncated<U16>(p->rgb[channel] * static_cast<F32>(v[channel].real), 65535.0f);
}

// A bin as the point source ID: held to 0 .. 65535, counting the points held.
void store_bin(V* v, P* p, F64 bin)
{
  // The range is tested on the F64, before the cast, because a bin outside 0 to 65535 has no U16
  // value to convert to.
  if (bin >= 0.0 && bin <= 65535.0)
  {
    p->point_source_ID = static_cast<U16>(bin);
    return;
  }
  // Reached only by bins out of range: 70000 is stored as 65535 and -3 as 0.
  p->point_source_ID = bin > 0.0 ? 65535 : 0;
  // The count lives among the operation's own values, in a slot the arguments must leave free.
  // Both rows that reach this line run prepare_held in their prepare step and name
  // report_held_bins; a new binning row needs the same pair.
  v[TRANSFORM_HELD_VALUE].integer++;
}

// The range named in the text has to match the bounds in store_bin.
void report_held_bins(V* v, const char* word) { report_held(v, word, "bins", "0 to 65535", "0 or 65535"); }

// The stored Z divided by the bin size (above 0, checked when parsing) in 64 bits, truncated toward 0.
void bin_z_into_point_source(V* v, P* p) { store_bin(v, p, static_cast<F64>(static_cast<I64>(p->Z) / v[0].integer)); }

// the step of the extended scan angle in degrees
constexpr F64 SCAN_ANGLE_STEP = 0.006;

// bin size values: the size as typed in single precision, then the decimal it was typed as; no bin held
void prepare_scan_angle_bins(V* v)
{
  // A size such as 0.1 is not exact in single precision and widens to about 0.1000000015, which
  // would shift the bin edges. The option takes one argument, so v[1] is free to hold the decimal,
  // and the operation reads v[1] instead of v[0].
  v[1].real = shortest_decimal(static_cast<F32>(v[0].real));
  prepare_held(v);
}

// The absolute scan angle (the extended one in degrees for a LAS 1.4 point) in bins of the decimal
// bin size (above 0), so that an angle on a bin's edge counts in the bin that starts there.
void bin_abs_scan_angle_into_point_source(V* v, P* p)
{
  // Taking the absolute value first puts equal angles on either side of nadir into the same bin.
  // An extended angle of -2500 steps is 15 degrees; the rank of an older point is already in whole
  // degrees.
  const F64 angle = p->extended_layout ? std::abs(p->extended_scan_angle) * SCAN_ANGLE_STEP
                                       : static_cast<F64>(std::abs(p->scan_angle_rank));
  // An angle of 15 degrees with a bin size of 2 lies at 7.5 and goes to bin 7. A very small size
  // can overrun the ID: 90 degrees in bins of 0.001 is bin 90000, which store_bin holds at 65535
  // and counts.
  store_bin(v, p, std::floor(position_on_decimal_step(angle, v[1].real)));
}

// Shared by the row and the refusal, so that the refusal names the option exactly as it is typed.
const char* const MERGE_SCANNER_CHANNEL = "-merge_scanner_channel_into_point_source";

// four point source IDs per ID, one for each channel; an ID of 16384 or more leaves no room
void merge_scanner_channel(V*, P* p)
{
  // Computed in 32 bits so that the overflow can be seen before anything is stored. ID 500 with
  // channel 2 gives 2002, which -split_scanner_channel_from_point_source takes apart into 500 and
  // 2 again.
  const U32 merged = p->point_source_ID * 4u + p->extended_scanner_channel;
  // The largest ID that fits is 16383, as 16383 * 4 + 3 is 65535. A refused ID is not written
  // here, and the row declares REFUSES_VALUES for this case.
  if (merged > 65535)
    refuse_point_source(MERGE_SCANNER_CHANNEL, p->point_source_ID, merged);
  else
    p->point_source_ID = static_cast<U16>(merged);
}

// Each of these texts holds a single %s, and a text added for a new row must do the same. Rows
// without arguments have nullptr in its place.
const char* const NEED_VALUE = "ERROR: '%s' need 1 argument: value\n";
const char* const NEEDS_FROM_TO = "ERROR: '%s' needs 2 arguments: from_value to_value\n";
const char* const NEEDS_BIN_SIZE = "ERROR: '%s' needs 1 argument: bin_size\n";
const char* const NEEDS_SCALES = "ERROR: '%s' needs 3 arguments: scale_R scale_G scale_B\n";

// Rows are filled by position, and trailing fields may be left out. The argument count must agree
// with the kinds listed and with the highest v index the operation reads. A second spelling names
// the main option, without its dash, in the second field, has no sample text, and repeats the
// operation and field mask of the main row, so the two must be changed together.
const TransformOption rows[] = {
    // Change the flags.
    {"-set_withheld_flag",
     nullptr,
     false,
     1,
     {FLAG},
     NEED_VALUE,
     FLAGS,
     "-set_withheld_flag 0",
     [](V* v, P* p) {
       // The flag is held in two forms, a member of its own and a bit of the extended flags. Both
       // are written so that they agree whichever one is read later.
       p->withheld_flag = v[0].integer & 1;
       set_extended_flag(p, WITHHELD_BIT, v[0].integer);
     },
     nullptr},
    {"-set_synthetic_flag",
     nullptr,
     false,
     1,
     {FLAG},
     NEED_VALUE,
     FLAGS,
     "-set_synthetic_flag 1",
     [](V* v, P* p) {
       // Both forms again: a value of 1 sets the flag and turns extended flags of 4 into 5.
       p->synthetic_flag = v[0].integer & 1;
       set_extended_flag(p, SYNTHETIC_BIT, v[0].integer);
     },
     nullptr},
    {"-set_keypoint_flag",
     nullptr,
     false,
     1,
     {FLAG},
     NEED_VALUE,
     FLAGS,
     "-set_keypoint_flag 0",
     [](V* v, P* p) {
       // Both forms again: a value of 0 clears the flag and turns extended flags of 7 into 5.
       p->keypoint_flag = v[0].integer & 1;
       set_extended_flag(p, KEYPOINT_BIT, v[0].integer);
     },
     nullptr},
    {"-set_overlap_flag",
     nullptr,
     false,
     1,
     {FLAG},
     NEED_VALUE,
     FLAGS,
     "-set_overlap_flag 1",
     set_overlap,
     nullptr,
     SETS_OVERLAP_FLAG},
    {"-set_extended_overlap_flag",
     "set_overlap_flag",
     false,
     1,
     {FLAG},
     NEED_VALUE,
     FLAGS,
     nullptr,
     set_overlap,
     nullptr,
     SETS_OVERLAP_FLAG},

    // Modify the extended scanner channel.
    {"-set_scanner_channel",
     nullptr,
     false,
     1,
     {TransformArg::Channel},
     NEED_VALUE,
     CHANNEL,
     "-set_scanner_channel 2",
     set_scanner_channel,
     nullptr,
     SETS_SCANNER_CHANNEL},
    {"-set_extended_scanner_channel",
     "set_scanner_channel",
     false,
     1,
     {TransformArg::Channel},
     NEED_VALUE,
     CHANNEL,
     nullptr,
     set_scanner_channel,
     nullptr,
     SETS_SCANNER_CHANNEL},
    {"-copy_user_data_into_scanner_channel",
     nullptr,
     false,
     0,
     {},
     nullptr,
     CHANNEL,
     "-copy_user_data_into_scanner_channel",
     [](V*, P* p) { p->extended_scanner_channel = p->user_data & 3; },
     nullptr,
     SETS_SCANNER_CHANNEL},

    // Modify the user data.
    {"-set_user_data",
     nullptr,
     false,
     1,
     {BYTE},
     NEED_VALUE,
     USER_DATA,
     "-set_user_data 0",
     [](V* v, P* p) { p->user_data = static_cast<U8>(v[0].integer); },
     nullptr},
    {"-scale_user_data",
     nullptr,
     false,
     1,
     {SINGLE},
     "ERROR: '%s' needs 1 argument: scale\n",
     USER_DATA,
     "-scale_user_data 1.5",
     [](V* v, P* p) { p->user_data = held_and_truncated<U8>(p->user_data * static_cast<F32>(v[0].real), 255.0f); },
     nullptr},
    {"-change_user_data_from_to",
     nullptr,
     false,
     2,
     {BYTE, BYTE},
     NEEDS_FROM_TO,
     USER_DATA,
     "-change_user_data_from_to 23 26",
     [](V* v, P* p) {
       // With 23 and 26, a point holding 23 gets 26 and a point holding 24 is left as it was.
       if (p->user_data == v[0].integer) p->user_data = static_cast<U8>(v[1].integer);
     },
     nullptr},
    {"-copy_attribute_into_user_data",
     nullptr,
     false,
     1,
     {INT},
     "ERROR: '%s' needs 1 argument: index of attribute\n",
     USER_DATA,
     "-copy_attribute_into_user_data 1",
     [](V* v, P* p) { p->user_data = user_data_of(attribute_value(p, v[0].integer)); },
     nullptr,
     transform_input::ATTRIBUTE},
    {"-copy_classification_into_user_data",
     nullptr,
     false,
     0,
     {},
     nullptr,
     USER_DATA,
     nullptr,
     [](V*, P* p) { p->user_data = p->classification ? p->classification : p->extended_classification; },
     nullptr},

    // Modify the point source ID.
    {"-set_point_source",
     nullptr,
     true,
     1,
     {WORD},
     "ERROR: '%s' need 1 argument: psid\n",
     POINT_SOURCE,
     "-set_point_source 500",
     [](V* v, P* p) { p->point_source_ID = static_cast<U16>(v[0].integer); },
     nullptr},
    {"-change_point_source_from_to",
     nullptr,
     false,
     2,
     {WORD, WORD},
     NEEDS_FROM_TO,
     POINT_SOURCE,
     "-change_point_source_from_to 1023 1024",
     [](V* v, P* p) {
       // Only an exact match is changed: with 1023 and 1024, an ID of 1022 stays.
       if (p->point_source_ID == v[0].integer) p->point_source_ID = static_cast<U16>(v[1].integer);
     },
     nullptr},
    {"-copy_user_data_into_point_source",
     nullptr,
     false,
     0,
     {},
     nullptr,
     POINT_SOURCE,
     "-copy_user_data_into_point_source",
     [](V*, P* p) { p->point_source_ID = p->user_data; },
     nullptr},
    {"-copy_scanner_channel_into_point_source",
     nullptr,
     false,
     0,
     {},
     nullptr,
     POINT_SOURCE,
     "-copy_scanner_channel_into_point_source",
     [](V*, P* p) { p->point_source_ID = p->extended_scanner_channel; },
     nullptr,
     SCANNER_CHANNEL},
    {MERGE_SCANNER_CHANNEL,
     nullptr,
     false,
     0,
     {},
     nullptr,
     POINT_SOURCE,
     "-merge_scanner_channel_into_point_source",
     merge_scanner_channel,
     nullptr,
     SCANNER_CHANNEL | transform_input::REFUSES_VALUES},
    {"-split_scanner_channel_from_point_source",
     nullptr,
     false,
     0,
     {},
     nullptr,
     POINT_SOURCE,
     "-split_scanner_channel_from_point_source",
     [](V*, P* p) {
       // The channel must be taken before the shift discards the two bits it sits in. ID 2002
       // gives channel 2 and then ID 500; in the other order the channel would come from 500 and
       // be 0.
       p->extended_scanner_channel = p->point_source_ID & 3;
       p->point_source_ID = p->point_source_ID >> 2;
     },
     nullptr,
     SETS_SCANNER_CHANNEL},
    {"-bin_Z_into_point_source",
     nullptr,
     false,
     1,
     {TransformArg::BinSize},
     NEEDS_BIN_SIZE,
     POINT_SOURCE,
     "-bin_Z_into_point_source 200",
     bin_z_into_point_source,
     prepare_held,
     0,
     report_held_bins},
    {"-bin_abs_scan_angle_into_point_source",
     nullptr,
     false,
     1,
     {TransformArg::SingleBinSize},
     NEEDS_BIN_SIZE,
     POINT_SOURCE,
     "-bin_abs_scan_angle_into_point_source 2",
     bin_abs_scan_angle_into_point_source,
     prepare_scan_angle_bins,
     0,
     report_held_bins},

    // Transform RGB/NIR colors.
    {"-set_RGB",
     nullptr,
     false,
     3,
     {WORD, WORD, WORD},
     "ERROR: '%s' needs 3 arguments: R G B\n",
     COLORS,
     "-set_RGB 255 0 127",
     [](V* v, P* p) {
       // The arguments map in order to red, green and blue, and rgb[3] is left alone.
       for (int channel = 0; channel < 3; channel++) p->rgb[channel] = static_cast<U16>(v[channel].integer);
     },
     nullptr,
     SETS_RGB},
    {"-set_RGB_of_class",
     nullptr,
     false,
     4,
     {TransformArg::Class, WORD, WORD, WORD},
     "ERROR: '%s' needs 4 arguments: class R G B\n",
     COLORS,
     "-set_RGB_of_class 9 0 0 255",
     [](V* v, P* p) {
       // Points of any other class keep their colours.
       if (point_class(p) != v[0].integer) return;
       // The class takes v[0], so the colours start one place later: with 9 0 0 255, blue comes
       // from v[3].
       for (int channel = 0; channel < 3; channel++) p->rgb[channel] = static_cast<U16>(v[channel + 1].integer);
     },
     nullptr,
     SETS_RGB},
    {"-scale_RGB",
     nullptr,
     false,
     3,
     {SINGLE, SINGLE, SINGLE},
     NEEDS_SCALES,
     COLORS,
     "-scale_RGB 2 4 2",
     scale_rgb,
     nullptr,
     RGB},
    {"-scale_rgb",
     "scale_RGB",
     false,
     3,
     {SINGLE, SINGLE, SINGLE},
     NEEDS_SCALES,
     COLORS,
     nullptr,
     scale_rgb,
     nullptr,
     RGB},
    {"-scale_RGB_down",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-scale_RGB_down (by 256)",
     scale_rgb_down,
     nullptr,
     RGB},
    {"-scale_rgb_down", "scale_RGB_down", false, 0, {}, nullptr, COLORS, nullptr, scale_rgb_down, nullptr, RGB},
    {"-scale_RGB_up", nullptr, false, 0, {}, nullptr, COLORS, "-scale_RGB_up (by 256)", scale_rgb_up, nullptr, RGB},
    {"-scale_rgb_up", "scale_RGB_up", false, 0, {}, nullptr, COLORS, nullptr, scale_rgb_up, nullptr, RGB},
    {"-switch_R_G",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-switch_R_G -switch_R_B -switch_G_B",
     [](V*, P* p) { std::swap(p->rgb[0], p->rgb[1]); },
     nullptr,
     RGB},
    {"-switch_R_B",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     nullptr,
     [](V*, P* p) { std::swap(p->rgb[0], p->rgb[2]); },
     nullptr,
     RGB},
    {"-switch_G_B",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     nullptr,
     [](V*, P* p) { std::swap(p->rgb[1], p->rgb[2]); },
     nullptr,
     RGB},
    {"-copy_RGB_into_intensity",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-copy_RGB_into_intensity",
     [](V*, P* p) {
       // The weights add up to 0.9999, so the result cannot exceed a U16 and needs no hold: three
       // channels of 65535 give about 65528.4.
       const F64 gray = 0.2989 * p->rgb[0] + 0.587 * p->rgb[1] + 0.114 * p->rgb[2];
       // Adding 0.5 before the truncating cast rounds to the nearest whole number, which works
       // because the gray value is never negative.
       p->intensity = static_cast<U16>(gray + 0.5);
     },
     nullptr,
     RGB},
    {"-copy_R_into_NIR",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-copy_R_into_NIR -copy_R_into_intensity",
     [](V*, P* p) { p->rgb[3] = p->rgb[0]; },
     nullptr,
     RGB | SETS_NIR},
    {"-copy_R_into_intensity",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     nullptr,
     [](V*, P* p) { p->intensity = p->rgb[0]; },
     nullptr,
     RGB},
    {"-copy_G_into_NIR",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-copy_G_into_NIR -copy_G_into_intensity",
     [](V*, P* p) { p->rgb[3] = p->rgb[1]; },
     nullptr,
     RGB | SETS_NIR},
    {"-copy_G_into_intensity",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     nullptr,
     [](V*, P* p) { p->intensity = p->rgb[1]; },
     nullptr,
     RGB},
    {"-copy_B_into_NIR",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     "-copy_B_into_NIR -copy_B_into_intensity",
     [](V*, P* p) { p->rgb[3] = p->rgb[2]; },
     nullptr,
     RGB | SETS_NIR},
    {"-copy_B_into_intensity",
     nullptr,
     false,
     0,
     {},
     nullptr,
     COLORS,
     nullptr,
     [](V*, P* p) { p->intensity = p->rgb[2]; },
     nullptr,
     RGB},
};

}  // namespace

// The number of rows comes from the array itself, so adding a row needs no change here. The table
// refers to rows, which has static storage and stays valid after the call.
TransformOptionTable flag_transform_options() { return {rows, sizeof(rows) / sizeof(rows[0])}; }
