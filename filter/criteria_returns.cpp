// Criteria that keep or drop points by their return numbering, their number of returns, their
// classification (the 5-bit legacy class and the 8-bit extended class), their flags and their
// scanner channel.
#include <cstdio>
#include <cstdlib>

#include "filter/LAScriterion.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/point14_fields.hpp"
#include "pointlib/point_field_needs.hpp"

namespace {

// Turns filter options into criteria whose `filter` answers true to drop a point and false to keep
// it. The table in `criteria_returns_options` leads each option to a handler, which takes one of
// two paths. Options complete in themselves create a criterion and pass it to `p.add` at once,
// while the return and class lists and masks only set bits in the parse object, from which the
// `make_` factories build one criterion. `get_command` writes a criterion back under an option
// name of this table, so names and table must change together. No `filter` here alters its
// criterion, so the answer for a point does not depend on the points before it.
I32 integer(const char* text) { return criterion_argument_integer(text); }

// --- return numbering: r is the return number, n the number of returns. A LAS 1.4 point is judged by
// its own fields (up to 15 returns), a point of an older type by its legacy fields; the choice is one
// test of the point's layout, which stays the same for every point of a file. ---

// the drop test of a return criterion on the fields of the point's own type
template <class Test>
bool drops_by_returns(const LASpoint* point)
{
  // `Test` sees plain numbers and need not know the point type. With `KeepLastReturn`, return 2 of
  // 3 gives 2 < 3, which is true, so the point is dropped.
  return Test::drops(point_return_number(point), point_number_of_returns(point));
}

// A criterion on the return numbering alone: Test gives its name and its drop test on r and n.
template <class Test>
class LAScriterionReturnNumbering : public LAScriterion
{
public:
  const char* name() const override { return Test::name; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  // 0 asks for no optional layer: in LASzip's layered compression the return numbering is stored
  // with x and y, which are decoded in any case.
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return drops_by_returns<Test>(point); }
};

// Tests only for numbers from 2 up, so a point with return number 0 is kept along with the first
// returns.
struct KeepFirstReturn
{
  static constexpr const char* name = "keep_first";
  static bool drops(I32 r, I32) { return r >= 2; }
};
// A single return, 1 of 1, is first but not one of many, which is why n == 1 drops it. Return 1 of
// 3 passes both tests and is kept.
struct KeepFirstOfManyReturn
{
  static constexpr const char* name = "keep_first_of_many";
  static bool drops(I32 r, I32 n) { return r >= 2 || n == 1; }
};
// Only r < n drops, so a single return counts as last, and so does a point whose return number
// exceeds its number of returns, such as 3 of 2.
struct KeepLastReturn
{
  static constexpr const char* name = "keep_last";
  static bool drops(I32 r, I32 n) { return r < n; }
};
// The test r == 1 removes single returns, which r < n alone would keep: 1 of 1 is dropped, 2 of 2
// is kept, 1 of 2 is dropped.
struct KeepLastOfManyReturn
{
  static constexpr const char* name = "keep_last_of_many";
  static bool drops(I32 r, I32 n) { return r == 1 || r < n; }
};
// Needs at least three returns to keep a numbered return: 2 of 3 stays, while both returns of a
// pulse with two are dropped as first and last.
struct KeepMiddleReturn
{
  static constexpr const char* name = "keep_middle";
  static bool drops(I32 r, I32 n) { return r == 1 || r >= n; }
};
// The test n < 2 comes first because a point numbered 0 of 1 would otherwise satisfy r == n - 1.
// Of three returns, number 2 is kept; of two, number 1 is.
struct KeepSecondLast
{
  static constexpr const char* name = "keep_second_last";
  static bool drops(I32 r, I32 n) { return n < 2 || r != n - 1; }
};
// Drops exactly return number 1, single returns included. A return number of 0 is not 1 and stays.
struct DropFirstReturn
{
  static constexpr const char* name = "drop_first";
  static bool drops(I32 r, I32) { return r == 1; }
};
// The condition on n spares single returns: 1 of 1 stays and 1 of 2 is dropped.
struct DropFirstOfManyReturn
{
  static constexpr const char* name = "drop_first_of_many";
  static bool drops(I32 r, I32 n) { return r == 1 && n >= 2; }
};
// The exact opposite of `KeepLastReturn`: every r and n is dropped by one and kept by the other.
// Single returns are therefore dropped here.
struct DropLastReturn
{
  static constexpr const char* name = "drop_last";
  static bool drops(I32 r, I32 n) { return r >= n; }
};
// Like `DropLastReturn` but with n >= 2 required, so 1 of 1 stays while 3 of 3 is dropped.
struct DropLastOfManyReturn
{
  static constexpr const char* name = "drop_last_of_many";
  static bool drops(I32 r, I32 n) { return n >= 2 && r >= n; }
};
// Drops what lies strictly between first and last. Pulses with one or two returns lose nothing,
// since no r satisfies both 2 <= r and r < n when n is at most 2.
struct DropMiddleReturn
{
  static constexpr const char* name = "drop_middle";
  static bool drops(I32 r, I32 n) { return r >= 2 && r < n; }
};
// The exact opposite of `KeepSecondLast`. The guard n >= 2 keeps a point numbered 0 of 1, for
// which n - 1 would also be 0.
struct DropSecondLast
{
  static constexpr const char* name = "drop_second_last";
  static bool drops(I32 r, I32 n) { return n >= 2 && r == n - 1; }
};

// --- number of returns ---

// The option names of the numbers 1 to 5; other numbers are written with the generic option.
const char* number_of_returns_name(bool keep, I32 number)
{
  // Index 0 stands for one return, hence `number - 1` below. Both arrays must keep five entries in
  // this order, and their names must match the options that `add_keep_number` and
  // `add_drop_number` serve.
  static const char* const keep_names[] = {"keep_single", "keep_double", "keep_triple", "keep_quadruple",
                                           "keep_quintuple"};
  static const char* const drop_names[] = {"drop_single", "drop_double", "drop_triple", "drop_quadruple",
                                           "drop_quintuple"};
  if (number >= 1 && number <= 5) return keep ? keep_names[number - 1] : drop_names[number - 1];
  return keep ? "keep_number_of_returns" : "drop_number_of_returns";
}

// Holds one number and drops every point whose number of returns differs from it. Two such
// criteria with different numbers would together drop every point, as no point has both numbers.
class LAScriterionKeepSpecificNumberOfReturns : public LAScriterion
{
public:
  explicit LAScriterionKeepSpecificNumberOfReturns(I32 number) : number(number) {}
  const char* name() const override { return number_of_returns_name(true, number); }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    // The argument is written only with the generic name, because the named options take none. So
    // 3 is written as `keep_triple` alone and 7 as `keep_number_of_returns` with 7. The range must
    // match the one in `number_of_returns_name`.
    if (number < 1 || number > 5) command.integer(number);
    return command;
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point_number_of_returns(point) != number; }

private:
  I32 number;
};

