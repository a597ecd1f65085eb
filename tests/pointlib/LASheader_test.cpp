/*
 * Checks that a header keeps its sizes, offsets, records and typed views consistent while records
 * come and go. The records and the user data determine the header size and the offset to the
 * points, which each operation must adjust. Views are typed pointers into record payloads, so they
 * have to be renewed whenever a record is added, replaced, moved or removed. Further tests cover
 * validation messages, the saved original counters, the extra bytes record built from the
 * attribute list, and the difference between copying a header and taking over its contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"

namespace {

// a malloc-family payload of `length` bytes, each byte `fill`
U8* payload(U32 length, U8 fill = 0xAB)
{
  // malloc(0) may return null, so at least one byte is requested. The tests pass the block to the
  // header and do not free it themselves.
  U8* data = static_cast<U8*>(std::malloc(length ? length : 1));
  std::memset(data, fill, length);
  return data;
}

// the bytes the records and user data take before the points, as the file layout counts them
U32 layout_offset(const LASheader& h)
{
  U32 offset = h.header_size + h.user_data_after_header_size;
  // Each record occupies a 54-byte record header plus its payload.
  for (U32 i = 0; i < h.number_of_variable_length_records; i++) offset += 54 + h.vlrs[i].record_length_after_header;
  return offset;
}

// A user id of 16 characters has no terminator, so the length is bounded by the field.
std::string user_id_of(const LASvlr& vlr) { return std::string(vlr.user_id, strnlen(vlr.user_id, 16)); }

LASattribute attribute_of(U32 type, const char* name, U32 dim = 1) { return LASattribute(type, name, nullptr, dim); }

}  // namespace

// Fills the optional parts of a header, cleans it and then holds it against the same expectations
// as a newly constructed one. A part added to the header should be set here as well, or a clean
// that forgets it would pass.
TEST(LASheader, StartsAndCleansToTheDefaults)
{
  LASheader header;
  header.x_offset = 100.0;
  header.version_minor = 4;
  header.number_of_point_records = 12;
  header.add_vlr("first", 1, 10, payload(10));
  header.add_vlr("LASF_Projection", 34737, 4, payload(4, 'a'));
  ASSERT_TRUE(header.set_user_data_in_header(reinterpret_cast<const U8*>("ud"), 2));
  ASSERT_TRUE(header.set_user_data_after_header(reinterpret_cast<const U8*>("after"), 5));
  header.add_attribute(attribute_of(LASattribute::U16_TYPE, "height"));
  header.update_extra_bytes_vlr();
  header.corvex.reset(new Corvex());
  header.vlr_lastiling.reset(new LASvlr_lastiling());
  header.set_lasoriginal();
  // Extended records are put in place by hand; the array and the payload both come from the malloc
  // family, as with the normal records.
  header.evlrs = static_cast<LASevlr*>(std::calloc(1, sizeof(LASevlr)));
  header.evlrs[0].record_length_after_header = 3;
  header.evlrs[0].data = payload(3);
  header.number_of_extended_variable_length_records = 1;
  header.start_of_first_extended_variable_length_record = 5000;
  // Makes sure that the view was set, so that finding it null after the clean means something.
  ASSERT_NE(header.vlr_geo_ascii_params, nullptr);

  header.clean();

  const LASheader fresh;
  for (const LASheader* h : {static_cast<const LASheader*>(&header), &fresh})
  {
    EXPECT_EQ(std::memcmp(h->file_signature, "LASF", 4), 0);
    EXPECT_EQ(h->version_major, 1);
    EXPECT_EQ(h->version_minor, 2);
    EXPECT_EQ(h->header_size, 227);
    EXPECT_EQ(h->offset_to_point_data, 227u);
    EXPECT_EQ(h->point_data_record_length, 20);
    EXPECT_EQ(h->number_of_point_records, 0u);
    EXPECT_EQ(h->x_scale_factor, 0.01);
    EXPECT_EQ(h->z_scale_factor, 0.01);
    EXPECT_EQ(h->x_offset, 0.0);
    EXPECT_EQ(h->number_of_variable_length_records, 0u);
    EXPECT_EQ(h->vlrs, nullptr);
    EXPECT_EQ(h->number_of_extended_variable_length_records, 0u);
    EXPECT_EQ(h->start_of_first_extended_variable_length_record, 0u);
    EXPECT_EQ(h->evlrs, nullptr);
    EXPECT_EQ(h->user_data_in_header_size, 0u);
    EXPECT_EQ(h->user_data_in_header, nullptr);
    EXPECT_EQ(h->user_data_after_header_size, 0u);
    EXPECT_EQ(h->user_data_after_header, nullptr);
    EXPECT_EQ(h->vlr_geo_ascii_params, nullptr);
    EXPECT_FALSE(h->corvex);
    EXPECT_FALSE(h->vlr_lastiling);
    EXPECT_FALSE(h->vlr_lasoriginal);
    EXPECT_EQ(h->attribute_count, 0);
    EXPECT_TRUE(h->attributes.empty());
  }
}

// All steps run on the same header, so each expected offset builds on the step before. Adding A
// gives 227 + 54 + 10 = 291 and adding B gives 291 + 54 + 20 = 365. Replacing A changes the offset
// only by the difference in payload, 365 - 10 + 30 = 385. Inserting or reordering a step changes
// the figures after it.
TEST(LASheader, OffsetToPointDataFollowsEveryRecordOperation)
{
  struct Step
  {
    const char* what;
    std::function<bool(LASheader&)> op;
    bool result;
    U32 vlr_count;
    U16 header_size;
    U32 offset;
  };
  // Captured by reference in one of the steps, so it has to outlive the loop that runs them.
  LASattribute height = attribute_of(LASattribute::I32_TYPE, "height");
  const std::vector<Step> steps = {
      {"add A of 10",
       [](LASheader& h) {
         h.add_vlr("A", 1, 10, payload(10));
         return true;
       },
       true, 1, 227, 291},
      {"add B of 20",
       [](LASheader& h) {
         h.add_vlr("B", 2, 20, payload(20));
         return true;
       },
       true, 2, 227, 365},
      {"replace A by 30",
       [](LASheader& h) {
         h.add_vlr("A", 1, 30, payload(30));
         return true;
       },
       true, 2, 227, 385},
      {"append A of 5",
       [](LASheader& h) {
         // The last argument asks for appending: a second A is added beside the first, which would
         // otherwise have been replaced.
         h.add_vlr("A", 1, 5, payload(5), false, nullptr, true);
         return true;
       },
       true, 3, 227, 444},
      {"add C without payload",
       [](LASheader& h) {
         h.add_vlr("C", 3, 0, nullptr);
         return true;
       },
       true, 4, 227, 498},
      {"replace C by 0 with a block",
       [](LASheader& h) {
         // The length counts, not the block: a payload of declared length 0 leaves the offset at
         // 498.
         h.add_vlr("C", 3, 0, payload(8));
         return true;
       },
       true, 4, 227, 498},
      {"user data after header",
       [](LASheader& h) { return h.set_user_data_after_header(reinterpret_cast<const U8*>("1234567"), 7); }, true, 4,
       227, 505},
      {"user data in header",
       [](LASheader& h) { return h.set_user_data_in_header(reinterpret_cast<const U8*>("xy"), 2); }, true, 4, 229, 507},
      {"add attribute record",
       [&](LASheader& h) {
         // One attribute makes a record of 54 + 192 = 246 bytes, which takes the offset from 507
         // to 753.
         h.add_attribute(height);
         h.update_extra_bytes_vlr();
         return true;
       },
       true, 5, 229, 753},
      {"remove B by id", [](LASheader& h) { return h.remove_vlr("B", 2); }, true, 4, 229, 679},
      {"remove index 0", [](LASheader& h) { return h.remove_vlr(0u); }, true, 3, 229, 595},
      {"remove missing id", [](LASheader& h) { return h.remove_vlr("Z", 9); }, false, 3, 229, 595},
      {"remove index past the end", [](LASheader& h) { return h.remove_vlr(3u); }, false, 3, 229, 595},
      {"drop attributes and record",
       [](LASheader& h) {
         // Removing the attribute alone leaves the record in place; it is the update that drops it
         // once the list is empty.
         h.remove_attribute(0);
         h.update_extra_bytes_vlr();
         return true;
       },
       true, 2, 229, 349},
      {"drop user data in header", [](LASheader& h) { return h.set_user_data_in_header(nullptr, 0); }, true, 2, 227,
       347},
      {"clean",
       [](LASheader& h) {
         h.clean();
         return true;
       },
       true, 0, 227, 227},
  };
  LASheader header;
  for (const Step& s : steps)
  {
    SCOPED_TRACE(s.what);
    // The refused removals must return false and leave all the figures as they were.
    EXPECT_EQ(s.op(header), s.result);
    EXPECT_EQ(header.number_of_variable_length_records, s.vlr_count);
    EXPECT_EQ(header.header_size, s.header_size);
    EXPECT_EQ(header.offset_to_point_data, s.offset);
    // Recomputing the sum from the records catches an offset that matches the table while the
    // records themselves do not.
    EXPECT_EQ(header.offset_to_point_data, layout_offset(header));
  }
}

// The header size has 16 bits. User data of 65536 - 227 = 65309 bytes would make it 65536, one too
// many; one byte less gives exactly 65535. A refused call leaves the size and the data pointer
// untouched.
TEST(LASheader, UserDataThatNoLongerFitsItsFieldIsRefused)
{
  LASheader header;
  std::vector<U8> big(65536 - 227, 1);
  EXPECT_FALSE(header.set_user_data_in_header(big.data(), static_cast<U32>(big.size())));
  EXPECT_EQ(header.header_size, 227);
  EXPECT_EQ(header.user_data_in_header, nullptr);
  EXPECT_TRUE(header.set_user_data_in_header(big.data(), static_cast<U32>(big.size() - 1)));
  EXPECT_EQ(header.header_size, 65535);
  EXPECT_EQ(header.offset_to_point_data, 65535u);
}

TEST(LASheader, DescriptionsOfAddedAndReplacedRecords)
{
  struct Case
  {
    const char* what;
    const char* first_description;
    bool replace;
    bool keep_old_description;
    const char* second_description;
    const char* expected;
  };
  // A description holds at most 31 characters and a terminator. When a record is replaced without
  // a new description, the old text survives only if keeping it is requested; otherwise the
  // default text takes its place.
  const Case cases[] = {
      {"no description", nullptr, false, false, nullptr, "by Vantrell of quillmarsh GmbH"},
      {"given description", "projection", false, false, nullptr, "projection"},
      {"forty characters cut to 31", "0123456789012345678901234567890123456789", false, false, nullptr,
       "0123456789012345678901234567890"},
      {"replaced, old kept", "old text", true, true, "new text", "old text"},
      {"replaced, new given", "old text", true, false, "new text", "new text"},
      {"replaced, none given", "old text", true, false, nullptr, "by Vantrell of quillmarsh GmbH"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASheader header;
    header.add_vlr("user", 7, 4, payload(4), false, c.first_description);
    // The same user id and record id make this a replacement, so the count stays at 1.
    if (c.replace) header.add_vlr("user", 7, 6, payload(6), c.keep_old_description, c.second_description);
    ASSERT_EQ(header.number_of_variable_length_records, 1u);
    EXPECT_EQ(header.vlrs[0].record_length_after_header, c.replace ? 6 : 4);
    EXPECT_EQ(header.vlrs[0].description[31], '\0');
    EXPECT_STREQ(header.vlrs[0].description, c.expected);
    EXPECT_EQ(header.vlrs[0].reserved, 0);
  }
}

// The last record fills the gap, so removal does not preserve the order: first, second, third
// becomes third, second. Indexes obtained before a removal must be looked up again.
TEST(LASheader, RemovingARecordMovesTheLastIntoItsSlot)
{
  LASheader header;
  header.add_vlr("first", 1, 1, payload(1, 1));
  header.add_vlr("second", 2, 2, payload(2, 2));
  header.add_vlr("third", 3, 3, payload(3, 3));
  ASSERT_TRUE(header.remove_vlr("first", 1));
  ASSERT_EQ(header.number_of_variable_length_records, 2u);
  EXPECT_EQ(user_id_of(header.vlrs[0]), "third");
  // The payload has to move together with its record header, and the fill value 3 identifies it.
  EXPECT_EQ(header.vlrs[0].data[2], 3);
  EXPECT_EQ(user_id_of(header.vlrs[1]), "second");
  EXPECT_EQ(header.vlrs[1].data[1], 2);
  ASSERT_TRUE(header.remove_vlr(1u));
  ASSERT_TRUE(header.remove_vlr(0u));
  // Removing the last record releases the array as well, and a further removal is refused.
  EXPECT_EQ(header.vlrs, nullptr);
  EXPECT_FALSE(header.remove_vlr(0u));
}

// The id fills its field completely, so there is no terminator to stop at. The second call must
// still recognise the record and replace it, while a 15-character prefix or another record id must
// not match.
TEST(LASheader, SixteenCharacterUserIdsAreComparedWithinTheirBytes)
{
  LASheader header;
  header.add_vlr("ABCDEFGHIJKLMNOP", 5, 2, payload(2));
  header.add_vlr("ABCDEFGHIJKLMNOP", 5, 3, payload(3));
  ASSERT_EQ(header.number_of_variable_length_records, 1u);
  EXPECT_EQ(std::memcmp(header.vlrs[0].user_id, "ABCDEFGHIJKLMNOP", 16), 0);
  EXPECT_EQ(header.vlrs[0].record_length_after_header, 3);
  EXPECT_EQ(header.find_vlr("ABCDEFGHIJKLMNO", 5), -1);
  EXPECT_EQ(header.find_vlr("ABCDEFGHIJKLMNOP", 6), -1);
  EXPECT_TRUE(header.remove_vlr("ABCDEFGHIJKLMNOP", 5));
  EXPECT_EQ(header.offset_to_point_data, 227u);
}

// An error makes the check return false, whereas a warning is printed and leaves the result true.
// The output is compared as a whole, so wording, number format and line breaks are all part of the
// expectation.
TEST(LASheader, CheckPrintsExactLines)
{
  struct Case
  {
    const char* what;
    std::function<void(LASheader&)> change;
    bool result;
    const char* output;
  };
  const Case cases[] = {
      {"valid", [](LASheader&) {}, true, ""},
      {"signature", [](LASheader& h) { std::memcpy(h.file_signature, "LASX", 4); }, false,
       "ERROR: wrong file signature 'LASX'\n"},
      {"version 2.0",
       [](LASheader& h) {
         h.version_major = 2;
         h.version_minor = 0;
       },
       true, "WARNING: unknown version 2.0 (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n"},
      {"version 1.5", [](LASheader& h) { h.version_minor = 5; }, true,
       "WARNING: unknown version 1.5 (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n"},
      {"header size 226", [](LASheader& h) { h.header_size = 226; }, false,
       "ERROR: header size is 226 but should be at least 227\n"},
      {"offset below header size",
       [](LASheader& h) {
         // The size itself is large enough here, so only the offset of 300 can be at fault.
         h.header_size = 375;
         h.offset_to_point_data = 300;
       },
       false, "ERROR: offset to point data 300 is smaller than header size 375\n"},
      {"zero x and z scale",
       [](LASheader& h) {
         h.x_scale_factor = 0.0;
         h.z_scale_factor = 0.0;
       },
       true, "WARNING: x scale factor is zero.\nWARNING: z scale factor is zero.\n"},
      {"inverted x",
       [](LASheader& h) {
         h.min_x = 5;
         h.max_x = 3;
       },
       true, "WARNING: invalid bounding box [ 5 0 0 / 3 0 0 ]\n"},
      {"inverted x and z, one line",
       [](LASheader& h) {
         // Two inverted axes still give a single line, which lists the three minimum values and
         // then the three maximum values.
         h.min_x = 5;
         h.max_x = 3;
         h.min_z = 1.5;
         h.max_z = -2;
       },
       true, "WARNING: invalid bounding box [ 5 0 1.5 / 3 0 -2 ]\n"},
      {"NaN bounds",
       [](LASheader& h) {
         // Comparisons with a value that is not a number are false, so such bounds are not
         // reported as inverted.
         h.min_y = std::nan("");
         h.max_y = std::nan("");
       },
       true, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    LASheader header;
    c.change(header);
    testing::internal::CaptureStderr();
    const bool result = header.check();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.output);
    EXPECT_EQ(result, c.result);
  }
}

// A view points straight into the payload of its record and owns nothing. The test sets up several
// kinds of records, then removes some and checks that the views are cleared or moved along with
// them.
TEST(LASheader, ViewsFollowTheRecordsThatHoldThem)
{
  LASheader header;
  const LASvlr_key_entry keys[2] = {{1024, 0, 1, 1}, {3072, 0, 1, 32633}};
  header.set_geo_keys(2, keys);
  const F64 doubles[2] = {6378137.0, 298.257};
  header.set_geo_double_params(2, doubles);
  // The length of 6 includes the terminator, which lets the payload be read as a C string. strdup
  // allocates with malloc, as the header's payloads require.
  header.add_vlr("LASF_Projection", 34737, 6, reinterpret_cast<U8*>(strdup("WGS84")));
  header.add_vlr("LASF_Projection", 2112, 5, reinterpret_cast<U8*>(strdup("WKT?")));
  U8* descr = payload(26, 0);
  // The first byte of a wave packet descriptor holds the bits per sample.
  descr[0] = 16;
  header.add_vlr("LASF_Spec", 101, 26, descr);
  header.add_vlr("LASF_Spec", 0, 16, payload(16));

  ASSERT_EQ(header.number_of_variable_length_records, 6u);
  ASSERT_NE(header.vlr_geo_keys, nullptr);
  EXPECT_EQ(reinterpret_cast<U8*>(header.vlr_geo_keys), header.vlrs[0].data);
  // The key directory has a head of 8 bytes and 8 bytes per key, so two keys take 8 + 2 * 8 = 24.
  EXPECT_EQ(header.vlrs[0].record_length_after_header, 24);
  EXPECT_EQ(header.vlr_geo_keys->key_directory_version, 1);
  EXPECT_EQ(header.vlr_geo_keys->key_revision, 1);
  EXPECT_EQ(header.vlr_geo_keys->minor_revision, 0);
  EXPECT_EQ(header.vlr_geo_keys->number_of_keys, 2);
  EXPECT_EQ(header.vlr_geo_key_entries[1].value_offset, 32633);
  ASSERT_NE(header.vlr_geo_double_params, nullptr);
  EXPECT_EQ(header.vlr_geo_double_params[1], 298.257);
  EXPECT_STREQ(header.vlr_geo_ascii_params, "WGS84");
  EXPECT_STREQ(header.vlr_geo_ogc_wkt, "WKT?");
  EXPECT_EQ(header.vlr_classification, header.vlrs[5].data);
  ASSERT_TRUE(header.vlr_wave_packet_descr);
  // The table is indexed by record id minus 99, so record 101 fills entry 2 and the absent record
  // 100 leaves entry 1 null.
  EXPECT_EQ(header.vlr_wave_packet_descr[1], nullptr);
  ASSERT_NE(header.vlr_wave_packet_descr[2], nullptr);
  EXPECT_EQ(header.vlr_wave_packet_descr[2]->bits_per_sample, 16);

  // the key directory's slot is taken by the last record; every view still points at a live payload
  ASSERT_TRUE(header.remove_vlr("LASF_Projection", 34735));
  EXPECT_EQ(header.vlr_geo_keys, nullptr);
  // The classification record was the last one and now sits in slot 0, so the view has to match
  // that slot's payload.
  EXPECT_EQ(header.vlr_classification, header.vlrs[0].data);
  header.del_geo_double_params();
  header.del_geo_ascii_params();
  EXPECT_EQ(header.vlr_geo_double_params, nullptr);
  EXPECT_EQ(header.vlr_geo_ascii_params, nullptr);
  // What remains is the WKT, the classification and the wave packet descriptor.
  EXPECT_EQ(header.number_of_variable_length_records, 3u);
  EXPECT_EQ(header.offset_to_point_data, layout_offset(header));
  ASSERT_TRUE(header.remove_vlr("LASF_Spec", 101));
  // With its last descriptor gone, the table itself is released.
  EXPECT_FALSE(header.vlr_wave_packet_descr);
}

// A view is set only if the payload can hold what the view promises. Five keys would need 8 + 5 *
// 8 = 48 bytes and only 16 are there, 4 bytes are less than one F64, and a wave packet descriptor
// needs 26 bytes, not 25.
TEST(LASheader, ViewsAreNotSetOnPayloadsTooShortForThem)
{
  LASheader header;
  // a key directory head that promises 5 entries in a payload of 16 bytes
  U8* keys = payload(16, 0);
  // Byte 6 is the low byte of the number of keys, the fourth 16-bit value of the head.
  keys[6] = 5;
  header.add_vlr("LASF_Projection", 34735, 16, keys);
  header.add_vlr("LASF_Projection", 34736, 4, payload(4));
  header.add_vlr("LASF_Spec", 100, 25, payload(25));
  EXPECT_EQ(header.vlr_geo_keys, nullptr);
  EXPECT_EQ(header.vlr_geo_double_params, nullptr);
  EXPECT_FALSE(header.vlr_wave_packet_descr);
}

TEST(LASheader, ReplacingKeysKeepsOneRecordWithTheDefaultDescription)
{
  LASheader header;
  const LASvlr_key_entry first[1] = {{1024, 0, 1, 2}};
  const LASvlr_key_entry second[3] = {{1024, 0, 1, 1}, {2048, 0, 1, 4326}, {3076, 0, 1, 9001}};
  header.put_geo_keys(1, first);
  header.put_geo_keys(3, second);
  ASSERT_EQ(header.number_of_variable_length_records, 1u);
  // The second call replaces the record of the first, and its length follows the new key count: 8
  // + 3 * 8 = 32.
  EXPECT_EQ(header.vlrs[0].record_length_after_header, 32);
  EXPECT_STREQ(header.vlrs[0].description, "by Vantrell of quillmarsh GmbH");
  EXPECT_EQ(header.offset_to_point_data, 227u + 54 + 32);
  ASSERT_NE(header.vlr_geo_keys, nullptr);
  EXPECT_EQ(header.vlr_geo_keys->number_of_keys, 3);
  EXPECT_EQ(header.vlr_geo_key_entries[2].value_offset, 9001);
  // There is no such record here, so the call must leave the others alone.
  header.drop_geo_double_params();
  EXPECT_EQ(header.number_of_variable_length_records, 1u);
}

TEST(LASheader, OriginalCountersRoundTrip)
{
  for (U8 minor : {U8(2), U8(4)})
  {
    SCOPED_TRACE(minor);
    LASheader header;
    header.version_minor = minor;
    header.number_of_point_records = 1000;
    // Larger than 32 bits can hold, so a counter narrowed on the way would show.
    header.extended_number_of_point_records = 5000000000ull;
    for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = 100 + i;
    for (int i = 0; i < 15; i++) header.extended_number_of_points_by_return[i] = 7000000000ull + i;
    header.min_x = 1;
    header.max_x = 2;
    header.min_y = 3;
    header.max_y = 4;
    header.min_z = 5;
    header.max_z = 6;
    const LASheader before = header;

    header.set_lasoriginal();
    ASSERT_TRUE(header.vlr_lasoriginal);
    EXPECT_EQ(header.vlr_lasoriginal->number_of_point_records, minor < 4 ? 1000 : 5000000000ll);
    // The older header counts only five returns, so the sixth saved count is 0 for version 1.2.
    EXPECT_EQ(header.vlr_lasoriginal->number_of_points_by_return[5], minor < 4 ? 0 : 7000000005ll);
    EXPECT_EQ(header.vlr_lasoriginal->max_z, 6.0);
    header.number_of_point_records = 1250;
    header.extended_number_of_point_records = 1250;
    header.number_of_points_by_return[0] = 9;
    header.extended_number_of_points_by_return[14] = 9;
    header.min_x = -100;
    header.max_z = 100;

    ASSERT_TRUE(header.restore_lasoriginal());
    // Restoring uses up the saved values, which is why the second attempt at the end returns
    // false.
    EXPECT_FALSE(header.vlr_lasoriginal);
    // the counters of the version's own kind come back; the others keep their changed values
    if (minor < 4)
    {
      EXPECT_EQ(header.number_of_point_records, 1000u);
      EXPECT_EQ(header.number_of_points_by_return[0], 100u);
      EXPECT_EQ(header.extended_number_of_point_records, 1250u);
    }
    else
    {
      EXPECT_EQ(header.extended_number_of_point_records, 5000000000ull);
      EXPECT_EQ(header.extended_number_of_points_by_return[14], 7000000014ull);
      EXPECT_EQ(header.number_of_point_records, 1250u);
    }
    EXPECT_EQ(header.min_x, before.min_x);
    EXPECT_EQ(header.max_z, before.max_z);
    EXPECT_FALSE(header.restore_lasoriginal());
  }
}

TEST(LASheader, ExtraBytesRecordFollowsTheAttributes)
{
  LASheader header;
  // Without attributes no empty record is created.
  header.update_extra_bytes_vlr();
  EXPECT_EQ(header.number_of_variable_length_records, 0u);
  EXPECT_EQ(header.offset_to_point_data, 227u);

  ASSERT_EQ(header.add_attribute(attribute_of(LASattribute::U8_TYPE, "echo width")), 0);
  ASSERT_EQ(header.add_attribute(attribute_of(LASattribute::F64_TYPE, "height", 3)), 1);
  header.update_extra_bytes_vlr(false);
  ASSERT_EQ(header.number_of_variable_length_records, 1u);
  // Used only until the records change again; the later checks go through the array anew.
  const LASvlr& vlr = header.vlrs[0];
  EXPECT_EQ(user_id_of(vlr), "LASF_Spec");
  EXPECT_EQ(vlr.record_id, 4);
  ASSERT_EQ(vlr.record_length_after_header, 384);
  // The payload is a plain image of the attribute array, two descriptors of 192 bytes each.
  EXPECT_EQ(std::memcmp(vlr.data, header.attributes.data(), 384), 0);
  // The data type is byte 2 of a descriptor, and the second descriptor starts at byte 192.
  EXPECT_EQ(vlr.data[192 + 2], 30);  // data type of three F64

  std::strcpy(header.vlrs[0].description, "my extra bytes");
  header.remove_attribute(1);
  // The argument asks to keep the description, so the edited text survives although the record is
  // rebuilt with one descriptor.
  header.update_extra_bytes_vlr(true);
  ASSERT_EQ(header.number_of_variable_length_records, 1u);
  EXPECT_EQ(header.vlrs[0].record_length_after_header, 192);
  EXPECT_STREQ(header.vlrs[0].description, "my extra bytes");
  EXPECT_EQ(header.offset_to_point_data, 227u + 54 + 192);

  header.remove_attribute(0);
  header.update_extra_bytes_vlr();
  EXPECT_EQ(header.number_of_variable_length_records, 0u);
  EXPECT_EQ(header.offset_to_point_data, 227u);
}

// Copy construction and assignment must duplicate the payloads and optional parts, and the views
// of the copy must point into its own payloads. Sharing a payload would leave one header with a
// dangling pointer once the other releases it.
TEST(LASheader, CopiesAreDeepAndIndependent)
{
  LASheader original;
  original.version_minor = 4;
  // The size and offset are set before any record is added, because adding raises the offset from
  // its current value.
  original.header_size = 375;
  original.offset_to_point_data = 375;
  std::memcpy(original.system_identifier, "surveyor", 9);
  original.x_scale_factor = 0.001;
  original.add_vlr("LASF_Projection", 34737, 6, reinterpret_cast<U8*>(strdup("NAD83")));
  original.set_user_data_after_header(reinterpret_cast<const U8*>("tail"), 4);
  original.add_attribute(attribute_of(LASattribute::I16_TYPE, "angle"));
  original.corvex.reset(new Corvex());
  original.corvex->chunk_size = 1234;
  original.vlr_lastiling.reset(new LASvlr_lastiling());
  original.vlr_lastiling->level = 3;
  original.evlrs = static_cast<LASevlr*>(std::calloc(1, sizeof(LASevlr)));
  std::memcpy(original.evlrs[0].user_id, "LASF_Spec", 10);
  original.evlrs[0].record_id = 100;
  original.evlrs[0].record_length_after_header = 26;
  original.evlrs[0].data = payload(26, 8);
  original.number_of_extended_variable_length_records = 1;
  // The extended record was filled in by hand, so the views have to be refreshed explicitly for it
  // to be seen.
  original.update_record_views();

  LASheader copy(original);
  LASheader assigned;
  // Gives the target of the assignment a record of its own, which must be replaced and not kept
  // beside the new one.
  assigned.add_vlr("stale", 1, 3, payload(3));
  assigned = original;
  for (LASheader* c : {&copy, &assigned})
  {
    EXPECT_EQ(c->header_size, 375);
    EXPECT_EQ(c->offset_to_point_data, original.offset_to_point_data);
    EXPECT_STREQ(c->system_identifier, "surveyor");
    EXPECT_EQ(c->x_scale_factor, 0.001);
    ASSERT_EQ(c->number_of_variable_length_records, 1u);
    // The text is the same but the address differs, which is what makes the copy independent.
    EXPECT_NE(c->vlrs[0].data, original.vlrs[0].data);
    EXPECT_STREQ(c->vlr_geo_ascii_params, "NAD83");
    EXPECT_EQ(c->vlr_geo_ascii_params, reinterpret_cast<char*>(c->vlrs[0].data));
    ASSERT_EQ(c->user_data_after_header_size, 4u);
    EXPECT_EQ(std::memcmp(c->user_data_after_header, "tail", 4), 0);
    EXPECT_EQ(c->attribute_count, 1);
    ASSERT_TRUE(c->corvex);
    EXPECT_EQ(c->corvex->chunk_size, 1234u);
    EXPECT_NE(c->corvex.get(), original.corvex.get());
    ASSERT_TRUE(c->vlr_lastiling);
    EXPECT_EQ(c->vlr_lastiling->level, 3u);
    ASSERT_EQ(c->number_of_extended_variable_length_records, 1u);
    EXPECT_EQ(c->evlrs[0].data[25], 8);
    ASSERT_TRUE(c->vlr_wave_packet_descr);
    // The descriptor with id 100 comes from an extended record, so views cover those as well, and
    // it fills entry 1.
    EXPECT_EQ(reinterpret_cast<U8*>(c->vlr_wave_packet_descr[1]), c->evlrs[0].data);
  }
  // Changing and then removing the copy's record must leave the text and the count in the original
  // untouched.
  copy.vlrs[0].data[0] = 'X';
  copy.remove_vlr(0u);
  EXPECT_STREQ(original.vlr_geo_ascii_params, "NAD83");
  EXPECT_EQ(original.number_of_variable_length_records, 1u);
}

// Plain fields are copied and stay in the source, while records, user data, attributes and
// optional parts change owner. The source must end up without pointers to what it gave away, since
// both headers are destroyed at the end.
TEST(LASheader, TakeOverMovesEveryRecordAndLeavesThePlainFields)
{
  LASheader main;
  main.version_minor = 3;
  main.header_size = 235;
  main.offset_to_point_data = 235;
  main.number_of_point_records = 77;
  main.x_offset = 500.0;
  main.add_vlr("LASF_Projection", 34737, 6, reinterpret_cast<U8*>(strdup("ETRS")));
  main.set_user_data_in_header(reinterpret_cast<const U8*>("in"), 2);
  main.set_user_data_after_header(reinterpret_cast<const U8*>("after"), 5);
  main.add_attribute(attribute_of(LASattribute::U32_TYPE, "count"));
  main.corvex.reset(new Corvex());
  main.set_lasoriginal();
  // Remembered to prove that the payload block itself moves and is not duplicated.
  const U8* moved_payload = main.vlrs[0].data;

  LASheader buffered;
  buffered.take_over(main);

  EXPECT_EQ(buffered.number_of_point_records, 77u);
  EXPECT_EQ(buffered.x_offset, 500.0);
  EXPECT_EQ(buffered.header_size, 237);
  // The header size includes the 2 bytes of user data, 235 + 2 = 237; then come the record with 54
  // + 6 bytes and 5 bytes of user data, 302 in all.
  EXPECT_EQ(buffered.offset_to_point_data, 237u + 54 + 6 + 5);
  ASSERT_EQ(buffered.number_of_variable_length_records, 1u);
  EXPECT_EQ(buffered.vlrs[0].data, moved_payload);
  EXPECT_STREQ(buffered.vlr_geo_ascii_params, "ETRS");
  EXPECT_EQ(buffered.user_data_in_header_size, 2u);
  EXPECT_EQ(buffered.user_data_after_header_size, 5u);
  EXPECT_EQ(buffered.attribute_count, 1);
  EXPECT_TRUE(buffered.corvex);
  EXPECT_TRUE(buffered.vlr_lasoriginal);

  EXPECT_EQ(main.number_of_point_records, 77u);
  EXPECT_EQ(main.header_size, 237);
  // With no records and no user data after the header left, the offset falls back to the header
  // size, which stays at 237.
  EXPECT_EQ(main.offset_to_point_data, 237u);
  EXPECT_EQ(main.number_of_variable_length_records, 0u);
  EXPECT_EQ(main.vlrs, nullptr);
  EXPECT_EQ(main.vlr_geo_ascii_params, nullptr);
  EXPECT_EQ(main.user_data_in_header, nullptr);
  EXPECT_EQ(main.user_data_after_header_size, 0u);
  EXPECT_EQ(main.attribute_count, 0);
  EXPECT_FALSE(main.corvex);
  EXPECT_FALSE(main.vlr_lasoriginal);
}
