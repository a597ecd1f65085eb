// The cell operations of the raster grid: which operation word selects what a cell keeps, how a point
// changes a cell (add) and what a cell answers (get).
//
// A tile buffer holds up to three planes, each starting on a 32-bit word. A plane of w bits keeps cell k
// at bit offset k * w, except where a function says otherwise; an occupancy plane keeps bit k in
// 32-bit word k / 32 at bit k mod 32.

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pointlib/LASpoint.hpp"
#include "pointlib/suite_random.hpp"
#include "tools/specktrim/LASrasterGrid.hpp"

namespace {

// Copies the bytes out with memcpy because a cell value may sit at an address that is not aligned
// for T, and a tile buffer of U8 may not be read through a pointer to another type. The 12-byte
// records and the pairs of a mean and its deviation sum are all read through here.
template <typename T>
T load(const U8* where)
{
  T value;
  std::memcpy(&value, where, sizeof(T));
  return value;
}

// The counterpart of load: the value goes in with the machine's own byte order, so a buffer is
// read back correctly by load on the same kind of machine.
template <typename T>
void store(U8* where, T value)
{
  std::memcpy(where, &value, sizeof(T));
}

// half away from zero, kept inside the 32-bit range
I32 round_mean(F64 mean)
{
  // Negative means are mirrored, rounded and mirrored back: 2.5 gives floor(3.0) = 3 and -2.5
  // gives -floor(3.0) = -3. Plain floor(mean + 0.5) would turn -2.5 into -2.
  const F64 rounded = mean >= 0.0 ? std::floor(mean + 0.5) : -std::floor(-mean + 0.5);
  // Both limits are tested before the cast, because converting a floating-point value that does
  // not fit into an I32 is undefined in C++.
  if (rounded >= 2147483647.0) return INT_MAX;
  if (rounded <= -2147483648.0) return INT_MIN;
  return static_cast<I32>(rounded);
}

// Takes an I64 so that the caller can form a difference of two I32 values without overflow and
// have it cut to the I32 limits only here.
I32 clamp_to_i32(I64 value)
{
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<I32>(value);
}

// 2-bit counter: cell k in byte k / 4, bits 6-7 for k mod 4 = 0 down to bits 0-1 for k mod 4 = 3
U32 two_bit_shift(U32 k) { return 6 - 2 * (k & 3); }
// 4-bit values: cell k in byte k / 2, the high nibble for even k
U32 nibble_shift(U32 k) { return (k & 1) ? 0 : 4; }

// one count of a pair that keeps its ratio: a count at its maximum drops to half the range and the
// other count is halved before the increase
template <typename T>
void increase_keeping_ratio(U8* count_at, U8* other_at, T maximum)
{
  // Example with U8 counts and maximum 255: a count of 255 beside another of 100 becomes 127 and
  // 50, then the increase stores 128. The pair 255 to 100 is thus kept as roughly 2.5 to 1, and
  // neither count ever wraps to 0.
  T count = load<T>(count_at);
  if (count == maximum)
  {
    count = static_cast<T>(maximum / 2);
    // The other count is halved in the buffer at once, so a caller that increases both counts for
    // one point must load the second one afresh; the second call does so through its own load.
    store<T>(other_at, static_cast<T>(load<T>(other_at) / 2));
  }
  store<T>(count_at, static_cast<T>(count + 1));
}

// running mean (F32) of a cell with its U16 count; the count saturates and later values are ignored
void add_to_mean(U8* mean_at, U8* count_at, F32 value)
{
  // The count is both the divisor of the mean and the mark of an occupied cell, as there is no
  // occupancy plane here. Letting it wrap from 65535 to 0 would make the cell look empty and
  // restart the mean.
  const U16 count = load<U16>(count_at);
  if (count == 65535) return;
  F32 mean = load<F32>(mean_at);
  // The first value replaces whatever the mean holds. After that each value moves the mean by its
  // share: 10 and then 20 gives 10 + (20 - 10) / 2 = 15.
  if (count == 0)
    mean = value;
  else
    mean += (value - mean) / static_cast<F32>(count + 1);
  store<F32>(mean_at, mean);
  store<U16>(count_at, static_cast<U16>(count + 1));
}

// Welford's running mean and sum of squared deviations (two F32) with a U16 count
void add_to_deviation(U8* pair_at, U8* count_at, F32 value)
{
  const U16 count = load<U16>(count_at);
  if (count == 65535) return;
  F32 mean = load<F32>(pair_at);
  // The deviation sum lies 4 bytes after the mean, so one cell takes 8 bytes of the 64-bit plane;
  // get_stddev reads the same layout.
  F32 m2 = load<F32>(pair_at + 4);
  if (count == 0)
  {
    mean = value;
    m2 = 0.0f;
  }
  else
  {
    // The sum needs the distance to the mean before and after the update, so the old mean is saved
    // first. With 2, 4 and 6 the mean goes 2, 3, 4 and the sum 0, 0 + 2 * 1 = 2, 2 + 3 * 2 = 8.
    const F32 old_mean = mean;
    mean += (value - old_mean) / static_cast<F32>(count + 1);
    m2 += (value - old_mean) * (value - mean);
  }
  store<F32>(pair_at, mean);
  store<F32>(pair_at + 4, m2);
  store<U16>(count_at, static_cast<U16>(count + 1));
}

// return type: bit 1 = last of its pulse, bit 0 = first of its pulse (3 single, 1 first, 2 last,
// 0 intermediate)
U8 return_type_of(const LASpoint* point)
{
  U8 type = 0;
  // Comparisons rather than equality, so a return number above the number of returns still counts
  // as last, and a return number of 0 still counts as first. Return 1 of 3 gives 1, 2 of 3 gives
  // 0, 3 of 3 gives 2 and 1 of 1 gives 3.
  if (point->return_number >= point->number_of_returns) type |= 2;
  if (point->return_number <= 1) type |= 1;
  return type;
}

// the quotient class named in a word: "_1_" to "_8_", the first one found in that order; 0 for none
U32 quotient_class_of(const char* word)
{
  // The underscore on both sides belongs to the match: it keeps the "_16bit" of a word from being
  // read as class 1, and a digit at the very end of a word is not found.
  static const char* const names[8] = {"_1_", "_2_", "_3_", "_4_", "_5_", "_6_", "_7_", "_8_"};
  for (U32 i = 0; i < 8; i++)
  {
    if (std::strstr(word, names[i])) return i + 1;
  }
  return 0;
}

// the grid's own random numbers for "xyz_random": the suite's generator, one sequence per process,
// never reseeded
U32 raster_random_state = 1;
U32 raster_random() { return next_random15(&raster_random_state); }

}  // namespace

