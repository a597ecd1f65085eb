#ifndef FILTER_LASHISTOGRAM_HPP
#define FILTER_LASHISTOGRAM_HPP

#include <array>
#include <cstdio>
#include <memory>

#include "filter/LASbin.hpp"
#include "pointlib/types.hpp"

class LASpoint;

// Histograms over point fields, chosen on the command line with "-histo name step" (29 single-value
// kinds) and "-histo_avg name step name_avg" (6 kinds that average one field per bin of another).
// Every point given to `add` is fed into each chosen histogram; `report` prints them all in a fixed
// order.
class LAShistogram
{
public:
  static constexpr int SINGLE_KINDS = 29;
  static constexpr int AVERAGING_KINDS = 6;
  // the longest option text `unparse` writes, with its terminating zero, is below this
  static constexpr int UNPARSE_SIZE = 2048;

  bool in_use = false;  // set once any histogram was requested

  // recognises "-histo" and "-histo_avg" with their arguments and blanks them; false after an
  // error line for a missing argument, an unknown name or an unusable step
  bool parse(int argc, char* argv[]);
  bool histo(const char* name, F32 step);
  bool histo_avg(const char* name, F32 step, const char* name_avg);

  // writes the options of the requested histograms, each followed by a blank, into `string` (which
  // holds UNPARSE_SIZE bytes or more) and returns the number of characters written
  I32 unparse(char* string) const;

  void add(const LASpoint* point);
  void report(FILE* file) const;
  // starts every requested histogram afresh; the requested kinds stay
  void reset();

private:
  // one bin per kind, single-value kinds first, null when that kind was not requested
  std::array<std::unique_ptr<LASbin>, SINGLE_KINDS + AVERAGING_KINDS> bins;
};

#endif
