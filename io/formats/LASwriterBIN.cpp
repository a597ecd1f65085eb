/*
 * Turns points into fixed-size binary records behind a header, with coordinates stored as 32-bit
 * integers. Opening derives one step size, the origin and the time and colour flags from the LAS
 * header, and every point write relies on them, so open comes first. The first value that does not
 * fit, or a failed stream write, sets failed, and later points are refused. Closing compares the
 * points written with the announced count, seeks back to correct it when they differ, then hands
 * over to the base class.
 */
#include "io/formats/LASwriterBIN.hpp"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "io/formats/bin_layout.hpp"
#include "io/formats/output_file.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/exact_decimal.hpp"

namespace {

void put_i32(U8* at, I32 value) { std::memcpy(at, &value, 4); }
void put_f64(U8* at, F64 value) { std::memcpy(at, &value, 8); }

// v rounded half away from zero, when a 32-bit integer holds it
bool rounded_i32(F64 v, I32* value)
{
  const F64 r = v >= 0 ? v + 0.5 : v - 0.5;
  // The cast drops the fraction, so 2.5 becomes 3.0 and then 3, and -2.5 becomes -3. Both bounds
  // are exclusive because values just short of them still truncate into range; the negated test
  // also refuses NaN.
  if (!(r > -2147483649.0 && r < 2147483648.0)) return false;
  *value = static_cast<I32>(r);
  return true;
}

// The BIN units (steps per coordinate unit) whose step holds every multiple of the three scale
// factors exactly, decided on their decimals: the inverse of the finest scale factor when that is a
// whole number (1 for a scale factor of 1 or more that is whole), with the others whole multiples of
// its step. 0 where there are none: a step of 1/3 for 0.3 would move the points.
I32 exact_units(const F64 scale_factors[3])
{
  const int finest = scale_factors[0] <= scale_factors[1] && scale_factors[0] <= scale_factors[2]
                         ? 0
                         : (scale_factors[1] <= scale_factors[2] ? 1 : 2);
  DecimalNumber decimals[3];
  for (int i = 0; i < 3; i++)
  {
    // 10^18 and the products below stay within 128 bits
    if (!(scale_factors[i] > 0.0) || !decimal_of(scale_factors[i], &decimals[i]) || decimals[i].exponent < -18)
      return 0;
  }
  I128 units = 1;
  if (decimals[finest].exponent < 0)
  {
    I128 power = 1;
    for (I32 e = decimals[finest].exponent; e < 0; e++) power *= 10;
    // 0.25 has digits 25 and exponent -2, so 100 / 25 gives 4 units; 0.3 leaves 10 % 3 = 1 and is
    // refused.
    if (power % decimals[finest].digits != 0) return 0;
    units = power / decimals[finest].digits;
  }
  if (units > 2147483647) return 0;
  for (const DecimalNumber& d : decimals)
  {
    I128 power = 1;
    for (I32 e = d.exponent; e < 0; e++) power *= 10;
    // Each factor times units must be whole. With 0.01 as the finest, units is 100: 0.05 gives 500
    // % 100 = 0 and passes, 0.025 gives 2500 % 1000 = 500 and is refused.
    if (d.exponent < 0 && (units * d.digits) % power != 0) return 0;
  }
  return static_cast<I32>(units);
}

}  // namespace

LASwriterBIN::~LASwriterBIN()
{
  if (stream) close(true);
}

bool LASwriterBIN::open(const char* file_name, const LASheader* header, const char* parse_text, U32 io_buffer_size)
{
  FILE* created = create_output_file(file_name, "wb", io_buffer_size);
  if (created == nullptr) return false;
  if (!open(created, header, parse_text))
  {
    // The stream goes before the FILE is closed, so the destructor finds none and does not write
    // through a closed file.
    stream.reset();
    std::fclose(created);
    return false;
  }
  own_file = true;
  return true;
}

bool LASwriterBIN::open(FILE* file, const LASheader* header, const char* parse_text)
{
  if (!check_writer_arguments(file, header)) return false;
  start_output(file);
  stream.reset(new ByteStreamOutFileLE(file));
  return write_header(header, parse_text);
}

bool LASwriterBIN::write_header(const LASheader* header, const char* parse_text)
{
  using namespace bin_layout;
  quantizer = *header;
  version = parse_text && std::strstr(parse_text, "ts16") ? VERSION_20 : VERSION_16;
  announced = header->number_of_point_records
                  ? header->number_of_point_records
                  : static_cast<I64>(header->extended_number_of_point_records & 0xFFFFFFFFu);
  // one step for all three axes, the finest scale factor, which must hold the points of every axis
  const F64 scale_factors[3] = {header->x_scale_factor, header->y_scale_factor, header->z_scale_factor};
  units = exact_units(scale_factors);
  if (units == 0)
  {
    // Tells a factor unusable by itself from a set without a common step: 0.01 and 0.025 each pass
    // alone, with 100 and 40 units, and so reach the second message.
    for (const F64 scale_factor : scale_factors)
    {
      const F64 alone[3] = {scale_factor, scale_factor, scale_factor};
      if (exact_units(alone) != 0) continue;
      print_error("ERROR: scale factor %g cannot be written as BIN units\n", scale_factor);
      return false;
    }
    print_error("ERROR: scale factors %g %g %g cannot be written as BIN units of one step\n", scale_factors[0],
                scale_factors[1], scale_factors[2]);
    return false;
  }
  // the file's integers are units * coordinate + origin: the origin stands for the offsets
  origin[0] = -header->x_offset * units;
  origin[1] = -header->y_offset * units;
  origin[2] = -header->z_offset * units;
  const U8 type = header->point_data_format;
  has_time = type == 1 || type == 3 || type == 4 || type == 5 || type >= 6;
  has_colour = type == 2 || type == 3 || type == 5 || type == 7 || type == 8 || type == 10;

  U8 bytes[HEADER_SIZE];
  put_i32(bytes, HEADER_SIZE);
  put_i32(bytes + OFFSET_VERSION, version);
  put_i32(bytes + OFFSET_RECOGNITION_VALUE, RECOGNITION_VALUE);
  std::memcpy(bytes + OFFSET_RECOGNITION_TEXT, RECOGNITION_TEXT, 4);
  put_i32(bytes + OFFSET_POINTS, static_cast<I32>(static_cast<U32>(announced)));
  put_i32(bytes + OFFSET_UNITS, units);
  for (int i = 0; i < 3; i++) put_f64(bytes + OFFSET_ORIGIN + 8 * i, origin[i]);
  put_i32(bytes + OFFSET_TIME_FLAG, has_time ? 1 : 0);
  put_i32(bytes + OFFSET_COLOUR_FLAG, has_colour ? 1 : 0);
  if (!stream->putBytes(bytes, HEADER_SIZE)) return fail("ERROR: writing terrasolid header\n");
  return true;
}

