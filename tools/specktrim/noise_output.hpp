#ifndef TOOLS_SPECKTRIM_NOISE_OUTPUT_HPP
#define TOOLS_SPECKTRIM_NOISE_OUTPUT_HPP

#include "pointlib/types.hpp"
#include "tools/specktrim/point_tally.hpp"
#include "tools/specktrim/specktrim_options.hpp"

class IsolatedCellSearch;
class LASinventory;
class LASreader;
class LASwriterSTX;
class LASwriter;
class LASpoint;

// What the second pass does with the points of marked cells.
struct NoiseOutputSettings
{
  NoiseMode mode = NoiseMode::CLASSIFY;
  U8 classify_as = 7;
  bool very_verbose = false;
  // layer output: the changes go to this layer writer, each point with the point as read
  LASwriterSTX* layer_writer = nullptr;
};

// Second pass: reads every point again and hands it to the writer, classified, flagged as withheld or
// marked deleted when it lies in a cell the search marked; points of the classes the search ignores
// pass unchanged.
// *noise_points counts the points changed; *tally tallies the points read, to be compared with the
// first pass's. False after an error line when a point could not be written or the search lost its
// marks.
bool write_noise_output(LASreader* reader, LASwriter* writer, IsolatedCellSearch* search,
                        const NoiseOutputSettings& settings, U64* noise_points, PointTally* tally);

// A pass before the second pass, for an output whose header cannot be rewritten once the points went
// out (the standard output) and must count and bound them: reads every point and counts into `kept`
// the points the second pass keeps in the mode (all but the noise a removing pass leaves out, those of
// the classes the search ignores too). *tally tallies the points read, to be compared with the first
// pass's. False when the search lost its marks.
bool count_kept_points(LASreader* reader, IsolatedCellSearch* search, NoiseMode mode, LASinventory* kept,
                       PointTally* tally);

// the change of a noise point
void mark_noise_point(LASpoint* point, NoiseMode mode, U8 classify_as);

#endif
