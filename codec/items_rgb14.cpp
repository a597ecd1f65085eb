/*
 * Codes LAS 1.4 colours into separate layers, so that a layer can be skipped on reading or left
 * out on writing. For each point the coder picks the channel context, then codes a symbol of
 * changed bytes and the needed corrections against that context's last colour. The encoder
 * collects the layers while points are written; write_layer_sizes then finishes them and
 * write_layer_bytes puts out the ones that changed. The decoder goes the other way:
 * read_layer_sizes, then init, which loads the layers, then read for each point. Encoder and
 * decoder must switch contexts, predict and order symbols identically.
 */
#include "codec/items_rgb14.hpp"

#include <cstring>

namespace {

constexpr U32 LAYER_RGB = 0;
// Exists only with with_nir; otherwise layers is built with a single layer, so this index must
// stay behind that flag.
constexpr U32 LAYER_NIR = 1;

// Bits of the RGB byte-used symbol: which bytes differ from the last colour, and whether the
// colour is not grey (green or blue differ from red).
constexpr U32 RED_LOW = 1 << 0;
constexpr U32 RED_HIGH = 1 << 1;
constexpr U32 GREEN_LOW = 1 << 2;
constexpr U32 GREEN_HIGH = 1 << 3;
constexpr U32 BLUE_LOW = 1 << 4;
constexpr U32 BLUE_HIGH = 1 << 5;
constexpr U32 NOT_GREY = 1 << 6;

// the difference models of the RGB layer, by colour byte
enum RgbDiff : U32
{
  // The values equal the bit positions of the flags above, but not the coding order: blue low is
  // coded before green high.
  DIFF_RED_LOW = 0,
  DIFF_RED_HIGH,
  DIFF_GREEN_LOW,
  DIFF_GREEN_HIGH,
  DIFF_BLUE_LOW,
  DIFF_BLUE_HIGH
};

// The bytes are returned signed so that their differences can go below zero.
I32 low(U16 v) { return v & 0xFF; }
I32 high(U16 v) { return v >> 8; }
// Both bytes must already lie in 0 to 255, or the low one would spill into the high one; word(2,
// 1) is 258.
U16 word(I32 low_byte, I32 high_byte) { return static_cast<U16>((high_byte << 8) | low_byte); }

// a difference or sum of bytes folded into 0 to 255
U32 fold(I32 v) { return static_cast<U32>(v) & 0xFF; }

// a byte prediction kept inside 0 to 255
I32 clamp(I32 v)
{
  // Predictions can leave the byte range, since a change of up to 255 either way is added to an
  // old byte.
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return v;
}

// the item's words, which lie unaligned in the point's block
void load_words(const U8* item, U16* words, U32 count) { std::memcpy(words, item, 2 * count); }
// With a count of 3 just six bytes are written, and the near infrared word is not touched.
void store_words(U8* item, const U16* words, U32 count) { std::memcpy(item, words, 2 * count); }

// Models are kept in their slots, so a context that starts again resets them through init and
// loses what they had adapted to.
void reset(std::unique_ptr<ArithmeticModel>& slot, U32 symbols, bool compress)
{
  symbol_model(slot, symbols, compress)->init();
}

// Starts a context from seed colours, creating its models on first use.
void start_colour_context(Colour14Context& c, const U16* seed, bool rgb_models, bool nir_models, bool compress)
{
  // The decoder passes false for a layer that was not requested, which spares its models; the last
  // colours are seeded in either case.
  if (rgb_models)
  {
    reset(c.rgb_byte_used, 128, compress);
    for (auto& model : c.rgb_diff) reset(model, 256, compress);
  }
  if (nir_models)
  {
    reset(c.nir_byte_used, 4, compress);
    for (auto& model : c.nir_diff) reset(model, 256, compress);
  }
  for (U32 i = 0; i < 4; i++) c.last[i] = seed[i];
  c.is_unused = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

LASitemDecoderColour14::LASitemDecoderColour14(ArithmeticDecoder* dec, U32 decompress_selective, bool with_nir)
    : carrier(dec), with_nir(with_nir), layers(with_nir ? 2 : 1)
{
  // A layer that is not requested still has its place in the array handed to layers.load.
  requested[LAYER_RGB] = (decompress_selective & DECOMPRESS_SELECTIVE_RGB) != 0;
  requested[LAYER_NIR] = with_nir && (decompress_selective & DECOMPRESS_SELECTIVE_NIR) != 0;
}

bool LASitemDecoderColour14::read_layer_sizes()
{
  // The sizes come from the carrier's byte stream, while the symbols are later read through the
  // decoders of the single layers.
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr) return false;
  layers.read_sizes(in);
  return true;
}

void LASitemDecoderColour14::start_context(U32 context, const U16* seed)
{
  start_colour_context(contexts[context], seed, requested[LAYER_RGB], requested[LAYER_NIR], false);
}

bool LASitemDecoderColour14::init(const U8* item, U32& context)
{
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr || !layers.load(in, requested)) return false;

