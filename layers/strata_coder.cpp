/*
 * Each opening step runs only if the one before succeeded. Closing finishes the coder ahead of the
 * base part, so its last bytes still go to the layer's open output.
 */
#include "layers/strata_coder.hpp"

bool StratumPointwise::init_write(ByteStreamOut* stream)
{
  return Stratum::init_write(stream) && coder.start_write(output()) && start_models(true);
}

bool StratumPointwise::init_read(ByteStreamIn* stream)
{
  return Stratum::init_read(stream) && coder.start_read(input()) && start_models(false);
}

bool StratumPointwise::done_write(ByteStreamOut* stream)
{
  release_models();
  coder.finish();
  return Stratum::done_write(stream);
}

bool StratumPointwise::done_read(ByteStreamIn* stream)
{
  release_models();
  coder.finish();
  return Stratum::done_read(stream);
}
