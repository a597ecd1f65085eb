// Damaged and crafted layered chunks: every one ends in an error or in decoded values, never in a
// crash, a hang or an allocation of what a size field claims.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace items14;

namespace {

// Point type 10 with 4 extra bytes: 9 + 2 + 1 + 4 layer sizes after the point count.
constexpr U32 NUM_SIZES = 16;
// The U32 point count fills bytes 0 to 3, and the size table follows directly.
constexpr size_t SIZES_AT = 4;
// With 16 sizes of 4 bytes each, the layer bytes begin at 4 + 64 = 68.
constexpr size_t BYTES_AT = SIZES_AT + 4 * NUM_SIZES;

// The values also index the array in outcome_name, so a new or moved entry must be changed there
// in the same position.
enum Outcome
{
  REFUSED,      // a decoder's read_layer_sizes or init returned false
  END_OF_DATA,  // the int -1
  CORRUPT,      // the int 4711
  DECODED       // every point decoded
};

const char* outcome_name(Outcome o)
{
  const char* names[] = {"refused", "end of data", "corrupt", "decoded"};
  return names[o];
}

// Copies the field in host byte order, so it matches the little-endian chunk only on a
// little-endian host. The chunk must still contain its whole size table.
U32 size_at(const std::vector<U8>& chunk, U32 layer)
{
  U32 size;
  std::memcpy(&size, &chunk[SIZES_AT + 4 * layer], 4);
  return size;
}

// Changes only the claimed size. A case that wants the layer bytes to agree has to erase them
// itself.
void set_size(std::vector<U8>& chunk, U32 layer, U32 size) { std::memcpy(&chunk[SIZES_AT + 4 * layer], &size, 4); }

// where a layer's bytes begin
size_t layer_start(const std::vector<U8>& chunk, U32 layer)
{
  // Adds up the sizes as they stand in the table, so call this before changing the size of an
  // earlier layer.
  size_t at = BYTES_AT;
  for (U32 i = 0; i < layer; i++) at += size_at(chunk, i);
  return at;
}

// Turns both ways a decoder reports trouble, a false return and a thrown int, into one Outcome.
// The start call sits inside the try because reading the count or the sizes can already run out of
// data.
Outcome decode(const std::vector<LASitem>& items, const std::vector<U8>& chunk, const LASpoint& first, bool pipe)
{
  ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
  ByteStreamInArrayLE array;
  PipeStreamIn piped;
  array.setBuffer(chunk.data(), static_cast<I64>(chunk.size()));
  piped.setBuffer(chunk.data(), static_cast<I64>(chunk.size()));
  // Both streams cover the same bytes and differ only in whether they can seek, which decides how
  // an oversized claim is noticed.
  ByteStreamIn* in = pipe ? static_cast<ByteStreamIn*>(&piped) : &array;
  try
  {
    U32 count = 0;
    if (!reader.start(in, first, count)) return REFUSED;
    // Starts at 1 because start has already delivered the first point.
    for (U32 i = 1; i < count; i++) reader.read_point();
    return DECODED;
  }
  catch (int e)
  {
    if (e == -1) return END_OF_DATA;
    EXPECT_EQ(e, 4711);
    return CORRUPT;
  }
}

}  // namespace

