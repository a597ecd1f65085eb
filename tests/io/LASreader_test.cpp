#include "io/LASreader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/LASfilter.hpp"
#include "index/LASindex.hpp"
#include "transform/LAStransform.hpp"

namespace {

// A point source over a list of stored coordinates (scale 0.01, offset 0): every raw read delivers
// the next entry with intensity 10 times its index, and the reader remembers what it was asked.
class ListReader : public LASreader
{
public:
  struct Entry
  {
    I32 X;
    I32 Y;
  };

  explicit ListReader(std::vector<Entry> entries) : entries(std::move(entries))
  {
    header.min_x = 0.0;
    header.min_y = 0.0;
    header.max_x = 100.0;
    header.max_y = 100.0;
    point.init(&header, static_cast<U8>(0), static_cast<U16>(20), &header);
    point_total = static_cast<I64>(this->entries.size());
  }

  I32 get_format() const override { return 0; }
  bool seek(const I64 p_index) override
  {
    seeks.push_back(p_index);
    if (p_index < 0 || p_index >= point_total) return false;
    points_read = p_index;
    return true;
  }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(bool) override {}
  bool read_point_default() override
  {
    if (points_read >= point_total) return false;
    point.X = entries[points_read].X;
    point.Y = entries[points_read].Y;
    point.intensity = static_cast<U16>(10 * points_read);
    points_read++;
    raw_reads++;
    return true;
  }

  std::vector<Entry> entries;
  std::vector<I64> seeks;
  int raw_reads = 0;
};

// the stored coordinates (intensity / 10 gives the entry index) that read_point delivers
std::vector<U16> delivered(LASreader& reader)
{
  std::vector<U16> result;
  while (reader.read_point()) result.push_back(reader.point.intensity);
  return result;
}

}  // namespace

TEST(LASreader, AreaBoundsKeepLowerAndDropUpperAndCircleEdge)
{
  // tile [10, 15) x [20, 25); rectangle the same; circle around (50, 50) with radius 5
  enum Kind
  {
    TILE,
    RECTANGLE,
    CIRCLE
  };
  struct Case
  {
    Kind kind;
    I32 X, Y;
    bool kept;
  };
  const Case cases[] = {
      {TILE, 1000, 2000, true},       {TILE, 1499, 2499, true},      {TILE, 1500, 2200, false},
      {TILE, 1200, 2500, false},      {TILE, 999, 2200, false},      {TILE, 1200, 1999, false},
      {RECTANGLE, 1000, 2000, true},  {RECTANGLE, 1499, 2499, true}, {RECTANGLE, 1500, 2200, false},
      {RECTANGLE, 1200, 2500, false}, {RECTANGLE, 999, 2200, false}, {CIRCLE, 5300, 5400, false},
      {CIRCLE, 5300, 5399, true},     {CIRCLE, 5500, 5000, false},   {CIRCLE, 5000, 5000, true},
      {CIRCLE, 4501, 5000, true},
  };
  for (const Case& c : cases)
  {
    ListReader reader({{c.X, c.Y}});
    if (c.kind == TILE) reader.inside_tile(10.0f, 20.0f, 5.0f);
    if (c.kind == RECTANGLE) reader.inside_rectangle(10.0, 20.0, 15.0, 25.0);
    if (c.kind == CIRCLE) reader.inside_circle(50.0, 50.0, 5.0);
    EXPECT_EQ(reader.read_point(), c.kept) << "kind " << c.kind << " at " << c.X << " " << c.Y;
  }
}

TEST(LASreader, AreaNarrowsHeaderAndInsideNoneRestoresIt)
{
  ListReader reader({{1200, 2200}, {9000, 9000}});
  EXPECT_TRUE(reader.inside_tile(10.0f, 20.0f, 5.0f));
  EXPECT_EQ(reader.get_area_kind(), 1u);
  EXPECT_DOUBLE_EQ(reader.header.min_x, 10.0);
  EXPECT_DOUBLE_EQ(reader.header.min_y, 20.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 15.0 - 0.01);
  EXPECT_DOUBLE_EQ(reader.header.max_y, 25.0 - 0.01);
  EXPECT_EQ(delivered(reader), std::vector<U16>({0}));

  // a second area replaces the first; the bounds come back to the file's, not the tile's
  reader.inside_circle(50.0, 50.0, 10.0);
  EXPECT_DOUBLE_EQ(reader.header.min_x, 40.0);
  EXPECT_DOUBLE_EQ(reader.header.max_y, 60.0);
  reader.inside_rectangle(1.0, 2.0, 3.0, 4.0);
  EXPECT_EQ(reader.get_area_kind(), 3u);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 3.0);

  EXPECT_TRUE(reader.inside_none());
  EXPECT_EQ(reader.get_area_kind(), 0u);
  EXPECT_DOUBLE_EQ(reader.header.min_x, 0.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 100.0);
  EXPECT_DOUBLE_EQ(reader.header.max_y, 100.0);
  reader.points_read = 0;
  EXPECT_EQ(delivered(reader), std::vector<U16>({0, 10}));

  // without an area inside_none changes nothing
  reader.header.max_x = 77.0;
  EXPECT_TRUE(reader.inside_none());
  EXPECT_DOUBLE_EQ(reader.header.max_x, 77.0);
}

