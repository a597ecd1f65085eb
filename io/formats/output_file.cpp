/*
 * Opens side-format output files and checks the pointers handed to their writers, printing an
 * error for each refusal.
 */
#include "io/formats/output_file.hpp"

#include "io/shown_file_name.hpp"
#include "pointlib/error_line.hpp"

FILE* create_output_file(const char* file_name, const char* mode, U32 buffer_size)
{
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return nullptr;
  }
  FILE* created = std::fopen(file_name, mode);
  if (created == nullptr)
  {
    print_error("ERROR: cannot open file '%s'\n", ShownFileName::of(file_name));
    return nullptr;
  }
  // Buffering has to be set before the first write to the stream. A refused buffer costs only a
  // warning, and the file is still returned open.
  if (buffer_size > 0 && setvbuf(created, nullptr, _IOFBF, buffer_size) != 0)
    std::fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", buffer_size);
  return created;
}

bool check_output_stream(const FILE* file)
{
  if (file == nullptr)
  {
    print_error("ERROR: file pointer is zero\n");
    return false;
  }
  return true;
}

bool check_writer_arguments(const FILE* file, const LASheader* header)
{
  // With both pointers null, only the stream is reported.
  if (!check_output_stream(file)) return false;
  if (header == nullptr)
  {
    print_error("ERROR: LASheader pointer is zero\n");
    return false;
  }
  return true;
}
