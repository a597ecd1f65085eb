/*
 * Raw LAS items are checked here at three levels: single item coders over in-memory byte streams,
 * the conversion between a 30-byte POINT14 record and a LASpoint, and whole records moved by a
 * RawRecordLayout. Expected records are built field by field in a helper, so the coders are
 * compared with bytes they did not produce themselves. The layout tests fill records or points
 * with random bytes and send them through two routes, or there and back, which must agree byte for
 * byte. A LASpoint has to be initialised as a type 6 point before it is read into as an extended
 * point; one left as constructed is written as a legacy point.
 */
#include "codec/LASreadItemRaw.hpp"
#include "codec/LASwriteItemRaw.hpp"
#include "codec/raw_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/point_cloud_generator.hpp"

namespace {

// Type and size are taken as given and not checked against each other, so the tests can also build
// items that no coder knows, such as type 99.
LASitem item_of(I32 type, U16 size)
{
  LASitem item;
  item.type = type;
  item.size = size;
  item.version = 0;
  return item;
}

// The bytes are copied out, so the result stays valid after the stream is gone; write_point14
// relies on this when it returns the content of a local stream.
std::vector<U8> bytes_of(const ByteStreamOutArrayLE& out)
{
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

// a 30-byte POINT14 record from its fields
std::vector<U8> point14_record(I32 x, I32 y, I32 z, U16 intensity, U8 return_number, U8 number_of_returns, U8 flags,
                               U8 classification, U8 user_data, I16 scan_angle, U16 point_source_ID, F64 gps_time)
{
  // The fields are packed without padding, so some sit at unaligned offsets, such as the 8-byte
  // GPS time at 22. Copying with memcpy avoids unaligned access and stores each value in the byte
  // order of the host.
  std::vector<U8> record(30);
  std::memcpy(&record[0], &x, 4);
  std::memcpy(&record[4], &y, 4);
  std::memcpy(&record[8], &z, 4);
  std::memcpy(&record[12], &intensity, 2);
  // The return number takes the low four bits and the number of returns the high four: return 3 of
  // 5 gives 0x53. Both must be at most 15, as a larger return number would spill into the count.
  record[14] = static_cast<U8>(return_number | (number_of_returns << 4));
  record[15] = flags;
  record[16] = classification;
  record[17] = user_data;
  std::memcpy(&record[18], &scan_angle, 2);
  std::memcpy(&record[20], &point_source_ID, 2);
  std::memcpy(&record[22], &gps_time, 8);
  return record;
}

// reads one POINT14 record into an extended point
void read_point14(const std::vector<U8>& record, LASpoint* point)
{
  // The caller must have initialised the point already, since only the record's fields are read
  // into it here and no layout is chosen.
  ByteStreamInArrayLE in;
  in.setBuffer(record.data(), static_cast<I64>(record.size()));
  LASitemReaderRawPOINT14 reader;
  reader.bind(&in);
  U32 context = 0;
  reader.read(reinterpret_cast<U8*>(point), context);
}

std::vector<U8> write_point14(const LASpoint& point)
{
  ByteStreamOutArrayLE out;
  LASitemWriterRawPOINT14 writer;
  writer.bind(&out);
  U32 context = 0;
  // This is an EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. After a failed write the caller still gets whatever bytes reached
  // the stream.
  EXPECT_TRUE(writer.write(reinterpret_cast<const U8*>(&point), context));
  return bytes_of(out);
}

// The item blocks of one point: a LAS 1.4 point for the POINT14 item, plain bytes for the others.
struct ItemBlocks
{
  // All POINT14 items share the one point, so a list should hold at most one of them. That item
  // still gets a block, which stays unused and zero, so that blocks[i] and pointers[i] both belong
  // to item i.
  explicit ItemBlocks(const std::vector<LASitem>& items)
  {
    point.reset(new LASpoint());
    point->init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr);
    for (const LASitem& item : items)
    {
      // The outer vector may reallocate while it grows, but that moves the inner vectors and keeps
      // their heap buffers, so the addresses collected in pointers remain valid.
      blocks.emplace_back(item.size, 0);
      pointers.push_back(item.type == LASitem::POINT14 ? reinterpret_cast<U8*>(point.get()) : blocks.back().data());
    }
  }
  std::unique_ptr<LASpoint> point;
  std::vector<std::vector<U8>> blocks;
  // Borrowed addresses, one for each item in list order, into the point or the blocks above; they
  // are valid as long as this object lives.
  std::vector<U8*> pointers;
};

}  // namespace

