#include "io/formats/output_file.hpp"

#include "io/shown_file_name.hpp"

FILE* create_output_file(const char* file_name, const char* mode, U32 buffer_size)
{
  if (file_name == nullptr)
  {
    std::fprintf(stderr, "ERROR: file name pointer is zero\n");
    return nullptr;
  }
  FILE* created = std::fopen(file_name, mode);
  if (created == nullptr)
  {
    std::fprintf(stderr, "ERROR: cannot open file '%s'\n", ShownFileName::of(file_name));
    return nullptr;
  }
  if (buffer_size > 0 && setvbuf(created, nullptr, _IOFBF, buffer_size) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", buffer_size);
  return created;
}

bool check_output_stream(const FILE* file)
{
  if (file == nullptr)
  {
    std::fprintf(stderr, "ERROR: file pointer is zero\n");
    return false;
  }
  return true;
}

bool check_writer_arguments(const FILE* file, const LASheader* header)
{
  if (!check_output_stream(file)) return false;
  if (header == nullptr)
  {
    std::fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return false;
  }
  return true;
}
