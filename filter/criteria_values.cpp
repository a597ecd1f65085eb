// Criteria that keep or drop points by one value of the point record: intensity, scan angle, user
// data, point source ID, GPS time and the wave packet's descriptor index. Every two-value range here
// includes both ends.
#include <algorithm>
#include <cmath>

#include "filter/LAScriterion.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point_field_needs.hpp"

namespace {

// Turns command line options into criteria that test one value of a point, and turns each
// criterion back into its option text. The table at the end maps an option name to a handler,
// which reads its arguments with the small argument functions here and passes a new criterion to
// the parse object. From then on filter() decides for each point, and true means the point is
// dropped, so the keep criteria test for being outside their range. Each criterion also reports
// through get_decompress_selective() which value it reads, and the GPS time and wave packet ones
// report it through needed_fields() as well. Bounds are fixed at construction, and filter()
// changes nothing.
I32 integer(const char* text) { return criterion_argument_integer(text); }
F64 real(const char* text) { return criterion_argument_real(text); }

// Two stored values written back as "-name a b " and one as "-name a ".
template <class T>
class LAScriterionTwoValues : public LAScriterion
{
public:
  // Keeps the two values in the order given. With min above max no value lies in the range, so a
  // keep criterion drops every point and a drop criterion none: for 200 and 100, an intensity of
  // 150 is below min and above max at once. The scan angle criteria sort theirs instead.
  LAScriterionTwoValues(T min, T max) : min(min), max(max) {}
  // name() is virtual, so this one body writes the option name of whichever criterion derives from
  // it. The values follow in the order in which the option's handler reads them.
  std::string get_command() const override { return LAScriterionCommand(name()).integer(min).integer(max); }

protected:
  // Protected because the filter() of each derived criterion compares with them directly.
  T min, max;
};

// Base of the criteria with a single bound or a single matching value. T is I32 for intensity,
// user data and point source ID, and U32 for the wave packet index. Whether the value itself
// passes is left to the comparison in each derived filter().
template <class T>
class LAScriterionOneValue : public LAScriterion
{
public:
  explicit LAScriterionOneValue(T value) : value(value) {}
  std::string get_command() const override { return LAScriterionCommand(name()).integer(value); }

protected:
  T value;
};

// --- intensity ---

class LAScriterionKeepIntensity : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "keep_intensity"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // Both ends are kept: with 100 and 200, intensities 100 and 200 give false and stay, while 99
  // and 201 give true and are dropped.
  bool filter(const LASpoint* point) override { return point->intensity < min || point->intensity > max; }
};

class LAScriterionKeepIntensityAbove : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_intensity_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // The value itself is dropped too: with 100, an intensity of 100 goes and 101 stays. This equals
  // -drop_intensity_below 101, since intensities are whole numbers.
  bool filter(const LASpoint* point) override { return point->intensity <= value; }
};

class LAScriterionKeepIntensityBelow : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_intensity_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // Strict like its counterpart above: with 100, an intensity of 99 stays and 100 is dropped.
  bool filter(const LASpoint* point) override { return point->intensity >= value; }
};

class LAScriterionDropIntensityAbove : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_intensity_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // Unlike the keep options, the drop options with one bound leave the bound itself in: with 100,
  // an intensity of 100 stays and 101 is dropped.
  bool filter(const LASpoint* point) override { return point->intensity > value; }
};

class LAScriterionDropIntensityBelow : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_intensity_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // An intensity equal to the value stays; only smaller ones are dropped.
  bool filter(const LASpoint* point) override { return point->intensity < value; }
};

class LAScriterionDropIntensityBetween : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "drop_intensity_between"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_INTENSITY; }
  // The exact negation of the test in LAScriterionKeepIntensity, so for the same two values a
  // point is dropped by one of the two criteria and never by both.
  bool filter(const LASpoint* point) override { return min <= point->intensity && point->intensity <= max; }
};

// --- scan angle: the two values of a range are ordered when stored ---

// An angle in degrees as typed; "-0" reads 0 (and is written back as "0"), and values far beyond every
// angle a point holds are held at +-1e6 degrees so that they convert to steps without overflow.
F64 degrees_argument(const char* text) { return std::min(std::max(real(text), -1e6), 1e6) + 0.0; }

