// The criteria with a memory: every n-th point, random fraction, scan direction change, grid and time
// thinning. Exact selections on small fixtures, and two passes with a reset between them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"

namespace {

bool parse_text(LASfilter& filter, const std::string& text)
{
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return filter.parse(buffer.data());
}

// The member order matters: fixtures fill it by position, as {x, y} or with time and scan
// direction after them, and members left out stay 0.
struct Sample
{
  F64 x = 0, y = 0, time = 0;
  int scan_direction = 0;
};

// Runs the samples through a filter and returns one letter per point: K kept, D dropped.
class Runner
{
public:
  // coordinates in steps of 0.1 reach 2 * 10^8, far enough for outliers
  Runner()
  {
    quantizer.x_scale_factor = quantizer.y_scale_factor = 0.1;
    // The point goes on using this quantizer, so an offset changed later acts on the next set_x();
    // PointsWhoseCellCannotBeNumberedAreKept relies on that.
    point.init(&quantizer, 1, 28);
  }

  // The filter is not reset here: what it remembers carries over from an earlier run unless the
  // caller calls reset() in between.
  std::string run(LASfilter& filter, const std::vector<Sample>& samples)
  {
    std::string decisions;
    for (const Sample& s : samples)
    {
      point.set_x(s.x);
      point.set_y(s.y);
      point.gps_time = s.time;
      point.scan_direction_flag = s.scan_direction;
      decisions += filter.filter(&point) ? 'D' : 'K';
    }
    return decisions;
  }

  LASquantizer quantizer;
  LASpoint point;
};

std::vector<Sample> times(const std::vector<F64>& values)
{
  std::vector<Sample> samples;
  for (F64 t : values)
  {
    Sample s;
    s.time = t;
    samples.push_back(s);
  }
  return samples;
}

std::vector<Sample> count(int n) { return std::vector<Sample>(n); }

}  // namespace

TEST(Sampling, ExactSelectionsOnSmallFixtures)
{
  const F64 far = 10000.5;    // 10 000 cells right of the first point's cell: word 312
  const F64 outlier = 1.0e8;  // 10^8 cells away: beyond the bit arrays of a row
  // Cells are found by rounding down. Truncation would put x = -0.5 and x = 0.5 both in cell 0 and
  // drop the fourth point, which is expected to be kept.
  std::vector<Sample> grid = {{0.5, 0.5},           {0.9, 0.1},    {1.5, 0.5},   {-0.5, 0.5},      {0.5, -0.5},
                              {0.6, -0.4},          {-0.5, -1.5},  {far, 0.5},   {far + 0.2, 0.9}, {outlier, 0.5},
                              {outlier + 0.1, 0.2}, {0.4, 5000.5}, {0.7, 5000.9}};
  // With a spacing of 0.5, 1.2 is too close to the kept 1.0 and is dropped, and 1.6 is kept. The
  // second 1.0 tells the options apart: pulse thinning keeps points that share the time of a kept
  // one, KKDK, and point thinning does not, KDDK.
  std::vector<Sample> pulses = times({1.0, 1.0, 1.2, 1.6});
  // Both NaN times are kept, and they must not serve as a reference that swallows the 1.0 after
  // them; 1.1 is then dropped against 1.0.
  std::vector<Sample> nan_times = times({std::nan(""), std::nan(""), 1.0, 1.1});
  std::vector<Sample> directions = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};

  struct Case
  {
    const char* options;
    const std::vector<Sample>* samples;
    const char* decisions;
  };
  const std::vector<Sample> ten = count(10);
  // Counting starts at 1, so '-keep_every_nth 3' keeps points 3, 6 and 9. With 0 no point is the
  // n-th: keep drops all ten and drop keeps them. The first point has no predecessor and is not a
  // scan direction change.
  const Case cases[] = {
      {"-keep_every_nth 3", &ten, "DDKDDKDDKD"},
      {"-keep_every_nth 1", &ten, "KKKKKKKKKK"},
      {"-keep_every_nth 0", &ten, "DDDDDDDDDD"},
      {"-keep_every_nth -2", &ten, "DDDDDDDDDD"},
      {"-drop_every_nth 2", &ten, "KDKDKDKDKD"},
      {"-drop_every_nth 0", &ten, "KKKKKKKKKK"},
      {"-keep_random_fraction 1", &ten, "KKKKKKKKKK"},
      {"-keep_random_fraction 0", &ten, "DDDDDDDDDD"},
      {"-keep_scan_direction_change", &directions, "DDKDK"},
      {"-thin_with_grid 1", &grid, "KDKKKDKKDKDKD"},
      {"-thin_pulses_with_time 0.5", &pulses, "KKDK"},
      {"-thin_with_time 0.5", &pulses, "KKDK"},
      {"-thin_points_with_time 0.5", &pulses, "KDDK"},
      {"-thin_points_with_time 0.5", &nan_times, "KKKD"},
      {"-thin_pulses_with_time 0.5", &nan_times, "KKKD"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    Runner runner;
    EXPECT_EQ(runner.run(filter, *c.samples), c.decisions);
  }
}

