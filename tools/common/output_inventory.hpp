#ifndef TOOLS_COMMON_OUTPUT_INVENTORY_HPP
#define TOOLS_COMMON_OUTPUT_INVENTORY_HPP

class LASreadOpener;

// Whether an output header must be made to count and bound the points actually written, because
// they may differ from what the input's header describes: a header the reader did not fill from
// its input, points an area of interest (with or without a spatial index) or a filter drops, points
// a transform moves, neighbours read in from other files.
bool output_needs_inventory(const LASreadOpener& read_opener);

#endif