// The bound of an option on the absolute angle: an absolute angle lies below no negative bound and
// above every one, so a negative bound is refused.
bool absolute_degrees_argument(const LAScriterionParse& p, const char* text, F64* degrees)
{
  *degrees = degrees_argument(text);
  // Zero is accepted, also when typed as "-0". A value that is not a number fails this comparison
  // and is refused together with the negative ones. The result has already been written to
  // *degrees, so a caller must look at the return value before using it.
  if (*degrees >= 0.0) return true;
  print_error("ERROR: '%s' needs an angle of 0 or more, not '%s'\n", p.option.c_str(), text);
  return false;
}

// A LAS 1.4 point is compared by its own angle, in steps of 0.006 degree (3/500 degree), a point of an
// older type by its rank in whole degrees; both exactly with the degrees typed. The bounds become
// integers once: the lowest rank or step count not below a bound and the highest not above it. Step k
// lies at 3k/500 degrees; it equals a bound when the nearest double of 3k/500 is the bound's double.
F64 step_degrees(I64 k) { return static_cast<F64>(3 * k) / 500.0; }

// Returns the largest k with step_degrees(k) <= degrees, for use as an inclusive upper bound. For
// 15 degrees that is 2500, for 0.01 degree it is 1, because step 1 lies at 0.006 and step 2 at
// 0.012.
I64 highest_step_to(F64 degrees)
{
  // Only a first estimate: the multiplication and division round, so floor() can land on a
  // neighbour of the right step. The two loops then correct it with step_degrees() itself, so that
  // a typed angle lying on a step finds exactly that step. The estimate is close, so the loops
  // have little to do.
  I64 k = static_cast<I64>(std::floor(degrees * 500.0 / 3.0));
  while (step_degrees(k + 1) <= degrees) k++;
  while (step_degrees(k) > degrees) k--;
  // Here step k is not above the angle and step k + 1 is.
  return k;
}

// Mirror of highest_step_to(): the smallest k with step_degrees(k) >= degrees, for use as an
// inclusive lower bound. For 0.01 degree it gives 2, and for 15 degrees, which lies on a step, the
// same 2500 as the other function.
I64 lowest_step_from(F64 degrees)
{
  // Again an estimate, this time rounded up, which the loops move to the right step if rounding
  // put it beside that step.
  I64 k = static_cast<I64>(std::ceil(degrees * 500.0 / 3.0));
  while (step_degrees(k - 1) >= degrees) k--;
  while (step_degrees(k) < degrees) k++;
  // Here step k is not below the angle and step k - 1 is.
  return k;
}

// Bounds in degrees with their integer bounds for both kinds of point; an unused bound stays beyond
// every angle.
class LAScriterionScanAngle : public LAScriterion
{
protected:
  // Expects finite bounds of modest size, since converting a double too large for I64 is
  // undefined; degrees_argument() and NO_ANGLE_BOUND keep them within a million degrees. Rounding
  // goes inwards, so no rank outside the typed range gets in: 10.5 to 15 gives ranks 11 to 15 and
  // steps 1750 to 2500. With negative bounds ceil() and floor() still round inwards, so a min of
  // -10.5 gives rank -10.
  LAScriterionScanAngle(F64 min, F64 max)
      : min(min), max(max), min_rank(static_cast<I64>(std::ceil(min))), max_rank(static_cast<I64>(std::floor(max))),
        min_steps(lowest_step_from(min)), max_steps(highest_step_to(max))
  {}
  // True when the point's angle lies under the lower bound. A point exactly on the bound is not
  // below it, which is what makes the ranges include their ends.
  bool below_min(const LASpoint* point) const
  {
    // The layout decides both which angle is read and which bound it is compared with. The pairs
    // must not be mixed: 15 degrees is 15 as a rank but 2500 as a step count.
    return point->extended_layout ? point->extended_scan_angle < min_steps : point->scan_angle_rank < min_rank;
  }
  // Counterpart of below_min() for the upper end. An angle equal to the bound is not above it.
  bool above_max(const LASpoint* point) const
  {
    return point->extended_layout ? point->extended_scan_angle > max_steps : point->scan_angle_rank > max_rank;
  }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_SCAN_ANGLE; }

  // The bounds in degrees, used by the derived classes to write the command back. The tests on
  // points use the integer bounds below.
  F64 min, max;
  // Inclusive bounds in whole degrees. They may cross when no whole degree lies in the range: 10.2
  // to 10.8 gives min_rank 11 and max_rank 10. Every rank is then below the one or above the
  // other, so a keep criterion drops all points of the older types and a between criterion drops
  // none of them.
  I64 min_rank, max_rank;
  // Inclusive bounds in steps of 0.006 degree, for points with the extended layout.
  I64 min_steps, max_steps;
};

