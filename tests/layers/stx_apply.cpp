// stx_apply: reads a point file through all layers of its STX file and writes the result as a LAS
// file, for tests that compare a layer file's result with a point file written directly.
//   stx_apply <point file> <output LAS file> [<STX folder>]
// Exit code 0 when every point was read and written, 1 otherwise.

#include <cstdio>
#include <memory>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "layers/LASreaderSTX.hpp"

int main(int argc, char* argv[])
{
  if (argc < 3 || argc > 4)
  {
    std::fprintf(stderr, "usage: stx_apply <point file> <output LAS file> [<STX folder>]\n");
    return 1;
  }
  std::unique_ptr<LASreaderLAS> inner(new LASreaderLAS());
  if (!inner->open(argv[1])) return 1;
  LASreaderSTX reader;
  reader.set_directory(argc == 4 ? argv[3] : nullptr);
  if (!reader.open(argv[1], inner.get())) return 1;
  LASreader* given = inner.release();
  if (!reader.load_layers(2147483647))
  {
    delete given;
    return 1;
  }
  LASwriterLAS writer;
  if (!writer.open(argv[2], &reader.header)) return 1;
  while (reader.read_point())
  {
    if (!writer.write_point(&reader.point)) return 1;
  }
  if (reader.has_error()) return 1;
  return writer.close() > 0 ? 0 : 1;
}
