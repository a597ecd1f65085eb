#include "codec/items_wavepacket13.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"

#include <cstring>
#include <type_traits>

namespace {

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

}  // namespace

template <class Coder>
Wavepacket13State::Wavepacket13State(Coder* coder)
    : m_packet_index(256, std::is_same<Coder, ArithmeticEncoder>::value),
      m_offset_diff{make_model(4, std::is_same<Coder, ArithmeticEncoder>::value),
                    make_model(4, std::is_same<Coder, ArithmeticEncoder>::value),
                    make_model(4, std::is_same<Coder, ArithmeticEncoder>::value),
                    make_model(4, std::is_same<Coder, ArithmeticEncoder>::value)},
      ic_offset_diff(coder, 32, 1, 8, 0), ic_packet_size(coder, 32, 1, 8, 0), ic_return_point(coder, 32, 1, 8, 0),
      ic_xyz(coder, 32, 3, 8, 0)
{}

void Wavepacket13State::init(const U8* item)
{
  last_diff_32 = 0;
  sym_last_offset_diff = 0;
  m_packet_index.init();
  for (auto& m : m_offset_diff) m.init();
  ic_offset_diff.init();
  ic_packet_size.init();
  ic_return_point.init();
  ic_xyz.init();
  last_item = load_packet(item);
}

LASitemEncoderWAVEPACKET13v1::LASitemEncoderWAVEPACKET13v1(ArithmeticEncoder* enc) : enc(enc), s(enc) {}

bool LASitemEncoderWAVEPACKET13v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

bool LASitemEncoderWAVEPACKET13v1::write(const U8* item, U32&)
{
  enc->putSymbol(&s.m_packet_index, item[0]);

  Wavepacket13 w = load_packet(item);
  I64 curr_diff_64 = static_cast<I64>(w.offset - s.last_item.offset);
  I32 curr_diff_32 = static_cast<I32>(curr_diff_64);

  // The "right after the previous packet" code is chosen only when the difference equals the
  // previous size read as unsigned, as the decoder adds it: a packet of 2 GiB or more is never
  // mistaken for a negative difference.
  U32 code;
  if (curr_diff_64 != curr_diff_32)
    code = OFFSET_RAW;
  else if (curr_diff_32 == 0)
    code = OFFSET_SAME;
  else if (curr_diff_64 == static_cast<I64>(s.last_item.packet_size))
    code = OFFSET_AFTER_PREVIOUS;
  else
    code = OFFSET_DIFFERENCE;

  // the code comes first, then its payload, in the order the decoder reads them
  enc->putSymbol(&s.m_offset_diff[s.sym_last_offset_diff], code);
  if (code == OFFSET_DIFFERENCE)
  {
    s.ic_offset_diff.compress(s.last_diff_32, curr_diff_32, 0);
    s.last_diff_32 = curr_diff_32;
  }
  else if (code == OFFSET_RAW)
  {
    enc->putRaw64(w.offset);
  }
  s.sym_last_offset_diff = code;

  s.ic_packet_size.compress(static_cast<I32>(s.last_item.packet_size), static_cast<I32>(w.packet_size), 0);
  s.ic_return_point.compress(s.last_item.return_point, w.return_point, 0);
  s.ic_xyz.compress(s.last_item.x, w.x, 0);
  s.ic_xyz.compress(s.last_item.y, w.y, 1);
  s.ic_xyz.compress(s.last_item.z, w.z, 2);

  s.last_item = w;
  return true;
}

LASitemDecoderWAVEPACKET13v1::LASitemDecoderWAVEPACKET13v1(ArithmeticDecoder* dec) : dec(dec), s(dec) {}

bool LASitemDecoderWAVEPACKET13v1::init(const U8* item, U32&)
{
  s.init(item);
  return true;
}

void LASitemDecoderWAVEPACKET13v1::read(U8* item, U32&)
{
  item[0] = static_cast<U8>(dec->getSymbol(&s.m_packet_index));

  Wavepacket13 w;
  s.sym_last_offset_diff = dec->getSymbol(&s.m_offset_diff[s.sym_last_offset_diff]);
  if (s.sym_last_offset_diff == OFFSET_SAME)
  {
    w.offset = s.last_item.offset;
  }
  else if (s.sym_last_offset_diff == OFFSET_AFTER_PREVIOUS)
  {
    w.offset = s.last_item.offset + s.last_item.packet_size;
  }
  else if (s.sym_last_offset_diff == OFFSET_DIFFERENCE)
  {
    s.last_diff_32 = s.ic_offset_diff.decompress(s.last_diff_32, 0);
    w.offset = s.last_item.offset + static_cast<U64>(static_cast<I64>(s.last_diff_32));
  }
  else
  {
    w.offset = dec->getRaw64();
  }

  w.packet_size = static_cast<U32>(s.ic_packet_size.decompress(static_cast<I32>(s.last_item.packet_size), 0));
  w.return_point = s.ic_return_point.decompress(s.last_item.return_point, 0);
  w.x = s.ic_xyz.decompress(s.last_item.x, 0);
  w.y = s.ic_xyz.decompress(s.last_item.y, 1);
  w.z = s.ic_xyz.decompress(s.last_item.z, 2);

  store_packet(item, w);
  s.last_item = w;
}