// Stands in for the side that a one-sided criterion does not limit. It equals the limit in
// degrees_argument(), and as a step count it is 166666666, so it goes through the same conversions
// as a typed bound.
constexpr F64 NO_ANGLE_BOUND = 1e6;

// Serves -keep_scan_angle and also -drop_abs_scan_angle_above, because dropping absolute angles
// above v is the same as keeping -v to v. A criterion made by the second option is therefore
// written back as the first.
class LAScriterionKeepScanAngle : public LAScriterionScanAngle
{
public:
  // Sorting lets the two angles be typed in either order. The command is written back with the
  // smaller one first.
  LAScriterionKeepScanAngle(F64 a, F64 b) : LAScriterionScanAngle(std::min(a, b), std::max(a, b)) {}
  const char* name() const override { return "keep_scan_angle"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(min).real(max); }
  bool filter(const LASpoint* point) override { return below_min(point) || above_max(point); }
};

class LAScriterionDropScanAngleAbove : public LAScriterionScanAngle
{
public:
  // Only the upper bound is typed. The lower one is filled in to complete the base class and
  // appears neither in filter() nor in the command.
  explicit LAScriterionDropScanAngleAbove(F64 value) : LAScriterionScanAngle(-NO_ANGLE_BOUND, value) {}
  const char* name() const override { return "drop_scan_angle_above"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(max); }
  // The typed angle itself stays: with 15, rank 15 and step 2500 pass, while rank 16 and step 2501
  // (15.006 degrees) are dropped.
  bool filter(const LASpoint* point) override { return above_max(point); }
};

class LAScriterionDropScanAngleBelow : public LAScriterionScanAngle
{
public:
  // Only the lower bound is typed, so get_command() writes min here where the criterion above
  // writes max.
  explicit LAScriterionDropScanAngleBelow(F64 value) : LAScriterionScanAngle(value, NO_ANGLE_BOUND) {}
  const char* name() const override { return "drop_scan_angle_below"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(min); }
  // The typed angle itself stays. The bound may be negative: with -10, rank -10 passes and rank
  // -11 is dropped.
  bool filter(const LASpoint* point) override { return below_min(point); }
};

class LAScriterionDropScanAngleBetween : public LAScriterionScanAngle
{
public:
  // Sorted as in the keep criterion. Without this, angles typed in descending order would form an
  // empty range and drop nothing.
  LAScriterionDropScanAngleBetween(F64 a, F64 b) : LAScriterionScanAngle(std::min(a, b), std::max(a, b)) {}
  const char* name() const override { return "drop_scan_angle_between"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(min).real(max); }
  // Drops both ends as well, being the negation of the test in LAScriterionKeepScanAngle.
  bool filter(const LASpoint* point) override { return !below_min(point) && !above_max(point); }
};

