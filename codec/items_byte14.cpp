/*
 * Codes every extra byte position as a separate layer, with separate last bytes and models for
 * each scanner channel. The encoder runs init, a write per point, write_layer_sizes and then
 * write_layer_bytes; the decoder runs read_layer_sizes, init and then a read per point. A
 * channel's context is started when the channel first appears in a chunk, from the last bytes of
 * the context being left, and both directions must do this alike. The carrier coder gives access
 * to the byte stream, while the symbols go through the coders of the layers.
 */
#include "codec/items_byte14.hpp"

#include <cstring>

namespace {

// Extra bytes from this index on have no request bit and are always decoded.
constexpr U32 SELECTABLE_BYTES = 16;

// Starts a context from seed bytes. The encoder makes a model for every byte; the decoder only for
// the bytes whose layers hold data, as it never decodes the others (a crafted item of many bytes
// so costs no more memory than the data it carries). Existing models are reset.
void start_byte_context(Byte14Context& c, U32 number, const U8* seed, const LayeredInput* input, bool compress)
{
  if (c.models.size() != number) c.models.resize(number);
  if (c.last_bytes.size() != number) c.last_bytes.resize(number);
  for (U32 i = 0; i < number; i++)
  {
    // Models survive from chunk to chunk; a null input marks the encoder.
    if (c.models[i])
      c.models[i]->init();
    else if (input == nullptr || input->changed(i))
      symbol_model(c.models[i], 256, compress);
  }
  std::memcpy(c.last_bytes.data(), seed, number);
  c.is_unused = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

LASitemDecoderBYTE14v3::LASitemDecoderBYTE14v3(ArithmeticDecoder* dec, U32 number, U32 decompress_selective)
    : carrier(dec), number(number), layers(number), requested(std::make_unique<bool[]>(number))
{
  for (U32 i = 0; i < number; i++)
  {
    // Byte 3, for example, is requested when the BYTE0 flag shifted left by 3 is set in the mask.
    // The index test comes first, so the shift never exceeds 15 places.
    requested[i] = (i >= SELECTABLE_BYTES) || ((decompress_selective & (DECOMPRESS_SELECTIVE_BYTE0 << i)) != 0);
  }
}

bool LASitemDecoderBYTE14v3::read_layer_sizes()
{
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr) return false;
  layers.read_sizes(in);
  return true;
}

void LASitemDecoderBYTE14v3::start_context(U32 context, const U8* seed)
{
  start_byte_context(contexts[context], number, seed, &layers, false);
}

bool LASitemDecoderBYTE14v3::init(const U8* item, U32& context)
{
  ByteStreamIn* in = carrier->getByteStreamIn();
  // Loading has to precede start_context, which asks the layers which bytes hold data before it
  // makes models.
  if (in == nullptr || !layers.load(in, requested.get())) return false;
  // Contexts of the previous chunk must not be continued; each is seeded afresh when its channel
  // turns up.
  for (auto& c : contexts) c.is_unused = true;
  current_context = context & 3;
  start_context(current_context, item);
  return true;
}

void LASitemDecoderBYTE14v3::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  // A context already used in this chunk keeps its own last bytes and adapted models when its
  // channel returns.
  if (contexts[context].is_unused) start_context(context, contexts[left].last_bytes.data());
}

void LASitemDecoderBYTE14v3::read(U8* item, U32& context)
{
  switch_context(context);
  Byte14Context& c = contexts[current_context];
  for (U32 i = 0; i < number; i++)
  {
    // A layer without data leaves the byte at the value its context was seeded with. The test also
    // protects the model pointer, which may be null for such a byte.
    if (layers.changed(i))
    {
      c.last_bytes[i] = static_cast<U8>(c.last_bytes[i] + layers.decoder(i)->getSymbol(c.models[i].get()));
    }
    item[i] = c.last_bytes[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------------

LASitemEncoderBYTE14v3::LASitemEncoderBYTE14v3(ArithmeticEncoder* enc, U32 number)
    : carrier(enc), number(number), layers(number), changed(std::make_unique<bool[]>(number))
{}

void LASitemEncoderBYTE14v3::start_context(U32 context, const U8* seed)
{
  start_byte_context(contexts[context], number, seed, nullptr, true);
}

bool LASitemEncoderBYTE14v3::init(const U8* item, U32& context)
{
  layers.start();
  for (U32 i = 0; i < number; i++) changed[i] = false;
  for (auto& c : contexts) c.is_unused = true;
  current_context = context & 3;
  start_context(current_context, item);
  return true;
}

void LASitemEncoderBYTE14v3::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  if (contexts[context].is_unused) start_context(context, contexts[left].last_bytes.data());
}

bool LASitemEncoderBYTE14v3::write(const U8* item, U32& context)
{
  switch_context(context);
  Byte14Context& c = contexts[current_context];
  for (U32 i = 0; i < number; i++)
  {
    // Zero differences are coded too, since the decoder takes one symbol per point from a layer
    // that holds data. Whether the layer is needed at all is known only at the end of the chunk.
    layers.encoder(i)->putSymbol(c.models[i].get(), static_cast<U8>(item[i] - c.last_bytes[i]));
    if (item[i] != c.last_bytes[i])
    {
      // One flag covers all channels, because their contexts share the byte's layer.
      changed[i] = true;
      c.last_bytes[i] = item[i];
    }
  }
  return true;
}

bool LASitemEncoderBYTE14v3::write_layer_sizes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  // The layer coders must be finished before their sizes are taken.
  layers.finish();
  for (U32 i = 0; i < number; i++)
  {
    if (!layers.write_size(out, i, changed[i])) return false;
  }
  return true;
}

bool LASitemEncoderBYTE14v3::write_layer_bytes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  for (U32 i = 0; i < number; i++)
  {
    // Skips the layers whose byte never changed, in the same index order as the sizes.
    if (changed[i] && !layers.write_bytes(out, i)) return false;
  }
  return true;
}
