#ifndef TOOLS_COMMON_OUTPUT_INVENTORY_HPP
#define TOOLS_COMMON_OUTPUT_INVENTORY_HPP

class LASheader;
class LASinventory;
class LASreadOpener;
class LASwriter;

// Whether an output header must be made to count and bound the points actually written, because
// they may differ from what the input's header describes: a header the reader did not fill from
// its input, points an area of interest (with or without a spatial index) or a filter drops, points
// a transform moves, neighbours read in from other files.
bool output_needs_inventory(const LASreadOpener& read_opener);

// Whether every point of the inventory lies inside the header's bounds, as a reader of the output
// computes its coordinates (stored integer times scale factor plus offset). A bound that is not a
// number bounds nothing; no points are always bounded.
bool header_bounds_inventory(const LASheader& header, const LASinventory& inventory);

// Before the writer of a complete point output is closed: with `keep_inventory` (above) the header
// must count and bound the points given to the writer's update_inventory. A file gets its header
// rewritten from that inventory. The standard output cannot be rewritten: it is complete only when
// the header written at open (`opened_with`) already holds those counts and bounds, as it does for
// points counted in a first pass; otherwise the answer is false after an ERROR line, and the run must
// not pass for a success. True also when the inventory is not kept.
bool finish_output_header(LASwriter* writer, const LASheader& opened_with, bool keep_inventory, bool to_stdout);

#endif
