// The outline tracer: the polygons of small bitmaps, the outline of random bitmaps checked against
// the cells it must enclose, and an outline from an index built by the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "gui/LASrasterBoundary.hpp"
#include "index/LASindex.hpp"
#include "index/LASinterval.hpp"
#include "index/LASquadtree.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

namespace {

typedef std::vector<std::vector<F32>> Polygons;

// a bitmap from rows of text, the first row at the top ('#' occupied)
std::vector<U32> bitmap_of(const std::vector<std::string>& rows, I32* width, I32* height)
{
  *height = static_cast<I32>(rows.size());
  *width = static_cast<I32>(rows[0].size());
  std::vector<U32> bits((static_cast<size_t>(*width) * *height + 31) / 32, 0);
  for (I32 y = 0; y < *height; y++)
    for (I32 x = 0; x < *width; x++)
      if (rows[*height - 1 - y][x] == '#')
      {
        const U32 bit = static_cast<U32>(x + *width * y);
        bits[bit >> 5] |= 1u << (bit & 31);
      }
  return bits;
}

Polygons trace_rows(const std::vector<std::string>& rows)
{
  I32 width = 0, height = 0;
  std::vector<U32> bits = bitmap_of(rows, &width, &height);
  LASrasterBoundary boundary;
  EXPECT_TRUE(boundary.init(0.0, 0.0, 1.0f, width, height, bits));
  return boundary.trace_all();
}

TEST(LASrasterBoundary, PolygonsOfSmallBitmaps)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> rows;
    Polygons polygons;
  };
  const std::vector<Case> cases = {
      {"one cell", {"#"}, {{1, 1, 1, 0, 0, 0, 0, 1, 1, 1}}},
      {"a block with a hole gives the outer square only",
       {"###", "#.#", "###"},
       {{1, 3, 3, 3, 3, 0, 0, 0, 0, 3, 1, 3}}},
      {"cells touching at a corner pass it twice",
       {".#", "#."},
       {{2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2}}},
      {"two regions give two polygons", {"#.#"}, {{1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, {3, 1, 3, 0, 2, 0, 2, 1, 3, 1}}},
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(trace_rows(c.rows), c.polygons) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
}

TEST(LASrasterBoundary, EmptyBitmapHasNoEdges)
{
  LASrasterBoundary boundary;
  ASSERT_TRUE(boundary.init(0.0, 0.0, 1.0f, 8, 8, std::vector<U32>(2, 0)));
  EXPECT_FALSE(boundary.collect_edges());
  EXPECT_TRUE(boundary.trace_all().empty());
  EXPECT_FALSE(boundary.init(0.0, 0.0, 1.0f, 64, 64, std::vector<U32>(2, 0))) << "bitmap too small";
}

// whether the centre of cell (x, y) lies inside the polygon (crossings of a ray to the right)
bool encloses(const std::vector<F32>& polygon, I32 x, I32 y)
{
  const double px = x + 0.5, py = y + 0.5;
  bool inside = false;
  const size_t n = polygon.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++)
  {
    const double xi = polygon[2 * i], yi = polygon[2 * i + 1], xj = polygon[2 * j], yj = polygon[2 * j + 1];
    if ((yi > py) != (yj > py) && px < xi + (py - yi) * (xj - xi) / (yj - yi)) inside = !inside;
  }
  return inside;
}

