#ifndef CODEC_ITEM_CODERS_HPP
#define CODEC_ITEM_CODERS_HPP

#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/types.hpp"

class ArithmeticDecoder;
class ArithmeticEncoder;

// True for the items of LAS 1.4 points (POINT14, RGB14, RGBNIR14, WAVEPACKET14, BYTE14), which are
// coded only in layers (compressor 3); the legacy items are coded only point-wise (compressors 1, 2).
inline bool is_las14_item(const LASitem& item)
{
  return item.type == LASitem::POINT14 || item.type == LASitem::RGB14 || item.type == LASitem::RGBNIR14 ||
         item.type == LASitem::WAVEPACKET14 || item.type == LASitem::BYTE14;
}

// The coded item reader for an item's type and version, decoding through `decoder`; the LAS 1.4
// coders also take the decompress-selective mask. Null when no coder exists for that pair.
// The caller owns the result.
LASitemDecoder* create_item_decoder(const LASitem& item, ArithmeticDecoder* decoder, U32 decompress_selective);

// The coded item writer for an item's type and version, encoding through `encoder`.
// Null when no coder exists for that pair. The caller owns the result.
LASitemEncoder* create_item_encoder(const LASitem& item, ArithmeticEncoder* encoder);

#endif
