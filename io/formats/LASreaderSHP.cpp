/*
 * Delivers the vertices of a point or multipoint shapefile one at a time as LAS points. open()
 * checks the main header, takes the shape type and bounding box from it and derives the quantizer
 * and an estimated point count. read_point_default() hands out the vertices of the current record
 * and, once they run out, calls read_record(), which loads a whole record and has parse_content()
 * unpack it. A record that cannot be read sets the failed flag, and no more points come until the
 * next open() or reopen().
 */
#include "io/formats/LASreaderSHP.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cstring>
#include <new>

#include "io/fopen_compressed.hpp"
#include "io/formats/piped_input.hpp"
#include "io/input_warnings.hpp"
#include "pointlib/error_line.hpp"

namespace {

// In the 16-bit words of the file's length field this is 50, the figure the count estimates in
// open() build on.
const size_t MAIN_HEADER_SIZE = 100;
const I32 FILE_CODE = 9994;
const I32 VERSION = 1000;
// the shape type of an empty record
const I32 NULL_SHAPE = 0;

// The casts to U32 come before the shifts because a byte of 128 or more shifted by 24 does not fit
// a signed int. The bytes 0, 0, 39, 10 give 39 * 256 + 10 = 9994.
I32 big_i32(const U8* at)
{
  return static_cast<I32>((static_cast<U32>(at[0]) << 24) | (static_cast<U32>(at[1]) << 16) |
                          (static_cast<U32>(at[2]) << 8) | at[3]);
}

// memcpy reads from any alignment but keeps the host's byte order, so this relies on a
// little-endian machine, as little_f64() does.
I32 little_i32(const U8* at)
{
  I32 value;
  std::memcpy(&value, at, 4);
  return value;
}

F64 little_f64(const U8* at)
{
  F64 value;
  std::memcpy(&value, at, 8);
  return value;
}

// Types 21 and 28 carry measures but no z, so their points get z 0.
bool has_z(I32 type) { return type == 11 || type == 18; }

bool is_multipoint(I32 type) { return type == 8 || type == 18 || type == 28; }

}  // namespace

LASreaderSHP::~LASreaderSHP() { clean(); }

void LASreaderSHP::close(bool)
{
  if (file == nullptr) return;
  // The pipe has to be drained while its handle is still open.
  if (piped) drain_pipe(file);
  std::fclose(file);
  file = nullptr;
}

// Leftover vertices must go too, or the next file would begin with the rest of the old record.
void LASreaderSHP::clean()
{
  close(true);
  vertices.clear();
  next_vertex = 0;
}

// Keeps the header, the point count and shape_type of an earlier successful open(), so the main
// header is only read past here and not checked again.
bool LASreaderSHP::reopen(const char* file_name)
{
  clean();
  name = file_name;
  file = fopen_compressed(file_name, "rb", &piped);
  if (file == nullptr)
  {
    print_error("ERROR: cannot reopen file '%s'\n", file_name);
    return false;
  }
  struct stat status;
  // Only a regular file has a size to hold record lengths against. Otherwise it stays -1 and
  // read_record() leaves that comparison out.
  file_size = (!piped && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) ? status.st_size : -1;
  U8 main[MAIN_HEADER_SIZE];
  if (std::fread(main, 1, MAIN_HEADER_SIZE, file) != MAIN_HEADER_SIZE) return false;
  position = MAIN_HEADER_SIZE;
  points_read = 0;
  failed = false;
  return true;
}

bool LASreaderSHP::open(const char* file_name)
{
  if (!file_name_given(file_name)) return false;
  clean();
  name = file_name;
  failed = false;
  file = fopen_compressed(file_name, "rb", &piped);
  if (file == nullptr)
  {
    print_error("ERROR: cannot open file '%s'\n", file_name);
    return false;
  }
  struct stat status;
  file_size = (!piped && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) ? status.st_size : -1;
  header.clean();
  stamp_identity("LASreaderSHP", file_name);
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  if (!point.init(&header, 0, 20)) return false;

  U8 main[MAIN_HEADER_SIZE];
  if (std::fread(main, 1, MAIN_HEADER_SIZE, file) != MAIN_HEADER_SIZE) return false;
  position = MAIN_HEADER_SIZE;
  const I32 code = big_i32(main);
  // From here on a failed check returns with the file still open; the next open(), reopen() or the
  // destructor closes it through clean().
  if (code != FILE_CODE)
  {
    print_error("ERROR: wrong shapefile code %d != 9994\n", code);
    return false;
  }
  // The main header mixes byte orders: the file code and the file length are big-endian, the
  // fields from byte 28 on little-endian.
  const I32 version = little_i32(main + 28);
  if (version != VERSION)
  {
    print_error("ERROR: wrong shapefile version %d != 1000\n", version);
    return false;
  }
  shape_type = little_i32(main + 32);
  if (shape_type != 1 && shape_type != 8 && shape_type != 11 && shape_type != 18 && shape_type != 21 &&
      shape_type != 28)
  {
    print_error("ERROR: wrong shape type %d != 1,11,21,8,18,28\n", shape_type);
    return false;
  }
  header.min_x = little_f64(main + 36);
  header.min_y = little_f64(main + 44);
  header.max_x = little_f64(main + 52);
  header.max_y = little_f64(main + 60);
  header.min_z = has_z(shape_type) ? little_f64(main + 68) : 0.0;
  header.max_z = has_z(shape_type) ? little_f64(main + 76) : 0.0;

  // the point count estimate from the file length in 16-bit words; never below 0
  const I64 words = big_i32(main + 24);
  // A type 1 record takes 4 words of record header and 10 of content, so a file of 190 words gives
  // (190 - 50) / 14 = 10 points. The multipoint cases reckon with a single record: they subtract
  // its fixed part and divide by the words of one point, 8 for x and y and 4 more each for z and a
  // measure.
  I64 estimate = 0;
  switch (shape_type)
  {
  case 1: estimate = (words - 50) / 14; break;
  case 8: estimate = (words - 70) / 8; break;
  case 11: estimate = (words - 50) / 22; break;
  case 18: estimate = (words - 86) / 16; break;
  case 21: estimate = (words - 50) / 18; break;
  default: estimate = (words - 78) / 12; break;
  }
  if (estimate < 0) estimate = 0;
  point_total = estimate;
  header.number_of_point_records = static_cast<U32>(estimate);
  header.number_of_points_by_return[0] = static_cast<U32>(estimate);
  // The order matters: the quantizer is chosen from the box set above, and the box is then snapped
  // to that quantizer.
  populate_scale_and_offset();
  populate_bounding_box();
  points_read = 0;
  return true;
}

