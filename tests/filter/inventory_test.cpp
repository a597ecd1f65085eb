// The inventory a writer keeps: counts by return, bounds of the stored coordinates, and the header
// fields it fills or takes over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/LASinventory.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/inventory_compare.hpp"

namespace {

// Writes the stored integers straight into the point, with no scale or offset applied. The return
// fields are left alone, so they keep whatever an earlier record put there, and a test that cares
// about them sets them after each call.
void place(LASpoint& point, I32 X, I32 Y, I32 Z)
{
  point.X = X;
  point.Y = Y;
  point.Z = Z;
}

}  // namespace

TEST(Inventory, CountsReturnsAndWidensTheBounds)
{
  LASheader header;
  LASpoint legacy;
  ASSERT_TRUE(legacy.init(&header, 0, 20));
  LASpoint extended;
  ASSERT_TRUE(extended.init(&header, 6, 30));

  LASinventory inventory;
  EXPECT_TRUE(inventory.first);
  place(legacy, -5, 10, 3);
  // Return number 0 is counted too: it goes to slot 0, so the counts are indexed by the return
  // number itself and not by the number less one.
  legacy.return_number = 0;
  EXPECT_TRUE(inventory.add(&legacy));
  EXPECT_FALSE(inventory.first);
  // The first point must set both ends of each axis. Had the bounds started at 0 and merely been
  // widened, max_X would be 0 here and not -5.
  EXPECT_EQ(inventory.min_X, -5);
  EXPECT_EQ(inventory.max_X, -5);
  EXPECT_EQ(inventory.min_Y, 10);
  EXPECT_EQ(inventory.max_Y, 10);
  EXPECT_EQ(inventory.min_Z, 3);
  EXPECT_EQ(inventory.max_Z, 3);

  // This point moves min_X and max_Y, and the next one moves max_X, min_Y and max_Z. Z stays at 3
  // here, so min_Z must survive both.
  place(legacy, -7, 12, 3);
  legacy.return_number = 2;
  inventory.add(&legacy);
  place(extended, 4, -1, 9);
  extended.extended_return_number = 9;
  // The two return fields disagree on purpose. A point of type 6 is counted under its extended
  // number, so slot 9 gains one and slot 1 stays 0.
  extended.return_number = 1;
  inventory.add(&extended);

  EXPECT_EQ(inventory.number_of_point_records, 3);
  EXPECT_EQ(inventory.number_of_points_by_return[0], 1);
  EXPECT_EQ(inventory.number_of_points_by_return[1], 0);
  EXPECT_EQ(inventory.number_of_points_by_return[2], 1);
  EXPECT_EQ(inventory.number_of_points_by_return[9], 1);
  EXPECT_EQ(inventory.min_X, -7);
  EXPECT_EQ(inventory.max_X, 4);
  EXPECT_EQ(inventory.min_Y, -1);
  EXPECT_EQ(inventory.max_Y, 12);
  EXPECT_EQ(inventory.min_Z, 3);
  EXPECT_EQ(inventory.max_Z, 9);
}

