#ifndef CODEC_ITEMS_LAYERED_HPP
#define CODEC_ITEMS_LAYERED_HPP

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "pointlib/ByteStreamIn.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOut.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/decompress_selective.hpp"
#include "pointlib/types.hpp"

#include <memory>

// What the layered coders of the LAS 1.4 items share. In a layered chunk every item splits its
// fields into layers; each layer is arithmetic-coded into a memory block of its own. When the chunk
// is closed the sizes of all layers are written (one U32 each, little-endian), then their bytes, so
// that a reader can skip the layers it does not need and a layer that never changes costs nothing.

// The four channel contexts of a layered coder follow the extended scanner channel (2 bits).
constexpr U32 LAYERED_CONTEXTS = 4;

// A symbol model that is created and started on first use (the multi-symbol models need their
// init before they can code). Encoders make models without a decoder table.
inline ArithmeticModel* symbol_model(std::unique_ptr<ArithmeticModel>& slot, U32 symbols, bool compress)
{
  if (!slot)
  {
    slot = std::make_unique<ArithmeticModel>(symbols, compress);
    slot->init();
  }
  return slot.get();
}

// The layers of one item as a decoder reads them: the chunk's layer sizes from the outer stream,
// then the bytes of the requested layers, back to back in one buffer that is reused from chunk to
// chunk, each with a memory stream and an arithmetic decoder on its slice.
class LayeredInput
{
public:
  explicit LayeredInput(U32 num_layers);

  // Reads one U32 size per layer. The layers of the previous chunk are forgotten first, so that
  // nothing points into a buffer that a later load may replace.
  void read_sizes(ByteStreamIn* in);

  // Reads the requested layers (requested[i] for layer i) and skips the others. False, with every
  // layer unchanged, when the layers claim more bytes than the stream still holds or when the buffer
  // cannot be allocated. The end of the outer stream or a layer of fewer than 4 bytes throws the int
  // -1, as every end of data does.
  bool load(ByteStreamIn* in, const bool* requested);

  // The layer holds data in this chunk and was requested.
  bool changed(U32 layer) const { return is_changed[layer]; }
  U32 size(U32 layer) const { return sizes[layer]; }
  ArithmeticDecoder* decoder(U32 layer) { return &decoders[layer]; }

private:
  void forget_layers();
  bool skip(ByteStreamIn* in, U32 num_bytes);
  bool reserve(U64 needed, U64 keep);
  void read_block(ByteStreamIn* in, U64 filled, U32 num_bytes, bool exact);

  U32 num_layers;
  std::unique_ptr<ByteStreamInArrayLE[]> streams;
  std::unique_ptr<ArithmeticDecoder[]> decoders;
  std::unique_ptr<bool[]> is_changed;
  std::unique_ptr<U32[]> sizes;
  std::unique_ptr<U8[]> buffer;
  U64 capacity = 0;
};

// The layers of one item as an encoder writes them: a growing memory stream and an arithmetic
// encoder per layer, rewound at every chunk start.
class LayeredOutput
{
public:
  explicit LayeredOutput(U32 num_layers);

  // Rewinds every layer's stream and starts a new coded stream on it.
  void start();
  ArithmeticEncoder* encoder(U32 layer) { return &encoders[layer]; }
  // Finishes the coded stream of every layer.
  void finish();
  // Writes the layer's size, or 0 for a layer that is not kept.
  bool write_size(ByteStreamOut* out, U32 layer, bool kept) const;
  // Appends the layer's bytes.
  bool write_bytes(ByteStreamOut* out, U32 layer) const;

private:
  U32 num_layers;
  std::unique_ptr<ByteStreamOutArrayLE[]> streams;
  std::unique_ptr<ArithmeticEncoder[]> encoders;
};

#endif