// The counterpart that drops on equality. Unlike the keep form, several of these with different
// numbers can be combined, each removing its own points.
class LAScriterionDropSpecificNumberOfReturns : public LAScriterion
{
public:
  explicit LAScriterionDropSpecificNumberOfReturns(I32 number) : number(number) {}
  const char* name() const override { return number_of_returns_name(false, number); }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    // The same split as in the keep form: 2 is written as `drop_double` without an argument, 6 as
    // `drop_number_of_returns` with 6.
    if (number < 1 || number > 5) command.integer(number);
    return command;
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point_number_of_returns(point) == number; }

private:
  I32 number;
};

// --- masks gathered over all options of one parse call ---

// Stores the return numbers to drop; written back as the mask of the returns kept.
class LAScriterionKeepReturns : public LAScriterion
{
public:
  explicit LAScriterionKeepReturns(U32 drop_mask) : drop_mask(drop_mask) {}
  const char* name() const override { return "keep_return_mask"; }
  // The option takes the returns to keep, so the stored mask is inverted on the way out. A
  // `drop_mask` of 0xFFFFFFF9 has bits 1 and 2 clear and is written as 6, which names returns 1
  // and 2.
  std::string get_command() const override { return LAScriterionCommand(name()).integer(~drop_mask); }
  U32 get_decompress_selective() const override { return 0; }
  // Moves the bit of this return number to the lowest place, and a set bit drops the point. The
  // shift is defined only below 32, which LAS return numbers of at most 15 respect.
  bool filter(const LASpoint* point) override { return (drop_mask >> point_return_number(point)) & 1u; }

private:
  U32 drop_mask;
};