TEST(Items14CraftedChunk, DamagedChunksEndInErrors)
{
  struct Case
  {
    const char* name;
    bool pipe;
    std::function<void(std::vector<U8>&)> damage;
    std::vector<Outcome> allowed;
  };
  // Each damage function works on its own copy of a valid chunk. A cut to SIZES_AT + 20 = 24 bytes
  // leaves the count and five sizes, so reading the sixth ends the data. A chunk short by one byte
  // is refused up front when seekable, while a pipe finds out only on reading.
  const std::vector<Case> cases = {
      {"cut inside the layer sizes", false, [](std::vector<U8>& c) { c.resize(SIZES_AT + 20); }, {END_OF_DATA}},
      {"cut by one byte", false, [](std::vector<U8>& c) { c.pop_back(); }, {REFUSED}},
      {"cut by one byte, on a pipe", true, [](std::vector<U8>& c) { c.pop_back(); }, {END_OF_DATA}},
      {"a layer claiming 2 GB", false, [](std::vector<U8>& c) { set_size(c, 4, 0x7FFFFFFF); }, {REFUSED}},
      {"a layer claiming 4 GB, on a pipe", true, [](std::vector<U8>& c) { set_size(c, 4, 0xFFFFFFFF); }, {END_OF_DATA}},
      {"two sizes whose sum wraps in 32 bits",
       false,
       [](std::vector<U8>& c) {
         // 0x80000000 twice is 2^32, which is 0 in a U32, so a 32-bit total would make both layers
         // look empty.
         set_size(c, 2, 0x80000000u);
         set_size(c, 3, 0x80000000u);
       },
       {REFUSED}},
      {"an empty base layer in a chunk of several points",
       false,
       [](std::vector<U8>& c) {
         // The erase needs the old size, so it comes before the size is set to 0. The following
         // layers then still start where the table says.
         c.erase(c.begin() + BYTES_AT, c.begin() + BYTES_AT + size_at(c, 0));
         set_size(c, 0, 0);
       },
       {CORRUPT}},
      {"a Z layer of 2 bytes",
       false,
       [](std::vector<U8>& c) {
         const size_t z = layer_start(c, 1);
         // Keeps the first 2 bytes of the layer and removes the rest, so the layers behind it stay
         // aligned with the table.
         c.erase(c.begin() + z + 2, c.begin() + z + size_at(c, 1));
         set_size(c, 1, 2);
       },
       {END_OF_DATA}},
      {"noise in every layer",
       false,
       [](std::vector<U8>& c) {
         // The fixed start value gives the same noise on every run. The count and sizes stay
         // intact, so the chunk is not refused and the noise reaches the layer decoders.
         U32 state = 99;
         for (size_t i = BYTES_AT; i < c.size(); i++)
         {
           state = state * 214013u + 2531011u;
           c[i] = static_cast<U8>(state >> 16);
         }
       },
       {DECODED, END_OF_DATA, CORRUPT}},
      {"base and Z sizes swapped",
       false,
       [](std::vector<U8>& c) {
         // The sum of the sizes does not change, so the chunk still fits its claims, but the
         // boundary between the two layers moves.
         const U32 base = size_at(c, 0);
         set_size(c, 0, size_at(c, 1));
         set_size(c, 1, base);
       },
       {DECODED, END_OF_DATA, CORRUPT}},
      {"a point count far beyond the layers",
       false,
       [](std::vector<U8>& c) {
         // The chunk holds 30 points, so the reader is asked for 4970 more than were coded.
         const U32 count = 5000;
         std::memcpy(c.data(), &count, 4);
       },
       {DECODED, END_OF_DATA, CORRUPT}},
  };
  const std::vector<LASitem> items = layout(10, 4);
  const std::vector<LASpoint> points = varied_points(items, 30, 17);
  ChunkWriter writer(items);
  const std::vector<U8> valid = writer.write(points.data(), static_cast<U32>(points.size()));
  // Proves that the undamaged chunk decodes, so the outcomes below come from the damage.
  ASSERT_EQ(decode(items, valid, points[0], false), DECODED);
  for (const Case& c : cases)
  {
    std::vector<U8> chunk = valid;
    c.damage(chunk);
    const Outcome outcome = decode(items, chunk, points[0], c.pipe);
    bool allowed = false;
    for (Outcome o : c.allowed) allowed = allowed || (o == outcome);
    EXPECT_TRUE(allowed) << c.name << ": " << outcome_name(outcome);
  }
}

TEST(Items14CraftedChunk, RefusedChunkLeavesNoLayerBehindAndTheNextChunkDecodes)
{
  const std::vector<LASitem> items = layout(10, 4);
  const std::vector<LASpoint> points = varied_points(items, 90, 23);
  ChunkWriter writer(items);
  // One writer makes both chunks: points 0 to 59 here, then 60 to 89.
  const std::vector<U8> big = writer.write(points.data(), 60);
  std::vector<U8> refused = writer.write(points.data() + 60, 30);
  // Copied before the size is damaged, so that the same points can be decoded afterwards.
  const std::vector<U8> next = refused;
  set_size(refused, 8, 0x40000000);

  ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
  std::vector<LASpoint> decoded;
  // Fills the decoders with layers from a good chunk first; otherwise there would be nothing stale
  // to decode from after the refusal.
  ASSERT_TRUE(reader.read(big, points[0], decoded));
  EXPECT_FALSE(reader.read(refused, points[60], decoded));
  // the layers of the earlier chunk are gone: a further point is corrupt, not decoded from them
  try
  {
    reader.read_point();
    ADD_FAILURE() << "a point was decoded from a refused chunk";
  }
  catch (int e)
  {
    EXPECT_EQ(e, 4711);
  }
  // Drops the 60 points of the first chunk, so that decoded[i] lines up with points[60 + i]. The
  // refused read appended none.
  decoded.clear();
  ASSERT_TRUE(reader.read(next, points[60], decoded));
  for (size_t i = 0; i < decoded.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[60 + i])) << "point " << i;
}

TEST(Items14CraftedChunk, PipeReadsAndDiscardsUnrequestedLayers)
{
  const std::vector<LASitem> items = layout(10, 20);
  const std::vector<LASpoint> points = varied_points(items, 70, 29);
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));

  std::vector<LASpoint> from_array;
  ChunkReader array_reader(items, 0);
  ASSERT_TRUE(array_reader.read(chunk, points[0], from_array));

  PipeStreamIn pipe;
  pipe.setBuffer(chunk.data(), static_cast<I64>(chunk.size()));
  std::vector<LASpoint> from_pipe;
  ChunkReader pipe_reader(items, 0);
  ASSERT_TRUE(pipe_reader.read(&pipe, points[0], from_pipe));
  // Skipped layers must still be consumed on a stream that cannot seek, or whatever follows the
  // chunk would be read from the wrong position.
  EXPECT_EQ(pipe.tell(), static_cast<I64>(chunk.size()));

  ASSERT_EQ(from_pipe.size(), points.size());
  for (size_t i = 0; i < points.size(); i++)
  {
    ASSERT_EQ(record(from_pipe[i]), record(from_array[i])) << "point " << i;
    ASSERT_EQ(from_pipe[i].X, points[i].X);
    // Extra bytes from index 16 on are decoded even with mask 0. Byte 19 is checked because
    // varied_points changes only the odd ones; an even byte would match without being decoded.
    ASSERT_EQ(from_pipe[i].extra_bytes[19], points[i].extra_bytes[19]);
  }
}
