#include "tools/common/output_inventory.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "filter/LASinventory.hpp"
#include "io/LASreader.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/error_line.hpp"

bool output_needs_inventory(const LASreadOpener& read_opener)
{
  return !read_opener.is_header_populated() || read_opener.is_inside() || read_opener.get_filter() != nullptr ||
         read_opener.get_transform() != nullptr || read_opener.is_buffered();
}

namespace {

// Whether the header's bounds hold the stored coordinates of the inventory's points on the grid of
// the header's scale factors and offsets, each bound taken as the stored integer it rounds to (as the
// header's quantizer rounds a coordinate, get_X): `tightly` when each rounds to the extreme stored
// coordinate itself, as a rewrite from the inventory makes it; otherwise when each rounds to it or
// beyond, as a bound that another writer computed a fraction of a step inside its point does. A bound
// beyond the 32-bit range is compared where it lies; one that is not a number bounds nothing. No
// points are always bounded.
bool header_bounds_inventory(const LASheader& header, const LASinventory& inventory, bool tightly)
{
  if (inventory.number_of_point_records == 0) return true;
  const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 minima[3] = {header.min_x, header.min_y, header.min_z};
  const F64 maxima[3] = {header.max_x, header.max_y, header.max_z};
  const I32 lowest[3] = {inventory.min_X, inventory.min_Y, inventory.min_Z};
  const I32 highest[3] = {inventory.max_X, inventory.max_Y, inventory.max_Z};
  for (int axis = 0; axis < 3; axis++)
  {
    // truncated as real numbers, without the quantizer's saturation; a NaN fails every comparison
    const F64 low = std::trunc(LASquantizer::rounding_steps(minima[axis], offsets[axis], scales[axis]));
    const F64 high = std::trunc(LASquantizer::rounding_steps(maxima[axis], offsets[axis], scales[axis]));
    const bool holds =
        tightly ? low == lowest[axis] && high == highest[axis] : low <= lowest[axis] && high >= highest[axis];
    if (!holds) return false;
  }
  return true;
}

// Whether the header counts the points of the inventory, in total and by return, as a reader of the
// output takes its counts (the legacy ones where they are not 0); returns above 5 only where a LAS
// 1.4 header counts them.
bool header_counts_inventory(const LASheader& header, const LASinventory& inventory)
{
  LASinventory described;
  described.init(&header);
  if (described.number_of_point_records != inventory.number_of_point_records) return false;
  const int returns = header.version_minor >= 4 ? 15 : 5;
  for (int r = 1; r <= returns; r++)
  {
    if (described.number_of_points_by_return[r] != inventory.number_of_points_by_return[r]) return false;
  }
  return true;
}

// Whether the header counts the points of the inventory by return and bounds them tightly, as a
// rewrite from the inventory would make it; returns above 5 only where a LAS 1.4 header counts them.
bool header_holds_inventory(const LASheader& header, const LASinventory& inventory)
{
  return header_counts_inventory(header, inventory) && header_bounds_inventory(header, inventory, true);
}

}  // namespace

OutputHeaderCount output_header_count(const LASreadOpener& read_opener, const LASreader& reader, bool counted)
{
  if (counted || output_needs_inventory(read_opener) || header_counts_contradict(reader.header))
    return OutputHeaderCount::FROM_POINTS;
  return OutputHeaderCount::CHECKED;
}

bool header_fits_inventory(const LASheader& header, const LASinventory& inventory)
{
  return header_counts_inventory(header, inventory) && header_bounds_inventory(header, inventory, false);
}

bool counts_before_header(OutputHeaderCount count, bool to_stdout)
{
  return to_stdout && count == OutputHeaderCount::FROM_POINTS;
}

bool input_countable_before_header(const std::string& input_name)
{
  if (!input_name.empty()) return true;
  print_error(
      "ERROR: the header written to stdout must count and bound the points written, and the standard "
      "input ('-stdin') cannot be read twice to count them first. name the input file with '-i' or the "
      "output file with '-o'\n");
  return false;
}

void count_points_read(LASreader* reader, LASinventory* inventory)
{
  const LASpoint* point = &reader->point;
  while (reader->read_point()) inventory->add(point);
}

bool finish_output_header(LASwriter* writer, const LASheader& opened_with, OutputHeaderCount count, bool to_stdout)
{
  writer->complete_inventory();
  // a header that counts and bounds the points written stays as written, byte for byte
  if (count == OutputHeaderCount::CHECKED && header_fits_inventory(opened_with, writer->inventory)) return true;
  if (!to_stdout) return writer->update_header(&opened_with, true, false);
  if (header_holds_inventory(opened_with, writer->inventory)) return true;
  print_error("ERROR: the header written to stdout does not count and bound the %" PRId64
              " points written and cannot be updated\n",
              writer->inventory.number_of_point_records);
  return false;
}