// ---- occupancy bits

bool LASrasterGrid::occupied(const U8* b, U32 plane, U32 k) const
{
  // Cell 37 is bit 5 of word 1, four bytes into the plane. The plane number is passed in because
  // the occupancy plane comes last: plane 0 when it stands alone, 1 after one value plane and 2
  // after two.
  const U32 word = load<U32>(b + plane_offset[plane] + (k / 32) * 4);
  return (word >> (k % 32)) & 1;
}

// Only ever sets the bit and leaves the other 31 cells of the word alone. The add functions that
// compare with a stored value call it after that comparison, since a bit set earlier would make
// them compare with a cell that holds no value yet.
void LASrasterGrid::set_occupied(U8* b, U32 plane, U32 k)
{
  U8* where = b + plane_offset[plane] + (k / 32) * 4;
  store<U32>(where, load<U32>(where) | (1u << (k % 32)));
}

// ---- the operation words

// One row per variant, tested in table order: the word must contain `group` and one of `any` (an
// empty list matches any word of the group; `exact` asks for the word to be the group word itself).
// The first row that matches decides; a row without functions refuses the word.
struct LASrasterOperation
{
  // Searched for anywhere in the word, not only at its beginning, so a word that holds two group
  // names goes to the group that stands first in the table.
  const char* group;
  // One of these substrings is enough. The list ends at the first null, which the entries left out
  // of a row become by themselves.
  const char* any[5];
  const char* also;  // a further substring the word must hold, or null
  bool exact;
  // Bits per cell of each plane, in the order of the plane numbers that the row's add and get
  // functions use. A 0 means no plane, so changing a width here means changing the offsets in both
  // functions as well.
  U32 planes[3];
  // The add and get of a row must agree on the layout of the planes; several rows share a get
  // function because their layout is the same and only the choice of the kept value differs.
  void (LASrasterGrid::*add)(U8*, U32, const LASpoint*);
  bool (LASrasterGrid::*get)(const U8*, U32, I32*, I32) const;
};

