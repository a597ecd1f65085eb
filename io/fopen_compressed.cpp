#include "io/fopen_compressed.hpp"

#include <strings.h>

#include <cstring>

#include "pointlib/error_line.hpp"

namespace {

// archive name parts, tested in this order, with the line that refuses them
struct RefusedArchive
{
  const char* part;
  const char* message;
};

const RefusedArchive refused_archives[] = {
    {".gz", "ERROR: no support for gzipped input\n"},
    {".zip", "ERROR: no support for ZIPped input\n"},
    {".7z", "ERROR: no support for 7zipped input\n"},
    {".rar", "ERROR: no support for RARed input\n"},
};

// the programs' opener, when one is installed
ArchiveOpener installed_opener = nullptr;

}  // namespace

void set_archive_opener(ArchiveOpener opener) { installed_opener = opener; }

const char* archive_extension(const char* file_name)
{
  const char* base = strrchr(file_name, '/');
  base = base ? base + 1 : file_name;
  const char* extension = strrchr(base, '.');
  if (extension == nullptr) return nullptr;
  for (const RefusedArchive& archive : refused_archives)
  {
    if (strcasecmp(extension, archive.part) == 0) return archive.part;
  }
  return nullptr;
}

bool is_archive_name(const char* file_name) { return archive_extension(file_name) != nullptr; }

void refuse_archive(const char* file_name)
{
  print_error("ERROR: cannot read '%s': archives hold text inputs only\n", file_name);
}

FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped)
{
  if (piped) *piped = false;
  if (installed_opener && file_name) return installed_opener(file_name, mode, piped);
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return nullptr;
  }
  for (const RefusedArchive& archive : refused_archives)
  {
    if (strstr(file_name, archive.part))
    {
      put_message(archive.message);
      return nullptr;
    }
  }
  return fopen(file_name, mode);
}
