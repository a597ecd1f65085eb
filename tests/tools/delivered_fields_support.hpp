#ifndef TESTS_TOOLS_DELIVERED_FIELDS_SUPPORT_HPP
#define TESTS_TOOLS_DELIVERED_FIELDS_SUPPORT_HPP

// Small point files whose fields are known point by point, for the tests of what the programs do with
// a field that only some point types have.

#include <string>
#include <vector>

#include "tests/support/file_contents.hpp"
#include "tests/support/las_test_file.hpp"

namespace delivered_fields {

const U32 POINTS = 40;

// The green of point i, never 0: a point that holds it holds the colours of its file.
inline U16 green_of(U32 i) { return static_cast<U16>(40000 - 1000 * i); }

// The echo width (attribute 1, with `extra_bytes`) of point i: 30 or more.
inline U8 echo_width_of(U32 i) { return static_cast<U8>(30 + i); }

// POINTS single returns on a grid of 2 metres, GPS times 1 to POINTS, red rising by 1000 from 0, green
// falling from 40000 (green_of), blue 100 and near infrared 500 + i, in point type `type` (fields the
// type lacks are left out); x moved by `dx`. With `extra_bytes` (3), the points have the generator's
// attributes: height above ground 0 and the echo width echo_width_of.
inline bool write_cloud(const std::string& name, U8 type, F64 dx = 0.0, U16 extra_bytes = 0)
{
  GeneratorOptions options;
  options.point_type = type;
  options.extra_bytes = extra_bytes;
  std::vector<GeneratedPoint> points;
  for (U32 i = 0; i < POINTS; i++)
  {
    GeneratedPoint p;
    p.x = 630000.0 + dx + 2.0 * (i % 8);
    p.y = 4830000.0 + 2.0 * (i / 8);
    p.z = 200.0 + 0.1 * i;
    p.intensity = static_cast<U16>(100 + i);
    p.gps_time = 1.0 + i;
    p.rgb[0] = static_cast<U16>(1000 * i);
    p.rgb[1] = green_of(i);
    p.rgb[2] = 100;
    p.rgb[3] = static_cast<U16>(500 + i);
    if (extra_bytes >= 3)
    {
      p.extra_bytes.assign(extra_bytes, 0);
      p.extra_bytes[2] = echo_width_of(i);
    }
    points.push_back(p);
  }
  return write_las(name, options, points);
}

inline bool copy_file(const std::string& from, const std::string& to) { return write_bytes(to, file_bytes(from)); }

// the first line of the run's standard error stream that begins with "ERROR:", with its line end
inline std::string first_error_line(const std::string& err)
{
  const size_t at = err.find("ERROR:");
  if (at == std::string::npos) return std::string();
  return err.substr(at, err.find('\n', at) + 1 - at);
}

// "ERROR: '<option>' needs <field>, which point type <type> does not have"
inline std::string needs(const std::string& option, const std::string& field, int type)
{
  return "ERROR: '" + option + "' needs " + field + ", which point type " + std::to_string(type) + " does not have\n";
}

}  // namespace delivered_fields

#endif
