#ifndef POINTLIB_FORMATS_LASREADERSHP_HPP
#define POINTLIB_FORMATS_LASREADERSHP_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "io/formats/LASreaderSide.hpp"
#include "pointlib/types.hpp"

// Reads the vertices of an ESRI shapefile of points or multipoints (with or without z and measures)
// as points of type 0. Each record is read by its content length: null records are skipped with a
// warning, records of other shape types are skipped, and a record whose counts do not fit its content
// ends reading. The header's quantizer comes from the main header's bounding box. A file that ends
// inside a record answers has_error().
class LASreaderSHP : public LASreaderSide
{
public:
  LASreaderSHP() = default;
  ~LASreaderSHP() override;

  virtual bool open(const char* file_name);
  bool reopen(const char* file_name);

  I32 get_format() const override { return 7; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  void clean();

private:
  // reads records until one holds points; false at the end of the file or after an error line
  bool read_record();
  // the vertices of one record's content; false when its counts do not fit the content
  bool parse_content(const std::vector<U8>& content, I32 type);

  FILE* file = nullptr;
  std::string name;  // the input's, for the warnings said once per input
  bool piped = false;
  I32 shape_type = 0;
  I64 file_size = -1;         // -1 when the input cannot tell
  I64 position = 0;           // bytes read so far
  std::vector<F64> vertices;  // x, y, z of the current record's points
  size_t next_vertex = 0;
};

// The same points with the requested scale factors, offsets, or both.
using LASreaderSHPrescale = LASreaderRescale<RequantizedReader<LASreaderSHP>>;
using LASreaderSHPreoffset = LASreaderReoffset<RequantizedReader<LASreaderSHP>>;
using LASreaderSHPrescalereoffset = LASreaderRescaleReoffset<RequantizedReader<LASreaderSHP>>;

#endif