TEST(Sampling, PointsWhoseCellCannotBeNumberedAreKept)
{
  LASfilter filter;
  ASSERT_TRUE(parse_text(filter, "-thin_with_grid 1"));
  Runner runner;
  runner.quantizer.x_offset = std::nan("");
  EXPECT_EQ(runner.run(filter, {{0, 0}, {0, 0}}), "KK");
  runner.quantizer.x_offset = 1e300;
  EXPECT_EQ(runner.run(filter, {{0, 0}, {0, 0}}), "KK");
  // The same filter goes on, so KD also shows that the points without a cell did not upset the
  // grid for ordinary ones.
  runner.quantizer.x_offset = 0;
  EXPECT_EQ(runner.run(filter, {{0, 0}, {0, 0}}), "KD");
}

TEST(Sampling, TwoPassesWithResetSelectTheSamePoints)
{
  // a cloud with repeated cells, pulses and scan directions from a fixed sequence
  std::vector<Sample> cloud;
  U32 state = 12345;
  auto next = [&state](U32 range) {
    // U32 arithmetic wraps modulo 2^32, so the sequence is the same on each run. The shift
    // discards the low bits, which repeat after short periods in such a generator.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int i = 0; i < 2000; i++)
  {
    Sample s;
    s.x = next(300) * 0.1;
    s.y = next(300) * 0.1;
    s.time = next(500) * 0.01;
    s.scan_direction = static_cast<int>(next(4) == 0);
    cloud.push_back(s);
  }
  // The last two rows put the criteria inside a combination, where reset() has to reach both
  // halves.
  const char* options[] = {
      "-keep_every_nth 3",
      "-drop_every_nth 4",
      "-keep_random_fraction 0.3",
      "-keep_scan_direction_change",
      "-thin_with_grid 1",
      "-thin_pulses_with_time 0.5",
      "-thin_points_with_time 0.05",
      "-keep_every_nth 2 -thin_with_grid 0.5 -filter_or",
      "-keep_random_fraction 0.5 -keep_every_nth 2 -filter_and",
  };
  for (const char* o : options)
  {
    SCOPED_TRACE(o);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, o));
    Runner runner;
    filter.reset();
    const std::string first = runner.run(filter, cloud);
    filter.reset();
    const std::string second = runner.run(filter, cloud);
    EXPECT_EQ(first, second);
    // Two strings of nothing but K or nothing but D would be equal without testing the reset, so
    // both letters must occur.
    EXPECT_NE(first.find('K'), std::string::npos);
    EXPECT_NE(first.find('D'), std::string::npos);
  }
}

TEST(Sampling, RandomFractionKeepsTheFractionAsked)
{
  struct Case
  {
    const char* options;
    int minimum, maximum;  // kept points of a million
  };
  // The bounds leave room for chance: at 0.5 the standard deviation is the square root of 1000000
  // * 0.5 * 0.5, or 500 points, so 3000 either way is six of them.
  const Case cases[] = {
      {"-keep_random_fraction 0.01", 9500, 10500},
      {"-keep_random_fraction 0.1", 99000, 101000},
      {"-keep_random_fraction 0.5", 497000, 503000},
  };
  LASquantizer quantizer;
  LASpoint point;
  point.init(&quantizer, 0, 20);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.options);
    LASfilter filter;
    ASSERT_TRUE(parse_text(filter, c.options));
    int kept = 0;
    for (int i = 0; i < 1000000; i++) kept += filter.filter(&point) ? 0 : 1;
    EXPECT_GE(kept, c.minimum);
    EXPECT_LE(kept, c.maximum);
  }
}

TEST(Sampling, GridSpacingIsWrittenBackTheSameBeforeAndAfterThinning)
{
  LASfilter filter;
  ASSERT_TRUE(parse_text(filter, "-thin_with_grid 1.5"));
  EXPECT_EQ(filter.unparse(), "-thin_with_grid 1.5 ");
  Runner runner;
  // One point puts the grid to use; the spacing written back afterwards must not depend on what
  // the filter remembers of it.
  runner.run(filter, {{3, 4}});
  EXPECT_EQ(filter.unparse(), "-thin_with_grid 1.5 ");
}
