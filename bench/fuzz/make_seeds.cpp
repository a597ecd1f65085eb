// Writes the starting inputs of the fuzz targets, made by the library itself from generated clouds:
//   <dir>/point_reader/  a set-up block and valid point data (LASwritePoint) for every point type,
//                        every compressor it allows, fixed and variable chunks
//   <dir>/las_reader/    whole LAS and pcz files (LASwriterLAS) for every point type
// Usage: make_seeds <dir>   (both subfolders must exist)

#include <cstdio>
#include <string>
#include <vector>

#include "bench/fuzz/fuzz_setup.hpp"
#include "codec/Corvex.hpp"
#include "codec/LASwritePoint.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASwriterLAS.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace
{

bool save(const std::string& name, const std::vector<U8>& bytes)
{
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

struct Cloud
{
  GeneratorOptions options;
  std::vector<GeneratedPoint> points;
  LASheader header;
  LASpoint point;
};

bool make_cloud(Cloud& cloud, U8 point_type, U16 extra_bytes, U32 count)
{
  cloud.options.point_type = point_type;
  cloud.options.extra_bytes = extra_bytes;
  cloud.options.point_count = count;
  cloud.options.seed = 11 + point_type;
  cloud.points = generate_point_cloud(cloud.options);
  return fill_header(&cloud.header, cloud.options, cloud.points) && init_point(&cloud.point, &cloud.header);
}

// the point data of a cloud as LASwritePoint writes it, behind the set-up block that describes it
bool point_reader_seed(const std::string& name, U8 point_type, U8 extra_bytes, U8 compressor_selector, U8 flags,
                       U32 chunk_size, U32 count)
{
  Cloud cloud;
  if (!make_cloud(cloud, point_type, extra_bytes, count)) return false;

  PointReaderSetup setup;
  setup.point_type = point_type;
  setup.compressor = compressor_selector;
  setup.extra_bytes = extra_bytes;
  setup.flags = flags;
  setup.chunk_size = chunk_size;
  setup.reads = static_cast<U16>(count);
  setup.selective = 0xFFFFFFFFu;
  setup.seek_target = count / 3;
  const U16 compressor = setup.compressor_code();

  Corvex record;
  LASwritePoint writer;
  if (compressor != Corvex::COMPRESSOR_NONE)
  {
    if (!record.setup(cloud.point.num_items, cloud.point.items, compressor)) return false;
    if (compressor != Corvex::COMPRESSOR_POINTWISE && !record.set_chunk_size(chunk_size)) return false;
    if (!record.request_version((flags & PointReaderSetup::FLAG_VERSION_1) ? 1 : 2)) return false;
    if (!writer.setup(record.num_items, record.items, &record)) return false;
  }
  else if (!writer.setup(cloud.point.num_items, cloud.point.items, nullptr))
  {
    return false;
  }

  ByteStreamOutArrayLE out;
  if (!writer.init(&out)) return false;
  for (U32 i = 0; i < count; i++)
  {
    fill_point(&cloud.point, cloud.points[i]);
    if (!writer.write(cloud.point.point)) return false;
    // variable chunks of 5, 10, 15, ... points
    if (chunk_size == Corvex::CHUNK_SIZE_VARIABLE && compressor >= Corvex::COMPRESSOR_CHUNKED && i % 17 == 4)
    {
      if (!writer.chunk()) return false;
    }
  }
  if (!writer.done()) return false;

  std::vector<U8> bytes;
  setup.write(bytes);
  if (flags & PointReaderSetup::FLAG_RECORD)
  {
    // the compressor record (a raw one for raw data) in front of the point data
    if (compressor == Corvex::COMPRESSOR_NONE && !record.setup(cloud.point.num_items, cloud.point.items, 0)) return false;
    std::vector<U8> payload;
    record.write_payload(payload);
    const U16 length = static_cast<U16>(payload.size());
    bytes.push_back(static_cast<U8>(length & 0xFF));
    bytes.push_back(static_cast<U8>(length >> 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  bytes.insert(bytes.end(), out.getBuffer(), out.getBuffer() + out.getLength());
  return save(name, bytes);
}

// a whole LAS or pcz file of a cloud as LASwriterLAS writes it
bool las_reader_seed(const std::string& name, U8 point_type, U16 extra_bytes, U32 compressor, I32 chunk_size,
                     U32 count)
{
  Cloud cloud;
  if (!make_cloud(cloud, point_type, extra_bytes, count)) return false;
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &cloud.header, compressor, 2, chunk_size)) return false;
  for (U32 i = 0; i < count; i++)
  {
    fill_point(&cloud.point, cloud.points[i]);
    if (!writer.write_point(&cloud.point)) return false;
    writer.update_inventory(&cloud.point);
    if (chunk_size == 0 && i % 13 == 6 && !writer.chunk()) return false;
  }
  if (!writer.update_header(&cloud.header, true)) return false;
  return writer.close() > 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 1;
  }
  const std::string dir = argv[1];
  int written = 0;
  int failed = 0;
  auto count_result = [&](bool ok, const std::string& name) {
    if (ok)
    {
      written++;
    }
    else
    {
      failed++;
      std::fprintf(stderr, "ERROR: cannot write seed '%s'\n", name.c_str());
    }
  };

  for (U8 type = 0; type <= 10; type++)
  {
    const bool las14 = type >= 6;
    const std::vector<U8> selectors = las14 ? std::vector<U8>{0, 1} : std::vector<U8>{0, 1, 2};
    for (U8 selector : selectors)
    {
      for (U8 extra : {0, 3})
      {
        const std::string stem = dir + "/point_reader/t" + std::to_string(type) + "_c" + std::to_string(selector) +
                                 "_e" + std::to_string(extra);
        count_result(point_reader_seed(stem + "_fixed.bin", type, extra, selector, PointReaderSetup::FLAG_SEEK, 25, 60),
                     stem + "_fixed.bin");
        const bool chunked = (las14 && selector == 1) || (!las14 && selector == 2);
        if (chunked)
        {
          count_result(point_reader_seed(stem + "_variable.bin", type, extra, selector, PointReaderSetup::FLAG_SEEK,
                                         Corvex::CHUNK_SIZE_VARIABLE, 60),
                       stem + "_variable.bin");
        }
        if (extra == 3)
        {
          count_result(point_reader_seed(stem + "_record.bin", type, extra, selector, PointReaderSetup::FLAG_RECORD, 25,
                                         40),
                       stem + "_record.bin");
        }
        if (chunked && extra == 0)
        {
          count_result(point_reader_seed(stem + "_pipe.bin", type, extra, selector, PointReaderSetup::FLAG_UNSEEKABLE,
                                         25, 60),
                       stem + "_pipe.bin");
        }
        if (!las14 && selector != 0)
        {
          count_result(point_reader_seed(stem + "_v1.bin", type, extra, selector, PointReaderSetup::FLAG_VERSION_1, 25, 40),
                       stem + "_v1.bin");
        }
      }
    }

    const std::string stem = dir + "/las_reader/t" + std::to_string(type);
    const U32 chunked = las14 ? 3 : 2;
    count_result(las_reader_seed(stem + "_raw.las", type, 0, 0, -1, 30), stem + "_raw.las");
    count_result(las_reader_seed(stem + "_fixed.pcz", type, 2, chunked, 20, 50), stem + "_fixed.pcz");
    // the LAS writer offers variable chunks for LAS 1.4 point types only
    if (las14) count_result(las_reader_seed(stem + "_variable.pcz", type, 0, chunked, 0, 50), stem + "_variable.pcz");
    else count_result(las_reader_seed(stem + "_pointwise.pcz", type, 0, 1, -1, 30), stem + "_pointwise.pcz");
  }
  std::fprintf(stderr, "%d seeds written, %d failed\n", written, failed);
  return failed ? 1 : 0;
}
