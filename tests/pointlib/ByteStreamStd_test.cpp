// Byte streams over the standard library's input and output streams.
#include "pointlib/ByteStreamInIstream.hpp"
#include "pointlib/ByteStreamOutOstream.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(ByteStreamStd, InputSeeksInsideTheStream)
{
  std::istringstream text(std::string("\x01\x02\x03\x04\x05\x06", 6));
  ByteStreamInIstreamLE in(text);
  EXPECT_TRUE(in.isSeekable());
  EXPECT_TRUE(in.seek(0));
  EXPECT_TRUE(in.seek(4));
  EXPECT_EQ(5u, in.getByte());
  EXPECT_TRUE(in.seekEnd(4));
  EXPECT_EQ(2, in.tell());
  U16 value = 0;
  in.get16bitsBE((U8*)&value);
  EXPECT_EQ(0x0304u, value);
  EXPECT_TRUE(in.skipBytes(2));
  EXPECT_EQ(6, in.tell());
}

TEST(ByteStreamStd, InputPastTheEndLeavesItUnseekable)
{
  std::istringstream text(std::string("\x01\x02\x03", 3));
  ByteStreamInIstreamLE in(text);
  U32 value = 0;
  int thrown = 0;
  try
  {
    in.get32bitsLE((U8*)&value);
  }
  catch (int caught)
  {
    thrown = caught;
  }
  EXPECT_EQ(-1, thrown);
  EXPECT_FALSE(in.isSeekable());
  EXPECT_FALSE(in.seek(0));
}

TEST(ByteStreamStd, OutputSeeksBackAndOverwrites)
{
  std::ostringstream text;
  ByteStreamOutOstreamLE out(text);
  EXPECT_TRUE(out.isSeekable());
  const U32 value = 0x04030201;
  EXPECT_TRUE(out.put32bitsLE((const U8*)&value));
  EXPECT_TRUE(out.put32bitsLE((const U8*)&value));
  EXPECT_EQ(8, out.tell());
  EXPECT_TRUE(out.seek(2));
  EXPECT_TRUE(out.putByte(0xFF));
  EXPECT_EQ(3, out.tell());
  EXPECT_TRUE(out.seekEnd());
  EXPECT_EQ(8, out.tell());
  EXPECT_EQ(std::string("\x01\x02\xFF\x04\x01\x02\x03\x04", 8), text.str());
}

TEST(ByteStreamStd, FailedOutputReportsEveryOperation)
{
  std::ostringstream text;
  ByteStreamOutOstreamLE out(text);
  text.setstate(std::ios::badbit);
  const U16 value = 1;
  EXPECT_FALSE(out.putByte(1));
  EXPECT_FALSE(out.putBytes((const U8*)"ab", 2));
  EXPECT_FALSE(out.put16bitsLE((const U8*)&value));
  EXPECT_FALSE(out.isSeekable());
  EXPECT_EQ(-1, out.tell());
  EXPECT_FALSE(out.seek(0));
  EXPECT_FALSE(out.seekEnd());
}

// An output stream that already holds bytes when the byte stream is made over it (or cannot tell its
// position) is written front to back: positions count from the byte stream's first byte, and nothing
// before them can be reached.
TEST(ByteStreamStd, OutputBehindEarlierBytesCannotSeekBack)
{
  std::ostringstream text;
  text << "JUNK";
  ByteStreamOutOstreamLE out(text);
  EXPECT_FALSE(out.isSeekable());
  EXPECT_EQ(0, out.tell());
  const U16 value = 0x0201;
  EXPECT_TRUE(out.put16bitsLE((const U8*)&value));
  EXPECT_EQ(2, out.tell());
  EXPECT_TRUE(out.seek(2));
  EXPECT_FALSE(out.seek(0));
  EXPECT_FALSE(out.seekEnd());
  EXPECT_TRUE(out.putByte(3));
  EXPECT_EQ(3, out.tell());
  EXPECT_EQ(std::string("JUNK\x01\x02\x03", 7), text.str());
}
