// Numbers and blocks written through every kind of output stream read back through the matching
// input stream, and every kind of input stream ends its data with the integer -1.
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamInIstream.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/ByteStreamOutOstream.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<U8> Bytes;
// Both callbacks take the base class, so one test body can run unchanged on file, standard stream
// and memory.
typedef std::function<void(ByteStreamOut&)> Writer;
typedef std::function<void(ByteStreamIn&)> Reader;

// One kind of stream: runs a writer on an output stream and returns the bytes it wrote, and
// runs a reader on an input stream over given bytes.
struct Kind
{
  const char* name;
  std::function<Bytes(const Writer&)> write;
  std::function<void(const Bytes&, const Reader&)> read;
};

Bytes write_file(const Writer& writer)
{
  FILE* file = tmpfile();
  EXPECT_NE(nullptr, file);
  {
    // The inner block ends the stream's life before the file is read back.
    ByteStreamOutFileLE stream(file);
    writer(stream);
  }
  // C requires a flush or a positioning call between writing and reading the same FILE. The rewind
  // then makes the loop start at the first byte.
  fflush(file);
  rewind(file);
  Bytes bytes;
  // An int, not a U8, so that a data byte 0xFF stays distinct from EOF.
  int c;
  while ((c = getc(file)) != EOF) bytes.push_back((U8)c);
  fclose(file);
  return bytes;
}

void read_file(const Bytes& bytes, const Reader& reader)
{
  FILE* file = tmpfile();
  // On failure this returns from the helper at once, so the reader callback does not run.
  ASSERT_NE(nullptr, file);
  // An empty vector may have a null data pointer, so the write is left out. The file then stays
  // empty, which the one-byte case of the past-the-end test needs.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
  // Needed both to switch the FILE from writing to reading and to have the stream start at
  // position 0.
  rewind(file);
  ByteStreamInFileLE stream(file);
  reader(stream);
  fclose(file);
}

Bytes write_ostream(const Writer& writer)
{
  std::ostringstream out;
  ByteStreamOutOstreamLE stream(out);
  writer(stream);
  const std::string text = out.str();
  // Converting char to U8 keeps the byte's value even where char is signed: -2 becomes 0xFE.
  return Bytes(text.begin(), text.end());
}

void read_istream(const Bytes& bytes, const Reader& reader)
{
  // Building the string from a range keeps zero bytes, which a C string would end at.
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  ByteStreamInIstreamLE stream(in);
  reader(stream);
}

Bytes write_array(const Writer& writer)
{
  ByteStreamOutArrayLE stream;
  writer(stream);
  // The bytes are copied out here because the stream is destroyed on return.
  return Bytes(stream.getBuffer(), stream.getBuffer() + stream.getLength());
}

void read_array(const Bytes& bytes, const Reader& reader)
{
  ByteStreamInArrayLE stream;
  stream.setBuffer(bytes.data(), (I64)bytes.size());
  reader(stream);
}

const std::vector<Kind>& kinds()
{
  // Built once, at the first call. Each entry pairs an output with the input over the same medium,
  // so a new kind of stream added here is covered by every test that loops over kinds().
  static const std::vector<Kind> all = {
      {"file", write_file, read_file},
      {"standard stream", write_ostream, read_istream},
      {"memory", write_array, read_array},
  };
  return all;
}

// The value an operation threw, 0 when it threw nothing.
int thrown_by(const std::function<void()>& operation)
{
  // Only integers are caught, since that is how the input streams report the end of data. Anything
  // else passes through and fails the test.
  try
  {
    operation();
  }
  catch (int value)
  {
    return value;
  }
  return 0;
}

}  // namespace

