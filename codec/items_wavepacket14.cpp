/*
 * Codes the 29-byte wave packet of each point against the last packet of the same scanner channel,
 * as one entropy-coded layer. The encoder and the decoder share the packet layout and the context
 * start, and must make the same sequence of model and compressor calls, because each call adapts
 * state that later ones depend on. A raw item seeds the first channel at init; after that each
 * point selects its context, is coded against that context's last packet and replaces it. Sizes
 * come before bytes: the decoder reads them before init loads the layer, and the encoder finishes
 * the layer when it writes them.
 */
#include "codec/items_wavepacket14.hpp"

#include <cstring>
#include <type_traits>

namespace {

constexpr U32 LAYER_WAVEPACKET = 0;
// 1 + 8 + 4 + 4 + 12 bytes; it must equal the length of last_packet in the context.
constexpr U32 PACKET_BYTES = 29;

// Offset codes: 0 the offset equals the last one; 1 it follows the last packet (last offset plus
// last size); 2 the last offset plus a 32-bit difference; 3 the offset stored whole.
constexpr U32 OFFSET_SAME = 0;
constexpr U32 OFFSET_NEXT = 1;
constexpr U32 OFFSET_DIFF = 2;
constexpr U32 OFFSET_WHOLE = 3;

// The packet's fields, little-endian, at their byte positions in the item.
struct Packet
{
  U8 index;
  U64 offset;
  U32 size;
  U32 location;  // the F32 fields as their 32-bit patterns
  U32 xyz[3];

  // Copied with memcpy because the fields are unaligned: the offset starts at byte 1. No bytes are
  // swapped, so the host must be little-endian.
  void load(const U8* bytes)
  {
    index = bytes[0];
    std::memcpy(&offset, bytes + 1, 8);
    std::memcpy(&size, bytes + 9, 4);
    std::memcpy(&location, bytes + 13, 4);
    std::memcpy(xyz, bytes + 17, 12);
  }

  void store(U8* bytes) const
  {
    bytes[0] = index;
    std::memcpy(bytes + 1, &offset, 8);
    std::memcpy(bytes + 9, &size, 4);
    std::memcpy(bytes + 13, &location, 4);
    std::memcpy(bytes + 17, xyz, 12);
  }
};

// Keeps the bit pattern: 0xFFFFFFFF becomes -1, and the cast back to U32 after decoding restores
// it.
I32 as_signed(U32 v) { return static_cast<I32>(v); }

// The coder type selects the direction. With `models` false only the seed and the plain state are
// set, which is enough to repeat the last packet.
template <class Coder>
void start_wavepacket_context(Wavepacket14Context& c, Coder* coder, const U8* seed, bool models)
{
  constexpr bool compress = std::is_same<Coder, ArithmeticEncoder>::value;
  if (models)
  {
    symbol_model(c.packet_index, 256, compress)->init();
    for (auto& model : c.offset_code) symbol_model(model, 4, compress)->init();
    // The four compressors are created together, so one test covers them all. Later starts reuse
    // them and only reset their state below.
    if (!c.offset_diff)
    {
      c.offset_diff = std::make_unique<IntegerCompressor>(coder, 32, 1, 8, 0);
      c.packet_size = std::make_unique<IntegerCompressor>(coder, 32, 1, 8, 0);
      c.return_point = std::make_unique<IntegerCompressor>(coder, 32, 1, 8, 0);
      c.xyz = std::make_unique<IntegerCompressor>(coder, 32, 3, 8, 0);
    }
    for (IntegerCompressor* ic : {c.offset_diff.get(), c.packet_size.get(), c.return_point.get(), c.xyz.get()})
    {
      if (compress)
        ic->initCompressor();
      else
        ic->initDecompressor();
    }
  }
  // The seed is the caller's item or another context's last packet, so the two ranges do not
  // overlap.
  std::memcpy(c.last_packet, seed, PACKET_BYTES);
  c.last_offset_delta = 0;
  c.last_offset_code = 0;
  c.is_unused = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

LASitemDecoderWAVEPACKET14v3::LASitemDecoderWAVEPACKET14v3(ArithmeticDecoder* dec, U32 decompress_selective)
    : carrier(dec), layers(1)
{
  requested[LAYER_WAVEPACKET] = (decompress_selective & DECOMPRESS_SELECTIVE_WAVEPACKET) != 0;
}

bool LASitemDecoderWAVEPACKET14v3::read_layer_sizes()
{
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr) return false;
  layers.read_sizes(in);
  return true;
}

void LASitemDecoderWAVEPACKET14v3::start_context(U32 context, const U8* seed)
{
  start_wavepacket_context(contexts[context], layers.decoder(LAYER_WAVEPACKET), seed, requested[LAYER_WAVEPACKET]);
}

bool LASitemDecoderWAVEPACKET14v3::init(const U8* item, U32& context)
{
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr || !layers.load(in, requested)) return false;
  // Marks the contexts only; their models stay allocated. Each other channel is started when its
  // first point arrives.
  for (auto& c : contexts) c.is_unused = true;
  current_context = context & 3;
  start_context(current_context, item);
  return true;
}

void LASitemDecoderWAVEPACKET14v3::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  // Going from channel 0 to a fresh channel 2 seeds 2 with the last packet of 0; a later return to
  // 2 finds its own packet again.
  if (contexts[context].is_unused) start_context(context, contexts[left].last_packet);
}

