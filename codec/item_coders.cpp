/*
 * Maps an item's type and version to a newly allocated coder object, with one factory for reading
 * and one for writing. Each switches on the type and then tests the version: a supported pair
 * returns at once, and any other pair breaks out of the switch to the null return at the end. The
 * two factories do not accept the same pairs, so a stream that can be read in one version may have
 * to be written in another.
 */
#include "codec/item_coders.hpp"

#include "codec/items_byte.hpp"
#include "codec/items_byte14.hpp"
#include "codec/items_gpstime11.hpp"
#include "codec/items_point10.hpp"
#include "codec/items_point14.hpp"
#include "codec/items_rgb12.hpp"
#include "codec/items_rgb14.hpp"
#include "codec/items_wavepacket13.hpp"
#include "codec/items_wavepacket14.hpp"

// One row per coded item: the item type and version select the coder class.
// Versions 1 and 2 serve the legacy items, the layered version 3 the LAS 1.4 items
// (the readers take LAS 1.4 items of version 2 as version 3).

LASitemDecoder* create_item_decoder(const LASitem& item, [[maybe_unused]] ArithmeticDecoder* decoder,
                                    [[maybe_unused]] U32 decompress_selective)
{
  switch (item.type)
  {
  case LASitem::BYTE:
    // Extra bytes have no fixed layout, so the item's size goes along as the byte count that
    // dimensions the coder's per-byte state.
    if (item.version == 1) return new LASitemDecoderBYTEv1(decoder, item.size);
    if (item.version == 2) return new LASitemDecoderBYTEv2(decoder, item.size);
    break;
  case LASitem::POINT10:
    if (item.version == 1) return new LASitemDecoderPOINT10v1(decoder);
    if (item.version == 2) return new LASitemDecoderPOINT10v2(decoder);
    break;
  case LASitem::GPSTIME11:
    if (item.version == 1) return new LASitemDecoderGPSTIME11v1(decoder);
    if (item.version == 2) return new LASitemDecoderGPSTIME11v2(decoder);
    break;
  case LASitem::RGB12:
    if (item.version == 1) return new LASitemDecoderRGB12v1(decoder);
    if (item.version == 2) return new LASitemDecoderRGB12v2(decoder);
    break;
  case LASitem::WAVEPACKET13:
    // Version 1 is the sole version with a coder for this item; version 2 ends at the null return.
    if (item.version == 1) return new LASitemDecoderWAVEPACKET13v1(decoder);
    break;
  case LASitem::POINT14:
    // Both version numbers give the same layered decoder.
    if (item.version == 2 || item.version == 3) return new LASitemDecoderPOINT14v3(decoder, decompress_selective);
    break;
  case LASitem::RGB14:
    if (item.version == 2 || item.version == 3) return new LASitemDecoderRGB14v3(decoder, decompress_selective);
    break;
  case LASitem::RGBNIR14:
    if (item.version == 2 || item.version == 3) return new LASitemDecoderRGBNIR14v3(decoder, decompress_selective);
    break;
  case LASitem::WAVEPACKET14:
    // Unlike its neighbours this case does not take version 2, which ends at the null return.
    if (item.version == 3) return new LASitemDecoderWAVEPACKET14v3(decoder, decompress_selective);
    break;
  case LASitem::BYTE14:
    if (item.version == 2 || item.version == 3)
      return new LASitemDecoderBYTE14v3(decoder, item.size, decompress_selective);
    break;
  default: break;
  }
  // Reached by an unknown type as well as by a known type with an unsupported version: POINT10
  // with version 3 fails both tests, breaks and arrives here. Callers have to test the result
  // before using it.
  return nullptr;
}

LASitemEncoder* create_item_encoder(const LASitem& item, [[maybe_unused]] ArithmeticEncoder* encoder)
{
  switch (item.type)
  {
  case LASitem::BYTE:
    if (item.version == 1) return new LASitemEncoderBYTEv1(encoder, item.size);
    if (item.version == 2) return new LASitemEncoderBYTEv2(encoder, item.size);
    break;
  case LASitem::POINT10:
    if (item.version == 1) return new LASitemEncoderPOINT10v1(encoder);
    if (item.version == 2) return new LASitemEncoderPOINT10v2(encoder);
    break;
  case LASitem::GPSTIME11:
    if (item.version == 1) return new LASitemEncoderGPSTIME11v1(encoder);
    if (item.version == 2) return new LASitemEncoderGPSTIME11v2(encoder);
    break;
  case LASitem::RGB12:
    if (item.version == 1) return new LASitemEncoderRGB12v1(encoder);
    if (item.version == 2) return new LASitemEncoderRGB12v2(encoder);
    break;
  case LASitem::WAVEPACKET13:
    if (item.version == 1) return new LASitemEncoderWAVEPACKET13v1(encoder);
    break;
  case LASitem::POINT14:
    // Here version 2 is refused although the decoder factory accepts it, so LAS 1.4 items to be
    // written must carry version 3.
    if (item.version == 3) return new LASitemEncoderPOINT14v3(encoder);
    break;
  case LASitem::RGB14:
    if (item.version == 3) return new LASitemEncoderRGB14v3(encoder);
    break;
  case LASitem::RGBNIR14:
    if (item.version == 3) return new LASitemEncoderRGBNIR14v3(encoder);
    break;
  case LASitem::WAVEPACKET14:
    if (item.version == 3) return new LASitemEncoderWAVEPACKET14v3(encoder);
    break;
  case LASitem::BYTE14:
    if (item.version == 3) return new LASitemEncoderBYTE14v3(encoder, item.size);
    break;
  default: break;
  }
  return nullptr;
}
