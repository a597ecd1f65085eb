#include "codec/items_wavepacket13.hpp"

#include "tests/codec/items12_chunks.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Packet
{
  U8 index = 0;
  U64 offset = 0;
  U32 size = 0;
  F32 location = 0.0f;
  F32 xt = 0.0f, yt = 0.0f, zt = 0.0f;
};

Item pack(const Packet& p)
{
  Item item(29);
  item[0] = p.index;
  memcpy(&item[1], &p.offset, 8);
  memcpy(&item[9], &p.size, 4);
  memcpy(&item[13], &p.location, 4);
  memcpy(&item[17], &p.xt, 4);
  memcpy(&item[21], &p.yt, 4);
  memcpy(&item[25], &p.zt, 4);
  return item;
}

Chunk packets(std::initializer_list<Packet> list)
{
  Chunk chunk;
  for (const Packet& p : list) chunk.push_back(pack(p));
  return chunk;
}

// Pulses whose packets follow each other in the waveform data, 1 to 4 returns sharing a packet,
// directions that change per pulse, and now and then a gap, a step back, or a jump past 4 GiB.
Chunk pulses(U32 seed, U32 count)
{
  GeneratorRandom rnd(seed);
  Chunk chunk;
  Packet p;
  p.offset = 60;
  p.size = 256;
  while (chunk.size() < count)
  {
    switch (rnd.below(20))
    {
    case 0: p.offset += 1000 + rnd.below(100000); break;                  // a gap
    case 1: p.offset -= std::min<U64>(p.offset, rnd.below(5000)); break;  // a step back
    case 2: p.offset += (U64(1) << 32) + rnd.next15(); break;             // beyond 4 GiB
    default: p.offset += p.size; break;                                   // back to back
    }
    p.index = static_cast<U8>(1 + rnd.below(3));
    p.size = (rnd.below(10) ? 256 : 128 * (1 + rnd.below(8)));
    p.xt = static_cast<F32>(rnd.uniform(-1e-4, 1e-4));
    p.yt = static_cast<F32>(rnd.uniform(-1e-4, 1e-4));
    p.zt = static_cast<F32>(rnd.uniform(0.000149, 0.00015));
    U32 returns = 1 + rnd.below(4);
    for (U32 r = 0; r < returns && chunk.size() < count; r++)
    {
      p.location = static_cast<F32>(1000.0 + 500.0 * r + rnd.below(100));
      chunk.push_back(pack(p));
    }
  }
  return chunk;
}

}  // namespace

TEST(Items12Wavepacket13, GoldenBytesOfTwoPointChunks)
{
  // Derived by hand from the coder's arithmetic (every model is used below its update cycle);
  // all fields but the offset stay, so five correctors 0 follow the offset code.
  Packet first;
  first.index = 1;
  first.offset = 1000;
  first.size = 500;
  Packet after = first;
  after.offset = 1500;
  Packet far = first;
  far.index = 0;
  far.offset = U64(1) << 40;
  Packet back = first;
  back.index = 0;
  back.offset = 900;

  struct Case
  {
    const char* name;
    Packet a, b;
    std::vector<U8> bytes;
  };
  const Case cases[] = {
      // code 1: right after the previous packet
      {"back to back", first, after, {0x01, 0x3F, 0xFF, 0x60, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // code 0: the same packet for another return
      {"same packet", first, first, {0x00, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // code 3 and the offset as 64 raw bits, written after the code
      {"jump",
       first,
       far,
       {0x00, 0xBF, 0xFF, 0xA0, 0x00, 0x00, 0x3F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      // code 2 and the difference -100 against the last difference 0 (class 7, position 27)
      {"difference", first, back, {0x00, 0x8D, 0xFB, 0x44, 0xDA, 0x00, 0x01, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
  {
    const Chunk chunk = {pack(c.a), pack(c.b)};
    EXPECT_EQ(encode_chunk<LASitemEncoderWAVEPACKET13v1>(chunk), c.bytes) << c.name;
    expect_round_trip<LASitemEncoderWAVEPACKET13v1, LASitemDecoderWAVEPACKET13v1>(chunk, c.name);
  }
}

TEST(Items12Wavepacket13, PacketSequencesRoundTrip)
{
  Packet huge;
  huge.size = 0x80000000u;  // 2 GiB
  Packet after_huge = huge;
  after_huge.offset = 0x80000000u;
  Packet before_huge = huge;
  before_huge.offset = 0;
  Packet biggest;
  biggest.size = 0xFFFFFFFFu;
  biggest.offset = 0xFFFFFFFFFFFFFFFFull;
  Packet wrapped = biggest;
  wrapped.offset = 0xFFFFFFFEull;

  struct Case
  {
    const char* name;
    Chunk chunk;
  };
  const Case cases[] = {
      {"one point", pulses(1, 1)},
      {"pulses", pulses(2, 5000)},
      // a difference of -2^31 has the 32-bit pattern of a 2 GiB packet size, but only a step
      // forward by the size may use the "right after" code: the decoder adds the size unsigned
      {"2 GiB packets", packets({huge, after_huge, before_huge, after_huge, before_huge})},
      {"largest values", packets({biggest, wrapped, biggest, Packet(), biggest})},
  };
  for (const Case& c : cases)
  {
    expect_round_trip<LASitemEncoderWAVEPACKET13v1, LASitemDecoderWAVEPACKET13v1>(c.chunk, c.name);
  }
}

TEST(Items12Wavepacket13, BackToBackPacketsCostTheOffsetCodeOnly)
{
  // a thousand packets back to back with unchanged fields: after the models settle each costs
  // a small fraction of a byte (the raw item is 29 bytes)
  Chunk chunk;
  Packet p;
  p.size = 300;
  for (int i = 0; i < 1000; i++)
  {
    chunk.push_back(pack(p));
    p.offset += p.size;
  }
  EXPECT_LT(encode_chunk<LASitemEncoderWAVEPACKET13v1>(chunk).size(), chunk.size() / 2);
  expect_round_trip<LASitemEncoderWAVEPACKET13v1, LASitemDecoderWAVEPACKET13v1>(chunk, "back to back");
}

TEST(Items12Wavepacket13, EveryChunkStartsAfresh)
{
  expect_restart_per_chunk<LASitemEncoderWAVEPACKET13v1, LASitemDecoderWAVEPACKET13v1>(pulses(3, 2000), pulses(4, 300));
}

TEST(Items12Wavepacket13, TruncatedChunkEndsInEndOfData)
{
  expect_truncation_detected<LASitemDecoderWAVEPACKET13v1, LASitemEncoderWAVEPACKET13v1>(pulses(5, 400));
}
