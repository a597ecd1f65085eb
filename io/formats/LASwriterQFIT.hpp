#ifndef POINTLIB_FORMATS_LASWRITERQFIT_HPP
#define POINTLIB_FORMATS_LASWRITERQFIT_HPP

#include <cstdio>
#include <memory>

#include "io/formats/LASwriterSide.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASpoint;

// Writes QFIT records (little-endian) from points in longitude and latitude: time in milliseconds,
// latitude and longitude in millionths of a degree, elevation in millimetres, intensity, and the
// scan azimuth, pitch and roll from the attributes of those names (the azimuth from the scan angle
// when there is none). A time or a coordinate a record cannot hold fails the write with an error line.
class LASwriterQFIT : public LASwriterSide
{
public:
  LASwriterQFIT() = default;
  ~LASwriterQFIT() override;

  // version: the record length 40, 48 or 56; 0 chooses 40, or 48 with a "pulse width" attribute
  bool open(const char* file_name, const LASheader* header, I32 version = 0, U32 io_buffer_size = 65536);
  bool open(FILE* file, const LASheader* header, I32 version = 0);

  bool write_point_default(const LASpoint* point) override;
  I64 close(bool patch_point_count = true) override;

private:
  bool write_header(const LASheader* header, I32 version);

  std::unique_ptr<ByteStreamOutFileLE> stream;
  I32 record_length = 40;
  bool requantize = false;
  I32 azimuth_start = -1;
  I32 pitch_start = -1;
  I32 roll_start = -1;
  I32 pulse_width_start = -1;
};

#endif