TEST(RawItems, ByteCopyItemsRoundTripTheirExactSize)
{
  struct Case
  {
    const char* name;
    LASitem item;
    // The expected size is stated apart from item.size, so the check does not depend on the value
    // the coder was given.
    U32 bytes;
  };
  const std::vector<Case> cases = {
      {"POINT10", item_of(LASitem::POINT10, 20), 20},
      {"GPSTIME11", item_of(LASitem::GPSTIME11, 8), 8},
      {"RGB12", item_of(LASitem::RGB12, 6), 6},
      {"RGB14", item_of(LASitem::RGB14, 6), 6},
      {"RGBNIR14", item_of(LASitem::RGBNIR14, 8), 8},
      {"WAVEPACKET13", item_of(LASitem::WAVEPACKET13, 29), 29},
      {"WAVEPACKET14", item_of(LASitem::WAVEPACKET14, 29), 29},
      {"BYTE", item_of(LASitem::BYTE, 5), 5},
      {"BYTE14", item_of(LASitem::BYTE14, 300), 300},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LASitemWriterRaw> writer(create_raw_item_writer(c.item));
    std::unique_ptr<LASitemReaderRaw> reader(create_raw_item_reader(c.item));
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);

    // two items back to back, then a guard byte that nobody may touch
    std::vector<U8> first(c.bytes + 1), second(c.bytes + 1);
    for (U32 i = 0; i < c.bytes; i++)
    {
      // The two items differ in their bytes, so a reader that failed to advance would return the
      // first item twice. Both patterns wrap in the 300-byte case: at i = 256 the second one is
      // back at 255.
      first[i] = static_cast<U8>(i * 7 + 1);
      second[i] = static_cast<U8>(255 - i);
    }
    ByteStreamOutArrayLE out;
    writer->bind(&out);
    U32 context = 0;
    EXPECT_TRUE(writer->write(first.data(), context));
    EXPECT_TRUE(writer->write(second.data(), context));
    std::vector<U8> written = bytes_of(out);
    // The size has to be asserted before the comparisons below, which read 2 * c.bytes bytes from
    // the buffer. It also catches a writer that adds padding or copies the extra byte.
    ASSERT_EQ(written.size(), 2u * c.bytes);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + c.bytes, written.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + c.bytes, written.begin() + c.bytes));

    ByteStreamInArrayLE in;
    in.setBuffer(written.data(), static_cast<I64>(written.size()));
    reader->bind(&in);
    // One byte more than the item, filled with 0xEE: a reader that copies too much overwrites the
    // last byte, which is checked after both reads.
    std::vector<U8> item(c.bytes + 1, 0xEE);
    reader->read(item.data(), context);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + c.bytes, item.begin()));
    reader->read(item.data(), context);
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + c.bytes, item.begin()));
    EXPECT_EQ(item[c.bytes], 0xEE);

    // the stream is exhausted: the reader passes the end-of-data value on
    EXPECT_THROW(reader->read(item.data(), context), int);
  }
}

