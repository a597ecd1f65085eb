#ifndef TESTS_LAYERS_LAYERS_TEST_SUPPORT_HPP
#define TESTS_LAYERS_LAYERS_TEST_SUPPORT_HPP

// Helpers of the layer-file tests: point files made from generated points, layers written over
// them through the layer writer with a change per point, and the point files read back through
// their STX files.

#include <climits>
#include <functional>

#include "layers/LASreaderSTX.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/strata.hpp"
#include "pointlib/ByteStreamOutFile.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace layers_test {

using tool_test::PointFields;

using tool_test::fields_of;

// a generated point file of the given type (compressed for a ".pcz" name)
inline bool make_point_file(const std::string& name, U8 point_type, U32 count, U32 seed = 7)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.point_count = count;
  options.seed = seed;
  return tool_test::write_cloud(name, options, generate_point_cloud(options));
}

// the values of a point, the extended fields too (a legacy point's assignment leaves them)
inline void copy_point(LASpoint& target, const LASpoint& source)
{
  target = source;
  target.extended_classification = source.extended_classification;
  target.extended_classification_flags = source.extended_classification_flags;
  target.extended_return_number = source.extended_return_number;
  target.extended_number_of_returns = source.extended_number_of_returns;
  target.extended_scan_angle = source.extended_scan_angle;
  target.extended_scanner_channel = source.extended_scanner_channel;
}

// the change a test makes to one point (index from 0); the point starts as the one read
using Change = std::function<void(StratumPoint& point, I64 index)>;
using Setup = std::function<bool(LASwriterSTX& writer)>;

struct Written
{
  bool ok = false;
  I64 bytes = 0;
  std::vector<PointFields> expected;  // the changed points that are not deleted
  std::unique_ptr<LASheader> header;  // the writer's header after close
};

// Reads the point file (optionally through a reader the caller sets up), hands every point with
// its change to a layer writer set up by `setup`, and closes it.
inline Written write_layers(const std::string& name, const Setup& setup, const Change& change, bool append = false,
                            bool buffer_all = false, LASreader* source = nullptr, U32 extra_points = 0)
{
  Written written;
  std::unique_ptr<LASreaderLAS> own;
  if (source == nullptr)
  {
    own.reset(new LASreaderLAS());
    if (!own->open(name.c_str())) return written;
    source = own.get();
  }
  LASwriterSTX writer(&source->header);
  if (!setup(writer)) return written;
  if (!writer.open(name.c_str(), source, append, buffer_all)) return written;
  StratumPoint point;
  point.init(&source->header, source->point.num_items, source->point.items, &source->header);
  I64 index = 0;
  while (source->read_point())
  {
    copy_point(point, source->point);
    point.input_point = &source->point;
    change(point, index++);
    if (!writer.write_point(&point)) return written;
    if (!point.deleted_flag) written.expected.push_back(fields_of(point));
  }
  // appended points carry themselves as input
  for (U32 i = 0; i < extra_points; i++)
  {
    change(point, index++);
    point.input_point = &point;
    if (!writer.write_point(&point)) return written;
    written.expected.push_back(fields_of(point));
  }
  written.bytes = writer.close();
  written.header.reset(new LASheader(writer.get_header()));
  written.ok = written.bytes > 0;
  return written;
}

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

// writes beside the point file an STX file with a header layer and a raw classification layer: class c becomes (c % 5)
// + 1
inline void write_raw_classes(const std::string& name, bool corrupt)
{
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  LASheader header(reader.header);
  const std::string stx = name.substr(0, name.size() - 3) + "stx";
  FILE* file = std::fopen(stx.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    ByteStreamOutFileLE out(file);
    ASSERT_TRUE(write_stx_header(&out, &header, 2));
    std::memcpy(header.generating_software, "layered", 8);
    StratumHeader header_layer(&header, 0x20, "software");
    ASSERT_TRUE(header_layer.init_write(&out));
    ASSERT_TRUE(header_layer.done_write(&out));
    StratumReplaceClassificationRaw raw(&header, 0, "classes");
    ASSERT_TRUE(raw.init_write(&out));
    if (corrupt)
    {
      // values 1 and 2, then the index 3 beyond the list of two
      out.putBitField(1, 8);
      out.putBitField(1, 1);
      out.putBitField(2, 8);
      out.putBitField(3, 2);
      out.flushBitField();
    }
    StratumPoint point;
    point.init(&reader.header, reader.point.num_items, reader.point.items, &reader.header);
    while (!corrupt && reader.read_point())
    {
      static_cast<LASpoint&>(point) = reader.point;
      point.input_point = &reader.point;
      point.classification = static_cast<U8>(reader.point.classification % 5 + 1);
      ASSERT_TRUE(raw.write(&point));
    }
    ASSERT_TRUE(raw.done_write(&out));
  }
  std::fclose(file);
}

}  // namespace layers_test

#endif
