#include "codec/chunk_decoder.hpp"

#include <cstring>
#include <new>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/LASreadItemRaw.hpp"
#include "codec/item_coders.hpp"
#include "codec/raw_record.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASpoint.hpp"

namespace {

// thrown values: the streams' end of data, and corrupt data
const int END_OF_DATA = -1;
const int CORRUPT_DATA = 4711;

// a coded chunk longer than this is decoded from the stream instead of from memory
const I64 LARGEST_CHUNK_IN_MEMORY = 1 << 26;

}  // namespace

ChunkDecoder::ChunkDecoder(U32 decompress_selective) : decompress_selective(decompress_selective) {}

ChunkDecoder::~ChunkDecoder() = default;

bool ChunkDecoder::setup(U32 n, const LASitem* items, const Corvex* record)
{
  dec.reset();
  layered = false;
  if (record && record->compressor != Corvex::COMPRESSOR_NONE)
  {
    if (record->coder != Corvex::CODER_ARITHMETIC) return false;
    if (record->compressor > Corvex::COMPRESSOR_LAYERED) return false;
    dec.reset(new ArithmeticDecoder());
    layered = (record->compressor == Corvex::COMPRESSOR_LAYERED);
  }

  num_items = n;
  raw_readers.clear();
  raw_list.clear();
  coded_readers.clear();
  coded_list.clear();
  for (U32 i = 0; i < n; i++)
  {
    LASitemReaderRaw* raw = create_raw_item_reader(items[i]);
    if (raw == nullptr) return false;
    raw_readers.emplace_back(raw);
    raw_list.push_back(raw);
  }
  if (!dec) return true;

  for (U32 i = 0; i < n; i++)
  {
    // LAS 1.4 items are coded only in layers, legacy items only point-wise
    if (is_las14_item(items[i]) != layered) return false;
    LASitemDecoder* coded = create_item_decoder(items[i], dec.get(), decompress_selective);
    if (coded == nullptr) return false;
    coded_readers.emplace_back(coded);
    coded_list.push_back(coded);
  }

  // seeking decodes the skipped points into a scratch point of the same layout
  seek_point.reset(new LASpoint());
  return seek_point->init(nullptr, n, items, nullptr);
}

void ChunkDecoder::bind(ByteStreamIn* stream)
{
  for (auto& raw : raw_readers) raw->bind(stream);
}

U8* const* ChunkDecoder::scratch() const { return seek_point->point; }

U32 ChunkDecoder::read_first_point(ByteStreamIn* instream, U8* const* point, U32& context, I64 next_start)
{
  for (U32 i = 0; i < num_items; i++) raw_list[i]->read(point[i], context);
  if (layered) return start_layers(instream, point, context, next_start);
  for (U32 i = 0; i < num_items; i++)
  {
    if (!coded_readers[i]->init(point[i], context)) throw CORRUPT_DATA;
  }
  start_decoder(instream, next_start);
  return 0;
}

U32 ChunkDecoder::start_layers(ByteStreamIn* instream, U8* const* point, U32& context, I64 next_start)
{
  // the layered coders read their layers themselves; the decoder only carries the stream
  dec->init(instream, false);
  U8 count[4];
  instream->get32bitsLE(count);
  U32 points;
  std::memcpy(&points, count, 4);
  for (U32 i = 0; i < num_items; i++)
  {
    if (!coded_readers[i]->read_layer_sizes()) throw CORRUPT_DATA;
  }
  const int failure = next_start >= 0 ? CORRUPT_DATA : END_OF_DATA;
  for (U32 i = 0; i < num_items; i++)
  {
    if (!coded_readers[i]->init(point[i], context)) throw failure;
  }
  return points;
}

void ChunkDecoder::start_decoder(ByteStreamIn* instream, I64 next_start)
{
  const I64 here = instream->tell();
  const I64 chunk_end = next_start >= 0 ? next_start : here;
  if (!chunks_in_memory || chunk_end <= here || chunk_end - here > LARGEST_CHUNK_IN_MEMORY)
  {
    dec->init(instream);
    return;
  }
  // the rest of the chunk in one read; when the data ends early the bytes that did arrive are
  // decoded and the decoder meets the end of the stream after them, as it would reading directly
  const size_t size = static_cast<size_t>(chunk_end - here);
  if (chunk_bytes.size() < size) chunk_bytes.resize(size);
  size_t arrived = size;
  try
  {
    instream->getBytes(chunk_bytes.data(), static_cast<U32>(size));
  }
  catch (int)
  {
    const I64 read = instream->tell() - here;
    arrived = read > 0 ? static_cast<size_t>(read) : 0;
  }
  dec->init(chunk_bytes.data(), arrived, instream);
}

I64 ChunkDecoder::decoded_position(ByteStreamIn* instream) const
{
  return dec->getByteStreamIn() ? dec->tell() : instream->tell();
}

void ChunkDecoder::decode_chunk(DecodedChunk& chunk, const RawRecordLayout& layout, U32 point_size)
{
  chunk.complete = false;
  chunk.points_to_end = 0;
  ByteStreamInArrayLE stream;
  stream.setBuffer(chunk.bytes.data(), static_cast<I64>(chunk.bytes.size()));
  const I64 end = static_cast<I64>(chunk.bytes.size());
  bind(&stream);
  // every point is decoded into the scratch point, as the caller's point would be, and kept as its record
  U8* const* point = seek_point->point;
  U8* record = chunk.records.data();
  try
  {
    // no next chunk start is passed: a point-wise decoder reads the array directly, and any failure
    // only makes the chunk incomplete
    U32 context = 0;
    read_first_point(&stream, point, context, -1);
    for (U32 n = 1;; n++)
    {
      layout.from_point(point, record);
      if (chunk.points_to_end == 0 && dec->tell() == end) chunk.points_to_end = n;
      if (n == chunk.points) break;
      record += point_size;
      read(point);
    }
    chunk.complete = (chunk.points_to_end != 0);
  }
  catch (int)
  {}
  catch (const std::bad_alloc&)
  {}
  dec->done();
  bind(nullptr);
}