// Classes 0 to 255 to drop, one bit each (bit c mod 32 of mask c div 32), tested on the class the
// point holds: a LAS 1.4 point's extended class (a class above 31 holds a legacy class of 0 and is
// not class 0), else the legacy class.
class LAScriterionClassMasks : public LAScriterion
{
public:
  // The class sits in a separately decodable layer, so it has to be requested. Without it a
  // selective reader could leave the class undecoded and the test would judge a stale value.
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_CLASSIFICATION; }
  bool filter(const LASpoint* point) override { return drops[point_class(point)]; }

protected:
  // the masks as one answer per class, which the test reads with one load
  void set_masks(const U32 masks[8])
  {
    for (int i = 0; i < 8; i++) drop_masks[i] = masks[i];
    // `c >> 5` picks the word and `c & 31` the bit in it. Class 67 is word 2, bit 3, because 2 *
    // 32 + 3 = 67.
    for (U32 c = 0; c < 256; c++) drops[c] = (drop_masks[c >> 5] >> (c & 31)) & 1u;
  }

  // Kept beside `drops` because `get_command` of the derived classes writes the options from the
  // words, while `filter` reads only the table.
  U32 drop_masks[8] = {};
  bool drops[256] = {};
};

// The legacy options name classes 0 to 31 only: "-keep_class" drops every class above 31 (none of
// them is named), "-drop_class" and "-drop_classification_mask" keep them.
class LAScriterionDropClassifications : public LAScriterionClassMasks
{
public:
  // `drop_mask` holds the classes to drop in both cases. `keeps_named` tells whether the user
  // listed the classes to keep, which decides the fate of classes above 31 and the wording of the
  // command.
  LAScriterionDropClassifications(U32 drop_mask, bool keeps_named) : keeps_named(keeps_named)
  {
    // Sets word 0 for classes 0 to 31; the loop then fills the other seven words with all ones or
    // all zeros, as the mask alone says nothing of the higher classes.
    U32 masks[8] = {drop_mask};
    for (int i = 1; i < 8; i++) masks[i] = keeps_named ? 0xFFFFFFFFu : 0u;
    set_masks(masks);
  }
  const char* name() const override { return "drop_classification_mask"; }
  // the classes kept or dropped as they were named; more than 15 dropped classes as the mask itself
  std::string get_command() const override
  {
    U32 dropped = 0;
    // Counts the set bits by adding each one, which gives the number of legacy classes dropped.
    for (U32 c = 0; c < 32; c++) dropped += (drop_masks[0] >> c) & 1u;
    // The mask form is used only when classes were named for dropping. Written for a keep list, it
    // would let classes 32 to 255 through when read back, whereas this criterion drops them.
    if (!keeps_named && dropped > 15) return LAScriterionCommand(name()).integer(drop_masks[0]);
    LAScriterionCommand command(keeps_named ? "keep_class" : "drop_class");
    // Lists the clear bits for a keep command and the set bits for a drop command. Keeping classes
    // 2 and 6 means a mask of 0xFFFFFFBB, whose clear bits 2 and 6 are written after `keep_class`.
    for (U32 c = 0; c < 32; c++)
      if ((((drop_masks[0] >> c) & 1u) != 0) != keeps_named) command.integer(c);
    return command;
  }

private:
  bool keeps_named;
};

class LAScriterionDropExtendedClassifications : public LAScriterionClassMasks
{
public:
  // Reads eight words from `masks` and copies them, so the array need not outlive the call.
  explicit LAScriterionDropExtendedClassifications(const U32 masks[8]) { set_masks(masks); }
  const char* name() const override { return "drop_extended_classification_mask"; }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    // Highest word first, the order in which the option reads its arguments: `mask7` for classes
    // 224 to 255 comes first and `mask0` for classes 0 to 31 last.
    for (int i = 7; i >= 0; i--) command.integer(drop_masks[i]);
    return command;
  }
};

// --- flags ---