typedef LASrasterGrid G;
// Order matters because matching is by substring. "32bit" also contains "2bit", so its row must
// come first; the "16bit" quotient rows stand before the general quotient rows; the scan angle
// rows for highest and average absolute values stand before "highest" and "abs". Rows with an
// empty list take whatever is left of their group and must close it, which is how "elevation"
// alone, or with "lowest", keeps the lowest Z.
const LASrasterOperation LASrasterGrid::OPERATIONS[] = {
    {"counter", {"quotient"}, "16bit", false, {32}, &G::add_counter_quotient16, &G::get_counter_quotient16},
    {"counter", {"quotient"}, nullptr, false, {16}, &G::add_counter_quotient8, &G::get_counter_quotient8},
    {"counter", {"16bit"}, nullptr, false, {16}, &G::add_counter16, &G::get_counter16},
    {"counter", {"32bit"}, nullptr, false, {32}, &G::add_counter32, &G::get_counter32},
    {"counter", {"2bit"}, nullptr, false, {2}, &G::add_counter2, &G::get_counter2},
    {"counter", {"4bit"}, nullptr, false, {4}, &G::add_counter4, &G::get_counter4},
    {"counter", {}, nullptr, false, {8}, &G::add_counter8, &G::get_counter8},
    {"elevation", {"highest", "max"}, nullptr, false, {32, 1}, &G::add_elevation_highest, &G::get_i32_occupied},
    {"elevation", {"average", "avg", "mean"}, nullptr, false, {32, 16}, &G::add_elevation_average, &G::get_mean},
    {"elevation", {"stddev", "std"}, nullptr, false, {64, 16}, &G::add_elevation_stddev, &G::get_stddev},
    {"elevation", {"range"}, nullptr, false, {32, 32, 1}, &G::add_elevation_range, &G::get_i32_range},
    {"elevation", {"index"}, nullptr, false, {32, 32, 1}, &G::add_elevation_index, &G::get_elevation_index},
    {"elevation", {}, nullptr, false, {32, 1}, &G::add_elevation_lowest, &G::get_i32_occupied},
    {"intensity", {"lowest", "min"}, nullptr, false, {16, 1}, &G::add_intensity_lowest, &G::get_u16_occupied},
    {"intensity", {"average", "avg", "mean"}, nullptr, false, {32, 16}, &G::add_intensity_average, &G::get_mean},
    {"intensity", {"stddev", "std"}, nullptr, false, {64, 16}, &G::add_intensity_stddev, &G::get_stddev},
    {"intensity", {"range"}, nullptr, false, {16, 16, 1}, &G::add_intensity_range, &G::get_u16_range},
    {"intensity", {}, nullptr, false, {16, 1}, &G::add_intensity_highest, &G::get_u16_occupied},
    {"xyz_random", {}, nullptr, false, {96, 1}, &G::add_xyz_random, &G::get_xyz},
    {"scan_angle",
     {"highest_abs", "abs_highest", "max_abs", "abs_max"},
     nullptr,
     false,
     {8, 1},
     &G::add_scan_angle_highest_abs,
     &G::get_u8_occupied},
    {"scan_angle",
     {"average_abs", "abs_average", "avg_abs", "abs_avg"},
     nullptr,
     false,
     {32, 16},
     &G::add_scan_angle_average_abs,
     &G::get_mean},
    {"scan_angle", {"highest", "max"}, nullptr, false, {8, 1}, &G::add_scan_angle_highest, &G::get_i8_occupied},
    {"scan_angle", {"abs"}, nullptr, false, {8, 1}, &G::add_scan_angle_lowest_abs, &G::get_u8_occupied},
    {"scan_angle", {"range"}, nullptr, false, {8, 8, 1}, &G::add_scan_angle_range, &G::get_i8_range},
    {"scan_angle", {}, nullptr, false, {8, 1}, &G::add_scan_angle_lowest, &G::get_i8_occupied},
    {"user_data", {"lowest", "min"}, nullptr, false, {8, 1}, &G::add_user_data_lowest, &G::get_u8_occupied},
    {"user_data", {"range"}, nullptr, false, {8, 8, 1}, &G::add_user_data_range, &G::get_u8_range},
    {"user_data", {}, nullptr, false, {8, 1}, &G::add_user_data_highest, &G::get_u8_occupied},
    {"point_source", {"lowest", "min"}, nullptr, false, {16, 1}, &G::add_point_source_lowest, &G::get_u16_occupied},
    {"point_source", {"range"}, nullptr, false, {16, 16, 1}, &G::add_point_source_range, &G::get_u16_range},
    {"point_source", {}, nullptr, false, {16, 1}, &G::add_point_source_highest, &G::get_u16_occupied},
    {"number_returns",
     {"lowest", "min"},
     nullptr,
     false,
     {4, 1},
     &G::add_number_returns_lowest,
     &G::get_nibble_occupied},
    {"number_returns",
     {"highest", "max"},
     nullptr,
     false,
     {4, 1},
     &G::add_number_returns_highest,
     &G::get_nibble_occupied},
    {"number_returns", {"stddev", "std"}, nullptr, false, {64, 16}, &G::add_number_returns_stddev, &G::get_stddev},
    {"number_returns", {}, nullptr, false, {32, 16}, &G::add_number_returns_average, &G::get_mean},
    {"return_type", {"lowest", "min"}, nullptr, false, {32, 2, 1}, &G::add_return_type_lowest, &G::get_return_type},
    {"return_type", {"highest", "max"}, nullptr, false, {32, 2, 1}, &G::add_return_type_highest, &G::get_return_type},
    {"return_type", {}, nullptr, true, {32, 2, 1}, &G::add_return_type_highest, &G::get_return_type},
    {"return_type", {}, nullptr, false, {0}, nullptr, nullptr},
    {"rgb", {}, nullptr, false, {24, 1}, &G::add_rgb, &G::get_rgb},
    {"occupancy", {}, nullptr, false, {1}, &G::add_occupancy, &G::get_occupancy},
    {"classification",
     {"variety"},
     nullptr,
     false,
     {32},
     &G::add_classification_variety,
     &G::get_classification_variety},
    {"classification",
     {"quotient"},
     "16bit",
     false,
     {32},
     &G::add_classification_quotient16,
     &G::get_classification_quotient16},
    {"classification",
     {"quotient"},
     nullptr,
     false,
     {16},
     &G::add_classification_quotient8,
     &G::get_classification_quotient8},
    {"classification", {"majority"}, "16bit", false, {16}, &G::add_counter16, &G::get_counter16},
    {"classification", {"majority"}, "32bit", false, {32}, &G::add_counter32, &G::get_counter32},
    {"classification", {"majority"}, nullptr, false, {8}, &G::add_counter8, &G::get_counter8},
    {"classification", {}, nullptr, false, {0}, nullptr, nullptr},
    {"value", {}, nullptr, false, {32, 1}, &G::add_value, &G::get_i32_occupied},
};
const size_t LASrasterGrid::OPERATION_COUNT = sizeof(OPERATIONS) / sizeof(OPERATIONS[0]);

// whether a word names an operation: it holds the group word and one of the row's words (any, when
// the row lists none) and the further word the row asks for, or is the group word itself
static bool names_operation(const char* word, const LASrasterOperation& operation)
{
  if (!std::strstr(word, operation.group)) return false;
  bool matches;
  if (operation.exact)
  {
    // Without the exact comparison this row would take every word of its group. As it is,
    // "return_type" alone selects the highest point, and a longer word with an unknown variant
    // goes on to the row that refuses it.
    matches = (std::strcmp(word, operation.group) == 0);
  }
  else if (operation.any[0])
  {
    matches = false;
    for (U32 i = 0; i < 5 && operation.any[i] && !matches; i++)
      matches = (std::strstr(word, operation.any[i]) != nullptr);
  }
  else
  {
    matches = true;
  }
  // The further word is a condition on top of a match, never a match of its own: "counter_16bit"
  // fails the first row for lack of "quotient" although it holds "16bit".
  if (matches && operation.also) matches = (std::strstr(word, operation.also) != nullptr);
  return matches;
}