void LASitemDecoderWAVEPACKET14v3::read(U8* item, U32& context)
{
  switch_context(context);
  Wavepacket14Context& c = contexts[current_context];

  if (layers.changed(LAYER_WAVEPACKET))
  {
    ArithmeticDecoder* dec = layers.decoder(LAYER_WAVEPACKET);
    Packet last;
    last.load(c.last_packet);
    Packet now;
    now.index = static_cast<U8>(dec->getSymbol(c.packet_index.get()));

    // The previous code in this context picks the model, so it must be replaced only after this
    // symbol is decoded.
    const U32 code = dec->getSymbol(c.offset_code[c.last_offset_code].get());
    c.last_offset_code = code;
    if (code == OFFSET_SAME)
    {
      now.offset = last.offset;
    }
    else if (code == OFFSET_NEXT)
    {
      // Offset 1000 and size 256 give 1256; the sum is formed in 64 bits.
      now.offset = last.offset + last.size;
    }
    else if (code == OFFSET_DIFF)
    {
      c.last_offset_delta = c.offset_diff->decompress(c.last_offset_delta, 0);
      // Sign-extended first, so that a difference of -256 moves the offset back by 256 through
      // unsigned wrap-around.
      now.offset = last.offset + static_cast<U64>(static_cast<I64>(c.last_offset_delta));
    }
    else
    {
      now.offset = dec->getRaw64();
    }

    now.size = static_cast<U32>(c.packet_size->decompress(as_signed(last.size), 0));
    now.location = static_cast<U32>(c.return_point->decompress(as_signed(last.location), 0));
    for (U32 i = 0; i < 3; i++) now.xyz[i] = static_cast<U32>(c.xyz->decompress(as_signed(last.xyz[i]), i));
    now.store(c.last_packet);
  }

  // an unchanged or unrequested layer delivers the context's last packet, so that every point,
  // also one reached by seeking, carries its chunk's packet
  std::memcpy(item, c.last_packet, PACKET_BYTES);
}

// ---------------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------------

LASitemEncoderWAVEPACKET14v3::LASitemEncoderWAVEPACKET14v3(ArithmeticEncoder* enc) : carrier(enc), layers(1) {}

void LASitemEncoderWAVEPACKET14v3::start_context(U32 context, const U8* seed)
{
  start_wavepacket_context(contexts[context], layers.encoder(LAYER_WAVEPACKET), seed, true);
}

bool LASitemEncoderWAVEPACKET14v3::init(const U8* item, U32& context)
{
  layers.start();
  changed = false;
  for (auto& c : contexts) c.is_unused = true;
  current_context = context & 3;
  start_context(current_context, item);
  return true;
}

void LASitemEncoderWAVEPACKET14v3::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  if (contexts[context].is_unused) start_context(context, contexts[left].last_packet);
}

// Codes every point, even while nothing has changed, since a later point may still differ; an
// unchanged layer is left out only when the bytes are written.
bool LASitemEncoderWAVEPACKET14v3::write(const U8* item, U32& context)
{
  switch_context(context);
  Wavepacket14Context& c = contexts[current_context];
  ArithmeticEncoder* enc = layers.encoder(LAYER_WAVEPACKET);

  if (std::memcmp(item, c.last_packet, PACKET_BYTES) != 0) changed = true;
  Packet last;
  last.load(c.last_packet);
  Packet now;
  now.load(item);

  enc->putSymbol(c.packet_index.get(), now.index);

  // The unsigned difference wraps and is then read as signed: from 1000 to 744 it is -256.
  const I64 diff = static_cast<I64>(now.offset - last.offset);
  const I32 d = static_cast<I32>(diff);
  U32 code;
  // True only if the difference fits 32 signed bits: 5000000000 is cut to 705032704, differs, and
  // the offset is stored whole.
  if (diff == static_cast<I64>(d))
  {
    // Tested before the size, so an equal offset after a packet of size 0 gets code 0, not 1.
    if (d == 0)
      code = OFFSET_SAME;
    else if (diff == static_cast<I64>(last.size))
      code = OFFSET_NEXT;
    else
      code = OFFSET_DIFF;
  }
  else
  {
    code = OFFSET_WHOLE;
  }
  enc->putSymbol(c.offset_code[c.last_offset_code].get(), code);
  c.last_offset_code = code;
  if (code == OFFSET_DIFF)
  {
    c.offset_diff->compress(c.last_offset_delta, d, 0);
    // Updated for this code alone, as in the decoder, so that both predict the next difference
    // from the same value.
    c.last_offset_delta = d;
  }
  else if (code == OFFSET_WHOLE)
  {
    enc->putRaw64(now.offset);
  }

  c.packet_size->compress(as_signed(last.size), as_signed(now.size), 0);
  c.return_point->compress(as_signed(last.location), as_signed(now.location), 0);
  for (U32 i = 0; i < 3; i++) c.xyz->compress(as_signed(last.xyz[i]), as_signed(now.xyz[i]), i);

  std::memcpy(c.last_packet, item, PACKET_BYTES);
  return true;
}

bool LASitemEncoderWAVEPACKET14v3::write_layer_sizes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  layers.finish();
  // The flag covers the whole chunk, so one differing packet keeps the layer for all its points.
  return layers.write_size(out, LAYER_WAVEPACKET, changed);
}

bool LASitemEncoderWAVEPACKET14v3::write_layer_bytes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  return !changed || layers.write_bytes(out, LAYER_WAVEPACKET);
}
