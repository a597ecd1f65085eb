/*
 * Tests write access with the effective user's rights; a name that does not exist passes, since
 * nothing would be replaced.
 */
#include "pointlib/output_replacement.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool may_replace_file(const char* name)
{
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 || errno == ENOENT) return true;
  std::fprintf(stderr, "ERROR: output file '%s' cannot be written: %s. no output written\n", name,
               std::strerror(errno));
  return false;
}
