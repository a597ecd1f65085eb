#include "tools/common/output_inventory.hpp"

#include <cinttypes>
#include <cstdio>

#include "filter/LASinventory.hpp"
#include "io/LASreader.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

bool output_needs_inventory(const LASreadOpener& read_opener)
{
  return !read_opener.is_header_populated() || read_opener.is_inside() || read_opener.get_filter() != nullptr ||
         read_opener.get_transform() != nullptr || read_opener.is_buffered();
}

namespace {

// Whether every point of the inventory lies inside the header's bounds, as a reader of the output
// computes its coordinates (stored integer times scale factor plus offset). A bound that is not a
// number bounds nothing; no points are always bounded.
bool header_bounds_inventory(const LASheader& header, const LASinventory& inventory)
{
  if (inventory.number_of_point_records == 0) return true;
  // written so that a bound that is not a number fails each comparison
  return header.min_x <= header.get_x(inventory.min_X) && header.get_x(inventory.max_X) <= header.max_x &&
         header.min_y <= header.get_y(inventory.min_Y) && header.get_y(inventory.max_Y) <= header.max_y &&
         header.min_z <= header.get_z(inventory.min_Z) && header.get_z(inventory.max_Z) <= header.max_z;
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

// Whether the header counts the points of the inventory by return and bounds them on the grid of
// its scale factors and offsets, as a rewrite from the inventory would make it, with every point
// inside its bounds. The bounds of no points are not compared; returns above 5 only where a LAS 1.4
// header counts them.
bool header_holds_inventory(const LASheader& header, const LASinventory& inventory)
{
  if (!header_counts_inventory(header, inventory)) return false;
  if (inventory.number_of_point_records == 0) return true;
  LASinventory described;
  described.init(&header);
  return header_bounds_inventory(header, inventory) && described.min_X == inventory.min_X &&
         described.max_X == inventory.max_X && described.min_Y == inventory.min_Y &&
         described.max_Y == inventory.max_Y && described.min_Z == inventory.min_Z && described.max_Z == inventory.max_Z;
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
  return header_counts_inventory(header, inventory) && header_bounds_inventory(header, inventory);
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
