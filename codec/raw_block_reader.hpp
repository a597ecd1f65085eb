#ifndef CODEC_RAW_BLOCK_READER_HPP
#define CODEC_RAW_BLOCK_READER_HPP

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/raw_record.hpp"
#include "codec/raw_record_run.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class RawReadAhead;

// Raw point records delivered from a block read ahead of the caller. From a file stream the records
// are read many at a time (the stream tells exactly how much a short read consumed, so the records
// before an end of data are kept); from other streams one at a time. A long run of records of a
// regular file is read ahead on a worker thread (RawReadAhead), which may also convert the records
// into images of what they become in the point. The block also holds the records of a chunk that a
// worker decoded, which the point reader hands out the same way.
//
// Used by one thread: the point reader's caller; the read-ahead worker only fills its own ring.
class RawBlockReader
{
public:
  RawBlockReader();
  ~RawBlockReader();
  RawBlockReader(const RawBlockReader&) = delete;
  RawBlockReader& operator=(const RawBlockReader&) = delete;

  // the layout of the records; false for an item type that has no raw form
  bool setup(U32 num_items, const LASitem* items);
  const RawRecordLayout& layout() const { return raw_layout; }
  // binds the stream; `records`: how many records the caller will read at most (blocks of many
  // records only for a file stream and more than one record)
  void init(ByteStreamIn* stream, U64 records, bool from_file);
  // no record waits any more
  void clear()
  {
    block_records = 0;
    block_next = 0;
  }
  // for a new layout: nothing read ahead is delivered any more, and records are not wanted
  void reset();
  // Before the first point: raw records are kept as the file holds them, none converted ahead into
  // images, and the runs taken say that they hold records (without it, none does).
  void want_records() { records_wanted = true; }

  // the next record when it is already read ahead; false when none is waiting
  bool read_waiting(U8* const* point)
  {
    if (block_next == block_records) return false;
    mover(raw_layout, records_at + static_cast<size_t>(block_next) * step, point);
    block_next++;
    return true;
  }
  // the next record, read from the stream when none is waiting; throws the stream's end of data
  void read(U8* const* point)
  {
    if (block_next == block_records) fill_block();
    mover(raw_layout, records_at + static_cast<size_t>(block_next) * step, point);
    block_next++;
  }
  // up to `most` of the records waiting as a run; false when none is waiting
  bool take_waiting(U32 most, RawRecordRun& run)
  {
    const U32 count = std::min(most, block_records - block_next);
    if (count == 0) return false;
    run.at = records_at + static_cast<size_t>(block_next) * step;
    run.left = count;
    run.step = step;
    run.mover = mover;
    run.layout = &raw_layout;
    run.records = are_records && records_wanted;
    block_next += count;
    return true;
  }
  void give_back(RawRecordRun& run)
  {
    block_next -= run.left;
    run.left = 0;
  }

  // the stream moved to record `target`: what was read ahead is dropped
  void seek_to(U64 target);
  // stops the read-ahead worker
  void stop_read_ahead();

  // Hands out the `count` records of a decoded chunk, the first of them into `point` now; `records`
  // gets the block's old buffer in exchange.
  void hand_out(std::vector<U8>& records, U32 count, U8* const* point);
  // records handed out from the block so far
  U32 handed_out() const { return block_next; }
  // the records not handed out are dropped
  void drop_rest() { block_records = block_next; }

private:
  void fill_block();
  bool start_read_ahead();
  bool take_block_read_ahead();
  // the records of the block lie at `records`
  void take_records_at(const U8* records);

  ByteStreamIn* instream = nullptr;
  RawRecordLayout raw_layout;
  std::vector<U8> block;
  // where the block's records lie (block or a block read ahead), or their images converted by the
  // worker that read them ahead; how one of them moves into the point, and its bytes
  const U8* records_at = nullptr;
  RawRecordLayout::ToPoint mover = nullptr;
  U32 step = 0;
  bool are_records = false;     // the bytes at records_at are records, not images
  bool records_wanted = false;  // records read ahead are not converted into images
  U32 block_records = 0;        // records in the block
  U32 block_next = 0;           // the next of them to deliver
  U64 records_announced = 0;    // records the caller announced at init
  U64 records_ahead = 0;        // announced records not yet read into the block
  bool in_blocks = false;       // the stream tells exactly how much a short read consumed
  // a long run of records of a regular file is read ahead on a worker thread, once the caller has
  // read one block in order since init or the last seek
  std::unique_ptr<RawReadAhead> read_ahead;
  U32 blocks_in_order = 0;  // blocks read since init or the last seek
  I64 read_ahead_end = 0;   // where the blocks read ahead and handed out so far end
};

#endif
