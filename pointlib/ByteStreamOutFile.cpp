#include "pointlib/ByteStreamOutFile.hpp"

#include "pointlib/ByteStreamFile.hpp"

ByteStreamOutFile::ByteStreamOutFile(FILE* file)
  : file(file), position(file_start_position(file)), seekable(file_is_regular(file)), failed(false)
{
}

void ByteStreamOutFile::refile(FILE* file)
{
  this->file = file;
  position = file_start_position(file);
  seekable = file_is_regular(file);
  failed = false;
}

bool ByteStreamOutFile::seek(const I64 position)
{
  if (position == this->position) return true;
  if (position < 0) return false;
  if (fseeko(file, (off_t)position, SEEK_SET) != 0)
  {
    // the seek flushes buffered bytes first; when that failed, they are lost
    if (ferror(file)) failed = true;
    return false;
  }
  this->position = position;
  return true;
}

bool ByteStreamOutFile::seekEnd()
{
  if (fseeko(file, 0, SEEK_END) != 0)
  {
    if (ferror(file)) failed = true;
    return false;
  }
  const off_t end_position = ftello(file);
  if (end_position < 0) return false;
  position = (I64)end_position;
  return true;
}