bool LASwriterBIN::write_point_default(const LASpoint* point)
{
  using namespace bin_layout;
  if (!stream || failed) return false;
  U8 echo = 0;
  // 0 is a single return, 1 the first of several, 3 the last and 2 the rest, so return 2 of 3
  // gives 2.
  if (point->number_of_returns > 1)
  {
    if (point->return_number == 1)
      echo = 1;
    else if (point->return_number >= point->number_of_returns)
      echo = 3;
    else
      echo = 2;
  }
  I32 xyz[3];
  const F64 coordinates[3] = {point->get_x(), point->get_y(), point->get_z()};
  for (int i = 0; i < 3; i++)
  {
    if (!rounded_i32(units * coordinates[i] + origin[i], &xyz[i]))
    {
      print_error("ERROR: coordinate %g cannot be stored in a BIN record with %d units\n", coordinates[i], units);
      failed = true;
      return false;
    }
  }
  U8 record[28];
  U32 size;
  if (version == VERSION_20)
  {
    std::memcpy(record + 0, &xyz[0], 4);
    std::memcpy(record + 4, &xyz[1], 4);
    std::memcpy(record + 8, &xyz[2], 4);
    record[12] = point->classification;
    record[13] = echo;
    record[14] = 0;
    record[15] = 0;
    std::memcpy(record + 16, &point->point_source_ID, 2);
    std::memcpy(record + 18, &point->intensity, 2);
    size = 20;
  }
  else
  {
    record[0] = point->classification;
    record[1] = static_cast<U8>(point->point_source_ID & 255);
    // The echo takes the top two bits and the intensity the lower 14: echo 3 with intensity 1000
    // gives 49152 + 1000 = 50152.
    const U16 echo_intensity = static_cast<U16>((point->intensity & 0x3FFF) | (echo << 14));
    std::memcpy(record + 2, &echo_intensity, 2);
    std::memcpy(record + 4, &xyz[0], 4);
    std::memcpy(record + 8, &xyz[1], 4);
    std::memcpy(record + 12, &xyz[2], 4);
    size = 16;
  }
  // Time and colour are appended at the running size: a 20-byte record with both has its time at
  // 20 and its colour at 24, filling all 28 bytes.
  if (has_time)
  {
    const F64 steps = point->gps_time * TIME_STEPS_PER_SECOND + 0.5;
    // Adding 0.5 before the truncating cast rounds to the nearest step. NaN fails this test too.
    if (!(steps >= 0.0 && steps < 4294967296.0))
    {
      print_error("ERROR: GPS time %f cannot be stored in a BIN record\n", point->gps_time);
      failed = true;
      return false;
    }
    const U32 time = static_cast<U32>(steps);
    std::memcpy(record + size, &time, 4);
    size += 4;
  }
  if (has_colour)
  {
    record[size] = static_cast<U8>(point->rgb[0] >> 8);
    record[size + 1] = static_cast<U8>(point->rgb[1] >> 8);
    record[size + 2] = static_cast<U8>(point->rgb[2] >> 8);
    record[size + 3] = 0;
    size += 4;
  }
  if (!stream->putBytes(record, size)) return fail("ERROR: writing terrasolid point\n");
  points_written++;
  return true;
}

I64 LASwriterBIN::close(bool update_npoints)
{
  if (!stream) return 0;
  // Equal counts need no seek, so an output that cannot seek still closes cleanly when the
  // announced count was right.
  if (update_npoints && points_written != announced)
  {
    const I64 end = stream->tell();
    U8 count[4];
    put_i32(count, static_cast<I32>(static_cast<U32>(points_written)));
    // Without the last seek the tell below would report a position inside the header instead of
    // the output's size.
    if (stream->isSeekable() && stream->seek(bin_layout::OFFSET_POINTS) && stream->putBytes(count, 4) &&
        stream->seek(end))
    {
      announced = points_written;
    }
    else
    {
      print_error("ERROR: stream not seekable. cannot update header from %lld to %lld points.\n",
                  static_cast<long long>(announced), static_cast<long long>(points_written));
      failed = true;
    }
  }
  const I64 bytes = stream->tell();
  // Released after its position is read and before finish_output, which may close the FILE under
  // it.
  stream.reset();
  return finish_output(bytes);
}
