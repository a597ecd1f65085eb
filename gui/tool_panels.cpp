/*
 * Turns the values of two panels into command lines. The refusal methods test typed texts with the
 * same helpers that later give the numbers for the command, so a text that passes yields the value
 * written. Each run stops on a refusal, then appends to one string in a fixed order: program,
 * verbose, input, filter to clip, the tool's own options. The finished string goes to the start
 * window. The view methods skip the refusal because they use no typed field.
 */
#include "gui/tool_panels.hpp"

#include "gui/text_format.hpp"

#include "gui/command_assembly.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/real_text.hpp"

#include <cmath>
#include <cstdio>

namespace {

template <typename T>
T clamped(T value, T low, T high)
{
  return value < low ? low : (value > high ? high : value);
}

// A step as specktrim's -step, -step_xy and -step_z take it: a number above 0 (0 when refused)
F64 step_value(const std::string& text)
{
  F64 value = 0.0;
  // 0 can stand for a refusal because it is not a valid step itself; NaN fails the comparison and
  // is refused too.
  return read_number(text.c_str(), &value) && value > 0.0 ? value : 0.0;
}

// A count as specktrim's -isolated takes it: a number whose whole part is 1 or more (0 when refused)
I32 isolated_value(const std::string& text)
{
  F64 value = 0.0;
  // The negated comparison also refuses NaN. Truncation comes first, so "0.9" is refused while
  // "1.9" passes.
  if (!read_number(text.c_str(), &value) || !(std::trunc(value) >= 1.0)) return 0;
  return static_cast<I32>(integer_value(text.c_str()));
}

// A bin size as echocheck's -histo takes it: a number above 0 that gives a finite number of bins
// (0 when refused)
F64 bin_size_value(const std::string& text)
{
  F64 value = 0.0;
  // The reciprocal test catches sizes so small that the number of bins overflows: 1e-310 is finite
  // and above 0, but 1 / 1e-310 is infinite.
  if (!read_number(text.c_str(), &value) || !(value > 0.0 && std::isfinite(value) && std::isfinite(1.0 / value)))
    return 0.0;
  return value;
}

// "skylook" with the input, filter, transform and clip parts and the sample points
bool view_command(CommandAssembly* assembly, I32 sample_points)
{
  // A false here ends the call before any part is appended.
  if (!assembly->begin_command()) return false;
  std::string command = "skylook";
  assembly->append_verbose(&command);
  assembly->append_input(&command, false, true);
  assembly->append_filter_transform_clip(&command, true, true, true);
  if (sample_points != SAMPLE_POINTS_DEFAULT) command += text_format(" -points %d", sample_points);
  return assembly->open_start_window(command);
}

}  // namespace

const char* noise_output_format(I32 index)
{
  static const char* formats[4] = {"las", "pcz", "bin", "txt"};
  // An index outside 0 to 3 falls back to "pcz", the format the panel starts with.
  return index >= 0 && index < 4 ? formats[index] : "pcz";
}

const char* ignore_class_name(I32 code)
{
  // The position is the class code, so the order must stay. Entry 0 is blank and means that the
  // list box ignores no class, as options() skips 0.
  static const char* names[19] = {"",
                                  "unclassified (1)",
                                  "ground (2)",
                                  "low vegetation (3)",
                                  "mid vegetation (4)",
                                  "high vegetation (5)",
                                  "building (6)",
                                  "low noise (7)",
                                  "keypoint(8)",
                                  "water (9)",
                                  "rail (10)",
                                  "road surface (11)",
                                  "overlap (12)",
                                  "wire guard (13)",
                                  "wire conductor (14)",
                                  "tower (15)",
                                  "wire connector (16)",
                                  "bridge deck (17)",
                                  "high noise (18)"};
  return code >= 0 && code < 19 ? names[code] : "";
}

void NoisePanel::clamp()
{
  sample_points = clamped(sample_points, SAMPLE_POINTS_MIN, SAMPLE_POINTS_MAX);
  classification_code = clamped(classification_code, 1, 31);
  mode = clamped(mode, 0, 2);
  // The range matches the 19 entries of ignore_class_name.
  for (I32& c : ignored_class) c = clamped(c, 0, 18);
  output_format = clamped(output_format, 0, 3);
}