TEST(RawItems, TruncatedItemThrowsTheEndOfDataValue)
{
  // One byte short of the 20 that a POINT10 item needs, so the read starts with data available and
  // runs out inside the item.
  const std::vector<U8> bytes(19, 0x11);
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), 19);
  LASitemReaderRawPOINT10 reader;
  reader.bind(&in);
  U8 item[20];
  U32 context = 0;
  // Starting from 0 makes the test fail when nothing is thrown at all. An exception of another
  // type passes the handler and is reported by the test framework.
  int thrown = 0;
  try
  {
    reader.read(item, context);
  }
  catch (int value)
  {
    thrown = value;
  }
  EXPECT_EQ(thrown, -1);
}

TEST(RawItems, UnknownItemTypesHaveNoRawCoder)
{
  // Both factories must answer with null for such a type, and a caller has to check for that
  // before it binds a stream.
  for (I32 type : {1, 2, 3, 4, 5, 15, -1})
  {
    SCOPED_TRACE(type);
    LASitem item = item_of(type, 4);
    std::unique_ptr<LASitemReaderRaw> reader(create_raw_item_reader(item));
    std::unique_ptr<LASitemWriterRaw> writer(create_raw_item_writer(item));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(writer, nullptr);
  }
}

TEST(RawItems, Point14RecordFillsLegacyAndExtendedFields)
{
  // Each field has a distinct value, and several sit near a limit, such as intensity 65535, so
  // that swapped, sign-extended or truncated fields show up.
  std::vector<U8> record = point14_record(-123456, 987654, 42, 65535, 3, 5, 0xF9, 6, 200, 2500, 777, 123456.789);
  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
  read_point14(record, &point);

  EXPECT_EQ(point.X, -123456);
  EXPECT_EQ(point.Y, 987654);
  EXPECT_EQ(point.Z, 42);
  EXPECT_EQ(point.intensity, 65535);
  EXPECT_EQ(point.return_number, 3);
  EXPECT_EQ(point.number_of_returns, 5);
  EXPECT_EQ(point.extended_return_number, 3);
  EXPECT_EQ(point.extended_number_of_returns, 5);
  // flags 0xF9: synthetic, overlap, channel 3, scan direction, edge of flight line
  EXPECT_EQ(point.synthetic_flag, 1);
  EXPECT_EQ(point.keypoint_flag, 0);
  EXPECT_EQ(point.withheld_flag, 0);
  // The low four bits of 0xF9 are kept together here: 1 for synthetic plus 8 for overlap. Overlap
  // has no legacy flag of its own among the three above.
  EXPECT_EQ(point.extended_classification_flags, 0x9);
  EXPECT_EQ(point.extended_scanner_channel, 3);
  EXPECT_EQ(point.scan_direction_flag, 1);
  EXPECT_EQ(point.edge_of_flight_line, 1);
  EXPECT_EQ(point.classification, 6);
  EXPECT_EQ(point.extended_classification, 6);
  EXPECT_EQ(point.user_data, 200);
  EXPECT_EQ(point.extended_scan_angle, 2500);
  // The stored angle counts steps of 0.006 degrees: 2500 * 0.006 is 15 degrees.
  EXPECT_EQ(point.scan_angle_rank, 15);
  EXPECT_EQ(point.point_source_ID, 777);
  EXPECT_EQ(point.gps_time, 123456.789);
  EXPECT_EQ(point.extended_layout, 1);
}

TEST(RawItems, Point14ReturnsFoldIntoThreeLegacyBits)
{
  struct Case
  {
    U8 return_number, number_of_returns;
    U8 legacy_return, legacy_number;
  };
  // Counts above 7 become 7. The return number then stays as it is up to 6, later returns before
  // the last become 6, and the last one becomes 7, so 7 of 8 gives 6 but 8 of 8 gives 7. With a
  // count of 7 or less only the low three bits of the return number remain, which turns the
  // inconsistent 9 of 3 into 1 of 3.
  const std::vector<Case> cases = {
      {9, 12, 6, 7}, {12, 12, 7, 7}, {5, 12, 5, 7}, {6, 8, 6, 7},   {7, 8, 6, 7}, {8, 8, 7, 7},
      {3, 5, 3, 5},  {7, 7, 7, 7},   {0, 0, 0, 0},  {15, 15, 7, 7}, {9, 3, 1, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.return_number) + " of " + std::to_string(c.number_of_returns));
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
    read_point14(point14_record(0, 0, 0, 0, c.return_number, c.number_of_returns, 0, 1, 0, 0, 0, 0.0), &point);
    EXPECT_EQ(point.return_number, c.legacy_return);
    EXPECT_EQ(point.number_of_returns, c.legacy_number);
    EXPECT_EQ(point.extended_return_number, c.return_number);
    EXPECT_EQ(point.extended_number_of_returns, c.number_of_returns);
  }
}

