/*
 * Answers, before an output is written, whether its name may be replaced and which permissions a
 * new file gets.
 */
#include "io/output_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

mode_t new_file_mode()
{
  // umask tells the mask only by setting one, so the old mask goes back at once.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
