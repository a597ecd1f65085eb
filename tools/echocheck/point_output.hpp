#ifndef TOOLS_ECHOCHECK_POINT_OUTPUT_HPP
#define TOOLS_ECHOCHECK_POINT_OUTPUT_HPP

#include "pointlib/LASpoint.hpp"
#include "pointlib/LASwriter.hpp"

// Where the points of a writing mode go: a writer, or nowhere (the check mode without an output).
// With keep_inventory the writer also counts and bounds every point, so that the output header can
// be made to describe the points written.
struct PointOutput
{
  LASwriter* writer = nullptr;
  bool keep_inventory = false;

  // false when the writer could not write the point
  bool write(const LASpoint& point)
  {
    if (writer == nullptr) return true;
    if (!writer->write_point(&point)) return false;
    if (keep_inventory) writer->update_inventory(&point);
    return true;
  }
};

#endif
