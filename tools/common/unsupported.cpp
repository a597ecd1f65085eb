#include "tools/common/unsupported.hpp"

#include <cstdio>


bool refuse_gui_option()
{
  fprintf(stderr, "ERROR: the graphical front-end is not supported yet: cannot use '-gui'\n");
  return false;
}

void refuse_start_without_arguments()
{
  fprintf(stderr, "ERROR: the graphical front-end is not supported yet: give the options and inputs on the command line\n");
}
