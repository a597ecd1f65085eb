#ifndef TESTS_LAYERS_LAYERS_TEST_SUPPORT_HPP
#define TESTS_LAYERS_LAYERS_TEST_SUPPORT_HPP

// Helpers of the layer-file tests: layers written over point files through the layer writer with
// a change per point.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "layers/LASwriterSTX.hpp"
#include "layers/strata.hpp"
#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/stx_files.hpp"

namespace layers_test {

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

}  // namespace layers_test

#endif