// Raw records are counted as the points they hold: the same counts by return and bounds as add gives,
// over several calls, for the legacy and the LAS 1.4 record layouts, with values at both ends of
// the stored range and a bound that only a later call widens, and with every value of the byte that
// holds the return number, in short calls and in long ones.
TEST(Inventory, RawRecordsCountAsThePointsTheyHold)
{
  struct Layout
  {
    U8 point_type;
    U16 size;
  };
  const Layout layouts[] = {{0, 20}, {1, 28}, {6, 30}, {7, 36}};
  // All six final bounds come from this table: five are the limits of I32, and the lowest Y is -3,
  // since the ordinary points have no negative Y. The lowest I32 is spelled as a difference
  // because 2147483648 does not fit an int before the minus sign is applied.
  const I32 extremes[][3] = {{5, -3, 7},
                             {-2147483647 - 1, 9, 0},
                             {2147483647, -1, 4},
                             {0, 2147483647, -8},
                             {12, 6, -2147483647 - 1},
                             {-40, 3, 2147483647},
                             {7, 7, 7}};
  const U32 extreme_count = sizeof(extremes) / sizeof(extremes[0]);
  // ordinary points around the extremes, which come in the middle of the last call
  const U32 count = 1500;
  const U32 extremes_at = 700;
  // the calls: the first record alone, then short and long runs
  const U32 calls[] = {1, 255, 300, count - 556};
  for (const Layout& layout : layouts)
  {
    SCOPED_TRACE("point type " + std::to_string(layout.point_type));
    LASheader header;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, layout.point_type, layout.size));
    std::vector<U8> records(static_cast<size_t>(count) * layout.size);
    LASinventory by_point;
    for (U32 i = 0; i < count; i++)
    {
      // Unsigned wrap makes one comparison do for both ends: i = 699 gives 4294967295, which fails
      // the test below, i = 700 gives 0, and i = 707 gives 7, which fails again.
      const U32 e = i - extremes_at;
      if (e < extreme_count)
        place(point, extremes[e][0], extremes[e][1], extremes[e][2]);
      else
        place(point, static_cast<I32>(i * 7919 % 100000) - 50000, static_cast<I32>(i * 104729 % 90000),
              -static_cast<I32>(i % 3000));
      // every value of the return byte: the return number, then the bits beside it
      const U8 returns = static_cast<U8>(i * 37);
      // As 37 is odd, any 256 records in a row hold each byte value once. The byte is split both
      // ways so that either layout can store it: i = 5 gives 185, which is legacy return 1 of 7 or
      // extended return 9 of 11.
      point.return_number = returns & 7;
      point.number_of_returns = (returns >> 3) & 7;
      point.scan_direction_flag = (returns >> 6) & 1;
      point.edge_of_flight_line = returns >> 7;
      point.extended_return_number = returns & 15;
      point.extended_number_of_returns = returns >> 4;
      point.copy_to(&records[static_cast<size_t>(i) * layout.size]);
      by_point.add(&point);
    }
    LASinventory by_records;
    const U8* run = records.data();
    for (U32 call : calls)
    {
      // The layout flag comes from the same point that wrote the records, so reader and writer
      // agree on where the return bits end.
      by_records.add_records(run, layout.size, call, point.extended_layout);
      run += static_cast<size_t>(call) * layout.size;
    }
    // Catches a change to count or calls that would leave records unread or run past the buffer.
    EXPECT_EQ(run, records.data() + records.size());
    expect_same_inventory(by_records, by_point);
  }
}

TEST(Inventory, HeaderRoundTripKeepsCountsAndBounds)
{
  // The y scale and offset keep their defaults, which the expected y bounds below take to be 0.01
  // and 0.
  LASheader header;
  header.version_minor = 4;
  header.x_scale_factor = 0.5;
  header.x_offset = 100;
  header.z_scale_factor = 0.001;
  header.z_offset = -20;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 6, 30));

  LASinventory inventory;
  const I32 coordinates[][3] = {{10, 20, 30}, {-4, 25, -30000}, {7, -3, 12}};
  const int returns[] = {1, 7, 1};
  for (int i = 0; i < 3; i++)
  {
    place(point, coordinates[i][0], coordinates[i][1], coordinates[i][2]);
    point.extended_return_number = returns[i];
    inventory.add(&point);
  }
  ASSERT_TRUE(inventory.update_header(&header));
  EXPECT_EQ(header.number_of_point_records, 3u);
  // Slots shift by one between the two classes: return r is inventory slot r but header slot r -
  // 1. Return 7 therefore appears in extended slot 6, beyond the five legacy counts of a LAS
  // header.
  EXPECT_EQ(header.number_of_points_by_return[0], 2u);
  EXPECT_EQ(header.extended_number_of_point_records, 3u);
  EXPECT_EQ(header.extended_number_of_points_by_return[6], 1u);
  // The expected values repeat the arithmetic, scale first and then offset, so that exact
  // comparison of doubles holds. Here -4 gives 98 and 10 gives 105.
  EXPECT_EQ(header.min_x, -4 * 0.5 + 100);
  EXPECT_EQ(header.max_x, 10 * 0.5 + 100);
  EXPECT_EQ(header.min_y, -3 * 0.01);
  EXPECT_EQ(header.max_y, 25 * 0.01);
  EXPECT_EQ(header.min_z, -30000 * 0.001 - 20);
  EXPECT_EQ(header.max_z, 30 * 0.001 - 20);

  LASinventory again;
  ASSERT_TRUE(again.init(&header));
  EXPECT_FALSE(again.first);
  EXPECT_EQ(again.number_of_point_records, inventory.number_of_point_records);
  // Starts at 1 because slot 0 has no header field to travel in.
  for (int r = 1; r < 16; r++)
    EXPECT_EQ(again.number_of_points_by_return[r], inventory.number_of_points_by_return[r]) << r;
  EXPECT_EQ(again.number_of_points_by_return[0], 0);
  // Reading back must land on the very integers stored: the header's min_z of about -50 has to
  // become -30000 again, without slipping by one unit.
  EXPECT_EQ(again.min_X, -4);
  EXPECT_EQ(again.max_X, 10);
  EXPECT_EQ(again.min_Y, -3);
  EXPECT_EQ(again.max_Y, 25);
  EXPECT_EQ(again.min_Z, -30000);
  EXPECT_EQ(again.max_Z, 30);
}