// Selects the operation for the whole grid by the first matching table row. On false nothing has
// been changed, because every refusal comes before the first assignment.
bool LASrasterGrid::set_operation(const char* word)
{
  // The add and get functions find a cell by the plane widths set below, so a buffer filled under
  // one operation would be misread under another. That is why the operation is fixed as soon as
  // tile_count is no longer 0.
  if (!word || tile_count) return false;
  for (size_t row = 0; row < OPERATION_COUNT; row++)
  {
    const LASrasterOperation& operation = OPERATIONS[row];
    if (!names_operation(word, operation)) continue;
    // A refusing row ends the search instead of passing on, so that an unknown variant of its
    // group cannot be caught by a later row such as "value".
    if (!operation.add) return false;
    add_function = operation.add;
    get_function = operation.get;
    // plain counters are applied by add itself, without the call through add_function
    counter_bits = 0;
    // The comparison is by function, not by group word, so the classification "majority" rows
    // count here too: they use the same counter functions, and "classification_majority_16bit"
    // sets counter_bits to 16.
    if (operation.add == &G::add_counter2 || operation.add == &G::add_counter4 || operation.add == &G::add_counter8 ||
        operation.add == &G::add_counter16 || operation.add == &G::add_counter32)
    {
      counter_bits = operation.planes[0];
    }
    // Widths that a row leaves out are 0, so an elevation row of {32, 1} also clears a third plane
    // that an operation chosen earlier had set.
    for (U32 i = 0; i < 3; i++) plane_bits[i] = operation.planes[i];
    plane_bits[3] = 0;
    const bool classification_quotient =
        (operation.add == &G::add_classification_quotient8 || operation.add == &G::add_classification_quotient16);
    // Set back to 0 for all other operations, so that no class named in an earlier word lingers.
    quotient_class = classification_quotient ? quotient_class_of(word) : 0;
    return true;
  }
  return false;
}

// ---- counters

void LASrasterGrid::add_counter8(U8* b, U32 k, const LASpoint*) { count_up(b + plane_offset[0], k, 8); }
// The point goes unused: a plain counter depends only on how often its cell is hit. The width
// passed to count_up must equal the width of the table row, since both decide where cell k lies.
void LASrasterGrid::add_counter16(U8* b, U32 k, const LASpoint*) { count_up(b + plane_offset[0], k, 16); }
void LASrasterGrid::add_counter32(U8* b, U32 k, const LASpoint*) { count_up(b + plane_offset[0], k, 32); }
void LASrasterGrid::add_counter2(U8* b, U32 k, const LASpoint*) { count_up(b + plane_offset[0], k, 2); }
void LASrasterGrid::add_counter4(U8* b, U32 k, const LASpoint*) { count_up(b + plane_offset[0], k, 4); }

// Plain counters have no occupancy plane; a count of 0 is what marks the cell as empty.
bool LASrasterGrid::get_counter8(const U8* b, U32 k, I32* value, I32) const
{
  *value = b[plane_offset[0] + k];
  return *value != 0;
}

bool LASrasterGrid::get_counter16(const U8* b, U32 k, I32* value, I32) const
{
  *value = load<U16>(b + plane_offset[0] + 2 * k);
  return *value != 0;
}

bool LASrasterGrid::get_counter32(const U8* b, U32 k, I32* value, I32) const
{
  // The answer is an I32 but the count is a U32, so a count of 3000000000 is reported as
  // 2147483647. Whether the cell is occupied is decided on the count itself.
  const U32 count = load<U32>(b + plane_offset[0] + 4 * k);
  *value = count > static_cast<U32>(INT_MAX) ? INT_MAX : static_cast<I32>(count);
  return count != 0;
}

// Cell 5 lies in byte 1 with a shift of 4, that is in bits 4 and 5. The first cell of a byte takes
// its highest bits.
bool LASrasterGrid::get_counter2(const U8* b, U32 k, I32* value, I32) const
{
  *value = (b[plane_offset[0] + k / 4] >> two_bit_shift(k)) & 3;
  return *value != 0;
}

// Cell 5 lies in the low nibble of byte 2, cell 4 in the high nibble of the same byte.
bool LASrasterGrid::get_counter4(const U8* b, U32 k, I32* value, I32) const
{
  *value = (b[plane_offset[0] + k / 2] >> nibble_shift(k)) & 15;
  return *value != 0;
}

// quotient counters: the first count is of single returns, the second of first returns

void LASrasterGrid::add_counter_quotient8(U8* b, U32 k, const LASpoint* p)
{
  U8* singles = b + plane_offset[0] + 2 * k;
  U8* firsts = singles + 1;
  // The only return of a pulse normally has return number 1 too and then raises both counts; the
  // first of several raises only the second count, and later returns raise neither. When one count
  // is halved the other is as well, so the quotient survives in either order.
  if (p->number_of_returns == 1) increase_keeping_ratio<U8>(singles, firsts, 255);
  if (p->return_number == 1) increase_keeping_ratio<U8>(firsts, singles, 255);
}

void LASrasterGrid::add_counter_quotient16(U8* b, U32 k, const LASpoint* p)
{
  // Same scheme as the 8-bit version with twice the widths: 4 bytes per cell, the second count 2
  // bytes after the first.
  U8* singles = b + plane_offset[0] + 4 * k;
  U8* firsts = singles + 2;
  if (p->number_of_returns == 1) increase_keeping_ratio<U16>(singles, firsts, 65535);
  if (p->return_number == 1) increase_keeping_ratio<U16>(firsts, singles, 65535);
}

