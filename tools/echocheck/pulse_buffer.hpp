#ifndef TOOLS_ECHOCHECK_PULSE_BUFFER_HPP
#define TOOLS_ECHOCHECK_PULSE_BUFFER_HPP

#include <vector>

#include "io/LASreader.hpp"

#include "pointlib/types.hpp"

// The returns of one laser pulse: consecutive points with the same GPS time, each kept as its raw
// record (the layout of the reader's point) with its return number and number of returns. The
// slots are sized to the record length once and grow, by doubling, only for a pulse longer than any
// before; nothing is allocated per point.
//
// The point that starts the next pulse is appended behind the finished pulse before the pulse is
// handed over, so that reading the pulse back cannot overwrite it; `keep_last` then moves it to the
// front.
class PulseBuffer
{
public:
  // a pulse holds at most this many points
  static const U32 MAX_POINTS = 65535;
  // slots made at the start
  static const U32 START_SLOTS = 16;

  explicit PulseBuffer(U32 record_size);

  // appends the point; there is room for one point more than a pulse may hold, false beyond
  bool append(const LASpoint& point);
  // drops every point but the one appended last, which becomes the first
  void keep_last();

  U32 count() const { return held; }
  const U8* record(U32 index) const { return records.data() + static_cast<size_t>(index) * record_size; }
  // the return number and number of returns of a point (pulse_returns)
  U8 return_number(U32 index) const { return returns[index]; }
  U8 number_of_returns(U32 index) const { return numbers[index]; }
  F64 gps_time(U32 index) const { return times[index]; }
  // the stored integer coordinates of a point: the first twelve bytes of every point record
  void coordinates(U32 index, I32 xyz[3]) const;

private:
  U32 record_size;
  U32 held = 0;
  std::vector<U8> records;
  std::vector<U8> returns;
  std::vector<U8> numbers;
  std::vector<F64> times;
};

// the return number and number of returns that echocheck works with: the four-bit extended fields
// of LAS 1.4 points, else the three-bit fields
void pulse_returns(const LASpoint& point, U8* return_number, U8* number_of_returns);

// how grouping one input into pulses ended
enum class GroupingEnd
{
  DONE,
  OUT_OF_ORDER,  // a GPS time below the one before; `point_count` tells where
  TOO_MANY,      // more than PulseBuffer::MAX_POINTS points share one GPS time
  REFUSED        // the mode refused a point or a pulse (it printed why)
};

struct GroupingResult
{
  GroupingEnd end = GroupingEnd::DONE;
  I64 point_count = 0;  // the reader's point count at the point that ended the grouping
  F64 gps_time = 0.0;   // the GPS time of that point
};

// Reads every point of the reader and hands each pulse (the first `count` points of the buffer) to
// `mode.handle_pulse(buffer, count)`, which returns false to end the grouping. With `mode.admit(point,
// joins_pulse, point_count)` the mode may refuse a point before it is buffered. Both print why they
// refuse.
template <class Mode>
GroupingResult group_pulses(LASreader* reader, PulseBuffer* buffer, Mode* mode);

// the message of a pulse longer than the buffer holds
void report_too_many_points(const GroupingResult& result);

template <class Mode>
GroupingResult group_pulses(LASreader* reader, PulseBuffer* buffer, Mode* mode)
{
  GroupingResult result;
  F64 last = -2e307;
  while (reader->read_point())
  {
    const LASpoint& point = reader->point;
    const F64 time = point.gps_time;
    result.point_count = reader->points_read;
    result.gps_time = time;
    if (time < last)
    {
      result.end = GroupingEnd::OUT_OF_ORDER;
      return result;
    }
    const bool starts_pulse = time > last || buffer->count() == 0;
    if (!mode->admit(point, !starts_pulse, result.point_count))
    {
      result.end = GroupingEnd::REFUSED;
      return result;
    }
    if ((!starts_pulse && buffer->count() >= PulseBuffer::MAX_POINTS) || !buffer->append(point))
    {
      result.end = GroupingEnd::TOO_MANY;
      return result;
    }
    if (!starts_pulse) continue;
    // the new point waits behind the finished pulse while that is handed over
    if (buffer->count() > 1 && !mode->handle_pulse(*buffer, buffer->count() - 1))
    {
      result.end = GroupingEnd::REFUSED;
      return result;
    }
    buffer->keep_last();
    last = time;
  }
  if (buffer->count() > 0 && !mode->handle_pulse(*buffer, buffer->count())) result.end = GroupingEnd::REFUSED;
  return result;
}

#endif
