// Fuzz target: one side-format reader on a whole file. The format is chosen when the target is
// built (FUZZ_EXTENSION, e.g. ".bin", ".qi", ".dtm", ".bil", ".shp", ".asc", ".txt", or ".dbf" for
// the table structure reader). A BIL input carries the text of its ".hdr" companion before its
// first NUL byte. The target writes the input into a scratch folder, opens it through the read
// opener, reads its points (at most MAX_READS), reopens and reads a few again, and closes. Any
// crash, sanitizer report, hang or huge allocation is a finding; the readers' own lines are expected.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "geo/DBFreader.hpp"
#include "io/LASreader.hpp"
#include "io/openers/LASreadOpener.hpp"

#ifndef FUZZ_EXTENSION
#define FUZZ_EXTENSION ".bin"
#endif

namespace {

const I64 MAX_READS = 4096;

std::string scratch_path;

void remove_scratch_folder()
{
  std::error_code ignored;
  std::filesystem::remove_all(scratch_path, ignored);
}

// one scratch folder for the whole run, made once and removed when the run ends
const std::string& scratch_folder()
{
  if (scratch_path.empty())
  {
    char name[] = "/tmp/fuzz_side_XXXXXX";
    if (!mkdtemp(name)) abort();
    scratch_path = name;
    std::atexit(remove_scratch_folder);
  }
  return scratch_path;
}

void write_file(const std::string& name, const uint8_t* data, size_t size)
{
  FILE* file = fopen(name.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
}

void read_points(LASreader* reader, I64 most)
{
  for (I64 i = 0; i < most && reader->read_point(); i++)
  {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string base = scratch_folder() + "/input";
  const std::string extension = FUZZ_EXTENSION;
  if (extension == ".dbf")
  {
    write_file(base + ".dbf", data, size);
    DBFreader table;
    table.open((base + ".shp").c_str());
    table.clean();
    return 0;
  }
  if (extension == ".bil")
  {
    // an input of no bytes may come as a null pointer, which memchr must not be given
    const uint8_t* end = size ? static_cast<const uint8_t*>(memchr(data, 0, size)) : nullptr;
    const size_t header = end ? static_cast<size_t>(end - data) : size;
    write_file(base + ".hdr", data, header);
    write_file(base + ".bil", end ? end + 1 : nullptr, end ? size - header - 1 : 0);
  }
  else
  {
    write_file(base + extension, data, size);
  }
  LASreadOpener opener;
  opener.add_file_name((base + extension).c_str());
  std::unique_ptr<LASreader> reader(opener.open());
  if (!reader) return 0;
  read_points(reader.get(), MAX_READS);
  if (opener.reopen(reader.get())) read_points(reader.get(), 16);
  reader->close();
  return 0;
}
