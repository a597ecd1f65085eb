/*
 * Tests the pair of writers that turn LAS 1.4 points into an older LAS version, with the surplus
 * kept in extra bytes, and back again. A generated cloud is written to a scratch file, read back
 * point by point and passed through the down writer, then that result through the up writer;
 * headers, points, inventories and stderr text are compared after the steps. Tests of the header
 * alone use a null output, because open already rewrites the caller's header in place. The
 * conversion helper keeps the order the writers need: open, write and count points, complete the
 * inventory, update the header, close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/LASwriterLAS.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "io/openers/LASwriterCompatible.hpp"
#include "pointlib/Corvex.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/inventory_compare.hpp"
#include "tests/support/point_cloud_generator.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// a write opener whose writers write to the named file, or to the null output without a name
struct Opener
{
  LASwriteOpener opener;
  // An empty name selects the null output, so a test can open a writer just to see what it does to
  // the header, without a scratch directory.
  explicit Opener(const std::string& name = "")
  {
    if (!name.empty())
    {
      opener.set_file_name(name.c_str());
    }
    else
    {
      // argv holds pointers to non-const char, so the two words are copied into writable arrays;
      // they live only until the constructor returns.
      char program[] = "test";
      char nil[] = "-nil";
      char* argv[] = {program, nil};
      EXPECT_TRUE(opener.parse(2, argv));
    }
  }
};

// the record length of a point type without extra bytes
I32 las_minimum(U8 type)
{
  // Indexed directly by point type, so type must be 0 to 10. The difference between a record
  // length and this value is the number of extra bytes: a type 6 record of 34 bytes has 34 - 30 =
  // 4.
  const I32 lengths[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  return lengths[type];
}

// Built from single bytes, so neither the alignment of the offset nor the byte order of the
// machine matters.
U16 u16_at(const U8* data, size_t offset) { return static_cast<U16>(data[offset] | (data[offset + 1] << 8)); }
U64 u64_at(const U8* data, size_t offset)
{
  // Starts at the highest byte and shifts each lower one in, so the bytes 10, 0, 0, 0, 0, 0, 0, 0
  // give 10.
  U64 value = 0;
  for (int i = 7; i >= 0; i--) value = (value << 8) | data[offset + i];
  return value;
}

// the value of a named attribute in a point's extra bytes (1 or 2 bytes, little-endian), or -1
I32 attribute_value(const LASheader& header, const LASpoint& point, const char* name)
{
  // The result is unsigned: a stored 16-bit -3 comes back as 65533, and the caller has to cast it
  // to I16. The -1 for a missing attribute equals none of the values the tests expect, so a
  // missing attribute fails the comparison.
  const I32 index = header.get_attribute_index(name);
  if (index < 0) return -1;
  const I32 start = header.get_attribute_start(index);
  const I32 size = header.get_attribute_size(index);
  EXPECT_LE(start + size, point.extra_byte_count);
  return size == 1 ? point.extra_bytes[start] : u16_at(point.extra_bytes, start);
}

// A LAS 1.4 point whose fields the legacy record cannot all hold, and what the down writer makes of it.
struct Special
{
  // The first six fields are the input of the conversion; the rest is what the legacy record and
  // its added attributes must then hold.
  U8 return_number, number_of_returns, classification;
  bool overlap;
  U8 channel;
  I16 scan_angle;
  // expected in the legacy file
  U8 legacy_return, legacy_returns, legacy_class;
  // The attributes hold what the legacy field lost. Returns: the high four bits are return minus
  // legacy return, the low four the same for the number of returns, so 9 of 12 stored as 4 of 7
  // gives 5 and 5, 0x55. Flags: channel times 2 plus overlap, so channel 3 with overlap gives 7. A
  // class is 0 here when the legacy field can hold it, as with 6, and the full value otherwise, as
  // with 40.
  I32 returns_attribute, class_attribute, flags_attribute;
  // What is left after the whole degrees of the legacy rank, in steps of 0.006 degrees: 1670 steps
  // are 10.02 degrees, 10 degrees are about 1667 steps, and 3 remain. The sign follows the angle.
  I16 scan_angle_attribute;
};

// The rows cover return numbers near the start, in the middle and at the end of a long pulse,
// classes on both sides of the legacy limit, and scan angles of both signs. Their order matters,
// since the round trip test matches them by position with the last points of the file.
const Special specials[] = {
    {9, 12, 2, false, 0, 0, 4, 7, 2, 0x55, 0, 0, 0},   {11, 12, 2, false, 0, 0, 6, 7, 2, 0x55, 0, 0, 0},
    {12, 12, 2, false, 0, 0, 7, 7, 2, 0x55, 0, 0, 0},  {3, 12, 2, false, 0, 0, 3, 7, 2, 0x05, 0, 0, 0},
    {8, 8, 2, false, 0, 0, 7, 7, 2, 0x11, 0, 0, 0},    {1, 1, 40, false, 0, 0, 1, 1, 0, 0x00, 40, 0, 0},
    {1, 1, 6, false, 0, 0, 1, 1, 6, 0x00, 0, 0, 0},    {2, 3, 5, true, 3, 0, 2, 3, 5, 0x00, 0, 7, 0},
    {1, 2, 2, false, 2, 1670, 1, 2, 2, 0x00, 0, 4, 3}, {1, 2, 2, true, 1, -1670, 1, 2, 2, 0x00, 0, 3, -3},
};
// Its two bytes differ (0x30 and 0x39), so swapped bytes would show up in the comparison.
const U16 special_nir = 12345;

// The original LAS 1.4 cloud: generated returns followed by the special points.
struct Original
{
  // The header must describe exactly the points in the vector; write uses both together, so a
  // change to one after construction needs the same change in the other.
  LASheader header;
  std::vector<GeneratedPoint> points;

  // extra: 0 none, 3 two documented attributes, -4 four bytes no attribute describes
  Original(U8 type, I32 extra)
  {
    GeneratorOptions options;
    options.point_type = type;
    options.point_count = 40;
    // The seed depends only on the type, so a type gets the same cloud each time a test builds it.
    options.seed = 7 + type;
    options.noise_points = 1;
    options.extra_bytes = extra > 0 ? static_cast<U16>(extra) : 0;
    points = generate_point_cloud(options);
    for (const Special& s : specials)
    {
      // Fields not set below, such as the coordinates, come from the first generated point. The
      // copy is taken by value, so the push_back at the end may move the vector's storage without
      // harm.
      GeneratedPoint p = points[0];
      p.return_number = s.return_number;
      p.number_of_returns = s.number_of_returns;
      p.classification = s.classification;
      p.overlap_flag = s.overlap;
      p.scanner_channel = s.channel;
      p.scan_angle = s.scan_angle;
      p.synthetic_flag = true;
      p.withheld_flag = s.overlap;
      p.rgb[3] = special_nir;
      // The intensity is the index the point is about to get, which gives each special point a
      // different value and makes a swapped pair visible.
      p.intensity = static_cast<U16>(points.size());
      points.push_back(p);
    }
    // The ASSERT_ macros return from the function and cannot be used in a constructor, hence
    // EXPECT_TRUE.
    EXPECT_TRUE(fill_header(&header, options, points));
    // extra is negative here, so subtracting it lengthens the record: -4 adds 4 bytes for which
    // the header has no attribute. This has to follow fill_header, which sets up the header that
    // is adjusted.
    if (extra < 0) header.point_data_record_length = static_cast<U16>(header.point_data_record_length - extra);
    // counts as the points are (the LAS 1.4 reader derives nothing from them)
    header.extended_number_of_point_records = points.size();
    for (U64& count : header.extended_number_of_points_by_return) count = 0;
    // Return number 1 is counted in slot 0, so each point needs a return number of at least 1 and
    // at most the 15 slots of the array.
    for (const GeneratedPoint& p : points) header.extended_number_of_points_by_return[p.return_number - 1]++;
  }

  void write(const std::string& name, U32 compressor)
  {
    LASpoint point;
    ASSERT_TRUE(init_point(&point, &header));
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, compressor, 2, 50000));
    for (size_t i = 0; i < points.size(); i++)
    {
      fill_point(&point, points[i]);
      // the undocumented bytes get a pattern of their own
      for (I32 b = 0; b < point.extra_byte_count; b++) point.extra_bytes[b] = static_cast<U8>(i * 3 + b);
      ASSERT_TRUE(writer.write_point(&point));
    }
    EXPECT_GT(writer.close(), 0);
  }
};

// How the points written reach the inventory
enum class Counted
{
  GIVEN,     // each is given to update_inventory
  BY_WRITER  // the writer counts them (count_points_written)
};

// Reads every point of `input` and writes it through a compatibility writer to `output`, counting
// every point into the inventory and updating the header from it; the writer's own inventory goes to
// `inventory` when one is given.
template <class Writer, class... Flags>
void convert_file(const std::string& input, const std::string& output, Counted counted, LASinventory* inventory,
                  Flags... flags)
{
  // Writer is the down or the up writer, and flags are passed on as further arguments of its open.
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(input.c_str()));
  // The writer's open rewrites the header it is given. The reader still needs its own header to
  // decode the input, and the count at the end is checked against it, so the writer works on a
  // copy.
  LASheader header(reader.header);
  Opener opener(output);
  Writer writer;
  ASSERT_TRUE(writer.open(&header, &opener.opener, flags...));
  // Switched on before the first point is written, so that no point is missed; the loop below must
  // then not call update_inventory, or points would be given twice.
  if (counted == Counted::BY_WRITER) writer.count_points_written();
  while (reader.read_point())
  {
    ASSERT_TRUE(writer.write_point(&reader.point));
    if (counted == Counted::GIVEN)
    {
      ASSERT_TRUE(writer.update_inventory(&reader.point));
    }
  }
  // Must come after the last point and before the inventory is copied or used for the header,
  // since both rely on finished totals.
  writer.complete_inventory();
  if (inventory) *inventory = writer.inventory;
  EXPECT_TRUE(writer.update_header(&header, true));
  EXPECT_GT(writer.close(), 0);
  // A LAS 1.4 input has its count in the extended field; a legacy input has 0 there and is checked
  // against the older field.
  EXPECT_EQ(writer.point_total, static_cast<I64>(reader.header.extended_number_of_point_records
                                                     ? reader.header.extended_number_of_point_records
                                                     : reader.header.number_of_point_records));
}

// Compares the extended fields as well as their legacy counterparts, because a LASpoint holds both
// and a conversion could restore one but not the other. The trace carries the point index into
// each failure message.
void expect_same_extended_point(const LASpoint& a, const LASpoint& b, size_t i)
{
  SCOPED_TRACE(i);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.Y, b.Y);
  EXPECT_EQ(a.Z, b.Z);
  EXPECT_EQ(a.intensity, b.intensity);
  EXPECT_EQ(a.extended_return_number, b.extended_return_number);
  EXPECT_EQ(a.extended_number_of_returns, b.extended_number_of_returns);
  EXPECT_EQ(a.return_number, b.return_number);
  EXPECT_EQ(a.number_of_returns, b.number_of_returns);
  EXPECT_EQ(a.extended_classification, b.extended_classification);
  EXPECT_EQ(a.classification, b.classification);
  EXPECT_EQ(a.extended_classification_flags, b.extended_classification_flags);
  EXPECT_EQ(a.synthetic_flag, b.synthetic_flag);
  EXPECT_EQ(a.keypoint_flag, b.keypoint_flag);
  EXPECT_EQ(a.withheld_flag, b.withheld_flag);
  EXPECT_EQ(a.extended_scanner_channel, b.extended_scanner_channel);
  EXPECT_EQ(a.scan_direction_flag, b.scan_direction_flag);
  EXPECT_EQ(a.edge_of_flight_line, b.edge_of_flight_line);
  EXPECT_EQ(a.extended_scan_angle, b.extended_scan_angle);
  EXPECT_EQ(a.scan_angle_rank, b.scan_angle_rank);
  EXPECT_EQ(a.user_data, b.user_data);
  EXPECT_EQ(a.point_source_ID, b.point_source_ID);
  EXPECT_EQ(a.gps_time, b.gps_time);
  for (int c = 0; c < 4; c++) EXPECT_EQ(a.rgb[c], b.rgb[c]) << c;
  EXPECT_EQ(std::memcmp(&a.wavepacket, &b.wavepacket, sizeof(LASwavepacket)), 0);
  // Equal counts are required before the bytes are compared, so that memcmp stays within both
  // buffers; a point with no extra bytes skips the comparison.
  ASSERT_EQ(a.extra_byte_count, b.extra_byte_count);
  if (a.extra_byte_count)
  {
    EXPECT_EQ(std::memcmp(a.extra_bytes, b.extra_bytes, a.extra_byte_count), 0);
  }
}

}  // namespace

TEST(Compatible, RoundTripsLas14PointsThroughTheLegacyForm)
{
  struct Case
  {
    U8 type;
    I32 extra;
    bool compressed;
    U8 legacy_type;
    U8 legacy_minor;
  };
  std::vector<Case> cases;
  // Only entries 6 to 10 are used. Types 7 and 8 both become 3, and what sets their legacy forms
  // apart is the added NIR attribute.
  const U8 legacy_types[11] = {0, 0, 0, 0, 0, 0, 1, 3, 3, 4, 5};
  for (U8 type = 6; type <= 10; type++)
  {
    for (const I32 extra : {0, 3, -4})
    {
      for (const bool compressed : {false, true})
      {
        // Five types, three kinds of extra bytes and two file forms make 30 cases. Types 9 and 10
        // need minor version 3, because their legacy types 4 and 5 carry wave packets, which LAS
        // 1.2 does not have.
        cases.push_back({type, extra, compressed, legacy_types[type], static_cast<U8>(type <= 8 ? 2 : 3)});
      }
    }
  }
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " extra " << c.extra << " compressed "
                                    << c.compressed);
    ScratchDirectory dir("compatible_");
    const char* extension = c.compressed ? ".pcz" : ".las";
    const std::string original_name = dir.file(std::string("original") + extension);
    const std::string down_name = dir.file(std::string("down") + extension);
    const std::string up_name = dir.file(std::string("up") + extension);
    Original original(c.type, c.extra);
    original.write(original_name, c.compressed ? 3 : 0);
    // A conversion of a well-formed cloud must be silent, so even a harmless new warning fails the
    // test.
    testing::internal::CaptureStderr();
    convert_file<LASwriterCompatibleDown>(original_name, down_name, Counted::GIVEN, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    LASreaderLAS source;
    ASSERT_TRUE(source.open(original_name.c_str()));
    const U64 count = source.header.extended_number_of_point_records;

    // the legacy file: older version, legacy type, 3 more bytes per record, the LAS 1.4 fields kept
    LASreaderLAS down;
    ASSERT_TRUE(down.open(down_name.c_str()));
    const LASheader& legacy = down.header;
    EXPECT_EQ(legacy.version_minor, c.legacy_minor);
    EXPECT_EQ(legacy.header_size, c.legacy_minor == 2 ? 227 : 235);
    EXPECT_EQ(legacy.point_data_format, c.legacy_type);
    // The legacy type is smaller, but the added attributes take more than it saves. Type 8 with 3
    // extra bytes has 38 + 3 = 41; its legacy form has 34 + 3 + 7 = 44, the 7 being five attribute
    // bytes and two for NIR.
    EXPECT_EQ(legacy.point_data_record_length, source.header.point_data_record_length + 3);
    EXPECT_EQ(legacy.number_of_point_records, count);
    const I32 record = legacy.find_vlr("lascompatible", 22204);
    ASSERT_GE(record, 0);
    ASSERT_EQ(legacy.vlrs[record].record_length_after_header, 156);
    EXPECT_EQ(u64_at(legacy.vlrs[record].data, 28), count);
    const bool nir = c.type == 8 || c.type == 10;
    // Bytes that no attribute described get one attribute in the down conversion, hence the extra
    // 1. It stays after the way back up, where the same number is expected again.
    const I32 own = source.header.attribute_count + (c.extra < 0 ? 1 : 0);
    ASSERT_EQ(legacy.attribute_count, own + (nir ? 5 : 4));
    EXPECT_EQ(legacy.get_attribute_index("LAS 1.4 scan angle"), own);
    // The added attributes start right behind the extra bytes the source already had, so those
    // keep their place at the front of the extra bytes.
    EXPECT_EQ(legacy.get_attribute_start(own), source.header.point_data_record_length - las_minimum(c.type));
    if (nir)
    {
      EXPECT_EQ(legacy.get_attribute_index("LAS 1.4 NIR band"), own + 4);
    }

    U64 by_return[5] = {};
    // The special points were appended last, so the final 10 points of the file are matched with
    // the table.
    const U64 first_special = count - sizeof(specials) / sizeof(specials[0]);
    for (U64 i = 0; i < count; i++)
    {
      ASSERT_TRUE(down.read_point());
      const LASpoint& p = down.point;
      // The legacy header has only five counters. Legacy returns 6 and 7, which the special points
      // produce, are counted nowhere, so the counters may add up to less than the point count.
      if (p.return_number >= 1 && p.return_number <= 5) by_return[p.return_number - 1]++;
      if (i < first_special) continue;
      const Special& e = specials[i - first_special];
      SCOPED_TRACE(i - first_special);
      EXPECT_EQ(p.return_number, e.legacy_return);
      EXPECT_EQ(p.number_of_returns, e.legacy_returns);
      EXPECT_EQ(p.classification, e.legacy_class);
      EXPECT_EQ(attribute_value(legacy, p, "LAS 1.4 extended returns"), e.returns_attribute);
      EXPECT_EQ(attribute_value(legacy, p, "LAS 1.4 classification"), e.class_attribute);
      EXPECT_EQ(attribute_value(legacy, p, "LAS 1.4 flags and channel"), e.flags_attribute);
      EXPECT_EQ(static_cast<I16>(attribute_value(legacy, p, "LAS 1.4 scan angle")), e.scan_angle_attribute);
      if (nir)
      {
        EXPECT_EQ(attribute_value(legacy, p, "LAS 1.4 NIR band"), special_nir);
      }
    }
    // the header counts the legacy returns the inventory saw
    for (int r = 0; r < 5; r++) EXPECT_EQ(legacy.number_of_points_by_return[r], by_return[r]) << r;
    // The reader lets go of the file before the next conversion opens it as input. legacy refers
    // to this reader's header, so its checks come before this.
    down.close();

    testing::internal::CaptureStderr();
    convert_file<LASwriterCompatibleUp>(down_name, up_name, Counted::GIVEN, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // back up: the same header fields and every point field by field
    LASreaderLAS up;
    ASSERT_TRUE(up.open(up_name.c_str()));
    EXPECT_EQ(up.header.version_minor, 4);
    EXPECT_EQ(up.header.header_size, 375);
    EXPECT_EQ(up.header.point_data_format, c.type);
    EXPECT_EQ(up.header.point_data_record_length, source.header.point_data_record_length);
    EXPECT_EQ(up.header.global_encoding, source.header.global_encoding);
    EXPECT_EQ(up.header.find_vlr("lascompatible", 22204), -1);
    // The four or five added attributes are gone again, while those of the source, including the
    // one made for undescribed bytes, remain.
    EXPECT_EQ(up.header.attribute_count, own);
    EXPECT_EQ(up.header.extended_number_of_point_records, count);
    for (int r = 0; r < 15; r++)
    {
      EXPECT_EQ(up.header.extended_number_of_points_by_return[r], source.header.extended_number_of_points_by_return[r])
          << r;
    }
    for (U64 i = 0; i < count; i++)
    {
      ASSERT_TRUE(source.read_point());
      ASSERT_TRUE(up.read_point());
      expect_same_extended_point(up.point, source.point, i);
    }
    // The counts in the header do not prove what the file holds; this makes sure no point follows
    // the last expected one.
    EXPECT_FALSE(up.read_point());
  }
}

namespace {

// The buffer comes from malloc and is handed on to a header, not freed by the caller here. Length
// 0 still allocates one byte, so the result does not depend on what malloc(0) returns. Values
// count up from first and wrap after 255: length 4 from 65 gives 65, 66, 67, 68.
U8* bytes_of(U32 length, U8 first)
{
  U8* data = static_cast<U8*>(std::malloc(length ? length : 1));
  for (U32 i = 0; i < length; i++) data[i] = static_cast<U8>(first + i);
  return data;
}

// A LAS 1.4 header of 10 points (6 first, 4 second returns) with one record of its own.
void make_las14_header(LASheader* header, U8 type)
{
  // Starts from a cleaned header, so whatever the caller set before is lost; a test makes its own
  // changes after this call.
  header->clean();
  header->version_minor = 4;
  header->header_size = 375;
  header->offset_to_point_data = 375;
  header->point_data_format = type;
  header->point_data_record_length = static_cast<U16>(las_minimum(type));
  // The 0x10 part is the WKT bit: the down writer clears it, leaving 0x01, and the up writer sets
  // it again only if the header has a WKT record.
  header->global_encoding = 0x11;
  header->extended_number_of_point_records = 10;
  header->extended_number_of_points_by_return[0] = 6;
  header->extended_number_of_points_by_return[1] = 4;
  header->add_vlr("own", 1, 13, bytes_of(13, 1), false, "thirteen bytes");
}

// Grows the array by one with realloc, which also accepts the null pointer of a header without
// EVLRs. The array may move, so a pointer to an earlier element does not survive the next call.
// The payload starts with the low byte of the record id, 64 for 2112, which lets a test recognise
// it.
void add_evlr(LASheader* header, const char* user_id, U16 record_id, U32 length)
{
  const U32 n = header->number_of_extended_variable_length_records;
  header->evlrs = static_cast<LASevlr*>(std::realloc(header->evlrs, sizeof(LASevlr) * (n + 1)));
  LASevlr& evlr = header->evlrs[n];
  std::memset(&evlr, 0, sizeof(evlr));
  std::strncpy(evlr.user_id, user_id, 16);
  evlr.record_id = record_id;
  evlr.record_length_after_header = length;
  evlr.data = bytes_of(length, static_cast<U8>(record_id));
  header->number_of_extended_variable_length_records = n + 1;
}

// Closes a writer that was given none of the points its header announces: the LAS writer
// underneath warns about the count.
I64 close_without_points(LASwriter& writer)
{
  // gtest allows one stderr capture at a time, so a caller must have fetched its own captured text
  // before calling this. rfind with position 0 tests for the prefix only, leaving the expected
  // count out of the comparison.
  testing::internal::CaptureStderr();
  const I64 bytes = writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("WARNING: written 0 points but expected ", 0), 0u);
  return bytes;
}

// A legacy header in the compatibility form, made by the down writer on the null output.
void make_legacy_header(LASheader* header, U8 type)
{
  // The result is the header as open rewrote it; the writer is closed and gone when this returns,
  // and the header can be given to an up writer.
  make_las14_header(header, type);
  Opener nil;
  LASwriterCompatibleDown down;
  ASSERT_TRUE(down.open(header, &nil.opener));
  close_without_points(down);
}

}  // namespace

// Asked to count the points written, a compatibility writer counts each point into its own inventory
// and its inner writer the converted points: the inventories and every byte written are those of a
// run that gives each point to update_inventory, down and up, raw and compressed.
TEST(Compatible, CountingThePointsWrittenEqualsGivingThemToUpdateInventory)
{
  for (const bool compressed : {false, true})
  {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    ScratchDirectory dir("compatible_count_");
    const char* extension = compressed ? ".pcz" : ".las";
    const std::string original_name = dir.file(std::string("original") + extension);
    Original original(7, 3);
    original.write(original_name, compressed ? 3 : 0);
    // Indexed by way of counting, then by step (0 down, 1 up). Each up run reads the down file of
    // its own way, so the two chains share only the original.
    std::string names[2][2];
    LASinventory inventories[2][2];
    const Counted ways[2] = {Counted::GIVEN, Counted::BY_WRITER};
    for (int way = 0; way < 2; way++)
    {
      names[way][0] = dir.file("down" + std::to_string(way) + extension);
      names[way][1] = dir.file("up" + std::to_string(way) + extension);
      testing::internal::CaptureStderr();
      convert_file<LASwriterCompatibleDown>(original_name, names[way][0], ways[way], &inventories[way][0]);
      convert_file<LASwriterCompatibleUp>(names[way][0], names[way][1], ways[way], &inventories[way][1]);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    for (int step = 0; step < 2; step++)
    {
      SCOPED_TRACE(step == 0 ? "down" : "up");
      expect_same_inventory(inventories[1][step], inventories[0][step]);
      // Comparing whole files also covers the header counts, which come from the inventory in both
      // ways.
      EXPECT_EQ(file_bytes(names[1][step]), file_bytes(names[0][step]));
    }
  }
}

TEST(Compatible, DownRewritesTheHeaderOfType6AsLas12)
{
  LASheader header;
  make_las14_header(&header, 6);
  // Attached only to show that open drops it from the header.
  header.corvex.reset(new Corvex());
  Opener nil;
  LASwriterCompatibleDown down;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(down.open(&header, &nil.opener));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(header.version_minor, 2);
  EXPECT_EQ(header.header_size, 227);
  EXPECT_EQ(header.point_data_format, 1);
  // Type 1 takes 28 bytes and the four attributes 2 + 1 + 1 + 1 = 5.
  EXPECT_EQ(header.point_data_record_length, 33);
  EXPECT_EQ(header.global_encoding, 0x01);
  EXPECT_EQ(header.corvex, nullptr);
  EXPECT_EQ(header.number_of_point_records, 10u);
  const U32 legacy_by_return[5] = {6, 4, 0, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(header.number_of_points_by_return[i], legacy_by_return[i]) << i;
  ASSERT_EQ(header.number_of_variable_length_records, 3u);
  // Header, own record, compatibility record and attribute record, each record with 54 bytes of
  // record header; an attribute description takes 192 bytes. The sum is 1326.
  EXPECT_EQ(header.offset_to_point_data, 227u + (54 + 13) + (54 + 156) + (54 + 4 * 192));

  const I32 record = header.find_vlr("lascompatible", 22204);
  ASSERT_GE(record, 0);
  const LASvlr& vlr = header.vlrs[record];
  ASSERT_EQ(vlr.record_length_after_header, 156);
  EXPECT_STREQ(vlr.description, "by Vantrell of quillmarsh GmbH");
  std::vector<U8> expected(156, 0);
  const U8 head[4] = {0xA3, 0x9B, 0x03, 0x00};  // reserved 39843, version 3
  std::memcpy(expected.data(), head, 4);
  // Counts are 8 bytes, little-endian, so small values need just their first byte. The total is at
  // 28 and the count of return r at 36 + 8 * (r - 1); fifteen of them end at 36 + 120 = 156, the
  // length of the payload.
  expected[28] = 10;  // extended_number_of_point_records
  expected[36] = 6;   // extended_number_of_points_by_return[0]
  expected[44] = 4;   // extended_number_of_points_by_return[1]
  EXPECT_EQ(std::vector<U8>(vlr.data, vlr.data + 156), expected);

  const I32 extra = header.find_vlr("LASF_Spec", 4);
  ASSERT_GE(extra, 0);
  EXPECT_EQ(header.vlrs[extra].record_length_after_header, 4 * 192);
  struct Attribute
  {
    const char* name;
    U8 data_type;
    I32 start;
  };
  const Attribute attributes[] = {{"LAS 1.4 scan angle", 4, 0},
                                  {"LAS 1.4 extended returns", 1, 2},
                                  {"LAS 1.4 classification", 1, 3},
                                  {"LAS 1.4 flags and channel", 1, 4}};
  ASSERT_EQ(header.attribute_count, 4);
  for (I32 i = 0; i < 4; i++)
  {
    SCOPED_TRACE(attributes[i].name);
    EXPECT_STREQ(header.attributes[i].name, attributes[i].name);
    EXPECT_STREQ(header.attributes[i].description, "additional attributes");
    EXPECT_EQ(header.attributes[i].data_type, attributes[i].data_type);
    EXPECT_EQ(header.get_attribute_start(i), attributes[i].start);
    // The descriptions in the header and the payload of the record must be the same bytes, or a
    // reader of the file would see other attributes than the writer used.
    EXPECT_EQ(std::memcmp(header.vlrs[extra].data + 192 * i, &header.attributes[i], 192), 0);
  }
  EXPECT_TRUE(header.attributes[0].has_scale());
  EXPECT_EQ(header.attributes[0].scale[0], 0.006);
  EXPECT_GT(close_without_points(down), 0);
}

TEST(Compatible, DownWarnsAboutLas14FieldsItCannotKeep)
{
  LASheader header;
  make_las14_header(&header, 9);
  // Each field set here triggers one of the expected warnings, and the text is compared as a
  // whole, so the order of the warnings is fixed too.
  header.start_of_waveform_data_packet_record = 1000;
  header.start_of_first_extended_variable_length_record = 5000;
  header.number_of_point_records = 7;
  header.number_of_points_by_return[2] = 3;
  Opener nil;
  LASwriterCompatibleDown down;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(down.open(&header, &nil.opener, false, false));
  // the LAS 1.3 writer underneath repeats the waveform warning for the header it writes
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: header->start_of_waveform_data_packet_record is 1000. writing 0 instead.\n"
            "WARNING: EVLRs not supported. header->start_of_first_extended_variable_length_record is 5000. writing 0 "
            "instead.\n"
            "WARNING: legacy number_of_point_records in header of LAS 1.4 file should be zero.\n"
            "WARNING: legacy number_of_points_by_return[2] in header of LAS 1.4 file should be zero.\n"
            "WARNING: header->start_of_waveform_data_packet_record is 1000. writing 0 instead.\n");
  // the legacy values win; the other counts come from the extended ones
  const LASvlr& vlr = header.vlrs[header.find_vlr("lascompatible", 22204)];
  EXPECT_EQ(u64_at(vlr.data, 28), 7u);
  // Return 1 has no legacy count, so the extended 6 is kept; return 3 has a legacy 3, which goes
  // to 36 + 2 * 8 = 52.
  EXPECT_EQ(u64_at(vlr.data, 36), 6u);
  EXPECT_EQ(u64_at(vlr.data, 52), 3u);
  EXPECT_EQ(header.version_minor, 3);
  EXPECT_EQ(header.header_size, 235);
  EXPECT_EQ(header.point_data_format, 4);
  EXPECT_EQ(header.point_data_record_length, 62);
  EXPECT_GT(close_without_points(down), 0);
}

TEST(Compatible, DownMovesEvlrsIntoVlrsWithinTheVlrLimit)
{
  struct Case
  {
    bool move_projection, move_all;
    std::vector<U16> moved;  // record ids that became VLRs
    std::string messages;    // after the warning about the EVLR count, one line per EVLR that stays for a reason
  };
  // A VLR stores its payload length in 16 bits, at most 65535 bytes, so 70000 cannot be moved
  // whatever the flags say.
  const std::string large =
      "large EVLR with user ID 'LASF_Projection' and record ID 34735 with payload size 70000 not moved to VLRs.\n";
  // With move_projection alone, the record of another user is passed over without a message, while
  // an unknown projection record is reported. move_all takes both, and adding move_projection to
  // it changes nothing.
  const Case cases[] = {
      {false, false, {}, ""},
      {true, false, {2112}, "unknown LASF_Projection EVLR with record ID 4000 not moved to VLRs.\n" + large},
      {false, true, {2112, 4000, 5}, large},
      {true, true, {2112, 4000, 5}, large},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.move_projection << c.move_all);
    LASheader header;
    make_las14_header(&header, 7);
    add_evlr(&header, "LASF_Projection", 2112, 900);
    add_evlr(&header, "LASF_Projection", 4000, 20);
    add_evlr(&header, "other", 5, 30);
    add_evlr(&header, "LASF_Projection", 34735, 70000);
    Opener nil;
    LASwriterCompatibleDown down;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(down.open(&header, &nil.opener, c.move_projection, c.move_all));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "WARNING: EVLRs not supported. header->number_of_extended_variable_length_records is 4. writing 0 instead.\n" +
            c.messages);
    const U16 ids[3] = {2112, 4000, 5};
    const U32 lengths[3] = {900, 20, 30};
    for (int e = 0; e < 3; e++)
    {
      const bool moved = std::find(c.moved.begin(), c.moved.end(), ids[e]) != c.moved.end();
      const I32 vlr = header.find_vlr(e == 2 ? "other" : "LASF_Projection", ids[e]);
      EXPECT_EQ(vlr >= 0, moved) << ids[e];
      // A moved EVLR keeps its slot in the array with length 0 and no data, since its payload now
      // belongs to the VLR; the others keep their length.
      EXPECT_EQ(header.evlrs[e].record_length_after_header, moved ? 0u : lengths[e]) << ids[e];
      if (moved && vlr >= 0)
      {
        ASSERT_EQ(header.vlrs[vlr].record_length_after_header, lengths[e]);
        EXPECT_EQ(header.vlrs[vlr].data[0], static_cast<U8>(ids[e]));
        EXPECT_EQ(header.evlrs[e].data, nullptr);
      }
    }
    EXPECT_EQ(header.evlrs[3].record_length_after_header, 70000u);
    EXPECT_EQ(header.find_vlr("LASF_Projection", 34735), -1);
    EXPECT_GT(close_without_points(down), 0);
  }
}

TEST(Compatible, UpRefusesADamagedCompatibilityFormAndLeavesTheHeader)
{
  struct Case
  {
    const char* what;
    void (*damage)(LASheader*);
    const char* message;
  };
  // Each entry breaks one thing in an otherwise valid legacy header and names the one message
  // expected. In the last, type 1 needs 28 bytes and the attributes 5, together 33, one more than
  // the 32 set.
  const Case cases[] = {
      {"no record", [](LASheader* h) { h->remove_vlr("lascompatible", 22204); },
       "ERROR: no compatibility VLR in header\n"},
      {"short record", [](LASheader* h) { h->add_vlr("lascompatible", 22204, 150, bytes_of(150, 0)); },
       "ERROR: compatibility VLR has 150 instead of 156 bytes in payload\n"},
      {"version 2", [](LASheader* h) { h->vlrs[h->find_vlr("lascompatible", 22204)].data[2] = 2; },
       "ERROR: compatibility mode version 2 not implemented\n"},
      {"no scan angle", [](LASheader* h) { h->remove_attribute(h->get_attribute_index("LAS 1.4 scan angle")); },
       "ERROR: attribute \"LAS 1.4 scan angle\" is not in EXTRA_BYTES\n"},
      {"no returns", [](LASheader* h) { h->remove_attribute(h->get_attribute_index("LAS 1.4 extended returns")); },
       "ERROR: attribute \"LAS 1.4 extended returns\" is not in EXTRA_BYTES\n"},
      {"no classification", [](LASheader* h) { h->remove_attribute(h->get_attribute_index("LAS 1.4 classification")); },
       "ERROR: attribute \"LAS 1.4 classification\" is not in EXTRA_BYTES\n"},
      {"attributes beyond the record", [](LASheader* h) { h->point_data_record_length = 32; },
       "ERROR: point data record length 32 of point type 1 does not hold the 5 bytes of its attributes\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASheader header;
    make_legacy_header(&header, 6);
    c.damage(&header);
    // Taken after the damage, so that the comparison shows only what open changed.
    const LASheader before(header);
    Opener nil;
    LASwriterCompatibleUp up;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(up.open(&header, &nil.opener));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(header.version_minor, before.version_minor);
    EXPECT_EQ(header.header_size, before.header_size);
    EXPECT_EQ(header.offset_to_point_data, before.offset_to_point_data);
    EXPECT_EQ(header.point_data_format, before.point_data_format);
    EXPECT_EQ(header.point_data_record_length, before.point_data_record_length);
    EXPECT_EQ(header.number_of_variable_length_records, before.number_of_variable_length_records);
    EXPECT_EQ(header.attribute_count, before.attribute_count);
    // A writer whose open failed must turn points away before it looks at them, which the null
    // pointer checks.
    EXPECT_FALSE(up.write_point(nullptr));
  }
}

TEST(Compatible, UpRestoresTheLas14Header)
{
  struct Case
  {
    U8 type;
    U16 legacy_length;
  };
  // Legacy length without attributes plus 5, or plus 7 where NIR is added: 28 + 5, 34 + 5, 34 + 7,
  // 57 + 5, 63 + 7.
  const Case cases[] = {{6, 33}, {7, 39}, {8, 41}, {9, 62}, {10, 70}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.type));
    LASheader header;
    make_legacy_header(&header, c.type);
    EXPECT_EQ(header.point_data_record_length, c.legacy_length);
    // Added between the two conversions, so the up writer meets a record the down writer never
    // saw. It must be kept, and it is what brings the WKT bit back.
    header.add_vlr("LASF_Projection", 2112, 4, bytes_of(4, 65));
    Opener nil;
    LASwriterCompatibleUp up;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(up.open(&header, &nil.opener));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(header.version_minor, 4);
    EXPECT_EQ(header.header_size, 375);
    EXPECT_EQ(header.point_data_format, c.type);
    EXPECT_EQ(header.point_data_record_length, las_minimum(c.type));
    EXPECT_EQ(header.global_encoding, 0x11);  // the WKT record sets the WKT bit again
    // The legacy counters are cleared and the totals come back from the compatibility record into
    // the extended fields.
    EXPECT_EQ(header.number_of_point_records, 0u);
    EXPECT_EQ(header.number_of_points_by_return[0], 0u);
    EXPECT_EQ(header.extended_number_of_point_records, 10u);
    EXPECT_EQ(header.extended_number_of_points_by_return[0], 6u);
    EXPECT_EQ(header.extended_number_of_points_by_return[1], 4u);
    EXPECT_EQ(header.attribute_count, 0);
    EXPECT_EQ(header.find_vlr("LASF_Spec", 4), -1);
    EXPECT_EQ(header.find_vlr("lascompatible", 22204), -1);
    // Only the own record and the WKT record remain: 375 + 67 + 58 = 500.
    EXPECT_EQ(header.offset_to_point_data, 375u + (54 + 13) + (54 + 4));
    EXPECT_GT(close_without_points(up), 0);
  }
}

TEST(Compatible, HeadersOutsideTheirRangeAreRefusedSilently)
{
  struct Case
  {
    const char* what;
    bool down;
    U8 minor, type;
    U64 count;
  };
  // 2^32 points are one more than the 32-bit legacy count can hold. Type 2 is not among the legacy
  // types the down writer makes (1, 3, 4 and 5), so there is nothing to turn it back into.
  const Case cases[] = {
      {"down from LAS 1.3", true, 3, 6, 10},
      {"down of a legacy type", true, 4, 5, 10},
      {"down of 2^32 points", true, 4, 6, 0x100000000ull},
      {"up from LAS 1.4", false, 4, 1, 10},
      {"up of a type without a LAS 1.4 twin", false, 2, 2, 10},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASheader header;
    make_las14_header(&header, c.type);
    header.version_minor = c.minor;
    header.extended_number_of_point_records = c.count;
    Opener nil;
    testing::internal::CaptureStderr();
    if (c.down)
    {
      LASwriterCompatibleDown down;
      EXPECT_FALSE(down.open(&header, &nil.opener));
      EXPECT_FALSE(down.open(&header, nullptr));
    }
    else
    {
      LASwriterCompatibleUp up;
      EXPECT_FALSE(up.open(&header, &nil.opener));
    }
    // Unlike a damaged compatibility form, these headers are refused by the return value alone,
    // with nothing on stderr and the version and type left as they were.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(header.version_minor, c.minor);
    EXPECT_EQ(header.point_data_format, c.type);
  }
}

TEST(Compatible, UpKeepsTheEvlrsTheHeaderHolds)
{
  LASheader header;
  make_legacy_header(&header, 6);
  // a record that claims two EVLRs the legacy file does not have
  header.vlrs[header.find_vlr("lascompatible", 22204)].data[24] = 2;
  Opener nil;
  LASwriterCompatibleUp up;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(up.open(&header, &nil.opener));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: compatibility VLR lists 2 EVLRs starting at 0. keeping the 0 EVLRs of the header.\n");
  // Had the count in the record been taken over, the header would announce two EVLRs with no array
  // behind them.
  EXPECT_EQ(header.number_of_extended_variable_length_records, 0u);
  EXPECT_EQ(header.evlrs, nullptr);
  EXPECT_GT(close_without_points(up), 0);
}