bool LASreaderSHP::parse_content(const std::vector<U8>& content, I32 type)
{
  vertices.clear();
  next_vertex = 0;
  const size_t size = content.size();
  if (!is_multipoint(type))
  {
    if (size < 20) return false;
    // A record too short for its z still counts as a point, with z 0.
    const F64 z = has_z(type) && size >= 28 ? little_f64(content.data() + 20) : 0.0;
    vertices = {little_f64(content.data() + 4), little_f64(content.data() + 12), z};
    return true;
  }
  if (size < 40) return false;
  const I32 n = little_i32(content.data() + 36);
  // the count must fit the content before anything is allocated
  if (n < 0 || static_cast<U64>(n) > (size - 40) / 16) return false;
  const size_t count = static_cast<size_t>(n);
  // The z values follow the x, y pairs and a 16-byte z range. With 2 points the pairs fill bytes
  // 40 to 71, the range 72 to 87, and z starts at 40 + 32 + 16 = 88.
  const size_t z_at = 40 + 16 * count + 16;
  if (has_z(type) && z_at + 8 * count > size) return false;
  vertices.resize(3 * count);
  for (size_t i = 0; i < count; i++)
  {
    vertices[3 * i] = little_f64(content.data() + 40 + 16 * i);
    vertices[3 * i + 1] = little_f64(content.data() + 48 + 16 * i);
    vertices[3 * i + 2] = has_z(type) ? little_f64(content.data() + z_at + 8 * i) : 0.0;
  }
  return true;
}

bool LASreaderSHP::read_record()
{
  while (true)
  {
    U8 record_header[8];
    const size_t got = std::fread(record_header, 1, 8, file);
    // Running out exactly between two records is the normal end; 1 to 7 bytes of a record header
    // are an error.
    if (got == 0 && std::feof(file)) return false;
    if (got != 8)
    {
      print_error("ERROR: shapefile ends inside a record header after %" PRId64 " points\n", points_read);
      fail();
      return false;
    }
    position += 8;
    const I64 content_bytes = 2 * static_cast<I64>(big_i32(record_header + 4));
    // The content must at least hold the 4-byte shape type read below. position already counts the
    // record header, so file_size - position is what is left for the content, and an absurd length
    // is refused before it is allocated.
    if (content_bytes < 4 || (file_size >= 0 && content_bytes > file_size - position))
    {
      print_error("ERROR: shapefile record of %" PRId64 " bytes does not fit the file after %" PRId64 " points\n",
                  content_bytes, points_read);
      fail();
      return false;
    }
    std::vector<U8> content;
    try
    {
      content.resize(static_cast<size_t>(content_bytes));
    }
    catch (const std::bad_alloc&)
    {
      print_error("ERROR: cannot allocate a shapefile record of %" PRId64 " bytes\n", content_bytes);
      fail();
      return false;
    }
    if (std::fread(content.data(), 1, content.size(), file) != content.size())
    {
      print_error("ERROR: shapefile ends inside a record after %" PRId64 " points\n", points_read);
      fail();
      return false;
    }
    position += content_bytes;
    const I32 type = little_i32(content.data());
    if (type != shape_type)
    {
      // null shapes and shapes of other types hold no points of this file; a null shape (an empty
      // record, which any shapefile may hold) without a word, another type once per input
      if (type != NULL_SHAPE && first_warning_for_input(name.c_str(), "shape type"))
        std::fprintf(stderr, "WARNING: wrong shape type %d != %d in record\n", type, shape_type);
      continue;
    }
    if (!parse_content(content, type))
    {
      print_error("ERROR: shapefile record of %" PRId64 " bytes is too short for its points\n", content_bytes);
      fail();
      return false;
    }
    // A multipoint record may hold 0 points; the loop then goes on to the next record.
    if (!vertices.empty()) return true;
  }
}

bool LASreaderSHP::read_point_default()
{
  if (failed || file == nullptr) return false;
  // Each vertex takes three values, hence the division by 3.
  if (next_vertex >= vertices.size() / 3 && !read_record())
  {
    // The count from open() was an estimate; now that reading has ended, it becomes the number of
    // points delivered.
    point_total = points_read;
    return false;
  }
  const F64* v = &vertices[3 * next_vertex++];
  if (!quantize_point(v[0], v[1], v[2])) return false;
  points_read++;
  return true;
}
