// Files of different grids read as one by every program that merges them (-merged) or reads a file
// with its neighbours (-neighbors, -buffered): merged points keep their places on the coarsest common
// decimal grid, whatever the order of the files; where none holds them, the points that moved say the
// largest move once they have been read, and a neighbour's buffer points say it where they are
// delivered (specktrim), not where the run leaves the buffer out (echocheck, strata).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/las_test_file.hpp"
#include "tests/support/point_fields.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/tools/echocheck_test_support.hpp"
#include "tests/tools/tool_test_support.hpp"

namespace {

// a grid of a test file: one scale factor on every axis, and how far its x offset lies off 630000
struct Grid
{
  F64 scale;
  F64 x_offset_shift;
};

// LAS 1.4 points of type 6 with GPS time, which every program takes, on the grid; x starts at min_x,
// and the pulses of a later seed follow those of an earlier one in time, as echocheck needs them
void write_tile(const std::string& name, const Grid& grid, F64 min_x, U32 seed)
{
  GeneratorOptions options;
  options.point_type = 6;
  options.point_count = 300;
  options.seed = seed;
  options.extent = 30.0;
  options.min_x = min_x;
  options.noise_points = 0;
  std::vector<GeneratedPoint> cloud = generate_point_cloud(options);
  for (GeneratedPoint& p : cloud) p.gps_time += 1e5 * seed;
  ASSERT_TRUE(write_cloud(name, options, cloud, [&grid](LASheader& header) {
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = grid.scale;
    header.x_offset = 630000.0 + grid.x_offset_shift;
    header.y_offset = 4830000.0;
    header.z_offset = 0.0;
  }));
}

struct Place
{
  F64 x, y, z;
};

// the places of a file's points, sorted, so that outputs of any point order compare
std::vector<Place> places_of(const std::string& name)
{
  const LasContent content = read_las(name);
  std::vector<Place> places;
  if (!content.header) return places;
  const LASheader& h = *content.header;
  for (const PointFields& p : content.points)
    places.push_back({p.X * h.x_scale_factor + h.x_offset, p.Y * h.y_scale_factor + h.y_offset,
                      p.Z * h.z_scale_factor + h.z_offset});
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
  });
  return places;
}

}  // namespace

TEST(MergedGrids, EveryProgramReadsMergedFilesOnTheCommonGridAndSaysTheLargestMoveOfPointsThatMoved)
{
  const struct Program
  {
    const char* what;
    std::string path;
    std::vector<std::string> options;
    bool delivers_buffer;  // the run reads the neighbours' buffer points
  } programs[] = {
      {"specktrim", specktrim_test::specktrim(), {"-quiet"}, true},
      {"echocheck", echocheck_test::echocheck(), {"-repair_number_of_returns"}, false},
      {"strata -detach", strata_test::strata(), {"-detach"}, false},
  };
  const std::string moved = " moved onto the merged grid of scale factor ";
  const struct Case
  {
    const char* what;
    Grid first, second;
    F64 merged_scale;            // of the merged output
    std::string merged_moves;    // what -merged says ('B' the second file)
    std::string buffered_moves;  // what a run that delivers the buffer says
  } cases[] = {
      {"0.3 and 0.2",
       {0.3, 0.0},
       {0.2, 0.0},
       0.1,
       "",
       // a multiple of 0.2 lies 0 or 0.1 off the grid of 0.3
       "WARNING: x coordinates of 'B'" + moved + "0.3, the largest move 0.1\n" + "WARNING: y coordinates of 'B'" +
           moved + "0.3, the largest move 0.1\n" + "WARNING: z coordinates of 'B'" + moved +
           "0.3, the largest move 0.1\n"},
      {"0.2 and 0.3",
       {0.2, 0.0},
       {0.3, 0.0},
       0.1,
       "",
       "WARNING: x coordinates of 'B'" + moved + "0.2, the largest move 0.1\n" + "WARNING: y coordinates of 'B'" +
           moved + "0.2, the largest move 0.1\n" + "WARNING: z coordinates of 'B'" + moved +
           "0.2, the largest move 0.1\n"},
      {"0.0001 and 0.01", {0.0001, 0.0}, {0.01, 0.0}, 0.0001, "", ""},
      {"an offset half a step off",
       {0.01, 0.0},
       {0.01, 0.005},
       0.01,
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.005\n",
       "WARNING: x coordinates of 'B'" + moved + "0.01, the largest move 0.005\n"},
  };
  for (const Case& c : cases)
  {
    ScratchDirectory folder("merged_grids_");
    const std::string a = folder.file("a.las"), b = folder.file("b.las"), out = folder.file("out.las");
    write_tile(a, c.first, 630000.0, 1);
    write_tile(b, c.second, 630020.0, 2);
    std::vector<Place> inputs = places_of(a);
    const std::vector<Place> second = places_of(b);
    inputs.insert(inputs.end(), second.begin(), second.end());
    std::sort(inputs.begin(), inputs.end(), [](const Place& p, const Place& q) {
      return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
    });
    for (const Program& program : programs)
    {
      for (bool buffered : {false, true})
      {
        SCOPED_TRACE(std::string(c.what) + ", " + program.what + (buffered ? ", buffered" : ", merged"));
        std::vector<std::string> args = {"-i", a};
        if (buffered)
          args.insert(args.end(), {"-neighbors", b, "-buffered", "10"});
        else
          args.insert(args.end(), {b, "-merged"});
        args.insert(args.end(), program.options.begin(), program.options.end());
        args.insert(args.end(), {"-o", out});
        const tool_test::ToolRun run = tool_test::run_tool(program.path, args, folder);
        ASSERT_EQ(0, run.exit_code) << run.err;
        // the lines of moved points, in the order they were said
        std::string moves;
        for (size_t at = run.err.find("WARNING: "); at != std::string::npos; at = run.err.find("WARNING: ", at + 1))
        {
          const std::string line = run.err.substr(at, run.err.find('\n', at) + 1 - at);
          if (line.find(moved) != std::string::npos) moves += line;
        }
        std::string expected = buffered ? (program.delivers_buffer ? c.buffered_moves : "") : c.merged_moves;
        for (size_t at = expected.find("'B'"); at != std::string::npos; at = expected.find("'B'"))
          expected.replace(at, 3, "'" + b + "'");
        EXPECT_EQ(moves, expected) << run.err;
        if (!buffered)
        {
          // every point where its file put it, on the common grid
          const LasContent merged = read_las(out);
          ASSERT_TRUE(merged.header);
          EXPECT_EQ(merged.header->x_scale_factor, c.merged_scale);
          EXPECT_EQ(merged.header->y_scale_factor, c.merged_scale);
          EXPECT_EQ(merged.header->z_scale_factor, c.merged_scale);
          const std::vector<Place> output = places_of(out);
          ASSERT_EQ(output.size(), inputs.size());
          const F64 tolerance = c.merged_moves.empty() ? 1e-9 : 0.005 + 1e-9;
          for (size_t i = 0; i < output.size(); i++)
          {
            EXPECT_NEAR(output[i].x, inputs[i].x, tolerance) << i;
            EXPECT_NEAR(output[i].y, inputs[i].y, tolerance) << i;
            EXPECT_NEAR(output[i].z, inputs[i].z, tolerance) << i;
          }
        }
        unlink(out.c_str());
        unlink(folder.file("out.stx").c_str());
      }
    }
  }
}
