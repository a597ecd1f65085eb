// The LAS 1.4 point coder: legacy fields derived while decoding, selective decoding of its layers,
// and empty layers for fields that do not change.

#include "tests/codec/Items14Harness.hpp"

#include <gtest/gtest.h>

using namespace items14;

namespace {

// Codes all points as one chunk and decodes it with a new reader. points[0] is handed to the
// reader directly as the chunk's first point, so the list must hold at least one point, and
// decoded[0] stands for that point and not for a coded one.
std::vector<LASpoint> round_trip(const std::vector<LASitem>& items, const std::vector<LASpoint>& points, U32 selective)
{
  ChunkWriter writer(items);
  ChunkReader reader(items, selective);
  std::vector<LASpoint> decoded;
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
  EXPECT_TRUE(reader.read(chunk, points[0], decoded));
  return decoded;
}

}  // namespace

// Each case is one coded point whose extended fields are set; the legacy fields are then checked
// on the decoded point against the values in the table.
TEST(Items14Point, DecodingDerivesTheLegacyFields)
{
  struct Case
  {
    U8 return_number, number_of_returns;
    U8 classification;
    I16 scan_angle;
    U8 flags;
    // Expected results, with returns squeezed into 0 to 7 and a class above 31 turned into 0.
    U8 legacy_return, legacy_returns, legacy_class;
    I8 rank;
  };
  // With more than 7 returns the legacy count is 7, and the legacy return number is 7 only for the
  // last return. Other returns stop at 6: 9 of 12 gives 6, 12 of 12 gives 7, and 5 of 12 stays 5.
  // The rank is the angle times 0.006, rounded and then held within -128 to 127: -30000 gives -180
  // and so -128.
  const Case cases[] = {
      {9, 12, 40, -30000, 0x1, 6, 7, 0, -128},  // many returns squeezed into 3 bits, class above 31
      {12, 12, 9, 30000, 0x2, 7, 7, 9, 127},    // the last of many returns; angle clamped
      {5, 12, 31, 84, 0x4, 5, 7, 31, 1},        // 84 x 0.006 = 0.504 rounds to 1
      {3, 5, 32, 250, 0x8, 3, 5, 0, 2},         // 1.5 rounds away from zero
      {13, 14, 255, -250, 0x7, 6, 7, 0, -2},    // below the last of many returns
      {0, 0, 0, -83, 0xF, 0, 0, 0, 0},          // 0 of 0; -0.498 rounds to 0
      {15, 3, 1, 1, 0x0, 7, 3, 1, 0},           // return beyond the number of returns
  };
  const std::vector<LASitem> items = layout(6, 0);
  std::vector<LASpoint> points;
  LASpoint first = make_point(items);
  // No case uses the angle 7, so the angle already changes on the first coded point.
  first.extended_scan_angle = 7;
  points.push_back(first);
  for (const Case& c : cases)
  {
    // Starts from the previous point, so that only the fields set below differ between neighbours.
    LASpoint p = points.back();
    p.extended_return_number = c.return_number;
    p.extended_number_of_returns = c.number_of_returns;
    set_class(p, c.classification);
    p.extended_scan_angle = c.scan_angle;
    set_flags(p, c.flags);
    points.push_back(p);
  }
  const std::vector<LASpoint> decoded = round_trip(items, points, DECOMPRESS_SELECTIVE_ALL);
  ASSERT_EQ(decoded.size(), points.size());
  for (size_t i = 0; i < std::size(cases); i++)
  {
    const Case& c = cases[i];
    // Index 0 is the starting point that was pushed before the cases, so case i is found at i + 1.
    const LASpoint& d = decoded[i + 1];
    SCOPED_TRACE(testing::Message() << "return " << int(c.return_number) << " of " << int(c.number_of_returns));
    EXPECT_EQ(d.return_number, c.legacy_return);
    EXPECT_EQ(d.number_of_returns, c.legacy_returns);
    EXPECT_EQ(d.classification, c.legacy_class);
    EXPECT_EQ(d.scan_angle_rank, c.rank);
    // Flag bits 0 to 2 each have a legacy field. Bit 3 has none: for 0x8 all three legacy flags
    // are 0 and only the extended flags show it.
    EXPECT_EQ(d.synthetic_flag, c.flags & 1);
    EXPECT_EQ(d.keypoint_flag, (c.flags >> 1) & 1);
    EXPECT_EQ(d.withheld_flag, (c.flags >> 2) & 1);
    EXPECT_EQ(d.extended_classification_flags, c.flags);
  }
}

