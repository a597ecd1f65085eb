#ifndef CODEC_CHUNK_ENCODER_HPP
#define CODEC_CHUNK_ENCODER_HPP

#include <cstring>
#include <memory>
#include <vector>

#include "codec/LASitemWriter.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ArithmeticEncoder;
class LASitemWriterRaw;

// The coders of compressed point records: one arithmetic encoder, one item encoder per item and
// the raw item writers for the first point of a chunk. A chunk (or, without chunks, the whole
// point block) starts with its first point raw, which also starts the coders; the further points
// are coded; closing writes the layers of a layered chunk or ends the coded stream. Every start
// resets all coder state, so one set codes any chunk exactly like any other set: the point writer
// keeps one, and every worker that codes chunks beside it has its own.
class ChunkEncoder
{
public:
  ChunkEncoder();
  ~ChunkEncoder();
  ChunkEncoder(const ChunkEncoder&) = delete;
  ChunkEncoder& operator=(const ChunkEncoder&) = delete;

  // False when an item has no raw writer or no coder of its version, or when the items do not
  // suit the way of coding: LAS 1.4 items only in layers (version 3), legacy items only point-wise.
  bool setup(U32 num_items, const LASitem* items, bool layered);

  // Starts a chunk on `out` with its first point (one pointer per item: where that item's bytes are).
  void start(ByteStreamOut* out, const U8* const* point);

  // Codes a further point of the chunk.
  void add(const U8* const* point)
  {
    U32 context = 0;
    for (U32 i = 0; i < num_items; i++) coded_list[i]->write(point[i], context);
  }

  // Closes the chunk of `count` points: its point count and layers, or the end of its coded stream.
  void finish(U32 count);

  // the arithmetic encoder, for the chunk table that follows the chunks
  ArithmeticEncoder* encoder() const { return enc.get(); }

  // items of a point
  U32 size() const { return num_items; }

  // A further set for the same items, coding exactly like this one; null when none can be made.
  std::unique_ptr<ChunkEncoder> copy_setup() const;

private:
  U32 num_items = 0;
  bool layered = false;
  std::vector<LASitem> items;
  ByteStreamOut* out = nullptr;  // the stream of the current chunk
  std::unique_ptr<ArithmeticEncoder> enc;
  std::vector<std::unique_ptr<LASitemWriterRaw>> raw_writers;
  std::vector<std::unique_ptr<LASitemEncoder>> coded_writers;
  std::vector<LASitemEncoder*> coded_list;
};

// Where the bytes of a point's items lie in a block of points gathered in memory: each item as
// its coder reads it from the point (for the LAS 1.4 point the fields of the in-memory point up to
// the GPS time, for every other item its record bytes), every point in a slot of the same size.
// Slots and the LAS 1.4 point's bytes start at multiples of 8 when the block does.
class PointImageLayout
{
public:
  // False for an item type the coders do not know.
  bool setup(U32 num_items, const LASitem* items);

  // bytes of one point's slot
  U32 size() const { return slot_size; }

  // copies the items of a point (one pointer per item) into a slot
  void gather(const U8* const* point, U8* slot) const
  {
    for (const Part& part : parts) std::memcpy(slot + part.offset, *point++, part.size);
  }

  // the item pointers of the point in a slot
  void pointers(const U8* slot, const U8** point) const
  {
    for (const Part& part : parts) *point++ = slot + part.offset;
  }

private:
  struct Part
  {
    U32 offset;
    U32 size;
  };
  std::vector<Part> parts;
  U32 slot_size = 0;
};

#endif
