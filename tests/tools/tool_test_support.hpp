#ifndef TESTS_TOOLS_TOOL_TEST_SUPPORT_HPP
#define TESTS_TOOLS_TOOL_TEST_SUPPORT_HPP

// Helpers of the programs' end-to-end tests: a private folder, LAS files written from generated or
// hand-made points, LAS files read back field by field, and the program started with an argument
// vector (never through a shell) with its standard error stream captured.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASreaderLAS.hpp"
#include "pointlib/LASwriterLAS.hpp"
#include "tests/support/point_cloud_generator.hpp"

extern char** environ;

namespace tool_test {

// a folder of its own, removed with the files in it at the end
class Folder
{
public:
  Folder()
  {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/tool_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path = name.data();
  }
  ~Folder()
  {
    for (const std::string& entry : entries()) unlink(file(entry).c_str());
    rmdir(path.c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir))
    {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  std::string path;
};

inline std::vector<U8> file_bytes(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& name, const std::vector<U8>& bytes)
{
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool file_exists(const std::string& name)
{
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// a change of a header made for generated points before they are written
typedef std::function<void(LASheader&)> HeaderChange;

// writes the points as a LAS file with a header made for them and then changed; a ".pcz" name is
// compressed, with the layered compressor for LAS 1.4 point types when `layered`
inline bool write_points(const std::string& name, const GeneratorOptions& options,
                         const std::vector<GeneratedPoint>& points, const HeaderChange& change, bool layered)
{
  LASheader header;
  LASpoint point;
  if (!fill_header(&header, options, points)) return false;
  if (change) change(header);
  if (!init_point(&point, &header)) return false;
  const bool compressed = name.size() > 4 && name.compare(name.size() - 4, 4, ".pcz") == 0;
  const U32 compressor = layered && header.point_data_format >= 6 ? 3 : 2;
  LASwriterLAS writer;
  if (!writer.open(name.c_str(), &header, compressed ? compressor : 0)) return false;
  for (const GeneratedPoint& p : points)
  {
    fill_point(&point, p);
    if (!writer.write_point(&point)) return false;
  }
  return writer.close() > 0;
}

// writes the points as a LAS file (compressed for a ".pcz" name) with a header made for them
inline bool write_las(const std::string& name, const GeneratorOptions& options,
                      const std::vector<GeneratedPoint>& points)
{
  return write_points(name, options, points, HeaderChange(), false);
}

// writes the points as a LAS file with a header made for them and then changed (compressed for a
// ".pcz" name, with the layered compressor for LAS 1.4 point types)
inline bool write_cloud(const std::string& name, const GeneratorOptions& options,
                        const std::vector<GeneratedPoint>& points, const HeaderChange& change = HeaderChange())
{
  return write_points(name, options, points, change, true);
}

// a LAS file of one point in the folder
inline std::string one_point_file(const Folder& folder, const std::string& name)
{
  GeneratorOptions options;
  GeneratedPoint p;
  p.x = 630100.5;
  p.y = 4830100.5;
  p.z = 200.0;
  EXPECT_TRUE(write_las(folder.file(name), options, {p}));
  return folder.file(name);
}

// the fields of a point that the programs may change or must keep
struct PointFields
{
  I32 X, Y, Z;
  U16 intensity;
  U8 return_number, number_of_returns, classification;
  U8 extended_return_number;
  bool synthetic, keypoint, withheld;
  U8 extended_classification, extended_flags;
  I8 scan_angle_rank;
  U8 user_data;
  U16 point_source_ID;
  F64 gps_time;
  U16 rgb[3];
};

inline bool operator==(const PointFields& a, const PointFields& b)
{
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.intensity == b.intensity && a.return_number == b.return_number &&
         a.number_of_returns == b.number_of_returns && a.classification == b.classification &&
         a.extended_return_number == b.extended_return_number && a.synthetic == b.synthetic &&
         a.keypoint == b.keypoint && a.withheld == b.withheld &&
         a.extended_classification == b.extended_classification && a.extended_flags == b.extended_flags &&
         a.scan_angle_rank == b.scan_angle_rank && a.user_data == b.user_data &&
         a.point_source_ID == b.point_source_ID && a.gps_time == b.gps_time && a.rgb[0] == b.rgb[0] &&
         a.rgb[1] == b.rgb[1] && a.rgb[2] == b.rgb[2];
}

inline std::ostream& operator<<(std::ostream& out, const PointFields& p)
{
  return out << "(" << p.X << " " << p.Y << " " << p.Z << ") class " << int(p.classification) << " ext "
             << int(p.extended_classification) << " withheld " << p.withheld << " ext flags " << int(p.extended_flags);
}

// the fields of a point as PointFields
inline PointFields fields_of(const LASpoint& p)
{
  PointFields f;
  f.X = p.X;
  f.Y = p.Y;
  f.Z = p.Z;
  f.intensity = p.intensity;
  f.return_number = p.return_number;
  f.number_of_returns = p.number_of_returns;
  f.classification = p.classification;
  f.extended_return_number = p.extended_return_number;
  f.synthetic = p.synthetic_flag;
  f.keypoint = p.keypoint_flag;
  f.withheld = p.withheld_flag;
  f.extended_classification = p.extended_classification;
  f.extended_flags = p.extended_classification_flags;
  f.scan_angle_rank = p.scan_angle_rank;
  f.user_data = p.user_data;
  f.point_source_ID = p.point_source_ID;
  f.gps_time = p.gps_time;
  for (int i = 0; i < 3; i++) f.rgb[i] = p.rgb[i];
  return f;
}

struct LasContent
{
  std::unique_ptr<LASheader> header;
  std::vector<PointFields> points;
};

// reads a LAS file whole; an empty header pointer when it cannot be opened
inline LasContent read_las(const std::string& name)
{
  LasContent content;
  LASreaderLAS reader;
  if (!reader.open(name.c_str())) return content;
  content.header.reset(new LASheader(reader.header));
  while (reader.read_point()) content.points.push_back(fields_of(reader.point));
  reader.close();
  return content;
}

// Checks that the header's point count, counts by return (the extended ones for the LAS 1.4 point
// types) and bounds are exactly those of the points.
inline void expect_header_describes_points(const LASheader& h, const std::vector<PointFields>& points)
{
  ASSERT_FALSE(points.empty());
  const bool extended = h.point_data_format >= 6;
  U64 by_return[16] = {};
  I32 min[3] = {points[0].X, points[0].Y, points[0].Z};
  I32 max[3] = {points[0].X, points[0].Y, points[0].Z};
  for (const PointFields& p : points)
  {
    by_return[extended ? p.extended_return_number : p.return_number]++;
    const I32 xyz[3] = {p.X, p.Y, p.Z};
    for (int i = 0; i < 3; i++)
    {
      if (xyz[i] < min[i]) min[i] = xyz[i];
      if (xyz[i] > max[i]) max[i] = xyz[i];
    }
  }
  EXPECT_EQ(points.size(), h.get_point_count());
  if (extended)
  {
    EXPECT_EQ(points.size(), h.extended_number_of_point_records);
    for (int r = 1; r <= 15; r++)
      EXPECT_EQ(by_return[r], h.extended_number_of_points_by_return[r - 1]) << "return " << r;
  }
  else
  {
    EXPECT_EQ(points.size(), h.number_of_point_records);
    for (int r = 1; r <= 5; r++) EXPECT_EQ(by_return[r], h.number_of_points_by_return[r - 1]) << "return " << r;
  }
  EXPECT_EQ(min[0] * h.x_scale_factor + h.x_offset, h.min_x);
  EXPECT_EQ(max[0] * h.x_scale_factor + h.x_offset, h.max_x);
  EXPECT_EQ(min[1] * h.y_scale_factor + h.y_offset, h.min_y);
  EXPECT_EQ(max[1] * h.y_scale_factor + h.y_offset, h.max_y);
  EXPECT_EQ(min[2] * h.z_scale_factor + h.z_offset, h.min_z);
  EXPECT_EQ(max[2] * h.z_scale_factor + h.z_offset, h.max_z);
}

struct ToolRun
{
  int exit_code = -1;
  std::string err;  // everything the program wrote to its standard error stream
};

// the path of a program of the build, from the POINTSUITE_BIN the tests are run with
inline std::string program_path(const std::string& relative)
{
  const char* bin = getenv("POINTSUITE_BIN");
  return bin ? std::string(bin) + "/" + relative : relative;
}

// a started program; wait() collects its end and its standard error stream
class ToolProcess
{
public:
  // the standard input reads `in_file` when one is given, or the descriptor `in_fd` (the read end of a
  // pipe), else nothing
  ToolProcess(const std::string& program, const std::vector<std::string>& args, const std::string& err_file,
              const std::string& in_file = std::string(), int in_fd = -1)
      : err_name(err_file)
  {
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // ends the program at once, as a power cut or an impatient user would
  void kill()
  {
    if (pid > 0) ::kill(pid, SIGKILL);
  }

  // sends the program a signal, as Ctrl-C (SIGINT) or a job scheduler (SIGTERM) would
  void send(int signal_number)
  {
    if (pid > 0) ::kill(pid, signal_number);
  }

  pid_t process_id() const { return pid; }

  ToolRun wait()
  {
    ToolRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    const std::vector<U8> bytes = file_bytes(err_name);
    run.err.assign(bytes.begin(), bytes.end());
    unlink(err_name.c_str());
    return run;
  }

private:
  pid_t pid = -1;
  std::string err_name;
};

// runs a program to its end; `input` is what it reads from its standard input
inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const Folder& folder,
                        const std::string& input = std::string())
{
  static int runs = 0;
  const std::string in_file = input.empty() ? std::string() : folder.file("stdin_" + std::to_string(runs) + ".txt");
  if (!in_file.empty()) write_bytes(in_file, std::vector<U8>(input.begin(), input.end()));
  ToolProcess process(program, args, folder.file("stderr_" + std::to_string(runs++) + ".txt"), in_file);
  ToolRun run = process.wait();
  if (!in_file.empty()) unlink(in_file.c_str());
  return run;
}

// runs a program to its end with `input` fed to its standard input through a pipe, as "cat file |
// program" does: a stream that cannot seek
inline ToolRun run_tool_piped(const std::string& program, const std::vector<std::string>& args, const Folder& folder,
                              const std::vector<U8>& input)
{
  static int runs = 0;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return ToolRun();
  // a program that stops reading early must not end the test with SIGPIPE
  signal(SIGPIPE, SIG_IGN);
  ToolProcess process(program, args, folder.file("piped_stderr_" + std::to_string(runs++) + ".txt"), std::string(),
                      ends[0]);
  close(ends[0]);
  for (size_t at = 0; at < input.size();)
  {
    const ssize_t n = write(ends[1], input.data() + at, input.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(ends[1]);
  return process.wait();
}

// runs the program on the inputs after the words `options` once with "-odir <one> -cores 1" and once
// with "-odir <three> -cores 3", into the two folders it makes; both runs must succeed
inline void run_on_one_and_three_cores(const std::string& program, const std::vector<std::string>& options,
                                       const std::vector<std::string>& inputs, const Folder& folder,
                                       const std::string& one, const std::string& three)
{
  ASSERT_EQ(mkdir(one.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(three.c_str(), 0700), 0);
  for (const auto& target : {std::make_pair(one, "1"), std::make_pair(three, "3")})
  {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-odir", target.first, "-cores", target.second, "-i"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun result = run_tool(program, args, folder);
    EXPECT_EQ(0, result.exit_code) << result.err;
  }
}

// the text with every "took <number> sec." made "took T sec.", so that timed lines compare exactly
inline std::string without_times(const std::string& text)
{
  std::string result;
  size_t at = 0;
  for (;;)
  {
    const size_t took = text.find("took ", at);
    const size_t sec = took == std::string::npos ? std::string::npos : text.find(" sec.", took);
    if (sec == std::string::npos)
    {
      result += text.substr(at);
      return result;
    }
    result += text.substr(at, took - at) + "took T sec.";
    at = sec + 5;
  }
}

}  // namespace tool_test

// the programs under test, each run to its end
namespace specktrim_test {

inline std::string specktrim() { return tool_test::program_path("tools/specktrim/specktrim"); }

inline tool_test::ToolRun run(const std::vector<std::string>& args, const tool_test::Folder& folder)
{
  return tool_test::run_tool(specktrim(), args, folder);
}

}  // namespace specktrim_test

namespace strata_test {

inline std::string strata() { return tool_test::program_path("tools/strata/strata"); }

inline tool_test::ToolRun run(const std::vector<std::string>& args, const tool_test::Folder& folder,
                              const std::string& input = std::string())
{
  return tool_test::run_tool(strata(), args, folder, input);
}

}  // namespace strata_test

#endif
