/*
 * Turns a fixed-size header and the equally sized records behind it into LAS points. The open call
 * owns the FILE and wraps it in a stream; the header step checks the fields and derives the
 * version, the two flags and the record size, which seeking and decoding depend on. Decoding fills
 * the shared point from wherever the stream stands, so callers position it first. The header step
 * already decodes sample records for the bounding box and then goes back to the first one.
 * Sequential reading adds the count, the grid change and the growing bounds.
 */
#include "io/formats/LASreaderBIN.hpp"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "io/formats/bin_layout.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"

namespace {

const int BIN_BUFFER_SIZE = 524288;

// Copies instead of casting the pointer, since a field in the byte buffer need not be aligned for
// its type.
I32 get_i32(const U8* at)
{
  I32 value;
  std::memcpy(&value, at, 4);
  return value;
}

F64 get_f64(const U8* at)
{
  F64 value;
  std::memcpy(&value, at, 8);
  return value;
}

}  // namespace

LASreaderBIN::~LASreaderBIN() { close(true); }

bool LASreaderBIN::open(const char* file_name)
{
  // Closing first lets the same object be opened again without leaking the earlier FILE.
  close(true);
  file = open_binary_input(file_name, "ERROR: cannot open file '%s'\n", BIN_BUFFER_SIZE);
  if (file == nullptr) return false;
  stream.reset(new ByteStreamInFileLE(file));
  header.clean();
  failed = false;
  stamp_identity("LASreaderBIN", file_name);
  if (read_header(file_name)) return true;
  close(true);
  return false;
}

bool LASreaderBIN::read_header(const char* file_name)
{
  using namespace bin_layout;
  U8 bytes[HEADER_SIZE];
  if (!read_field(stream.get(), bytes, HEADER_SIZE, "ERROR: reading terrasolid header\n")) return false;
  if (get_i32(bytes) != HEADER_SIZE)
  {
    print_error("ERROR: corrupt terrasolid header. size != 56.\n");
    return false;
  }
  const I32 recognition = get_i32(bytes + OFFSET_RECOGNITION_VALUE);
  if (recognition != RECOGNITION_VALUE)
  {
    print_error("ERROR: corrupt BIN header. recognition value %d is not 970401\n", recognition);
    return false;
  }
  if (std::memcmp(bytes + OFFSET_RECOGNITION_TEXT, RECOGNITION_TEXT, 4) != 0)
  {
    print_error("ERROR: corrupt terrasolid header. recog_str != CXYZ.\n");
    return false;
  }
  version = get_i32(bytes + OFFSET_VERSION);
  // every other version is read as the one of 16-byte records, as it always was; the records may be
  // others, which the points then show
  if (version != VERSION_16 && version != VERSION_20 && first_warning_for_input(file_name, "bin version"))
    std::fprintf(stderr, "WARNING: BIN version %d is unknown. it is read as version %d\n", version, VERSION_16);
  // The count is read as signed so that a negative one can be refused before it is cast to U32 for
  // the header.
  const I32 points = get_i32(bytes + OFFSET_POINTS);
  const I32 units = get_i32(bytes + OFFSET_UNITS);
  if (points < 0)
  {
    print_error("ERROR: corrupt terrasolid header. number of points %d is negative\n", points);
    return false;
  }
  // Units are the divisor of the scale factors and offsets below, so zero must not get past here.
  if (units <= 0)
  {
    print_error("ERROR: corrupt terrasolid header. units %d are not positive\n", units);
    return false;
  }
  const F64 origin[3] = {get_f64(bytes + OFFSET_ORIGIN), get_f64(bytes + OFFSET_ORIGIN + 8),
                         get_f64(bytes + OFFSET_ORIGIN + 16)};
  for (F64 o : origin)
  {
    if (!std::isfinite(o))
    {
      print_error("ERROR: corrupt terrasolid header. origin is not a number\n");
      return false;
    }
  }
  has_time = get_i32(bytes + OFFSET_TIME_FLAG) != 0;
  has_colour = get_i32(bytes + OFFSET_COLOUR_FLAG) != 0;
  // Must follow the version and both flags, because the record length depends on the three of
  // them.
  record_size = bin_layout::record_size(version, has_time, has_colour);

  static const U8 types[4] = {0, 1, 2, 3};
  static const U16 lengths[4] = {20, 28, 26, 34};
  // Bit 0 stands for time and bit 1 for colour, so colour without time gives kind 2: point type 2
  // with 26 bytes.
  const int kind = (has_time ? 1 : 0) + (has_colour ? 2 : 0);
  header.point_data_format = types[kind];
  header.point_data_record_length = lengths[kind];
  header.number_of_point_records = static_cast<U32>(points);
  point_total = points;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 1.0 / units;
  // A coordinate is (X - origin) / units. With units 100, origin 5000 and X 12345 the scale is
  // 0.01 and the offset -50, which gives 73.45.
  header.x_offset = -origin[0] / units;
  header.y_offset = -origin[1] / units;
  header.z_offset = -origin[2] / units;
  keep_file_grid();
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return false;
  points_read = 0;

  // the bounding box from a sample of at most about ten records that the file holds
  I64 present = points;
  if (stream->isSeekable() && stream->seekEnd(0))
  {
    const I64 size = stream->tell();
    // Integer division drops a cut record at the end: 1060 bytes with 16-byte records hold 1004 /
    // 16 = 62 whole ones.
    const I64 held = size > HEADER_SIZE ? (size - HEADER_SIZE) / record_size : 0;
    if (held < present) present = held;
    // records the header does not count are not read: say how many
    if (held > points && first_warning_for_input(file_name, "bin records beyond count"))
    {
      std::fprintf(stderr, "WARNING: BIN file holds %lld record(s) after the %d its header counts. they are not read\n",
                   static_cast<long long>(held - points), points);
    }
  }
  if (present > 0)
  {
    // 1000 records give step 100 and ten samples; with ten or fewer the step equals the count, so
    // just the first record is sampled.
    const I64 step = present > 10 ? present / 10 : present;
    bool first = true;
    for (I64 index = 0; index < present; index += step)
    {
      if (!seek(index) || !read_record()) return false;
      const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
      if (first || x < header.min_x) header.min_x = x;
      if (first || x > header.max_x) header.max_x = x;
      if (first || y < header.min_y) header.min_y = y;
      if (first || y > header.max_y) header.max_y = y;
      if (first || z < header.min_z) header.min_z = z;
      if (first || z > header.max_z) header.max_z = z;
      first = false;
    }
  }
  // The return counters start at zero because read_point_default counts them up as points are
  // delivered.
  header.number_of_points_by_return[0] = 0;
  header.number_of_points_by_return[1] = 0;
  // Clears the coordinates that the last sampled record left in the point.
  point.X = point.Y = point.Z = 0;
  // a file of no point (a tile that kept none) ends at its header
  if (point_total == 0) return true;
  // Sampling moved both the stream and points_read, and this puts both back to the start. An empty
  // file has to return earlier, since seek refuses index 0 when the total is 0.
  return seek(0);
}

