/*
 * Writes longitude / latitude points as records of 32-bit words, after a header that fills exactly
 * two record lengths. Opening checks the bounds, settles the record length, looks up where the
 * optional attributes lie in the extra bytes and decides whether stored integers can be used as
 * they are. Each point write depends on those choices and fills a zeroed word array before sending
 * it in one piece. A value that does not fit sets failed, which stops further points and makes
 * close return 0.
 */
#include "io/formats/LASwriterQFIT.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "io/formats/output_file.hpp"
#include "io/formats/qfit_layout.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// the text of header record 1
const char* const SECOND_HEADER_TEXT = "Vantrell by quillmarsh GmbH";

// v rounded half away from zero into `value` when 32 bits hold it
bool rounded_i32(F64 v, I64* value)
{
  const F64 r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
  // r is already whole here, so both limits are inclusive, unlike a test made before the fraction
  // is dropped. NaN is refused as well.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  *value = static_cast<I64>(r);
  return true;
}

}  // namespace

LASwriterQFIT::~LASwriterQFIT()
{
  if (stream) close();
}

bool LASwriterQFIT::open(const char* file_name, const LASheader* header, I32 version, U32 io_buffer_size)
{
  FILE* created = create_output_file(file_name, "wb", io_buffer_size);
  if (created == nullptr) return false;
  if (!open(created, header, version))
  {
    // The stream and the file pointer are cleared so that the destructor does not flush or close
    // this FILE again.
    stream.reset();
    std::fclose(created);
    file = nullptr;
    return false;
  }
  own_file = true;
  return true;
}

bool LASwriterQFIT::open(FILE* file, const LASheader* header, I32 version)
{
  if (!check_writer_arguments(file, header)) return false;
  start_output(file);
  stream.reset(new ByteStreamOutFileLE(file));
  return write_header(header, version);
}

bool LASwriterQFIT::write_header(const LASheader* header, I32 version)
{
  // the bounds of a header of no point (a tile that kept none) place nothing
  const bool placed = header->get_point_count() > 0;
  // Longitudes from -180 to 180 and from 0 to 360 both pass. The test is negated so that NaN
  // bounds are refused.
  if (placed && !(header->min_x > -361 && header->min_y > -361 && header->max_x < 361 && header->max_y < 361))
  {
    print_error("ERROR: bounding box (%g %g / %g %g) exceeds longitude / latitude\n", header->min_x, header->min_y,
                header->max_x, header->max_y);
    return false;
  }
  quantizer = *header;
  // When the header already counts in millionths of a degree and millimetres without offsets, X, Y
  // and Z go out unchanged, with no rounding through floating point.
  requantize = !(header->x_scale_factor == 1e-6 && header->y_scale_factor == 1e-6 && header->z_scale_factor == 0.001 &&
                 header->x_offset == 0.0 && header->y_offset == 0.0 && header->z_offset == 0.0);
  azimuth_start = header->get_attribute_start(header->get_attribute_index("scan azimuth"));
  pitch_start = header->get_attribute_start(header->get_attribute_index("pitch"));
  roll_start = header->get_attribute_start(header->get_attribute_index("roll"));
  pulse_width_start = header->get_attribute_start(header->get_attribute_index("pulse width"));
  if (qfit_layout::valid_record_length(version))
  {
    record_length = version;
  }
  else if (version == 0)
  {
    // The pulse width sits in word 10, bytes 40 to 43, which a 40-byte record does not reach.
    record_length = pulse_width_start >= 0 ? 48 : 40;
  }
  else
  {
    std::fprintf(stderr, "WARNING: version %d of QFIT unknown ... using 48\n", version);
    record_length = 48;
  }

  U8 record[qfit_layout::MAX_RECORD];
  std::memcpy(record, &record_length, 4);
  if (!stream->putBytes(record, 4)) return fail("ERROR: while writing version of QFIT header\n");
  std::memset(record, 0, sizeof(record));
  std::snprintf(reinterpret_cast<char*>(record), static_cast<size_t>(record_length - 4),
                "via LASwriterQFIT (version %d)", las_layout::LIBRARY_VERSION);
  if (!stream->putBytes(record, static_cast<U32>(record_length - 4)))
    return fail("ERROR: writing first header record of QFIT header\n");
  const I32 mark = qfit_layout::HEADER_MARK;
  // Position of the first point, just behind the two header records: 96 for a record length of 48.
  const I32 offset = 2 * record_length;
  if (!stream->putBytes(reinterpret_cast<const U8*>(&mark), 4))
    return fail("ERROR: while writing -9000000 into QFIT header\n");
  if (!stream->putBytes(reinterpret_cast<const U8*>(&offset), 4))
    return fail("ERROR: while writing offset into QFIT header\n");
  std::memset(record, 0, sizeof(record));
  std::strncpy(reinterpret_cast<char*>(record), SECOND_HEADER_TEXT, static_cast<size_t>(record_length - 8));
  if (!stream->putBytes(record, static_cast<U32>(record_length - 8)))
    return fail("ERROR: writing second header record of QFIT header\n");
  return true;
}