// Comparing with fixed bytes matters as much as the round trip: a writer and a reader that both
// swapped the order wrongly would still agree with each other.
TEST(ByteStreamEndian, NumbersRoundTripInBothByteOrders)
{
  // The bytes within each number all differ, so any misplaced byte shows in the comparison.
  const U16 v16 = 0x0102;
  const U32 v32 = 0x01020304;
  const U64 v64 = 0x0102030405060708ull;
  const U8 block[3] = {0xAA, 0x00, 0x55};
  const Bytes golden = {
      0xFE,                                            // putByte
      0xAA, 0x00, 0x55,                                // putBytes
      0x02, 0x01, 0x04, 0x03, 0x02, 0x01,              // 16 and 32 bits little-endian
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // 64 bits little-endian
      0x01, 0x02, 0x01, 0x02, 0x03, 0x04,              // 16 and 32 bits big-endian
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 64 bits big-endian
  };
  for (const Kind& kind : kinds())
  {
    SCOPED_TRACE(kind.name);
    const Bytes written = kind.write([&](ByteStreamOut& out) {
      EXPECT_TRUE(out.putByte(0xFE));
      EXPECT_TRUE(out.putBytes(block, 3));
      // An empty block must succeed and add nothing; golden has no bytes for it.
      EXPECT_TRUE(out.putBytes(block, 0));
      EXPECT_TRUE(out.put16bitsLE((const U8*)&v16));
      EXPECT_TRUE(out.put32bitsLE((const U8*)&v32));
      EXPECT_TRUE(out.put64bitsLE((const U8*)&v64));
      EXPECT_TRUE(out.put16bitsBE((const U8*)&v16));
      EXPECT_TRUE(out.put32bitsBE((const U8*)&v32));
      EXPECT_TRUE(out.put64bitsBE((const U8*)&v64));
      // The position must count every put: 1 + 3 bytes, then 2 + 4 + 8 for each byte order, 32 in
      // all.
      EXPECT_EQ((I64)golden.size(), out.tell());
    });
    EXPECT_EQ(golden, written);

    kind.read(written, [&](ByteStreamIn& in) {
      // The reads must follow the order of the puts exactly, because the data carries no marks
      // between values.
      EXPECT_EQ(0xFEu, in.getByte());
      U8 got[3] = {0, 0, 0};
      in.getBytes(got, 3);
      EXPECT_EQ(0, memcmp(block, got, 3));
      U16 le16 = 0, be16 = 0;
      U32 le32 = 0, be32 = 0;
      U64 le64 = 0, be64 = 0;
      in.get16bitsLE((U8*)&le16);
      in.get32bitsLE((U8*)&le32);
      in.get64bitsLE((U8*)&le64);
      in.get16bitsBE((U8*)&be16);
      in.get32bitsBE((U8*)&be32);
      in.get64bitsBE((U8*)&be64);
      EXPECT_EQ(v16, le16);
      EXPECT_EQ(v32, le32);
      EXPECT_EQ(v64, le64);
      EXPECT_EQ(v16, be16);
      EXPECT_EQ(v32, be32);
      EXPECT_EQ(v64, be64);
      EXPECT_EQ((I64)golden.size(), in.tell());
    });
  }
}

TEST(ByteStreamEndian, SameBytesGiveDifferentNumbersByOrder)
{
  // The same four bytes stand twice, so one pass reads them first as big-endian and then, from
  // position 4, as little-endian.
  const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04};
  for (const Kind& kind : kinds())
  {
    SCOPED_TRACE(kind.name);
    kind.read(bytes, [](ByteStreamIn& in) {
      U32 big = 0, little = 0;
      in.get32bitsBE((U8*)&big);
      in.get32bitsLE((U8*)&little);
      EXPECT_EQ(0x01020304u, big);
      EXPECT_EQ(0x04030201u, little);
    });
  }
}

TEST(ByteStreamEndian, EveryReadPastTheEndThrowsMinusOne)
{
  // each read finds one byte fewer than it needs
  struct Case
  {
    const char* name;
    // The exact number of bytes the read consumes. The loop below supplies one fewer, then exactly
    // this many, so a wrong count here would make one of the two checks fail.
    U32 needed;
    std::function<void(ByteStreamIn&)> read;
  };
  // Shared target of the reads, captured by reference. The largest case stores 10 bytes, so a new
  // case must need no more than 16.
  U8 buffer[16];
  const std::vector<Case> cases = {
      {"getByte", 1, [](ByteStreamIn& in) { in.getByte(); }},
      {"getBytes", 10, [&](ByteStreamIn& in) { in.getBytes(buffer, 10); }},
      {"get16bitsLE", 2, [&](ByteStreamIn& in) { in.get16bitsLE(buffer); }},
      {"get32bitsLE", 4, [&](ByteStreamIn& in) { in.get32bitsLE(buffer); }},
      {"get64bitsLE", 8, [&](ByteStreamIn& in) { in.get64bitsLE(buffer); }},
      {"get16bitsBE", 2, [&](ByteStreamIn& in) { in.get16bitsBE(buffer); }},
      {"get32bitsBE", 4, [&](ByteStreamIn& in) { in.get32bitsBE(buffer); }},
      {"get64bitsBE", 8, [&](ByteStreamIn& in) { in.get64bitsBE(buffer); }},
  };
  for (const Kind& kind : kinds())
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(kind.name) + " " + c.name);
      // For getByte this means an empty stream. Each check gets a fresh stream, because a failed
      // read may already have consumed what was left.
      kind.read(Bytes(c.needed - 1, 0x33), [&](ByteStreamIn& in) { EXPECT_EQ(-1, thrown_by([&] { c.read(in); })); });
      // with enough bytes the same read succeeds
      kind.read(Bytes(c.needed, 0x33), [&](ByteStreamIn& in) { EXPECT_EQ(0, thrown_by([&] { c.read(in); })); });
    }
  }
}

TEST(ByteStreamEndian, SkipBytesMovesForward)
{
  // Each value is its position plus 10, so the byte read after a skip tells where the stream
  // really stands: 14 means position 4.
  const Bytes bytes = {10, 11, 12, 13, 14, 15};
  for (const Kind& kind : kinds())
  {
    SCOPED_TRACE(kind.name);
    kind.read(bytes, [](ByteStreamIn& in) {
      // Skipping nothing must succeed without moving, as the position check after it confirms.
      EXPECT_TRUE(in.skipBytes(0));
      EXPECT_EQ(0, in.tell());
      EXPECT_TRUE(in.skipBytes(4));
      EXPECT_EQ(4, in.tell());
      EXPECT_EQ(14u, in.getByte());
    });
  }
}
