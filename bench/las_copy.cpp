// las_copy: reads every point of a file and writes it to another through the same read and write
// openers the programs use, and nothing else. It is the baseline the specktrim script measures the
// tool against: one pass of reading and writing, no grid.
//
//   las_copy -i input.las -o output.las      (any input and output the openers accept, e.g. -opcz)
//   las_copy -i input.pcz -nil -xyz_only     (decodes X, Y and Z only, where the coder can skip the rest)
//   las_copy -threads 0 -i input.las -nil    (worker threads of the library; default: as it chooses)

#include "codec/coder_threads.hpp"
#include "io/LASreader.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/decompress_selective.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
  LASreadOpener read_opener;
  LASwriteOpener write_opener;
  // our own option, taken before the openers see the arguments
  for (int i = 1; i < argc; i++)
  {
    if (std::strcmp(argv[i], "-xyz_only") == 0)
    {
      read_opener.set_decompress_selective(DECOMPRESS_SELECTIVE_Z);
      argv[i][0] = '\0';
    }
    else if (std::strcmp(argv[i], "-threads") == 0 && i + 1 < argc)
    {
      char* end = nullptr;
      const unsigned long threads = std::strtoul(argv[i + 1], &end, 10);
      if (end == argv[i + 1] || *end != '\0' || threads > 64)
      {
        std::fprintf(stderr, "ERROR: '-threads' needs a number from 0 to 64, not '%s'\n", argv[i + 1]);
        return 1;
      }
      set_coder_threads(static_cast<unsigned>(threads));
      argv[i][0] = '\0';
      argv[++i][0] = '\0';
    }
  }
  if (!read_opener.parse(argc, argv) || !write_opener.parse(argc, argv)) return 1;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] != '\0')
    {
      std::fprintf(stderr, "ERROR: cannot understand argument '%s'\n", argv[i]);
      return 1;
    }
  }
  if (!read_opener.active() || !write_opener.active())
  {
    std::fprintf(stderr, "usage: las_copy -i input.las -o output.las\n");
    return 1;
  }
  std::unique_ptr<LASreader> reader(read_opener.open());
  if (!reader)
  {
    std::fprintf(stderr, "ERROR: could not open lasreader\n");
    return 1;
  }
  std::unique_ptr<LASwriter> writer(write_opener.open(&reader->header));
  if (!writer)
  {
    std::fprintf(stderr, "ERROR: could not open laswriter\n");
    return 1;
  }
  while (reader->read_point())
  {
    if (!writer->write_point(&reader->point))
    {
      std::fprintf(stderr, "ERROR: could not write point %lld\n", static_cast<long long>(writer->points_written));
      return 1;
    }
  }
  reader->close();
  if (writer->close() == 0)
  {
    std::fprintf(stderr, "ERROR: could not close laswriter\n");
    return 1;
  }
  return 0;
}
