#include "tools/common/output_inventory.hpp"

#include "io/openers/LASreadOpener.hpp"

bool output_needs_inventory(const LASreadOpener& read_opener)
{
  return !read_opener.is_header_populated() || read_opener.is_inside() || read_opener.get_filter() != nullptr ||
         read_opener.get_transform() != nullptr || read_opener.is_buffered();
}
