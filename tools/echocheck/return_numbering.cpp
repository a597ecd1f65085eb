/*
 * Checks how the returns of a pulse are numbered and rewrites the points that need it. The check
 * mode tallies each pulse in its counts, which report_check prints, and marks all points of a
 * pulse with missing returns if there is an output. The repair mode instead gives every point of a
 * pulse the highest return number found in it. Both work on a copy of each buffered record and end
 * the grouping when a write fails.
 */
#include "tools/echocheck/return_numbering.hpp"

#include <cstdio>

namespace {

// bits of the extended classification flags
const U8 EXTENDED_SYNTHETIC = 1;
const U8 EXTENDED_WITHHELD = 4;
// classes up to this one fit the five-bit legacy classification
const I32 LEGACY_CLASS_MAX = 31;
// the legacy fields hold at most this many returns
const U8 LEGACY_RETURNS_MAX = 7;

// Rows are numbers of returns and columns return numbers. The format must take an unsigned count
// and then two ints, in that order.
void print_table(const U32 table[RETURN_VALUES][RETURN_VALUES], const char* format)
{
  for (U32 n = 0; n < RETURN_VALUES; n++)
  {
    for (U32 r = 0; r < RETURN_VALUES; r++)
    {
      if (table[n][r]) fprintf(stderr, format, table[n][r], static_cast<int>(n), static_cast<int>(r));
    }
  }
}

}  // namespace

// True only when a return from 1 to n is missing; a pulse whose points disagree on n is counted as
// different and not examined further. With n = 3 and return numbers 1, 1, 4 it counts one
// duplicate, one too large and the missing returns 2 and 3, and gives true.
bool check_pulse(const PulseBuffer& buffer, U32 count, ReturnCheckCounts* counts)
{
  if (count > 1)
    counts->multi++;
  else
    counts->single++;
  const U8 n = buffer.number_of_returns(0);
  for (U32 i = 1; i < count; i++)
  {
    if (buffer.number_of_returns(i) != n)
    {
      counts->different++;
      return false;
    }
  }
  U32 seen = 0;
  for (U32 i = 0; i < count; i++)
  {
    const U8 r = buffer.return_number(i);
    // Only numbers from 1 to n ever enter the mask, so a repeated 0 or a repeated number above n
    // counts as zero or too large each time, not as a duplicate.
    if (seen & (1u << r))
    {
      counts->duplicate_table[n][r]++;
      counts->duplicate++;
    }
    else if (r > n)
    {
      counts->too_large++;
    }
    else if (r == 0)
    {
      counts->zero++;
    }
    else
    {
      seen |= 1u << r;
    }
  }
  bool marked = false;
  for (U32 r = 1; r <= n; r++)
  {
    if (seen & (1u << r)) continue;
    counts->missing_table[n][r]++;
    counts->missing++;
    marked = true;
  }
  return marked;
}

void report_check(const ReturnCheckCounts& counts, F64 seconds)
{
  fprintf(stderr, "checked returns of %u multi and %u single return pulses. took %g secs\n", counts.multi,
          counts.single, seconds);
  fprintf(stderr, "missing: %lld duplicate: %lld too large: %lld zero: %lld\n", static_cast<long long>(counts.missing),
          static_cast<long long>(counts.duplicate), static_cast<long long>(counts.too_large),
          static_cast<long long>(counts.zero));
  if (counts.missing)
  {
    fprintf(stderr, "missing\n=======\n");
    print_table(counts.missing_table, "%u returns with n = %d and r = %d are missing\n");
  }
  if (counts.duplicate)
  {
    fprintf(stderr, "duplicate\n========\n");
    print_table(counts.duplicate_table, "%u returns with n = %d and r = %d are duplicate\n");
  }
  if (counts.different)
  {
    fprintf(stderr, "WARNING: there are %lld GPS time stamps that have returns with different number of returns\n",
            static_cast<long long>(counts.different));
  }
}

// Flags and classes are set in both the legacy and the extended fields, so the two stay in
// agreement whichever is written.
void mark_point(LASpoint* point, const ReturnMark& mark)
{
  switch (mark.kind)
  {
  case MarkKind::SYNTHETIC:
    point->synthetic_flag = 1;
    point->extended_classification_flags |= EXTENDED_SYNTHETIC;
    break;
  case MarkKind::WITHHELD:
    point->withheld_flag = 1;
    point->extended_classification_flags |= EXTENDED_WITHHELD;
    break;
  case MarkKind::CLASSIFY:
    if (mark.mark_class <= LEGACY_CLASS_MAX)
    {
      point->classification = static_cast<U8>(mark.mark_class);
      point->extended_classification = static_cast<U8>(mark.mark_class);
    }
    else if (point->extended_layout)
    {
      // A class above 31 does not fit the legacy field, which gets 0 while the extended field
      // holds the class. Points without the extended layout keep their class in this case.
      point->classification = 0;
      point->extended_classification = static_cast<U8>(mark.mark_class);
    }
    break;
  }
}

void set_number_of_returns(LASpoint* point, U8 number_of_returns)
{
  if (!point->extended_layout)
  {
    point->number_of_returns = number_of_returns;
    return;
  }
  const U8 r = point->extended_return_number;
  point->extended_number_of_returns = number_of_returns;
  if (number_of_returns > LEGACY_RETURNS_MAX)
  {
    point->number_of_returns = LEGACY_RETURNS_MAX;
    // Squeezes the return number into the legacy range while keeping the last return recognizable:
    // of 10 returns, 6 and 8 both become 6 and 10 becomes 7, equal to the legacy number of
    // returns.
    point->return_number = r <= 6 ? r : (r < number_of_returns ? 6 : 7);
  }
  else
  {
    point->number_of_returns = number_of_returns;
    point->return_number = r;
  }
}

bool ReturnCheckMode::handle_pulse(const PulseBuffer& buffer, U32 count)
{
  const bool marked = check_pulse(buffer, count, &counts);
  // The pulse is already counted here, so a run without an output still gets its full report.
  if (!output.active()) return true;
  for (U32 i = 0; i < count; i++)
  {
    point.copy_from(buffer.record(i));
    // The unchanged copy is needed only by the layer writer, which compares against it; a point
    // writer ignores it.
    if (output.layer_writer) input.copy_from(buffer.record(i));
    if (marked) mark_point(&point, mark);
    if (!output.write(input, &point)) return false;
  }
  return true;
}

bool ReturnRepairMode::handle_pulse(const PulseBuffer& buffer, U32 count)
{
  // The highest number must be known before the first point is written, hence two passes. Return
  // numbers 1, 2, 2 give 2 returns, and a pulse with only zeros gets 0.
  U8 highest = 0;
  for (U32 i = 0; i < count; i++)
  {
    if (buffer.return_number(i) > highest) highest = buffer.return_number(i);
  }
  for (U32 i = 0; i < count; i++)
  {
    point.copy_from(buffer.record(i));
    set_number_of_returns(&point, highest);
    if (!output.write(point)) return false;
  }
  if (count > 1)
    multi++;
  else
    single++;
  return true;
}