namespace {

// Scales the quotient to 0 up to `full`, rounding down: 3 singles to 4 firsts with 255 gives 765 /
// 4 = 191. Equal counts or more singles than firsts give `full`. The product is formed only for
// singles below firsts, so with 16-bit counts it is at most 65534 * 65535, which still fits a U32.
bool singles_per_firsts(U32 singles, U32 firsts, U32 full, I32* value)
{
  // Singles without any firsts are answered with `full` rather than divided by 0; the cell is
  // empty only when both counts are 0.
  if (firsts != 0)
  {
    *value = static_cast<I32>(singles < firsts ? singles * full / firsts : full);
    return true;
  }
  *value = singles != 0 ? static_cast<I32>(full) : 0;
  return singles != 0;
}

// Here the divisor is the sum of both counts, as each point raises exactly one of them. 30 points
// in the class and 90 others with 255 give 7650 / 120 = 63, rounded down.
bool class_per_all(U32 in_class, U32 others, U32 full, I32* value)
{
  // Covers the empty cell, where the sum would be 0 and the division undefined. With points of the
  // class alone the share is `full`.
  if (others == 0)
  {
    *value = in_class != 0 ? static_cast<I32>(full) : 0;
    return in_class != 0;
  }
  *value = static_cast<I32>(static_cast<U64>(in_class) * full / (in_class + others));
  return true;
}

}  // namespace

bool LASrasterGrid::get_counter_quotient8(const U8* b, U32 k, I32* value, I32) const
{
  const U8* pair = b + plane_offset[0] + 2 * k;
  return singles_per_firsts(pair[0], pair[1], 255, value);
}

bool LASrasterGrid::get_counter_quotient16(const U8* b, U32 k, I32* value, I32) const
{
  const U8* pair = b + plane_offset[0] + 4 * k;
  return singles_per_firsts(load<U16>(pair), load<U16>(pair + 2), 65535, value);
}

// ---- lowest, highest and range of one value per cell, with an occupancy plane

namespace {

// keeps the value when the cell is empty or when `better` prefers it to the stored one
template <typename T, typename Better>
bool keep_if(U8* where, T value, bool is_occupied, Better better)
{
  // An equal value does not replace the stored one, so among equal points the first to arrive
  // stays. The result tells whether the value was written, which the index and return type
  // functions use to keep their second plane in step with the first.
  if (is_occupied && !better(value, load<T>(where))) return false;
  store<T>(where, value);
  return true;
}

template <typename T>
bool lower(T a, T b)
{
  return a < b;
}
template <typename T>
bool higher(T a, T b)
{
  return a > b;
}

}  // namespace

void LASrasterGrid::add_elevation_lowest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, occupied(b, 1, k), lower<I32>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_elevation_highest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, occupied(b, 1, k), higher<I32>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_elevation_range(U8* b, U32 k, const LASpoint* p)
{
  // Occupancy is read once and used for both planes, so the first point becomes lowest and highest
  // alike and a cell with one point has a range of 0.
  const bool was = occupied(b, 2, k);
  keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, was, lower<I32>);
  keep_if<I32>(b + plane_offset[1] + 4 * k, p->Z, was, higher<I32>);
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_elevation_index(U8* b, U32 k, const LASpoint* p)
{
  // The second plane changes only together with the first, so it holds the current_value that was
  // in force when the lowest point arrived.
  if (keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, occupied(b, 2, k), lower<I32>))
  {
    store<I32>(b + plane_offset[1] + 4 * k, current_value);
  }
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_intensity_lowest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->intensity, occupied(b, 1, k), lower<U16>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_intensity_highest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->intensity, occupied(b, 1, k), higher<U16>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_intensity_range(U8* b, U32 k, const LASpoint* p)
{
  const bool was = occupied(b, 2, k);
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->intensity, was, lower<U16>);
  keep_if<U16>(b + plane_offset[1] + 2 * k, p->intensity, was, higher<U16>);
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_scan_angle_lowest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<I8>(b + plane_offset[0] + k, p->scan_angle_rank, occupied(b, 1, k), lower<I8>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_scan_angle_highest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<I8>(b + plane_offset[0] + k, p->scan_angle_rank, occupied(b, 1, k), higher<I8>);
  set_occupied(b, 1, k);
}

