/*
 * Opens an STX file once and gives out views that read it with pread, each with its own buffer,
 * position and bound. Both `open` and `view_at` go through `positioned`, which returns a view or
 * null after an error line. Reads that meet the bound, the end of the file or a read error throw
 * the integer -1, so callers need one catch for all three.
 */
#include "layers/ByteStreamInLayer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pointlib/error_line.hpp"

namespace {

// the buffer of a view that asks for no size of its own, as large as the run-time library gives a file
const U32 DEFAULT_BUFFER_SIZE = 4096;

}  // namespace

ByteStreamInLayer::OpenFile::~OpenFile() { ::close(descriptor); }

// The parameter `file` is moved from by the first initializer, so the size is read through the
// member, which must stay declared before `end`.
ByteStreamInLayer::ByteStreamInLayer(std::shared_ptr<const OpenFile> file, U32 io_buffer_size)
    : file(std::move(file)), buffer(io_buffer_size ? io_buffer_size : DEFAULT_BUFFER_SIZE), end(this->file->size)
{}

ByteStreamInLayer::~ByteStreamInLayer() = default;

std::unique_ptr<ByteStreamInLayer> ByteStreamInLayer::open(const char* file_name, I64 start, U32 io_buffer_size)
{
  // a named pipe opened without O_NONBLOCK would wait for a writer before fstat could tell what it is
  const int descriptor = ::open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0)
  {
    print_error("ERROR: cannot open file '%s': %s\n", file_name, std::strerror(errno));
    return nullptr;
  }
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
  {
    print_error("ERROR: cannot open file '%s'\n", file_name);
    ::close(descriptor);
    return nullptr;
  }
  return positioned(std::make_shared<const OpenFile>(descriptor, static_cast<I64>(info.st_size), file_name), start,
                    io_buffer_size);
}

std::unique_ptr<ByteStreamInLayer> ByteStreamInLayer::view_at(I64 start, U32 io_buffer_size) const
{
  return positioned(file, start, io_buffer_size);
}

std::unique_ptr<ByteStreamInLayer> ByteStreamInLayer::positioned(std::shared_ptr<const OpenFile> file, I64 start,
                                                                 U32 io_buffer_size)
{
  std::unique_ptr<ByteStreamInLayer> view(new ByteStreamInLayer(std::move(file), io_buffer_size));
  if (!view->seek(start))
  {
    print_error("ERROR: cannot position '%s' at %lld\n", view->file->name.c_str(), static_cast<long long>(start));
    return nullptr;
  }
  return view;
}

bool ByteStreamInLayer::seek(const I64 position)
{
  // A position equal to `end` is accepted, as for an empty rest; the next read there throws.
  if (position < 0 || position > end) return false;
  this->position = position;
  return true;
}

ssize_t ByteStreamInLayer::read_at(U8* bytes, size_t count) const
{
  ssize_t got;
  do
  {
    got = pread(file->descriptor, bytes, count, static_cast<off_t>(position));
  } while (got < 0 && errno == EINTR);
  return got;
}

void ByteStreamInLayer::fill()
{
  // The buffer may take in bytes beyond `end`; getByte and getBytes test the bound before they use
  // it.
  const ssize_t got = read_at(buffer.data(), buffer.size());
  if (got <= 0) throw(int) - 1;
  buffer_start = position;
  buffer_end = position + got;
}

void ByteStreamInLayer::getBytes(U8* bytes, const U32 num_bytes)
{
  // Tested before a byte is copied, so a request that passes the bound leaves the position where
  // it was.
  if (end - position < static_cast<I64>(num_bytes)) throw(int) - 1;
  U32 copied = 0;
  while (copied < num_bytes)
  {
    // a part at least as long as the buffer goes straight to the caller
    if ((position >= buffer_end || position < buffer_start) && num_bytes - copied >= buffer.size())
    {
      // The buffer keeps its old bytes and range, so a later seek back into them needs no read.
      const ssize_t got = read_at(bytes + copied, num_bytes - copied);
      if (got <= 0) throw(int) - 1;
      copied += static_cast<U32>(got);
      position += got;
      continue;
    }
    if (position >= buffer_end || position < buffer_start) fill();
    const I64 held = buffer_end - position;
    // With 4096 bytes held from 0 on and 200 asked at 4000, this copies 96, and the next round
    // fills the buffer and copies the other 104.
    const U32 part = held < static_cast<I64>(num_bytes - copied) ? static_cast<U32>(held) : num_bytes - copied;
    std::memcpy(bytes + copied, &buffer[static_cast<size_t>(position - buffer_start)], part);
    copied += part;
    position += part;
  }
}
