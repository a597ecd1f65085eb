/*
 * Turns the points of a chunk into coded bytes and works out how points are packed in memory until
 * they are coded. After a successful setup a chunk runs through start, add for the further points
 * and finish, on the stream given to start. The item coders share one arithmetic encoder, so items
 * must be coded in a fixed order. The layout is independent of the coders and yields offsets and a
 * slot size.
 */
#include "codec/chunk_encoder.hpp"

#include <cstddef>

#include "codec/ArithmeticEncoder.hpp"
#include "codec/LASwriteItemRaw.hpp"
#include "codec/item_coders.hpp"
#include "pointlib/LASpoint.hpp"

ChunkEncoder::ChunkEncoder() = default;

ChunkEncoder::~ChunkEncoder() = default;

bool ChunkEncoder::setup(U32 n, const LASitem* item_list, bool layered_items)
{
  // Stays 0 until all items have their coders, so that after a failed setup start and add loop
  // over nothing.
  num_items = 0;
  layered = layered_items;
  items.assign(item_list, item_list + n);
  out = nullptr;
  raw_writers.clear();
  coded_writers.clear();
  coded_list.clear();
  enc.reset(new ArithmeticEncoder());
  for (U32 i = 0; i < n; i++)
  {
    if (is_las14_item(item_list[i]) != layered) return false;
    if (layered && item_list[i].version != 3) return false;
    LASitemWriterRaw* raw = create_raw_item_writer(item_list[i]);
    if (raw == nullptr) return false;
    raw_writers.emplace_back(raw);
    LASitemEncoder* coded = create_item_encoder(item_list[i], enc.get());
    if (coded == nullptr) return false;
    coded_writers.emplace_back(coded);
    coded_list.push_back(coded);
  }
  num_items = n;
  return true;
}

std::unique_ptr<ChunkEncoder> ChunkEncoder::copy_setup() const
{
  std::unique_ptr<ChunkEncoder> copy(new ChunkEncoder());
  if (!copy->setup(num_items, items.data(), layered)) copy.reset();
  return copy;
}

void ChunkEncoder::start(ByteStreamOut* stream, const U8* const* point)
{
  out = stream;
  U32 context = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    raw_writers[i]->bind(out);
    raw_writers[i]->write(point[i], context);
    coded_writers[i]->init(point[i], context);
  }
  // Comes after the loop, so that the raw bytes of all items precede what the encoder puts out.
  enc->init(out);
}

void ChunkEncoder::finish(U32 count)
{
  if (layered)
  {
    // The order is the one ChunkDecoder::start_layers reads: the point count, the layer sizes of
    // all items, then their layers in item order.
    out->put32bitsLE(reinterpret_cast<const U8*>(&count));
    for (auto& coded : coded_writers) coded->write_layer_sizes();
    for (auto& coded : coded_writers) coded->write_layer_bytes();
  }
  else
  {
    enc->done();
  }
}

namespace {
// the fields of the in-memory point that the LAS 1.4 point coder reads: all of them up to the GPS time
const U32 POINT14_IMAGE_BYTES = offsetof(LASpoint, gps_time) + sizeof(F64);
// slots and LAS 1.4 point images start at multiples of this
const U32 SLOT_ALIGNMENT = 8;

// Rounds up to a multiple of 8: 28 gives 35 / 8 * 8 = 32, and 32 stays 32.
U32 aligned(U32 bytes) { return (bytes + SLOT_ALIGNMENT - 1) / SLOT_ALIGNMENT * SLOT_ALIGNMENT; }
}  // namespace

bool PointImageLayout::setup(U32 num_items, const LASitem* items)
{
  parts.clear();
  slot_size = 0;
  U32 offset = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    const I32 bytes = items[i].record_bytes();
    if (bytes < 0) return false;
    Part part{offset, static_cast<U32>(bytes)};
    // The in-memory image replaces the record size here, and its start is rounded up because the
    // coder reads it as fields of a point, not as loose bytes.
    if (items[i].type == LASitem::POINT14) part = {aligned(offset), POINT14_IMAGE_BYTES};
    parts.push_back(part);
    offset = part.offset + part.size;
  }
  // Items of 20 and 8 bytes lie at 0 and 20 and end at 28, so the slot takes 32. ChunkEncoderPool
  // relies on the rounding when it counts slots in U64 words.
  slot_size = aligned(offset);
  return true;
}
