#ifndef TESTS_POINTLIB_FORMATS_SIDE_FORMAT_SUPPORT_HPP
#define TESTS_POINTLIB_FORMATS_SIDE_FORMAT_SUPPORT_HPP

// Helpers of the side-format tests: small text files, reading every point of a reader, and running
// the independent Debian tools (GDAL, a VRML reader) that serve as oracles.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pointlib/LASreader.hpp"

extern char** environ;

inline void write_text(const std::string& name, const std::string& text)
{
  std::ofstream out(name, std::ios::binary);
  out << text;
}

inline std::string read_text(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// the real coordinates and the fields the text formats carry, of one delivered point
struct ReadPoint
{
  double x, y, z, t;
  int i, r, n, c, u, p, R, G, B;
};

inline bool operator==(const ReadPoint& a, const ReadPoint& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z && a.t == b.t && a.i == b.i && a.r == b.r && a.n == b.n &&
         a.c == b.c && a.u == b.u && a.p == b.p && a.R == b.R && a.G == b.G && a.B == b.B;
}

inline std::vector<ReadPoint> read_all(LASreader* reader)
{
  std::vector<ReadPoint> points;
  while (reader->read_point())
  {
    const LASpoint& q = reader->point;
    points.push_back({q.get_x(), q.get_y(), q.get_z(), q.gps_time, q.intensity, q.return_number, q.number_of_returns,
                      q.classification, q.user_data, q.point_source_ID, q.rgb[0], q.rgb[1], q.rgb[2]});
  }
  return points;
}

// Runs a program found on the PATH with its output and error streams in files; its exit code, or
// -1 when it could not be started (an oracle that is missing makes the test fail, it never passes)
inline int run_oracle(const std::vector<std::string>& args, const std::string& out_name, const std::string& err_name)
{
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