// Drops the angles whose absolute value lies below the value: an open range, so the integer bounds
// are those strictly inside it.
class LAScriterionDropAbsScanAngleBelow : public LAScriterionScanAngle
{
public:
  // The base constructor first computes bounds that include -value and value. The body then
  // replaces all four integer bounds, because a point exactly at the value must stay. It needs a
  // value of 0 or more, which the option's handler checks first.
  explicit LAScriterionDropAbsScanAngleBelow(F64 value) : LAScriterionScanAngle(-value, value), value(value)
  {
    // The largest whole degree strictly below the value: 15 gives 14 and 15.5 gives 15. floor()
    // would give 15 for both and so drop points at exactly 15. For 0 the result is -1 and min_rank
    // becomes 1, an empty range, so nothing is dropped.
    max_rank = static_cast<I64>(std::ceil(value)) - 1;
    // The range is symmetric around 0, so the lower bound is the negated upper one.
    min_rank = -max_rank;
    // One step under the first step that reaches the value: 15 gives 2499, which is 14.994
    // degrees. For 0 it is -1, which leaves the range empty just as for the ranks.
    max_steps = lowest_step_from(value) - 1;
    min_steps = -max_steps;
  }
  const char* name() const override { return "drop_abs_scan_angle_below"; }
  std::string get_command() const override { return LAScriterionCommand(name()).real(value); }
  // The same test as for a range with both ends, but on the narrowed bounds, so it drops only what
  // lies strictly between -value and value.
  bool filter(const LASpoint* point) override { return !below_min(point) && !above_max(point); }

private:
  // The bound as typed, for the command only; it cannot be recovered from the narrowed integer
  // bounds.
  F64 value;
};

// --- user data: compared with the value as typed (300 lies above every user data) ---

class LAScriterionKeepUserData : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_user_data"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // Everything but the one value is dropped. Two such criteria with different values would
  // therefore leave no point if both were applied.
  bool filter(const LASpoint* point) override { return point->user_data != value; }
};

class LAScriterionKeepUserDataBelow : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_user_data_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // The value itself is dropped: with 10, user data 9 stays and 10 goes.
  bool filter(const LASpoint* point) override { return point->user_data >= value; }
};

class LAScriterionKeepUserDataAbove : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_user_data_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // The value itself is dropped here too: with 10, user data 11 stays and 10 goes.
  bool filter(const LASpoint* point) override { return point->user_data <= value; }
};

class LAScriterionKeepUserDataBetween : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "keep_user_data_between"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // Points at min and at max stay, in contrast to the two one-sided keep criteria above.
  bool filter(const LASpoint* point) override { return point->user_data < min || point->user_data > max; }
};

class LAScriterionDropUserData : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_user_data"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // One object holds one value. Its option's message asks for at least 1 argument, yet the handler
  // reads a single one and creates a single criterion.
  bool filter(const LASpoint* point) override { return point->user_data == value; }
};

class LAScriterionDropUserDataBelow : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_user_data_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // User data equal to the value stays, so this is not the same cut as -keep_user_data_above with
  // the same number, which drops that value as well.
  bool filter(const LASpoint* point) override { return point->user_data < value; }
};

class LAScriterionDropUserDataAbove : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_user_data_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  bool filter(const LASpoint* point) override { return point->user_data > value; }
};

class LAScriterionDropUserDataBetween : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "drop_user_data_between"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_USER_DATA; }
  // Points at min and at max are dropped. Equal bounds make it the same test as
  // LAScriterionDropUserData.
  bool filter(const LASpoint* point) override { return min <= point->user_data && point->user_data <= max; }
};

// --- point source ID: compared with the value as typed ---

class LAScriterionKeepPointSource : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_point_source"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // A value that no point can hold is not refused here; it matches nothing, so every point is
  // dropped.
  bool filter(const LASpoint* point) override { return point->point_source_ID != value; }
};

class LAScriterionKeepPointSourceBetween : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "keep_point_source_between"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // Keeps both end IDs: with 5 and 7, the IDs 5, 6 and 7 stay and 4 and 8 are dropped.
  bool filter(const LASpoint* point) override { return point->point_source_ID < min || point->point_source_ID > max; }
};

class LAScriterionDropPointSource : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_point_source"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // A value that no point can hold matches nothing, so here every point stays.
  bool filter(const LASpoint* point) override { return point->point_source_ID == value; }
};

class LAScriterionDropPointSourceBelow : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_point_source_below"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // The ID equal to the value stays: with 5, ID 4 is dropped and 5 is not.
  bool filter(const LASpoint* point) override { return point->point_source_ID < value; }
};

class LAScriterionDropPointSourceAbove : public LAScriterionOneValue<I32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_point_source_above"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // The ID equal to the value stays: with 5, ID 6 is dropped and 5 is not.
  bool filter(const LASpoint* point) override { return point->point_source_ID > value; }
};

