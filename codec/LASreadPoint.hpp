#ifndef CODEC_LASREADPOINT_HPP
#define CODEC_LASREADPOINT_HPP

#include <string>

#include "codec/chunk_decoder.hpp"
#include "codec/chunk_table_reader.hpp"
#include "codec/chunks_ahead.hpp"
#include "codec/raw_block_reader.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/decompress_selective.hpp"
#include "pointlib/types.hpp"

class Corvex;

// Reads the point records of a LAS point block one at a time into a point's item blocks, from
// raw records or from compressed data. For compressed data it keeps the chunk bookkeeping: it
// loads the chunk table at the first chunk start, checks every chunk start against it, resumes
// at the next chunk after a corrupt one, and positions on any point by chunk.
//
// Compressed point data: for chunked compressors an I64 with the chunk table's offset, then the
// chunks (a raw first point, then one coded stream, or for layered chunks a U32 point count, the
// layer sizes and the layer bytes), then the chunk table (U32 version 0, U32 number of chunks and
// one coded stream of point counts and byte lengths). A writer that could not seek back appends
// the table's offset as the last 8 bytes and leaves -1 in the I64.
//
// The chunks of a file whose chunk table is known are decoded ahead on worker threads (as many as
// coder_threads() allows), each with coders of its own, into raw records that are then handed out
// in order. Only a chunk that decoded completely and ended exactly where the table says is taken
// from a worker; any other chunk, and the last two tabled chunks, are decoded on the calling
// thread, so every point, error and message is exactly the one that decoding alone gives.
//
// It composes one object per job: the raw records in blocks (RawBlockReader), the chunk table
// (ChunkTableReader), the decoding of one chunk (ChunkDecoder) and the decode-ahead workers (ChunksAhead);
// which of them delivers the next point is the path it is on.
class LASreadPoint
{
public:
  explicit LASreadPoint(U32 decompress_selective = DECOMPRESS_SELECTIVE_ALL);
  ~LASreadPoint();
  LASreadPoint(const LASreadPoint&) = delete;
  LASreadPoint& operator=(const LASreadPoint&) = delete;

  // record may be null (raw data without a compressor record); otherwise items must be its own array
  bool setup(U32 num_items, const LASitem* items, const Corvex* record = nullptr);
  // raw_records: how many raw records the caller will read at most; a file stream then delivers
  // them in blocks of many records (0: one record at a time)
  bool init(ByteStreamIn* instream, U64 raw_records = 0);
  // point holds one pointer per item: where that item's bytes go
  bool read(U8* const* point)
  {
    // a raw record already read ahead goes straight into the point; everything else takes the long way
    if (raw.read_waiting(point)) return true;
    return read_next(point);
  }
  // the next raw record when it is already read ahead; false when none is waiting
  bool read_waiting(U8* const* point) { return raw.read_waiting(point); }
  // Takes up to `most` of the raw records read ahead and waiting as a run; they count as read. The
  // run stays valid until the next call of any other member, before which what is left of it must be
  // given back. False when none is waiting.
  bool take_waiting(U32 most, RawRecordRun& run) { return raw.take_waiting(most, run); }
  // the records of a run taken that the caller did not move: they are read next
  void give_back(RawRecordRun& run) { raw.give_back(run); }
  // Before the first point: raw records are kept as the file holds them, none converted ahead into
  // images, and the runs taken say that they hold records (without it, none does).
  void want_records() { raw.want_records(); }
  // a raw record of the layout into the item blocks of a point, as read would have moved it
  void record_to_point(const U8* record, U8* const* point) const { raw.layout().to_point(record, point); }
  // current is the index of the next point the caller would read
  bool seek(U32 current, U32 target);
  // After the last point wanted: the last chunk must end where the next one is tabled (false
  // otherwise, with the error text). Whether the data holds points beyond it is then told by
  // points_remain.
  bool check_end();
  // after check_end: the chunks hold points after the ones read (a count stated for the chunk, the
  // chunk table, a chunk of fixed size that is not the last, or further points decoded up to the
  // end of the chunk say so)
  bool points_remain() const { return points_beyond; }
  // the chunks are read where a whole chunk table places them; otherwise one after the other, as they
  // are met, and only what follows the last one read tells whether the data ends there
  bool chunks_tabled() const { return table.chunks_end_checked(); }
  // where compressed data without a chunk table ends (the next part of the file), -1 when unknown
  void set_data_end(I64 end) { data_end = end; }
  // After check_end found no points beyond the ones read: reads past the chunk table that follows
  // the last chunk (and the table's offset that a writer which could not seek back put after it),
  // so that the stream stands where the compressed data ends (PASSED). Point-wise data without chunks
  // ends with its chunk. A table the stream ends in (or data that ended inside the table's offset) and
  // a table whose entries are wrong leave the warning of a corrupt chunk table (CUT, DAMAGED), as a
  // file's damaged table does when it is loaded; NOT_THE_TABLE where the data there is not the table.
  ChunkTableReader::StoredTable pass_chunk_table();
  bool done();

