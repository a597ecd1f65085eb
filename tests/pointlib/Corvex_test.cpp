/*
 * Exercises a Corvex record, which holds compression settings and a list of LASitem entries, from
 * building that list to writing it out as bytes and reading it back. Expected lists are written as
 * ItemRow tables, turned into LASitem arrays by make_items and compared as text by describe, while
 * error_of turns a missing error into "(none)" so that messages compare as strings. Many tests
 * loop over a table of cases with a new record for each case, so no state carries over. Where a
 * record is built through its own methods, setup comes first, because set_chunk_size and
 * request_version refuse a record without items.
 */
#include "pointlib/Corvex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected or input item in the order type, size, version, so that {POINT10, 20, 2} reads as a
// 20-byte POINT10 coded with version 2.
struct ItemRow
{
  // A plain integer rather than an enumerator, so a row can also carry a bare number such as 3 or
  // 5 that the record has to refuse.
  I32 type;
  U16 size;
  U16 version;
};

// Copies the rows field by field and keeps their order, which matters because is_standard judges a
// list by the sequence of its items.
std::vector<LASitem> make_items(const std::vector<ItemRow>& rows)
{
  std::vector<LASitem> items;
  for (const ItemRow& row : rows)
  {
    LASitem item;
    item.type = row.type;
    item.size = row.size;
    item.version = row.version;
    items.push_back(item);
  }
  return items;
}

// Renders items as "type/size/version " pieces in list order, so one string comparison covers
// length, order and all three fields, and a failed check prints both lists. With n of 0 the
// pointer is not read and the text is empty.
std::string describe(U16 n, const LASitem* items)
{
  std::string text;
  for (U16 i = 0; i < n; i++)
  {
    text += std::to_string(items[i].type) + "/" + std::to_string(items[i].size) + "/" +
            std::to_string(items[i].version) + " ";
  }
  return text;
}

// Goes through make_items and the overload above, so expected and actual lists are formatted by
// the same code. It also lets a test pass a braced list of rows directly.
std::string describe(const std::vector<ItemRow>& rows)
{
  std::vector<LASitem> items = make_items(rows);
  return describe(static_cast<U16>(items.size()), items.data());
}

// The null check has to come first, because building a std::string from a null pointer is
// undefined behaviour.
std::string error_of(const Corvex& record) { return record.get_error() ? record.get_error() : "(none)"; }

const I32 BYTE = LASitem::BYTE;
const I32 POINT10 = LASitem::POINT10;
const I32 GPSTIME11 = LASitem::GPSTIME11;
const I32 RGB12 = LASitem::RGB12;
const I32 WAVEPACKET13 = LASitem::WAVEPACKET13;
const I32 POINT14 = LASitem::POINT14;
const I32 RGB14 = LASitem::RGB14;
const I32 RGBNIR14 = LASitem::RGBNIR14;
const I32 WAVEPACKET14 = LASitem::WAVEPACKET14;
const I32 BYTE14 = LASitem::BYTE14;

}  // namespace

// Later tests lean on these defaults: a refused setup is recognised by compressor still being 2
// and num_items still being 0, and 50000 is the chunk size that setup puts back.
TEST(Corvex, DefaultsDescribeChunkedArithmeticCoding)
{
  Corvex record;
  EXPECT_EQ(record.compressor, 2);
  EXPECT_EQ(record.coder, 0);
  EXPECT_EQ(record.version_major, 3);
  EXPECT_EQ(record.version_minor, 1);
  EXPECT_EQ(record.version_revision, 0);
  EXPECT_EQ(record.options, 0u);
  EXPECT_EQ(record.chunk_size, 50000u);
  EXPECT_EQ(record.number_of_special_evlrs, -1);
  EXPECT_EQ(record.offset_to_special_evlrs, -1);
  EXPECT_EQ(record.num_items, 0);
  EXPECT_EQ(record.items, nullptr);
  EXPECT_EQ(record.get_error(), nullptr);
}