TEST(LASreader, AreaThatMissesTheDataReadsNothing)
{
  struct Case
  {
    const char* name;
    void (*set)(LASreader&);
  };
  const Case cases[] = {
      {"tile", [](LASreader& r) { r.inside_tile(200.0f, 0.0f, 10.0f); }},
      {"circle", [](LASreader& r) { r.inside_circle(-50.0, 50.0, 10.0); }},
      {"rectangle", [](LASreader& r) { r.inside_rectangle(0.0, 150.0, 10.0, 160.0); }},
  };
  for (const Case& c : cases)
  {
    ListReader reader({{100, 100}, {200, 200}});
    c.set(reader);
    EXPECT_FALSE(reader.read_point()) << c.name;
    EXPECT_EQ(reader.raw_reads, 0) << c.name;
  }
  ListReader reader({{100, 100}});
  reader.inside_tile(200.0f, 0.0f, 10.0f);
  EXPECT_DOUBLE_EQ(reader.header.min_x, 200.0);  // the header shows the tile
}

TEST(LASreader, AreaRunsBeforeFilterAndTransformWhateverTheOrderOfSetting)
{
  // points 0..3; points 1 and 2 lie in the rectangle; the filter drops intensity above 15 (point 2
  // and 3); the transform then sets intensity 500, which the filter would drop if it ran later
  const std::vector<ListReader::Entry> entries = {{100, 100}, {1100, 1100}, {1200, 1200}, {9000, 9000}};
  for (int order = 0; order < 2; order++)
  {
    ListReader reader(entries);
    LASfilter filter;
    char filter_options[] = "-drop_intensity_above 15";
    ASSERT_TRUE(filter.parse(filter_options));
    LAStransform transform;
    char transform_options[] = "-set_intensity 500";
    ASSERT_TRUE(transform.parse(transform_options));
    if (order == 0)
    {
      reader.inside_rectangle(10.0, 10.0, 20.0, 20.0);
      reader.set_filter(&filter);
      reader.set_transform(&transform);
    }
    else
    {
      reader.set_transform(&transform);
      reader.set_filter(&filter);
      reader.inside_rectangle(10.0, 10.0, 20.0, 20.0);
    }
    ASSERT_TRUE(reader.read_point()) << "order " << order;
    EXPECT_EQ(reader.point.intensity, 500) << "order " << order;
    EXPECT_EQ(reader.point.X, 1100);
    EXPECT_FALSE(reader.read_point());
    // the filter saw only the two points inside the area and dropped one of them
    EXPECT_EQ(filter.get_drop_count(0), 1u) << "order " << order;

    // detaching both leaves the area test in place
    reader.set_filter(nullptr);
    reader.set_transform(nullptr);
    reader.points_read = 0;
    EXPECT_EQ(delivered(reader), std::vector<U16>({10, 20}));
  }
}

TEST(LASreader, IndexedAreaReadsOnlyWhatTheIndexSelects)
{
  // an index that holds none of the source's points is damaged: it is dropped with a warning and
  // the plain area test reads every point
  ListReader reader({{1100, 1100}, {1200, 1200}});
  testing::internal::CaptureStderr();
  reader.set_index(new LASindex());
  EXPECT_EQ("WARNING: spatial index holds 0 of 2 points. reading without it\n", testing::internal::GetCapturedStderr());
  reader.inside_rectangle(10.0, 10.0, 20.0, 20.0);
  EXPECT_EQ(delivered(reader), std::vector<U16>({0, 10}));
  EXPECT_EQ(reader.raw_reads, 2);
  // replacing the index with none keeps the plain area test
  reader.points_read = 0;
  reader.set_index(nullptr);
  reader.inside_none();
  reader.inside_rectangle(10.0, 10.0, 20.0, 20.0);
  EXPECT_EQ(delivered(reader), std::vector<U16>({0, 10}));
}
