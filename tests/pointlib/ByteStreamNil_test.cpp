// The null output stream stores nothing and counts every byte put into it.
#include "pointlib/ByteStreamOutNil.hpp"

#include <gtest/gtest.h>

TEST(ByteStreamNil, CountsEveryByteWhereverItIsPositioned)
{
  ByteStreamOutNil out;
  EXPECT_EQ(0, out.tell());
  EXPECT_TRUE(out.isSeekable());
  const U8 block[200] = {0};
  const U64 value = 0;
  const U8* bytes = (const U8*)&value;
  // 198 + 1 + 2 + 4 + 8 + 2 + 4 + 8 = 227 bytes, the size of a LAS 1.2 header
  EXPECT_TRUE(out.putBytes(block, 198));
  EXPECT_TRUE(out.putBytes(block, 0));
  EXPECT_TRUE(out.putByte(1));
  EXPECT_TRUE(out.put16bitsLE(bytes));
  EXPECT_TRUE(out.put32bitsLE(bytes));
  EXPECT_TRUE(out.put64bitsLE(bytes));
  EXPECT_TRUE(out.put16bitsBE(bytes));
  EXPECT_TRUE(out.put32bitsBE(bytes));
  EXPECT_TRUE(out.put64bitsBE(bytes));
  EXPECT_EQ(227, out.tell());
  // a patch after a seek back still counts as written
  EXPECT_TRUE(out.seek(107));
  EXPECT_TRUE(out.put32bitsLE(bytes));
  EXPECT_EQ(231, out.tell());
  EXPECT_TRUE(out.seekEnd());
  EXPECT_EQ(231, out.tell());
}
