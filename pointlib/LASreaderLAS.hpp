#ifndef POINTLIB_LASREADERLAS_HPP
#define POINTLIB_LASREADERLAS_HPP

#include <cstdio>
#include <istream>

#include "codec/decompress_selective.hpp"
#include "pointlib/LASreader.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class LASreadPoint;

// Reads LAS files, raw or Corvex-compressed, from a file name, an open FILE, an input stream or any
// byte stream. Open reads and checks the header, the variable-length records, the user data, the
// extended records and the records the library interprets, sets up the point and the point reader,
// and loads a spatial index stored inside a compressed file. read_point_default then delivers the
// points one by one.
//
// Every open by name, FILE or istream ends in the virtual open from a byte stream, which the
// rescaling and reoffsetting readers override. A reader is opened once; `close` lets it be opened
// again.
class LASreaderLAS : public LASreader
{
public:
  LASreaderLAS();
  ~LASreaderLAS() override;

  // opens the file for binary reading with a stdio buffer of io_buffer_size bytes; the reader
  // closes the file in close(true)
  bool open(const char* file_name, I32 io_buffer_size = 262144, bool peek_only = false,
            U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);
  // reads from an open file (the standard input too); the caller closes it
  bool open(FILE* file, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);
  // reads from a standard input stream; the caller keeps it
  bool open(std::istream& stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);
  // reads from a byte stream, which the reader owns from now on (deleted by close(true)). With
  // peek_only only the fixed header and the user data in it are read. decompress_selective names
  // the point fields the point reader must decode.
  virtual bool open(ByteStreamIn* stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);

  // 2 for compressed point data, else 1
  I32 get_format() const override;
  // refuses negative positions and positions at or past point_total
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;
  // true when the points ended before the count the header announced, or damaged data was met
  bool has_error() const override { return read_failed; }

protected:
  FILE* file = nullptr;            // the file opened by name, or null
  ByteStreamIn* stream = nullptr;  // owned
  LASreadPoint* reader = nullptr;  // owned
  bool end_checked = false;        // the end of the point data was checked once
  bool read_failed = false;        // reading ended early or met damaged data
  I64 point_block_end = -1;        // the points that fit before the extended records, -1: no bound
  bool more_points_follow = false; // whole raw records follow the announced points

private:
  // the steps of open: the VLRs with the records the library interprets, the EVLRs, and the
  // spatial index among the compressor's special EVLRs
  bool read_vlrs();
  bool read_evlrs();
  void read_special_evlrs();
  void bound_point_block();
  // checks once that the point data ended where it should; false after its ERROR line
  bool check_end();
};

#endif