TEST(LASrasterBoundary, RandomBitmapsAreCoveredExactly)
{
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 200; round++)
  {
    const I32 width = 1 + next() % 12, height = 1 + next() % 12;
    const U32 density = 20 + next() % 60;
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (auto& row : rows)
      for (char& cell : row)
        if (next() % 100 < density) cell = '#';
    // the cells an outline must enclose: every cell not reachable from outside through empty cells
    // (the walk joins cells touching at a corner, so empty cells connect through edges only)
    std::vector<std::vector<bool>> outside(height + 2, std::vector<bool>(width + 2, false));
    auto occupied = [&](I32 x, I32 y) {
      return x >= 0 && y >= 0 && x < width && y < height && rows[height - 1 - y][x] == '#';
    };
    std::queue<std::array<I32, 2>> queue;
    queue.push({-1, -1});
    outside[0][0] = true;
    while (!queue.empty())
    {
      const auto cell = queue.front();
      queue.pop();
      const I32 moves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& m : moves)
      {
        const I32 x = cell[0] + m[0], y = cell[1] + m[1];
        if (x < -1 || y < -1 || x > width || y > height || outside[y + 1][x + 1] || occupied(x, y)) continue;
        outside[y + 1][x + 1] = true;
        queue.push({x, y});
      }
    }
    testing::internal::CaptureStderr();
    const Polygons polygons = trace_rows(rows);
    ASSERT_EQ(testing::internal::GetCapturedStderr(), "") << round;
    for (const auto& polygon : polygons)
    {
      ASSERT_GE(polygon.size(), 10u) << round;
      EXPECT_EQ(polygon[0], polygon[polygon.size() - 2]) << round;
      EXPECT_EQ(polygon[1], polygon[polygon.size() - 1]) << round;
      // rectilinear: every edge runs along x or along y
      for (size_t i = 2; i < polygon.size(); i += 2)
        EXPECT_TRUE(polygon[i] == polygon[i - 2] || polygon[i + 1] == polygon[i - 1]) << round;
    }
    for (I32 y = 0; y < height; y++)
    {
      for (I32 x = 0; x < width; x++)
      {
        int count = 0;
        for (const auto& polygon : polygons) count += encloses(polygon, x, y);
        EXPECT_EQ(count, outside[y + 1][x + 1] ? 0 : 1) << "round " << round << " cell " << x << " " << y;
      }
    }
  }
}

TEST(LASrasterBoundary, OutlineOfAnIndexBuiltByTheLibrary)
{
  // a 4 x 4 quadtree over (100, 200)..(140, 240): two finest cells at the bottom left, one at the
  // bottom right, the undivided top left quarter and the top right finest cell
  LASquadtree tree;
  ASSERT_TRUE(tree.tiling_setup(100.0f, 140.0f, 200.0f, 240.0f, 2));
  LASinterval intervals(1);
  const I32 cells[] = {5, 6, 10, 3, 20};
  U32 point = 0;
  for (I32 cell : cells) intervals.add(point++, cell);
  ByteStreamOutArrayLE out;
  const U8 head[8] = {'L', 'A', 'S', 'X', 0, 0, 0, 0};
  out.putBytes(head, 8);
  ASSERT_TRUE(tree.write(&out));
  ASSERT_TRUE(intervals.write(&out));
  ByteStreamInArrayLE in;
  in.setBuffer(out.getBuffer(), static_cast<I64>(out.getLength()));
  LASindex index;
  ASSERT_TRUE(index.read(&in));

  LASrasterBoundary boundary;
  EXPECT_FALSE(boundary.init(nullptr));
  ASSERT_TRUE(boundary.init(&index));
  EXPECT_EQ(boundary.width, 4);
  EXPECT_EQ(boundary.cell_size, 10.0f);
  // each polygon's bounds in world coordinates
  std::set<std::array<double, 4>> boxes;
  for (const auto& polygon : boundary.trace_all())
  {
    std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
    for (size_t i = 0; i < polygon.size(); i += 2)
    {
      const double x = boundary.min_x + boundary.cell_size * polygon[i];
      const double y = boundary.min_y + boundary.cell_size * polygon[i + 1];
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    boxes.insert(box);
  }
  const std::set<std::array<double, 4>> expected = {
      {100, 200, 120, 210}, {130, 200, 140, 210}, {100, 220, 120, 240}, {130, 230, 140, 240}};
  EXPECT_EQ(boxes, expected);
}

}  // namespace
