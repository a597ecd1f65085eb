#ifndef TRANSFORM_LASTRANSFORM_HPP
#define TRANSFORM_LASTRANSFORM_HPP

#include <memory>
#include <string>
#include <vector>

#include "pointlib/types.hpp"
#include "transform/LAStransformOp.hpp"

class LASfilter;
class LASheader;
class LASpoint;

// Changes fields of every point a reader delivers by an ordered list of operations parsed from
// command-line options. It may hold a filter of its own ("-filtered_transform"): then only the points
// that the filter keeps are changed, and every point is still delivered.
class LAStransform
{
public:
  LAStransform();
  ~LAStransform();
  LAStransform(const LAStransform&) = delete;
  LAStransform& operator=(const LAStransform&) = delete;

  // deletes every operation and the filter; the transform can be parsed again
  void clean();

  // prints the help text of the transform options to the standard error stream
  void usage() const;

  // turns the transform options among the arguments (from index 1 on) into operations and blanks every
  // consumed argument (first character set to NUL); "-h" or "-help" prints the usage and returns true
  // at once. False after one error line for an option that lacks arguments or has a refused value.
  bool parse(int argc, char* argv[]);
  // splits the text in place at blanks into words and parses them as arguments; any number of words
  bool parse(char* text);

  // the option text of the filter (then "-filtered_transform ") and of every operation, each option
  // followed by one blank, as one line that parse(char*) turns back into the same transform
  std::string unparse() const;

  // leaves the point unchanged when the filter drops it, else applies every operation in order.
  // False when an operation moved a coordinate beyond the 32-bit grid of the point's scale factor and
  // offset, or gave a field a value it cannot hold: the point is wrong, the first such coordinate or
  // value was named in an error line, and has_error() answers true until the next reset.
  bool transform(LASpoint* point);
  bool has_error() const { return grid_failed; }

  // returns every operation to its parsed state, so that a further pass repeats the first one
  void reset();
  // after reset: the pass repeats one over the same input, whose end the operations said already
  void repeat_pass() { repeating = true; }

  // Looks at an input before its points are read: false after one error line when a source of its
  // points (`sources`: the file read, each merged file, the main file and each neighbour) lacks a field
  // or an attribute that an operation reads, or a field that an operation sets does not reach the
  // delivered points (`point`, laid out as `header` says) from every source; else the operations take
  // the input's grid.
  bool prepare_input(const LASheader& header, const LASpoint& point, const std::vector<SourceFields>& sources);
  // the same for an input whose points all come from one source, laid out as they are delivered
  bool prepare_input(const LASheader& header, const LASpoint& point);
  // gives the header of an input the label of the GPS time the operations leave in its points (not
  // when a filter chooses the points, which then hold both kinds of time)
  void label_header(LASheader* header) const;

  // the points of an input have all been read: the operations say what they held there, unless the
  // pass repeats one that said it
  void end_of_points();

  // deletes the filter held and keeps the given one (owned); null also clears the filtered flag
  void setFilter(LASfilter* filter);

  // replaces the first point-source operation by one that sets `value`, or appends one
  void setPointSource(U16 value);

  // appends an operation; the transform owns it
  void add_operation(LAStransformOp* operation);

  // number of operations (0: no transform was asked for)
  U32 get_operation_count() const { return static_cast<U32>(operations.size()); }
  // whether "-filtered_transform" was parsed (the read opener then hands the transform its filter)
  bool is_filtered() const { return filtered; }
  const LASfilter* get_filter() const { return filter.get(); }

private:
  // the error of a coordinate or a value that did not fit; false when all fitted
  bool points_fit();

  std::vector<std::unique_ptr<LAStransformOp>> operations;
  // an operation sets coordinates, which may not fit the grid, or values that may not fit their field
  bool may_refuse_points = false;
  bool grid_failed = false;
  bool repeating = false;  // repeat_pass since the last reset
  bool filtered = false;
  std::unique_ptr<LASfilter> filter;
};

#endif
