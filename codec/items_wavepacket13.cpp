#include "codec/items_wavepacket13.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>

namespace
{

// Offset codes: the same offset, right after the previous packet, a difference coded against the
// last difference, or the offset as 64 raw bits.
const U32 OFFSET_SAME = 0, OFFSET_AFTER_PREVIOUS = 1, OFFSET_DIFFERENCE = 2, OFFSET_RAW = 3;

// Item bytes 1 to 28 to fields and back (little-endian, as they lie in the point record).
Wavepacket13 load_packet(const U8* item)
{
  Wavepacket13 w;
  memcpy(&w.offset, item + 1, 8);
  memcpy(&w.packet_size, item + 9, 4);
  memcpy(&w.return_point, item + 13, 4);
  memcpy(&w.x, item + 17, 4);
  memcpy(&w.y, item + 21, 4);
  memcpy(&w.z, item + 25, 4);
  return w;
}

void store_packet(U8* item, const Wavepacket13& w)
{
  memcpy(item + 1, &w.offset, 8);
  memcpy(item + 9, &w.packet_size, 4);
  memcpy(item + 13, &w.return_point, 4);
  memcpy(item + 17, &w.x, 4);
  memcpy(item + 21, &w.y, 4);
  memcpy(item + 25, &w.z, 4);
}

ArithmeticModel make_model(U32 symbols, bool compress) { return ArithmeticModel(symbols, compress); }

} // namespace

LASitemEncoderWAVEPACKET13v1::LASitemEncoderWAVEPACKET13v1(ArithmeticEncoder* enc)
    : enc(enc), m_packet_index(256, true),
      m_offset_diff{make_model(4, true), make_model(4, true), make_model(4, true), make_model(4, true)},
      ic_offset_diff(enc, 32, 1, 8, 0), ic_packet_size(enc, 32, 1, 8, 0), ic_return_point(enc, 32, 1, 8, 0),
      ic_xyz(enc, 32, 3, 8, 0)
{
}

bool LASitemEncoderWAVEPACKET13v1::init(const U8* item, U32&)
{
  last_diff_32 = 0;
  sym_last_offset_diff = 0;
  m_packet_index.init();
  for (auto& m : m_offset_diff) m.init();
  ic_offset_diff.initCompressor();
  ic_packet_size.initCompressor();
  ic_return_point.initCompressor();
  ic_xyz.initCompressor();
  last_item = load_packet(item);
  return true;
}

bool LASitemEncoderWAVEPACKET13v1::write(const U8* item, U32&)
{
  enc->putSymbol(&m_packet_index, item[0]);

  Wavepacket13 w = load_packet(item);
  I64 curr_diff_64 = static_cast<I64>(w.offset - last_item.offset);
  I32 curr_diff_32 = static_cast<I32>(curr_diff_64);

  // The "right after the previous packet" code is chosen only when the difference equals the
  // previous size read as unsigned, as the decoder adds it: a packet of 2 GiB or more is never
  // mistaken for a negative difference.
  U32 code;
  if (curr_diff_64 != curr_diff_32) code = OFFSET_RAW;
  else if (curr_diff_32 == 0) code = OFFSET_SAME;
  else if (curr_diff_64 == static_cast<I64>(last_item.packet_size)) code = OFFSET_AFTER_PREVIOUS;
  else code = OFFSET_DIFFERENCE;

  // the code comes first, then its payload, in the order the decoder reads them
  enc->putSymbol(&m_offset_diff[sym_last_offset_diff], code);
  if (code == OFFSET_DIFFERENCE)
  {
    ic_offset_diff.compress(last_diff_32, curr_diff_32, 0);
    last_diff_32 = curr_diff_32;
  }
  else if (code == OFFSET_RAW)
  {
    enc->putRaw64(w.offset);
  }
  sym_last_offset_diff = code;

  ic_packet_size.compress(static_cast<I32>(last_item.packet_size), static_cast<I32>(w.packet_size), 0);
  ic_return_point.compress(last_item.return_point, w.return_point, 0);
  ic_xyz.compress(last_item.x, w.x, 0);
  ic_xyz.compress(last_item.y, w.y, 1);
  ic_xyz.compress(last_item.z, w.z, 2);

  last_item = w;
  return true;
}

LASitemDecoderWAVEPACKET13v1::LASitemDecoderWAVEPACKET13v1(ArithmeticDecoder* dec)
    : dec(dec), m_packet_index(256, false),
      m_offset_diff{make_model(4, false), make_model(4, false), make_model(4, false), make_model(4, false)},
      ic_offset_diff(dec, 32, 1, 8, 0), ic_packet_size(dec, 32, 1, 8, 0), ic_return_point(dec, 32, 1, 8, 0),
      ic_xyz(dec, 32, 3, 8, 0)
{
}

bool LASitemDecoderWAVEPACKET13v1::init(const U8* item, U32&)
{
  last_diff_32 = 0;
  sym_last_offset_diff = 0;
  m_packet_index.init();
  for (auto& m : m_offset_diff) m.init();
  ic_offset_diff.initDecompressor();
  ic_packet_size.initDecompressor();
  ic_return_point.initDecompressor();
  ic_xyz.initDecompressor();
  last_item = load_packet(item);
  return true;
}

void LASitemDecoderWAVEPACKET13v1::read(U8* item, U32&)
{
  item[0] = static_cast<U8>(dec->getSymbol(&m_packet_index));

  Wavepacket13 w;
  sym_last_offset_diff = dec->getSymbol(&m_offset_diff[sym_last_offset_diff]);
  if (sym_last_offset_diff == OFFSET_SAME)
  {
    w.offset = last_item.offset;
  }
  else if (sym_last_offset_diff == OFFSET_AFTER_PREVIOUS)
  {
    w.offset = last_item.offset + last_item.packet_size;
  }
  else if (sym_last_offset_diff == OFFSET_DIFFERENCE)
  {
    last_diff_32 = ic_offset_diff.decompress(last_diff_32, 0);
    w.offset = last_item.offset + static_cast<U64>(static_cast<I64>(last_diff_32));
  }
  else
  {
    w.offset = dec->getRaw64();
  }

  w.packet_size = static_cast<U32>(ic_packet_size.decompress(static_cast<I32>(last_item.packet_size), 0));
  w.return_point = ic_return_point.decompress(last_item.return_point, 0);
  w.x = ic_xyz.decompress(last_item.x, 0);
  w.y = ic_xyz.decompress(last_item.y, 1);
  w.z = ic_xyz.decompress(last_item.z, 2);

  store_packet(item, w);
  last_item = w;
}
