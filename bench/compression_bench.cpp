// Speed and size of the Corvex compressed form on an airborne-like sample: LAS -> pcz compression
// and pcz -> points decompression in points per second, and the compressed size as a fraction of
// the LAS size, for the legacy point types 1 and 3 (chunked coders) and the LAS 1.4 point types
// 6 and 7 (layered coders). For 6 and 7 a selective read decodes X, Y and Z only. Reading the raw
// LAS file is measured too, as the baseline a decoder is compared against. Compression runs once
// with chunks coded on the calling thread alone (threads:0) and once with the library's default
// number of coding workers beside it (threads:1).
//
// Each point type's sample (5 million points; the environment variable POINTSUITE_BENCH_POINTS sets
// another count) is generated once, written once as LAS and once as pcz into a temporary folder, and
// the pcz file is checked point for point against the LAS file before anything is timed. The folder
// and its files are removed when the program ends. Each run of a 5 million point sample takes about
// a second; --benchmark_min_time=N or --benchmark_repetitions=N steady the figures on a busy machine.
#include "tests/support/point_cloud_generator.hpp"

#include "codec/coder_threads.hpp"
#include "filter/LAScriterion.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const U32 kDefaultPoints = 5000000;

// the sample size: POINTSUITE_BENCH_POINTS when set, else 5 million; 0 (after one error line) when
// the variable holds no count from 1000 to 50 million
U32 sample_point_count()
{
  static const U32 count = []() -> U32 {
    const char* text = std::getenv("POINTSUITE_BENCH_POINTS");
    if (text == nullptr || *text == '\0') return kDefaultPoints;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value < 1000 || value > 50000000)
    {
      std::fprintf(stderr, "ERROR: POINTSUITE_BENCH_POINTS must be a count from 1000 to 50000000, not '%s'\n", text);
      return 0;
    }
    return static_cast<U32>(value);
  }();
  return count;
}

// A private temporary folder (created exclusively by mkdtemp) and the files written into it, all
// removed at the end of the program.
class TempFolder
{
public:
  TempFolder()
  {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/compression_bench.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr)
      path = name.data();
    else
      std::fprintf(stderr, "ERROR: cannot create a temporary folder from '%s'\n", pattern.c_str());
  }
  ~TempFolder()
  {
    for (const std::string& file : files) std::remove(file.c_str());
    if (!path.empty()) rmdir(path.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path.empty(); }
  // the full name of a file in the folder, remembered for removal
  std::string file(const std::string& name)
  {
    const std::string full = path + "/" + name;
    for (const std::string& known : files)
      if (known == full) return full;
    files.push_back(full);
    return full;
  }

private:
  std::string path;
  std::vector<std::string> files;
};

TempFolder& temp_folder()
{
  static TempFolder folder;
  return folder;
}

I64 file_size(const std::string& name)
{
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? static_cast<I64>(info.st_size) : -1;
}

// the sum of the integer coordinates, which a read that decodes X, Y and Z only must reproduce
struct CoordinateSum
{
  U64 x = 0, y = 0, z = 0;
  void add(const LASpoint& point)
  {
    x += static_cast<U32>(point.X);
    y += static_cast<U32>(point.Y);
    z += static_cast<U32>(point.Z);
  }
  bool operator==(const CoordinateSum& other) const { return x == other.x && y == other.y && z == other.z; }
};

// Copies every point of the input file into the output file; the output's format follows its name
// (".las" or ".pcz"). Gives the number of points copied, or -1 after an error line.
I64 convert(const std::string& input, const std::string& output)
{
  LASreaderLAS reader;
  if (!reader.open(input.c_str())) return -1;
  LASwriteOpener opener;
  opener.set_file_name(output.c_str());
  std::unique_ptr<LASwriter> writer(opener.open(&reader.header));
  if (!writer) return -1;
  I64 count = 0;
  while (reader.read_point())
  {
    if (!writer->write_point(&reader.point)) return -1;
    count++;
  }
  reader.close();
  if (writer->close() <= 0) return -1;
  return count;
}

// Reads both files in lockstep and compares every point record byte for byte.
bool same_points(const std::string& las_name, const std::string& pcz_name, I64 expected)
{
  LASreaderLAS las, pcz;
  if (!las.open(las_name.c_str()) || !pcz.open(pcz_name.c_str()) || las.get_format() != 1 || pcz.get_format() != 2 ||
      las.point.record_size != pcz.point.record_size)
    return false;
  std::vector<U8> a(las.point.record_size), b(pcz.point.record_size);
  I64 count = 0;
  while (las.read_point())
  {
    if (!pcz.read_point()) return false;
    las.point.copy_to(a.data());
    pcz.point.copy_to(b.data());
    if (std::memcmp(a.data(), b.data(), a.size()) != 0)
    {
      std::fprintf(stderr, "ERROR: point %lld of '%s' differs from the LAS file\n", static_cast<long long>(count),
                   pcz_name.c_str());
      return false;
    }
    count++;
  }
  return !pcz.read_point() && count == expected;
}

// One point type's sample on disk: its LAS and pcz files, sizes and the reference sums.
struct Sample
{
  bool ok = false;
  std::string las;
  std::string pcz;
  I64 points = 0;
  I64 las_bytes = 0;
  I64 pcz_bytes = 0;
  CoordinateSum sum;
};

