/*
 * Checks which combinations of item type, size and version the two coder factories accept, and
 * that an accepted pair works together. Each table row asks for an encoder and a decoder bound to
 * their own arithmetic coder, and both must exist or be absent as the row says. Where both exist,
 * 300 generated items go through the encoder into a memory stream and back through the decoder,
 * and must come out byte for byte.
 */
#include "codec/item_coders.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

LASitem make_item(I32 type, U16 size, U16 version)
{
  LASitem item;
  item.type = type;
  item.size = size;
  item.version = version;
  return item;
}

}  // namespace

TEST(Items12Selection, LegacyItemsOfVersions1And2HaveCoders)
{
  struct Case
  {
    I32 type;
    U16 size;
    U16 version;
    bool exists;
  };
  const Case cases[] = {
      {LASitem::POINT10, 20, 1, true},      {LASitem::POINT10, 20, 2, true},       {LASitem::POINT10, 20, 3, false},
      {LASitem::GPSTIME11, 8, 1, true},     {LASitem::GPSTIME11, 8, 2, true},      {LASitem::GPSTIME11, 8, 0, false},
      {LASitem::RGB12, 6, 1, true},         {LASitem::RGB12, 6, 2, true},          {LASitem::RGB12, 6, 3, false},
      {LASitem::WAVEPACKET13, 29, 1, true}, {LASitem::WAVEPACKET13, 29, 2, false}, {LASitem::BYTE, 3, 1, true},
      {LASitem::BYTE, 17, 2, true},         {LASitem::BYTE, 3, 3, false},
  };
  for (const Case& c : cases)
  {
    const LASitem item = make_item(c.type, c.size, c.version);
    ArithmeticEncoder enc;
    ArithmeticDecoder dec;
    std::unique_ptr<LASitemEncoder> encoder(create_item_encoder(item, &enc));
    std::unique_ptr<LASitemDecoder> decoder(create_item_decoder(item, &dec, 0xFFFFFFFF));
    EXPECT_EQ(encoder != nullptr, c.exists) << c.type << " v" << c.version;
    EXPECT_EQ(decoder != nullptr, c.exists) << c.type << " v" << c.version;
    // Rows that expect no coder end here, as does a row with a missing coder, whose mismatch is
    // already recorded above.
    if (!encoder || !decoder) continue;

    // the pair that the table makes codes any item bytes and gets them back
    GeneratorRandom rnd(c.type * 10 + c.version);
    std::vector<std::vector<U8>> items(300, std::vector<U8>(c.size));
    // every seventh item new random bytes, the others repeat the one before with one byte changed
    for (size_t i = 0; i < items.size(); i++)
    {
      // Index 0 takes this branch, so items[i - 1] below always exists.
      if (i % 7 == 0)
      {
        for (U8& b : items[i]) b = static_cast<U8>(rnd.next15());
      }
      else
      {
        items[i] = items[i - 1];
        // The XOR value lies in 1 to 255, never 0, so the chosen byte really changes.
        items[i][rnd.below(c.size)] ^= static_cast<U8>(1 + rnd.below(255));
      }
    }
    ByteStreamOutArrayLE out;
    U32 context = 0;
    // The first item only seeds the encoder and is not passed to write; the decoder is given the
    // same bytes, so both loops start at 1.
    ASSERT_TRUE(encoder->init(items[0].data(), context));
    ASSERT_TRUE(enc.init(&out));
    for (size_t i = 1; i < items.size(); i++) encoder->write(items[i].data(), context);
    enc.done();

    ByteStreamInArrayLE in;
    in.setBuffer(out.getBuffer(), out.getLength());
    ASSERT_TRUE(decoder->init(items[0].data(), context));
    ASSERT_TRUE(dec.init(&in));
    std::vector<U8> item_out(c.size);
    for (size_t i = 1; i < items.size(); i++)
    {
      decoder->read(item_out.data(), context);
      ASSERT_EQ(item_out, items[i]) << c.type << " v" << c.version << " item " << i;
    }
    // The decoder must have consumed exactly the bytes the encoder produced, neither leaving a
    // rest nor stopping short.
    EXPECT_EQ(in.tell(), out.getLength());
  }
}
