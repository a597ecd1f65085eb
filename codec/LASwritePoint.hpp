#ifndef CODEC_LASWRITEPOINT_HPP
#define CODEC_LASWRITEPOINT_HPP

#include <memory>
#include <vector>

#include "codec/LASitem.hpp"
#include "codec/LASitemWriter.hpp"
#include "codec/chunk_encoder.hpp"
#include "codec/raw_record.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/types.hpp"

class ChunkEncoderPool;
class Corvex;
class ByteStreamOutTracked;
class RawWriteBehind;

// Writes the point records of a LAS point block one at a time from a point's item blocks, raw
// or compressed: for chunked compressors an I64 with the chunk table's offset, the chunks (a raw
// first point, then the coded or layered rest), and the chunk table when writing is done. It
// closes chunks when they are full or, with variable chunking, when the caller asks.
// Chunks may be coded side by side on worker threads (see coder_threads()): the points of a chunk
// are then gathered in memory, and the coded chunks go to the stream in order, from the calling
// thread, byte for byte as if coded one after the other.
// A failed write of the output stream is remembered: write, chunk and done then return false.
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
    if (raw_block_records < raw_block_room)
    {
      raw_packer(raw_layout, point, raw_block.data() + static_cast<size_t>(raw_block_records) * raw_packed_size);
      if (++raw_block_records < raw_block_room) return true;
      return hand_over_block();
    }
    return write_next(point);
  }
  // Takes the room left in the block of raw records being gathered as a run; it counts as filled.
  // What is left of it must be given back before the next call of any other member, except that
  // room_filled follows once the caller has filled all of it. False when there is no such room.
  bool take_room(RawRecordRoom& room)
  {
    // none for compressed output, nor once the stream has failed
    if (raw_block_records >= raw_block_room) return false;
    return take_room_left(room);
  }
  void give_back(RawRecordRoom& room)
  {
    raw_block_records -= room.left;
    room.left = 0;
  }
  // the room taken is filled: the full block goes to the stream
  bool room_filled() { return hand_over_block(); }
  // Before the first point: true when records are written raw, of exactly the items given (types and
  // sizes), so that the caller may also copy such records into the room as they are. From then on the
  // room takes records, never images for a worker to pack.
  bool take_records_of(U32 num_items, const LASitem* items);
  // closes the current chunk now (variable chunking only, and only after at least one point)
  bool chunk();
  // closes the last chunk and writes the chunk table; once, after the last point
  bool done();
  // hands raw records gathered in memory to the stream, before the caller positions it elsewhere
  bool flush();

  // chunk size that means "variable chunks, each closed by chunk()"
  static const U32 VARIABLE_CHUNKS = 0xFFFFFFFFu;

private:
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
  bool hand_over_block();
  // copies the records gathered in the block behind those in the worker's block; their bytes
  size_t move_records_behind();
  bool take_room_left(RawRecordRoom& room);
  void start_write_behind();
  bool stop_write_behind();
  // what the block gathers from now on: records, or images that the write-behind worker packs
  void pack_records();
  void pack_images();

  std::unique_ptr<ByteStreamOutTracked> outstream;  // the caller's stream, watched for write failures
  U32 num_items = 0;
  std::unique_ptr<ChunkEncoder> enc;  // the coders of compressed output; null for raw records
  bool layered = false;
  bool chunked = false;  // compressors 2 and 3: an I64 table offset, chunks and a chunk table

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
  // where the next point of compressed output goes
  enum class ChunkPath : U8
  {
    CHUNK_START,   // it opens a chunk: it is written raw, then the coders start
    CODING,        // the current chunk is open: points are coded on the calling thread (also a chunk
                   // that outgrew the pool, until it is closed)
    SIDE_BY_SIDE,  // points are gathered for the pool, whose workers code whole chunks
  };
  ChunkPath path = ChunkPath::CHUNK_START;
  // raw records: their layout, and a block of records gathered before they go to the stream
  RawRecordLayout raw_layout;
  std::vector<U8> raw_block;
  U32 raw_block_records = 0;
  U32 raw_block_most = 0;  // records a block holds
  // how a point is packed into the block and the bytes it takes there: its record, nothing for a
  // stream that keeps no bytes, or while a second worker packs the records, the point's image
  RawRecordLayout::FromPoint raw_packer = nullptr;
  U32 raw_packed_size = 0;
  bool packing_images = false;     // raw_packer packs images
  bool records_only = false;       // the caller copies records into the room: no images are packed
  std::vector<LASitem> item_list;  // the items of the layout set up
  // records the block takes before it goes to the stream: many for a file, one for other streams,
  // none for compressed output or once the stream has failed
  U32 raw_block_room = 0;
  bool raw_in_blocks = false;  // the stream is a file: records go to it a block at a time
  bool raw_pack = true;        // false when the stream keeps no bytes: records are only counted
  // from the second full block on, a worker writes the blocks of a file stream behind the caller;
  // while it runs, the stream is the worker's alone. The caller still packs into its own block,
  // which stays in its cache, and copies each full one into the larger block of the worker.
  std::unique_ptr<RawWriteBehind> write_behind;
  bool raw_to_file = false;    // the stream is a file: blocks may be written behind
  U8* behind_block = nullptr;  // the worker's block being filled
  size_t behind_fill = 0;      // bytes in it
  size_t behind_bytes = 0;     // its size: a whole number of the caller's blocks
};

#endif
