/*
 * Answers options the programs cannot carry out with a message on stderr and a bool telling the
 * caller whether to go on.
 */
#include "tools/common/unsupported.hpp"

#include <cstdio>

#include "pointlib/LASreadOpener.hpp"

bool refuse_layer_option(const char* word)
{
  fprintf(stderr, "ERROR: layer files are not supported yet: cannot use '%s'\n", word);
  return false;
}

bool check_cores(I32 cores, const LASreadOpener& read_opener)
{
  if (cores <= 1) return true;
  const U32 files = read_opener.get_file_name_number();
  // Merging is tested before the count: three merged files with '-cores 4' only warn, three
  // unmerged ones end in false.
  if (read_opener.is_merged())
  {
    fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", cores);
  }
  else if (files > 1)
  {
    fprintf(stderr, "ERROR: running on several cores is not supported yet: cannot use '-cores %d'\n", cores);
    return false;
  }
  else
  {
    fprintf(stderr, "WARNING: only %u input files. ignoring '-cores %d' ...\n", files, cores);
  }
  return true;
}
