/*
 * Reads a shapefile front to back and hands out its vertices one at a time. open and reopen go
 * through read_header, which checks the file header and resets the cursors; read_point then serves
 * vertices from the record in memory and calls read_record when they run out. read_record loads
 * and skips records until parse_record has checked one and unpacked it into points and
 * part_starts. A false from read_point means either the end or an error, and only an error prints
 * a message.
 */
#include "gui/LASoverlaySHP.hpp"

#include <cstring>

#include "pointlib/error_line.hpp"

namespace {

// the shapefile's fixed numbers
const I32 SHP_FILE_CODE = 9994;
const I32 SHP_VERSION = 1000;
const size_t SHP_HEADER_SIZE = 100;
const size_t SHP_RECORD_HEADER_SIZE = 8;
// shape type, bounding box, number of parts, number of points
const size_t SHP_POLY_HEAD_SIZE = 4 + 32 + 4 + 4;
// records arrive in steps of this size, so memory follows the bytes actually present
const size_t READ_STEP = 1 << 20;

// The file code, record numbers and content lengths are big-endian, everything else read here is
// little-endian. Each byte is widened to U32 first, so shifting a high byte cannot run into the
// sign of an int.
I32 big_endian_i32(const U8* bytes)
{
  return static_cast<I32>((U32(bytes[0]) << 24) | (U32(bytes[1]) << 16) | (U32(bytes[2]) << 8) | U32(bytes[3]));
}

I32 little_endian_i32(const U8* bytes)
{
  return static_cast<I32>(U32(bytes[0]) | (U32(bytes[1]) << 8) | (U32(bytes[2]) << 16) | (U32(bytes[3]) << 24));
}

// Builds the bit pattern from the most significant byte, bytes[7], downwards and copies it into
// the double, which avoids an unaligned or type-punned read.
F64 little_endian_f64(const U8* bytes)
{
  U64 bits = 0;
  for (int i = 7; i >= 0; i--) bits = (bits << 8) | bytes[i];
  F64 value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Types 13 and 15 store a z block after the x, y pairs. Types 23 and 25 have measures but no z.
bool has_z(I32 shape_type) { return shape_type == 13 || shape_type == 15; }
bool has_measures(I32 shape_type)
{
  return shape_type == 13 || shape_type == 15 || shape_type == 23 || shape_type == 25;
}

}  // namespace

LASoverlaySHP::~LASoverlaySHP()
{
  if (file) close();
}

// A file still open is closed first, so one object can be used for several files in turn. The
// outcome depends on the shapefile's header alone once the file is open; a missing table only
// leaves attribute_table() null.
bool LASoverlaySHP::open(const char* file_name, bool with_attributes)
{
  if (file) close();
  if (file_name == nullptr)
  {
    if (with_attributes)
    {
      print_error("ERROR: cannot open DBF for input from stdin\n");
      return false;
    }
    file = stdin;
    from_stdin = true;
  }
  else
  {
    file = fopen(file_name, "rb");
    if (file == nullptr)
    {
      print_error("ERROR: cannot open SHP file '%s'\n", file_name);
      return false;
    }
    from_stdin = false;
    if (with_attributes)
    {
      attributes.reset(new DBFreader());
      if (!attributes->open(file_name))
      {
        fprintf(stderr, "WARNING: could not open DBF file for '%s' for read\n", file_name);
        attributes.reset();
      }
    }
  }
  return read_header();
}

// Starts again at the first vertex. Standard input cannot be rewound, so it is refused; an open
// attribute table is left as it is.
bool LASoverlaySHP::reopen()
{
  if (file == nullptr || from_stdin) return false;
  if (fseek(file, 0, SEEK_SET) != 0) return false;
  return read_header();
}

// Expects the file at byte 0 and leaves it just behind the 100-byte header, where the first record
// begins.
bool LASoverlaySHP::read_header()
{
  U8 header[SHP_HEADER_SIZE];
  if (fread(header, 1, SHP_HEADER_SIZE, file) != SHP_HEADER_SIZE) return false;
  const I32 file_code = big_endian_i32(header);
  if (file_code != SHP_FILE_CODE)
  {
    print_error("ERROR: wrong file code %d != %d\n", file_code, SHP_FILE_CODE);
    return false;
  }
  const I32 version = little_endian_i32(header + 28);
  if (version != SHP_VERSION)
  {
    print_error("ERROR: wrong version %d != %d\n", version, SHP_VERSION);
    return false;
  }
  const I32 type = little_endian_i32(header + 32);
  if (type == 3 || type == 5)
  {
    dimensions = 2;
    // read_point leaves z untouched for two-dimensional shapes, so a value from an earlier file is
    // cleared here.
    z = 0.0;
  }
  else if (type == 13 || type == 15 || type == 23 || type == 25)
  {
    dimensions = 3;
  }
  else
  {
    print_error("ERROR: unsupported shape shape_type %d\n", type);
    return false;
  }
  shape_type = type;
  min_x = little_endian_f64(header + 36);
  min_y = little_endian_f64(header + 44);
  max_x = little_endian_f64(header + 52);
  max_y = little_endian_f64(header + 60);
  min_z = little_endian_f64(header + 68);
  max_z = little_endian_f64(header + 76);
  records_read = 0;
  null_shapes_skipped = 0;
  empty_records_skipped = 0;
  number_of_parts = -1;
  current_part = -1;
  // Both values are -1 and thus equal, which read_point takes as "record used up", so its first
  // call loads a record.
  number_of_points = -1;
  current_point = -1;
  return true;
}

bool LASoverlaySHP::read_record()
{
  for (;;)
  {
    U8 head[SHP_RECORD_HEADER_SIZE];
    const size_t got = fread(head, 1, SHP_RECORD_HEADER_SIZE, file);
    if (got == 0) return false;  // the end of the file
    // Record numbers must run 1, 2, 3 without gaps. Skipped records count too, since records_read
    // is updated before the type is looked at.
    const I32 expected = records_read + 1;
    if (got != SHP_RECORD_HEADER_SIZE)
    {
      print_error("ERROR: truncated record %d\n", expected);
      return false;
    }
    const I32 record_number = big_endian_i32(head);
    if (record_number != expected)
    {
      print_error("ERROR: wrong record number %d != %d\n", record_number, expected);
      return false;
    }
    const I32 content_words = big_endian_i32(head + 4);
    // Lengths are in 16-bit words; two words are the four bytes of the shape type, which is read
    // below without a further check.
    if (content_words < 2)
    {
      print_error("ERROR: record %d has content_length %d\n", record_number, content_words);
      return false;
    }
    // the content arrives in steps: a record cut short ends in an error before it can allocate much
    const size_t length = 2 * static_cast<size_t>(content_words);
    content.clear();
    while (content.size() < length)
    {
      const size_t start = content.size();
      // A record of 2500000 bytes arrives as 1048576, 1048576 and 402848 bytes.
      const size_t step = length - start < READ_STEP ? length - start : READ_STEP;
      content.resize(start + step);
      if (fread(content.data() + start, 1, step, file) != step)
      {
        print_error("ERROR: truncated record %d\n", record_number);
        return false;
      }
    }
    records_read = record_number;
    const I32 type = little_endian_i32(content.data());
    if (type == 0)
    {
      null_shapes_skipped++;
      continue;
    }
    if (type != shape_type)
    {
      print_error("ERROR: wrong shape_type %d != %d\n", type, shape_type);
      return false;
    }
    // The part and point counts sit at offsets 36 and 40, so the 44-byte head must be there before
    // they are read.
    if (content.size() < SHP_POLY_HEAD_SIZE)
    {
      print_error("ERROR: remaining content_length %d after reading record\n",
                  -static_cast<I32>((SHP_POLY_HEAD_SIZE - content.size()) / 2));
      return false;
    }
    const I32 parts = little_endian_i32(content.data() + 36);
    const I32 count = little_endian_i32(content.data() + 40);
    if (parts == 0)
    {
      fprintf(stderr, "WARNING: found record of shape type %d with number_of_parts %d and number_of_points %d.", type,
              parts, count);
      // A record without parts is skipped only if nothing follows its head; leftover bytes
      // contradict the zero count and are an error.
      const I32 remaining = static_cast<I32>((content.size() - SHP_POLY_HEAD_SIZE) / 2);
      if (remaining == 0)
      {
        fprintf(stderr, " skipping ...\n");
        empty_records_skipped++;
        continue;
      }
      print_error("\nERROR:   remaining content_length %d after reading empty record of shape type %d\n", remaining,
                  type);
      return false;
    }
    return parse_record(record_number);
  }
}

// Checks and unpacks the record held in content, in file order: part starts, x and y pairs, the z
// block, then measures. read_record has already made sure of the 44-byte head.
bool LASoverlaySHP::parse_record(I32 record_number)
{
  const I32 parts = little_endian_i32(content.data() + 36);
  const I32 count = little_endian_i32(content.data() + 40);
  // the counts must fit the record's own bytes before anything is allocated for them
  const U64 needed =
      SHP_POLY_HEAD_SIZE + 4 * U64(parts) + 16 * U64(count) + (has_z(shape_type) ? 16 + 8 * U64(count) : 0);
  // One part with five points needs 44 + 4 + 80 = 128 bytes, or 184 with z. The sum is made in 64
  // bits, so large counts cannot wrap it; negative ones are caught by their own tests.
  if (parts < 0 || count < 0 || needed > content.size())
  {
    print_error("ERROR: record %d of %u bytes cannot hold %d parts and %d points\n", record_number,
                static_cast<unsigned>(content.size()), parts, count);
    return false;
  }
  const U8* at = content.data() + SHP_POLY_HEAD_SIZE;
  // The extra entry closes the last part: starts 0 and 4 with nine points are held as 0, 4, 9, and
  // part i covers the points from entry i up to, but not including, entry i + 1.
  part_starts.assign(static_cast<size_t>(parts) + 1, 0);
  for (I32 i = 0; i < parts; i++, at += 4)
  {
    const I32 start = little_endian_i32(at);
    const I32 previous = i == 0 ? 0 : part_starts[i - 1];
    // Starts may repeat, which makes an empty part, but may not go down, pass the point count or
    // begin above 0. read_point relies on this order.
    if (start < previous || start > count || (i == 0 && start != 0))
    {
      print_error("ERROR: part %d of record %d starts at point %d of %d\n", i, record_number, start, count);
      return false;
    }
    part_starts[i] = start;
  }
  part_starts[parts] = count;
  // Filling with zeros matters for types 23 and 25: they have three values per point but no z
  // block, so their z stays 0.
  points.assign(static_cast<size_t>(dimensions) * count, 0.0);
  for (I32 i = 0; i < count; i++, at += 16)
  {
    points[static_cast<size_t>(dimensions) * i] = little_endian_f64(at);
    points[static_cast<size_t>(dimensions) * i + 1] = little_endian_f64(at + 8);
  }
  if (has_z(shape_type))
  {
    // Steps over the z range, two doubles that precede the z values.
    at += 16;
    for (I32 i = 0; i < count; i++, at += 8) points[3 * static_cast<size_t>(i) + 2] = little_endian_f64(at);
  }
  size_t remaining = content.size() - static_cast<size_t>(at - content.data());
  // measures are optional: a range and one value per point, all dropped
  const size_t measures = 16 + 8 * static_cast<size_t>(count);
  // For five points the measure block is 16 + 40 = 56 bytes. Once it is taken off, nothing may
  // remain.
  if (remaining > 0 && has_measures(shape_type) && remaining >= measures) remaining -= measures;
  if (remaining != 0)
  {
    print_error("ERROR: remaining content_length %d after reading record\n", static_cast<I32>(remaining / 2));
    return false;
  }
  // The cursors are set only after all checks, so a rejected record never delivers a vertex.
  number_of_parts = parts;
  number_of_points = count;
  current_part = 0;
  current_point = 0;
  return true;
}

bool LASoverlaySHP::read_point()
{
  if (file == nullptr) return false;
  // A loop is needed because a record may have parts but no points; it leaves both values at 0 and
  // the next record is read.
  while (current_point == number_of_points)
  {
    if (!read_record()) return false;
  }
  // empty parts (equal starts) are passed over
  while (current_part + 1 < number_of_parts && part_starts[current_part + 1] <= current_point) current_part++;
  first_of_part = current_point == part_starts[current_part];
  last_of_part = current_point + 1 == part_starts[current_part + 1];
  // With part starts 0, 4, 9, point 3 is the last of part 0 and moves current_part to 1, so point
  // 4 is seen as a first. A part of one point is first and last at once.
  if (last_of_part) current_part++;
  const F64* p = &points[static_cast<size_t>(dimensions) * current_point];
  x = p[0];
  y = p[1];
  if (dimensions == 3) z = p[2];
  current_point++;
  return true;
}

bool LASoverlaySHP::close()
{
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<I32>().swap(part_starts);
  std::vector<F64>().swap(points);
  std::vector<U8>().swap(content);
  dimensions = 0;
  records_read = -1;
  number_of_parts = -1;
  current_part = -1;
  number_of_points = -1;
  current_point = -1;
  // Standard input belongs to the process and is left open.
  if (file && !from_stdin) fclose(file);
  file = nullptr;
  from_stdin = false;
  attributes.reset();
  return true;
}
