// Writes the starting inputs of the fuzz targets, made by the library itself from generated clouds:
//   <dir>/point_reader/  a set-up block and valid point data (LASwritePoint) for every point type,
//                        every compressor it allows, fixed and variable chunks
//   <dir>/las_reader/    whole LAS and pcz files (LASwriterLAS) for every point type
//   <dir>/side_<ext>/    small files of each side format: BIN, QFIT and text written by the library's
//                        writers, the raster and shapefile formats and the DBF table written byte by
//                        byte (a BIL input holds its ".hdr" text before a NUL byte)
// Usage: make_seeds <dir>   (the subfolders are made when they do not exist)

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/fuzz/fuzz_setup.hpp"
#include "codec/LASwritePoint.hpp"
#include "io/LASwriter.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/dbf_table.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace {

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

bool make_cloud(Cloud& cloud, U8 point_type, U16 extra_bytes, U32 count, bool geographic = false)
{
  if (geographic)
  {
    // longitudes and latitudes, as QFIT records hold them
    cloud.options.min_x = -50.0;
    cloud.options.min_y = 70.0;
    cloud.options.extent = 0.01;
  }
  cloud.options.point_type = point_type;
  cloud.options.extra_bytes = extra_bytes;
  cloud.options.point_count = count;
  cloud.options.seed = 11 + point_type;
  cloud.points = generate_point_cloud(cloud.options);
  if (!fill_header(&cloud.header, cloud.options, cloud.points)) return false;
  if (geographic)
  {
    cloud.header.x_scale_factor = cloud.header.y_scale_factor = 1e-7;
    cloud.header.x_offset = cloud.options.min_x;
    cloud.header.y_offset = cloud.options.min_y;
  }
  return init_point(&cloud.point, &cloud.header);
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
    if (compressor == Corvex::COMPRESSOR_NONE && !record.setup(cloud.point.num_items, cloud.point.items, 0))
      return false;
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
bool las_reader_seed(const std::string& name, U8 point_type, U16 extra_bytes, U32 compressor, I32 chunk_size, U32 count)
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

// a cloud written through the write opener in one of its side formats (3 BIN, 4 QFIT, 6 text)
bool side_writer_seed(const std::string& name, U8 point_type, I32 format, U32 count)
{
  Cloud cloud;
  if (!make_cloud(cloud, point_type, 0, count, format == 4)) return false;
  LASwriteOpener opener;
  opener.set_file_name(name.c_str());
  if (!opener.set_format(format)) return false;
  std::unique_ptr<LASwriter> writer(opener.open(&cloud.header));
  if (!writer) return false;
  for (U32 i = 0; i < count; i++)
  {
    fill_point(&cloud.point, cloud.points[i]);
    if (!writer->write_point(&cloud.point)) return false;
    writer->update_inventory(&cloud.point);
  }
  if (!writer->update_header(&cloud.header, true)) return false;
  return writer->close() > 0;
}

template <typename T>
void put(std::vector<U8>& bytes, T value)
{
  const U8* start = reinterpret_cast<const U8*>(&value);
  bytes.insert(bytes.end(), start, start + sizeof(T));
}

void put_big(std::vector<U8>& bytes, I32 value)
{
  const U32 v = static_cast<U32>(value);
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<U8>(v >> shift));
}

void put_text(std::vector<U8>& bytes, const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text)); }

// a DTM raster of 3 x 2 cells of 16-bit elevations, one of them void
std::vector<U8> dtm_seed()
{
  std::vector<U8> bytes;
  put_text(bytes, "PLANS-PC BINARY .DTM");
  bytes.resize(82, ' ');
  bytes[20] = 0;
  put<F32>(bytes, 3.1f);
  for (F64 value : {1000.0, 2000.0, 0.0, 0.0, 0.0, 10.0, 10.0})
    put<F64>(bytes, value);                                         // corner, range, rotation, spacing
  put<I32>(bytes, 3);                                               // columns
  put<I32>(bytes, 2);                                               // rows
  for (I16 value : {1, 1, 0, 2, 17, 2, 2}) put<I16>(bytes, value);  // units, data type, system, zone, datums
  bytes.resize(bytes.size() + 36, 0);
  for (I16 value : {1, -9999, 3, 4, 5, 6}) put<I16>(bytes, value);
  return bytes;
}

// a BIL raster of 3 x 2 16-bit cells behind the text of its ".hdr" file
std::vector<U8> bil_seed()
{
  std::vector<U8> bytes;
  put_text(bytes,
           "NCOLS 3\nNROWS 2\nNBANDS 1\nNBITS 16\nBYTEORDER I\nULXMAP 100\nULYMAP 50\nXDIM 2\nYDIM 2\nNODATA 99\n");
  bytes.push_back(0);
  for (I16 value : {10, 20, 99, 40, 50, 60}) put<I16>(bytes, value);
  return bytes;
}

