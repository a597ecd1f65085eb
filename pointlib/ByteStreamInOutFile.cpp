/*
 * Reads and writes one FILE through two base streams that each count a position. The C library
 * wants a positioning call between output and input, so direction remembers which kind came last,
 * and each transfer first calls start_reading or start_writing. On a change of direction these
 * seek to the place reached and set both counts to it.
 */
#include "pointlib/ByteStreamInOutFile.hpp"

// Both sides start where the FILE stands and position it as a file read as well as written.
ByteStreamInOutFile::ByteStreamInOutFile(FILE* file) : ByteStreamInFileLE(file), ByteStreamOutFileLE(file)
{
  set_position(ByteStreamInFile::position);
  ByteStreamOutFile::seekable = ByteStreamInFile::seekable;
}

// Both sides count positions; the side that moved last holds the shared one.
I64 ByteStreamInOutFile::tell() const
{
  return direction == Direction::writing ? ByteStreamOutFile::position : ByteStreamInFile::position;
}

void ByteStreamInOutFile::set_position(const I64 position)
{
  ByteStreamInFile::position = position;
  ByteStreamOutFile::position = position;
}

bool ByteStreamInOutFile::start_reading()
{
  if (direction == Direction::writing)
  {
    const I64 position = ByteStreamOutFile::position;
    if (fseeko(ByteStreamInFile::file, (off_t)position, SEEK_SET) != 0) return false;
    set_position(position);
  }
  direction = Direction::reading;
  return true;
}

bool ByteStreamInOutFile::start_writing()
{
  if (direction == Direction::reading)
  {
    // Four bytes read from 100 leave the reading count at 104 and the writing count at 100; the
    // seek goes to 104, and both counts then say 104.
    const I64 position = ByteStreamInFile::position;
    if (fseeko(ByteStreamOutFile::file, (off_t)position, SEEK_SET) != 0) return false;
    set_position(position);
  }
  direction = Direction::writing;
  return true;
}

U32 ByteStreamInOutFile::getByte()
{
  if (!start_reading()) throw(int) - 1;
  return ByteStreamInFileLE::getByte();
}

void ByteStreamInOutFile::getBytes(U8* bytes, const U32 num_bytes)
{
  if (!start_reading()) throw(int) - 1;
  ByteStreamInFileLE::getBytes(bytes, num_bytes);
}

bool ByteStreamInOutFile::putByte(U8 byte)
{
  if (!start_writing())
  {
    // The output side is not reached in this case, so the failure is recorded here.
    failed = true;
    return false;
  }
  return ByteStreamOutFileLE::putByte(byte);
}

bool ByteStreamInOutFile::putBytes(const U8* bytes, U32 num_bytes)
{
  if (!start_writing())
  {
    failed = true;
    return false;
  }
  return ByteStreamOutFileLE::putBytes(bytes, num_bytes);
}

bool ByteStreamInOutFile::isSeekable() const { return ByteStreamInFile::seekable; }

bool ByteStreamInOutFile::seek(const I64 position)
{
  // The direction stays as it is here, so a later change between reading and writing still makes
  // its own positioning call.
  if (position == tell()) return true;
  if (position < 0) return false;
  if (fseeko(ByteStreamInFile::file, (off_t)position, SEEK_SET) != 0)
  {
    // fseeko first writes out buffered output, so an error on the FILE can mean lost bytes and
    // counts as a failure of the stream; a refused position alone does not.
    if (ferror(ByteStreamInFile::file)) failed = true;
    return false;
  }
  // after a positioning call either direction may follow
  set_position(position);
  direction = Direction::none;
  return true;
}

bool ByteStreamInOutFile::seekEnd(const I64 distance)
{
  if (distance < 0) return false;
  if (fseeko(ByteStreamInFile::file, (off_t)-distance, SEEK_END) != 0)
  {
    if (ferror(ByteStreamInFile::file)) failed = true;
    return false;
  }
  const off_t end_position = ftello(ByteStreamInFile::file);
  if (end_position < 0) return false;
  set_position((I64)end_position);
  direction = Direction::none;
  return true;
}

bool ByteStreamInOutFile::seekEnd() { return seekEnd((I64)0); }
