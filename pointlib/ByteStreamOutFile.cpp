#include "pointlib/ByteStreamOutFile.hpp"

#include "pointlib/ByteStreamFile.hpp"

#include <unistd.h>
#include <cerrno>

ByteStreamOutFile::ByteStreamOutFile(FILE* file)
    : file(file), position(0), seekable(file_output_seeks_back(file)), failed(false)
{}

void ByteStreamOutFile::refile(FILE* file)
{
  this->file = file;
  position = 0;
  seekable = file_output_seeks_back(file);
  failed = false;
  error_number = 0;
}

bool ByteStreamOutFile::seek(const I64 position)
{
  if (position == this->position) return true;
  // the FILE's positions are not the stream's when it cannot seek back
  if (position < 0 || !seekable) return false;
  if (fseeko(file, (off_t)position, SEEK_SET) != 0)
  {
    // the seek flushes buffered bytes first; when that failed, they are lost
    if (ferror(file)) fail();
    return false;
  }
  this->position = position;
  return true;
}

bool ByteStreamOutFile::seekEnd()
{
  if (!seekable) return false;
  if (fseeko(file, 0, SEEK_END) != 0)
  {
    if (ferror(file)) fail();
    return false;
  }
  const off_t end_position = ftello(file);
  if (end_position < 0) return false;
  position = (I64)end_position;
  return true;
}

// A large block goes to the descriptor in one call instead of being copied through the FILE's
// buffer: what the buffer holds goes out first, and afterwards a regular file's FILE is positioned
// behind the block, so that it knows where it is when it is used again.
bool ByteStreamOutFile::put_directly(const U8* bytes, U32 num_bytes)
{
  const int descriptor = fileno(file);
  if (descriptor < 0 || fflush(file) != 0)
  {
    return fail();
  }
  U32 done = 0;
  while (done < num_bytes)
  {
    const ssize_t written = ::write(descriptor, bytes + done, num_bytes - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
    {
      position += (I64)done;
      return fail();
    }
    done += (U32)written;
  }
  position += (I64)num_bytes;
  if (seekable && fseeko(file, (off_t)position, SEEK_SET) != 0)
  {
    return fail();
  }
  return true;
}
