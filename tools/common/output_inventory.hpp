#ifndef TOOLS_COMMON_OUTPUT_INVENTORY_HPP
#define TOOLS_COMMON_OUTPUT_INVENTORY_HPP

#include <string>

class LASheader;
class LASinventory;
class LASreadOpener;
class LASreader;
class LASwriter;

// Whether an output header must be made to count and bound the points actually written, because
// they may differ from what the input's header describes: a header the reader did not fill from
// its input, points an area of interest (with or without a spatial index) or a filter drops, points
// a transform moves, neighbours read in from other files.
bool output_needs_inventory(const LASreadOpener& read_opener);

// How the header of a point output comes to describe the points written, which the writer's
// inventory counts: the writer counts them itself (count_points_written), or each is given to its
// update_inventory.
enum class OutputHeaderCount
{
  FROM_POINTS,  // the header is made from the points
  // the header is made from the points only where it does not count them (in total and by return)
  // or leaves one outside its bounds
  CHECKED
};

// The count of the output of the reader's points, with `counted` when the program changes which
// points are written (removes some): FROM_POINTS for the read options above, for `counted`, and for
// an input header whose counts contradict each other (one of them was damaged, and only the points
// tell which). CHECKED for the rest, whose output header is the input's: a damaged input or layer
// can leave a header that does not fit the points it holds, and an STX file has no checksum.
OutputHeaderCount output_header_count(const LASreadOpener& read_opener, const LASreader& reader, bool counted);

// Whether the header counts the points of the inventory, in total and by return (returns above 5 only
// where a LAS 1.4 header counts them), as a reader takes its counts, and every point lies inside its
// bounds: the header that a CHECKED output keeps as written.
bool header_fits_inventory(const LASheader& header, const LASinventory& inventory);

// Whether the points of an output must be counted and bounded before its header goes out: the header
// of the standard output cannot be rewritten after the points, and a FROM_POINTS header is made from
// them. A file input is then read once more, by a pass that counts what the output will hold (its
// inventory updates the header before the output is opened); the standard input cannot be read again.
// `to_stdout`: the output goes to the standard output with a header that counts or bounds the points
// (LASwriteOpener::piped_counting_header); QFIT, VRML and plain text have none to make right.
bool counts_before_header(OutputHeaderCount count, bool to_stdout);

// Before an output that counts_before_header is opened, for its input (the standard input has no
// name): false after "ERROR: the header written to stdout must count and bound the points written,
// and the standard input ('-stdin') cannot be read twice to count them first. name the input file with
// '-i' or the output file with '-o'" for the standard input, before anything went out.
bool input_countable_before_header(const std::string& input_name);

// The pass that counts into `inventory` every point the reader delivers, as a copy of them writes them.
// Whether the reader read all its points tells has_error.
void count_points_read(LASreader* reader, LASinventory* inventory);

// Before the writer of a complete point output is closed: the header must count and bound the points
// of the writer's inventory (completed first), unless `count` is CHECKED and the header written at open
// (`opened_with`) fits them, which then stays as written, byte for byte. A file gets its header
// rewritten from that inventory. The standard output cannot be rewritten: it is complete only when
// the header written at open already holds those counts and bounds, as it does for points counted in
// a first pass; otherwise the answer is false after an ERROR line, and the run must not pass for a
// success.
bool finish_output_header(LASwriter* writer, const LASheader& opened_with, OutputHeaderCount count, bool to_stdout);

#endif
