// Bit fields packed least significant bit first into little-endian 32-bit words.
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "tests/support/point_cloud_generator.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<U8> Bytes;

Bytes contents_of(const ByteStreamOutArray& stream)
{
  return Bytes(stream.getBuffer(), stream.getBuffer() + stream.getLength());
}

// The field's value is dropped and only the outcome comes back: 0 when the read succeeded,
// otherwise the integer that was thrown. An exception of another type passes through and fails the
// test.
int thrown_by(ByteStreamIn& in, U32 num_bits)
{
  try
  {
    in.getBitField(num_bits);
  }
  catch (int value)
  {
    return value;
  }
  return 0;
}

}  // namespace

TEST(ByteStreamBitField, WordLayout)
{
  // 1 + 1 + 6 + 16 + 12 = 36 bits: one full word, then 4 bits in a word of their own
  struct Field
  {
    U32 bits;
    U32 num_bits;
  };
  // The first field holds 32 set bits but has width 1, so just its lowest bit may be stored. The
  // first byte is then 1 + (0 << 1) + (0x3F << 2) = 0xFD. The last field straddles two words: its
  // low 8 bits, 0x23, fill the first word and its high 4 bits, 0x1, begin the second.
  const Field fields[] = {{0xFFFFFFFF, 1}, {0, 1}, {0x3F, 6}, {0xABCD, 16}, {0x123, 12}};
  ByteStreamOutArrayLE out;
  for (const Field& f : fields) ASSERT_TRUE(out.putBitField(f.bits, f.num_bits));
  // only whole words are written while bits are pending
  EXPECT_EQ(Bytes({0xFD, 0xCD, 0xAB, 0x23}), contents_of(out));
  ASSERT_TRUE(out.flushBitField());
  EXPECT_EQ(Bytes({0xFD, 0xCD, 0xAB, 0x23, 0x01, 0x00, 0x00, 0x00}), contents_of(out));
  // nothing pending: nothing more is written
  ASSERT_TRUE(out.flushBitField());
  EXPECT_EQ(8, out.getLength());

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  const U32 expected[] = {1, 0, 0x3F, 0xABCD, 0x123};
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(expected[i], in.getBitField(fields[i].num_bits));
}

TEST(ByteStreamBitField, RandomWidthsRoundTrip)
{
  GeneratorRandom random(4711);
  struct Field
  {
    U32 value;
    U32 num_bits;
  };
  std::vector<Field> fields;
  U64 total_bits = 0;
  ByteStreamOutArrayLE out;
  for (int i = 0; i < 5000; i++)
  {
    // Gives widths from 1 to 32, so fields often cross a word boundary.
    const U32 num_bits = 1 + random.next15() % 32;
    const U32 raw = (random.next15() << 17) ^ (random.next15() << 2) ^ random.next15();
    // high bits beyond the width must be ignored by the writer
    ASSERT_TRUE(out.putBitField(raw, num_bits));
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. For width 3
    // the mask is 7.
    fields.push_back({num_bits == 32 ? raw : raw & ((1u << num_bits) - 1), num_bits});
    total_bits += num_bits;
  }
  ASSERT_TRUE(out.flushBitField());
  // Rounds up to whole 4-byte words: 33 bits would give (33 + 31) / 32 * 4 = 8 bytes.
  EXPECT_EQ((I64)((total_bits + 31) / 32 * 4), out.getLength());

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  for (size_t i = 0; i < fields.size(); i++)
  {
    ASSERT_EQ(fields[i].value, in.getBitField(fields[i].num_bits)) << "field " << i;
  }
  // the padding of the last word cannot give a full 32-bit field
  EXPECT_EQ(-1, thrown_by(in, 32));
}

TEST(ByteStreamBitField, FullWordsPassStraightThrough)
{
  ByteStreamOutArrayLE out;
  ASSERT_TRUE(out.putBitField(0x89ABCDEF, 32));
  ASSERT_TRUE(out.putBitField(0x01234567, 32));
  ASSERT_TRUE(out.flushBitField());
  EXPECT_EQ(Bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), contents_of(out));

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  EXPECT_EQ(0x89ABCDEFu, in.getBitField(32));
  // The second word, 0x01234567, is taken in two halves, and the low half comes first.
  EXPECT_EQ(0x4567u, in.getBitField(16));
  EXPECT_EQ(0x0123u, in.getBitField(16));
  EXPECT_EQ(-1, thrown_by(in, 1));
}

TEST(ByteStreamBitField, WidthsOutsideOneToThirtyTwoTakeNothing)
{
  ByteStreamOutArrayLE out;
  // Width 0 succeeds as an empty put while width 33 is refused. Neither may leave pending bits, or
  // the flush below would write a word.
  EXPECT_TRUE(out.putBitField(0xFFFFFFFF, 0));
  EXPECT_FALSE(out.putBitField(0xFFFFFFFF, 33));
  ASSERT_TRUE(out.flushBitField());
  EXPECT_EQ(0, out.getLength());
  ASSERT_TRUE(out.putBitField(5, 3));
  // The refused put comes while 3 bits are pending and must leave them as they are, so the flushed
  // word is still 5.
  EXPECT_FALSE(out.putBitField(1, 40));
  ASSERT_TRUE(out.flushBitField());
  EXPECT_EQ(Bytes({5, 0, 0, 0}), contents_of(out));

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  // On the reading side, both widths give 0 instead of throwing. Position 0 afterwards shows that
  // no word was fetched, and the 3-bit field is still there to read.
  EXPECT_EQ(0u, in.getBitField(0));
  EXPECT_EQ(0u, in.getBitField(33));
  EXPECT_EQ(0, in.tell());
  EXPECT_EQ(5u, in.getBitField(3));
}
