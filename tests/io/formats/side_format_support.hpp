#ifndef TESTS_POINTLIB_FORMATS_SIDE_FORMAT_SUPPORT_HPP
#define TESTS_POINTLIB_FORMATS_SIDE_FORMAT_SUPPORT_HPP

// Helpers of the side-format tests: small text files, reading every point of a reader, and running
// the independent Debian tools (GDAL, a VRML reader) that serve as oracles.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "pointlib/types.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

extern char** environ;

// the real coordinates and the fields the text formats carry, of one delivered point
struct ReadPoint
{
  double x, y, z, t;
  int i, r, n, c, u, p, R, G, B;
};

inline bool operator==(const ReadPoint& a, const ReadPoint& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z && a.t == b.t && a.i == b.i && a.r == b.r && a.n == b.n && a.c == b.c &&
         a.u == b.u && a.p == b.p && a.R == b.R && a.G == b.G && a.B == b.B;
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

// what opening a damaged file and reading every point it delivers gave: whether it opened, the points
// read and the messages on the error stream
struct DamagedRead
{
  bool opened;
  I64 count;
  std::string messages;
};

// Writes the bytes to the file and reads it with the reader (left open for further checks)
template <class Reader>
DamagedRead read_damaged(Reader& reader, const std::string& name, const std::string& bytes)
{
  write_text(name, bytes);
  testing::internal::CaptureStderr();
  DamagedRead result{reader.open(name.c_str()), 0, ""};
  while (result.opened && reader.read_point()) result.count++;
  result.messages = testing::internal::GetCapturedStderr();
  return result;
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

// one cell of a raster as a point
struct Cell
{
  double x, y, z;
};

// the cells GDAL reads from a raster (with the given band options), without those holding the no-data value
inline std::vector<Cell> gdal_cells(const ScratchDirectory& dir, const std::string& raster, double no_data,
                                    const std::vector<std::string>& band_options = {})
{
  const std::string xyz = dir.file("gdal.xyz");
  std::vector<std::string> args = {"gdal_translate", "-q"};
  args.insert(args.end(), band_options.begin(), band_options.end());
  args.insert(args.end(), {"-of", "XYZ", raster, xyz});
  const int code = run_oracle(args, dir.file("gdal.out"), dir.file("gdal.err"));
  EXPECT_EQ(code, 0) << "gdal_translate (Debian package gdal-bin) is needed: " << read_text(dir.file("gdal.err"));
  std::vector<Cell> cells;
  std::istringstream in(read_text(xyz));
  Cell c;
  while (in >> c.x >> c.y >> c.z)
  {
    if (c.z != no_data) cells.push_back(c);
  }
  return cells;
}

// our cells match GDAL's in number, position and (to the written precision) value
inline void expect_same_cells(const std::vector<Cell>& ours, const std::vector<Cell>& gdal)
{
  ASSERT_EQ(ours.size(), gdal.size());
  for (size_t i = 0; i < ours.size(); i++)
  {
    EXPECT_NEAR(ours[i].x, gdal[i].x, 1e-6) << i;
    EXPECT_NEAR(ours[i].y, gdal[i].y, 1e-6) << i;
    EXPECT_NEAR(ours[i].z, gdal[i].z, 0.0051) << i;
  }
}

#endif
