#ifndef POINTLIB_BYTESTREAMINOUTFILE_HPP
#define POINTLIB_BYTESTREAMINOUTFILE_HPP

#include "pointlib/ByteStreamInFile.hpp"
#include "pointlib/ByteStreamOutFile.hpp"

// One stream that reads and writes the same FILE, opened for update ("r+b" or "w+b"): an
// existing file header can be checked and then written behind. The FILE is not owned.
// Both sides share one position. The run-time library requires a positioning call between a
// read and a following write (and the other way round); the stream makes it itself whenever
// the direction changes.
class ByteStreamInOutFile : public ByteStreamInFileLE, public ByteStreamOutFileLE
{
public:
  explicit ByteStreamInOutFile(FILE* file);

  U32 getByte() override;
  void getBytes(U8* bytes, const U32 num_bytes) override;
  bool putByte(U8 byte) override;
  bool putBytes(const U8* bytes, U32 num_bytes) override;

  bool isSeekable() const override;
  I64 tell() const override;
  bool seek(const I64 position) override;
  bool seekEnd(const I64 distance) override;
  bool seekEnd() override;

private:
  enum class Direction
  {
    none,
    reading,
    writing
  };

  bool start_reading();
  bool start_writing();
  void set_position(const I64 position);

  Direction direction = Direction::none;
};

#endif
