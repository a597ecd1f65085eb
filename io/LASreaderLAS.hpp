#ifndef POINTLIB_LASREADERLAS_HPP
#define POINTLIB_LASREADERLAS_HPP

#include <cstdio>
#include <istream>
#include <memory>
#include <string>

#include "codec/raw_record_run.hpp"
#include "io/LASreader.hpp"
#include "pointlib/decompress_selective.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class LASheader;
class LASreadPoint;
struct LASvlr;
struct LASevlr;

// Whether a LAS 1.4 header contradicts itself: a legacy count (of the points, or of one return
// number) that is not 0 and not its 64-bit count. One of the two was damaged, and the header cannot
// tell which; a copy of the points must count them to get its counts right.
bool header_counts_contradict(const LASheader& header);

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
  // peek_only only the header, the VLRs and the user data up to the points are read, without
  // warnings about the records. decompress_selective names
  // the point fields the point reader must decode.
  virtual bool open(ByteStreamIn* stream, bool peek_only = false, U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);

  // 2 for compressed point data, else 1
  I32 get_format() const override;
  // refuses negative positions and positions at or past point_total
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream.get(); }
  void close(bool close_stream = true) override;
  bool read_point_default() override;

  // For a caller that passes most points on unchanged and looks at few of them closely, such as their
  // stored coordinates: the raw records themselves, without moving each into `point`.
  // Before the first point: prepares the reader to hand out records. True for raw point data read
  // without filter, transform, area or rescaling, which then stays as the file holds it (none of it
  // is converted ahead into images).
  bool hand_out_records();
  // The raw record of the next point as the file holds it, which counts as read; `point` keeps the
  // point before. Null where no record waits in memory (at the end of each block and for the last
  // point) and always without hand_out_records: read_point then reads the next point as usual. The
  // record stays valid until the next call of any other member.
  const U8* read_record()
  {
    if (waiting.left && waiting.records)
    {
      waiting.left--;
      const U8* record = waiting.at;
      waiting.at += waiting.step;
      points_read++;
      return record;
    }
    return read_record_after_run();
  }
  // Every raw record waiting in memory at once, as read_record would hand them out one by one: their
  // number, and the first of them in *records, the others after it back to back (each of the point's
  // record_size). All of them count as read. 0 where read_record would answer null. The records stay
  // valid until the next call of any other member but record_to_point.
  U32 read_records(const U8** records);
  // Gives the last `count` records that read_records handed out back unused: they come again and no
  // longer count as read. Only right after read_records (and record_to_point).
  void unread_records(U32 count)
  {
    waiting.at -= static_cast<size_t>(count) * waiting.step;
    waiting.left += count;
    points_read -= count;
  }
  // a record from read_record into `point`, as read_point would have read it
  void record_to_point(const U8* record);

  // true when the points ended before the count the header announced, damaged data was met, or
  // the spatial index turned out to belong to other points
  bool has_error() const override { return read_failed || index_does_not_match() || transform_failed(); }

protected:
  FILE* file = nullptr;                  // the file opened by name, or null
  std::unique_ptr<ByteStreamIn> stream;  // the stream the points come from
  std::unique_ptr<LASreadPoint> reader;  // the point reader over it, while open
  // (the raw records waiting, kept by the base: what is left of them goes back to the point reader
  // before anything else asks it for points)
  bool end_checked = false;         // the end of the point data was checked once
  bool read_failed = false;         // reading ended early or met damaged data
  I64 point_block_end = -1;         // the points that fit before the extended records, -1: no bound
  bool more_points_follow = false;  // whole raw records, or compressed points, follow the announced points
  std::string opened_name;          // the name of the file opened by name, or empty
  I64 evlr_end = -1;                // where the EVLRs read from a file end, -1: none read

private:
  // The steps of open, in file order; each reads or checks one part and reports its own failure.
  // the fixed header fields of the file's version and the user data inside the header
  bool read_header_fields();
  // one WARNING line for a non-zero legacy point count that is not the 64-bit one, one for the counts by return
  void warn_about_contradicting_counts() const;
  bool read_user_data_in_header(U32 fixed_size);
  // the VLRs with the records the library interprets (with their warnings when `check`), then the
  // user data up to the point data
  bool read_vlrs(bool check = true);
  bool read_vlr_payload(LASvlr& vlr, U32 slot);
  bool read_user_data_after_header();
  // the EVLRs, which follow the point data; a payload must lie inside the `size` bytes of the file
  bool read_evlrs();
  void skip_evlrs();
  // the EVLRs start beyond the end of the data, which is at `end`: one ERROR line; false
  bool evlrs_start_beyond_end(I64 end) const;
  // On a stream that cannot seek, which stands at the first EVLR: reads past the EVLRs that open could
  // not read, as open reads them from a file; false after the ERROR line of the field the data ends in.
  bool pass_unread_evlrs();
  // On a stream that cannot seek, which stands at or before `evlr_start`: reads up to the EVLRs and past
  // them; false after the ERROR line of EVLRs that start beyond the end of the data, or of the field the
  // data ends in.
  bool pass_evlrs_at(U64 evlr_start);
  bool read_evlr_payload(LASevlr& evlr, U32 slot, I64 size);
  // the point layout the compressor record or the point type gives must be one this reader knows
  bool check_point_layout();
  // sets up the point and the point reader, loads a spatial index stored among the compressor's
  // special EVLRs and bounds the raw point block
  bool start_point_reader(U32 decompress_selective);
  void read_special_evlrs();
  void bound_point_block();
  // checks once that the point data ended where it should; false after its ERROR line
  bool check_end();
  // after the last point announced: whether whole records of data follow what the header announces
  bool data_follows_announced();
  // read_point_default beyond the common case of a run of raw records already taken; kept out of
  // line, so that the common case saves no registers
  __attribute__((noinline)) bool read_point_after_run();
  // read_record beyond a run of records already taken
  __attribute__((noinline)) const U8* read_record_after_run();
  // takes a new run of the records waiting, up to the last announced point and the extended records
  bool take_waiting_run();
  bool read_point_in_full();
  void give_back_waiting();
};

#endif