TEST(RawItems, Point14ScanAngleAndClassificationMapToLegacyRanges)
{
  struct Case
  {
    I16 scan_angle;
    I8 rank;
  };
  // Around the rounding limit, 250 steps are 1.5 degrees and give 2, while 249 are 1.494 and give
  // 1. At the ends, 21166 steps are 126.996 degrees and round to 127, whereas 30000 are 180
  // degrees and are cut to 127.
  const std::vector<Case> angles = {
      {30000, 127}, {-30000, -128}, {250, 2},       {-250, -2},   {249, 1},
      {0, 0},       {21166, 127},   {-21333, -128}, {32767, 127}, {-32768, -128},
  };
  for (const Case& c : angles)
  {
    SCOPED_TRACE(c.scan_angle);
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
    read_point14(point14_record(0, 0, 0, 0, 1, 1, 0, 1, 0, c.scan_angle, 0, 0.0), &point);
    EXPECT_EQ(point.scan_angle_rank, c.rank);
    EXPECT_EQ(point.extended_scan_angle, c.scan_angle);
  }

  struct Class
  {
    U8 stored;
    U8 legacy;
  };
  // The legacy classification has five bits, so 31 is the last class it can hold. Larger classes
  // become 0 there instead of being cut to their low bits, which would turn 40 into class 8.
  for (const Class& c : std::vector<Class>{{31, 31}, {32, 0}, {40, 0}, {255, 0}})
  {
    SCOPED_TRACE(static_cast<int>(c.stored));
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
    read_point14(point14_record(0, 0, 0, 0, 1, 1, 0, c.stored, 0, 0, 0, 0.0), &point);
    EXPECT_EQ(point.classification, c.legacy);
    EXPECT_EQ(point.extended_classification, c.stored);
  }
}

TEST(RawItems, Point14ScanAngleRankIsTheNearestWholeDegreeOfEveryAngle)
{
  // 0.006 degree steps: 6 * steps / 1000 degrees, halves away from zero, held to -128..127
  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
  // The counter is wider than the 16-bit angle, because an I16 could never exceed 32767 and the
  // loop would not end.
  for (I32 angle = -32768; angle <= 32767; angle++)
  {
    // The product is an exact integer and 1.5 is exact as well, so 250 steps really lie on the
    // half and lround takes them to 2, and -250 to -2. Multiplying by 0.006 could land just beside
    // the half.
    const long nearest = std::lround(angle * 6 / 1000.0);
    // The limits are applied before narrowing: angle 32767 rounds to 197 degrees, which would
    // otherwise wrap to -59 in an I8.
    const I8 expected = static_cast<I8>(std::min(std::max(nearest, -128L), 127L));
    read_point14(point14_record(0, 0, 0, 0, 1, 1, 0, 1, 0, static_cast<I16>(angle), 0, 0.0), &point);
    // An ASSERT ends the loop at the first wrong angle, which keeps a systematic error from
    // producing thousands of messages.
    ASSERT_EQ(point.scan_angle_rank, expected) << angle;
    ASSERT_EQ(point.extended_scan_angle, angle);
  }
}

