#ifndef POINTLIB_LASWRITERLAS_HPP
#define POINTLIB_LASWRITERLAS_HPP

#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "codec/raw_record_run.hpp"
#include "io/LASwriter.hpp"
#include "pointlib/types.hpp"

class ByteStreamOut;
class Corvex;
class ByteStreamOutFile;
class LASwritePoint;
struct LASevlr;
struct LASvlr;

// Writes LAS 1.0 to 1.4 files with raw point records or Corvex compressed ("pcz"). `open` writes the
// header, the header's records and the library's own records (compressor, tiling, original counters)
// and sets up the point writer; `close` finishes the point data, writes the EVLRs of a LAS 1.4 file
// and patches the point count when the number written differs from the number announced.
//
// Every failure prints one "ERROR: ..." line and gives false (0 bytes from close); a full disk or a
// failed patch is never reported as success.
//
// After count_points_written the inventory counts the raw records (or the images of points) of a
// room taken in the point writer's block when the room is filled or given back, before they go on,
// and the points written outside a room (compressed output) a batch at a time, from copies of their
// leading bytes.
class LASwriterLAS : public LASwriter
{
public:
  // the stdio buffer given to files the writer opens itself
  static const I32 DEFAULT_IO_BUFFER_SIZE = 262144;

  LASwriterLAS();
  ~LASwriterLAS() override;

  // The main open. compressor: 0 raw, 1 point-wise, 2 chunked, 3 layered chunked; requested_version:
  // the item coder version (0 means 2); chunk_size: points per chunk (0 variable chunks, negative
  // keeps the record's default). The writer owns the stream from here on, also when open fails.
  bool open(ByteStreamOut* stream, const LASheader* header, U32 compressor = 0, I32 requested_version = 0,
            I32 chunk_size = -1);
  // opens the named file for binary writing with a stdio buffer of io_buffer_size bytes
  bool open(const char* file_name, const LASheader* header, U32 compressor = 0, I32 requested_version = 0,
            I32 chunk_size = -1, I32 io_buffer_size = DEFAULT_IO_BUFFER_SIZE);
  // writes to an open FILE (not owned; closed by the caller)
  bool open(FILE* file, const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = -1);
  // writes to a standard output stream object (not owned)
  bool open(std::ostream& stream, const LASheader* header, U32 compressor = 0, I32 requested_version = 0,
            I32 chunk_size = -1);
  // the null output: writes nothing and counts the bytes
  bool open(const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = -1);

  // Before open: no waveform file goes with this output, so that nothing in it may refer to waveform
  // samples. A header whose points refer to some (a point type with wave packets, and bit 1 or 2 of
  // global_encoding: the samples inside the file or in the waveform file beside it) is written
  // without those bits, without its wave packet descriptors, and with every point's wave packet zero
  // (a point without a waveform), after one WARNING. Such points are written one at a time, never as
  // raw records taken whole.
  void set_waveforms_left_out(bool left_out) { waveforms_left_out = left_out; }

  // continues the output in another FILE; only for a writer that writes to a FILE it wrapped itself
  bool refile(FILE* file);

  bool write_point_default(const LASpoint* point) override;

  // For a caller that passes points on unchanged: the raw records themselves, as LASreaderLAS hands
  // them out. Before the first point: true when the writer writes raw records of exactly the point's
  // items (types and sizes), which write_record then takes.
  bool take_records_of(const LASpoint* point);
  // writes the raw record of a point as it is, as write_point would have written the point; false
  // after a failed write, or without take_records_of
  bool write_record(const U8* record)
  {
    if (room.left && room.records)
    {
      std::memcpy(room.at, record, room.size);
      room.at += room.size;
      points_written++;
      if (--room.left) return true;
      if (hand_over_room()) return true;
      // the record whose block could not be written does not count
      points_written--;
      return false;
    }
    return write_record_after_room(record);
  }

  // write_record for `count` records back to back
  bool write_records(const U8* records, U32 count);

