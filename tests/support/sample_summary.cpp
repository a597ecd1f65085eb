// sample_summary: generates the sample airborne point cloud and prints what it holds: points by
// classification and by return number, pulses, flight lines, planted noise and bounds. With -o it
// also writes the cloud as a LAS file. With -check it prints no summary but reads a file that the
// noise tool made from that LAS file and tells how many of the planted noise points, and how many
// other points, it classified as noise (class 7).
//
//   sample_summary [-n count] [-type point_type] [-seed seed] [-extra_bytes count] [-o out.las]
//                  [-check denoised.las]

#include "tests/support/point_cloud_generator.hpp"

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

const char* class_name(int classification)
{
  switch (classification)
  {
  case 1: return "unclassified";
  case 2: return "ground";
  case 3: return "low vegetation";
  case 4: return "medium vegetation";
  case 5: return "high vegetation";
  case 6: return "building";
  default: return "other";
  }
}

// the options: word, and where its whole-number argument goes (or its file name, for `name`)
struct Option
{
  const char* word;
  long min, max;
  long* value;
  std::string* name;
};

bool parse(int argc, char** argv, Option* options, size_t count)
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

// writes the cloud as a LAS file through the LAS writer
bool write_sample(const std::string& name, const GeneratorOptions& settings, const std::vector<GeneratedPoint>& points)
{
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, settings, points) || !init_point(&point, &header)) return false;
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header)) return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

// compares a denoised copy of the cloud, point by point, with the planted noise
bool check_sample(const std::string& name, const std::vector<GeneratedPoint>& points)
{
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return false;
  size_t planted = 0, found = 0, others = 0, index = 0;
  while (reader.read_point())
  {
    if (index >= points.size()) break;
    const bool noise = reader.point.classification == 7;
    if (points[index].planted_noise)
    {
      planted++;
      if (noise) found++;
    }
    else if (noise)
    {
      others++;
    }
    index++;
  }
  reader.close();
  if (index != points.size())
  {
    std::fprintf(stderr, "ERROR: '%s' holds other points than the sample\n", name.c_str());
    return false;
  }
  std::printf("noise check of '%s': %zu of %zu planted noise points classified as noise, %zu other points\n",
              name.c_str(), found, planted, others);
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  long count = 200000, type = 1, seed = 1, extra_bytes = 0;
  std::string output, check;
  Option options[] = {
      {"-n", 0, 50000000, &count, nullptr},     {"-type", 0, 10, &type, nullptr},
      {"-seed", 0, 2147483647, &seed, nullptr}, {"-extra_bytes", 0, 1000, &extra_bytes, nullptr},
      {"-o", 0, 0, nullptr, &output},           {"-check", 0, 0, nullptr, &check},
  };
  if (!parse(argc, argv, options, sizeof(options) / sizeof(options[0])))
  {
    std::fprintf(stderr,
                 "usage: sample_summary [-n count] [-type point_type] [-seed seed] [-extra_bytes count] [-o out.las]\n"
                 "                      [-check denoised.las]\n");
    return 1;
  }

  GeneratorOptions settings;
  settings.point_count = static_cast<U32>(count);
  settings.point_type = static_cast<U8>(type);
  settings.seed = static_cast<U32>(seed);
  settings.extra_bytes = static_cast<U16>(extra_bytes);
  const std::vector<GeneratedPoint> points = generate_point_cloud(settings);
  if (!check.empty()) return check_sample(check, points) ? 0 : 1;

  std::map<int, size_t> by_class, by_return;
  std::set<U16> flight_lines;
  size_t pulses = 0, noise = 0;
  F64 min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  for (size_t i = 0; i < points.size(); i++)
  {
    const GeneratedPoint& p = points[i];
    by_class[p.classification]++;
    by_return[p.return_number]++;
    flight_lines.insert(p.point_source_ID);
    if (p.return_number == 1) pulses++;
    if (p.planted_noise) noise++;
    const F64 xyz[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; a++)
    {
      if (i == 0 || xyz[a] < min[a]) min[a] = xyz[a];
      if (i == 0 || xyz[a] > max[a]) max[a] = xyz[a];
    }
  }

  std::printf("sample point cloud: %zu points of type %ld (LAS 1.%d), seed %ld, %ld extra bytes\n", points.size(), type,
              generator_version_minor(settings.point_type), seed, extra_bytes);
  std::printf("points by classification:\n");
  for (const auto& c : by_class) std::printf("  %3d %-18s %10zu\n", c.first, class_name(c.first), c.second);
  std::printf("points by return number:\n");
  for (const auto& r : by_return) std::printf("  %3d %29zu\n", r.first, r.second);
  std::printf("pulses: %zu, flight lines: %zu\n", pulses, flight_lines.size());
  std::printf("planted noise points: %zu\n", noise);
  std::printf("bounds: x %.2f to %.2f, y %.2f to %.2f, z %.2f to %.2f\n", min[0], max[0], min[1], max[1], min[2],
              max[2]);

  if (!output.empty())
  {
    if (!write_sample(output, settings, points))
    {
      std::fprintf(stderr, "ERROR: cannot write the sample to '%s'\n", output.c_str());
      return 1;
    }
    std::printf("written to '%s'\n", output.c_str());
  }
  return 0;
}