TEST(RawItems, Point14RecordsRoundTripByteForByte)
{
  GeneratorRandom random(4711);
  for (int n = 0; n < 2000; n++)
  {
    std::vector<U8> record(30);
    // Random bytes also give combinations that no sensible file has, such as a return number above
    // the number of returns. They too must survive, so the folded legacy values must not find
    // their way back into the record.
    for (U8& byte : record) byte = static_cast<U8>(random.next15());
    LASpoint point;
    ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
    read_point14(record, &point);
    // Whole records are compared as bytes, so a GPS time whose random bits form a NaN still counts
    // as equal to itself.
    ASSERT_EQ(write_point14(point), record) << "record " << n;
  }
}

TEST(RawItems, LegacyPointWritesADerivedPoint14Record)
{
  struct Case
  {
    I8 rank;
    I16 scan_angle;
  };
  // The angle is the rank divided by 0.006 and rounded: rank 1 gives 166.67 and so 167, rank -128
  // gives -21333.33 and so -21333.
  for (const Case& c : std::vector<Case>{{-90, -15000}, {1, 167}, {-1, -167}, {0, 0}, {127, 21167}, {-128, -21333}})
  {
    SCOPED_TRACE(static_cast<int>(c.rank));
    LASpoint point;  // legacy: extended_layout 0
    point.X = 1;
    point.Y = 2;
    point.Z = 3;
    point.intensity = 4;
    point.return_number = 2;
    point.number_of_returns = 3;
    point.scan_direction_flag = 1;
    point.classification = 9;
    point.synthetic_flag = 0;
    point.keypoint_flag = 1;
    point.withheld_flag = 1;
    point.scan_angle_rank = c.rank;
    point.user_data = 5;
    point.point_source_ID = 6;
    point.gps_time = 7.5;
    // extended fields that a legacy point must not leak into the record
    point.extended_scanner_channel = 3;
    point.extended_classification_flags = 0xF;
    point.extended_classification = 77;
    point.extended_scan_angle = 999;

    // In 0x46, 0x02 is keypoint, 0x04 withheld and 0x40 the scan direction. The channel bits 0x30
    // and the overlap bit 0x08 must stay clear although the extended fields above have them set.
    // The edge bit is clear because a new point starts without it.
    std::vector<U8> expected = point14_record(1, 2, 3, 4, 2, 3, 0x46, 9, 5, c.scan_angle, 6, 7.5);
    EXPECT_EQ(write_point14(point), expected);
  }
}

TEST(RawItems, ExtendedPointTakesOnlyTheOverlapBitFromExtendedFlags)
{
  LASpoint point;
  ASSERT_TRUE(point.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr));
  point.synthetic_flag = 1;
  point.keypoint_flag = 0;
  point.withheld_flag = 0;
  point.extended_classification_flags = 0x0E;  // keypoint and withheld disagree with the legacy flags
  point.extended_scanner_channel = 2;
  point.edge_of_flight_line = 1;
  point.classification = 0;
  // Class 40 does not fit the legacy field, so the extended value has to reach the record even
  // though the legacy classification is 0.
  point.extended_classification = 40;
  point.extended_return_number = 11;
  point.extended_number_of_returns = 13;
  point.extended_scan_angle = -29999;
  point.scan_angle_rank = 12;
  std::vector<U8> record = write_point14(point);
  ASSERT_EQ(record.size(), 30u);
  // Return 11 is 0xB in the low half and 13 returns are 0xD in the high half; the legacy return
  // fields are not used.
  EXPECT_EQ(record[14], 0xDB);
  // From the left: edge of flight line, channel 2 shifted up by four bits, overlap from the
  // extended flags, and synthetic from the legacy flag. Keypoint and withheld are missing because
  // their legacy flags are 0.
  EXPECT_EQ(record[15], 0x80 | 0x20 | 0x08 | 0x01);
  EXPECT_EQ(record[16], 40);
  I16 scan_angle;
  std::memcpy(&scan_angle, &record[18], 2);
  EXPECT_EQ(scan_angle, -29999);

  // a small extended class leaves the legacy classification in place
  point.classification = 7;
  point.extended_classification = 20;
  // Both classes fit the legacy field here and they disagree, 7 against 20; the legacy one is
  // written.
  EXPECT_EQ(write_point14(point)[16], 7);
}

