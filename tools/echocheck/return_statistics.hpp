#ifndef TOOLS_ECHOCHECK_RETURN_STATISTICS_HPP
#define TOOLS_ECHOCHECK_RETURN_STATISTICS_HPP

// The histogram mode: the distances between consecutive returns of each pulse, and how far the path
// from one return to the next bends more than the position error of the returns can explain.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "filter/LASbin.hpp"
#include "geo/GeoConverter.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "tools/echocheck/echocheck_options.hpp"
#include "tools/echocheck/pulse_buffer.hpp"

// Sorts the entries lo to hi (inclusive) by return number, moving each entry's coordinate triple
// with it; a quicksort around the middle entry whose order of equal return numbers is part of the
// result.
void sort_returns(I32* return_numbers, std::array<I32, 3>* coordinates, I32 lo, I32 hi);

// The statistics of one input. The histograms exist when their bin size is not 0 (the detail
// histogram only together with the angle histogram).
class ReturnStatistics
{
public:
  // `layout` is the reader's point, whose layout the pulse records have; `quantizer` the reader
  // header's scale factors and offsets; `distance_unit` the name of the unit of the return distances
  // (distance_unit_name), or null when they have none
  ReturnStatistics(const EchocheckSettings& settings, const LASpoint& layout, const LASquantizer& quantizer,
                   const char* distance_unit);

  // a point that joins a pulse must agree with its first point on the number of returns
  bool admit(const LASpoint& point, bool joins_pulse, I64 point_count);
  bool handle_pulse(const PulseBuffer& buffer, U32 count);

  // analyses one pulse of `count` entries (the arrays below) with `number_of_returns` returns;
  // `buffer` holds the points in reading order for listing. False, after the histogram's error line,
  // when a distance lies farther from the first one than the histogram holds bins: the input then
  // gets no report, rather than a histogram without the distances it could not hold.
  bool process_pulse(const PulseBuffer& buffer, U32 count, U8 number_of_returns);

  // prints the histograms and counters of the input, the last line with the seconds it took; the
  // line that names the input (report_input) goes before it
  void report(F64 seconds) const;

  U32 angle_was_bigger = 0;
  U32 error_was_bigger = 0;
  U32 skipped = 0;
  U32 multi = 0;
  U32 single = 0;

private:
  const EchocheckSettings& settings;
  LASpoint point;  // for listing: the points are read back into a point laid out like the reader's
  const LASquantizer& quantizer;
  std::string distance_title;  // the heading of the distance histogram, with its unit
  std::unique_ptr<LASbin> distances;
  std::unique_ptr<LASbin> angles;
  std::unique_ptr<LASbin> detail;
  U8 pulse_number_of_returns = 0;
  // the entries of the current pulse, sorted by return number; they grow with the longest pulse
  std::vector<I32> return_numbers;
  std::vector<std::array<I32, 3>> coordinates;

  bool measure_distances(const PulseBuffer& buffer, U32 count);
  void measure_angles(U32 count);
};

// Whether the values low .. high of a histogram fall into no more bins of `bin_size` than it holds
// (LASbin::MAX_ENTRIES): else false after an error line. A range given on the command line is judged
// by it before any input is read; distances without a range are judged as they are met.
bool histogram_bins_hold(const char* attribute, F64 bin_size, F64 low, F64 high);

// The unit of the distances between the returns of an input: that of its x, y and z when all three
// have it ("meter", "feet", "surveyfeet"), else none (null): coordinates in degrees, or horizontal
// and vertical units that differ. The units are those the command line gives (-feet,
// -elevation_feet, a projection), else those of the input's GeoTIFF keys; where neither says, a
// unit is taken to be the metre, as the default steps of the noise tool take it.
const char* distance_unit_name(const GeoConverter& command_line, const LASheader& header,
                               const char* file_name = nullptr);

// The line that heads the report of an input, naming it: always before the statistics, and before
// the reports of the check and the repair when a run has several inputs. In such a run it comes
// before the messages of reading the input, so that an error in them is seen to be the input's.
void report_input(const std::string& input_name);

#endif
