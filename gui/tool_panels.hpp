#ifndef GUI_TOOL_PANELS_HPP
#define GUI_TOOL_PANELS_HPP

// The tools' own panels as data: their values with the limits the fields clamp to, and the commands
// their VIEW and RUN buttons assemble with the front-end's append operations.
//
// The number fields the tools read in double precision or as counts (steps, isolated, bin size) hold
// the text as typed: the command gets the value the program reads from that text, and a text the
// program would refuse (no number, half typed, out of its range) is refused in the window with its
// reason instead of being changed on the way.

#include "pointlib/types.hpp"

#include <string>

class CommandAssembly;
class GeoConverter;

// the "sample points:" field of both panels
const I32 SAMPLE_POINTS_DEFAULT = 5000000;
const I32 SAMPLE_POINTS_MIN = 100000;
const I32 SAMPLE_POINTS_MAX = 20000000;

// specktrim's panel
struct NoisePanel
{
  static const I32 README_ID = 124;
  I32 sample_points = SAMPLE_POINTS_DEFAULT;
  bool horizontal_feet = false;
  bool vertical_feet = false;
  // as typed: the tool takes the steps in double precision and the count as a whole number
  std::string step_xy = "4";
  std::string step_z = "1";
  std::string isolated = "5";
  I32 mode = 1;  // 0 remove, 1 classify as noise (7), 2 classify as the code
  I32 classification_code = 7;
  I32 ignored_class[5] = {0, 0, 0, 0, 0};
  I32 output_format = 1;  // index into output_formats

  // holds the other values within their fields' limits
  void clamp();
  bool code_enabled() const { return mode == 2; }
  // why specktrim would refuse a number field as typed; empty when it takes them all
  std::string refusal() const;

  // the commands of VIEW and RUN; false when nothing was opened (RUN opens nothing while a field is
  // refused)
  bool view(CommandAssembly* assembly) const;
  bool run(CommandAssembly* assembly, const GeoConverter& converter) const;
  // the tool's part of the RUN command, of fields that are not refused
  std::string options() const;
};

// the panel's output formats: "las", "pcz", "bin", "txt"
const char* noise_output_format(I32 index);
// the class names of the ignore list boxes (19 entries, id = class code)
const char* ignore_class_name(I32 code);

// echocheck's panel
struct EchocheckPanel
{
  static const I32 README_ID = 130;
  I32 sample_points = SAMPLE_POINTS_DEFAULT;
  I32 mode = 0;                  // 0 repair number of returns, 1 report return distances
  std::string bin_size = "0.1";  // as typed: the tool takes it in double precision
  I32 output_format = 1;         // 0 "las", 1 "pcz"

  void clamp();
  bool bin_size_enabled() const { return mode == 1; }
  // why echocheck would refuse the bin size as typed (only where the histogram is run); empty when
  // it takes it
  std::string refusal() const;

  bool view(CommandAssembly* assembly) const;
  bool run(CommandAssembly* assembly, const GeoConverter& converter) const;
};

#endif
