/*
 * Asks the operating system what a FILE can do, answering with 0 or false when a query fails.
 */
#include "pointlib/ByteStreamFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

I64 file_start_position(FILE* file)
{
  if (file == nullptr) return 0;
  const off_t position = ftello(file);
  return position < 0 ? 0 : (I64)position;
}

bool file_is_regular(FILE* file)
{
  if (file == nullptr) return false;
  const int descriptor = fileno(file);
  if (descriptor < 0) return false;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  return S_ISREG(status.st_mode);
}

bool file_output_seeks_back(FILE* file)
{
  if (!file_is_regular(file) || ftello(file) != 0) return false;
  const int flags = fcntl(fileno(file), F_GETFL);
  // O_APPEND is read from the descriptor, so it is also found on a FILE that another process
  // opened.
  return flags >= 0 && (flags & O_APPEND) == 0;
}
