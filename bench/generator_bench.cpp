// Speed of the sample point-cloud generator: points generated per second, and points filled into
// the point library's point record.
#include "tests/support/point_cloud_generator.hpp"

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <benchmark/benchmark.h>

namespace {

// The first argument is the point count, the second the point type. The timed pass includes
// allocating and freeing the returned vector.
void generate(benchmark::State& state)
{
  GeneratorOptions options;
  options.point_count = static_cast<U32>(state.range(0));
  options.point_type = static_cast<U8>(state.range(1));
  for (auto _ : state)
  {
    std::vector<GeneratedPoint> points = generate_point_cloud(options);
    benchmark::DoNotOptimize(points.data());
  }
  // Counts points, not passes: 10 passes over 200000 points report 2000000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(generate)->Args({200000, 1})->Args({200000, 10})->Unit(benchmark::kMillisecond);

void fill(benchmark::State& state)
{
  GeneratorOptions options;
  options.point_count = 200000;
  options.point_type = static_cast<U8>(state.range(0));
  const std::vector<GeneratedPoint> points = generate_point_cloud(options);
  // Set up outside the timed loop and in this order, since the header is filled from the points
  // and the record from the header.
  LASheader header;
  fill_header(&header, options, points);
  LASpoint point;
  init_point(&point, &header);
  for (auto _ : state)
  {
    for (const GeneratedPoint& p : points)
    {
      fill_point(&point, p);
      // Each point overwrites the same record, so without this use the compiler could drop fills
      // whose result is never read.
      benchmark::DoNotOptimize(point.X);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(fill)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