class LAScriterionKeepSynthetic : public LAScriterion
{
public:
  const char* name() const override { return "keep_synthetic"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  // The sense is inverted because true means drop: a point without the flag goes, a flagged one
  // stays. The other keep criteria on flags follow the same pattern.
  bool filter(const LASpoint* point) override { return point->synthetic_flag == 0; }
};

class LAScriterionKeepKeypoint : public LAScriterion
{
public:
  const char* name() const override { return "keep_keypoint"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->keypoint_flag == 0; }
};

class LAScriterionKeepWithheld : public LAScriterion
{
public:
  const char* name() const override { return "keep_withheld"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->withheld_flag == 0; }
};

// the overlap flag is bit 3 of the extended classification flags
class LAScriterionKeepOverlap : public LAScriterion
{
public:
  const char* name() const override { return "keep_overlap"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  // Declares that the test relies on a field which only the LAS 1.4 point types carry. The older
  // types have no overlap flag.
  U16 needed_fields() const override { return point_field::OVERLAP_FLAG; }
  // Shifts bit 3 down and masks off the rest, so other flags do not matter: a value of 9 has bits
  // 0 and 3 set, gives 1 and is kept, while 7 gives 0 and is dropped.
  bool filter(const LASpoint* point) override { return ((point->extended_classification_flags >> 3) & 1) == 0; }
};

class LAScriterionDropSynthetic : public LAScriterion
{
public:
  const char* name() const override { return "drop_synthetic"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->synthetic_flag == 1; }
};

class LAScriterionDropKeypoint : public LAScriterion
{
public:
  const char* name() const override { return "drop_keypoint"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->keypoint_flag == 1; }
};

class LAScriterionDropWithheld : public LAScriterion
{
public:
  const char* name() const override { return "drop_withheld"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->withheld_flag == 1; }
};

class LAScriterionDropOverlap : public LAScriterion
{
public:
  const char* name() const override { return "drop_overlap"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  U16 needed_fields() const override { return point_field::OVERLAP_FLAG; }
  // The same bit test as in `LAScriterionKeepOverlap` with the answer reversed; a change of bit
  // position must be made in both.
  bool filter(const LASpoint* point) override { return ((point->extended_classification_flags >> 3) & 1) == 1; }
};

// Drops the points whose flag equals the given value, so 1 leaves those with 0 and the other way
// round. The flag is a single bit in LAS, so any other number matches no point and drops none.
class LAScriterionDropScanDirection : public LAScriterion
{
public:
  explicit LAScriterionDropScanDirection(I32 scan_direction) : scan_direction(scan_direction) {}
  const char* name() const override { return "drop_scan_direction"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(scan_direction); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->scan_direction_flag == scan_direction; }

private:
  I32 scan_direction;
};

// Keeps only the points flagged as the edge of a flight line and drops all others.
class LAScriterionKeepEdgeOfFlightLine : public LAScriterion
{
public:
  const char* name() const override { return "keep_edge_of_flight_line"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->edge_of_flight_line == 0; }
};

// --- scanner channel ---

class LAScriterionKeepScannerChannel : public LAScriterion
{
public:
  explicit LAScriterionKeepScannerChannel(I32 channel) : channel(channel) {}
  const char* name() const override { return "keep_scanner_channel"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(channel); }
  // As with the return numbering, LASzip stores the scanner channel in the layer that is decoded
  // in any case, so no flag is requested. The point type still matters, which `needed_fields`
  // covers.
  U32 get_decompress_selective() const override { return 0; }
  U16 needed_fields() const override { return point_field::SCANNER_CHANNEL; }
  // The channel is a two-bit field in LAS 1.4, 0 to 3. The argument is taken as given, so a number
  // outside this range equals no channel and every point is dropped.
  bool filter(const LASpoint* point) override { return point->extended_scanner_channel != channel; }

private:
  I32 channel;
};

class LAScriterionDropScannerChannel : public LAScriterion
{
public:
  explicit LAScriterionDropScannerChannel(I32 channel) : channel(channel) {}
  const char* name() const override { return "drop_scanner_channel"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(channel); }
  U32 get_decompress_selective() const override { return 0; }
  U16 needed_fields() const override { return point_field::SCANNER_CHANNEL; }
  // Drops on equality, so a number outside the channel range drops nothing. Unlike the keep form,
  // several of these can be combined to drop several channels.
  bool filter(const LASpoint* point) override { return point->extended_scanner_channel == channel; }

private:
  I32 channel;
};

// --- option handlers that fill the masks ---

// A number of a list option that must lie in 0 .. `high`; any other is refused, not wrapped, and is
// named as typed. `what` names the field ("return number", "classification").
bool listed_number(const char* verb, const char* what, I32 high, const char* text, I32* number)
{
  // Parsed over the whole 64-bit range so that the checks see the number before it is narrowed.
  // Cast to 32 bits first, 4294967297 would become 1 and pass as a valid return number.
  const I64 value = integer_value(text, INT64_MIN, INT64_MAX);
  // Both refusals leave `*number` untouched, so callers may use it only after a result of true.
  // Once both checks have passed the value lies in 0 to `high` and fits an I32.
  if (value > high)
  {
    print_error("ERROR: cannot %s %s %s because it is larger than %d\n", verb, what, text, high);
    return false;
  }
  if (value < 0)
  {
    print_error("ERROR: cannot %s %s %s because it is smaller than 0\n", verb, what, text);
    return false;
  }
  *number = static_cast<I32>(value);
  return true;
}

// a return number 0 to 15 (LAS 1.4 points have up to 15 returns)
bool add_return(LAScriterionParse& p, U32& mask, std::string& given, const char* verb, const char* text)
{
  I32 r = 0;
  if (!listed_number(verb, "return number", 15, text, &r)) return false;
  // Bits are added with OR, so repeated numbers change nothing and separate uses of an option add
  // up: returns 1 and 3 give 2 + 8 = 10. A refused number returns earlier and leaves `mask` and
  // `given` as they were.
  mask |= 1u << r;
  p.gives(given);
  return true;
}

// A legacy class 0 to 31. A class a byte holds beyond them is named by its extended option.
bool add_class(LAScriterionParse& p, U32& mask, std::string& given, const char* verb, const char* text)
{
  I32 c = 0;
  // The limit of 31 also keeps the shift below inside the 32-bit mask.
  if (!listed_number(verb, "classification", 31, text, &c))
  {
    // The number is parsed again because `listed_number` stores nothing when it refuses. The hint
    // follows only for 32 to 255, where the extended option would accept it: 40 gets the hint, 300
    // and -1 get the error alone.
    const I64 value = integer_value(text, INT64_MIN, INT64_MAX);
    if (value > 31 && value <= 255)
      fprintf(stderr, "  use '-%s_extended_class %s' for classes 32 to 255\n", verb, text);
    return false;
  }
  mask |= 1u << c;
  p.gives(given);
  return true;
}

// `masks` must point to eight words, as class 255 reaches word 7, bit 31. Class 40 sets bit 8 of
// word 1. Classes 0 to 31 are accepted too and land in word 0.
bool add_extended_class(LAScriterionParse& p, U32* masks, std::string& given, const char* verb, const char* text)
{
  I32 c = 0;
  if (!listed_number(verb, "extended classification", 255, text, &c)) return false;
  masks[c >> 5] |= 1u << (c & 31);
  p.gives(given);
  return true;
}

// Collects the classes to keep in a mask of their own, apart from those of `add_drop_class`. The
// bits here mean keep, whereas `make_drop_classifications` expects bits that mean drop.
bool add_keep_class(LAScriterionParse& p, char* const* a)
{
  return add_class(p, p.keep_classification_mask, p.keep_classification_given, "keep", a[0]);
}

bool add_drop_class(LAScriterionParse& p, char* const* a)
{
  return add_class(p, p.drop_classification_mask, p.drop_classification_given, "drop", a[0]);
}

// Uses the extended masks of the parse object, not the legacy one, so a class named here does not
// show up in `keep_classification_mask`.
bool add_keep_extended_class(LAScriterionParse& p, char* const* a)
{
  return add_extended_class(p, p.keep_extended_classification_mask, p.keep_extended_classification_given, "keep", a[0]);
}

bool add_drop_extended_class(LAScriterionParse& p, char* const* a)
{
  return add_extended_class(p, p.drop_extended_classification_mask, p.drop_extended_classification_given, "drop", a[0]);
}

// Serves the options without arguments: it default-constructs the criterion and hands it to
// `p.add`, whose result becomes the handler's. The argument array is not read.
template <class Criterion>
bool add_plain(LAScriterionParse& p, char* const*)
{
  return p.add(new Criterion());
}

// The number is part of the type, so `-keep_triple` needs no argument and builds the same
// criterion as `-keep_number_of_returns 3`.
template <I32 number>
bool add_keep_number(LAScriterionParse& p, char* const*)
{
  return p.add(new LAScriterionKeepSpecificNumberOfReturns(number));
}

template <I32 number>
bool add_drop_number(LAScriterionParse& p, char* const*)
{
  return p.add(new LAScriterionDropSpecificNumberOfReturns(number));
}

// The option name is left as a placeholder because the legacy and extended options and their
// longer spellings share these texts.
const char* const KEEP_CLASS_MISSING = "ERROR: '%s' needs 1 at least argument: classification\n";
const char* const DROP_CLASS_MISSING = "ERROR: '%s' needs at least 1 argument: classification\n";

}  // namespace

// Takes the returns to drop, so a mask of returns to keep must be inverted before the call. The
// criterion comes from `new` and is handed to the caller as a raw pointer.
LAScriterion* make_keep_returns(U32 drop_mask) { return new LAScriterionKeepReturns(drop_mask); }
// For a keep list, pass the complement of the named classes together with `keeps_named` true. With
// false, the same mask would keep classes 32 to 255 and be written back as a drop option.
LAScriterion* make_drop_classifications(U32 drop_mask, bool keeps_named)
{
  return new LAScriterionDropClassifications(drop_mask, keeps_named);
}
// The parameter is really a pointer, so the compiler does not check the length: the caller must
// supply eight words, word 0 for classes 0 to 31. They are copied.
LAScriterion* make_drop_extended_classifications(const U32 drop_masks[8])
{
  return new LAScriterionDropExtendedClassifications(drop_masks);
}

// Each row holds the option, its number of arguments, whether it takes a list, the message for
// missing arguments and the handler. The argument number must cover what the handler reads from
// `a`: nothing for 0, `a[0]` for 1 and `a[0]` to `a[7]` for 8.
const std::vector<LAScriterionOption>& criteria_returns_options()
{
  // Built once on the first call, and the returned reference stays valid until the program ends.
  // Aliases such as `-first_only` build the same criterion as `-keep_first`, so they are written
  // back under the main name.
  static const std::vector<LAScriterionOption> options = {
      {"-keep_first", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepFirstReturn>>},
      {"-first_only", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepFirstReturn>>},
      {"-keep_first_of_many", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepFirstOfManyReturn>>},
      {"-keep_last", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepLastReturn>>},
      {"-last_only", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepLastReturn>>},
      {"-keep_last_of_many", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepLastOfManyReturn>>},
      {"-keep_middle", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepMiddleReturn>>},
      {"-keep_second_last", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<KeepSecondLast>>},
      {"-drop_first", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropFirstReturn>>},
      {"-drop_first_of_many", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropFirstOfManyReturn>>},
      {"-drop_last", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropLastReturn>>},
      {"-drop_last_of_many", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropLastOfManyReturn>>},
      {"-drop_middle", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropMiddleReturn>>},
      {"-drop_second_last", 0, false, nullptr, add_plain<LAScriterionReturnNumbering<DropSecondLast>>},
      {"-keep_single", 0, false, nullptr, add_keep_number<1>},
      {"-keep_double", 0, false, nullptr, add_keep_number<2>},
      {"-keep_triple", 0, false, nullptr, add_keep_number<3>},
      {"-keep_quadruple", 0, false, nullptr, add_keep_number<4>},
      {"-keep_quintuple", 0, false, nullptr, add_keep_number<5>},
      {"-keep_number_of_returns", 1, false, "ERROR: '%s' needs 1 argument: number of returns\n",
       [](LAScriterionParse& p, char* const* a) {
         // The number is not limited to 1 to 5: those values are written back under their short
         // names, others with this option.
         return p.add(new LAScriterionKeepSpecificNumberOfReturns(integer(a[0])));
       }},
      {"-drop_single", 0, false, nullptr, add_drop_number<1>},
      {"-drop_double", 0, false, nullptr, add_drop_number<2>},
      {"-drop_triple", 0, false, nullptr, add_drop_number<3>},
      {"-drop_quadruple", 0, false, nullptr, add_drop_number<4>},
      {"-drop_quintuple", 0, false, nullptr, add_drop_number<5>},
      {"-drop_number_of_returns", 1, false, "ERROR: '%s' needs 1 argument: number of returns\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropSpecificNumberOfReturns(integer(a[0])));
       }},
      {"-keep_return", 1, true, "ERROR: '%s' needs at least 1 argument: return_number\n",
       [](LAScriterionParse& p, char* const* a) {
         // Reads one number per call and adds it to the mask, so a list is gathered over several
         // calls and no criterion is created here.
         return add_return(p, p.keep_return_mask, p.keep_return_given, "keep", a[0]);
       }},
      {"-drop_return", 1, true, "ERROR: '%s' needs at least 1 argument: return_number\n",
       [](LAScriterionParse& p, char* const* a) {
         return add_return(p, p.drop_return_mask, p.drop_return_given, "drop", a[0]);
       }},
      {"-keep_return_mask", 1, false, "ERROR: '%s' needs 1 argument: return_mask\n",
       [](LAScriterionParse& p, char* const* a) {
         // Set bits are returns to keep, as in the mask `-keep_return` fills: 6 names returns 1
         // and 2. Unlike in `add_return`, the option is noted before its argument is parsed.
         p.gives(p.keep_return_given);
         return criterion_argument_mask(p.option.c_str(), a[0], &p.keep_return_mask);
       }},
      {"-keep_class", 1, true, KEEP_CLASS_MISSING, add_keep_class},
      {"-keep_classification", 1, true, KEEP_CLASS_MISSING, add_keep_class},
      {"-drop_class", 1, true, DROP_CLASS_MISSING, add_drop_class},
      {"-drop_classification", 1, true, DROP_CLASS_MISSING, add_drop_class},
      {"-drop_classification_mask", 1, false, "ERROR: '%s' needs 1 argument: mask\n",
       [](LAScriterionParse& p, char* const* a) {
         // Works on the same word as `-drop_class`, so bit c means drop class c: 4 drops class 2.
         // Classes above 31 have no bit here.
         p.gives(p.drop_classification_given);
         return criterion_argument_mask(p.option.c_str(), a[0], &p.drop_classification_mask);
       }},
      {"-keep_extended_class", 1, true, KEEP_CLASS_MISSING, add_keep_extended_class},
      {"-keep_extended_classification", 1, true, KEEP_CLASS_MISSING, add_keep_extended_class},
      {"-drop_extended_class", 1, true, DROP_CLASS_MISSING, add_drop_extended_class},
      {"-drop_extended_classification", 1, true, DROP_CLASS_MISSING, add_drop_extended_class},
      {"-drop_extended_classification_mask", 8, false,
       "ERROR: '%s' needs 8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 mask0\n",
       [](LAScriterionParse& p, char* const* a) {
         p.gives(p.drop_extended_classification_given);
         for (int i = 0; i < 8; i++)
         {
           // The arguments run from the highest word to the lowest, so `a[0]` goes to word 7 and
           // `a[7]` to word 0. The first argument that fails ends the option, with the words
           // before it already filled.
           if (!criterion_argument_mask(p.option.c_str(), a[i], &p.drop_extended_classification_mask[7 - i]))
             return false;
         }
         return true;
       }},
      {"-keep_synthetic", 0, false, nullptr, add_plain<LAScriterionKeepSynthetic>},
      {"-keep_keypoint", 0, false, nullptr, add_plain<LAScriterionKeepKeypoint>},
      {"-keep_withheld", 0, false, nullptr, add_plain<LAScriterionKeepWithheld>},
      {"-keep_overlap", 0, false, nullptr, add_plain<LAScriterionKeepOverlap>},
      {"-drop_synthetic", 0, false, nullptr, add_plain<LAScriterionDropSynthetic>},
      {"-drop_keypoint", 0, false, nullptr, add_plain<LAScriterionDropKeypoint>},
      {"-drop_withheld", 0, false, nullptr, add_plain<LAScriterionDropWithheld>},
      {"-drop_overlap", 0, false, nullptr, add_plain<LAScriterionDropOverlap>},
      {"-drop_scan_direction", 1, false, "ERROR: '%s' needs 1 argument: scan_direction\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropScanDirection(integer(a[0]))); }},
      {"-keep_edge_of_flight_line", 0, false, nullptr, add_plain<LAScriterionKeepEdgeOfFlightLine>},
      {"-keep_scanner_channel", 1, false, "ERROR: '%s' needs 1 argument: number\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionKeepScannerChannel(integer(a[0]))); }},
      {"-drop_scanner_channel", 1, false, "ERROR: '%s' needs 1 argument: number\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropScannerChannel(integer(a[0]))); }},
  };
  return options;
}
