#ifndef FILTER_LASFILTER_HPP
#define FILTER_LASFILTER_HPP

#include <memory>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

class LASpoint;
class LAScriterion;
struct SourceFields;

// Decides point by point whether a reader drops a point. Holds an ordered list of criteria built
// from command-line options; a point is dropped as soon as one criterion says so.
class LASfilter
{
public:
  LASfilter();
  ~LASfilter();
  LASfilter(const LASfilter&) = delete;
  LASfilter& operator=(const LASfilter&) = delete;

  // deletes every criterion; the filter can be parsed again
  void clean();

  // appends a criterion (the filter takes ownership) with a drop count of 0
  void add_criterion(LAScriterion* criterion);

  // turns the filter options among the arguments into criteria and blanks every consumed argument
  // (first character set to NUL); arguments from index 1 on are looked at. False after one error line.
  bool parse(int argc, char* argv[]);
  // splits the text at blanks into words and parses them as arguments; the text is changed
  bool parse(char* text);

  // the options that recreate the criteria, in list order, each followed by one blank
  std::string unparse() const;

  // prints the help text of the filter options to the standard error stream
  void usage() const;

  // true when the point is to be dropped
  bool filter(const LASpoint* point);

  // restarts the memory of every criterion, so that a further pass over a file selects the same points
  void reset();

  // before the points of an input are read, once for each source of its points: false after an error
  // line when a criterion reads a field the points of the source do not have (colours, GPS time, ... or
  // an attribute beyond their list)
  bool prepare_input(const SourceFields& source) const;

  // the point fields the criteria read (decompress-selective bits)
  U32 get_decompress_selective() const;

  // keeps the points strictly inside the circle
  void addClipCircle(F64 x, F64 y, F64 radius);
  // keeps the points inside the box (lower bounds in, upper bounds out)
  void addClipBox(F64 min_x, F64 min_y, F64 min_z, F64 max_x, F64 max_y, F64 max_z);
  // keeps the points whose scan direction flag differs from that of the point before
  void addKeepScanDirectionChange();

  // number of criteria in the list (a filter with none lets every point through)
  U32 get_criteria_count() const { return static_cast<U32>(criteria.size()); }
  // how many points criterion `index` dropped; 0 for an index past the list
  U32 get_drop_count(U32 index) const { return index < drop_counts.size() ? drop_counts[index] : 0; }
  // the criterion at `index`, or null past the list
  const LAScriterion* get_criterion(U32 index) const
  {
    return index < criteria.size() ? criteria[index].get() : nullptr;
  }

private:
  std::vector<std::unique_ptr<LAScriterion>> criteria;
  std::vector<U32> drop_counts;

  friend struct LAScriterionParse;
};

#endif