// The choice is made for each count separately. A legacy value other than 0 wins, even over a
// larger extended one (11 over 99), and a legacy 0 gives way to the extended field (5). Return 15
// has no legacy slot at all.
TEST(Inventory, InitTakesEachCountFromTheLegacyOrTheExtendedField)
{
  LASheader header;
  header.number_of_point_records = 0;
  header.extended_number_of_point_records = 7000000000ULL;
  header.number_of_points_by_return[0] = 11;
  header.extended_number_of_points_by_return[0] = 99;
  header.number_of_points_by_return[1] = 0;
  header.extended_number_of_points_by_return[1] = 5;
  header.extended_number_of_points_by_return[14] = 8;
  LASinventory inventory;
  ASSERT_TRUE(inventory.init(&header));
  EXPECT_EQ(inventory.number_of_point_records, 7000000000LL);
  EXPECT_EQ(inventory.number_of_points_by_return[1], 11);
  EXPECT_EQ(inventory.number_of_points_by_return[2], 5);
  EXPECT_EQ(inventory.number_of_points_by_return[15], 8);
}

TEST(Inventory, CountsBeyondThirtyTwoBitsNeedLas14)
{
  struct Case
  {
    U8 version_minor;
    I64 count;
    int by_return;  // which count holds the large value: 0 the total, else that return
    bool accepted;
  };
  // Two to the 32nd, the first count that a 32-bit legacy field cannot hold; one less is still
  // accepted for LAS 1.2.
  const I64 big = 4294967296LL;
  const Case cases[] = {
      {2, big, 0, false}, {3, big, 3, false}, {2, big - 1, 0, true}, {4, big, 0, true}, {4, big, 5, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "1." << int(c.version_minor) << " return " << c.by_return);
    LASheader header;
    header.version_minor = c.version_minor;
    // Marker values, there to show whether a refused update touched the header.
    header.number_of_point_records = 17;
    header.max_x = 99;
    LASinventory inventory;
    if (c.by_return == 0)
      inventory.number_of_point_records = c.count;
    else
      inventory.number_of_points_by_return[c.by_return] = c.count;
    EXPECT_EQ(inventory.update_header(&header), c.accepted);
    if (!c.accepted)
    {
      // refused before anything is written
      EXPECT_EQ(header.number_of_point_records, 17u);
      EXPECT_EQ(header.max_x, 99);
      EXPECT_EQ(header.extended_number_of_point_records, 0u);
      continue;
    }
    // A count too large for the legacy field is written there as 0, not cut short, which is also
    // what makes init turn to the extended field.
    const U64 legacy = c.count > 4294967295LL ? 0 : static_cast<U64>(c.count);
    if (c.by_return == 0)
    {
      EXPECT_EQ(header.number_of_point_records, legacy);
      // The extended total is filled for the accepted 1.2 case as well, not just for 1.4.
      EXPECT_EQ(header.extended_number_of_point_records, static_cast<U64>(c.count));
    }
    else
    {
      EXPECT_EQ(header.number_of_points_by_return[c.by_return - 1], legacy);
      EXPECT_EQ(header.extended_number_of_points_by_return[c.by_return - 1], static_cast<U64>(c.count));
    }
  }
}

TEST(Inventory, EmptyInventoryWritesTheOffsetsAndNullHeadersAreRefused)
{
  LASheader header;
  header.x_offset = 1000;
  header.y_offset = -2000;
  header.z_offset = 3;
  // Stale bounds that the update must replace. With no points the stored bounds count as 0, and 0
  // scaled plus the offset is the offset itself.
  header.max_x = header.min_x = 55;
  LASinventory inventory;
  ASSERT_TRUE(inventory.update_header(&header));
  EXPECT_EQ(header.min_x, 1000);
  EXPECT_EQ(header.max_x, 1000);
  EXPECT_EQ(header.min_y, -2000);
  EXPECT_EQ(header.max_z, 3);
  EXPECT_EQ(header.number_of_point_records, 0u);

  EXPECT_FALSE(inventory.update_header(nullptr));
  EXPECT_FALSE(inventory.init(nullptr));
  // A refused init leaves the inventory as new.
  EXPECT_TRUE(inventory.first);
}