// an ESRI ASCII grid of 3 x 2 cells, one of them without data
std::vector<U8> asc_seed()
{
  std::vector<U8> bytes;
  put_text(bytes,
           "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 50\ncellsize 2\nNODATA_value -9999\n1 2.5 3\n4 -9999 6\n");
  return bytes;
}

// a shapefile of three PointZ records
std::vector<U8> shp_seed()
{
  const I32 type = 11;
  std::vector<U8> body;
  I32 number = 1;
  for (F64 x : {630000.0, 630050.0, 630100.0})
  {
    put_big(body, number++);
    put_big(body, 18);  // content length in 16-bit words: type, x, y, z, m
    put<I32>(body, type);
    for (F64 value : {x, 4830000.0 + x / 100, 12.5, 0.0}) put<F64>(body, value);
  }
  std::vector<U8> bytes;
  put_big(bytes, 9994);
  for (int i = 0; i < 5; i++) put_big(bytes, 0);
  put_big(bytes, static_cast<I32>((100 + body.size()) / 2));
  put<I32>(bytes, 1000);
  put<I32>(bytes, type);
  for (F64 value : {630000.0, 4830000.0, 630100.0, 4836301.0, 12.5, 12.5, 0.0, 0.0}) put<F64>(bytes, value);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// a table with a text and a number field
std::vector<U8> dbf_seed()
{
  const std::string table = dbf_table({{"NAME", 'C', 8}, {"HEIGHT", 'N', 6}});
  return std::vector<U8>(table.begin(), table.end());
}

bool make_folder(const std::string& name) { return mkdir(name.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 1;
  }
  const std::string dir = argv[1];
  const char* const folders[] = {"point_reader", "las_reader", "side_bin", "side_qi",  "side_txt",
                                 "side_dtm",     "side_bil",   "side_asc", "side_shp", "side_dbf"};
  for (const char* folder : folders)
  {
    if (!make_folder(dir + "/" + folder))
    {
      std::fprintf(stderr, "ERROR: cannot make folder '%s/%s'\n", dir.c_str(), folder);
      return 1;
    }
  }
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
          count_result(
              point_reader_seed(stem + "_record.bin", type, extra, selector, PointReaderSetup::FLAG_RECORD, 25, 40),
              stem + "_record.bin");
        }
        if (chunked && extra == 0)
        {
          count_result(
              point_reader_seed(stem + "_pipe.bin", type, extra, selector, PointReaderSetup::FLAG_UNSEEKABLE, 25, 60),
              stem + "_pipe.bin");
        }
        if (!las14 && selector != 0)
        {
          count_result(
              point_reader_seed(stem + "_v1.bin", type, extra, selector, PointReaderSetup::FLAG_VERSION_1, 25, 40),
              stem + "_v1.bin");
        }
      }
    }

    const std::string stem = dir + "/las_reader/t" + std::to_string(type);
    const U32 chunked = las14 ? 3 : 2;
    count_result(las_reader_seed(stem + "_raw.las", type, 0, 0, -1, 30), stem + "_raw.las");
    count_result(las_reader_seed(stem + "_fixed.pcz", type, 2, chunked, 20, 50), stem + "_fixed.pcz");
    // the LAS writer offers variable chunks for LAS 1.4 point types only
    if (las14)
      count_result(las_reader_seed(stem + "_variable.pcz", type, 0, chunked, 0, 50), stem + "_variable.pcz");
    else
      count_result(las_reader_seed(stem + "_pointwise.pcz", type, 0, 1, -1, 30), stem + "_pointwise.pcz");
  }
  for (U8 type : {1, 3})
  {
    const std::string stem = "/t" + std::to_string(type);
    count_result(side_writer_seed(dir + "/side_bin" + stem + ".bin", type, 3, 30), stem + ".bin");
    count_result(side_writer_seed(dir + "/side_qi" + stem + ".qi", type, 4, 30), stem + ".qi");
    count_result(side_writer_seed(dir + "/side_txt" + stem + ".txt", type, 6, 30), stem + ".txt");
  }
  const struct
  {
    const char* name;
    std::vector<U8> bytes;
  } handmade[] = {{"/side_dtm/grid.dtm", dtm_seed()},
                  {"/side_bil/grid.bil", bil_seed()},
                  {"/side_asc/grid.asc", asc_seed()},
                  {"/side_shp/points.shp", shp_seed()},
                  {"/side_dbf/table.dbf", dbf_seed()}};
  for (const auto& seed : handmade) count_result(save(dir + seed.name, seed.bytes), dir + seed.name);
  std::fprintf(stderr, "%d seeds written, %d failed\n", written, failed);
  return failed ? 1 : 0;
}