class LAScriterionDropPointSourceBetween : public LAScriterionTwoValues<I32>
{
public:
  using LAScriterionTwoValues::LAScriterionTwoValues;
  const char* name() const override { return "drop_point_source_between"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_POINT_SOURCE; }
  // Drops both end IDs: with 5 and 7, the IDs 5, 6 and 7 go and 4 and 8 stay.
  bool filter(const LASpoint* point) override { return min <= point->point_source_ID && point->point_source_ID <= max; }
};

// --- GPS time: a point without GPS time, or with a time that is not a number, is never dropped ---

class LAScriterionKeepGpsTime : public LAScriterion
{
public:
  // The times are stored in the order given. With min above max every point that has a valid time
  // is dropped.
  LAScriterionKeepGpsTime(F64 min, F64 max) : min(min), max(max) {}
  const char* name() const override { return "keep_gps_time"; }
  std::string get_command() const override { return LAScriterionCommand(name()).time(min).time(max); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  bool filter(const LASpoint* point) override
  {
    // The flag comes first, so the time of a point without GPS time plays no part. The two
    // comparisons must stay as they are: with a time that is not a number both are false and the
    // point stays, while the form !(min <= time && time <= max) would be true and drop it.
    return point->has_gps_time && (point->gps_time < min || point->gps_time > max);
  }

private:
  F64 min, max;
};

class LAScriterionDropGpsTimeAbove : public LAScriterion
{
public:
  explicit LAScriterionDropGpsTimeAbove(F64 max) : max(max) {}
  const char* name() const override { return "drop_gps_time_above"; }
  std::string get_command() const override { return LAScriterionCommand(name()).time(max); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  // A time equal to max stays, and so does one that is not a number, since the comparison is then
  // false.
  bool filter(const LASpoint* point) override { return point->has_gps_time && point->gps_time > max; }

private:
  F64 max;
};

class LAScriterionDropGpsTimeBelow : public LAScriterion
{
public:
  explicit LAScriterionDropGpsTimeBelow(F64 min) : min(min) {}
  const char* name() const override { return "drop_gps_time_below"; }
  std::string get_command() const override { return LAScriterionCommand(name()).time(min); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  // A time equal to min stays. For the same bound this and the criterion above never drop the same
  // point.
  bool filter(const LASpoint* point) override { return point->has_gps_time && point->gps_time < min; }

private:
  F64 min;
};

class LAScriterionDropGpsTimeBetween : public LAScriterion
{
public:
  LAScriterionDropGpsTimeBetween(F64 min, F64 max) : min(min), max(max) {}
  const char* name() const override { return "drop_gps_time_between"; }
  std::string get_command() const override { return LAScriterionCommand(name()).time(min).time(max); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  U16 needed_fields() const override { return point_field::GPS_TIME; }
  bool filter(const LASpoint* point) override
  {
    // Points at both ends are dropped. Here the test for being inside is the right form, because a
    // time that is not a number fails it and the point stays.
    return point->has_gps_time && min <= point->gps_time && point->gps_time <= max;
  }

private:
  F64 min, max;
};

// --- wave packet descriptor index ---

class LAScriterionKeepWavepacket : public LAScriterionOneValue<U32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "keep_wavepacket"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_WAVEPACKET; }
  U16 needed_fields() const override { return point_field::WAVE_PACKET; }
  // The index is compared directly, with no flag tested first as there is for GPS time, so each
  // point is judged by the index its record holds.
  bool filter(const LASpoint* point) override { return point->wavepacket.index != value; }
};

class LAScriterionDropWavepacket : public LAScriterionOneValue<U32>
{
public:
  using LAScriterionOneValue::LAScriterionOneValue;
  const char* name() const override { return "drop_wavepacket"; }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_WAVEPACKET; }
  U16 needed_fields() const override { return point_field::WAVE_PACKET; }
  // The negation of the keep test: only points with exactly this index are dropped.
  bool filter(const LASpoint* point) override { return point->wavepacket.index == value; }
};

// A named function rather than a lambda in the table, because the spellings -keep_gps_time and
// -keep_gpstime share it. Both are written back as keep_gps_time, the name the criterion returns.
bool add_keep_gps_time(LAScriterionParse& p, char* const* a)
{
  return p.add(new LAScriterionKeepGpsTime(real(a[0]), real(a[1])));
}
// Shared by -drop_gps_time_above and -drop_gpstime_above. As in the other handlers, the result of
// p.add() is the result of the option.
bool add_drop_gps_time_above(LAScriterionParse& p, char* const* a)
{
  return p.add(new LAScriterionDropGpsTimeAbove(real(a[0])));
}
bool add_drop_gps_time_below(LAScriterionParse& p, char* const* a)
{
  return p.add(new LAScriterionDropGpsTimeBelow(real(a[0])));
}
// Takes min from the first argument and max from the second; they are not sorted.
bool add_drop_gps_time_between(LAScriterionParse& p, char* const* a)
{
  return p.add(new LAScriterionDropGpsTimeBetween(real(a[0]), real(a[1])));
}

// Message shared by the rows whose two arguments are plainly min and max; '%s' leaves room for the
// option name, so both spellings of a GPS time option can use it.
const char* const NEEDS_MIN_MAX = "ERROR: '%s' needs 2 arguments: min max\n";

}  // namespace