  // the text of the last failure and of a survived problem, or null
  const char* error_text() const { return error_message.empty() ? nullptr : error_message.c_str(); }
  const char* warning_text() const { return warning_message.empty() ? nullptr : warning_message.c_str(); }

  // chunk size that means "variable chunk sizes, given by the chunk table"
  static const U32 VARIABLE_CHUNKS = 0xFFFFFFFFu;

private:
  // where the next point comes from
  enum class Path : U8
  {
    RAW,          // raw records, delivered from blocks
    NOT_STARTED,  // compressed: no chunk started since init; the next read starts one
    CHUNK_START,  // the next point is a chunk's first: read raw, then the coders start
    CODED,        // inside a chunk: the coders decode each point
    CODED_LAST,   // inside the last known chunk: every point must come from the chunk's own data
    FROM_WORKER,  // the chunk came decoded from a worker: its records wait in the raw block
    SPENT,        // the coders can decode no further (a read failed with no next chunk to go on at,
                  // or the end was checked): reads fail and seeks start a chunk afresh
  };
  // what the end of a chunk led to
  enum class ChunkTurn : U8
  {
    STARTED,     // the next chunk starts: its first point is read next
    HANDED_OUT,  // a chunk decoded ahead gave the point
    NO_TABLE,    // no chunk can start: the chunk table could not be loaded
  };

  bool read_next(U8* const* point);
  bool read_in_chunk(U8* const* point);
  void read_further(U8* const* point, bool layered);
  void check_last_chunk_end(bool layered);
  ChunkTurn next_chunk(U8* const* point);
  bool read_failed(int thrown);
  bool start_chunk();
  // the current chunk is the last one known: its points are checked against the end of the data
  // the end of the chunks that only the offset in front of them gave lies inside them: the table is corrupt
  void forget_chunks_end();
  bool last_known_chunk() const { return current_chunk + 2 >= table.tabled(); }
  bool take_decoded_chunk(U8* const* point);
  void stop_decoding_ahead();
  // what check_end learns of the points after the ones read
  bool points_left_in_chunk(bool layered);
  bool decodes_to_chunk_end();
  bool chunk_follows(I64 chunk_end) const;
  bool holds_points_unread();

  U32 decompress_selective;
  ByteStreamIn* instream = nullptr;
  RawBlockReader raw;
  ChunkDecoder coders;
  ChunkTableReader table;
  ChunksAhead ahead;
  Path path = Path::RAW;

  U32 record_chunk_size = VARIABLE_CHUNKS;  // chunk size of the compressor record, for every init
  bool chunked = false;                     // compressors 2 and 3: an I64 table offset, chunks and a chunk table
  U32 chunk_size = VARIABLE_CHUNKS;
  U32 chunk_count = 0;
  U32 current_chunk = 0;
  U32 layered_chunk_points = 0;  // the point count the current layered chunk states
  I64 point_start = 0;           // raw: where the records start; compressed: where the current chunk began
  U32 point_size = 0;
  I64 data_end = -1;           // where compressed data without a chunk table ends, -1: unknown
  I64 table_start = -1;        // after check_end: where the last chunk ended, -1: unknown
  I64 point_end = 0;           // where the decoding of the last point of the current chunk ended
  bool points_beyond = false;  // check_end found points after the ones read

  std::string error_message;
  std::string warning_message;
};

#endif
