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

// Little-endian numbers go straight into place; big-endian ones are reversed.
class ByteStreamInFileLE : public ByteStreamInFile
{
public:
  explicit ByteStreamInFileLE(FILE* file) : ByteStreamInFile(file) {}

  void get16bitsLE(U8* bytes) override { getBytes(bytes, 2); }
  void get32bitsLE(U8* bytes) override { getBytes(bytes, 4); }
  void get64bitsLE(U8* bytes) override { getBytes(bytes, 8); }
  void get16bitsBE(U8* bytes) override { get_reversed(bytes, 2); }
  void get32bitsBE(U8* bytes) override { get_reversed(bytes, 4); }
  void get64bitsBE(U8* bytes) override { get_reversed(bytes, 8); }

private:
  void get_reversed(U8* bytes, const U32 num_bytes)
  {
    getBytes(swap_buffer, num_bytes);
    for (U32 i = 0; i < num_bytes; i++) bytes[i] = swap_buffer[num_bytes - 1 - i];
  }

  U8 swap_buffer[8];
};

#endif
