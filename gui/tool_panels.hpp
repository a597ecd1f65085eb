#ifndef GUI_TOOL_PANELS_HPP
#define GUI_TOOL_PANELS_HPP

// The tools' own panels as data: their values with the limits the fields clamp to, and the commands
// their VIEW and RUN buttons assemble with the front-end's append operations.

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
  // the steps as typed: the tool takes them in double precision
  F64 step_xy = 4.0;
  F64 step_z = 1.0;
  I32 isolated = 5;
  I32 mode = 1;  // 0 remove, 1 classify as noise (7), 2 classify as the code
  I32 classification_code = 7;
  I32 ignored_class[5] = {0, 0, 0, 0, 0};
  I32 output_format = 1;  // index into output_formats

  // holds every value within its field's limits
  void clamp();
  bool code_enabled() const { return mode == 2; }

  // the commands of VIEW and RUN; false when nothing was opened
  bool view(CommandAssembly* assembly) const;
  bool run(CommandAssembly* assembly, const GeoConverter& converter) const;
  // the tool's part of the RUN command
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
  I32 mode = 0;  // 0 repair number of returns, 1 report return distances
  F32 bin_size = 0.1f;
  I32 output_format = 1;  // 0 "las", 1 "pcz"

  void clamp();
  bool bin_size_enabled() const { return mode == 1; }

  bool view(CommandAssembly* assembly) const;
  bool run(CommandAssembly* assembly, const GeoConverter& converter) const;
};

#endif
