#include "codec/raw_block_writer.hpp"

#include <algorithm>
#include <cstring>

#include "codec/byte_stream_out_tracked.hpp"
#include "codec/coder_threads.hpp"
#include "codec/raw_block_threads.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutNil.hpp"

namespace {

// raw records go to the stream in blocks of about this many bytes
const U32 RAW_BLOCK_BYTES = 1 << 17;

// blocks that a worker writes behind the caller hold about this many bytes
const U32 WRITE_BEHIND_BLOCK_BYTES = 1 << 20;

// the packer of a stream that keeps no bytes: the records are only counted
void pack_nothing(const RawRecordLayout&, const U8* const*, U8*) {}

}  // namespace

RawBlockWriter::RawBlockWriter() = default;

RawBlockWriter::~RawBlockWriter()
{
  // full blocks handed over still go to the stream, as they would have without the worker
  if (write_behind && write_behind->running() && behind_fill > 0) write_behind->submit(behind_fill);
  stop_write_behind();
}

bool RawBlockWriter::setup(U32 num_items, const LASitem* items, bool gather)
{
  if (!raw_layout.setup(num_items, items)) return false;
  item_list.assign(items, items + num_items);
  records_only = false;
  records_kept = false;
  block_records = 0;
  block.clear();
  if (!gather) return true;
  // room for the records of a block, or for as many images of points
  const U32 record_size = std::max<U32>(1, raw_layout.size());
  block_most = std::max<U32>(1, RAW_BLOCK_BYTES / record_size);
  block.resize(static_cast<size_t>(block_most) * std::max(record_size, raw_layout.image_size()));
  return true;
}

void RawBlockWriter::init(ByteStreamOutTracked* out, bool gather)
{
  stream = out;
  block_records = 0;
  // a file keeps the records in its own buffer anyway; any other stream gets each record at once.
  // A stream that keeps nothing only needs to count the bytes, so records are not even packed.
  target = Target::STREAM;
  if (dynamic_cast<const ByteStreamOutNil*>(out->watched()) != nullptr) target = Target::NOTHING;
  if (dynamic_cast<const ByteStreamOutFile*>(out->watched()) != nullptr) target = Target::FILE;
  pack_records();
  block_room = 0;
  if (gather) block_room = target == Target::STREAM ? 1 : block_most;
}

void RawBlockWriter::stop()
{
  stop_write_behind();
  block_room = 0;
}

bool RawBlockWriter::stream_ok() const { return stream && !stream->has_failed(); }

bool RawBlockWriter::refuse_records()
{
  // later records fail at once instead of filling a block that can go nowhere
  block_room = 0;
  return false;
}

bool RawBlockWriter::flush()
{
  if (write_behind && write_behind->running())
  {
    // the records gathered so far follow the blocks before them, and the stream is the caller's again
    move_records_behind();
    const bool handed = behind_fill == 0 || write_behind->submit(behind_fill);
    const bool written = stop_write_behind();
    if (handed && written && stream_ok()) return true;
    return refuse_records();
  }
  if (!stream_ok()) return refuse_records();
  if (block_records == 0) return true;
  const U32 bytes = block_records * raw_layout.size();
  block_records = 0;
  stream->putBytes(block.data(), bytes);
  if (stream_ok()) return true;
  return refuse_records();
}

bool RawBlockWriter::take_room_left(RawRecordRoom& room)
{
  room.at = block.data() + static_cast<size_t>(block_records) * packed_size;
  room.left = block_room - block_records;
  room.size = packed_size;
  room.packer = packer;
  room.layout = &raw_layout;
  room.records = !packing_images;
  block_records = block_room;
  return true;
}

// A full block goes to the stream. The first is written at once; for a file stream a worker then
// writes the following ones while the caller fills the next, a larger block of the worker at a time.
// A failed write of the worker surfaces at the next block handed over, and at the latest in flush.
bool RawBlockWriter::hand_over_block()
{
  if (write_behind && write_behind->running())
  {
    const size_t bytes = move_records_behind();
    // the worker's block goes once it has no room for another full block of the caller
    if (behind_fill + bytes <= behind_bytes) return true;
    if (write_behind->submit(behind_fill))
    {
      behind_block = write_behind->block();
      behind_fill = 0;
      return true;
    }
    stop_write_behind();
    return refuse_records();
  }
  if (!flush()) return false;
  start_write_behind();
  return true;
}

size_t RawBlockWriter::move_records_behind()
{
  const size_t bytes = static_cast<size_t>(block_records) * packed_size;
  block_records = 0;
  std::memcpy(behind_block + behind_fill, block.data(), bytes);
  behind_fill += bytes;
  return bytes;
}

void RawBlockWriter::start_write_behind()
{
  if (target != Target::FILE || coder_threads() == 0) return;
  // the worker's blocks hold whole blocks of the caller
  const size_t block_bytes = static_cast<size_t>(block_most) * raw_layout.size();
  const size_t records = block_most * std::max<size_t>(1, WRITE_BEHIND_BLOCK_BYTES / block_bytes);
  if (!write_behind) write_behind.reset(new RawWriteBehind());
  // with a second worker allowed, LAS 1.4 points are gathered as images that it packs into records
  if (raw_layout.has_images() && coder_threads() >= 2 && !records_only)
  {
    const RawRecordLayout* layout = &raw_layout;
    const auto pack = [layout](const U8* images, size_t size, U8* output) {
      const U32 count = static_cast<U32>(size / layout->image_size());
      layout->images_to_records(images, count, output);
      return static_cast<size_t>(count) * layout->size();
    };
    if (write_behind->start(stream, records * raw_layout.size(), pack, records * raw_layout.image_size()))
    {
      behind_block = write_behind->block();
      behind_fill = 0;
      behind_bytes = records * raw_layout.image_size();
      pack_images();
      return;
    }
  }
  if (!write_behind->start(stream, records * raw_layout.size())) return;
  behind_block = write_behind->block();
  behind_fill = 0;
  behind_bytes = records * raw_layout.size();
}

void RawBlockWriter::pack_records()
{
  const bool pack = target != Target::NOTHING || records_kept;
  packer = pack ? raw_layout.record_packer() : pack_nothing;
  packed_size = pack ? raw_layout.size() : 0;
  packing_images = false;
}

void RawBlockWriter::pack_images()
{
  packer = raw_layout.image_packer();
  packed_size = raw_layout.image_size();
  packing_images = true;
}

bool RawBlockWriter::take_records_of(U32 num_items, const LASitem* items)
{
  if (packing_images || num_items != item_list.size() || items == nullptr) return false;
  for (U32 i = 0; i < num_items; i++)
  {
    if (items[i].type != item_list[i].type || items[i].size != item_list[i].size) return false;
  }
  records_only = true;
  return true;
}

void RawBlockWriter::keep_records()
{
  records_kept = true;
  if (!packing_images) pack_records();
}

// Joins the worker after it has written every block handed over. False when a write of the worker
// failed.
bool RawBlockWriter::stop_write_behind()
{
  if (!write_behind || !write_behind->running()) return true;
  behind_block = nullptr;
  behind_fill = 0;
  // the caller's block is empty here: the next records it takes are packed as such
  pack_records();
  return write_behind->finish();
}
