#ifndef CODEC_CHUNK_DECODER_HPP
#define CODEC_CHUNK_DECODER_HPP

#include <memory>
#include <vector>

#include "codec/LASitemReader.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ByteStreamIn;
class Corvex;
class LASitemReaderRaw;
class LASpoint;
class RawRecordLayout;

// A chunk handed to a worker: its coded bytes, and what decoding them gave.
struct DecodedChunk
{
  U32 chunk = 0;
  U32 points = 0;
  std::vector<U8> bytes;
  std::vector<U8> records;
  // the chunk decoded completely and ended with its last byte
  bool complete = false;
  // the fewest points after which decoding stood at the chunk's end
  U32 points_to_end = 0;
  // set by the worker under the workers' mutex
  bool finished = false;
};

// The readers that decode one chunk of compressed point data: a raw reader per item for the chunk's
// first point, and a coded reader per item, all sharing one arithmetic decoder, for the points after
// it. The point reader decodes its chunks from the stream with one of these; each worker that
// decodes chunks ahead has one of its own and decodes whole chunks held in memory.
//
// Used by one thread at a time.
class ChunkDecoder
{
public:
  explicit ChunkDecoder(U32 decompress_selective);
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // The raw readers of the items and, with a record of a compressor, the decoder and the coded
  // readers; false for items or a record that cannot be decoded.
  bool setup(U32 num_items, const LASitem* items, const Corvex* record);
  bool compressed() const { return dec != nullptr; }
  bool is_layered() const { return layered; }
  ArithmeticDecoder* decoder() const { return dec.get(); }
  // the raw readers read from `stream` (null: from nothing)
  void bind(ByteStreamIn* stream);
  // the rest of a point-wise coded chunk is read into memory whole and decoded from there
  void read_chunks_into_memory(bool whole) { chunks_in_memory = whole; }
  // a scratch point of the items' layout, that seeking decodes the skipped points into
  U8* const* scratch() const;

  // The first point of a chunk, read raw from the stream, then the coders start on the data after
  // it; `next_start` is where the next chunk starts, -1 when that is unknown. Layered: the chunk's
  // point count, the layer sizes and the layers; returns the point count the chunk states. Layers
  // that the data cannot hold: when no later chunk is known to start, the data simply ends inside
  // this chunk (end of data); otherwise the chunk is damaged (4711). Point-wise: the decoder reads
  // from the stream, up to the next chunk's start. Throws the streams' end of data, and 4711 for a
  // chunk that cannot be decoded.
  U32 read_first_point(ByteStreamIn* instream, U8* const* point, U32& context, I64 next_start);
  // a further point of the chunk
  void read(U8* const* point)
  {
    U32 context = 0;
    for (U32 i = 0; i < num_items; i++) coded_list[i]->read(point[i], context);
  }
  // where decoding stands: a decoder may have taken bytes ahead of what it consumed; when it is not
  // bound, the stream's position is where reading stands
  I64 decoded_position(ByteStreamIn* instream) const;

  // decodes the whole chunk held in memory into records of the layout, `point_size` bytes apart
  void decode_chunk(DecodedChunk& chunk, const RawRecordLayout& layout, U32 point_size);

private:
  U32 start_layers(ByteStreamIn* instream, U8* const* point, U32& context, I64 next_start);
  void start_decoder(ByteStreamIn* instream, I64 next_start);

  U32 num_items = 0;
  U32 decompress_selective;
  std::vector<std::unique_ptr<LASitemReaderRaw>> raw_readers;
  std::vector<std::unique_ptr<LASitemDecoder>> coded_readers;
  std::vector<LASitemReader*> raw_list;
  std::vector<LASitemReader*> coded_list;
  std::unique_ptr<ArithmeticDecoder> dec;
  bool layered = false;
  std::unique_ptr<LASpoint> seek_point;
  // point-wise coded chunks of a file are read into memory whole and decoded from there
  bool chunks_in_memory = false;
  std::vector<U8> chunk_bytes;
};

#endif