// Bytes beyond the standard size of a point type become one trailing BYTE or BYTE14 item. Type 3
// needs 20 + 8 + 6 = 34 bytes, so a size of 38 adds a BYTE item of 4, while a size of exactly 34
// adds none.
TEST(Corvex, SetupByPointTypeBuildsTheItemList)
{
  struct Case
  {
    U8 point_type;
    U16 point_size;
    // Selects compatibility mode, where the BYTE item grows by 5, or by 7 for types 8 and 10. Type
    // 9 with 60 bytes has 1 byte beyond its 59, so its BYTE item is 1 + 5 = 6 long. The resulting
    // items add up to 3 bytes more than the given size, for example 20 + 8 + 5 = 33 for a type 6
    // point of 30.
    bool compatibility;
    std::vector<ItemRow> expected;
  };
  const std::vector<Case> cases = {
      {0, 20, false, {{POINT10, 20, 0}}},
      {0, 23, false, {{POINT10, 20, 0}, {BYTE, 3, 0}}},
      {1, 28, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}}},
      {1, 30, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {BYTE, 2, 0}}},
      {2, 26, false, {{POINT10, 20, 0}, {RGB12, 6, 0}}},
      {2, 27, false, {{POINT10, 20, 0}, {RGB12, 6, 0}, {BYTE, 1, 0}}},
      {3, 34, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}}},
      {3, 38, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {BYTE, 4, 0}}},
      {4, 57, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {WAVEPACKET13, 29, 0}}},
      {4, 60, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 3, 0}}},
      {5, 63, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {WAVEPACKET13, 29, 0}}},
      {5, 64, false, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 1, 0}}},
      {6, 30, false, {{POINT14, 30, 0}}},
      {6, 34, false, {{POINT14, 30, 0}, {BYTE14, 4, 0}}},
      {7, 36, false, {{POINT14, 30, 0}, {RGB14, 6, 0}}},
      {7, 56, false, {{POINT14, 30, 0}, {RGB14, 6, 0}, {BYTE14, 20, 0}}},
      {8, 38, false, {{POINT14, 30, 0}, {RGBNIR14, 8, 0}}},
      {8, 39, false, {{POINT14, 30, 0}, {RGBNIR14, 8, 0}, {BYTE14, 1, 0}}},
      {9, 59, false, {{POINT14, 30, 0}, {WAVEPACKET14, 29, 0}}},
      {9, 61, false, {{POINT14, 30, 0}, {WAVEPACKET14, 29, 0}, {BYTE14, 2, 0}}},
      {10, 67, false, {{POINT14, 30, 0}, {RGBNIR14, 8, 0}, {WAVEPACKET14, 29, 0}}},
      {10, 71, false, {{POINT14, 30, 0}, {RGBNIR14, 8, 0}, {WAVEPACKET14, 29, 0}, {BYTE14, 4, 0}}},
      // compatibility mode: LAS 1.4 points travel as legacy points with their extra fields in extra bytes
      {6, 30, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {BYTE, 5, 0}}},
      {7, 36, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {BYTE, 5, 0}}},
      {8, 38, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {BYTE, 7, 0}}},
      {9, 60, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 6, 0}}},
      {10, 67, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 7, 0}}},
      // legacy types ignore the compatibility bit
      {3, 34, true, {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("type " + std::to_string(c.point_type) + " size " + std::to_string(c.point_size) +
                 (c.compatibility ? " compatible" : ""));
    Corvex record;
    // Bit 0 of options is the compatibility switch, and it has to be set before setup, which reads
    // it while choosing the items.
    record.options = c.compatibility ? 1 : 0;
    U16 n = 0;
    LASitem* items = nullptr;
    // GoogleTest allows one stderr capture at a time, so the capture started here must be ended by
    // GetCapturedStderr before the next case starts another.
    testing::internal::CaptureStderr();
    // This form of setup hands the list back through n and items and does not store it in the
    // record. ASSERT is used because the checks below would otherwise read a list that was never
    // built.
    ASSERT_TRUE(record.setup(&n, &items, c.point_type, c.point_size, Corvex::COMPRESSOR_NONE));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(describe(n, items), describe(c.expected));
    // The record's own list stays empty; it is filled by the other form of setup, which takes an
    // item array.
    EXPECT_EQ(record.num_items, 0);
    // The array belongs to the caller, who must release it with delete[].
    delete[] items;
  }
}

