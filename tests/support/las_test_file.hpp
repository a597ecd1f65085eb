#ifndef TESTS_SUPPORT_LAS_TEST_FILE_HPP
#define TESTS_SUPPORT_LAS_TEST_FILE_HPP

// LAS files on disk written through the LAS writer from generated points, for tests of readers
// and programs that open files by name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"

// Writes the points as a LAS file with the header (filled from the points, then set up by the test);
// the header's bounds become those of the stored coordinates. `keep`, when given, sees each point
// as it is stored, in order, before the file is written.
inline void write_las_points(const std::string& name, LASheader& header, const std::vector<GeneratedPoint>& points,
                             const std::function<void(const LASpoint&)>& keep = {})
{
  LASpoint point;
  EXPECT_TRUE(init_point(&point, &header));
  bool first = true;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (keep) keep(point);
    const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
    if (first || x < header.min_x) header.min_x = x;
    if (first || x > header.max_x) header.max_x = x;
    if (first || y < header.min_y) header.min_y = y;
    if (first || y > header.max_y) header.max_y = y;
    if (first || z < header.min_z) header.min_z = z;
    if (first || z > header.max_z) header.max_z = z;
    first = false;
  }
  LASwriterLAS writer;
  EXPECT_TRUE(writer.open(name.c_str(), &header));
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    EXPECT_TRUE(writer.write_point(&point));
  }
  EXPECT_GT(writer.close(), 0);
}

// the payload of a variable length record holding the text's bytes, allocated in the malloc family as
// the header that takes it (LASheader::add_vlr) owns and frees it
inline U8* record_payload(const char* text)
{
  const size_t size = std::strlen(text);
  U8* data = static_cast<U8*>(std::malloc(size));
  std::memcpy(data, text, size);
  return data;
}

// a generated point at the given place, every other field as the generator leaves it
inline GeneratedPoint point_at(F64 x, F64 y, F64 z)
{
  GeneratedPoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

// a change of a header made for generated points before they are written
typedef std::function<void(LASheader&)> HeaderChange;

// writes the points as a LAS file with a header made for them and then changed; a ".pcz" name is
// compressed, with the layered compressor for LAS 1.4 point types when `layered`
inline bool write_points(const std::string& name, const GeneratorOptions& options,
                         const std::vector<GeneratedPoint>& points, const HeaderChange& change, bool layered)
{
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, options, points)) return false;
  if (change) change(header);
  if (!init_point(&point, &header)) return false;
  const bool compressed = name.size() > 4 && name.compare(name.size() - 4, 4, ".pcz") == 0;
  const U32 compressor = layered && header.point_data_format >= 6 ? 3 : 2;
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header, compressed ? compressor : 0)) return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

// writes the points as a LAS file (compressed for a ".pcz" name) with a header made for them
inline bool write_las(const std::string& name, const GeneratorOptions& options,
                      const std::vector<GeneratedPoint>& points)
{
  return write_points(name, options, points, HeaderChange(), false);
}

// writes the points as a LAS file with a header made for them and then changed (compressed for a
// ".pcz" name, with the layered compressor for LAS 1.4 point types)
inline bool write_cloud(const std::string& name, const GeneratorOptions& options,
                        const std::vector<GeneratedPoint>& points, const HeaderChange& change = HeaderChange())
{
  return write_points(name, options, points, change, true);
}

// a generated point file of the given type (compressed for a ".pcz" name)
inline bool make_point_file(const std::string& name, U8 point_type, U32 count, U32 seed = 7)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = seed;
  return write_cloud(name, options, generate_point_cloud(options));
}

#endif