// Whole raw records moving between a block of records and a point's item blocks: the item lists of
// the LAS point types and lists in any other order move every byte to the same place.
TEST(RawRecord, EveryItemListMovesEachItemToItsBlockAndBack)
{
  struct Case
  {
    const char* name;
    std::vector<LASitem> items;
  };
  const Case cases[] = {
      {"type 1", {item_of(LASitem::POINT10, 20), item_of(LASitem::GPSTIME11, 8)}},
      {"type 3 with extra bytes",
       {item_of(LASitem::POINT10, 20), item_of(LASitem::GPSTIME11, 8), item_of(LASitem::RGB12, 6),
        item_of(LASitem::BYTE, 5)}},
      {"type 0 with extra bytes", {item_of(LASitem::POINT10, 20), item_of(LASitem::BYTE, 8)}},
      {"type 10 with extra bytes",
       {item_of(LASitem::POINT14, 30), item_of(LASitem::RGBNIR14, 8), item_of(LASitem::WAVEPACKET14, 29),
        item_of(LASitem::BYTE14, 3)}},
      {"extra bytes first", {item_of(LASitem::BYTE, 3), item_of(LASitem::POINT10, 20), item_of(LASitem::GPSTIME11, 8)}},
      {"extra bytes between", {item_of(LASitem::POINT14, 30), item_of(LASitem::BYTE14, 2), item_of(LASitem::RGB14, 6)}},
      {"colour before time",
       {item_of(LASitem::POINT10, 20), item_of(LASitem::RGB12, 6), item_of(LASitem::GPSTIME11, 8)}},
  };
  GeneratorRandom random(1234);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    RawRecordLayout layout;
    ASSERT_TRUE(layout.setup(static_cast<U32>(c.items.size()), c.items.data()));
    U32 record_size = 0;
    for (const LASitem& item : c.items) record_size += item.size;
    // Items follow each other in a record without gaps, so its size is the sum of the item sizes.
    // The running offset below depends on the same rule.
    ASSERT_EQ(record_size, layout.size());

    for (int n = 0; n < 200; n++)
    {
      std::vector<U8> record(record_size);
      for (U8& byte : record) byte = static_cast<U8>(random.next15());
      ItemBlocks blocks(c.items);
      layout.to_point(record.data(), blocks.pointers.data());

      // every plain item holds its bytes of the record; the LAS 1.4 point its converted fields
      U32 offset = 0;
      for (size_t i = 0; i < c.items.size(); i++)
      {
        if (c.items[i].type == LASitem::POINT14)
        {
          LASpoint expected;
          expected.init(nullptr, static_cast<U8>(6), static_cast<U16>(30), nullptr);
          // The expected point is filled by the single-record conversion, so the layout's own move
          // is compared with that function at the same offset.
          point14_from_record(record.data() + offset, reinterpret_cast<U8*>(&expected));
          std::vector<U8> written(30), expected_written(30);
          point14_to_record(blocks.pointers[i], written.data());
          point14_to_record(reinterpret_cast<U8*>(&expected), expected_written.data());
          ASSERT_EQ(expected_written, written) << "record " << n;
          // Packing alone would miss errors in these two fields: an extended point is written
          // without its scan angle rank, and a small extended class gives way to the legacy one.
          // They are therefore compared directly.
          ASSERT_EQ(expected.extended_classification, blocks.point->extended_classification);
          ASSERT_EQ(expected.scan_angle_rank, blocks.point->scan_angle_rank);
        }
        else
        {
          ASSERT_EQ(std::vector<U8>(record.begin() + offset, record.begin() + offset + c.items[i].size),
                    blocks.blocks[i])
              << "item " << i << " of record " << n;
        }
        // The offset moves on for both kinds of item, since a POINT14 item also takes up its bytes
        // in the record.
        offset += c.items[i].size;
      }

      // The filler makes a byte that from_point leaves out differ from the random record, except
      // where the record happens to hold 0xEE too; 200 records make it unlikely that this hides a
      // gap.
      std::vector<U8> back(record_size, 0xEE);
      layout.from_point(blocks.pointers.data(), back.data());
      ASSERT_EQ(record, back) << "record " << n;
    }
  }
}