// absolute scan angles are kept unsigned, so that the 128 of -128 is kept as it is
void LASrasterGrid::add_scan_angle_lowest_abs(U8* b, U32 k, const LASpoint* p)
{
  const U8 angle = static_cast<U8>(std::abs(static_cast<I32>(p->scan_angle_rank)));
  keep_if<U8>(b + plane_offset[0] + k, angle, occupied(b, 1, k), lower<U8>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_scan_angle_highest_abs(U8* b, U32 k, const LASpoint* p)
{
  const U8 angle = static_cast<U8>(std::abs(static_cast<I32>(p->scan_angle_rank)));
  keep_if<U8>(b + plane_offset[0] + k, angle, occupied(b, 1, k), higher<U8>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_scan_angle_range(U8* b, U32 k, const LASpoint* p)
{
  // The angles are compared as signed I8, so -10 is lower than 5; get_i8_range has to read the
  // bytes back as signed for the same reason.
  const bool was = occupied(b, 2, k);
  keep_if<I8>(b + plane_offset[0] + k, p->scan_angle_rank, was, lower<I8>);
  keep_if<I8>(b + plane_offset[1] + k, p->scan_angle_rank, was, higher<I8>);
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_user_data_lowest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U8>(b + plane_offset[0] + k, p->user_data, occupied(b, 1, k), lower<U8>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_user_data_highest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U8>(b + plane_offset[0] + k, p->user_data, occupied(b, 1, k), higher<U8>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_user_data_range(U8* b, U32 k, const LASpoint* p)
{
  const bool was = occupied(b, 2, k);
  keep_if<U8>(b + plane_offset[0] + k, p->user_data, was, lower<U8>);
  keep_if<U8>(b + plane_offset[1] + k, p->user_data, was, higher<U8>);
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_point_source_lowest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->point_source_ID, occupied(b, 1, k), lower<U16>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_point_source_highest(U8* b, U32 k, const LASpoint* p)
{
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->point_source_ID, occupied(b, 1, k), higher<U16>);
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_point_source_range(U8* b, U32 k, const LASpoint* p)
{
  const bool was = occupied(b, 2, k);
  keep_if<U16>(b + plane_offset[0] + 2 * k, p->point_source_ID, was, lower<U16>);
  keep_if<U16>(b + plane_offset[1] + 2 * k, p->point_source_ID, was, higher<U16>);
  set_occupied(b, 2, k);
}

// Two cells share a byte, so the value cannot go through keep_if. The cell's own nibble is cleared
// and filled while its neighbour's stays: for cell 0 the mask keeps the low nibble and the value
// goes in shifted by 4.
void LASrasterGrid::add_number_returns_lowest(U8* b, U32 k, const LASpoint* p)
{
  U8* where = b + plane_offset[0] + k / 2;
  const U32 shift = nibble_shift(k);
  const U32 stored = (*where >> shift) & 15;
  if (!occupied(b, 1, k) || p->number_of_returns < stored)
  {
    *where = static_cast<U8>((*where & ~(15u << shift)) | (static_cast<U32>(p->number_of_returns) << shift));
  }
  set_occupied(b, 1, k);
}

void LASrasterGrid::add_number_returns_highest(U8* b, U32 k, const LASpoint* p)
{
  U8* where = b + plane_offset[0] + k / 2;
  const U32 shift = nibble_shift(k);
  const U32 stored = (*where >> shift) & 15;
  // What was read from an empty cell is no value of a point, so the occupancy test comes first and
  // lets the first point in whatever the nibble holds.
  if (!occupied(b, 1, k) || p->number_of_returns > stored)
  {
    *where = static_cast<U8>((*where & ~(15u << shift)) | (static_cast<U32>(p->number_of_returns) << shift));
  }
  set_occupied(b, 1, k);
}

// the Z and the return type of the lowest or highest point of the cell
void LASrasterGrid::add_return_type_lowest(U8* b, U32 k, const LASpoint* p)
{
  // The return type is replaced only when the Z is, so both planes describe the same point. With
  // equal Z the earlier point's type stays.
  if (keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, occupied(b, 2, k), lower<I32>))
  {
    U8* where = b + plane_offset[1] + k / 4;
    // These 2-bit cells run from the low bits upward, the reverse of the 2-bit counter: cell 5
    // lies in byte 1 with a shift of 2. get_return_type uses the same order, and two_bit_shift
    // must not be used here.
    const U32 shift = 2 * (k & 3);
    *where = static_cast<U8>((*where & ~(3u << shift)) | (static_cast<U32>(return_type_of(p)) << shift));
  }
  set_occupied(b, 2, k);
}

void LASrasterGrid::add_return_type_highest(U8* b, U32 k, const LASpoint* p)
{
  if (keep_if<I32>(b + plane_offset[0] + 4 * k, p->Z, occupied(b, 2, k), higher<I32>))
  {
    U8* where = b + plane_offset[1] + k / 4;
    const U32 shift = 2 * (k & 3);
    *where = static_cast<U8>((*where & ~(3u << shift)) | (static_cast<U32>(return_type_of(p)) << shift));
  }
  set_occupied(b, 2, k);
}

// The value is read whether or not the cell is occupied, here and in the other getters with an
// occupancy plane. Only the returned flag tells whether it came from a point.
bool LASrasterGrid::get_i32_occupied(const U8* b, U32 k, I32* value, I32) const
{
  *value = load<I32>(b + plane_offset[0] + 4 * k);
  return occupied(b, 1, k);
}

bool LASrasterGrid::get_i32_range(const U8* b, U32 k, I32* value, I32) const
{
  // Widened to I64 before the subtraction: a highest of 2000000000 and a lowest of -2000000000
  // differ by 4000000000, which no I32 can hold and which is answered as 2147483647.
  const I64 lowest = load<I32>(b + plane_offset[0] + 4 * k);
  const I64 highest = load<I32>(b + plane_offset[1] + 4 * k);
  *value = clamp_to_i32(highest - lowest);
  return occupied(b, 2, k);
}

// Selector 0 answers the lowest Z, any other selector the index stored along with it.
bool LASrasterGrid::get_elevation_index(const U8* b, U32 k, I32* value, I32 selector) const
{
  *value = load<I32>(b + plane_offset[selector == 0 ? 0 : 1] + 4 * k);
  return occupied(b, 2, k);
}

bool LASrasterGrid::get_u16_occupied(const U8* b, U32 k, I32* value, I32) const
{
  *value = load<U16>(b + plane_offset[0] + 2 * k);
  return occupied(b, 1, k);
}

bool LASrasterGrid::get_u16_range(const U8* b, U32 k, I32* value, I32) const
{
  *value = static_cast<I32>(load<U16>(b + plane_offset[1] + 2 * k)) - load<U16>(b + plane_offset[0] + 2 * k);
  return occupied(b, 2, k);
}

// The byte is turned into an I8 before it is widened, so that 246 is answered as the angle -10.
// Absolute angles go through get_u8_occupied instead, which keeps 128 positive.
bool LASrasterGrid::get_i8_occupied(const U8* b, U32 k, I32* value, I32) const
{
  *value = static_cast<I8>(b[plane_offset[0] + k]);
  return occupied(b, 1, k);
}

bool LASrasterGrid::get_u8_occupied(const U8* b, U32 k, I32* value, I32) const
{
  *value = b[plane_offset[0] + k];
  return occupied(b, 1, k);
}

bool LASrasterGrid::get_i8_range(const U8* b, U32 k, I32* value, I32) const
{
  *value = static_cast<I32>(static_cast<I8>(b[plane_offset[1] + k])) - static_cast<I8>(b[plane_offset[0] + k]);
  return occupied(b, 2, k);
}

bool LASrasterGrid::get_u8_range(const U8* b, U32 k, I32* value, I32) const
{
  *value = static_cast<I32>(b[plane_offset[1] + k]) - b[plane_offset[0] + k];
  return occupied(b, 2, k);
}

bool LASrasterGrid::get_nibble_occupied(const U8* b, U32 k, I32* value, I32) const
{
  *value = (b[plane_offset[0] + k / 2] >> nibble_shift(k)) & 15;
  return occupied(b, 1, k);
}

// Answers the type alone. The Z in plane 0 serves only to decide, while points are added, which
// point the type belongs to.
bool LASrasterGrid::get_return_type(const U8* b, U32 k, I32* value, I32) const
{
  *value = (b[plane_offset[1] + k / 4] >> (2 * (k & 3))) & 3;
  return occupied(b, 2, k);
}

// ---- running means and deviations

void LASrasterGrid::add_elevation_average(U8* b, U32 k, const LASpoint* p)
{
  // Plane 0 holds the mean in 4 bytes per cell and plane 1 the count in 2 bytes; get_mean relies
  // on this for every average operation. The Z is the stored integer, so the mean is in stored
  // units too.
  add_to_mean(b + plane_offset[0] + 4 * k, b + plane_offset[1] + 2 * k, static_cast<F32>(p->Z));
}

void LASrasterGrid::add_intensity_average(U8* b, U32 k, const LASpoint* p)
{
  add_to_mean(b + plane_offset[0] + 4 * k, b + plane_offset[1] + 2 * k, static_cast<F32>(p->intensity));
}

void LASrasterGrid::add_scan_angle_average_abs(U8* b, U32 k, const LASpoint* p)
{
  // The absolute value is taken before averaging, so angles of -10 and 10 average to 10 instead of
  // cancelling to 0.
  const F32 angle = static_cast<F32>(std::abs(static_cast<I32>(p->scan_angle_rank)));
  add_to_mean(b + plane_offset[0] + 4 * k, b + plane_offset[1] + 2 * k, angle);
}

void LASrasterGrid::add_number_returns_average(U8* b, U32 k, const LASpoint* p)
{
  add_to_mean(b + plane_offset[0] + 4 * k, b + plane_offset[1] + 2 * k, static_cast<F32>(p->number_of_returns));
}

void LASrasterGrid::add_elevation_stddev(U8* b, U32 k, const LASpoint* p)
{
  // 8 bytes per cell in plane 0, for the mean and the sum of squared deviations, against 4 in the
  // average operations; the count stays in plane 1.
  add_to_deviation(b + plane_offset[0] + 8 * k, b + plane_offset[1] + 2 * k, static_cast<F32>(p->Z));
}

void LASrasterGrid::add_intensity_stddev(U8* b, U32 k, const LASpoint* p)
{
  add_to_deviation(b + plane_offset[0] + 8 * k, b + plane_offset[1] + 2 * k, static_cast<F32>(p->intensity));
}

void LASrasterGrid::add_number_returns_stddev(U8* b, U32 k, const LASpoint* p)
{
  // The number of returns is taken ten times, since its spread is small and answers are whole
  // numbers. Deviation and mean are therefore ten times the real ones and the variance a hundred
  // times; number_returns_average does not scale.
  add_to_deviation(b + plane_offset[0] + 8 * k, b + plane_offset[1] + 2 * k,
                   static_cast<F32>(10 * p->number_of_returns));
}

bool LASrasterGrid::get_mean(const U8* b, U32 k, I32* value, I32) const
{
  // The mean is rounded only when it is asked for, so no rounding to whole numbers builds up while
  // points are added.
  const U16 count = load<U16>(b + plane_offset[1] + 2 * k);
  *value = count ? round_mean(load<F32>(b + plane_offset[0] + 4 * k)) : 0;
  return count != 0;
}

// selector 0 the standard deviation, 1 the variance, 2 the mean, any other the count
bool LASrasterGrid::get_stddev(const U8* b, U32 k, I32* value, I32 selector) const
{
  const U16 count = load<U16>(b + plane_offset[1] + 2 * k);
  const F32 mean = load<F32>(b + plane_offset[0] + 8 * k);
  const F32 m2 = load<F32>(b + plane_offset[0] + 8 * k + 4);
  if (selector == 2)
  {
    *value = round_mean(mean);
    return true;
  }
  if (selector != 0 && selector != 1)
  {
    *value = count;
    return count != 0;
  }
  if (count == 0)
  {
    *value = 0;
    return false;
  }
  // A single value has no spread, and the division by count - 1 below would be a division by 0.
  if (count == 1)
  {
    *value = 0;
    return true;
  }
  // The sample variance, with count - 1 as divisor: for 2, 4 and 6 the sum of 8 gives 8 / 2 = 4
  // and a standard deviation of 2.
  const F64 variance = static_cast<F64>(m2) / (count - 1);
  const F64 result = selector == 0 ? std::sqrt(variance) : variance;
  *value = round_mean(std::floor(result + 0.5));
  return true;
}

// ---- single values

void LASrasterGrid::add_xyz_random(U8* b, U32 k, const LASpoint* p)
{
  // 12 bytes per cell: X, Y and Z one after the other, always written together so that they belong
  // to one point. get_xyz picks one of them by selector 0, 1 or 2.
  U8* where = b + plane_offset[0] + 12 * k;
  if (occupied(b, 1, k))
  {
    // a lower point takes the cell's place one time in four
    if (p->Z >= load<I32>(where + 8)) return;
    // A number is drawn only for a point that is lower than the stored one, so points in empty
    // cells and points that are not lower do not advance the sequence. The result depends on the
    // order in which the points arrive.
    if (((raster_random() >> 8) % 4) != 0) return;
  }
  store<I32>(where, p->X);
  store<I32>(where + 4, p->Y);
  store<I32>(where + 8, p->Z);
  set_occupied(b, 1, k);
}

bool LASrasterGrid::get_xyz(const U8* b, U32 k, I32* value, I32 selector) const
{
  // Other selectors are refused before the load, because the offset 4 * selector would reach into
  // a neighbouring cell.
  if (selector < 0 || selector > 2)
  {
    *value = 0;
    return false;
  }
  *value = load<I32>(b + plane_offset[0] + 12 * k + 4 * selector);
  return occupied(b, 1, k);
}

// the low bytes of the first point's red, green and blue
void LASrasterGrid::add_rgb(U8* b, U32 k, const LASpoint* p)
{
  // The first point settles the colour; later points leave the cell as it is, whatever their
  // elevation.
  if (occupied(b, 1, k)) return;
  U8* where = b + plane_offset[0] + 3 * k;
  where[0] = static_cast<U8>(p->rgb[0] & 0xFF);
  where[1] = static_cast<U8>(p->rgb[1] & 0xFF);
  where[2] = static_cast<U8>(p->rgb[2] & 0xFF);
  set_occupied(b, 1, k);
}

bool LASrasterGrid::get_rgb(const U8* b, U32 k, I32* value, I32) const
{
  // Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so the bytes 1, 2 and 3
  // give 65536 + 512 + 3 = 66051. Black gives 0 as well, and only the occupancy bit tells it from
  // an empty cell.
  const U8* where = b + plane_offset[0] + 3 * k;
  *value = (static_cast<I32>(where[0]) << 16) | (static_cast<I32>(where[1]) << 8) | where[2];
  return occupied(b, 1, k);
}

// Occupancy is the only plane of this operation, hence plane 0.
void LASrasterGrid::add_occupancy(U8* b, U32 k, const LASpoint*) { set_occupied(b, 0, k); }

bool LASrasterGrid::get_occupancy(const U8* b, U32 k, I32* value, I32) const
{
  const bool set = occupied(b, 0, k);
  *value = set ? 1 : 0;
  return set;
}

// Stores current_value without a comparison, so the last one added to the cell wins. The point
// itself is not looked at, and current_value must be set before the call.
void LASrasterGrid::add_value(U8* b, U32 k, const LASpoint*)
{
  store<I32>(b + plane_offset[0] + 4 * k, current_value);
  set_occupied(b, 1, k);
}

// ---- classifications

void LASrasterGrid::add_classification_variety(U8* b, U32 k, const LASpoint* p)
{
  U8* where = b + plane_offset[0] + 4 * k;
  // One bit per class, so a class that comes up again changes nothing. Masking with 31 keeps the
  // shift below the width of the word, as C++ requires.
  store<U32>(where, load<U32>(where) | (1u << (p->classification & 31)));
}

bool LASrasterGrid::get_classification_variety(const U8* b, U32 k, I32* value, I32) const
{
  U32 mask = load<U32>(b + plane_offset[0] + 4 * k);
  I32 classes = 0;
  // Each round clears the lowest bit still set, so the loop runs once per class: with classes 1, 2
  // and 5 the mask goes 38, 36, 32, 0 and the answer is 3. No occupancy plane is needed, as a cell
  // that got a point has at least one bit set.
  for (; mask; mask &= mask - 1) classes++;
  *value = classes;
  return classes != 0;
}

// the first count is of the quotient class, the second of all other classes
void LASrasterGrid::add_classification_quotient8(U8* b, U32 k, const LASpoint* p)
{
  U8* in_class = b + plane_offset[0] + 2 * k;
  // Exactly one of the two counts grows per point, which is why class_per_all divides by their
  // sum. quotient_class comes from the operation word through set_operation.
  if (p->classification == quotient_class)
    increase_keeping_ratio<U8>(in_class, in_class + 1, 255);
  else
    increase_keeping_ratio<U8>(in_class + 1, in_class, 255);
}

void LASrasterGrid::add_classification_quotient16(U8* b, U32 k, const LASpoint* p)
{
  // Two U16 counts, 4 bytes per cell, with the count of the other classes 2 bytes in;
  // get_classification_quotient16 reads them in the same order.
  U8* in_class = b + plane_offset[0] + 4 * k;
  if (p->classification == quotient_class)
    increase_keeping_ratio<U16>(in_class, in_class + 2, 65535);
  else
    increase_keeping_ratio<U16>(in_class + 2, in_class, 65535);
}

bool LASrasterGrid::get_classification_quotient8(const U8* b, U32 k, I32* value, I32) const
{
  const U8* pair = b + plane_offset[0] + 2 * k;
  return class_per_all(pair[0], pair[1], 255, value);
}

bool LASrasterGrid::get_classification_quotient16(const U8* b, U32 k, I32* value, I32) const
{
  const U8* pair = b + plane_offset[0] + 4 * k;
  // The answer runs from 0 to 65535 here and from 0 to 255 in the 8-bit version, so the scale of a
  // cell's value depends on the width in the operation word.
  return class_per_all(load<U16>(pair), load<U16>(pair + 2), 65535, value);
}