  void count_points_written() override;
  // counts the records in the room taken so far and the points held for counting
  void complete_inventory() override;
  bool chunk() override;
  bool update_header(const LASheader* header, bool from_inventory = false, bool rewrite_extra_bytes = false) override;
  I64 close(bool patch_point_count = true) override;
  // the last close found a failed write
  bool has_error() const override { return close_failed; }
  bool clears_wave_packets() const override { return waveform_references_cleared; }

private:
  bool close_failed = false;
  // update_header has told that the points could not be written: close does not tell it again
  bool point_failure_told = false;
  bool open_file_stream(FILE* file, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size);
  // a point of another layout than the one written: reported once, refused always (a point of an
  // output that clears wave packets is written here with a zero one)
  bool refuse_layout(const LASpoint* point);
  // write_record beyond the room already taken
  __attribute__((noinline)) bool write_record_after_room(const U8* record);
  // takes the room left in the point writer's block; false when there is none, or when its records
  // cannot be counted
  bool take_room();
  // the room taken is full: its block goes on
  __attribute__((noinline)) bool hand_over_room();
  // the records put into the room since it was taken or counted go into the inventory
  void count_room();
  // holds the leading bytes of a point written outside a room, counted a batch at a time
  void hold_head(const LASpoint* point);
  void count_heads();
  void give_back_room();
  // The steps of open, in file order; each checks or writes one part and reports its own failure.
  bool open_stream(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size);
  // The header's sizes and offsets must describe the file this writer produces. `growth`: the bytes
  // of fixed fields the header lacks for the version written, which the written header gets.
  bool check_header_layout(const LASheader& header, U8 version_minor, U32& growth) const;
  // the point layout, the compressor record it needs (if any) and the point writer for it
  bool set_up_point_writer(const LASheader& header, U32 compressor, I32 requested_version, I32 chunk_size,
                           std::unique_ptr<Corvex>& record, U8& point_type);
  // where the EVLRs go and which are written at close
  bool plan_evlrs(const LASheader& header, U64 offset);
  bool write_header_fields(const LASheader& header, U8 point_type, U32 vlr_count, U16 header_size, U32 offset);
  bool write_vlrs(const LASheader* header);
  // the compressor, tiling and original-counters records after the header's own
  bool write_own_records(const LASheader& header, const Corvex* record);
  bool write_evlrs();
  bool patch_point_count();
  bool flush_output();
  // ": <cause>" of a failed write to the output file, as the system told it (such as "No space left on
  // device"); empty when it told none
  std::string write_cause(int error_number = 0) const;
  // whether the written header keeps the legacy counts of this point type 0
  bool counts_only_in_64bit_fields(U8 point_data_format) const;
  bool update_from_inventory(const LASheader* header);
  bool update_from_header(const LASheader* header);
  bool rewrite_extra_bytes_payload(const LASheader* header);
  void release();
  // The waveform parts of open (LASwriterLAS_waveforms.cpp): whether the header's waveform
  // references are cleared, and the descriptor records then left out (count and bytes)
  void plan_waveform_references(const LASheader& header, const LASpoint& point);
  // a wave packet descriptor record, which a writer that clears waveform references leaves out
  bool leaves_out_vlr(const LASvlr& vlr) const;
  // the waveform data record inside the file, which is not carried over, and the wave packet
  // descriptor records among the EVLRs of a writer that clears waveform references
  bool leaves_out_evlr(const LASevlr& evlr) const;
  // write_point_default for a point whose wave packet is written as zero
  bool write_point_without_waveform(const LASpoint* point);

  std::unique_ptr<ByteStreamOut> stream;
  std::unique_ptr<LASwritePoint> point_writer;
  // (the room, taken in the point writer's block: what is left of it goes back to the point writer
  // before anything else asks it for work)
  FILE* file = nullptr;                      // the file the writer opened itself, closed in close
  std::unique_ptr<char[]> io_buffer;         // the stdio buffer of that file
  FILE* flushed_file = nullptr;              // the FILE under stream (owned or not), flushed in close
  ByteStreamOutFile* file_stream = nullptr;  // stream as a FILE stream when the writer wrapped a FILE
  std::ostream* ostream = nullptr;           // the stream object under stream, flushed in close
  I64 header_start = 0;                      // stream position of the first header byte
  bool las14_fields = false;                 // the header was written as LAS 1.4
  bool new_point_type = false;               // ... with a point data format above 5
  U8 written_version_minor = 0;              // the minor version the header was written with
  bool compressed = false;                   // the point data is Corvex compressed
  I64 evlr_start = 0;                        // start of the first EVLR as written by open
  U32 evlr_count = 0;                        // EVLRs to write at close
  const LASevlr* evlrs = nullptr;            // the opened header's EVLRs (not owned)
  I64 extra_bytes_payload_start = -1;        // where open wrote the extra-bytes record's payload
  U32 extra_bytes_payload_size = 0;          // ... and its length
  bool layout_reported = false;              // a point of another layout was reported once
  bool count_written = false;                // count_points_written was called
  bool extended_records = false;             // the records' return number has 4 bits (LAS 1.4 point types)
  U32 room_uncounted = 0;                    // records the room held when it was taken or last counted
  std::vector<U8> point_heads;               // the leading bytes of points held for counting
  U32 heads_held = 0;                        // ... and how many points they are
  // waveforms (LASwriterLAS_waveforms.cpp)
  bool waveforms_left_out = false;           // set_waveforms_left_out
  bool waveform_references_cleared = false;  // this output clears the header's and points' references
  bool waveform_record_left_out = false;     // the waveform data record among the EVLRs is not written
  U32 descriptors_left_out = 0;              // wave packet descriptor records left out
  U32 descriptor_bytes_left_out = 0;         // ... with their record headers
  U32 evlrs_listed = 0;                      // the header's EVLRs, of which evlr_count are written
  U32 wave_packet_item = 0;                  // the item of the points' wave packet
  std::vector<const U8*> cleared_point;      // the item pointers of a point with a zero wave packet
};

#endif