TEST(RawRecord, ItemWithoutARawFormIsRefused)
{
  // The first item is valid, so the refusal comes only at the second. The size must then be 0 and
  // not the 20 bytes already accepted.
  const std::vector<LASitem> items = {item_of(LASitem::POINT10, 20), item_of(99, 4)};
  RawRecordLayout layout;
  EXPECT_FALSE(layout.setup(static_cast<U32>(items.size()), items.data()));
  EXPECT_EQ(0u, layout.size());
}

namespace {

// the item lists whose LAS 1.4 point moves through images, and one whose images are its records
std::vector<std::pair<const char*, std::vector<LASitem>>> image_lists()
{
  return {
      {"type 6", {item_of(LASitem::POINT14, 30)}},
      {"type 7 with extra bytes",
       {item_of(LASitem::POINT14, 30), item_of(LASitem::RGB14, 6), item_of(LASitem::BYTE14, 7)}},
      {"type 8", {item_of(LASitem::POINT14, 30), item_of(LASitem::RGBNIR14, 8)}},
      {"type 9", {item_of(LASitem::POINT14, 30), item_of(LASitem::WAVEPACKET14, 29)}},
      {"type 10 with extra bytes",
       {item_of(LASitem::POINT14, 30), item_of(LASitem::RGBNIR14, 8), item_of(LASitem::WAVEPACKET14, 29),
        item_of(LASitem::BYTE14, 3)}},
      {"extra bytes between", {item_of(LASitem::POINT14, 30), item_of(LASitem::BYTE14, 2), item_of(LASitem::RGB14, 6)}},
      {"type 1, images equal to records", {item_of(LASitem::POINT10, 20), item_of(LASitem::GPSTIME11, 8)}},
  };
}

}  // namespace

// Records converted into images on one thread and moved into points on another leave every byte of
// the point's items as the direct move does: the converted fields, the point's own layout bits and
// the bytes the conversion does not touch.
TEST(RawRecord, ImagesMoveIntoThePointAsTheRecordsDo)
{
  GeneratorRandom random(99);
  // the point's bytes up to its GPS time: the fields a conversion may touch and those it must not
  const size_t POINT_BYTES = offsetof(LASpoint, gps_time) + sizeof(F64);
  for (const auto& c : image_lists())
  {
    SCOPED_TRACE(c.first);
    const std::vector<LASitem>& items = c.second;
    RawRecordLayout layout;
    ASSERT_TRUE(layout.setup(static_cast<U32>(items.size()), items.data()));
    // Looking at the first item is enough because each list with a POINT14 item starts with it; a
    // new list that has it elsewhere would need a different test here.
    EXPECT_EQ(items[0].type == LASitem::POINT14, layout.has_images());
    // more records than one run of images, so that the runs join up
    const U32 count = 700;
    std::vector<U8> records(static_cast<size_t>(count) * layout.size());
    for (U8& byte : records) byte = static_cast<U8>(random.next15());
    // An image may differ in size from its record, so the two buffers are stepped through with
    // image_size() and size() respectively.
    std::vector<U8> images(static_cast<size_t>(count) * layout.image_size());
    layout.to_images(records.data(), count, images.data());

    for (U32 n = 0; n < count; n++)
    {
      ItemBlocks direct(items), two_steps(items);
      std::vector<U8> before(POINT_BYTES);
      // Both points start from the same random content. A byte that one route writes and the other
      // leaves alone then shows as a difference, which could stay hidden if both started as zeros.
      for (U8& byte : before) byte = static_cast<U8>(random.next15());
      // Only the bytes up to the end of the GPS time are overwritten; what the point keeps behind
      // them stays as its initialisation left it.
      std::memcpy(static_cast<void*>(direct.point.get()), before.data(), POINT_BYTES);
      std::memcpy(static_cast<void*>(two_steps.point.get()), before.data(), POINT_BYTES);

      layout.to_point(records.data() + static_cast<size_t>(n) * layout.size(), direct.pointers.data());
      layout.image_to_point(images.data() + static_cast<size_t>(n) * layout.image_size(), two_steps.pointers.data());
      ASSERT_EQ(0, std::memcmp(direct.point.get(), two_steps.point.get(), POINT_BYTES)) << "record " << n;
      // For the list without a POINT14 item this is the comparison that counts, as neither route
      // has a reason to touch the point.
      ASSERT_EQ(direct.blocks, two_steps.blocks) << "record " << n;
    }
  }
}

