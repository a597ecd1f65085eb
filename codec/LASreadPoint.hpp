#ifndef CODEC_LASREADPOINT_HPP
#define CODEC_LASREADPOINT_HPP

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codec/LASitem.hpp"
#include "codec/LASitemReader.hpp"
#include "codec/decompress_selective.hpp"
#include "codec/raw_record.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class Corvex;
class LASitemReaderRaw;
class LASpoint;
class RawReadAhead;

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
    if (read_waiting(point)) return true;
    return read_next(point);
  }
  // the next raw record when it is already read ahead; false when none is waiting
  bool read_waiting(U8* const* point)
  {
    if (raw_block_next == raw_block_records) return false;
    raw_mover(raw_layout, raw_records_at + static_cast<size_t>(raw_block_next) * raw_step, point);
    raw_block_next++;
    return true;
  }
  // Takes up to `most` of the raw records read ahead and waiting as a run; they count as read. The
  // run stays valid until the next call of any other member, before which what is left of it must be
  // given back. False when none is waiting.
  bool take_waiting(U32 most, RawRecordRun& run)
  {
    const U32 count = std::min(most, raw_block_records - raw_block_next);
    if (count == 0) return false;
    run.at = raw_records_at + static_cast<size_t>(raw_block_next) * raw_step;
    run.left = count;
    run.step = raw_step;
    run.mover = raw_mover;
    run.layout = &raw_layout;
    run.records = raw_are_records && records_wanted;
    raw_block_next += count;
    return true;
  }
  // the records of a run taken that the caller did not move: they are read next
  void give_back(RawRecordRun& run)
  {
    raw_block_next -= run.left;
    run.left = 0;
  }
  // Before the first point: raw records are kept as the file holds them, none converted ahead into
  // images, and the runs taken say that they hold records (without it, none does).
  void want_records() { records_wanted = true; }
  // a raw record of the layout into the item blocks of a point, as read would have moved it
  void record_to_point(const U8* record, U8* const* point) const { raw_layout.to_point(record, point); }
  // current is the index of the next point the caller would read
  bool seek(U32 current, U32 target);
  // after the last point: the last chunk must end where the next one is tabled
  bool check_end();
  bool done();

  // the text of the last failure and of a survived problem, or null
  const char* error_text() const { return error_message.empty() ? nullptr : error_message.c_str(); }
  const char* warning_text() const { return warning_message.empty() ? nullptr : warning_message.c_str(); }

  // chunk size that means "variable chunk sizes, given by the chunk table"
  static const U32 VARIABLE_CHUNKS = 0xFFFFFFFFu;

  // the chunk table: its version, and the integer compressor that codes each chunk's point count
  // (context 0, variable chunks only) and byte length (context 1), each predicted by the chunk before
  static const U32 CHUNK_TABLE_VERSION = 0;
  static const U32 CHUNK_TABLE_BITS = 32;
  static const U32 CHUNK_TABLE_CONTEXTS = 2;
  static const U32 CHUNK_TABLE_BITS_HIGH = 8;
  static const U32 CHUNK_TABLE_RANGE = 0;

