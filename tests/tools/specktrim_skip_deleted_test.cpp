// The writer in front of the output that leaves out the points removed as noise and counts only the
// points it lets through.

#include <gtest/gtest.h>

#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tools/specktrim/LASwriterSkipDeleted.hpp"

namespace {

// what the inner writer was asked to do
struct Calls
{
  std::vector<I32> written_x;
  bool header_from_inventory = false;
  I64 inventory_count_at_header = -1;
  bool closed = false;
  bool deleted = false;
};

class RecordingWriter : public LASwriter
{
public:
  explicit RecordingWriter(Calls* calls) : calls(calls) {}
  ~RecordingWriter() override { calls->deleted = true; }
  bool write_point_default(const LASpoint* point) override
  {
    calls->written_x.push_back(point->X);
    points_written++;
    return true;
  }
  bool chunk() override { return true; }
  bool update_header(const LASheader*, bool from_inventory, bool) override
  {
    calls->header_from_inventory = from_inventory;
    calls->inventory_count_at_header = inventory.number_of_point_records;
    return true;
  }
  I64 close(bool) override
  {
    calls->closed = true;
    point_total = points_written;
    points_written = 0;
    return 1234;
  }

private:
  Calls* calls;
};

}  // namespace

TEST(SpecktrimSkipDeleted, RefusesEveryCallWithoutAnInnerWriter)
{
  LASwriterSkipDeleted writer;
  LASpoint point;
  LASheader header;
  EXPECT_FALSE(writer.set_inner_writer(nullptr));
  EXPECT_FALSE(writer.write_point(&point));
  EXPECT_FALSE(writer.chunk());
  EXPECT_FALSE(writer.update_header(&header, true, false));
  EXPECT_EQ(0, writer.close(true));
  EXPECT_EQ(0, writer.points_written);
}

// The kept points are counted as given to update_inventory, or, when the writer is asked to count the
// points written, by the inner writer as it writes them (taken over when the inventory is completed).
TEST(SpecktrimSkipDeleted, PassesOnlyKeptPointsAndCountsThemForTheHeader)
{
  for (const bool writer_counts : {false, true})
  {
    SCOPED_TRACE(writer_counts ? "the writer counts" : "points given to update_inventory");
    Calls calls;
    {
      LASwriterSkipDeleted writer;
      ASSERT_TRUE(writer.set_inner_writer(new RecordingWriter(&calls)));
      if (writer_counts) writer.count_points_written();
      LASquantizer quantizer;
      LASpoint point;
      point.init(&quantizer, 1, 28);
      LASheader header;
      const U32 deleted[] = {0, 1, 0, 0, 1};
      for (int i = 0; i < 5; i++)
      {
        point.X = 100 + i;
        point.deleted_flag = deleted[i];
        EXPECT_EQ(deleted[i] == 0, writer.write_point(&point)) << i;
        if (!writer_counts) writer.update_inventory(&point);
      }
      writer.complete_inventory();
      EXPECT_EQ(3, writer.points_written);
      EXPECT_EQ(3, writer.inventory.number_of_point_records);
      EXPECT_EQ(100, writer.inventory.min_X);
      EXPECT_EQ(103, writer.inventory.max_X);
      EXPECT_TRUE(writer.chunk());
      EXPECT_TRUE(writer.update_header(&header, true, false));
      EXPECT_EQ(1234, writer.close(true));
      EXPECT_EQ(3, writer.point_total);
      EXPECT_EQ(0, writer.points_written);
    }
    const std::vector<I32> expected = {100, 102, 103};
    EXPECT_EQ(expected, calls.written_x);
    EXPECT_TRUE(calls.header_from_inventory);
    EXPECT_EQ(3, calls.inventory_count_at_header);
    EXPECT_TRUE(calls.closed);
    EXPECT_TRUE(calls.deleted);
  }
}
