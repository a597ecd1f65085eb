#ifndef POINTLIB_FORMATS_LASWRITERBIN_HPP
#define POINTLIB_FORMATS_LASWRITERBIN_HPP

#include <cstdio>
#include <memory>

#include "io/formats/LASwriterSide.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASpoint;

// Writes BIN point files: the 56-byte header, then one record per point (20-byte records with the
// parse text "ts16", else 16-byte records), with a time behind each record for point types with GPS
// times and a colour for point types with RGB. The units (integer steps per coordinate unit) come from
// the finest scale factor, at least 1. A coordinate or time the record cannot hold fails the write.
// `close` puts the count written into the header; on an output that cannot seek a count that differs
// from the announced one is an error.
class LASwriterBIN : public LASwriterSide
{
public:
  LASwriterBIN() = default;
  ~LASwriterBIN() override;

  bool open(const char* file_name, const LASheader* header, const char* parse_text = nullptr,
            U32 io_buffer_size = 262144);
  bool open(FILE* file, const LASheader* header, const char* parse_text = nullptr);

  bool write_point_default(const LASpoint* point) override;
  I64 close(bool update_npoints = true) override;

private:
  bool write_header(const LASheader* header, const char* parse_text);

  std::unique_ptr<ByteStreamOutFileLE> stream;
  I32 version = 0;
  I32 units = 1;
  F64 origin[3] = {0, 0, 0};
  bool has_time = false;
  bool has_colour = false;
  I64 announced = 0;
};

#endif
