#ifndef TESTS_SUPPORT_STX_FILES_HPP
#define TESTS_SUPPORT_STX_FILES_HPP

// STX layer files beside point files for tests: point files read back through the layers of their
// STX file, an STX file of a raw classification layer written by hand, whole or damaged, and a stack
// of header layers of any height.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "layers/LASreaderSTX.hpp"
#include "layers/STXheader.hpp"
#include "layers/strata.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "pointlib/LASheader.hpp"
#include "tests/support/point_fields.hpp"

struct Layered
{
  bool opened = false;
  bool loaded = false;
  bool error = false;
  U32 layers = 0;
  std::unique_ptr<LASheader> header;
  std::vector<PointFields> points;
};

// reads the point file through the first n layers of its STX file
inline Layered read_layered(const std::string& name, I32 n = INT_MAX, const char* directory = nullptr)
{
  Layered result;
  LASreaderLAS* inner = new LASreaderLAS();
  if (!inner->open(name.c_str()))
  {
    delete inner;
    return result;
  }
  LASreaderSTX reader;
  reader.set_directory(directory);
  result.opened = reader.open(name.c_str(), inner);
  if (!result.opened)
  {
    delete inner;
    return result;
  }
  result.loaded = reader.load_layers(n);
  if (!result.loaded)
  {
    delete inner;
    return result;
  }
  result.layers = reader.get_number_of_layers();
  result.header.reset(new LASheader(reader.header));
  while (reader.read_point()) result.points.push_back(fields_of(reader.point));
  result.error = reader.has_error();
  return result;
}

// writes beside the point file an STX file without layers: the point file read through it gives its
// points as they are, so that read options act on them as on any layered input
inline void write_stx_without_layers(const std::string& name)
{
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  const std::string stx = name.substr(0, name.size() - 3) + "stx";
  FILE* file = std::fopen(stx.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    ByteStreamOutFileLE out(file);
    EXPECT_TRUE(write_stx_header(&out, &reader.header, 0));
  }
  std::fclose(file);
}

// the layer count in the header of an STX file, or 0xFFFFFFFF when the file is shorter than its header
inline U32 stored_layer_count(const std::string& stx)
{
  std::FILE* file = std::fopen(stx.c_str(), "rb");
  U8 bytes[4] = {0, 0, 0, 0};
  const bool read =
      file && std::fseek(file, stx_layout::NUM_LAYERS_OFFSET, SEEK_SET) == 0 && std::fread(bytes, 1, 4, file) == 4;
  if (file) std::fclose(file);
  if (!read) return 0xFFFFFFFF;
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<U32>(bytes[3]) << 24);
}

// Writes beside the point file an STX file whose header announces `count` layers, then the layers
// `write_layers` writes (given the output, a copy of the point file's header and the point file's reader).
template <typename WriteLayers>
inline void write_stx_beside(const std::string& name, U32 count, WriteLayers write_layers)
{
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  LASheader header(reader.header);
  const std::string stx = name.substr(0, name.size() - 3) + "stx";
  FILE* file = std::fopen(stx.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    ByteStreamOutFileLE out(file);
    EXPECT_TRUE(write_stx_header(&out, &header, count));
    write_layers(&out, &header, &reader);
  }
  std::fclose(file);
}

// writes beside the point file an STX file with a header layer and a raw classification layer: class c becomes (c % 5)
// + 1
inline void write_raw_classes(const std::string& name, bool corrupt)
{
  write_stx_beside(name, 2, [&](ByteStreamOutFileLE* out, LASheader* header, LASreaderLAS* reader) {
    std::memcpy(header->generating_software, "layered", 8);
    StratumHeader header_layer(header, 0x20, "software");
    ASSERT_TRUE(header_layer.init_write(out));
    ASSERT_TRUE(header_layer.done_write(out));
    StratumReplaceClassificationRaw raw(header, 0, "classes");
    ASSERT_TRUE(raw.init_write(out));
    if (corrupt)
    {
      // values 1 and 2, then the index 3 beyond the list of two
      out->putBitField(1, 8);
      out->putBitField(1, 1);
      out->putBitField(2, 8);
      out->putBitField(3, 2);
      out->flushBitField();
    }
    StratumPoint point;
    point.init(&reader->header, reader->point.num_items, reader->point.items, &reader->header);
    while (!corrupt && reader->read_point())
    {
      static_cast<LASpoint&>(point) = reader->point;
      point.input_point = &reader->point;
      point.classification = static_cast<U8>(reader->point.classification % 5 + 1);
      ASSERT_TRUE(raw.write(&point));
    }
    ASSERT_TRUE(raw.done_write(out));
  });
}

// writes beside the point file an STX file of `count` header layers that change nothing, described
// "layer 1", "layer 2" and so on: a stack of any height
inline void write_header_layers(const std::string& name, U32 count)
{
  write_stx_beside(name, count, [&](ByteStreamOutFileLE* out, LASheader* header, LASreaderLAS*) {
    for (U32 i = 0; i < count; i++)
    {
      StratumHeader layer(header, 0, ("layer " + std::to_string(i + 1)).c_str());
      ASSERT_TRUE(layer.init_write(out));
      ASSERT_TRUE(layer.done_write(out));
    }
  });
}

#endif