// Type 1 needs 20 + 8 = 28 bytes, so 25 is 3 short. The call still succeeds with the full standard
// items, and no BYTE item is made from the negative remainder.
TEST(Corvex, SetupByPointTypeWarnsOfAShortRecordAndGoesOn)
{
  Corvex record;
  U16 n = 0;
  LASitem* items = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(record.setup(&n, &items, 1, 25, Corvex::COMPRESSOR_NONE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: point size 25 too small by 3 bytes for point type 1. assuming point_size of 28\n");
  EXPECT_EQ(describe(n, items), describe({{POINT10, 20, 0}, {GPSTIME11, 8, 0}}));
  delete[] items;
}

TEST(Corvex, SetupByPointTypeRefusesAnUnknownType)
{
  Corvex record;
  // A value that setup would not plausibly produce here, so that the check below can tell an
  // untouched output from one reset to 0.
  U16 n = 7;
  LASitem* items = nullptr;
  EXPECT_FALSE(record.setup(&n, &items, 11, 20, Corvex::COMPRESSOR_NONE));
  EXPECT_EQ(error_of(record), "point type 11 unknown (Corvex v3.1r0)");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(items, nullptr);
}

// Each failing row breaks one rule and expects the exact message, including the version suffix.
// The rows for a single item's size or version pass a point size of 0, which switches the total
// length check off, so that the message about the item is the one reported.
TEST(Corvex, CheckReportsTheFirstFaultWithTheLibraryVersion)
{
  struct Case
  {
    const char* name;
    U16 compressor;
    U16 coder;
    std::vector<ItemRow> items;
    // Compared with the sum of the item sizes unless it is 0. In the record length row the items
    // give 20 + 8 + 6 + 1 = 35 against 34 and the check fails; in the layered row 30 + 8 + 29 + 4
    // = 71 matches.
    U16 point_size;
    bool ok;
    // Left empty in the passing rows, where the comparison uses "(none)" instead.
    const char* message;
  };
  const std::vector<Case> cases = {
      {"layered LAS 1.4 list",
       3,
       0,
       {{POINT14, 30, 3}, {RGBNIR14, 8, 2}, {WAVEPACKET14, 29, 3}, {BYTE14, 4, 0}},
       71,
       true,
       ""},
      {"any length with size 0", 2, 0, {{POINT10, 20, 2}, {BYTE, 100, 1}}, 0, true, ""},
      {"compressor 4", 4, 0, {{POINT10, 20, 2}}, 20, false, "compressor 4 not supported (Corvex v3.1r0)"},
      {"coder 1", 2, 1, {{POINT10, 20, 2}}, 20, false, "coder 1 not supported (Corvex v3.1r0)"},
      {"no items", 2, 0, {}, 20, false, "number of items cannot be zero (Corvex v3.1r0)"},
      {"record length",
       2,
       0,
       {{POINT10, 20, 2}, {GPSTIME11, 8, 2}, {RGB12, 6, 2}, {BYTE, 1, 2}},
       34,
       false,
       "point has size of 34 but items only add up to 35 bytes (Corvex v3.1r0)"},
      {"BYTE size", 0, 0, {{POINT10, 20, 0}, {BYTE, 0, 0}}, 0, false, "BYTE has size < 1 (Corvex v3.1r0)"},
      {"BYTE version", 0, 0, {{POINT10, 20, 0}, {BYTE, 2, 3}}, 0, false, "BYTE has version > 2 (Corvex v3.1r0)"},
      {"POINT10 size", 0, 0, {{POINT10, 21, 0}}, 0, false, "POINT10 has size != 20 (Corvex v3.1r0)"},
      {"POINT10 version", 0, 0, {{POINT10, 20, 3}}, 0, false, "POINT10 has version > 2 (Corvex v3.1r0)"},
      {"GPSTIME11 size",
       0,
       0,
       {{POINT10, 20, 0}, {GPSTIME11, 4, 0}},
       0,
       false,
       "GPSTIME11 has size != 8 (Corvex v3.1r0)"},
      {"GPSTIME11 version",
       0,
       0,
       {{POINT10, 20, 0}, {GPSTIME11, 8, 3}},
       0,
       false,
       "GPSTIME11 has version > 2 (Corvex v3.1r0)"},
      {"RGB12 size", 0, 0, {{POINT10, 20, 0}, {RGB12, 8, 0}}, 0, false, "RGB12 has size != 6 (Corvex v3.1r0)"},
      {"RGB12 version", 0, 0, {{POINT10, 20, 0}, {RGB12, 6, 5}}, 0, false, "RGB12 has version > 2 (Corvex v3.1r0)"},
      {"WAVEPACKET13 size",
       0,
       0,
       {{POINT10, 20, 0}, {WAVEPACKET13, 28, 0}},
       0,
       false,
       "WAVEPACKET13 has size != 29 (Corvex v3.1r0)"},
      {"WAVEPACKET13 version",
       0,
       0,
       {{POINT10, 20, 0}, {WAVEPACKET13, 29, 2}},
       0,
       false,
       "WAVEPACKET13 has version > 1 (Corvex v3.1r0)"},
      {"POINT14 size", 0, 0, {{POINT14, 20, 0}}, 0, false, "POINT14 has size != 30 (Corvex v3.1r0)"},
      {"POINT14 version 1",
       0,
       0,
       {{POINT14, 30, 1}},
       0,
       false,
       "POINT14 has version != 0 and != 2 and != 3 (Corvex v3.1r0)"},
      {"POINT14 version 4",
       0,
       0,
       {{POINT14, 30, 4}},
       0,
       false,
       "POINT14 has version != 0 and != 2 and != 3 (Corvex v3.1r0)"},
      {"RGB14 size", 0, 0, {{POINT14, 30, 0}, {RGB14, 8, 0}}, 0, false, "RGB14 has size != 6 (Corvex v3.1r0)"},
      {"RGB14 version",
       0,
       0,
       {{POINT14, 30, 0}, {RGB14, 6, 1}},
       0,
       false,
       "RGB14 has version != 0 and != 2 and != 3 (Corvex v3.1r0)"},
      {"RGBNIR14 size", 0, 0, {{POINT14, 30, 0}, {RGBNIR14, 6, 0}}, 0, false, "RGBNIR14 has size != 8 (Corvex v3.1r0)"},
      {"RGBNIR14 version",
       0,
       0,
       {{POINT14, 30, 0}, {RGBNIR14, 8, 1}},
       0,
       false,
       "RGBNIR14 has version != 0 and != 2 and != 3 (Corvex v3.1r0)"},
      {"WAVEPACKET14 size",
       0,
       0,
       {{POINT14, 30, 0}, {WAVEPACKET14, 30, 0}},
       0,
       false,
       "WAVEPACKET14 has size != 29 (Corvex v3.1r0)"},
      {"WAVEPACKET14 version",
       0,
       0,
       {{POINT14, 30, 0}, {WAVEPACKET14, 29, 2}},
       0,
       false,
       "WAVEPACKET14 has version != 0 and != 3 (Corvex v3.1r0)"},
      {"BYTE14 size", 0, 0, {{POINT14, 30, 0}, {BYTE14, 0, 0}}, 0, false, "BYTE14 has size < 1 (Corvex v3.1r0)"},
      {"BYTE14 version",
       0,
       0,
       {{POINT14, 30, 0}, {BYTE14, 3, 1}},
       0,
       false,
       "BYTE14 has version != 0 and != 2 and != 3 (Corvex v3.1r0)"},
      {"unknown type", 0, 0, {{POINT10, 20, 0}, {3, 5, 1}}, 0, false, "item unknown (3,5,1) (Corvex v3.1r0)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Corvex record;
    // The fields are filled directly rather than through setup, because setup itself refuses bad
    // lists and compressors and check would then never see them.
    record.compressor = c.compressor;
    record.coder = c.coder;
    std::vector<LASitem> items = make_items(c.items);
    record.num_items = static_cast<U16>(items.size());
    // The array is allocated with new[] and left to the record, so the test does not delete it. An
    // empty row gives a null pointer together with num_items of 0, and the copy loop below then
    // does not run.
    record.items = items.empty() ? nullptr : new LASitem[items.size()];
    for (size_t i = 0; i < items.size(); i++) record.items[i] = items[i];
    EXPECT_EQ(record.check(c.point_size), c.ok);
    EXPECT_EQ(error_of(record), c.ok ? "(none)" : c.message);
  }
}

// The claimed count of 2 is not zero, so the refusal comes from the pointer and not from the rule
// about the number of items.
TEST(Corvex, VerifyItemsRefusesANullArray)
{
  Corvex record;
  EXPECT_FALSE(record.verify_items(2, nullptr, 0));
  EXPECT_EQ(error_of(record), "items pointer cannot be NULL (Corvex v3.1r0)");
}

TEST(Corvex, VerifyItemsSumsSizesIn16Bits)
{
  // 2 x 40000 + 20 wraps to 14484 bytes
  std::vector<LASitem> items = make_items({{POINT10, 20, 0}, {BYTE, 40000, 0}, {BYTE, 40000, 0}});
  Corvex record;
  EXPECT_TRUE(record.verify_items(3, items.data(), 14484));
  // Only a size of 0 turns the comparison off; 65535 is compared like any other size.
  EXPECT_FALSE(record.verify_items(3, items.data(), 65535));
  EXPECT_EQ(error_of(record), "point has size of 65535 but items only add up to 14484 bytes (Corvex v3.1r0)");
}

// The compressor kept by setup depends on the point item as well as on the request. A POINT10 list
// asked for layered coding (3) falls back to chunked (2), while a POINT14 list accepts 0 or 3 and
// refuses 1 and 2.
TEST(Corvex, SetupFromItemsChoosesTheCompressor)
{
  struct Case
  {
    const char* name;
    std::vector<ItemRow> items;
    U16 requested;
    bool ok;
    // In the two refused rows this is the default 2 that the record started with, which is why the
    // row requesting 1 also expects 2.
    U16 compressor;
  };
  const std::vector<Case> cases = {
      {"legacy raw", {{POINT10, 20, 0}}, 0, true, 0},
      {"legacy point-wise", {{POINT10, 20, 0}}, 1, true, 1},
      {"legacy chunked", {{POINT10, 20, 0}, {GPSTIME11, 8, 0}}, 2, true, 2},
      {"legacy never layered", {{POINT10, 20, 0}}, 3, true, 2},
      {"LAS 1.4 raw", {{POINT14, 30, 0}}, 0, true, 0},
      {"LAS 1.4 layered", {{POINT14, 30, 0}, {RGB14, 6, 0}}, 3, true, 3},
      {"LAS 1.4 not chunked", {{POINT14, 30, 0}}, 2, false, 2},
      {"LAS 1.4 not point-wise", {{POINT14, 30, 0}}, 1, false, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Corvex record;
    std::vector<LASitem> items = make_items(c.items);
    EXPECT_EQ(record.setup(static_cast<U16>(items.size()), items.data(), c.requested), c.ok);
    EXPECT_EQ(record.compressor, c.compressor);
    // Holds for the refused rows too: an unsuitable compressor for a POINT14 list makes setup
    // return false without setting a message, so callers must test the return value.
    EXPECT_EQ(record.get_error(), nullptr);
    if (c.ok)
    {
      ASSERT_EQ(record.num_items, items.size());
      // The record keeps its own copy, so the caller's array may go away after setup.
      EXPECT_NE(record.items, items.data());
      EXPECT_EQ(describe(record.num_items, record.items), describe(c.items));
    }
    else
    {
      EXPECT_EQ(record.num_items, 0);
    }
  }
}

// A chunk size of 0 is replaced by 50000 when the chunked compressor is chosen. Without
// compression the field is left at 0.
TEST(Corvex, SetupFromItemsRestoresAChunkSizeOfZero)
{
  std::vector<LASitem> items = make_items({{POINT10, 20, 0}});
  Corvex chunked;
  chunked.chunk_size = 0;
  ASSERT_TRUE(chunked.setup(1, items.data(), 2));
  EXPECT_EQ(chunked.chunk_size, 50000u);
  Corvex raw;
  raw.chunk_size = 0;
  ASSERT_TRUE(raw.setup(1, items.data(), 0));
  EXPECT_EQ(raw.chunk_size, 0u);
}

TEST(Corvex, FailedSetupFromItemsChangesNothing)
{
  std::vector<LASitem> good = make_items({{POINT10, 20, 0}});
  std::vector<LASitem> bad = make_items({{POINT10, 20, 0}, {RGB12, 7, 0}});
  Corvex record;
  // Starts from compressor 1 rather than the default 2, so that both a change to the requested
  // value and a reset to the default would show at the end.
  ASSERT_TRUE(record.setup(1, good.data(), 1));
  EXPECT_FALSE(record.setup(2, bad.data(), 2));
  EXPECT_EQ(error_of(record), "RGB12 has size != 6 (Corvex v3.1r0)");
  // The list is valid this time, so the refusal is due to the compressor alone. The new message
  // replaces the one from the previous failure.
  EXPECT_FALSE(record.setup(1, good.data(), 7));
  EXPECT_EQ(error_of(record), "compressor 7 not supported (Corvex v3.1r0)");
  EXPECT_EQ(record.compressor, 1);
  EXPECT_EQ(describe(record.num_items, record.items), describe({{POINT10, 20, 0}}));
}

TEST(Corvex, SetChunkSizeNeedsItemsAndAChunkedCompressor)
{
  Corvex empty;
  EXPECT_FALSE(empty.set_chunk_size(1000));
  EXPECT_EQ(error_of(empty), "call setup() before setting chunk size (Corvex v3.1r0)");

  std::vector<LASitem> items = make_items({{POINT10, 20, 0}});
  Corvex pointwise;
  ASSERT_TRUE(pointwise.setup(1, items.data(), 1));
  // Point-wise coding has no chunks to size. The call returns false but leaves both the chunk size
  // and the error as they were, unlike the record without items above, which does set a message.
  EXPECT_FALSE(pointwise.set_chunk_size(1000));
  EXPECT_EQ(pointwise.chunk_size, 50000u);
  EXPECT_EQ(pointwise.get_error(), nullptr);

  Corvex chunked;
  ASSERT_TRUE(chunked.setup(1, items.data(), 2));
  // The marker for variable chunks is the largest 32-bit value and is stored like an ordinary
  // size.
  EXPECT_TRUE(chunked.set_chunk_size(Corvex::CHUNK_SIZE_VARIABLE));
  EXPECT_EQ(chunked.chunk_size, 0xFFFFFFFFu);
}

// The requested version is not copied blindly. WAVEPACKET13 gets 1 whatever is asked, even without
// compression, and the LAS 1.4 items get 3 for a request of 1 or 2. The other legacy items take
// the requested number, which must be 0 without compression and 1 or 2 with it.
TEST(Corvex, RequestVersionSetsEveryItemsCoderVersion)
{
  struct Case
  {
    const char* name;
    std::vector<ItemRow> items;
    U16 compressor;
    U16 requested;
    bool ok;
    const char* message;
    // The list after the call, checked for failures as well. A bad version number changes nothing,
    // but an unsupported type is found while walking the list: the POINT10 before it already has
    // version 2, and the GPSTIME11 after it keeps 0.
    std::vector<ItemRow> expected;
  };
  const std::vector<Case> cases = {
      {"type 4, version 2",
       {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {WAVEPACKET13, 29, 0}},
       2,
       2,
       true,
       "",
       {{POINT10, 20, 2}, {GPSTIME11, 8, 2}, {WAVEPACKET13, 29, 1}}},
      {"type 3 with extra bytes, version 1",
       {{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {BYTE, 3, 0}},
       1,
       1,
       true,
       "",
       {{POINT10, 20, 1}, {GPSTIME11, 8, 1}, {RGB12, 6, 1}, {BYTE, 3, 1}}},
      {"type 10, version 2",
       {{POINT14, 30, 0}, {RGBNIR14, 8, 0}, {WAVEPACKET14, 29, 0}, {BYTE14, 2, 0}},
       3,
       2,
       true,
       "",
       {{POINT14, 30, 3}, {RGBNIR14, 8, 3}, {WAVEPACKET14, 29, 3}, {BYTE14, 2, 3}}},
      {"type 7, version 1", {{POINT14, 30, 0}, {RGB14, 6, 0}}, 3, 1, true, "", {{POINT14, 30, 3}, {RGB14, 6, 3}}},
      {"compressed, version 0",
       {{POINT10, 20, 0}},
       2,
       0,
       false,
       "with compression version is at least 1 (Corvex v3.1r0)",
       {{POINT10, 20, 0}}},
      {"compressed, version 3",
       {{POINT10, 20, 0}},
       2,
       3,
       false,
       "version larger than 2 not supported (Corvex v3.1r0)",
       {{POINT10, 20, 0}}},
      {"raw, version 1",
       {{POINT10, 20, 0}},
       0,
       1,
       false,
       "without compression version is always 0 (Corvex v3.1r0)",
       {{POINT10, 20, 0}}},
      {"raw, version 0",
       {{POINT10, 20, 2}, {WAVEPACKET13, 29, 0}},
       0,
       0,
       true,
       "",
       {{POINT10, 20, 0}, {WAVEPACKET13, 29, 1}}},
      {"unknown type stops",
       {{POINT10, 20, 0}, {5, 4, 0}, {GPSTIME11, 8, 0}},
       2,
       2,
       false,
       "item type not supported (Corvex v3.1r0)",
       {{POINT10, 20, 2}, {5, 4, 0}, {GPSTIME11, 8, 0}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Corvex record;
    record.compressor = c.compressor;
    std::vector<LASitem> items = make_items(c.items);
    record.num_items = static_cast<U16>(items.size());
    // Storing the items by hand lets a row include type 5, which request_version has to refuse.
    record.items = new LASitem[items.size()];
    for (size_t i = 0; i < items.size(); i++) record.items[i] = items[i];
    EXPECT_EQ(record.request_version(c.requested), c.ok);
    EXPECT_EQ(error_of(record), c.ok ? "(none)" : c.message);
    EXPECT_EQ(describe(record.num_items, record.items), describe(c.expected));
  }
}

TEST(Corvex, RequestVersionNeedsItems)
{
  Corvex record;
  EXPECT_FALSE(record.request_version(2));
  EXPECT_EQ(error_of(record), "call setup() before requesting version (Corvex v3.1r0)");
}

// Items are matched by type, size and order, not by version: the type 10 row with a WAVEPACKET13
// of version 3 passes here, although check refuses a version above 1 for that item. A POINT14 list
// may end in BYTE or BYTE14 and may use either wave packet type, whereas BYTE14 after POINT10 is
// refused.
TEST(Corvex, IsStandardRecognisesThePointTypes)
{
  struct Case
  {
    std::vector<ItemRow> items;
    bool ok;
    // Becomes 127 when a list is refused.
    U8 point_type;
    // The sum of the item sizes, also delivered for refused lists: the six-item row gives 20 + 8 +
    // 6 + 29 + 2 + 2 = 67.
    U16 record_length;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{{POINT10, 20, 2}}, true, 0, 20, ""},
      {{{POINT10, 20, 2}, {BYTE, 5, 2}}, true, 0, 25, ""},
      {{{POINT10, 20, 0}, {GPSTIME11, 8, 0}}, true, 1, 28, ""},
      {{{POINT10, 20, 0}, {RGB12, 6, 0}}, true, 2, 26, ""},
      {{{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {BYTE, 1, 0}}, true, 3, 35, ""},
      {{{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {WAVEPACKET13, 29, 0}}, true, 4, 57, ""},
      {{{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 2, 0}}, true, 5, 65, ""},
      {{{POINT14, 30, 3}}, true, 6, 30, ""},
      {{{POINT14, 30, 3}, {BYTE, 3, 0}}, true, 6, 33, ""},
      {{{POINT14, 30, 3}, {RGB14, 6, 3}, {BYTE14, 3, 3}}, true, 7, 39, ""},
      {{{POINT14, 30, 3}, {RGBNIR14, 8, 3}}, true, 8, 38, ""},
      {{{POINT14, 30, 3}, {WAVEPACKET13, 29, 0}}, true, 9, 59, ""},
      {{{POINT14, 30, 3}, {WAVEPACKET14, 29, 3}, {BYTE14, 1, 3}}, true, 9, 60, ""},
      {{{POINT14, 30, 3}, {RGBNIR14, 8, 3}, {WAVEPACKET14, 29, 3}, {BYTE14, 4, 3}}, true, 10, 71, ""},
      {{{POINT14, 30, 3}, {RGBNIR14, 8, 3}, {WAVEPACKET13, 29, 3}}, true, 10, 67, ""},
      {{}, false, 127, 0, "less than one LASitem entries (Corvex v3.1r0)"},
      {{{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}, {WAVEPACKET13, 29, 0}, {BYTE, 2, 0}, {BYTE, 2, 0}},
       false,
       127,
       67,
       "more than five LASitem entries (Corvex v3.1r0)"},
      {{{GPSTIME11, 8, 0}, {POINT10, 20, 0}},
       false,
       127,
       28,
       "first LASitem is neither POINT10 nor POINT14 (Corvex v3.1r0)"},
      {{{POINT10, 21, 0}}, false, 127, 21, "first LASitem is neither POINT10 nor POINT14 (Corvex v3.1r0)"},
      {{{POINT10, 20, 0}, {BYTE14, 2, 0}},
       false,
       127,
       22,
       "LASitem array does not match LAS specification 1.4 (Corvex v3.1r0)"},
      {{{POINT10, 20, 0}, {RGB14, 6, 0}},
       false,
       127,
       26,
       "LASitem array does not match LAS specification 1.4 (Corvex v3.1r0)"},
      {{{POINT14, 30, 0}, {RGB12, 6, 0}},
       false,
       127,
       36,
       "LASitem array does not match LAS specification 1.4 (Corvex v3.1r0)"},
      {{{POINT10, 20, 0}, {RGB12, 6, 0}, {GPSTIME11, 8, 0}},
       false,
       127,
       34,
       "LASitem array does not match LAS specification 1.4 (Corvex v3.1r0)"},
      {{{POINT10, 20, 0}, {BYTE, 2, 0}, {BYTE, 2, 0}},
       false,
       127,
       24,
       "LASitem array does not match LAS specification 1.4 (Corvex v3.1r0)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(describe(c.items));
    std::vector<LASitem> items = make_items(c.items);
    Corvex record;
    // Both outputs start with values that no row expects, so a call that failed to write them
    // would be noticed.
    U8 point_type = 99;
    U16 record_length = 9999;
    // An empty vector may return a null data pointer, and a null array is reported with a
    // different message. Pointing at one real item while passing a count of 0 reaches the message
    // about too few entries.
    LASitem placeholder;
    const LASitem* list = items.empty() ? &placeholder : items.data();
    EXPECT_EQ(record.is_standard(static_cast<U16>(items.size()), list, &point_type, &record_length), c.ok);
    EXPECT_EQ(point_type, c.point_type);
    EXPECT_EQ(record_length, c.record_length);
    EXPECT_EQ(error_of(record), c.ok ? "(none)" : c.message);
  }
}

TEST(Corvex, IsStandardOnTheRecordsOwnList)
{
  Corvex record;
  U8 point_type = 0;
  U16 record_length = 0;
  // Without a list of its own the record refuses before writing the outputs, so they keep their 0
  // instead of becoming 127 as in the table above.
  EXPECT_FALSE(record.is_standard(&point_type, &record_length));
  EXPECT_EQ(error_of(record), "LASitem array is zero (Corvex v3.1r0)");
  EXPECT_EQ(point_type, 0);
  EXPECT_EQ(record_length, 0);

  std::vector<LASitem> items = make_items({{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}});
  ASSERT_TRUE(record.setup(3, items.data(), 2));
  // Either output pointer may be null when the caller wants just one of the two answers.
  EXPECT_TRUE(record.is_standard(&point_type, nullptr));
  EXPECT_EQ(point_type, 3);
  EXPECT_TRUE(record.is_standard(nullptr, &record_length));
  EXPECT_EQ(record_length, 34);
}

TEST(Corvex, PayloadRoundTripsEveryField)
{
  Corvex record;
  U16 n = 0;
  LASitem* items = nullptr;
  // Type 10 takes 30 + 8 + 29 = 67 bytes, so 71 leaves a BYTE14 item of 4 and gives four items in
  // all.
  ASSERT_TRUE(record.setup(&n, &items, 10, 71, Corvex::COMPRESSOR_LAYERED));
  // The list from the first call must be handed over here, since the record has no items until
  // this call copies them. After that the temporary array can be deleted.
  ASSERT_TRUE(record.setup(n, items, Corvex::COMPRESSOR_LAYERED));
  delete[] items;
  ASSERT_TRUE(record.set_chunk_size(Corvex::CHUNK_SIZE_VARIABLE));
  ASSERT_TRUE(record.request_version(2));
  // Set after the item list is built because bit 0 is the compatibility switch; set earlier, it
  // would have turned the type 10 point into legacy items.
  record.options = 0x80000001u;
  record.version_revision = 0x1234;
  record.number_of_special_evlrs = 3;
  record.offset_to_special_evlrs = 0x0102030405060708LL;

  std::vector<U8> payload;
  record.write_payload(payload);
  // The fixed part takes 34 bytes, and each item adds three 16-bit values, so four items give 34 +
  // 24 = 58 bytes.
  ASSERT_EQ(record.payload_size(), 34u + 6u * 4u);
  ASSERT_EQ(payload.size(), record.payload_size());
  // Multi-byte values are stored with the low byte first, so the revision 0x1234 appears as 0x34,
  // 0x12. The test values have differing bytes where possible, which makes a swapped byte order
  // visible.
  const std::vector<U8> head = {
      0x03, 0x00, 0x00, 0x00, 0x03, 0x01, 0x34, 0x12,  // compressor, coder, version 3.1, revision
      0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF,  // options, variable chunk size
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // special EVLR count
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // special EVLR offset
      0x04, 0x00,                                      // four items
      0x0A, 0x00, 0x1E, 0x00, 0x03, 0x00,              // POINT14, 30 bytes, version 3
      0x0C, 0x00, 0x08, 0x00, 0x03, 0x00,              // RGBNIR14
      0x0D, 0x00, 0x1D, 0x00, 0x03, 0x00,              // WAVEPACKET14
      0x0E, 0x00, 0x04, 0x00, 0x03, 0x00,              // BYTE14 of 4 bytes
  };
  EXPECT_EQ(payload, head);

  Corvex copy;
  ASSERT_TRUE(copy.read_payload(payload.data(), static_cast<U32>(payload.size())));
  EXPECT_EQ(copy.compressor, record.compressor);
  EXPECT_EQ(copy.coder, record.coder);
  EXPECT_EQ(copy.version_major, record.version_major);
  EXPECT_EQ(copy.version_minor, record.version_minor);
  EXPECT_EQ(copy.version_revision, record.version_revision);
  EXPECT_EQ(copy.options, record.options);
  EXPECT_EQ(copy.chunk_size, record.chunk_size);
  EXPECT_EQ(copy.number_of_special_evlrs, record.number_of_special_evlrs);
  EXPECT_EQ(copy.offset_to_special_evlrs, record.offset_to_special_evlrs);
  EXPECT_EQ(describe(copy.num_items, copy.items), describe(record.num_items, record.items));
  // Confirms that the list read back is also valid as a whole: its sizes add up to 71 and its
  // version 3 is accepted for all four items.
  EXPECT_TRUE(copy.check(71));
}

// Three items give 34 + 3 x 6 = 52 bytes, and the predicted size must agree with what is written.
TEST(Corvex, PayloadLengthFollowsTheItemCount)
{
  std::vector<LASitem> items = make_items({{POINT10, 20, 0}, {GPSTIME11, 8, 0}, {RGB12, 6, 0}});
  Corvex record;
  ASSERT_TRUE(record.setup(3, items.data(), 2));
  std::vector<U8> payload;
  record.write_payload(payload);
  EXPECT_EQ(payload.size(), 52u);
  EXPECT_EQ(record.payload_size(), 52u);
}

// The intact payload has 34 + 2 x 6 = 46 bytes. Lengths of 33 and 45 fall one byte short of the
// fixed part and of the second item, while 5000 claimed items would need 30034 bytes.
TEST(Corvex, DamagedPayloadIsRefused)
{
  std::vector<LASitem> items = make_items({{POINT10, 20, 2}, {GPSTIME11, 8, 2}});
  Corvex record;
  ASSERT_TRUE(record.setup(2, items.data(), 2));
  std::vector<U8> payload;
  record.write_payload(payload);

  struct Case
  {
    const char* name;
    // The length told to read_payload; the buffer itself keeps its 46 bytes.
    U32 length;
    U16 claimed_items;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cut in the fixed part", 33, 2, "payload of 33 bytes is shorter than 34 bytes (Corvex v3.1r0)"},
      {"cut in the items", 45, 2, "payload of 45 bytes does not hold 2 items (Corvex v3.1r0)"},
      {"more items claimed", 46, 5000, "payload of 46 bytes does not hold 5000 items (Corvex v3.1r0)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<U8> damaged = payload;
    // The item count occupies the last two bytes of the fixed part, low byte first, so 5000
    // (0x1388) is stored as 0x88, 0x13.
    damaged[32] = static_cast<U8>(c.claimed_items);
    damaged[33] = static_cast<U8>(c.claimed_items >> 8);
    Corvex target;
    EXPECT_FALSE(target.read_payload(damaged.data(), c.length));
    EXPECT_EQ(error_of(target), c.message);
    // A refused payload must not leave a claimed count behind without an array to match it.
    EXPECT_EQ(target.num_items, 0);
    EXPECT_EQ(target.compressor, 2);
  }
}

TEST(Corvex, CopiesOwnTheirItems)
{
  std::vector<LASitem> items = make_items({{POINT10, 20, 0}, {BYTE, 3, 0}});
  Corvex record;
  // Compressor 1 differs from the default 2, so the last check shows that assignment carried the
  // setting over.
  ASSERT_TRUE(record.setup(2, items.data(), 1));
  Corvex copy(record);
  Corvex assigned;
  assigned = record;
  // Changing the source after both copies were made exposes shared storage: if either copy pointed
  // at the same array, its BYTE item would now read 9 instead of 3.
  record.items[1].size = 9;
  EXPECT_NE(copy.items, record.items);
  EXPECT_EQ(describe(copy.num_items, copy.items), describe({{POINT10, 20, 0}, {BYTE, 3, 0}}));
  EXPECT_EQ(describe(assigned.num_items, assigned.items), describe({{POINT10, 20, 0}, {BYTE, 3, 0}}));
  EXPECT_EQ(assigned.compressor, 1);
}
