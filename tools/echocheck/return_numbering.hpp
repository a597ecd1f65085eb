#ifndef TOOLS_ECHOCHECK_RETURN_NUMBERING_HPP
#define TOOLS_ECHOCHECK_RETURN_NUMBERING_HPP

// The check and the repair of the return numbering of each pulse.

#include "pointlib/LASpoint.hpp"
#include "tools/echocheck/point_output.hpp"
#include "tools/echocheck/pulse_buffer.hpp"

// return numbers and numbers of returns are four-bit values at most
const U32 RETURN_VALUES = 16;

// What the check found in one input.
struct ReturnCheckCounts
{
  U32 multi = 0;   // pulses of more than one point
  U32 single = 0;  // pulses of one point
  I64 missing = 0;
  I64 duplicate = 0;
  I64 too_large = 0;
  I64 zero = 0;
  I64 different = 0;  // pulses whose points disagree on the number of returns
  // [n][r]: returns r of pulses with n returns that are missing or duplicate
  U32 missing_table[RETURN_VALUES][RETURN_VALUES] = {};
  U32 duplicate_table[RETURN_VALUES][RETURN_VALUES] = {};
};

// Counts the numbering faults of one pulse of `count` points; true when returns are missing, so
// that the points of the pulse are to be marked. A pulse whose points disagree on the number of
// returns is counted as different and never marked.
bool check_pulse(const PulseBuffer& buffer, U32 count, ReturnCheckCounts* counts);

// prints the report of the check of one input, the first line with the seconds it took
void report_check(const ReturnCheckCounts& counts, F64 seconds);

// how the points of a pulse with missing returns are marked
enum class MarkKind
{
  SYNTHETIC,
  WITHHELD,
  CLASSIFY
};

struct ReturnMark
{
  MarkKind kind = MarkKind::CLASSIFY;
  I32 mark_class = 12;  // 0 to 255
};

// Marks one point: the flag (legacy and extended), or the class. A class from 32 on only fits the
// extended classification of LAS 1.4 points; other points keep their class.
void mark_point(LASpoint* point, const ReturnMark& mark);

// Sets the number of returns of a point. LAS 1.4 points take it in their extended field and a
// legacy field of at most 7, with the legacy return number derived the way readers derive it.
void set_number_of_returns(LASpoint* point, U8 number_of_returns);

// The check mode's handling of each pulse: count, and write the points (marked when returns are
// missing) when there is an output.
class ReturnCheckMode
{
public:
  ReturnCheckMode(const LASpoint& layout, const ReturnMark& mark, PointOutput output)
      : input(layout), mark(mark), output(output)
  {
    point.init(layout.quantizer, layout.num_items, layout.items, layout.attributer);
  }

  bool admit(const LASpoint&, bool, I64) { return true; }
  bool handle_pulse(const PulseBuffer& buffer, U32 count);

  ReturnCheckCounts counts;

private:
  // the points are read back into points laid out like the reader's: as read, and as changed
  LASpoint input;
  StratumPoint point;
  ReturnMark mark;
  PointOutput output;
};

// The repair mode's handling of each pulse: every point gets the highest return number of its pulse
// as its number of returns.
class ReturnRepairMode
{
public:
  ReturnRepairMode(const LASpoint& layout, PointOutput output) : point(layout), output(output) {}

  bool admit(const LASpoint&, bool, I64) { return true; }
  bool handle_pulse(const PulseBuffer& buffer, U32 count);

  U32 multi = 0;
  U32 single = 0;

private:
  LASpoint point;
  PointOutput output;
};

#endif