std::string NoisePanel::refusal() const
{
  // Only the first refused field is named, in the order step_xy, step_z, isolated.
  if (step_value(step_xy) == 0.0) return "step_xy must be a number above 0, not '" + step_xy + "'";
  if (step_value(step_z) == 0.0) return "step_z must be a number above 0, not '" + step_z + "'";
  if (isolated_value(isolated) == 0) return "isolated must be a whole number of 1 or more, not '" + isolated + "'";
  return "";
}

std::string NoisePanel::options() const
{
  std::string text;
  if (horizontal_feet) text += " -feet";
  if (vertical_feet) text += " -elevation_feet";
  // The numbers are compared, not the texts, so "2" and "2.0" share one -step option. The panel's
  // initial 4 and 1 differ and give -step_xy and -step_z.
  const F64 xy = step_value(step_xy), z = step_value(step_z);
  if (xy == z)
    text += " -step " + shortest_double_text(xy);
  else
    text += " -step_xy " + shortest_double_text(xy) + " -step_z " + shortest_double_text(z);
  const I32 count = isolated_value(isolated);
  // A count of 5, the panel's initial value, is left out of the command.
  if (count != 5) text += text_format(" -isolated %d", count);
  // Mode 1 adds no option, so classifying as noise rests on the tool's own behaviour without one.
  if (mode == 0) text += " -remove_noise";
  if (mode == 2) text += text_format(" -classify_as %d", classification_code);
  // Slots holding 0 are passed over: {2, 0, 7, 0, 0} gives " -ignore_class 2 -ignore_class 7".
  for (I32 c : ignored_class)
    if (c != 0) text += text_format(" -ignore_class %d", c);
  return text;
}

bool NoisePanel::view(CommandAssembly* assembly) const { return view_command(assembly, sample_points); }

bool NoisePanel::run(CommandAssembly* assembly, const GeoConverter& converter) const
{
  // The refusal is tested first, so begin_command is not called for a command that cannot be
  // completed.
  if (!refusal().empty() || !assembly->begin_command()) return false;
  std::string command = "specktrim";
  assembly->append_verbose(&command);
  assembly->append_input(&command, false, true);
  assembly->append_filter_transform_clip(&command, true, true, true);
  command += options();
  assembly->append_output(&command, noise_output_format(output_format), false, false);
  assembly->append_projection(&command, converter);
  return assembly->open_start_window(command);
}

void EchocheckPanel::clamp()
{
  sample_points = clamped(sample_points, SAMPLE_POINTS_MIN, SAMPLE_POINTS_MAX);
  mode = clamped(mode, 0, 1);
  output_format = clamped(output_format, 0, 1);
}

std::string EchocheckPanel::refusal() const
{
  // In repair mode the typed bin size is not read, so a half typed text there does not block the
  // run.
  if (mode == 1 && bin_size_value(bin_size) == 0.0) return "bin size must be a number above 0, not '" + bin_size + "'";
  return "";
}

bool EchocheckPanel::view(CommandAssembly* assembly) const { return view_command(assembly, sample_points); }

bool EchocheckPanel::run(CommandAssembly* assembly, const GeoConverter& converter) const
{
  if (!refusal().empty() || !assembly->begin_command()) return false;
  std::string command = "echocheck";
  assembly->append_verbose(&command);
  assembly->append_input(&command, false, true);
  assembly->append_filter_transform_clip(&command, true, true, true);
  // Only the repair gets output and projection parts; the histogram command ends with its bin
  // size, which the refusal above has already checked.
  if (mode == 0)
  {
    command += " -repair_number_of_returns";
    assembly->append_output(&command, output_format == 0 ? "las" : "pcz", false, false);
    assembly->append_projection(&command, converter);
  }
  else
  {
    command += " -histo return_distance " + shortest_double_text(bin_size_value(bin_size));
  }
  return assembly->open_start_window(command);
}