// Accepts indexes from 0 to point_total - 1. The position counter changes only after the stream
// has moved, so a failed seek leaves it as it was.
bool LASreaderBIN::seek(const I64 p_index)
{
  if (!stream || p_index < 0 || p_index >= point_total) return false;
  if (!stream->seek(bin_layout::HEADER_SIZE + p_index * static_cast<I64>(record_size))) return false;
  points_read = p_index;
  return true;
}

// Decodes the record at the stream's position without checking or advancing points_read; that
// bookkeeping belongs to the callers.
bool LASreaderBIN::read_record()
{
  using namespace bin_layout;
  // Room for the longest layout: 20 bytes of base record, 4 of time and 4 for colour.
  U8 record[28];
  if (!read_bytes(stream.get(), record, record_size)) return false;
  I32 X, Y, Z;
  U8 echo;
  if (version == VERSION_20)
  {
    std::memcpy(&X, record + 0, 4);
    std::memcpy(&Y, record + 4, 4);
    std::memcpy(&Z, record + 8, 4);
    point.classification = record[12] & 31;
    echo = record[13];
    std::memcpy(&point.point_source_ID, record + 16, 2);
    std::memcpy(&point.intensity, record + 18, 2);
  }
  else
  {
    point.classification = record[0] & 31;
    point.point_source_ID = record[1];
    U16 echo_intensity;
    std::memcpy(&echo_intensity, record + 2, 2);
    // The low 14 bits are the intensity and the top two the echo: 0x8064 splits into intensity 100
    // and echo 2.
    point.intensity = echo_intensity & 0x3FFF;
    echo = static_cast<U8>(echo_intensity >> 14);
    std::memcpy(&X, record + 4, 4);
    std::memcpy(&Y, record + 8, 4);
    std::memcpy(&Z, record + 12, 4);
  }
  point.X = X;
  point.Y = Y;
  point.Z = Z;
  // Indexed by echo as {return number, number of returns}: 0 is a single return, 1 the first of
  // two, 2 the second of three and 3 the last of two.
  static const U8 returns[4][2] = {{1, 1}, {1, 2}, {2, 3}, {2, 2}};
  const U8 e = echo & 3;
  point.return_number = returns[e][0];
  point.number_of_returns = returns[e][1];
  // The optional fields follow the base record, time before colour, so the colour offset moves by
  // 4 when a time is present.
  U32 at = version == VERSION_20 ? 20 : 16;
  if (has_time)
  {
    U32 time;
    std::memcpy(&time, record + at, 4);
    point.gps_time = time * TIME_STEP;
    at += 4;
  }
  if (has_colour)
  {
    // Widens 8-bit colour to the 16-bit range of LAS: 255 becomes 65280.
    point.rgb[0] = static_cast<U16>(record[at] * 256);
    point.rgb[1] = static_cast<U16>(record[at + 1] * 256);
    point.rgb[2] = static_cast<U16>(record[at + 2] * 256);
  }
  return true;
}

// Returns false without a message at the announced end. A record that cannot be read before that
// prints an error and marks the reader as failed, which stops later calls.
bool LASreaderBIN::read_point_default()
{
  if (failed || !stream || points_read >= point_total) return false;
  if (!read_record())
  {
    if (version == bin_layout::VERSION_20)
      print_error("ERROR: reading terrasolid point after %u of %u\n", static_cast<U32>(points_read),
                  static_cast<U32>(point_total));
    else
      print_error("ERROR: reading terrasolid row after %u of %u\n", static_cast<U32>(points_read),
                  static_cast<U32>(point_total));
    fail();
    return false;
  }
  // The grid change comes before the bounds are grown, so they are computed from the coordinates
  // the caller will see.
  if (!requantize_point()) return false;
  const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
  header.grow_bounds(x, y, z);
  header.number_of_points_by_return[point.return_number == 1 ? 0 : 1]++;
  points_read++;
  return true;
}

void LASreaderBIN::close(bool close_stream)
{
  if (!close_stream) return;
  // The stream works on the FILE, so it is released before the FILE is closed. The null pointer
  // afterwards makes a second close do nothing.
  stream.reset();
  if (file) std::fclose(file);
  file = nullptr;
}