bool LASwriterQFIT::write_point_default(const LASpoint* point)
{
  using namespace qfit_layout;
  if (!stream || failed) return false;
  // Words that nothing below assigns go out as 0, as do pitch and roll without their attributes.
  I32 words[MAX_RECORD / 4] = {};
  I64 value;
  if (!(point->gps_time >= 0.0) || !rounded_i32(point->gps_time / TIME_UNIT, &value))
  {
    print_error("ERROR: GPS time %f cannot be stored in a QFIT record\n", point->gps_time);
    failed = true;
    return false;
  }
  words[0] = static_cast<I32>(value);
  I64 X = point->X, Y = point->Y, Z = point->Z;
  if (requantize)
  {
    const bool fit = rounded_i32(point->get_x() / 1e-6, &X) && rounded_i32(point->get_y() / 1e-6, &Y) &&
                     rounded_i32(point->get_z() / 0.001, &Z);
    if (!fit)
    {
      print_error("ERROR: point (%g %g %g) cannot be stored in a QFIT record\n", point->get_x(), point->get_y(),
                  point->get_z());
      failed = true;
      return false;
    }
  }
  // Negative longitudes move up by one turn: -75.5 degrees is -75500000, and adding 360000000
  // gives 284500000. The sum is made in 64 bits, so the range test below sees the true value.
  if (X < 0) X += FULL_CIRCLE;
  if (X < 0 || X > 2147483647)
  {
    print_error("ERROR: longitude %g cannot be stored in a QFIT record\n", point->get_x());
    failed = true;
    return false;
  }
  // Latitude comes before longitude in the record, so Y precedes X.
  words[1] = static_cast<I32>(Y);
  words[2] = static_cast<I32>(X);
  words[3] = static_cast<I32>(Z);
  words[5] = point->intensity;
  const U8* extra = point->extra_bytes;
  // The four attribute bytes are copied unconverted, so they must already hold the record's unit.
  // Without them a scan angle of -15 gives (-15 + 180) * 1000 = 165000.
  if (azimuth_start >= 0 && extra)
    std::memcpy(&words[6], extra + azimuth_start, 4);
  else
    // the reader takes the scan angle as azimuth / 1000 - 180
    words[6] = (point->scan_angle_rank + 180) * 1000;
  if (pitch_start >= 0 && extra) std::memcpy(&words[7], extra + pitch_start, 4);
  if (roll_start >= 0 && extra) std::memcpy(&words[8], extra + roll_start, 4);
  if (record_length >= 48 && pulse_width_start >= 0 && extra) words[10] = extra[pulse_width_start];
  if (!stream->putBytes(reinterpret_cast<const U8*>(words), static_cast<U32>(record_length)))
    return fail("ERROR: writing QFIT point\n");
  points_written++;
  return true;
}

I64 LASwriterQFIT::close(bool)
{
  if (!stream) return 0;
  const I64 bytes = stream->tell();
  // The size is read first because the stream is gone afterwards; a second close then returns 0.
  stream.reset();
  return finish_output(bytes);
}
