/*
 * Holds the returns of the current pulse as raw records, with their return fields and GPS times in
 * parallel arrays that share one slot index. group_pulses appends each point; once a later GPS
 * time arrives it hands the finished pulse to the mode, then calls keep_last so that the waiting
 * point opens the next pulse.
 */
#include "tools/echocheck/pulse_buffer.hpp"

#include <cstdio>
#include <cstring>

#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

PulseBuffer::PulseBuffer(U32 record_size) : record_size(record_size)
{
  records.resize(static_cast<size_t>(START_SLOTS) * record_size);
  returns.resize(START_SLOTS);
  numbers.resize(START_SLOTS);
  times.resize(START_SLOTS);
}

bool PulseBuffer::append(const LASpoint& point)
{
  if (held == returns.size())
  {
    // The slots double from 16 up to 65536, one more than MAX_POINTS, so the refusal comes when
    // 65536 points are held.
    if (held > MAX_POINTS) return false;
    // a pulse longer than any before: twice the slots, never more than a pulse and its successor need
    const size_t slots = held * 2 < MAX_POINTS + 1 ? held * 2 : MAX_POINTS + 1;
    records.resize(slots * record_size);
    returns.resize(slots);
    numbers.resize(slots);
    times.resize(slots);
  }
  point.copy_to(records.data() + static_cast<size_t>(held) * record_size);
  pulse_returns(point, &returns[held], &numbers[held]);
  times[held] = point.gps_time;
  held++;
  return true;
}

void PulseBuffer::coordinates(U32 index, I32 xyz[3]) const { std::memcpy(xyz, record(index), 12); }

// The arrays keep their size, so slots gained for a long pulse serve the later ones.
void PulseBuffer::keep_last()
{
  if (held == 0) return;
  const U32 last = held - 1;
  if (last > 0)
  {
    std::memmove(records.data(), record(last), record_size);
    returns[0] = returns[last];
    numbers[0] = numbers[last];
    times[0] = times[last];
  }
  held = 1;
}

void pulse_returns(const LASpoint& point, U8* return_number, U8* number_of_returns)
{
  if (point.extended_layout)
  {
    *return_number = point.extended_return_number;
    *number_of_returns = point.extended_number_of_returns;
  }
  else
  {
    *return_number = point.return_number;
    *number_of_returns = point.number_of_returns;
  }
}

void report_too_many_points(const GroupingResult& result)
{
  print_error("ERROR: more than %u points share GPS time %.6f at point %lld\n", PulseBuffer::MAX_POINTS,
              result.gps_time, static_cast<long long>(result.point_count));
}
