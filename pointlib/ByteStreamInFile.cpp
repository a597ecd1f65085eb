/*
 * Positions the FILE and keeps the stream's own count in step, changing the count only after the
 * library calls have succeeded.
 */
#include "pointlib/ByteStreamInFile.hpp"

#include "pointlib/ByteStreamFile.hpp"

ByteStreamInFile::ByteStreamInFile(FILE* file)
    : file(file), position(file_start_position(file)), seekable(file_is_regular(file))
{}

bool ByteStreamInFile::seek(const I64 position)
{
  if (position == this->position) return true;
  if (position < 0) return false;
  if (fseeko(file, (off_t)position, SEEK_SET) != 0) return false;
  this->position = position;
  return true;
}

bool ByteStreamInFile::seekEnd(const I64 distance)
{
  if (distance < 0) return false;
  if (fseeko(file, (off_t)-distance, SEEK_END) != 0) return false;
  // The file's size is not known here, so the new position is asked back from the FILE.
  const off_t end_position = ftello(file);
  if (end_position < 0) return false;
  position = (I64)end_position;
  return true;
}
