#ifndef CODEC_LASWRITEPOINT_HPP
#define CODEC_LASWRITEPOINT_HPP

#include <memory>
#include <vector>

#include "codec/LASitemWriter.hpp"
#include "codec/chunk_encoder.hpp"
#include "codec/raw_block_writer.hpp"
#include "codec/raw_record.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ChunkEncoderPool;
class Corvex;
class ByteStreamOutTracked;

// Writes the point records of a LAS point block one at a time from a point's item blocks, raw
// or compressed: for chunked compressors an I64 with the chunk table's offset, the chunks (a raw
// first point, then the coded or layered rest), and the chunk table when writing is done. It
// closes chunks when they are full or, with variable chunking, when the caller asks.
// Chunks may be coded side by side on worker threads (see coder_threads()): the points of a chunk
// are then gathered in memory, and the coded chunks go to the stream in order, from the calling
// thread, byte for byte as if coded one after the other.
// A failed write of the output stream is remembered: write, chunk and done then return false.
//
// It composes one object per job: the raw records gathered in blocks and written behind the caller
// (RawBlockWriter), the coding of one chunk (ChunkEncoder) and the workers that code chunks side by
// side (ChunkEncoderPool); which of them takes the next point is the path it is on.
class LASwritePoint
{
public:
  LASwritePoint();
  ~LASwritePoint();
  LASwritePoint(const LASwritePoint&) = delete;
  LASwritePoint& operator=(const LASwritePoint&) = delete;

  // record may be null (raw output without a compressor record); otherwise items must be its own array
  bool setup(U32 num_items, const LASitem* items, const Corvex* record = nullptr);
  // binds the stream at the start of the point data
  bool init(ByteStreamOut* outstream);
  // point holds one pointer per item: where that item's bytes are
  bool write(const U8* const* point)
  {
    // a raw record goes into the block, and the block to the stream once it is full
    if (raw.has_room()) return raw.write(point);
    return write_next(point);
  }
  // Takes the room left in the block of raw records being gathered as a run; it counts as filled.
  // What is left of it must be given back before the next call of any other member, except that
  // room_filled follows once the caller has filled all of it. False when there is no such room
  // (none for compressed output, nor once the stream has failed).
  bool take_room(RawRecordRoom& room) { return raw.take_room(room); }
  void give_back(RawRecordRoom& room) { raw.give_back(room); }
  // the room taken is filled: the full block goes to the stream
  bool room_filled() { return raw.room_filled(); }
  // Before the first point: true when records are written raw, of exactly the items given (types and
  // sizes), so that the caller may also copy such records into the room as they are. From then on the
  // room takes records, never images for a worker to pack.
  bool take_records_of(U32 num_items, const LASitem* items);
  // Before the first point: the room holds the records written, as the caller can read them, also for
  // a stream that keeps no bytes (the room of images of LAS 1.4 points that a worker packs stays so)
  void keep_records() { raw.keep_records(); }
  // closes the current chunk now (variable chunking only, and only after at least one point)
  bool chunk();
  // closes the last chunk and writes the chunk table; once, after the last point
  bool done();
  // hands raw records gathered in memory to the stream, before the caller positions it elsewhere
  bool flush();

  // chunk size that means "variable chunks, each closed by chunk()"
  static const U32 VARIABLE_CHUNKS = 0xFFFFFFFFu;

private:
  // where the next point goes
  enum class Path : U8
  {
    RAW,           // raw records, gathered in blocks
    CHUNK_START,   // compressed: the point opens a chunk: it is written raw, then the coders start
    CODING,        // the current chunk is open: points are coded on the calling thread (also a chunk
                   // that outgrew the pool, until it is closed)
    SIDE_BY_SIDE,  // points are gathered for the pool, whose workers code whole chunks
  };

  void close_chunk();
  bool finish_points();
  bool append_chunk_entry(U32 points);
  bool emit_chunk_table();
  bool stream_ok() const;
  bool write_next(const U8* const* point);
  void start_side_by_side();
  bool hand_over_chunk();
  bool write_coded_chunks(bool all);
  bool code_gathered_here();

  std::unique_ptr<ByteStreamOutTracked> outstream;  // the caller's stream, watched for write failures
  // raw records in blocks; after the stream, so that a worker writing behind is joined first
  RawBlockWriter raw;
  Path path = Path::RAW;
  U32 num_items = 0;
  std::unique_ptr<ChunkEncoder> enc;  // the coders of compressed output; null for raw records
  bool chunked = false;               // compressors 2 and 3: an I64 table offset, chunks and a chunk table

  U32 chunk_size = VARIABLE_CHUNKS;
  U32 chunk_count = 0;
  U32 number_chunks = 0;  // chunks closed so far; NOT_STARTED until init wrote the table offset field
  static const U32 NOT_STARTED = 0xFFFFFFFFu;
  std::vector<U32> chunk_sizes;  // point count of each closed chunk (variable chunking only)
  std::vector<U32> chunk_bytes;  // byte length of each closed chunk
  I64 chunk_start = 0;           // where the current chunk began
  I64 chunk_table_start = -1;    // the I64 table offset field, or -1 when the stream cannot seek
  bool table_full = false;       // a chunk too long for the table was refused: the output is lost
  bool chunk_lost = false;       // a chunk coded beside the caller ran out of memory: the output is lost
  // chunks coded side by side: the points, workers and coded chunks; null when coded here
  std::unique_ptr<ChunkEncoderPool> pool;
  PointImageLayout point_images;
};

#endif
