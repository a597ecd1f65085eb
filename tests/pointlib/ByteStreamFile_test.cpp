// Byte streams over buffered files: positions on regular files and pipes, sticky write errors,
// and one stream that reads a file's header and writes behind it.
#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamInOutFile.hpp"
#include "pointlib/ByteStreamOutFile.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/full_disk.hpp"

namespace {

typedef std::vector<U8> Bytes;

FILE* file_with(const Bytes& bytes)
{
  FILE* file = tmpfile();
  if (file == nullptr) return nullptr;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  return file;
}

Bytes contents_of(FILE* file)
{
  fflush(file);
  rewind(file);
  Bytes bytes;
  int c;
  while ((c = getc(file)) != EOF) bytes.push_back((U8)c);
  return bytes;
}

// The read and write ends of a new pipe as buffered files.
struct Pipe
{
  FILE* read_end = nullptr;
  FILE* write_end = nullptr;
  Pipe()
  {
    int descriptors[2];
    if (pipe(descriptors) != 0) return;
    read_end = fdopen(descriptors[0], "rb");
    write_end = fdopen(descriptors[1], "wb");
  }
  ~Pipe()
  {
    if (read_end) fclose(read_end);
    if (write_end) fclose(write_end);
  }
};

}  // namespace

TEST(ByteStreamFile, InputOverPipeSeeksOnlyToItsCurrentPosition)
{
  Pipe pipe;
  ASSERT_NE(nullptr, pipe.read_end);
  const U8 bytes[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(6u, fwrite(bytes, 1, 6, pipe.write_end));
  fclose(pipe.write_end);
  pipe.write_end = nullptr;

  ByteStreamInFileLE in(pipe.read_end);
  EXPECT_FALSE(in.isSeekable());
  U8 got[3];
  in.getBytes(got, 3);
  EXPECT_EQ(3, in.tell());
  EXPECT_TRUE(in.seek(3));
  EXPECT_TRUE(in.skipBytes(0));
  EXPECT_FALSE(in.seek(0));
  EXPECT_FALSE(in.seek(5));
  EXPECT_FALSE(in.skipBytes(1));
  EXPECT_FALSE(in.seekEnd(0));
  // the failed seeks changed nothing: reading goes on where it stood
  EXPECT_EQ(3, in.tell());
  EXPECT_EQ(4u, in.getByte());
  EXPECT_EQ(5u, in.getByte());
  EXPECT_EQ(6u, in.getByte());
  EXPECT_EQ(6, in.tell());
  int thrown = 0;
  try
  {
    in.getByte();
  }
  catch (int value)
  {
    thrown = value;
  }
  EXPECT_EQ(-1, thrown);
}

TEST(ByteStreamFile, OutputOverPipeSeeksOnlyToItsCurrentPosition)
{
  Pipe pipe;
  ASSERT_NE(nullptr, pipe.write_end);
  ByteStreamOutFileLE out(pipe.write_end);
  EXPECT_FALSE(out.isSeekable());
  const U32 value = 0x0A0B0C0D;
  EXPECT_TRUE(out.put32bitsLE((const U8*)&value));
  EXPECT_TRUE(out.seek(4));
  EXPECT_FALSE(out.seek(0));
  EXPECT_FALSE(out.seekEnd());
  // a refused seek is no write error
  EXPECT_FALSE(out.hasError());
  EXPECT_TRUE(out.putByte(0x77));
  EXPECT_EQ(5, out.tell());
  fclose(pipe.write_end);
  pipe.write_end = nullptr;

  U8 got[8];
  EXPECT_EQ(5u, fread(got, 1, 8, pipe.read_end));
  const U8 expected[5] = {0x0D, 0x0C, 0x0B, 0x0A, 0x77};
  EXPECT_EQ(0, memcmp(expected, got, 5));
}

TEST(ByteStreamFile, RegularFileSeeksAndOverwritesInPlace)
{
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  ByteStreamOutFileLE out(file);
  EXPECT_TRUE(out.isSeekable());
  const Bytes twelve = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_TRUE(out.putBytes(twelve.data(), 12));
  const U32 patch = 0xF4F5F6F7;
  EXPECT_TRUE(out.seek(4));
  EXPECT_TRUE(out.put32bitsLE((const U8*)&patch));
  EXPECT_EQ(8, out.tell());
  EXPECT_TRUE(out.seekEnd());
  EXPECT_EQ(12, out.tell());
  EXPECT_TRUE(out.putByte(12));
  EXPECT_FALSE(out.seek(-1));
  EXPECT_EQ(13, out.tell());
  EXPECT_EQ(Bytes({0, 1, 2, 3, 0xF7, 0xF6, 0xF5, 0xF4, 8, 9, 10, 11, 12}), contents_of(file));

  rewind(file);
  ByteStreamInFileLE in(file);
  EXPECT_TRUE(in.isSeekable());
  EXPECT_TRUE(in.seekEnd(5));
  EXPECT_EQ(8, in.tell());
  EXPECT_EQ(8u, in.getByte());
  EXPECT_TRUE(in.seek(2));
  EXPECT_EQ(2u, in.getByte());
  // refused positions leave the stream where it stood
  EXPECT_FALSE(in.seekEnd(14));
  EXPECT_FALSE(in.seekEnd(-1));
  EXPECT_FALSE(in.seek(-1));
  EXPECT_EQ(3, in.tell());
  EXPECT_EQ(3u, in.getByte());
  fclose(file);
}

// A regular file opened for appending (as ">>" opens the standard output) puts every write at its end,
// wherever it was positioned: the stream cannot seek back, and a writer writes as into a pipe.
TEST(ByteStreamFile, FileOpenedForAppendingCannotSeekBack)
{
  char name[] = "/tmp/bytestreamfile_append_XXXXXX";
  const int descriptor = mkstemp(name);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  for (const char* mode : {"ab", "a+b", "wb"})
  {
    SCOPED_TRACE(mode);
    FILE* file = fopen(name, mode);
    ASSERT_NE(nullptr, file);
    ByteStreamOutFileLE out(file);
    EXPECT_EQ(out.isSeekable(), mode[0] == 'w');
    ByteStreamOutFileLE refiled(stdout);
    refiled.refile(file);
    EXPECT_EQ(refiled.isSeekable(), mode[0] == 'w');
    fclose(file);
  }
  unlink(name);
}

TEST(ByteStreamFile, ShortBlockReadConsumesWhatWasLeft)
{
  FILE* file = file_with({1, 2, 3, 4, 5, 6, 7});
  ASSERT_NE(nullptr, file);
  ByteStreamInFileLE in(file);
  U8 got[10] = {0};
  int thrown = 0;
  try
  {
    in.getBytes(got, 10);
  }
  catch (int value)
  {
    thrown = value;
  }
  EXPECT_EQ(-1, thrown);
  EXPECT_EQ(7, in.tell());
  EXPECT_EQ(7u, got[6]);
  fclose(file);
}

// An input counts from where the file stands. An output counts from its own first byte, and one that
// starts behind bytes already in the file (a standard output an earlier command wrote to) cannot seek
// back: the positions it would store count from its own start, not the file's.
TEST(ByteStreamFile, CountingStartsWhereTheFileStands)
{
  FILE* file = file_with({1, 2, 3, 4, 5, 6});
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(0, fseeko(file, 4, SEEK_SET));
  ByteStreamInFileLE in(file);
  EXPECT_EQ(4, in.tell());
  EXPECT_EQ(5u, in.getByte());
  // a write after a read needs a positioning call between them
  ASSERT_EQ(0, fseeko(file, 5, SEEK_SET));
  ByteStreamOutFileLE out(file);
  EXPECT_EQ(0, out.tell());
  EXPECT_FALSE(out.isSeekable());
  EXPECT_TRUE(out.putByte(7));
  EXPECT_EQ(1, out.tell());
  EXPECT_TRUE(out.seek(1));
  EXPECT_FALSE(out.seek(0));
  EXPECT_FALSE(out.seekEnd());
  EXPECT_EQ(1, out.tell());
  EXPECT_TRUE(out.putByte(8));
  EXPECT_EQ(Bytes({1, 2, 3, 4, 5, 7, 8}), contents_of(file));
  // the same file at its first byte can be patched
  ASSERT_EQ(0, fseeko(file, 0, SEEK_SET));
  ByteStreamOutFileLE from_start(file);
  EXPECT_TRUE(from_start.isSeekable());
  EXPECT_EQ(0, from_start.tell());
  fclose(file);
}

TEST(ByteStreamFile, WriteErrorIsSticky)
{
  // buffered bytes that cannot be flushed are lost when a seek flushes them: later puts must
  // fail although the buffer would take them. The file takes 2 bytes, as a full disk would.
  FILE* full = tmpfile();
  ASSERT_NE(nullptr, full);
  ByteStreamOutFileLE out(full);
  ASSERT_TRUE(out.isSeekable());
  {
    const FileSizeLimit limit(2);
    EXPECT_TRUE(out.putBytes((const U8*)"abcd", 4));
    EXPECT_FALSE(out.hasError());
    EXPECT_FALSE(out.seek(0));
  }
  EXPECT_TRUE(out.hasError());
  EXPECT_FALSE(out.putByte('e'));
  EXPECT_FALSE(out.putBytes((const U8*)"fg", 2));
  fclose(full);
}

TEST(ByteStreamFile, ClosedPipeFailsEveryPutUntilRefiled)
{
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  {
    Pipe pipe;
    ASSERT_NE(nullptr, pipe.write_end);
    setvbuf(pipe.write_end, nullptr, _IONBF, 0);
    fclose(pipe.read_end);
    pipe.read_end = nullptr;

    ByteStreamOutFileLE out(pipe.write_end);
    const U64 value = 42;
    EXPECT_FALSE(out.putByte(1));
    EXPECT_TRUE(out.hasError());
    EXPECT_FALSE(out.put64bitsLE((const U8*)&value));
    EXPECT_FALSE(out.put32bitsBE((const U8*)&value));

    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    out.refile(file);
    EXPECT_FALSE(out.hasError());
    EXPECT_TRUE(out.isSeekable());
    EXPECT_EQ(0, out.tell());
    EXPECT_TRUE(out.put64bitsLE((const U8*)&value));
    EXPECT_EQ(Bytes({42, 0, 0, 0, 0, 0, 0, 0}), contents_of(file));
    fclose(file);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(ByteStreamFile, InOutStreamReadsHeaderAndWritesBehindIt)
{
  // a 4-byte signature, a U32 count, then old payload
  FILE* file = file_with({'S', 'T', 'X', 'F', 2, 0, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3});
  ASSERT_NE(nullptr, file);
  ByteStreamInOutFile stream(file);
  ByteStreamIn* in = &stream;
  ByteStreamOut* out = &stream;
  EXPECT_TRUE(in->isSeekable());
  EXPECT_TRUE(out->isSeekable());

  U8 signature[4];
  in->getBytes(signature, 4);
  U32 count = 0;
  in->get32bitsLE((U8*)&count);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(8, out->tell());

  // write straight behind the header, then read on behind what was written
  const U32 replacement = 0xC3C2C1C0;
  EXPECT_TRUE(out->put32bitsLE((const U8*)&replacement));
  EXPECT_EQ(12, in->tell());
  EXPECT_EQ(0xB0u, in->getByte());
  EXPECT_EQ(13, out->tell());
  EXPECT_TRUE(out->putByte(0xD1));

  // patch the count in the header and append at the end
  count = 3;
  EXPECT_TRUE(out->seek(4));
  EXPECT_TRUE(out->put32bitsLE((const U8*)&count));
  EXPECT_TRUE(out->seekEnd());
  EXPECT_EQ(16, in->tell());
  EXPECT_TRUE(out->putByte(0xE0));
  EXPECT_TRUE(in->seekEnd(2));
  EXPECT_EQ(0xB3u, in->getByte());
  EXPECT_FALSE(stream.hasError());

  EXPECT_EQ(Bytes({'S', 'T', 'X', 'F', 3, 0, 0, 0, 0xC0, 0xC1, 0xC2, 0xC3, 0xB0, 0xD1, 0xB2, 0xB3, 0xE0}),
            contents_of(file));
  fclose(file);
}

TEST(ByteStreamFile, LargeBlocksAndSmallPutsLandInOrder)
{
  // large blocks bypass the FILE's buffer: bytes still buffered go out before them, and the FILE
  // knows its position afterwards for positioning, small puts and reading the result back
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  ByteStreamOutFileLE out(file);
  Bytes expected;
  Bytes block(ByteStreamOutFile::DIRECT_WRITE_BYTES + 3);
  for (size_t i = 0; i < block.size(); i++) block[i] = (U8)(i * 7 + 1);
  const Bytes small = {9, 8, 7};
  EXPECT_TRUE(out.putBytes(small.data(), 3));
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_TRUE(out.putBytes(block.data(), (U32)block.size()));
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_TRUE(out.putByte(5));
  expected.push_back(5);
  EXPECT_TRUE(out.putBytes(block.data(), (U32)block.size()));
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ((I64)expected.size(), out.tell());
  EXPECT_EQ((off_t)expected.size(), ftello(file));

  // patch behind the first block, then append past the end
  const U32 patch = 0xA1A2A3A4;
  EXPECT_TRUE(out.seek(1));
  EXPECT_TRUE(out.put32bitsLE((const U8*)&patch));
  std::memcpy(&expected[1], &patch, 4);
  EXPECT_TRUE(out.seekEnd());
  EXPECT_TRUE(out.putBytes(small.data(), 3));
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_EQ((I64)expected.size(), out.tell());
  EXPECT_FALSE(out.hasError());
  EXPECT_EQ(expected, contents_of(file));
  fclose(file);
}

TEST(ByteStreamFile, LargeBlockIntoAFullDeviceFails)
{
  FILE* full = fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  ByteStreamOutFileLE out(full);
  const Bytes block(ByteStreamOutFile::DIRECT_WRITE_BYTES);
  EXPECT_FALSE(out.putBytes(block.data(), (U32)block.size()));
  EXPECT_TRUE(out.hasError());
  EXPECT_FALSE(out.putByte(1));
  fclose(full);
}

TEST(ByteStreamFile, LargeBlocksThroughAPipeArriveWhole)
{
  Pipe pipe;
  ASSERT_NE(nullptr, pipe.write_end);
  Bytes got;
  std::thread reader([&] {
    int c;
    while ((c = getc(pipe.read_end)) != EOF) got.push_back((U8)c);
  });
  const Bytes block(2 * ByteStreamOutFile::DIRECT_WRITE_BYTES + 1, 0x5A);
  {
    ByteStreamOutFileLE out(pipe.write_end);
    EXPECT_FALSE(out.isSeekable());
    EXPECT_TRUE(out.putByte(1));
    EXPECT_TRUE(out.putBytes(block.data(), (U32)block.size()));
    EXPECT_TRUE(out.putByte(2));
    EXPECT_EQ((I64)block.size() + 2, out.tell());
  }
  fclose(pipe.write_end);
  pipe.write_end = nullptr;
  reader.join();
  Bytes expected(block.size() + 2, 0x5A);
  expected.front() = 1;
  expected.back() = 2;
  EXPECT_EQ(expected, got);
}
