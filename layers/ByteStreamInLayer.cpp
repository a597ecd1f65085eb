#include "layers/ByteStreamInLayer.hpp"

#include <sys/stat.h>

#include "pointlib/error_line.hpp"

ByteStreamInLayer::ByteStreamInLayer(FILE* file, I64 file_size)
    : file(file), stream(new ByteStreamInFileLE(file)), file_size(file_size), end(file_size)
{}

ByteStreamInLayer::~ByteStreamInLayer()
{
  stream.reset();
  std::fclose(file);
}

std::unique_ptr<ByteStreamInLayer> ByteStreamInLayer::open(const char* file_name, I64 start, U32 io_buffer_size)
{
  FILE* file = std::fopen(file_name, "rb");
  if (file == nullptr)
  {
    print_error("ERROR: cannot open file '%s'\n", file_name);
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
  {
    print_error("ERROR: cannot open file '%s'\n", file_name);
    std::fclose(file);
    return nullptr;
  }
  if (io_buffer_size && std::setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  std::unique_ptr<ByteStreamInLayer> layer(new ByteStreamInLayer(file, static_cast<I64>(info.st_size)));
  if (start < 0 || start > layer->file_size || !layer->stream->seek(start))
  {
    print_error("ERROR: cannot position '%s' at %lld\n", file_name, static_cast<long long>(start));
    return nullptr;
  }
  return layer;
}
