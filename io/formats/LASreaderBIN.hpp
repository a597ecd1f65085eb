#ifndef POINTLIB_FORMATS_LASREADERBIN_HPP
#define POINTLIB_FORMATS_LASREADERBIN_HPP

#include <cstdio>
#include <memory>

#include "io/formats/LASreaderSide.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/types.hpp"

// Reads BIN point files (".bin"): the 56-byte header gives the count, the units (integer steps per
// coordinate unit), the origin and whether times and colours follow each record. The header's
// bounding box comes from a sample of records and grows while the points are read.
//
// The rescale and reoffset forms change the header's scale factors and offsets after the header is
// read, and every point's coordinates are brought from the file's grid to the header's (checked).
// A file that ends before its announced points ends with its error line and has_error().
class LASreaderBIN : public LASreaderSide
{
public:
  LASreaderBIN() = default;
  ~LASreaderBIN() override;

  // opens the file, reads its header into `header` and stands at the first point; false after a
  // message of its own. Opening again starts the file over.
  virtual bool open(const char* file_name);

  I32 get_format() const override { return 3; }
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream.get(); }
  void close(bool close_stream = true) override;
  bool read_point_default() override;

private:
  bool read_header(const char* file_name);
  bool read_record();

  FILE* file = nullptr;
  std::unique_ptr<ByteStreamInFileLE> stream;
  I32 version = 0;
  bool has_time = false;
  bool has_colour = false;
  U32 record_size = 0;
};

// The same points with the requested scale factors, offsets, or both.
using LASreaderBINrescale = LASreaderRescale<RequantizedReader<LASreaderBIN>>;
using LASreaderBINreoffset = LASreaderReoffset<RequantizedReader<LASreaderBIN>>;
using LASreaderBINrescalereoffset = LASreaderRescaleReoffset<RequantizedReader<LASreaderBIN>>;

#endif