  // Every context is retired, so that each one is seeded afresh when its channel first appears
  // after this init.
  for (auto& c : contexts) c.is_unused = true;
  U16 first[4] = {0, 0, 0, 0};
  // Without near infrared the item is read for three words only, and first[3] stays 0.
  load_words(item, first, with_nir ? 4 : 3);
  current_context = context & 3;
  start_context(current_context, first);
  return true;
}

void LASitemDecoderColour14::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  // A new channel starts from the last colour of the channel just left. A channel seen before
  // continues with its own colour and models: in the sequence 0, 1, 0 the third point is predicted
  // from the first.
  if (contexts[context].is_unused) start_context(context, contexts[left].last);
}

void LASitemDecoderColour14::read(U8* item, U32& context)
{
  switch_context(context);
  Colour14Context& c = contexts[current_context];

  // When this is skipped, the context's RGB models are not touched; they may not even exist if the
  // layer was not requested.
  if (layers.changed(LAYER_RGB))
  {
    ArithmeticDecoder* dec = layers.decoder(LAYER_RGB);
    const U32 sym = dec->getSymbol(c.rgb_byte_used.get());
    const U16* last = c.last;

    I32 red_low = low(last[0]);
    I32 red_high = high(last[0]);
    // Folding undoes the wrap of the encoder: old 250 plus symbol 16 is 266, which folds to 10.
    if (sym & RED_LOW) red_low = fold(red_low + dec->getSymbol(c.rgb_diff[DIFF_RED_LOW].get()));
    if (sym & RED_HIGH) red_high = fold(red_high + dec->getSymbol(c.rgb_diff[DIFF_RED_HIGH].get()));
    const U16 red = word(red_low, red_high);

    U16 green = red;
    U16 blue = red;
    // For a grey colour the green and blue bits are ignored and both copies of red stand.
    // Otherwise the order is green low, blue low, green high, blue high, as in the encoder.
    if (sym & NOT_GREY)
    {
      // green and blue are predicted from the change of red, blue also from the change of green
      I32 d = red_low - low(last[0]);
      // d comes from the rebuilt byte and so has its true sign; the folded symbol could not serve
      // as a prediction.
      I32 green_low = low(last[1]);
      if (sym & GREEN_LOW) green_low = fold(dec->getSymbol(c.rgb_diff[DIFF_GREEN_LOW].get()) + clamp(d + low(last[1])));
      I32 blue_low = low(last[2]);
      if (sym & BLUE_LOW)
        blue_low = fold(dec->getSymbol(c.rgb_diff[DIFF_BLUE_LOW].get()) +
                        clamp((d + green_low - low(last[1])) / 2 + low(last[2])));
      d = red_high - high(last[0]);
      I32 green_high = high(last[1]);
      if (sym & GREEN_HIGH)
        green_high = fold(dec->getSymbol(c.rgb_diff[DIFF_GREEN_HIGH].get()) + clamp(d + high(last[1])));
      I32 blue_high = high(last[2]);
      if (sym & BLUE_HIGH)
        blue_high = fold(dec->getSymbol(c.rgb_diff[DIFF_BLUE_HIGH].get()) +
                         clamp((d + green_high - high(last[1])) / 2 + high(last[2])));
      green = word(green_low, green_high);
      blue = word(blue_low, blue_high);
    }
    // Stored only now, because last points at these same words and the predictions above need the
    // old ones.
    c.last[0] = red;
    c.last[1] = green;
    c.last[2] = blue;
  }

  if (with_nir && layers.changed(LAYER_NIR))
  {
    ArithmeticDecoder* dec = layers.decoder(LAYER_NIR);
    const U32 sym = dec->getSymbol(c.nir_byte_used.get());
    // Near infrared is predicted from its own last value alone. The bytes wrap separately without
    // a carry: from 255 to 256 both bytes send the difference 1.
    I32 nir_low = low(c.last[3]);
    I32 nir_high = high(c.last[3]);
    if (sym & 1) nir_low = fold(nir_low + dec->getSymbol(c.nir_diff[0].get()));
    if (sym & 2) nir_high = fold(nir_high + dec->getSymbol(c.nir_diff[1].get()));
    c.last[3] = word(nir_low, nir_high);
  }

  // unchanged layers deliver the context's last values
  store_words(item, c.last, with_nir ? 4 : 3);
}

// ---------------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------------

LASitemEncoderColour14::LASitemEncoderColour14(ArithmeticEncoder* enc, bool with_nir)
    : carrier(enc), with_nir(with_nir), layers(with_nir ? 2 : 1)
{}

void LASitemEncoderColour14::start_context(U32 context, const U16* seed)
{
  // Unlike the decoder, the encoder always needs the RGB models, and the near infrared ones
  // whenever the item has that word.
  start_colour_context(contexts[context], seed, true, with_nir, true);
}

bool LASitemEncoderColour14::init(const U8* item, U32& context)
{
  layers.start();
  // The flags cover the points since this init, so they start cleared along with the layers.
  changed[LAYER_RGB] = changed[LAYER_NIR] = false;

  for (auto& c : contexts) c.is_unused = true;
  U16 first[4] = {0, 0, 0, 0};
  load_words(item, first, with_nir ? 4 : 3);
  current_context = context & 3;
  start_context(current_context, first);
  return true;
}

