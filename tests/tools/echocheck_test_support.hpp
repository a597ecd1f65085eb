#ifndef TESTS_TOOLS_ECHOCHECK_TEST_SUPPORT_HPP
#define TESTS_TOOLS_ECHOCHECK_TEST_SUPPORT_HPP

// Helpers of echocheck's end-to-end tests: crafted returns written as LAS or pcz files, the program
// run on them, and the points of an output read back with their extra bytes.

#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/program_path.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace echocheck_test {

inline std::string echocheck() { return program_path("tools/echocheck/echocheck"); }

inline tool_test::ToolRun run(const std::vector<std::string>& args, const ScratchDirectory& folder)
{
  return tool_test::run_tool(echocheck(), args, folder);
}

// One crafted return: a pulse time, its return number and number of returns. Every return of a file
// gets its own x (its index in metres), so that each point can be told apart in an output.
struct Return
{
  F64 gps_time;
  U8 r;
  U8 n;
};

inline std::vector<GeneratedPoint> returns_to_points(const std::vector<Return>& returns)
{
  std::vector<GeneratedPoint> points;
  for (size_t i = 0; i < returns.size(); i++)
  {
    GeneratedPoint p;
    p.x = 630000.0 + static_cast<F64>(i);
    p.y = 4830000.5;
    p.z = 100.0 + static_cast<F64>(i) * 0.25;
    p.intensity = static_cast<U16>(1000 + i);
    p.return_number = returns[i].r;
    p.number_of_returns = returns[i].n;
    p.classification = 1;
    p.gps_time = returns[i].gps_time;
    p.user_data = static_cast<U8>(i);
    p.point_source_ID = 7;
    for (U16 k = 0; k < 64; k++) p.extra_bytes.push_back(static_cast<U8>(i * 3 + k));
    points.push_back(p);
  }
  return points;
}

// writes the returns as a file of the point type (compressed for a ".pcz" name, with the layered
// compressor for LAS 1.4 point types)
inline bool write_returns(const std::string& name, const std::vector<Return>& returns, U8 point_type = 1,
                          U16 extra_bytes = 0)
{
  GeneratorOptions options;
  options.point_type = point_type;
  options.extra_bytes = extra_bytes;
  return write_cloud(name, options, returns_to_points(returns));
}

// a point read back whole: the fields, and its extra bytes
struct ReadPoint
{
  PointFields fields;
  U8 extended_number_of_returns;
  std::vector<U8> extra_bytes;
};

struct ReadFile
{
  std::unique_ptr<LASheader> header;
  std::vector<ReadPoint> points;
};

inline ReadFile read_file(const std::string& name)
{
  ReadFile file;
  const LasContent content = read_las(name);
  if (!content.header) return file;
  file.header.reset(new LASheader(*content.header));
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return file;
  size_t i = 0;
  while (reader.read_point() && i < content.points.size())
  {
    ReadPoint p;
    p.fields = content.points[i++];
    p.extended_number_of_returns = reader.point.extended_number_of_returns;
    if (reader.point.extra_bytes)
      p.extra_bytes.assign(reader.point.extra_bytes, reader.point.extra_bytes + reader.point.extra_byte_count);
    file.points.push_back(p);
  }
  reader.close();
  return file;
}

// the text with every "took <number> secs" of a report and "took <number> sec." of a "done with" line
// made "took T secs" and "took T sec.", so that timed lines compare exactly
inline std::string without_seconds(const std::string& text)
{
  return tool_test::without_times(tool_test::without_times(text, " secs"), " sec.");
}

}  // namespace echocheck_test

#endif
