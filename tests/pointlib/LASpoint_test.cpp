/*
 * Checks how a LASpoint lays out, stores, converts and copies the values of one LAS point. An init
 * call, by point type or by item list, decides which field blocks the point has and points each
 * item at its block. copy_from and copy_to then move a raw record through those blocks, and
 * assignment carries values between points whose layouts may differ. Two layouts run through the
 * tests: legacy types 0 to 5 and extended types 6 to 10, whose fields are wider, so conversions
 * must clamp, scale or drop values. The helpers at the top are shared, and fill_values needs an
 * initialised point to reach the extra bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pointlib/LASpoint.hpp"

namespace {

// item types of each point type at its minimum record length
const std::vector<std::vector<I32>> standard_items = {
    {LASitem::POINT10},
    {LASitem::POINT10, LASitem::GPSTIME11},
    {LASitem::POINT10, LASitem::RGB12},
    {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12},
    {LASitem::POINT10, LASitem::GPSTIME11, LASitem::WAVEPACKET13},
    {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12, LASitem::WAVEPACKET13},
    {LASitem::POINT14},
    {LASitem::POINT14, LASitem::RGB14},
    {LASitem::POINT14, LASitem::RGBNIR14},
    {LASitem::POINT14, LASitem::WAVEPACKET14},
    {LASitem::POINT14, LASitem::RGBNIR14, LASitem::WAVEPACKET14},
};
// Indexed by point type and equal to the sum of the item sizes above: POINT10 is 20 bytes, POINT14
// 30, GPS time 8, colour 6 (8 with near infrared) and a wave packet 29. Type 5 is thus 20 + 8 + 6
// + 29 = 63. Both tables need a new entry, in the same position, if a point type is added.
const U16 minimum_length[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// sets every value field to something other than its default
void fill_values(LASpoint& p)
{
  p.X = 123456;
  p.Y = -654321;
  p.Z = 777;
  p.intensity = 4321;
  p.return_number = 2;
  p.number_of_returns = 3;
  p.scan_direction_flag = 1;
  p.edge_of_flight_line = 1;
  p.classification = 9;
  p.synthetic_flag = 1;
  p.keypoint_flag = 0;
  p.withheld_flag = 1;
  p.scan_angle_rank = 6;
  p.user_data = 17;
  p.point_source_ID = 4711;
  // The extended values must agree with the legacy ones above, because reading an extended record
  // derives the legacy fields again. 1000 units of 0.006 degrees are the 6 degrees of
  // scan_angle_rank, and 0xD is binary 1101, which has the synthetic and withheld bits set and the
  // keypoint bit clear. If they disagreed, the round trip of types 6 to 10 would fail in its first
  // 20 bytes.
  p.extended_scan_angle = 1000;
  p.extended_scanner_channel = 3;
  p.extended_classification_flags = 0xD;
  p.extended_classification = 9;
  p.extended_return_number = 2;
  p.extended_number_of_returns = 3;
  p.gps_time = 123456.789;
  p.rgb[0] = 1000;
  p.rgb[1] = 2000;
  p.rgb[2] = 3000;
  p.rgb[3] = 4000;
  p.wavepacket.index = 1;
  // Larger than 32 bits can hold, so a truncated offset would show up in the round trip.
  p.wavepacket.offset = 99999999999ull;
  p.wavepacket.size = 256;
  p.wavepacket.location = 12.5f;
  p.wavepacket.xt = 0.25f;
  p.wavepacket.yt = -0.5f;
  p.wavepacket.zt = 1.0f;
  // Runs only as far as init made room, so a point without extra bytes is left alone. Byte 1
  // becomes 0xA1, a value the copy construction test relies on.
  for (I32 i = 0; i < p.extra_byte_count; i++) p.extra_bytes[i] = static_cast<U8>(0xA0 + i);
}

}  // namespace

TEST(LASpoint, InitByPointTypeLaysOutTheItems)
{
  // The point keeps the address of the quantizer, as checked below, so the quantizer has to
  // outlive the points that use it.
  const LASquantizer quantizer;
  for (U8 type = 0; type <= 10; type++)
  {
    // Bytes beyond the minimum length become one trailing extra-bytes item. With 0 extra bytes
    // there must be no such item at all, rather than an empty one.
    for (U16 extra : {U16(0), U16(4)})
    {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " extra " << extra);
      LASpoint point;
      ASSERT_TRUE(point.init(&quantizer, type, static_cast<U16>(minimum_length[type] + extra)));
      std::vector<I32> expected = standard_items[type];
      if (extra) expected.push_back(type >= 6 ? LASitem::BYTE14 : LASitem::BYTE);
      // Stops the test on a mismatch, since the loop below indexes both lists by this count.
      ASSERT_EQ(point.num_items, expected.size());
      for (U32 i = 0; i < point.num_items; i++)
      {
        EXPECT_EQ(point.items[i].type, expected[i]);
        // Init by point type gives version 0, while init from an item list keeps the version it is
        // handed.
        EXPECT_EQ(point.items[i].version, 0);
      }
      EXPECT_EQ(point.record_size, U32(minimum_length[type] + extra));
      EXPECT_EQ(point.extra_byte_count, extra);
      EXPECT_EQ(point.has_gps_time, type != 0 && type != 2);
      EXPECT_EQ(point.has_rgb, type == 2 || type == 3 || type == 5 || type == 7 || type == 8 || type == 10);
      EXPECT_EQ(point.has_nir, type == 8 || type == 10);
      EXPECT_EQ(point.has_wavepacket, type == 4 || type == 5 || type == 9 || type == 10);
      EXPECT_EQ(point.extended_layout, type >= 6 ? 1 : 0);
      EXPECT_EQ(point.quantizer, &quantizer);
      // every item points at the field block it fills
      for (U32 i = 0; i < point.num_items; i++)
      {
        // The pointers must lead into this very object, which is why they are compared with the
        // addresses of its own members. Colour shares one block whether it has three or four
        // channels.
        const U8* block = point.point[i];
        switch (point.items[i].type)
        {
        case LASitem::POINT10:
        case LASitem::POINT14: EXPECT_EQ(block, reinterpret_cast<U8*>(&point.X)); break;
        case LASitem::GPSTIME11: EXPECT_EQ(block, reinterpret_cast<U8*>(&point.gps_time)); break;
        case LASitem::RGB12:
        case LASitem::RGB14:
        case LASitem::RGBNIR14: EXPECT_EQ(block, reinterpret_cast<U8*>(point.rgb)); break;
        case LASitem::WAVEPACKET13:
        case LASitem::WAVEPACKET14: EXPECT_EQ(block, reinterpret_cast<U8*>(&point.wavepacket)); break;
        default: EXPECT_EQ(block, point.extra_bytes); break;
        }
      }
    }
  }
}

TEST(LASpoint, InitRefusesAnUnknownPointTypeWithItsMessage)
{
  LASpoint point;
  const LASquantizer quantizer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(point.init(&quantizer, 11, 20));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unknown point type 11 with point size 20\n");
  // A refused init leaves the point without items, not with a partly built list.
  EXPECT_EQ(point.num_items, 0);
  EXPECT_EQ(point.items, nullptr);
}

TEST(LASpoint, InitFromItemListRefusesItemsItCannotPlace)
{
  struct Case
  {
    const char* what;
    std::vector<LASitem> items;
    bool ok;
    U32 record_size;
  };
  // Version 2 differs from the 0 that init by point type sets, so the check below can tell that
  // the version came from the list.
  auto item = [](I32 type, U16 size) {
    LASitem i;
    i.type = type;
    i.size = size;
    i.version = 2;
    return i;
  };
  // Accepted lists give the sum of their item sizes, such as 30 + 6 + 3 = 39. The refused ones
  // have an unknown type, a fixed-size item of the wrong size, an empty BYTE item or a second
  // extra-bytes item.
  const Case cases[] = {
      {"LAS 1.4 point with colour and extra bytes",
       {item(LASitem::POINT14, 30), item(LASitem::RGB14, 6), item(LASitem::BYTE14, 3)},
       true,
       39},
      {"legacy point with extra bytes", {item(LASitem::POINT10, 20), item(LASitem::BYTE, 1)}, true, 21},
      {"unknown item type", {item(LASitem::POINT10, 20), item(3, 4)}, false, 0},
      {"POINT10 of 19 bytes", {item(LASitem::POINT10, 19)}, false, 0},
      {"wave packet of 30 bytes", {item(LASitem::POINT10, 20), item(LASitem::WAVEPACKET13, 30)}, false, 0},
      {"BYTE of 0 bytes", {item(LASitem::POINT10, 20), item(LASitem::BYTE, 0)}, false, 0},
      {"two extra-bytes items", {item(LASitem::POINT10, 20), item(LASitem::BYTE, 2), item(LASitem::BYTE, 2)}, false, 0},
  };
  const LASquantizer quantizer;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASpoint point;
    EXPECT_EQ(point.init(&quantizer, static_cast<U32>(c.items.size()), c.items.data()), c.ok);
    // Most refused lists start with a valid POINT10, so a size of 0 shows that items accepted
    // before the bad one are undone as well.
    EXPECT_EQ(point.record_size, c.record_size);
    if (c.ok)
    {
      EXPECT_EQ(point.num_items, c.items.size());
      EXPECT_EQ(point.items[0].version, 2);
    }
    else
    {
      EXPECT_EQ(point.num_items, 0);
      EXPECT_EQ(point.point, nullptr);
      EXPECT_EQ(point.extra_bytes, nullptr);
    }
  }
}

// The value fields must start at the address of the object and be packed like the file record, in
// little-endian order. Moving or inserting a member among them breaks this.
TEST(LASpoint, FirstTwentyBytesAreThePOINT10Record)
{
  LASpoint point;
  point.X = 1;
  point.Y = -2;
  point.Z = 0x01020304;
  point.intensity = 0x1234;
  point.return_number = 2;
  point.number_of_returns = 3;
  point.scan_direction_flag = 1;
  point.classification = 6;
  point.keypoint_flag = 1;
  point.withheld_flag = 1;
  point.scan_angle_rank = -15;
  point.user_data = 7;
  point.point_source_ID = 0xBEEF;
  // Bytes 14 and 15 hold bit fields, filled from the low bit up. Return 2, plus 3 returns shifted
  // by 3, plus the scan direction in bit 6 gives 0x02 + 0x18 + 0x40 = 0x5A. Class 6 with keypoint
  // in bit 6 and withheld in bit 7 gives 0xC6, and the angle -15 is 0xF1.
  const U8 expected[20] = {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03,
                           0x02, 0x01, 0x34, 0x12, 0x5A, 0xC6, 0xF1, 0x07, 0xEF, 0xBE};
  EXPECT_EQ(std::memcmp(&point, expected, 20), 0);
}

TEST(LASpoint, RecordRoundTripKeepsEveryField)
{
  const LASquantizer quantizer;
  for (U8 type = 0; type <= 10; type++)
  {
    SCOPED_TRACE(int(type));
    LASpoint source;
    ASSERT_TRUE(source.init(&quantizer, type, static_cast<U16>(minimum_length[type] + 3)));
    fill_values(source);
    std::vector<U8> record(source.record_size);
    source.copy_to(record.data());

    // A fresh point still has its default values, so whatever matches below beyond the defaults
    // came through the record.
    LASpoint target;
    ASSERT_TRUE(target.init(&quantizer, type, static_cast<U16>(minimum_length[type] + 3)));
    target.copy_from(record.data());
    // For types 6 to 10 these 20 bytes are not in the record as such: copy_from rebuilds the
    // legacy fields from the extended ones.
    EXPECT_EQ(std::memcmp(&target, &source, 20), 0);
    EXPECT_EQ(std::memcmp(target.extra_bytes, source.extra_bytes, 3), 0);
    if (source.has_gps_time)
    {
      EXPECT_EQ(target.gps_time, source.gps_time);
    }
    if (source.has_rgb)
    {
      // Compares four 16-bit channels with near infrared and three without, since the fourth is
      // then not part of the record.
      EXPECT_EQ(std::memcmp(target.rgb, source.rgb, source.has_nir ? 8 : 6), 0);
    }
    if (source.has_wavepacket)
    {
      // 29 is the packed size of a wave packet: 1 byte of index, 8 of offset, 4 of size and four
      // 4-byte floats.
      EXPECT_EQ(std::memcmp(&target.wavepacket, &source.wavepacket, 29), 0);
    }
    // The 20-byte POINT10 has no room for these fields, so they are compared only for the extended
    // types.
    if (type >= 6)
    {
      EXPECT_EQ(target.extended_scan_angle, source.extended_scan_angle);
      EXPECT_EQ(target.extended_scanner_channel, source.extended_scanner_channel);
      EXPECT_EQ(target.extended_classification_flags, source.extended_classification_flags);
      EXPECT_EQ(target.extended_classification, source.extended_classification);
      EXPECT_EQ(target.extended_return_number, source.extended_return_number);
      EXPECT_EQ(target.extended_number_of_returns, source.extended_number_of_returns);
    }
  }
}

TEST(LASpoint, CopyFromReadsTheLAS14Record)
{
  // Byte 14, 0xC9, is return 9 in the low half and 12 returns in the high half. Byte 15, 0xED,
  // holds the flags 0xD in its low half, then channel 2 in two bits, then scan direction and edge
  // of flight line. Bytes 18 and 19, 0xF63C, are the scan angle -2500, and the last eight are the
  // double 1.5.
  const U8 record[30] = {0x0A, 0,    0,    0,    0x14, 0,    0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xF4, 0x01, 0xC9,
                         0xED, 0x28, 0x03, 0x3C, 0xF6, 0x02, 0x01, 0, 0,    0,    0,    0,    0,    0xF8, 0x3F};
  const LASquantizer quantizer;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 6, 30));
  // Class 40 does not fit the five legacy bits and must read as 0. Starting from 31 proves that
  // copy_from clears the old value instead of leaving it.
  point.classification = 31;
  point.copy_from(record);
  EXPECT_EQ(point.X, 10);
  EXPECT_EQ(point.Y, 20);
  EXPECT_EQ(point.Z, -1);
  EXPECT_EQ(point.intensity, 500);
  EXPECT_EQ(point.extended_return_number, 9);
  EXPECT_EQ(point.extended_number_of_returns, 12);
  EXPECT_EQ(point.return_number, 6);
  EXPECT_EQ(point.number_of_returns, 7);
  EXPECT_EQ(point.extended_classification_flags, 0xD);
  EXPECT_EQ(point.synthetic_flag, 1);
  EXPECT_EQ(point.keypoint_flag, 0);
  EXPECT_EQ(point.withheld_flag, 1);
  EXPECT_EQ(point.extended_scanner_channel, 2);
  EXPECT_EQ(point.scan_direction_flag, 1);
  EXPECT_EQ(point.edge_of_flight_line, 1);
  EXPECT_EQ(point.extended_classification, 40);
  EXPECT_EQ(point.classification, 0);
  EXPECT_EQ(point.user_data, 3);
  EXPECT_EQ(point.extended_scan_angle, -2500);
  EXPECT_EQ(point.scan_angle_rank, -15);
  EXPECT_EQ(point.point_source_ID, 0x0102);
  EXPECT_EQ(point.gps_time, 1.5);

  U8 written[30];
  point.copy_to(written);
  // Byte equality shows that copy_to writes the extended fields: the capped legacy 6 of 7 could
  // not give back 9 of 12.
  EXPECT_EQ(std::memcmp(written, record, 30), 0);
}

TEST(LASpoint, CopyFromDerivesTheLegacyFields)
{
  struct Case
  {
    U8 return_byte;
    U8 classification;
    I16 scan_angle;
    U8 legacy_return;
    U8 legacy_returns;
    U8 legacy_class;
    I8 legacy_angle;
  };
  // With more than 7 returns the legacy count is 7, the last return becomes 7 and any other is
  // capped at 6, so 7 of 8 becomes 6 of 7. Classes above 31 become 0. Angles are multiplied by
  // 0.006, rounded half away from zero and clamped to a signed byte: 250 gives 1.5 and so 2, while
  // 30000 gives 180 and so 127.
  const Case cases[] = {
      {0xC9, 9, 30000, 6, 7, 9, 127},      // return 9 of 12, 180 degrees
      {0xCC, 31, -30000, 7, 7, 31, -128},  // 12 of 12
      {0xC5, 32, 250, 5, 7, 0, 2},         // 5 of 12
      {0x53, 0, -250, 3, 5, 0, -2},        // 3 of 5
      {0x87, 255, 0, 6, 7, 0, 0},          // 7 of 8
  };
  const LASquantizer quantizer;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.return_byte));
    U8 record[30] = {};
    record[14] = c.return_byte;
    record[16] = c.classification;
    // Copies the two bytes in host order, which matches the record on a little-endian machine, and
    // avoids writing an I16 through a byte pointer.
    std::memcpy(record + 18, &c.scan_angle, 2);
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, 6, 30));
    point.copy_from(record);
    EXPECT_EQ(point.return_number, c.legacy_return);
    EXPECT_EQ(point.number_of_returns, c.legacy_returns);
    EXPECT_EQ(point.classification, c.legacy_class);
    EXPECT_EQ(point.extended_classification, c.classification);
    EXPECT_EQ(point.scan_angle_rank, c.legacy_angle);
  }
}

TEST(LASpoint, AssigningLegacyToExtendedDerivesTheExtendedFields)
{
  const LASquantizer quantizer;
  LASpoint legacy;
  ASSERT_TRUE(legacy.init(&quantizer, 1, 28));
  // Assignment turns degrees back into units of 0.006 degrees: -15 / 0.006 = -2500.
  legacy.scan_angle_rank = -15;
  legacy.return_number = 2;
  legacy.number_of_returns = 3;
  legacy.classification = 6;
  legacy.synthetic_flag = 1;
  legacy.gps_time = 42.0;

  LASpoint extended;
  ASSERT_TRUE(extended.init(&quantizer, 6, 30));
  // A preset other than 0, so that the 0 expected below must come from the assignment. The
  // synthetic mark of the source arrives in synthetic_flag only.
  extended.extended_classification_flags = 8;
  extended = legacy;
  EXPECT_EQ(extended.extended_scan_angle, -2500);
  EXPECT_EQ(extended.extended_return_number, 2);
  EXPECT_EQ(extended.extended_number_of_returns, 3);
  EXPECT_EQ(extended.extended_classification, 6);
  EXPECT_EQ(extended.extended_classification_flags, 0);
  EXPECT_EQ(extended.synthetic_flag, 1);
  EXPECT_EQ(extended.gps_time, 42.0);
  // Assignment brings values, not the layout: the target stays extended although its source is
  // legacy.
  EXPECT_EQ(extended.extended_layout, 1);

  // one degree becomes 166.67 units and rounds away from zero
  legacy.scan_angle_rank = 1;
  extended = legacy;
  EXPECT_EQ(extended.extended_scan_angle, 167);
}

TEST(LASpoint, AssigningExtendedToLegacyCopiesButKeepsTheLayout)
{
  const LASquantizer quantizer;
  LASpoint extended;
  ASSERT_TRUE(extended.init(&quantizer, 6, 30));
  fill_values(extended);
  // Differs from the legacy class 9 set by fill_values, so the check can tell a copied extended
  // class from one derived from the legacy field.
  extended.extended_classification = 40;

  LASpoint legacy;
  ASSERT_TRUE(legacy.init(&quantizer, 0, 20));
  legacy = extended;
  EXPECT_EQ(legacy.extended_layout, 0);
  EXPECT_EQ(legacy.extended_classification, 40);
  EXPECT_EQ(legacy.extended_scan_angle, 1000);
  EXPECT_EQ(legacy.extended_scanner_channel, 3);
  EXPECT_EQ(legacy.extended_classification_flags, 0xD);
  EXPECT_EQ(legacy.X, extended.X);
  // copied whatever the target's own layout says
  EXPECT_EQ(legacy.gps_time, extended.gps_time);
}

TEST(LASpoint, AssigningCopiesOptionalBlocksTheSourceHas)
{
  const LASquantizer quantizer;
  LASpoint plain;
  ASSERT_TRUE(plain.init(&quantizer, 0, 20));
  plain.X = 5;
  // Type 0 has neither GPS time nor colour, so these values are set in the members but must not
  // reach the target.
  plain.gps_time = 1.0;
  plain.rgb[0] = 1;
  plain.deleted_flag = 1;

  LASpoint target;
  ASSERT_TRUE(target.init(&quantizer, 10, 67));
  fill_values(target);
  target = plain;
  EXPECT_EQ(target.X, 5);
  EXPECT_EQ(target.deleted_flag, 1u);
  // Blocks the source lacks keep what the target had before, instead of being reset to defaults.
  EXPECT_EQ(target.gps_time, 123456.789);
  EXPECT_EQ(target.rgb[0], 1000);
  EXPECT_EQ(U32(target.wavepacket.size), 256u);

  LASpoint coloured;
  ASSERT_TRUE(coloured.init(&quantizer, 2, 26));
  coloured.rgb[0] = 7;
  coloured.rgb[1] = 8;
  coloured.rgb[2] = 9;
  // Type 2 has three colour channels. The fourth is set here only to show that it is not copied,
  // so the target keeps its 4000.
  coloured.rgb[3] = 10;
  target = coloured;
  EXPECT_EQ(target.rgb[0], 7);
  EXPECT_EQ(target.rgb[2], 9);
  EXPECT_EQ(target.rgb[3], 4000);
}

TEST(LASpoint, AssigningCopiesExtraBytesOnlyAsFarAsBothHaveThem)
{
  const LASquantizer quantizer;
  LASpoint eight;
  // POINT10 takes 20 bytes, so a record of 28 leaves 8 extra bytes and one of 24 leaves 4.
  ASSERT_TRUE(eight.init(&quantizer, 0, 28));
  LASpoint four;
  ASSERT_TRUE(four.init(&quantizer, 0, 24));
  for (int i = 0; i < 8; i++) eight.extra_bytes[i] = static_cast<U8>(10 + i);
  for (int i = 0; i < 4; i++) four.extra_bytes[i] = static_cast<U8>(90 + i);

  LASpoint shorter;
  ASSERT_TRUE(shorter.init(&quantizer, 0, 24));
  shorter = eight;
  EXPECT_EQ(std::vector<U8>(shorter.extra_bytes, shorter.extra_bytes + 4), (std::vector<U8>{10, 11, 12, 13}));

  // Only the first 4 bytes are overwritten. The tail 14 to 17 stays as it was and is not zeroed.
  eight = four;
  EXPECT_EQ(std::vector<U8>(eight.extra_bytes, eight.extra_bytes + 8),
            (std::vector<U8>{90, 91, 92, 93, 14, 15, 16, 17}));

  LASpoint none;
  ASSERT_TRUE(none.init(&quantizer, 0, 20));
  none = eight;
  // Assignment never gives the target room for extra bytes; that is settled by init.
  EXPECT_EQ(none.extra_bytes, nullptr);
}

TEST(LASpoint, CopyConstructionGivesAnIndependentPointWithItsOwnLayout)
{
  const LASquantizer quantizer;
  LASpoint original;
  // Type 8 needs 38 bytes, so 40 leaves 2 extra bytes. The items are POINT14, RGBNIR14 and BYTE14,
  // which puts the extra bytes at index 2.
  ASSERT_TRUE(original.init(&quantizer, 8, 40));
  fill_values(original);
  original.deleted_flag = 1;

  LASpoint copy(original);
  EXPECT_EQ(copy.num_items, original.num_items);
  EXPECT_EQ(copy.record_size, 40u);
  // Unlike assignment, copy construction takes over the layout too, but its block pointers must be
  // set anew. Pointers copied as they are would lead into the original's fields.
  EXPECT_EQ(copy.point[0], reinterpret_cast<U8*>(&copy.X));
  EXPECT_EQ(copy.point[2], copy.extra_bytes);
  EXPECT_NE(copy.extra_bytes, original.extra_bytes);
  EXPECT_EQ(copy.extra_bytes[1], original.extra_bytes[1]);
  EXPECT_EQ(copy.extended_layout, 1);
  EXPECT_EQ(copy.deleted_flag, 1u);
  EXPECT_EQ(copy.rgb[3], 4000);
  EXPECT_EQ(copy.extended_scan_angle, 1000);
  // Writing to the copy must not show in the original, which proves that the two have separate
  // extra-byte buffers.
  copy.extra_bytes[1] = 0;
  EXPECT_EQ(original.extra_bytes[1], 0xA1);
}

TEST(LASpoint, CleanResetsValuesAndLayout)
{
  const LASquantizer quantizer;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 10, 70));
  fill_values(point);
  point.deleted_flag = 1;
  point.clean();
  const LASpoint fresh;
  // Compares every byte in front of the extra_bytes member with a default point, so the members
  // placed before it are covered without being named. The pointers and counts are then checked one
  // by one.
  EXPECT_EQ(std::memcmp(&point, &fresh, offsetof(LASpoint, extra_bytes)), 0);
  // The default is return 1 of 1, not 0, so clean cannot simply zero the memory.
  EXPECT_EQ(point.return_number, 1);
  EXPECT_EQ(point.extended_number_of_returns, 1);
  EXPECT_EQ(point.extra_bytes, nullptr);
  EXPECT_EQ(point.items, nullptr);
  EXPECT_EQ(point.point, nullptr);
  EXPECT_EQ(point.num_items, 0);
  EXPECT_EQ(point.record_size, 0u);
  EXPECT_EQ(point.has_wavepacket, 0);
}

TEST(LASpoint, CoordinatesGoThroughTheQuantizer)
{
  struct Case
  {
    F64 scale;
    F64 offset;
    F64 x;
    I32 X;
  };
  // X is (x - offset) / scale, rounded half away from zero: (9.75 - 10) / 0.5 = -0.5 gives -1, and
  // (1234.567 - 1000) / 0.01 = 23456.7 gives 23457. Results outside the I32 range are clamped to
  // its ends, and NaN gives 0. The lowest I32 is written as a subtraction because 2147483648 does
  // not fit an int.
  const Case cases[] = {
      {0.5, 0.0, 0.25, 1},
      {0.5, 0.0, -0.25, -1},
      {0.5, 0.0, 0.2, 0},
      {0.5, 10.0, 9.75, -1},
      {0.5, 10.0, 10.25, 1},
      {0.01, 1000.0, 1234.567, 23457},
      {0.01, 0.0, 1e12, 2147483647},
      {0.01, 0.0, -1e12, -2147483647 - 1},
      {0.01, 0.0, std::nan(""), 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.x);
    LASquantizer quantizer;
    quantizer.x_scale_factor = c.scale;
    quantizer.x_offset = c.offset;
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, 0, 20));
    point.set_x(c.x);
    EXPECT_EQ(point.X, c.X);
  }
  LASquantizer quantizer;
  quantizer.z_scale_factor = 0.5;
  quantizer.z_offset = 10.0;
  LASpoint point;
  ASSERT_TRUE(point.init(&quantizer, 0, 20));
  // The way back is Z * scale + offset, 3 * 0.5 + 10 = 11.5. These values are exact in binary, so
  // a plain equality check is enough.
  point.Z = 3;
  EXPECT_EQ(point.get_z(), 11.5);
}
