#ifndef TOOLS_ECHOCHECK_POINT_OUTPUT_HPP
#define TOOLS_ECHOCHECK_POINT_OUTPUT_HPP

#include "io/LASwriter.hpp"
#include "layers/LASwriterSTX.hpp"
#include "pointlib/LASpoint.hpp"

// Where the points of a writing mode go: a writer, a layer writer, or nowhere (the check mode
// without an output). The writer counts and bounds every point it writes (the run asks it to, with
// count_points_written), so that the output header can be made to describe the points written.
struct PointOutput
{
  LASwriter* writer = nullptr;
  LASwriterSTX* layer_writer = nullptr;  // records each change against the point as read

  bool active() const { return writer != nullptr || layer_writer != nullptr; }

  // the point as read and as changed: a layer writer records the change, a point writer gets the
  // changed point; false when it could not take the point
  bool write(const LASpoint& input, StratumPoint* changed)
  {
    if (layer_writer == nullptr) return write(*changed);
    changed->input_point = &input;
    return layer_writer->write_point(changed);
  }

  // false when the writer could not write the point
  bool write(const LASpoint& point) { return writer == nullptr || writer->write_point(&point); }
};

#endif