private:
  struct DecodedChunk;
  class ChunkWorkers;

  bool read_next(U8* const* point);
  bool start_chunk();
  bool load_chunk_table();
  U32 find_chunk(U32 target, U32 low, U32 high) const;
  void read_first_point_of_chunk(U8* const* point, U32& context);
  void start_chunk_decoder();
  I64 decoded_position() const;
  void reset_chunk_table();
  void read_raw(U8* const* point);
  void fill_raw_block();
  // the records of the block lie at `records`
  void take_records_at(const U8* records);
  // decoding ahead on workers
  bool take_decoded_chunk(U8* const* point);
  bool start_workers();
  void decode_ahead();
  void stop_decoding_ahead();
  void decode_chunk(DecodedChunk& chunk);
  bool start_read_ahead();
  bool take_block_read_ahead();
  void stop_read_ahead();

  ByteStreamIn* instream = nullptr;
  U32 num_items = 0;
  LASitemReader* const* readers = nullptr;  // the raw or the coded readers, or null when a chunk starts
  std::vector<std::unique_ptr<LASitemReaderRaw>> raw_readers;
  std::vector<std::unique_ptr<LASitemDecoder>> coded_readers;
  std::vector<LASitemReader*> raw_list;
  std::vector<LASitemReader*> coded_list;
  std::unique_ptr<ArithmeticDecoder> dec;
  bool layered = false;

  U32 record_chunk_size = VARIABLE_CHUNKS;  // chunk size of the compressor record, for every init
  bool chunked = false;                     // compressors 2 and 3: an I64 table offset, chunks and a chunk table
  U32 chunk_size = VARIABLE_CHUNKS;
  U32 chunk_count = 0;
  U32 current_chunk = 0;
  U32 number_chunks = 0;  // chunks in the loaded table; NOT_LOOKED_FOR until the table was looked for
  static const U32 NOT_LOOKED_FOR = 0xFFFFFFFFu;
  U32 tabled_chunks = 0;        // valid entries of chunk_starts
  bool table_unusable = false;  // the chunk table could not be loaded: no chunk can start
  std::vector<I64> chunk_starts;
  std::vector<U32> chunk_totals;  // variable chunks: points before each chunk
  I64 chunks_end = -1;            // where the chunks end (the chunk table's offset), -1 while unknown
  bool guard_last_chunk = false;  // the current chunk is the last known one: its points are checked
  U32 layered_chunk_points = 0;   // the point count the current layered chunk states
  U32 decompress_selective;
  I64 point_start = 0;         // raw: where the records start; compressed: where the current chunk began
  bool chunk_started = false;  // a chunk has been started since init (point data may begin at position 0)
  // the coders of the current chunk can decode no further (a read failed with no next chunk to go on
  // at, or the end was checked): reads fail and seeks start a chunk afresh
  bool coders_spent = false;
  U32 point_size = 0;
  // raw records: their layout, and a block of records read ahead of the caller
  RawRecordLayout raw_layout;
  std::vector<U8> raw_block;
  // where the block's records lie (raw_block or a block read ahead), or their images converted by
  // the worker that read them ahead; how one of them moves into the point, and its bytes
  const U8* raw_records_at = nullptr;
  RawRecordLayout::ToPoint raw_mover = nullptr;
  U32 raw_step = 0;
  bool raw_are_records = false;  // the bytes at raw_records_at are records, not images
  bool records_wanted = false;   // records read ahead are not converted into images
  U32 raw_block_records = 0;     // records in the block
  U32 raw_block_next = 0;        // the next of them to deliver
  U64 raw_records = 0;           // records the caller announced at init
  U64 raw_records_ahead = 0;     // announced records not yet read into the block
  bool raw_in_blocks = false;    // the stream tells exactly how much a short read consumed
  // a long run of records of a regular file is read ahead on a worker thread, once the caller has
  // read one block in order since init or the last seek
  std::unique_ptr<RawReadAhead> read_ahead;
  U32 raw_blocks_in_order = 0;           // blocks read since init or the last seek
  I64 read_ahead_end = 0;                // where the blocks read ahead and handed out so far end
  std::unique_ptr<LASpoint> seek_point;  // scratch point that seeking decodes into
  // point-wise coded chunks of a file are read into memory whole and decoded from there
  bool chunks_in_memory = false;
  std::vector<U8> chunk_bytes;
  // chunks decoded ahead: the items and record of setup (for the workers' own coders), the workers,
  // the chunks handed to them in chunk order, and finished ones kept for their buffers
  const LASitem* setup_items = nullptr;
  const Corvex* setup_record = nullptr;
  std::unique_ptr<ChunkWorkers> workers;
  bool ahead_possible = false;  // a seekable file: its chunks can be read ahead
  bool workers_failed = false;  // no worker thread could be started: decode on this thread
  std::deque<std::unique_ptr<DecodedChunk>> chunks_ahead;
  std::vector<std::unique_ptr<DecodedChunk>> spare_chunks;
  U32 next_ahead = 0;         // the next chunk to hand to a worker
  bool stream_ahead = false;  // reading chunks ahead moved the stream from where decoding stands
  // the current chunk came from a worker: its records are in raw_block, and after how many of them
  // decoding stood at the chunk's end
  bool chunk_from_worker = false;
  U32 worker_points_to_end = 0;

  std::string error_message;
  std::string warning_message;
};

#endif