void LASitemEncoderColour14::switch_context(U32 context)
{
  context &= 3;  // a scanner channel has two bits
  if (context == current_context) return;
  const U32 left = current_context;
  current_context = context;
  // The seed must be the same as in the decoder's switch_context, or the first point of a new
  // channel would be decoded wrongly.
  if (contexts[context].is_unused) start_context(context, contexts[left].last);
}

bool LASitemEncoderColour14::write(const U8* item, U32& context)
{
  switch_context(context);
  Colour14Context& c = contexts[current_context];
  U16 now[4] = {0, 0, 0, 0};
  load_words(item, now, with_nir ? 4 : 3);
  const U16* last = c.last;

  ArithmeticEncoder* enc = layers.encoder(LAYER_RGB);
  U32 sym = 0;
  if (low(now[0]) != low(last[0])) sym |= RED_LOW;
  if (high(now[0]) != high(last[0])) sym |= RED_HIGH;
  if (low(now[1]) != low(last[1])) sym |= GREEN_LOW;
  if (high(now[1]) != high(last[1])) sym |= GREEN_HIGH;
  if (low(now[2]) != low(last[2])) sym |= BLUE_LOW;
  if (high(now[2]) != high(last[2])) sym |= BLUE_HIGH;
  // The comparison is within the new colour, so this bit does not depend on the last one.
  if (now[1] != now[0] || now[2] != now[0]) sym |= NOT_GREY;
  enc->putSymbol(c.rgb_byte_used.get(), sym);

  // These stay 0 when red's byte is unchanged, which matches the difference the decoder computes
  // from its rebuilt red.
  I32 dl = 0;
  I32 dh = 0;
  if (sym & RED_LOW)
  {
    dl = low(now[0]) - low(last[0]);
    enc->putSymbol(c.rgb_diff[DIFF_RED_LOW].get(), fold(dl));
  }
  if (sym & RED_HIGH)
  {
    dh = high(now[0]) - high(last[0]);
    enc->putSymbol(c.rgb_diff[DIFF_RED_HIGH].get(), fold(dh));
  }
  if (sym & NOT_GREY)
  {
    // With dl = 10, green going from 250 to 254 is predicted as 255 and sends -1 folded to 255.
    // Blue is then predicted to move by (10 + 4) / 2 = 7.
    if (sym & GREEN_LOW) enc->putSymbol(c.rgb_diff[DIFF_GREEN_LOW].get(), fold(low(now[1]) - clamp(dl + low(last[1]))));
    if (sym & BLUE_LOW)
      enc->putSymbol(c.rgb_diff[DIFF_BLUE_LOW].get(),
                     fold(low(now[2]) - clamp((dl + low(now[1]) - low(last[1])) / 2 + low(last[2]))));
    if (sym & GREEN_HIGH)
      enc->putSymbol(c.rgb_diff[DIFF_GREEN_HIGH].get(), fold(high(now[1]) - clamp(dh + high(last[1]))));
    if (sym & BLUE_HIGH)
      enc->putSymbol(c.rgb_diff[DIFF_BLUE_HIGH].get(),
                     fold(high(now[2]) - clamp((dh + high(now[1]) - high(last[1])) / 2 + high(last[2]))));
  }
  // Any nonzero symbol keeps the layer. A constant colour that is not grey still gives 64 and
  // counts as a change, so the layer is dropped only if every point was grey and equal to its
  // context's last colour.
  if (sym) changed[LAYER_RGB] = true;

  if (with_nir)
  {
    ArithmeticEncoder* nir = layers.encoder(LAYER_NIR);
    U32 nir_sym = 0;
    if (low(now[3]) != low(last[3])) nir_sym |= 1;
    if (high(now[3]) != high(last[3])) nir_sym |= 2;
    nir->putSymbol(c.nir_byte_used.get(), nir_sym);
    if (nir_sym & 1) nir->putSymbol(c.nir_diff[0].get(), fold(low(now[3]) - low(last[3])));
    if (nir_sym & 2) nir->putSymbol(c.nir_diff[1].get(), fold(high(now[3]) - high(last[3])));
    if (nir_sym) changed[LAYER_NIR] = true;
  }

  // The update follows both layers because last points into c and is read until here.
  for (U32 i = 0; i < 4; i++) c.last[i] = now[i];
  return true;
}

bool LASitemEncoderColour14::write_layer_sizes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  // The layers are finished before their sizes are written, so this call has to come before
  // write_layer_bytes.
  layers.finish();
  if (!layers.write_size(out, LAYER_RGB, changed[LAYER_RGB])) return false;
  return !with_nir || layers.write_size(out, LAYER_NIR, changed[LAYER_NIR]);
}

bool LASitemEncoderColour14::write_layer_bytes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  // Uses the same flags as write_layer_sizes, so the bytes that follow agree with the sizes; a
  // layer without changes writes nothing here and is no failure.
  if (changed[LAYER_RGB] && !layers.write_bytes(out, LAYER_RGB)) return false;
  return !(with_nir && changed[LAYER_NIR]) || layers.write_bytes(out, LAYER_NIR);
}