// Generates the cloud, writes it as LAS (the generated points are released before anything
// else happens, so that only one copy of a sample is ever held), compresses it and checks the result.
Sample make_sample(U8 point_type)
{
  Sample sample;
  TempFolder& folder = temp_folder();
  if (!folder.ok() || sample_point_count() == 0) return sample;
  const std::string stem = "sample-type" + std::to_string(point_type);
  sample.las = folder.file(stem + ".las");
  sample.pcz = folder.file(stem + ".pcz");
  {
    GeneratorOptions options;
    options.point_count = sample_point_count();
    options.point_type = point_type;
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    LASheader header;
    LASpoint point;
    if (!fill_header(&header, options, points) || !init_point(&point, &header)) return sample;
    LASwriteOpener opener;
    opener.set_file_name(sample.las.c_str());
    std::unique_ptr<LASwriter> writer(opener.open(&header));
    if (!writer) return sample;
    for (const GeneratedPoint& p : points)
    {
      fill_point(&point, p);
      if (!writer->write_point(&point)) return sample;
      sample.sum.add(point);
    }
    if (writer->close() <= 0) return sample;
    sample.points = static_cast<I64>(points.size());
  }
  if (convert(sample.las, sample.pcz) != sample.points) return sample;
  if (!same_points(sample.las, sample.pcz, sample.points)) return sample;
  sample.las_bytes = file_size(sample.las);
  sample.pcz_bytes = file_size(sample.pcz);
  sample.ok = sample.las_bytes > 0 && sample.pcz_bytes > 0;
  return sample;
}

// the sample of a point type, made on first use
const Sample& sample_of(U8 point_type)
{
  static std::map<U8, Sample> samples;
  auto found = samples.find(point_type);
  if (found == samples.end()) found = samples.emplace(point_type, make_sample(point_type)).first;
  return found->second;
}

// the counters every benchmark reports: points per second over the timed runs, the sample's
// size and the compressed size as a fraction of the LAS size
void report(benchmark::State& state, const Sample& sample)
{
  const F64 points = static_cast<F64>(sample.points) * static_cast<F64>(state.iterations());
  state.counters["points_per_second"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<F64>(sample.points);
  state.counters["las_MB"] = sample.las_bytes / 1e6;
  state.counters["pcz_MB"] = sample.pcz_bytes / 1e6;
  state.counters["ratio"] = static_cast<F64>(sample.pcz_bytes) / static_cast<F64>(sample.las_bytes);
  state.SetBytesProcessed(static_cast<I64>(state.iterations()) * sample.las_bytes);
}

// Reads every point of a file with the given decompress-selective mask and gives the coordinate
// sums; points is -1 when the file could not be opened.
I64 read_all(const std::string& name, U32 selective, CoordinateSum* sum)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str(), 262144, false, selective)) return -1;
  I64 count = 0;
  while (reader.read_point())
  {
    sum->add(reader.point);
    count++;
  }
  reader.close();
  return count;
}

// LAS -> pcz through the library: read the LAS file, write the compressed file; the second
// argument 0 codes every chunk on the calling thread, 1 lets the default number of workers help
void BM_Compress(benchmark::State& state)
{
  const Sample& sample = sample_of(static_cast<U8>(state.range(0)));
  if (!sample.ok)
  {
    state.SkipWithError("the sample could not be made");
    return;
  }
  const std::string output = temp_folder().file("compressed-type" + std::to_string(state.range(0)) + ".pcz");
  static const unsigned default_threads = coder_threads();
  set_coder_threads(state.range(1) ? default_threads : 0);
  state.counters["coder_threads"] = coder_threads();
  for (auto _ : state)
  {
    if (convert(sample.las, output) != sample.points)
    {
      set_coder_threads(default_threads);
      state.SkipWithError("compression failed");
      return;
    }
  }
  set_coder_threads(default_threads);
  if (file_size(output) != sample.pcz_bytes)
  {
    state.SkipWithError("the compressed file differs in size from the sample's");
    return;
  }
  report(state, sample);
}

// reads a sample file with the given decode mask, as often as the benchmark asks; the coordinates
// are checked against the sample every time
void time_read(benchmark::State& state, std::string Sample::*file, U32 decompress_selective, const char* mismatch)
{
  const Sample& sample = sample_of(static_cast<U8>(state.range(0)));
  if (!sample.ok)
  {
    state.SkipWithError("the sample could not be made");
    return;
  }
  for (auto _ : state)
  {
    CoordinateSum sum;
    if (read_all(sample.*file, decompress_selective, &sum) != sample.points || !(sum == sample.sum))
    {
      state.SkipWithError(mismatch);
      return;
    }
  }
  report(state, sample);
}

// pcz -> points with every field decoded
void BM_Decompress(benchmark::State& state)
{
  time_read(state, &Sample::pcz, DECOMPRESS_SELECTIVE_ALL, "decompression gave other points");
}

// pcz -> points decoding X, Y and Z only (the return fields and the scanner channel come along,
// they are never skipped)
void BM_DecompressXYZ(benchmark::State& state)
{
  time_read(state, &Sample::pcz, DECOMPRESS_SELECTIVE_Z, "the selective read gave other coordinates");
}

// the raw LAS file -> points, the baseline of the decoders
void BM_ReadLAS(benchmark::State& state)
{
  time_read(state, &Sample::las, DECOMPRESS_SELECTIVE_ALL, "reading the LAS file gave other points");
}

BENCHMARK(BM_Compress)
    ->ArgNames({"type", "threads"})
    ->ArgsProduct({{1, 3, 6, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Decompress)->Arg(1)->Arg(3)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressXYZ)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadLAS)->Arg(1)->Arg(3)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
