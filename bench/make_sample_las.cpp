// make_sample_las: the helper of the compression script. It writes the benchmarks' airborne-like
// sample as a file, and copies the points of one file into another, so that the script can time the
// library's compression and decompression on the same files it hands to general compressors.
//
//   make_sample_las -type point_type -n count [-seed seed] [-slice_height h] [-spread 1] -o sample.las
//   make_sample_las -i input.las -o output.pcz
//
// The output's format follows its name: ".las" raw point records, ".pcz" Corvex compressed. The
// sample is the one compression_bench measures (same generator, same seed, same count). With
// -slice_height the i-th point is lifted to the height (i + 0.5) x h, so that every point lies in a
// horizontal slice of height h of its own (the memory benchmark of specktrim). With -spread 1 the
// stored X, Y and Z of every point are drawn at random over nearly the whole 32-bit range, so that
// nearly every point lies alone in its voxel of any ordinary step (the voxel benchmark of specktrim).

#include "tests/support/point_cloud_generator.hpp"

#include "io/LASreaderLAS.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// the options: word, and where its whole-number argument goes (or its file name, for `name`)
struct Option
{
  const char* word;
  long min, max;
  long* value;
  std::string* name;
};

bool parse(int argc, char** argv, const Option* options, size_t count)
{
  for (int i = 1; i < argc; i++)
  {
    size_t k = 0;
    while (k < count && std::strcmp(argv[i], options[k].word) != 0) k++;
    if (k == count)
    {
      std::fprintf(stderr, "ERROR: cannot understand argument '%s'\n", argv[i]);
      return false;
    }
    if (options[k].name)
    {
      if (i + 1 >= argc)
      {
        std::fprintf(stderr, "ERROR: '%s' needs a file name\n", argv[i]);
        return false;
      }
      *options[k].name = argv[++i];
      continue;
    }
    char* end = nullptr;
    const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
    if (i + 1 >= argc || *end != '\0' || value < options[k].min || value > options[k].max)
    {
      std::fprintf(stderr, "ERROR: '%s' needs a number from %ld to %ld\n", argv[i], options[k].min, options[k].max);
      return false;
    }
    *options[k].value = value;
    i++;
  }
  return true;
}

// a stored coordinate drawn at random from nearly the whole 32-bit range, in the units of the
// generator's scale factor 0.01
F64 spread_coordinate(U64* state)
{
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  const I64 stored = static_cast<I64>(*state >> 32) - 2147483648ll;
  // a little inside the range, so that rounding never carries a value beyond it
  const I64 inside = stored < -2147483000ll ? -2147483000ll : (stored > 2147483000ll ? 2147483000ll : stored);
  return static_cast<F64>(inside) * 0.01;
}

// generates the sample and writes it through the write opener
bool write_sample(const GeneratorOptions& settings, long slice_height, bool spread, const std::string& output)
{
  std::vector<GeneratedPoint> points = generate_point_cloud(settings);
  if (slice_height > 0)
  {
    for (size_t i = 0; i < points.size(); i++)
      points[i].z = (static_cast<F64>(i) + 0.5) * static_cast<F64>(slice_height);
  }
  if (spread)
  {
    // around the offsets that fill_header chooses for the generator's survey area
    U64 state = settings.seed;
    for (GeneratedPoint& p : points)
    {
      p.x = settings.min_x + spread_coordinate(&state);
      p.y = settings.min_y + spread_coordinate(&state);
      p.z = spread_coordinate(&state);
    }
  }
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, settings, points) || !init_point(&point, &header)) return false;
  LASwriteOpener opener;
  opener.set_file_name(output.c_str());
  std::unique_ptr<LASwriter> writer(opener.open(&header));
  if (!writer) return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer->write_point(&point)) return false;
  }
  return writer->close() > 0;
}

// copies every point of the input into the output
bool copy_points(const std::string& input, const std::string& output)
{
  LASreaderLAS reader;
  if (!reader.open(input.c_str())) return false;
  LASwriteOpener opener;
  opener.set_file_name(output.c_str());
  std::unique_ptr<LASwriter> writer(opener.open(&reader.header));
  if (!writer) return false;
  while (reader.read_point())
  {
    if (!writer->write_point(&reader.point)) return false;
  }
  reader.close();
  return writer->close() > 0;
}

}  // namespace

int main(int argc, char** argv)
{
  long type = -1, count = 5000000, seed = 1, slice_height = 0, spread = 0;
  std::string input, output;
  const Option options[] = {
      {"-type", 0, 10, &type, nullptr},         {"-n", 1, 50000000, &count, nullptr},
      {"-seed", 0, 2147483647, &seed, nullptr}, {"-slice_height", 0, 1000, &slice_height, nullptr},
      {"-spread", 0, 1, &spread, nullptr},      {"-i", 0, 0, nullptr, &input},
      {"-o", 0, 0, nullptr, &output},
  };
  if (!parse(argc, argv, options, sizeof(options) / sizeof(options[0])) || output.empty() ||
      input.empty() == (type < 0))
  {
    std::fprintf(stderr,
                 "usage: make_sample_las -type point_type -n count [-seed seed] [-slice_height h] [-spread 1]\n"
                 "                       -o sample.las\n"
                 "       make_sample_las -i input.las -o output.pcz\n");
    return 1;
  }
  // heights are stored in hundredths in 32 bits
  if (static_cast<double>(count) * static_cast<double>(slice_height) * 100.0 > 2147483647.0)
  {
    std::fprintf(stderr, "ERROR: -slice_height %ld lifts %ld points beyond the heights a LAS file holds\n",
                 slice_height, count);
    return 1;
  }
  bool written = false;
  if (input.empty())
  {
    GeneratorOptions settings;
    settings.point_count = static_cast<U32>(count);
    settings.point_type = static_cast<U8>(type);
    settings.seed = static_cast<U32>(seed);
    written = write_sample(settings, slice_height, spread != 0, output);
  }
  else
  {
    written = copy_points(input, output);
  }
  if (written) return 0;
  std::fprintf(stderr, "ERROR: cannot write '%s'\n", output.c_str());
  return 1;
}