// The only function here visible outside the unnamed namespace. Other code reaches the criteria
// through this table alone.
const std::vector<LAScriterionOption>& criteria_values_options()
{
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. A row holds the option name, its argument count, a flag set only for the two
  // options whose message says "at least 1", the message and the handler. The count must cover
  // every a[i] the handler reads: a handler using a[1] needs a count of 2.
  static const std::vector<LAScriterionOption> options = {
      {"-keep_intensity", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepIntensity(integer(a[0]), integer(a[1])));
       }},
      {"-keep_intensity_above", 1, false, "ERROR: '%s' needs 1 argument: max\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepIntensityAbove(integer(a[0]))); }},
      {"-keep_intensity_below", 1, false, "ERROR: '%s' needs 1 argument: min\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepIntensityBelow(integer(a[0]))); }},
      {"-drop_intensity_above", 1, false, "ERROR: '%s' needs 1 argument: max\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropIntensityAbove(integer(a[0]))); }},
      {"-drop_intensity_below", 1, false, "ERROR: '%s' needs 1 argument: min\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropIntensityBelow(integer(a[0]))); }},
      {"-drop_intensity_between", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropIntensityBetween(integer(a[0]), integer(a[1])));
       }},
      {"-keep_scan_angle", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         // Both angles are limited to a million degrees before the constructor turns them into
         // integers.
         return p.add(new LAScriterionKeepScanAngle(degrees_argument(a[0]), degrees_argument(a[1])));
       }},
      {"-drop_abs_scan_angle_above", 1, false, "ERROR: '%s' needs 1 argument: max\n",
       [](LAScriterionParse& p, char* const* a) {
         F64 v = 0.0;
         // On a negative angle the message is already printed, and the handler returns false
         // without creating a criterion.
         if (!absolute_degrees_argument(p, a[0], &v)) return false;
         // 0 - v rather than -v, so that 0 is written back as "0" and not "-0"
         return p.add(new LAScriterionKeepScanAngle(0.0 - v, v));
       }},
      {"-drop_abs_scan_angle_below", 1, false, "ERROR: '%s' needs 1 argument: min\n",
       [](LAScriterionParse& p, char* const* a) {
         F64 v = 0.0;
         // Refuses a negative angle before construction, so the criterion can rely on a value of 0
         // or more when it narrows its bounds.
         if (!absolute_degrees_argument(p, a[0], &v)) return false;
         return p.add(new LAScriterionDropAbsScanAngleBelow(v));
       }},
      {"-drop_scan_angle_above", 1, false, "ERROR: '%s' needs 1 argument: max\n",
       [](LAScriterionParse& p, char* const* a) {
         // Uses degrees_argument() without the check for negative values, since a signed angle may
         // well be limited at, say, -5 degrees.
         return p.add(new LAScriterionDropScanAngleAbove(degrees_argument(a[0])));
       }},
      {"-drop_scan_angle_below", 1, false, "ERROR: '%s' needs 1 argument: min\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropScanAngleBelow(degrees_argument(a[0])));
       }},
      {"-drop_scan_angle_between", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropScanAngleBetween(degrees_argument(a[0]), degrees_argument(a[1])));
       }},
      {"-keep_user_data", 1, false, "ERROR: '%s' needs 1 argument: value\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepUserData(integer(a[0]))); }},
      {"-keep_user_data_below", 1, false, "ERROR: '%s' needs 1 argument: value\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepUserDataBelow(integer(a[0]))); }},
      {"-keep_user_data_above", 1, false, "ERROR: '%s' needs 1 argument: value\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepUserDataAbove(integer(a[0]))); }},
      {"-keep_user_data_between", 2, false, "ERROR: '%s' needs 2 arguments: min_value max_value\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepUserDataBetween(integer(a[0]), integer(a[1])));
       }},
      {"-drop_user_data", 1, true, "ERROR: '%s' needs at least 1 argument: ID\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropUserData(integer(a[0]))); }},
      {"-drop_user_data_below", 1, false, "ERROR: '%s' needs 1 argument: min_value\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropUserDataBelow(integer(a[0]))); }},
      {"-drop_user_data_above", 1, false, "ERROR: '%s' needs 1 argument: max_value\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropUserDataAbove(integer(a[0]))); }},
      {"-drop_user_data_between", 2, false, "ERROR: '%s' needs 2 arguments: min_value max_value\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropUserDataBetween(integer(a[0]), integer(a[1])));
       }},
      {"-keep_point_source", 1, false, "ERROR: '%s' needs 1 argument: ID\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepPointSource(integer(a[0]))); }},
      {"-keep_point_source_between", 2, false, "ERROR: '%s' needs 2 arguments: min_ID max_ID\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepPointSourceBetween(integer(a[0]), integer(a[1])));
       }},
      {"-drop_point_source", 1, true, "ERROR: '%s' needs at least 1 argument: ID\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropPointSource(integer(a[0]))); }},
      {"-drop_point_source_below", 1, false, "ERROR: '%s' needs 1 argument: min_ID\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropPointSourceBelow(integer(a[0]))); }},
      {"-drop_point_source_above", 1, false, "ERROR: '%s' needs 1 argument: max_ID\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropPointSourceAbove(integer(a[0]))); }},
      {"-drop_point_source_between", 2, false, "ERROR: '%s' needs 2 arguments: min_ID max_ID\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropPointSourceBetween(integer(a[0]), integer(a[1])));
       }},
      {"-keep_gps_time", 2, false, NEEDS_MIN_MAX, add_keep_gps_time},
      {"-keep_gpstime", 2, false, NEEDS_MIN_MAX, add_keep_gps_time},
      {"-drop_gps_time_above", 1, false, "ERROR: '%s' needs 1 argument: max_gps_time\n", add_drop_gps_time_above},
      {"-drop_gpstime_above", 1, false, "ERROR: '%s' needs 1 argument: max_gps_time\n", add_drop_gps_time_above},
      {"-drop_gps_time_below", 1, false, "ERROR: '%s' needs 1 argument: min_gps_time\n", add_drop_gps_time_below},
      {"-drop_gpstime_below", 1, false, "ERROR: '%s' needs 1 argument: min_gps_time\n", add_drop_gps_time_below},
      {"-drop_gps_time_between", 2, false, NEEDS_MIN_MAX, add_drop_gps_time_between},
      {"-drop_gpstime_between", 2, false, NEEDS_MIN_MAX, add_drop_gps_time_between},
      {"-keep_wavepacket", 1, false, "ERROR: '%s' needs 1 argument: index\n",
       [](LAScriterionParse& p, char* const* a) {
         // integer() returns I32 while the criterion stores U32, so the conversion is written out.
         return p.add(new LAScriterionKeepWavepacket(static_cast<U32>(integer(a[0]))));
       }},
      {"-drop_wavepacket", 1, false, "ERROR: '%s' needs 1 argument: index\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropWavepacket(static_cast<U32>(integer(a[0]))));
       }},
  };
  return options;
}
