#ifndef CODEC_RAW_BLOCK_WRITER_HPP
#define CODEC_RAW_BLOCK_WRITER_HPP

#include <memory>
#include <vector>

#include "codec/raw_record.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ByteStreamOutTracked;
class RawWriteBehind;

// Raw point records gathered in a block before they go to the stream. To a file the records go a
// block at a time; to a stream that keeps no bytes they are only counted, a block at a time; to any
// other stream each record goes at once. From the second full block on, a worker thread writes the
// blocks of a file behind the caller (RawWriteBehind); with a second worker allowed, LAS 1.4 points
// are then gathered as images of the points, which that worker packs into records.
// A failed write is remembered: the block then takes no more records, and writes fail.
//
// Used by one thread: the point writer's caller. While the write-behind worker runs, the stream is
// the worker's alone; the caller touches it again only after flush or stop.
class RawBlockWriter
{
public:
  RawBlockWriter();
  // full blocks handed over still go to the stream, then the worker is joined
  ~RawBlockWriter();
  RawBlockWriter(const RawBlockWriter&) = delete;
  RawBlockWriter& operator=(const RawBlockWriter&) = delete;

  // the layout of the records; false for an item type that has no raw form. `gather`: the records
  // are written raw, so the block is sized for them
  bool setup(U32 num_items, const LASitem* items, bool gather);
  // binds the stream at the start of the point data, once stop has joined a worker writing to the
  // stream bound before; `gather`: the block takes records from now on
  void init(ByteStreamOutTracked* stream, bool gather);
  // joins the write-behind worker, dropping what it has not been handed; the block takes no records
  // until init binds a stream again
  void stop();

  // true when the block has room for the next record: none for compressed output, nor once the
  // stream has failed
  bool has_room() const { return block_records < block_room; }
  // the point's record goes into the block (which has room), and the block to the stream once it is full
  bool write(const U8* const* point)
  {
    packer(raw_layout, point, block.data() + static_cast<size_t>(block_records) * packed_size);
    if (++block_records < block_room) return true;
    return hand_over_block();
  }
  // Takes the room left in the block as a run; it counts as filled. What is left of it must be given
  // back before the next call of any other member, except that room_filled follows once the caller
  // has filled all of it. False when there is no such room.
  bool take_room(RawRecordRoom& room)
  {
    if (!has_room()) return false;
    return take_room_left(room);
  }
  void give_back(RawRecordRoom& room)
  {
    block_records -= room.left;
    room.left = 0;
  }
  // the room taken is filled: the full block goes to the stream
  bool room_filled() { return hand_over_block(); }
  // Before the first point: true when the records are of exactly the items given (types and sizes),
  // so that the caller may also copy such records into the room as they are. From then on the room
  // takes records, never images for a worker to pack.
  bool take_records_of(U32 num_items, const LASitem* items);
  // Before the first point: the block keeps the records it takes also for a stream that keeps no
  // bytes, so that the caller can read them in the room it took.
  void keep_records();
  // hands the records gathered to the stream, which is the caller's again afterwards
  bool flush();

private:
  // what the stream does with the records
  enum class Target : U8
  {
    STREAM,   // each record goes to it at once
    FILE,     // records go to it a block at a time, and blocks may be written behind
    NOTHING,  // it keeps no bytes: records are counted a block at a time, packed only when kept
  };

  bool stream_ok() const;
  // the block takes no more records: a write failed
  bool refuse_records();
  bool hand_over_block();
  // copies the records gathered in the block behind those in the worker's block; their bytes
  size_t move_records_behind();
  bool take_room_left(RawRecordRoom& room);
  void start_write_behind();
  bool stop_write_behind();
  // what the block gathers from now on: records, or images that the write-behind worker packs
  void pack_records();
  void pack_images();

  ByteStreamOutTracked* stream = nullptr;  // the point writer's stream, watched for write failures
  Target target = Target::STREAM;
  RawRecordLayout raw_layout;
  std::vector<LASitem> item_list;  // the items of the layout set up
  std::vector<U8> block;
  U32 block_records = 0;
  U32 block_most = 0;  // records a block holds
  // records the block takes before it goes to the stream: many for a file, one for other streams,
  // none for compressed output or once the stream has failed
  U32 block_room = 0;
  // how a point is packed into the block and the bytes it takes there: its record, nothing for a
  // stream that keeps no bytes, or while a second worker packs the records, the point's image
  RawRecordLayout::FromPoint packer = nullptr;
  U32 packed_size = 0;
  bool packing_images = false;  // packer packs images
  bool records_only = false;    // the caller copies records into the room: no images are packed
  bool records_kept = false;    // the caller reads the records in the room: they are packed for any stream
  // from the second full block on, a worker writes the blocks of a file stream behind the caller;
  // while it runs, the stream is the worker's alone. The caller still packs into its own block,
  // which stays in its cache, and copies each full one into the larger block of the worker.
  std::unique_ptr<RawWriteBehind> write_behind;
  U8* behind_block = nullptr;  // the worker's block being filled
  size_t behind_fill = 0;      // bytes in it
  size_t behind_bytes = 0;     // its size: a whole number of the caller's blocks
};

#endif
