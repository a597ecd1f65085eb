#ifndef POINTLIB_BYTESTREAMOUTFILE_HPP
#define POINTLIB_BYTESTREAMOUTFILE_HPP

#include "pointlib/ByteStreamOut.hpp"

#include <cerrno>
#include <cstdio>

// Output stream over a buffered file of the run-time library. The FILE is not owned: its
// creator closes it. The stream counts its own 64-bit position from its first byte (ftello fails
// on pipes), and a write error is sticky: once a put has failed, every later put fails too, so a
// full disk or a closed pipe never looks like success further on.
class ByteStreamOutFile : public ByteStreamOut
{
public:
  explicit ByteStreamOutFile(FILE* file);

  // Replaces the FILE written to; the position starts again at 0 and the error state is cleared.
  void refile(FILE* file);

  bool putByte(U8 byte) override
  {
    if (failed) return false;
    if (fputc(byte, file) != byte) return fail();
    position++;
    return true;
  }

  bool putBytes(const U8* bytes, U32 num_bytes) override
  {
    if (failed) return false;
    if (num_bytes == 0) return true;
    if (num_bytes >= DIRECT_WRITE_BYTES) return put_directly(bytes, num_bytes);
    const size_t num_written = fwrite(bytes, 1, num_bytes, file);
    position += (I64)num_written;
    if (num_written != num_bytes) return fail();
    return true;
  }

  // True only for regular files that stand at their first byte and were not opened for appending:
  // standard output on a pipe or a terminal cannot be positioned, on a file opened by ">>" every
  // write lands at its end, and a standard output behind bytes an earlier command wrote holds the
  // stream's bytes at other positions than the stream's own (file_output_seeks_back). Such a stream
  // is written front to back: seek and seekEnd fail.
  bool isSeekable() const override { return seekable; }
  I64 tell() const override { return position; }
  bool seek(const I64 position) override;
  bool seekEnd() override;

  // True once a write has failed (also when flushing buffered bytes failed during a seek).
  bool hasError() const { return failed; }
  // the system's errno of the first failed write (such as ENOSPC of a full disk); 0 when none told one
  int get_error_number() const { return error_number; }

  // blocks of at least this many bytes bypass the FILE's buffer
  static const U32 DIRECT_WRITE_BYTES = 1 << 16;

protected:
  FILE* file;
  I64 position;
  bool seekable;
  bool failed;
  int error_number = 0;
  // notes a failed write with the system's cause; false
  bool fail()
  {
    if (!failed) error_number = errno;
    failed = true;
    return false;
  }

private:
  bool put_directly(const U8* bytes, U32 num_bytes);
};

// the stream with little- and big-endian numbers
class ByteStreamOutFileLE : public ByteStreamOutLittleEndian<ByteStreamOutFile>
{
public:
  using ByteStreamOutLittleEndian::ByteStreamOutLittleEndian;
};

#endif