// Points packed into images on one thread and the images into records on another give the records
// the direct packing gives, whatever the point holds: legacy or extended layout, any class, angle
// and flags.
TEST(RawRecord, PointsPackThroughImagesAsDirectly)
{
  GeneratorRandom random(321);
  const size_t POINT_BYTES = offsetof(LASpoint, gps_time) + sizeof(F64);
  for (const auto& c : image_lists())
  {
    SCOPED_TRACE(c.first);
    const std::vector<LASitem>& items = c.second;
    RawRecordLayout layout;
    ASSERT_TRUE(layout.setup(static_cast<U32>(items.size()), items.data()));
    // more images than one run of records, so that the runs join up
    const U32 count = 700;
    // The three buffers have different fillers, so a byte left out on either route cannot match by
    // accident of the fill: it stays 0xEE in the direct records, while the other route leaves 0xCC
    // or carries 0xDD over from the image.
    std::vector<U8> direct(static_cast<size_t>(count) * layout.size(), 0xEE);
    std::vector<U8> images(static_cast<size_t>(count) * layout.image_size(), 0xDD);
    for (U32 n = 0; n < count; n++)
    {
      ItemBlocks point(items);
      std::vector<U8> bytes(POINT_BYTES);
      for (U8& byte : bytes) byte = static_cast<U8>(random.next15());
      // The random bytes also cover the field that tells a legacy point from an extended one, so
      // both ways of packing a point are exercised.
      std::memcpy(static_cast<void*>(point.point.get()), bytes.data(), POINT_BYTES);
      for (size_t i = 0; i < items.size(); i++)
      {
        // The block of a POINT14 item is not what its pointer refers to; its content is the point
        // filled above.
        if (items[i].type != LASitem::POINT14)
        {
          for (U8& byte : point.blocks[i]) byte = static_cast<U8>(random.next15());
        }
      }
      layout.from_point(point.pointers.data(), direct.data() + static_cast<size_t>(n) * layout.size());
      U8* image = images.data() + static_cast<size_t>(n) * layout.image_size();
      // image_packer() returns something callable that takes the layout again as its first
      // argument, so it must be given the layout it was obtained from.
      layout.image_packer()(layout, point.pointers.data(), image);
    }
    std::vector<U8> packed(direct.size(), 0xCC);
    // The conversion runs over the whole block at once, so it has to come after the loop that
    // fills every image.
    layout.images_to_records(images.data(), count, packed.data());
    for (U32 n = 0; n < count; n++)
    {
      const size_t at = static_cast<size_t>(n) * layout.size();
      // Comparing record by record lets the message name the first point that differs, which one
      // comparison of the two buffers would not.
      ASSERT_TRUE(std::equal(direct.begin() + at, direct.begin() + at + layout.size(), packed.begin() + at))
          << "point " << n;
    }
  }
}
