#ifndef POINTLIB_BYTESTREAMINFILE_HPP
#define POINTLIB_BYTESTREAMINFILE_HPP

#include "pointlib/ByteStreamIn.hpp"

#include <cstdio>

// Input stream over a buffered file of the run-time library. The FILE is not owned: the
// stream never closes it. The stream counts its own 64-bit position, because ftello fails on
// pipes, and a seek to the position it already has must succeed even there.
class ByteStreamInFile : public ByteStreamIn
{
public:
  explicit ByteStreamInFile(FILE* file);

  U32 getByte() override
  {
    const int byte = getc(file);
    if (byte == EOF) throw(int) - 1;
    position++;
    return (U32)byte;
  }

  // A short read consumes what was there and throws -1.
  void getBytes(U8* bytes, const U32 num_bytes) override
  {
    if (num_bytes == 0) return;
    const size_t num_read = fread(bytes, 1, num_bytes, file);
    position += (I64)num_read;
    if (num_read != num_bytes) throw(int) - 1;
  }

  // True only for regular files: pipes, FIFOs and terminals cannot be positioned.
  bool isSeekable() const override { return seekable; }
  I64 tell() const override { return position; }
  bool seek(const I64 position) override;
  bool seekEnd(const I64 distance = 0) override;

  // The descriptor under the FILE when the stream can be positioned (a regular file), else -1.
  // Reads at explicit positions of it (pread) leave the stream and its FILE where they are, so
  // another thread may read ahead through it while this stream stands still.
  int positioned_descriptor() const { return seekable ? fileno(file) : -1; }

protected:
  FILE* file;
  I64 position;
  bool seekable;
};

// the stream with little- and big-endian numbers
class ByteStreamInFileLE : public ByteStreamInLittleEndian<ByteStreamInFile>
{
public:
  using ByteStreamInLittleEndian::ByteStreamInLittleEndian;
};

#endif
