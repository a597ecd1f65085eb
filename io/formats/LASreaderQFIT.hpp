#ifndef POINTLIB_FORMATS_LASREADERQFIT_HPP
#define POINTLIB_FORMATS_LASREADERQFIT_HPP

#include <cstdio>
#include <memory>

#include "io/formats/LASreaderSide.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/types.hpp"

// Reads QFIT records (".qi"): two header records, then records of 10, 12 or 14 32-bit words (time,
// latitude and longitude in millionths of a degree, elevation in millimetres, signal strength, scan
// azimuth, pitch and roll), little- or big-endian. The points are of type 1 in WGS84 longitude and
// latitude with the attributes "scan azimuth", "pitch", "roll" (and "pulse width" for 12 words).
//
// The rescale and reoffset forms bring every point from the file's grid to theirs (checked). A file
// that ends inside a record warns and delivers its whole records, but answers has_error(): its last
// record was cut. A record that cannot be read ends reading with has_error().
class LASreaderQFIT : public LASreaderSide
{
public:
  LASreaderQFIT() = default;
  ~LASreaderQFIT() override;

  virtual bool open(const char* file_name);
  // the same file at its first point again
  bool reopen(const char* file_name);

  I32 get_format() const override { return 4; }
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream.get(); }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  bool has_error() const override { return cut_record || LASreaderSide::has_error(); }

private:
  bool read_header();
  bool add_attributes();
  bool read_record();
  void widen_box();

  FILE* file = nullptr;
  std::unique_ptr<ByteStreamInFileLE> stream;
  I32 record_length = 0;
  bool big_endian = false;
  I64 point_offset = 0;
  I32 azimuth_start = -1;
  I32 pitch_start = -1;
  I32 roll_start = -1;
  I32 pulse_width_start = -1;
  bool end_reached = false;
  bool cut_record = false;  // the file ends inside a record
};

// The same points with the requested scale factors, offsets, or both.
using LASreaderQFITrescale = LASreaderRescale<RequantizedReader<LASreaderQFIT>>;
using LASreaderQFITreoffset = LASreaderReoffset<RequantizedReader<LASreaderQFIT>>;
using LASreaderQFITrescalereoffset = LASreaderRescaleReoffset<RequantizedReader<LASreaderQFIT>>;

#endif
