/*
 * Reads records of 32-bit words in either byte order into LAS points in longitude and latitude,
 * with the scan angles kept as extra attributes. The first header word settles record length and
 * byte order, which everything after it depends on. The header step then locates the points,
 * declares the attributes, and samples records through the same decoder that later serves
 * sequential reading. That decoder also applies the grid change, so sampled and delivered
 * coordinates agree. Once a read has run past the last point, the bounding box is no longer
 * widened.
 */
#include "io/formats/LASreaderQFIT.hpp"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "io/formats/qfit_layout.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"

namespace {

// Reverses the four bytes. The shifts are done unsigned, because shifting a negative value right
// would drag copies of its sign bit along.
I32 swapped(I32 value)
{
  const U32 v = static_cast<U32>(value);
  return static_cast<I32>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

}  // namespace

LASreaderQFIT::~LASreaderQFIT() { close(true); }

bool LASreaderQFIT::open(const char* file_name)
{
  close(true);
  file = open_binary_input(file_name, "ERROR: cannot open file '%s'\n", 0);
  if (file == nullptr) return false;
  stream.reset(new ByteStreamInFileLE(file));
  header.clean();
  failed = false;
  // Geographic model (1024 = 2) on WGS 84 (4326), with heights in metres (9001) above its
  // ellipsoid (5030).
  static const LASvlr_key_entry keys[4] = {{1024, 0, 1, 2}, {2048, 0, 1, 4326}, {4099, 0, 1, 9001}, {4096, 0, 1, 5030}};
  header.set_geo_keys(4, keys);
  stamp_identity("LASreaderQFIT", file_name);
  if (read_header()) return true;
  close(true);
  return false;
}

bool LASreaderQFIT::read_header()
{
  using namespace qfit_layout;
  I32 length;
  if (!read_field(stream.get(), &length, 4, "ERROR: reading QFIT header\n")) return false;
  big_endian = false;
  // The record length doubles as the byte order mark. A big-endian 48 reads as 805306368 on a
  // little-endian machine, which is no valid length, but swapped it is 48 again. If neither
  // reading is valid the file is refused.
  if (!valid_record_length(length))
  {
    length = swapped(length);
    big_endian = true;
    if (!valid_record_length(length))
    {
      print_error("ERROR: corrupt QFIT header.\n");
      return false;
    }
  }
  record_length = length;
  // The length word is already consumed, so skipping a whole record lands 4 bytes into the second
  // one, where the point offset is stored: byte 52 for 48-byte records.
  U8 skipped[MAX_RECORD];
  if (!read_field(stream.get(), skipped, static_cast<U32>(record_length),
                  "ERROR: reading %d bytes until point start offset from QFIT header\n", record_length))
    return false;
  I32 offset;
  if (!read_field(stream.get(), &offset, 4, "ERROR: reading point start offset from QFIT header\n")) return false;
  if (big_endian) offset = swapped(offset);
  if (!stream->seekEnd(0))
  {
    print_error("ERROR: corrupt QFIT header.\n");
    return false;
  }
  const I64 size = stream->tell();
  // the points start after the two header records and within the file
  if (offset < 2 * record_length || offset > size)
  {
    print_error("ERROR: corrupt QFIT header.\n");
    return false;
  }
  point_offset = offset;
  // Only whole records count: 1000 bytes with offset 96 and 48-byte records give 904 / 48 = 18
  // points and 40 bytes left over.
  point_total = (size - point_offset) / record_length;
  const I64 partial = (size - point_offset) % record_length;
  cut_record = partial != 0;
  if (partial) std::fprintf(stderr, "WARNING: QFIT file ends with a partial record of %" PRId64 " bytes\n", partial);

  header.number_of_point_records = static_cast<U32>(point_total);
  // Every point is announced as a first return, as the decoder reads no return number from the
  // record.
  header.number_of_points_by_return[0] = static_cast<U32>(point_total);
  header.extended_number_of_point_records = static_cast<U64>(point_total);
  header.extended_number_of_points_by_return[0] = static_cast<U64>(point_total);
  header.x_scale_factor = 1e-6;
  header.y_scale_factor = 1e-6;
  header.z_scale_factor = 0.001;
  header.x_offset = header.y_offset = header.z_offset = 0.0;
  keep_file_grid();
  // The attributes must be declared before the record length is set, since they are part of it: 28
  // bytes plus three 4-byte angles make 40, and the pulse width makes it 41.
  if (!add_attributes()) return false;
  header.point_data_format = 1;
  header.point_data_record_length = static_cast<U16>(28 + header.get_attributes_size());
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return false;
  // The positions are looked up once here, so decoding a point can copy straight into its extra
  // bytes. The pulse width's start is negative when that attribute was not declared.
  azimuth_start = header.get_attribute_start(header.get_attribute_index("scan azimuth"));
  pitch_start = header.get_attribute_start(header.get_attribute_index("pitch"));
  roll_start = header.get_attribute_start(header.get_attribute_index("roll"));
  pulse_width_start = header.get_attribute_start(header.get_attribute_index("pulse width"));

  // the bounding box from the first record and a sample of about fifty
  points_read = 0;
  end_reached = false;
  if (point_total > 0)
  {
    if (!seek(0) || !read_record()) return false;
    header.min_x = header.max_x = point.get_x();
    header.min_y = header.max_y = point.get_y();
    header.min_z = header.max_z = point.get_z();
    // 1000 points give step 20, thus the first record and 49 more; below 100 points the step is 1
    // and every record is read.
    const I64 step = point_total / 50 > 0 ? point_total / 50 : 1;
    for (I64 m = step; m < point_total; m += step)
    {
      if (!seek(m) || !read_record()) return false;
      widen_box();
    }
  }
  points_read = 0;
  // Moves the stream directly, because seek(0) would refuse a file without points.
  return stream->seek(point_offset);
}

bool LASreaderQFIT::add_attributes()
{
  struct Declaration
  {
    U32 type;
    const char* name;
    const char* description;
    F64 min, max;
    const char* error;
  };
  const Declaration declarations[] = {
      {LASattribute::I32_TYPE, "scan azimuth", "Scan Azimuth (degrees X 1,000)", 0, 360000,
       "ERROR: initializing attribute scan_azimuth\n"},
      {LASattribute::I32_TYPE, "pitch", "Pitch (degrees X 1,000)", -90000, 90000,
       "ERROR: initializing attribute pitch\n"},
      {LASattribute::I32_TYPE, "roll", "Roll (degrees X 1,000)", -90000, 90000, "ERROR: initializing attribute roll\n"},
      {LASattribute::U8_TYPE, "pulse width", "Pulse Width (digitizer samples)", 0, 0,
       "ERROR: initializing attribute pulse width\n"},
  };
  // Only 48-byte records carry a pulse width. It stands last in the table, so shortening the loop
  // leaves it out.
  const int count = record_length == 48 ? 4 : 3;
  for (int i = 0; i < count; i++)
  {
    const Declaration& d = declarations[i];
    LASattribute attribute(d.type, d.name, d.description);
    if (d.type == LASattribute::I32_TYPE)
    {
      // The stored integers are thousandths of a degree, and the limits are given in that unit
      // too: 360000 is 360 degrees.
      attribute.set_scale(0.001);
      attribute.set_min(d.min);
      attribute.set_max(d.max);
    }
    if (header.add_attribute(attribute) < 0)
    {
      put_message(d.error);
      return false;
    }
  }
  header.update_extra_bytes_vlr(false);
  return true;
}

bool LASreaderQFIT::read_record()
{
  using namespace qfit_layout;
  I32 words[MAX_RECORD / 4];
  if (!read_bytes(stream.get(), words, static_cast<U32>(record_length))) return false;
  const int count = record_length / 4;
  if (big_endian)
  {
    for (int w = 0; w < count; w++)
    {
      // Word 4 is left as stored; nothing below uses it.
      if (w != 4) words[w] = swapped(words[w]);
    }
  }
  point.gps_time = words[0] * TIME_UNIT;
  // Latitude comes before longitude in the record, hence word 1 goes to Y and word 2 to X.
  point.Y = words[1];
  // Longitudes past the half circle are brought to the signed form, with west negative.
  point.X = words[2] > HALF_CIRCLE ? static_cast<I32>(words[2] - FULL_CIRCLE) : words[2];
  point.Z = words[3];
  point.intensity = static_cast<U16>(words[5] & 0xFFFF);
  const F64 rank = words[6] * ANGLE_UNIT - 180.0;
  // Rounds halves away from zero, so 12.5 becomes 13 and -12.5 becomes -13. The result is then
  // limited to what I8 holds: 170 is stored as 127.
  const F64 rounded = rank >= 0 ? std::floor(rank + 0.5) : std::ceil(rank - 0.5);
  point.scan_angle_rank = static_cast<I8>(rounded < -128 ? -128 : (rounded > 127 ? 127 : rounded));
  // The angles are copied as unscaled integers after any byte swap; the attribute's scale turns
  // them into degrees.
  std::memcpy(point.extra_bytes + azimuth_start, &words[6], 4);
  std::memcpy(point.extra_bytes + pitch_start, &words[7], 4);
  std::memcpy(point.extra_bytes + roll_start, &words[8], 4);
  if (pulse_width_start >= 0) point.extra_bytes[pulse_width_start] = reinterpret_cast<const U8*>(&words[10])[0];
  return requantize_point();
}

void LASreaderQFIT::widen_box()
{
  const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
  header.grow_bounds(x, y, z);
}

bool LASreaderQFIT::read_point_default()
{
  if (failed || !stream) return false;
  if (points_read >= point_total)
  {
    // Remembers that a full pass is over. Neither seek nor reopen clears this, so later passes
    // leave the bounding box as it is.
    end_reached = true;
    return false;
  }
  if (!read_record())
  {
    // If failed is already set, the failure has been recorded further down and this general
    // message is not added.
    if (!failed)
      print_error("ERROR: reading QFIT point after %u of %u\n", static_cast<U32>(points_read),
                  static_cast<U32>(point_total));
    fail();
    return false;
  }
  if (!end_reached) widen_box();
  points_read++;
  return true;
}

bool LASreaderQFIT::seek(const I64 p_index)
{
  if (!stream || p_index < 0 || p_index >= point_total) return false;
  points_read = p_index;
  return stream->seek(point_offset + p_index * record_length);
}

// Starts another pass without reading the header, so record length, byte order, point offset and
// attribute positions must come from an earlier open.
bool LASreaderQFIT::reopen(const char* file_name)
{
  close(true);
  file = open_binary_input(file_name, "ERROR: cannot open file '%s'\n", 0);
  if (file == nullptr) return false;
  stream.reset(new ByteStreamInFileLE(file));
  points_read = 0;
  failed = false;
  return stream->seek(point_offset);
}

void LASreaderQFIT::close(bool close_stream)
{
  if (!close_stream) return;
  // The stream goes before the FILE it reads from, and the null pointer below keeps a repeated
  // close from closing it twice.
  stream.reset();
  if (file) std::fclose(file);
  file = nullptr;
}
