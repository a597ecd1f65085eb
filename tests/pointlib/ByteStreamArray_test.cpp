// Byte streams over memory blocks: the output block grows and keeps every byte, positions stay
// inside the data, and the input stream never reads outside the caller's block.
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<U8> Bytes;

Bytes contents_of(const ByteStreamOutArray& stream)
{
  return Bytes(stream.getBuffer(), stream.getBuffer() + stream.getLength());
}

int thrown_by_getByte(ByteStreamIn& in)
{
  try
  {
    in.getByte();
  }
  catch (int value)
  {
    return value;
  }
  return 0;
}

}  // namespace

TEST(ByteStreamArray, GrowingBlockKeepsEveryByte)
{
  // single bytes across many growths, then blocks larger than the current room
  ByteStreamOutArrayLE out(16);
  Bytes expected;
  for (U32 i = 0; i < 5000; i++)
  {
    ASSERT_TRUE(out.putByte((U8)(i * 7)));
    expected.push_back((U8)(i * 7));
  }
  Bytes block(3000);
  for (size_t i = 0; i < block.size(); i++) block[i] = (U8)(i ^ 0x5A);
  for (int round = 0; round < 3; round++)
  {
    ASSERT_TRUE(out.putBytes(block.data(), (U32)block.size()));
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ((I64)expected.size(), out.getLength());
  EXPECT_EQ((I64)expected.size(), out.tell());
  EXPECT_EQ(expected, contents_of(out));

  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), out.getLength());
  Bytes read_back(expected.size());
  in.getBytes(read_back.data(), (U32)read_back.size());
  EXPECT_EQ(expected, read_back);
  EXPECT_EQ(-1, thrown_by_getByte(in));
}

TEST(ByteStreamArray, BackwardSeekOverwritesInPlace)
{
  ByteStreamOutArrayLE out;
  const U8 ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(out.putBytes(ten, 10));
  EXPECT_TRUE(out.seek(4));
  const U16 patch = 0xBBAA;
  EXPECT_TRUE(out.put16bitsLE((const U8*)&patch));
  EXPECT_EQ(10, out.getLength());
  EXPECT_EQ(6, out.tell());
  // a write position past the data is refused and changes nothing
  EXPECT_FALSE(out.seek(11));
  EXPECT_FALSE(out.seek(-1));
  EXPECT_EQ(6, out.tell());
  EXPECT_TRUE(out.seek(10));
  EXPECT_TRUE(out.seek(8));
  // a put that runs past the end lengthens the data
  const U32 tail = 0xDDCCBBAA;
  EXPECT_TRUE(out.put32bitsBE((const U8*)&tail));
  EXPECT_EQ(12, out.getLength());
  EXPECT_TRUE(out.seek(0));
  EXPECT_TRUE(out.seekEnd());
  EXPECT_EQ(12, out.tell());
  EXPECT_EQ(Bytes({0, 1, 2, 3, 0xAA, 0xBB, 6, 7, 0xDD, 0xCC, 0xBB, 0xAA}), contents_of(out));
}

TEST(ByteStreamArray, DetachedBlockBelongsToTheCaller)
{
  ByteStreamOutArrayLE out;
  for (U32 i = 0; i < 156; i++) ASSERT_TRUE(out.putByte((U8)i));
  U8* block = out.detachBuffer();
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, out.getLength());
  EXPECT_EQ(0, out.tell());
  EXPECT_EQ(nullptr, out.getBuffer());
  for (U32 i = 0; i < 156; i++) ASSERT_EQ((U8)i, block[i]);
  // released the way a header releases record payloads
  std::free(block);

  // the emptied stream starts a new block
  EXPECT_TRUE(out.putByte(0x42));
  EXPECT_EQ(Bytes({0x42}), contents_of(out));
}

TEST(ByteStreamArray, InputStaysInsideTheBlock)
{
  const U8 eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteStreamInArrayLE in;
  in.setBuffer(eight, 8);
  EXPECT_TRUE(in.isSeekable());
  U64 value = 0;
  in.get64bitsLE((U8*)&value);
  EXPECT_EQ(0x0807060504030201ull, value);
  EXPECT_EQ(-1, thrown_by_getByte(in));
  EXPECT_TRUE(in.seekEnd(8));
  EXPECT_EQ(0, in.tell());
  EXPECT_FALSE(in.seekEnd(9));
  EXPECT_FALSE(in.seekEnd(-1));
  EXPECT_FALSE(in.seek(9));
  EXPECT_FALSE(in.seek(-1));
  EXPECT_EQ(0, in.tell());
  EXPECT_TRUE(in.seekEnd(3));
  EXPECT_EQ(6u, in.getByte());

  // a block read that does not fit copies nothing and does not move
  U8 four[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  int thrown = 0;
  try
  {
    in.getBytes(four, 4);
  }
  catch (int value)
  {
    thrown = value;
  }
  EXPECT_EQ(-1, thrown);
  EXPECT_EQ(0xEE, four[0]);
  EXPECT_EQ(6, in.tell());
  EXPECT_TRUE(in.skipBytes(2));
  EXPECT_FALSE(in.skipBytes(1));
  EXPECT_EQ(8, in.tell());
}

TEST(ByteStreamArray, MissingBlockGivesAnEmptyStream)
{
  struct Case
  {
    const char* name;
    const U8* data;
    I64 length;
  };
  const U8 byte = 7;
  const Case cases[] = {
      {"null block with a length", nullptr, 100},
      {"negative length", &byte, -5},
      {"empty block", &byte, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ByteStreamInArrayLE in;
    in.setBuffer(c.data, c.length);
    EXPECT_EQ(-1, thrown_by_getByte(in));
    EXPECT_TRUE(in.seekEnd(0));
    EXPECT_FALSE(in.seek(1));
    EXPECT_EQ(0, in.tell());
  }
  // a stream that was never given a block is empty too
  ByteStreamInArrayLE fresh;
  EXPECT_EQ(-1, thrown_by_getByte(fresh));
}
