#ifndef FILTER_LASBIN_HPP
#define FILTER_LASBIN_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

// The shortest decimal (at most 9 significant digits, which every 32-bit float needs at most) that
// reads back as the value: the step a user typed.
F64 shortest_decimal(F32 value);

// The bin position value / decimal_step on the bins of a decimal step: a value on a bin edge, 0.9 with
// the step 0.3, counts in the bin that starts there. A quotient a few units of its last place short of
// a whole number is taken as that number: that is the rounding of a value computed on the edge.
F64 position_on_decimal_step(F64 value, F64 decimal_step);

// A one-dimensional histogram with bins of a fixed width that needs no range in advance: bins are
// numbered relative to the bin of the first value, and the bin arrays grow in both directions as
// values arrive. Bin b covers the values [b * step, (b + 1) * step). Besides counting, it sums the
// values (for an overall average) and, in its averaging form, sums a second value per bin (for the
// average of one quantity per bin of another).
//
// A value whose bin cannot be numbered in 32 bits (not a number, infinite, a step of 0) or lies
// more than MAX_ENTRIES bins from the first value's bin is refused: the add returns false and
// counts nothing. The first refusal after construction or `reset` prints one error line.
class LASbin
{
public:
  LASbin(F32 step, F32 range_min, F32 range_max);

  F32 get_step() const { return step; }

  // Whether a step gives a finite number of bins per unit: positive, finite, and not so small that
  // its inverse is infinite; false after "ERROR: histogram of '<name>' cannot have bin size <step>".
  static bool usable_step(const char* name, F32 step);

  // Numbers the bins of the F64 adds from a step given as a decimal, in double precision: a value on
  // a bin edge, 0.9 with the step 0.3, counts in the bin that starts there, as the report's labels
  // say, where the quotient by the 32-bit step can put it in the bin below. A quotient a few units of
  // its last place short of a whole number is taken as that number: that is the rounding of a value
  // computed on the edge. Other values keep their bins. The F64 adds clamp on the same grid, to the
  // range given: a value below a minimum of 0.7 counts in the bin that starts at 0.7, one above a
  // maximum in the bin that starts at the maximum. The report labels the bins with their decimal
  // edges and names the step as given.
  void bin_by_decimal_step(F64 decimal_step, F64 range_min, F64 range_max);

  // single-value adds: the value is clamped into [range_min, range_max] before it is counted
  bool add(I32 value);
  bool add(I64 value);
  bool add(F64 value);
  // averaging adds: no clamping; `average_value` is summed in the value's bin
  bool add(I32 value, I32 average_value);
  bool add(F64 value, F64 average_value);

  // prints the non-empty bins in ascending order and the overall average; `name` and `name_avg`
  // may be null
  void report(FILE* file, const char* name, const char* name_avg) const;

  // starts a new count with the same width and range; the arrays are kept and zeroed, and the next
  // value fixes a new first bin
  void reset();

  // entries one side of the first value's bin may hold
  static constexpr I64 MAX_ENTRIES = I64(1) << 22;

private:
  // the side and entry of a bin: d = bin - origin_bin; d >= 0 is entry d of the positive side,
  // d < 0 entry -d - 1 of the negative side
  struct Entry
  {
    bool positive;
    size_t index;
  };

  // value / step for the F64 adds, from the decimal step when there is one
  F64 position(F64 value) const;
  bool enter(F64 value, F64 p, bool averaging, Entry& entry);
  bool grow(bool positive, size_t index, bool averaging);
  void refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // bins of the step 1, which the report numbers instead of giving their edges
  bool whole_bins() const;
  // the text of the step: the decimal step as given, else the 32-bit step
  std::string step_text() const;
  // the lower edge of bin `bin`, as the report labels it
  std::string edge_text(I64 bin) const;

  F64 sum = 0.0;
  I64 element_count = 0;
  F32 step;
  F32 range_min;
  F32 range_max;
  F64 clamp_min;  // the range as the F64 adds clamp to it: widened, or the decimals it was given as
  F64 clamp_max;
  F32 inverse_step;
  F64 decimal_step = 0.0;  // 0: the bins are numbered with inverse_step
  bool first = true;
  I32 origin_bin = 0;
  bool refused = false;  // an error line was printed since construction or reset
  std::vector<U32> pos_bins;
  std::vector<U32> neg_bins;
  std::vector<F64> pos_values;  // allocated only once an averaging add reached the side
  std::vector<F64> neg_values;
};

#endif
