/*
 * Derives the name of the index file beside a point file, checks the container's signature and
 * steps a reader through stretches of point numbers. The three read overloads hand over from name
 * to open file to stream, where the bytes are examined. All of this turns on have_interval: while
 * it is false, seek_next must obtain a stretch before the reader goes on.
 */
#include "transform/LASindex.hpp"

#include <cstring>

#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/LASreader.hpp"

// the signature at the start of an index container
static const char INDEX_SIGNATURE[4] = {'L', 'A', 'S', 'X'};

LASindex::LASindex() = default;

LASindex::~LASindex() = default;

std::string LASindex::get_index_file_name(const char* file_name)
{
  std::string name(file_name ? file_name : "");
  if (name.find(".las") != std::string::npos || name.find(".pcz") != std::string::npos)
  {
    name.back() = 'x';
  }
  else if (name.find(".LAS") != std::string::npos || name.find(".PCZ") != std::string::npos)
  {
    name.back() = 'X';
  }
  else if (name.size() >= 3)
  {
    // Mixed case such as "tile.Las" lands here and becomes "tile.lax"; a name shorter than three
    // characters has no tail to cut and is replaced whole.
    name.replace(name.size() - 3, 3, "lax");
  }
  else
  {
    name = "lax";
  }
  return name;
}

bool LASindex::read(const char* file_name)
{
  if (file_name == nullptr) return false;
  const std::string index_name = get_index_file_name(file_name);
  // most point files have no index beside them: that is no error
  FILE* file = std::fopen(index_name.c_str(), "rb");
  if (file == nullptr) return false;
  const bool ok = read(file);
  if (!ok) std::fprintf(stderr, "ERROR (LASindex): cannot read '%s'\n", index_name.c_str());
  std::fclose(file);
  return ok;
}

bool LASindex::read(FILE* file)
{
  if (file == nullptr) return false;
  ByteStreamInFileLE stream(file);
  return read(&stream);
}

bool LASindex::read(ByteStreamIn* stream)
{
  if (stream == nullptr) return false;
  have_interval = false;
  cells = 0;
  char signature[4];
  try
  {
    stream->getBytes(reinterpret_cast<U8*>(signature), 4);
  }
  catch (...)
  {
    std::fprintf(stderr, "ERROR (LASindex): reading signature\n");
    return false;
  }
  if (std::memcmp(signature, INDEX_SIGNATURE, 4) != 0)
  {
    // The four bytes carry no terminating NUL, so the precision in %4.4s keeps the print inside
    // the array.
    std::fprintf(stderr, "ERROR (LASindex): wrong signature %4.4s instead of 'LASX'\n", signature);
    return false;
  }
  U32 version;
  try
  {
    stream->get32bitsLE(reinterpret_cast<U8*>(&version));
  }
  catch (...)
  {
    std::fprintf(stderr, "ERROR (LASindex): reading version\n");
    return false;
  }
  // the quadtree and interval records that follow are not understood yet: no index is loaded
  return false;
}

bool LASindex::intersect_rectangle(F64, F64, F64, F64)
{
  have_interval = false;
  cells = 0;
  return false;
}

bool LASindex::intersect_tile(F32, F32, F32)
{
  have_interval = false;
  cells = 0;
  return false;
}

bool LASindex::intersect_circle(F64, F64, F64)
{
  have_interval = false;
  cells = 0;
  return false;
}

bool LASindex::next_interval()
{
  have_interval = false;
  full = 0;
  total = 0;
  return false;
}

bool LASindex::seek_next(LASreader* reader)
{
  // Only a call without a current stretch seeks; within one the reader reads on. With end at 12,
  // the call that sees points_read at 12 clears the flag but still returns true, so that point is
  // read and the next call asks for another stretch.
  if (!have_interval)
  {
    if (!next_interval()) return false;
    reader->seek(start);
  }
  // the stretch is finished once its last point is about to be read
  if (reader->points_read == static_cast<I64>(end)) have_interval = false;
  return true;
}