// A field whose layer is not requested has to keep the value of the chunk's first point in every
// decoded point, while the requested ones have to follow the original points.
TEST(Items14Point, SelectiveDecodingKeepsUnrequestedFieldsOfTheFirstPoint)
{
  struct Case
  {
    const char* name;
    U32 selective;
    // Tells for each field whether the original point (true) or the chunk's first point (false)
    // supplies the expected value.
    bool z_exact, gps_exact, intensity_exact;
  };
  const Case cases[] = {
      {"only the base layer", 0, false, false, false},
      {"Z and GPS time", DECOMPRESS_SELECTIVE_Z | DECOMPRESS_SELECTIVE_GPS_TIME, true, true, false},
      {"intensity alone", DECOMPRESS_SELECTIVE_INTENSITY, false, false, true},
  };
  const std::vector<LASitem> items = layout(6, 0);
  const std::vector<LASpoint> points = varied_points(items, 120, 11);
  const LASpoint& first = points[0];
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<LASpoint> decoded = round_trip(items, points, c.selective);
    ASSERT_EQ(decoded.size(), points.size());
    // Starts at 1, because point 0 is the reference for the unrequested fields and is not coded
    // itself.
    for (size_t i = 1; i < points.size(); i++)
    {
      const LASpoint& d = decoded[i];
      const LASpoint& p = points[i];
      SCOPED_TRACE(testing::Message() << "point " << i);
      // always decoded: X, Y, the returns and the scanner channel
      ASSERT_EQ(d.X, p.X);
      ASSERT_EQ(d.Y, p.Y);
      ASSERT_EQ(d.extended_return_number, p.extended_return_number);
      ASSERT_EQ(d.extended_number_of_returns, p.extended_number_of_returns);
      ASSERT_EQ(d.extended_scanner_channel, p.extended_scanner_channel);
      // The condition picks the point to compare with, so a field decoded without being requested
      // fails here just as a requested one that was left alone does.
      ASSERT_EQ(d.Z, (c.z_exact ? p : first).Z);
      ASSERT_EQ(gps_bits(d), gps_bits(c.gps_exact ? p : first));
      ASSERT_EQ(d.intensity, (c.intensity_exact ? p : first).intensity);
      // never requested here: the first point's values
      ASSERT_EQ(d.extended_classification, first.extended_classification);
      ASSERT_EQ(d.extended_classification_flags, first.extended_classification_flags);
      ASSERT_EQ(d.scan_direction_flag, first.scan_direction_flag);
      ASSERT_EQ(d.edge_of_flight_line, first.edge_of_flight_line);
      ASSERT_EQ(d.extended_scan_angle, first.extended_scan_angle);
      ASSERT_EQ(d.user_data, first.user_data);
      ASSERT_EQ(d.point_source_ID, first.point_source_ID);
    }
  }
}

// Layers 0 (base) and 1 (Z) must carry data, and layers 2 to 8 must take no bytes at all when
// their fields stay the same through the chunk.
TEST(Items14Point, OnlyCoordinatesChangingLeavesTheOtherLayersEmpty)
{
  const std::vector<LASitem> items = layout(6, 0);
  std::vector<LASpoint> points = varied_points(items, 1, 5);
  for (I32 i = 1; i < 80; i++)
  {
    LASpoint p = points.back();
    p.X += 3 * i;
    p.Y -= 7;
    // Steps run from -2 to 2, so Z also stands still now and then: i = 1 gives -1, i = 2 gives 0
    // and i = 4 gives 2.
    p.Z += (i % 5) - 2;
    points.push_back(p);
  }
  ChunkWriter writer(items);
  const std::vector<U8> chunk = writer.write(points.data(), static_cast<U32>(points.size()));
  // The chunk opens with a 4-byte point count and nine 4-byte layer sizes, which is the 4 + 36 in
  // the total below.
  const std::vector<U32> sizes = layer_sizes(chunk, 9);
  // An empty coded stream already takes 4 closing bytes, so only a size above 4 shows that changes
  // were coded.
  EXPECT_GT(sizes[0], 4u);
  EXPECT_GT(sizes[1], 4u);
  for (U32 layer = 2; layer < 9; layer++) EXPECT_EQ(sizes[layer], 0u) << "layer " << layer;
  // the chunk ends with the bytes of the two kept layers
  EXPECT_EQ(chunk.size(), 4 + 36 + sizes[0] + sizes[1]);

  ChunkReader reader(items, DECOMPRESS_SELECTIVE_ALL);
  std::vector<LASpoint> decoded;
  ASSERT_TRUE(reader.read(chunk, points[0], decoded));
  for (size_t i = 0; i < points.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
}

// Changes one field at a time and expects exactly one of layers 2 to 8 to have a size other than
// 0.
TEST(Items14Point, EachChangingFieldKeepsOnlyItsOwnLayer)
{
  struct Case
  {
    const char* name;
    U32 layer;
    void (*change)(LASpoint& p, I32 i);
  };
  // The point source moves only on every fourth point (i / 4), so its layer must also be kept when
  // most neighbours are equal. The overlap flag is bit 3, value 8, and alternates between set and
  // clear.
  const Case cases[] = {
      {"classification", 2, [](LASpoint& p, I32 i) { set_class(p, static_cast<U8>(i)); }},
      {"overlap flag", 3, [](LASpoint& p, I32 i) { set_flags(p, (i % 2) ? 8 : 0); }},
      {"intensity", 4, [](LASpoint& p, I32 i) { p.intensity = static_cast<U16>(i * 100); }},
      {"scan angle", 5, [](LASpoint& p, I32 i) { p.extended_scan_angle = static_cast<I16>(-i); }},
      {"user data", 6, [](LASpoint& p, I32 i) { p.user_data = static_cast<U8>(i); }},
      {"point source", 7, [](LASpoint& p, I32 i) { p.point_source_ID = static_cast<U16>(i / 4); }},
      {"GPS time", 8, [](LASpoint& p, I32 i) { p.gps_time = 7.5 + i; }},
  };
  const std::vector<LASitem> items = layout(6, 0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<LASpoint> points = varied_points(items, 1, 9);
    for (I32 i = 1; i < 40; i++)
    {
      LASpoint p = points.back();
      c.change(p, i);
      points.push_back(p);
    }
    ChunkWriter writer(items);
    const std::vector<U32> sizes = layer_sizes(writer.write(points.data(), static_cast<U32>(points.size())), 9);
    // Checks both directions: the changed field's layer must be there and the other six must be
    // empty. Layers 0 and 1 are left out because they hold closing bytes even when nothing
    // changes.
    for (U32 layer = 2; layer < 9; layer++) EXPECT_EQ(sizes[layer] != 0, layer == c.layer) << "layer " << layer;
    const std::vector<LASpoint> decoded = round_trip(items, points, DECOMPRESS_SELECTIVE_ALL);
    for (size_t i = 0; i < points.size(); i++) ASSERT_EQ(record(decoded[i]), record(points[i])) << "point " << i;
  }
}
