/*
 * Decides by file name whether an input may be opened here and opens it through stdio. Once
 * set_archive_opener has installed an opener, fopen_compressed hands it each call with a non-null
 * name, and the table of refusals is not consulted.
 */
#include "io/fopen_compressed.hpp"

#include <strings.h>

#include <cstring>

#include "pointlib/error_line.hpp"

namespace {

// The archive name parts, tested in this order, with the line that refuses them; the one list of
// archive extensions, which the programs' opener reaches through archive_kind.
struct ArchiveName
{
  ArchiveKind kind;
  const char* part;
  const char* message;
};

const ArchiveName archive_names[] = {
    {ArchiveKind::GZIP, ".gz", "ERROR: no support for gzipped input\n"},
    {ArchiveKind::ZIP, ".zip", "ERROR: no support for ZIPped input\n"},
    {ArchiveKind::SEVEN_ZIP, ".7z", "ERROR: no support for 7zipped input\n"},
    {ArchiveKind::RAR, ".rar", "ERROR: no support for RARed input\n"},
};

// the programs' opener, when one is installed
ArchiveOpener installed_opener = nullptr;

}  // namespace

// The pointer is a plain global without a lock, so set it before other threads start opening
// files.
void set_archive_opener(ArchiveOpener opener) { installed_opener = opener; }

ArchiveKind archive_kind(const char* file_name)
{
  // Cutting the directories off first keeps a dot in a directory name from counting: "a.gz/tile"
  // has no extension, while "a.gz/tile.txt.GZ" is GZIP. The name must not be null.
  const char* base = strrchr(file_name, '/');
  base = base ? base + 1 : file_name;
  const char* extension = strrchr(base, '.');
  if (extension == nullptr) return ArchiveKind::NONE;
  for (const ArchiveName& archive : archive_names)
  {
    if (strcasecmp(extension, archive.part) == 0) return archive.kind;
  }
  return ArchiveKind::NONE;
}

bool is_archive_name(const char* file_name) { return archive_kind(file_name) != ArchiveKind::NONE; }

// Prints only; the caller still has to stop reading.
void refuse_archive(const char* file_name)
{
  print_error("ERROR: cannot read '%s': archives hold text inputs only\n", file_name);
}

FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped)
{
  if (piped) *piped = false;
  // A null name skips the opener and gets the error line below.
  if (installed_opener && file_name) return installed_opener(file_name, mode, piped);
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return nullptr;
  }
  for (const ArchiveName& archive : archive_names)
  {
    if (strstr(file_name, archive.part))
    {
      put_message(archive.message);
      return nullptr;
    }
  }
  return fopen(file_name, mode);
}
